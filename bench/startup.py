#!/usr/bin/env python3
"""Start-up and idle cost of the program beside two baselines, measured as whole processes (run by hand, not a
test). In one interleaved run it starts, in turn:

  app       the real binary (build/mix-riveter) with the stand-in engine and uv as its resources;
  bare      bench/bare_webview.c: one GtkWindow with one WebKitWebView, the same acceleration policy (never), the
            same page;
  chromium  Chromium in --app mode on the same page, when it is installed (Debian package `chromium`; this script
            installs nothing);
  before    with --before DIR, the program of another build (an earlier commit's), to show a change is no slower.

and reports, as medians:

  load      start -> the page's load-finished (Chromium: its load event);
  paint     start -> the page's first contentful paint, from the page's own paint timing;
  memory    proportional memory (PSS) of the whole process tree, the splash shown and animating;
  cpu       CPU seconds of that tree in --idle-seconds (30 s) while the splash animates (spinner and sliding bar);
  wakeups   context switches of every thread of that tree in the same 30 s.

For the app, the tree is the window shell: the program and WebKit's helpers; the stand-in engine and uv it starts
are not counted. The baselines have no shell bridge: their copy of the page gets a small stand-in bridge that
answers like the shell does while Python downloads (the step with the spinner and the sliding bar), and a console
line with the paint timing for Chromium. The app is held in that same step by a slow stand-in uv.

Usage: bench/startup.py [--build DIR] [--before DIR] [--runs N] [--idle-runs N] [--idle-seconds S]
Re-runs itself under Xvfb when there is no display. Build first: cmake --build build --target mix-riveter bare_webview
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IDENTIFIER = "com.quillmarsh.mixriveter"
WIDTH, HEIGHT = 1440, 920  # the configured size of window main
# Large enough that no window is fitted to the screen. -noreset: a desktop's X server lives through the session,
# so what one GTK program caches on it (GDK's GL visuals) is there for the next start; Xvfb would otherwise
# start afresh each time the last program leaves.
SCREEN = "-screen 0 1920x1080x24 -noreset"
TICKS = os.sysconf("SC_CLK_TCK")

# Put before the page's own script in the baselines' copy of the page: the shell's replies while Python downloads,
# and the paint timing as a console line (Chromium prints console lines with --enable-logging=stderr).
PRELUDE = """<script>
(function () {
  var start = Date.now();
  function progress() {
    var ms = Date.now() - start;
    return { error: null, step: 'python', step_ms: ms, elapsed_ms: ms + 300, took_ms: { check: 300 }, setup: true,
             gpu: false, python: { name: 'cpython-3.12.4-linux-x86_64-gnu', bytes: 20761804, done: false },
             downloads: [], received: Math.min(20761804, ms * 2000), detail: '' };
  }
  var replies = {
    translations: function () { return { messages: {}, language: 'en' }; },
    startup_progress: progress,
    folder_prompt: function () { return null; }
  };
  window.__MIX_RIVETER__ = { invoke: function (command) {
    return replies[command] ? Promise.resolve(replies[command]()) : Promise.reject('Command ' + command + ' not found');
  } };
  new PerformanceObserver(function (list) {
    list.getEntries().forEach(function (e) {
      if (e.name === 'first-contentful-paint')
        console.log('bench first-paint ' + (performance.timeOrigin + e.startTime));
    });
  }).observe({ type: 'paint', buffered: true });
  addEventListener('load', function () { console.log('bench load ' + Date.now()); });
})();
</script>
"""


# ---- processes ----

def processes():
    """pid -> (parent pid, command line) of every process."""
    out = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
            out[int(entry)] = (int(text[text.rindex(")") + 2:].split()[1]), cmdline)
        except (OSError, ValueError):
            pass
    return out


def tree(pid, marker=None):
    """pid and every descendant; with a marker, also every process whose command line holds it
    (Chromium's crash handler leaves the tree)."""
    procs = processes()
    kids = {}
    for p, (parent, _) in procs.items():
        kids.setdefault(parent, []).append(p)
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        if p not in out and (p == pid or p in procs):
            out.append(p)
            todo.extend(kids.get(p, []))
    if marker:
        out += [p for p, (_, cmd) in procs.items() if marker in cmd and p not in out]
    return out


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def name(pid):
    return read("/proc/%d/comm" % pid).strip() or "?"


def pss_mb(pid):
    m = re.search(r"^Pss:\s+(\d+)", read("/proc/%d/smaps_rollup" % pid), re.M)
    return int(m.group(1)) / 1024.0 if m else 0.0


def cpu_seconds(pid):
    text = read("/proc/%d/stat" % pid)
    if not text:
        return 0.0
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime of every thread


def switches(pid):
    """Context switches of every thread of a process: each is one wakeup of a thread, or one preemption."""
    total = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for t in tasks:
        for m in re.finditer(r"^(?:non)?voluntary_ctxt_switches:\s+(\d+)", read("/proc/%d/task/%s/status" % (pid, t)),
                             re.M):
            total += int(m.group(1))
    return total


def others_sharing(ours):
    """WebKit and Chromium processes of other programs: the library pages they share lower everyone's PSS."""
    return sum(1 for p in processes() if p not in ours and name(p).startswith(("WebKit", "chromium")))


def is_window_shell(comm):
    """The program itself and WebKit's helper processes; everything else it starts is the engine's."""
    return comm in ("mix-riveter", "WebKitWebProces", "WebKitNetworkPr")


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# ---- the three subjects ----

class Subject:
    """One kind of program under measurement: how to start it and which lines give its load and paint."""

    def __init__(self, label, load_line, paint_line):
        self.label = label
        self.load_line = load_line
        self.paint_line = paint_line

    def start(self, animate):
        raise NotImplementedError

    def counted(self, proc):
        return tree(proc.pid)

    def finish(self):
        pass

    def launch(self, argv, env):
        return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, errors="replace")


class App(Subject):
    def __init__(self, binary, tmp, base_env, label="app"):
        super().__init__(label, re.compile(r"^mix-riveter: load-finished (\d+)"),
                         re.compile(r"^mix-riveter: first-paint (\d+)"))
        self.binary, self.tmp, self.base_env, self.runs = binary, tmp, base_env, 0

    def start(self, animate):
        # A home of its own each time, with the songs folder already chosen: every start provisions the same way.
        self.runs += 1
        home = os.path.join(self.tmp, "%s-%d" % (self.label, self.runs))
        config = os.path.join(home, ".config", IDENTIFIER)
        os.makedirs(config)
        with open(os.path.join(config, "prefs.json"), "w") as f:
            json.dump({"songs_dir": os.path.join(home, "songs")}, f)
        # Slow enough that the Python download (spinner and sliding bar) lasts the whole idle measurement.
        env = dict(self.base_env, HOME=home, MIX_RIVETER_TRACE_LOAD="1",
                   MR_STANDIN_UV_SPEED="0.02" if animate else "1")
        return self.launch([self.binary], env)

    def counted(self, proc):
        return [p for p in tree(proc.pid) if is_window_shell(name(p))]


class Bare(Subject):
    def __init__(self, binary, page, env):
        super().__init__("bare", re.compile(r"^bare-webview: load-finished (\d+)"),
                         re.compile(r"^bare-webview: first-paint (\d+)"))
        self.binary, self.page, self.env = binary, page, env

    def start(self, animate):
        return self.launch([self.binary, "file://" + self.page], self.env)


class Chromium(Subject):
    def __init__(self, binary, page, tmp, env):
        super().__init__("chromium", re.compile(r'"bench load (\d+)'), re.compile(r'"bench first-paint (\d+)'))
        self.binary, self.page, self.env = binary, page, env
        self.profile = os.path.join(tmp, "chromium-profile")

    def start(self, animate):
        return self.launch([self.binary, "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--enable-logging=stderr", "--v=0", "--window-size=%d,%d" % (WIDTH, HEIGHT),
                            "--user-data-dir=" + self.profile, "--app=file://" + self.page], self.env)

    def counted(self, proc):
        return tree(proc.pid, marker=self.profile)


# ---- one start ----

def timed_start(subject, animate=False, timeout=30.0):
    """Starts the subject; returns (process, load ms, paint ms), both from the start, None where not seen."""
    start = time.time()
    proc = subject.start(animate)
    found = {"load": None, "paint": None}
    seen = []
    both = threading.Event()

    def reader():
        for line in proc.stderr:
            if len(seen) < 200:
                seen.append(line)
            for key, pattern in (("load", subject.load_line), ("paint", subject.paint_line)):
                m = pattern.search(line)
                if m and found[key] is None:
                    found[key] = float(m.group(1)) - start * 1000
            if None not in found.values():
                both.set()
        both.set()

    # Keeps reading to the end, so a chatty process never blocks on a full pipe while it is measured.
    threading.Thread(target=reader, daemon=True).start()
    both.wait(timeout)
    if None in found.values():
        print("  %s: a start gave no %s line; its standard error:\n    %s" % (
            subject.label, " or ".join(k for k, v in found.items() if v is None),
            "    ".join(seen[-15:]) or "(nothing)"))
    return proc, found["load"], found["paint"]


def idle_figures(subject, settle, seconds):
    """Memory of the tree with the splash shown, then its CPU seconds and wakeups over `seconds`."""
    proc, _, _ = timed_start(subject, animate=True)
    time.sleep(settle)
    pids = subject.counted(proc)
    rows = sorted(((name(p), pss_mb(p)) for p in pids), key=lambda r: -r[1])
    memory = sum(mb for _, mb in rows)
    sharing = others_sharing(tree(proc.pid, marker=getattr(subject, "profile", None)))
    before = {p: (cpu_seconds(p), switches(p)) for p in pids}
    time.sleep(seconds)
    pids = subject.counted(proc)
    cpu = wake = 0.0
    for p in pids:
        c0, w0 = before.get(p, (0.0, 0))
        cpu += cpu_seconds(p) - c0
        wake += switches(p) - w0
    stop(proc)
    return memory, cpu, wake, rows, sharing


# ---- report ----

def median(values):
    return statistics.median(values) if values else None


def show(label, unit, figures, order):
    """One figure: each subject's median, then the app's ratio to each other subject."""
    cells = []
    for s in order:
        v = figures.get(s)
        cells.append("%10s" % ("-" if v is None else ("%.1f" % v if unit != "ms" else "%.0f" % v)))
    ratios = []
    app = figures.get("app")
    for other in order[1:]:
        v = figures.get(other)
        ratios.append("%8s" % ("-" if app is None or not v else "%.2f" % (app / v)))
    print("%-28s %s   %s" % ("%s (%s)" % (label, unit), " ".join(cells), " ".join(ratios)))


def verdict(text, ok):
    if ok is None:
        print("  %-60s not measured" % text)
    else:
        print("  %-60s %s" % (text, "met" if ok else "NOT met"))


def load_average():
    return " ".join(read("/proc/loadavg").split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--before", help="another build whose program is measured beside this one")
    parser.add_argument("--runs", type=int, default=12, help="starts per subject for the times")
    parser.add_argument("--idle-runs", type=int, default=3, help="starts per subject for memory, CPU and wakeups")
    parser.add_argument("--idle-seconds", type=float, default=30.0)
    parser.add_argument("--settle", type=float, default=4.0, help="seconds after the start before memory is read")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", SCREEN, sys.executable, *sys.argv])

    app_binary = os.path.join(args.build, "mix-riveter")
    bare_binary = os.path.join(args.build, "bare_webview")
    for b in (app_binary, bare_binary):
        if not os.access(b, os.X_OK):
            sys.exit("no %s: build it first (cmake --build %s --target mix-riveter bare_webview)" % (b, args.build))

    tmp = tempfile.mkdtemp(prefix="mr-bench-")
    os.chmod(tmp, 0o700)
    env = dict(os.environ, HOME=tmp, XDG_RUNTIME_DIR=tmp, GSETTINGS_BACKEND="memory", PYTHONDONTWRITEBYTECODE="1")
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env.pop(key, None)
    page = os.path.join(tmp, "index.html")
    with open(os.path.join(ROOT, "splash", "index.html")) as f:
        text = f.read()
    with open(page, "w") as f:
        f.write(text.replace("</title>", "</title>\n" + PRELUDE, 1))

    subjects = [App(app_binary, tmp, env), Bare(bare_binary, page, env)]
    if args.before:
        before_binary = os.path.join(args.before, "mix-riveter")
        if not os.access(before_binary, os.X_OK):
            sys.exit("no %s" % before_binary)
        subjects.append(App(before_binary, tmp, env, label="before"))
    chromium = shutil.which("chromium")
    if chromium:
        subjects.append(Chromium(chromium, page, tmp, env))
    else:
        print("chromium is not installed (Debian package `chromium`): its column stays empty")
    order = [s.label for s in subjects]
    print("load average before: %s (%d cores)" % (load_average(), os.cpu_count()))

    # One start of each first, not counted: it fills the file cache and makes Chromium's profile.
    for s in subjects:
        proc, _, _ = timed_start(s)
        time.sleep(1)
        stop(proc)

    times = {s.label: {"load": [], "paint": []} for s in subjects}
    for i in range(args.runs):
        # Interleaved, the order turning each round, so a change in the machine's load reaches every subject.
        for s in subjects[i % len(subjects):] + subjects[:i % len(subjects)]:
            proc, load, paint = timed_start(s)
            time.sleep(0.5)
            stop(proc)
            if load is not None:
                times[s.label]["load"].append(load)
            if paint is not None:
                times[s.label]["paint"].append(paint)

    idle = {s.label: {"memory": [], "cpu": [], "wakeups": []} for s in subjects}
    for i in range(args.idle_runs):
        for s in subjects[i % len(subjects):] + subjects[:i % len(subjects)]:
            memory, cpu, wake, rows, sharing = idle_figures(s, args.settle, args.idle_seconds)
            idle[s.label]["memory"].append(memory)
            idle[s.label]["cpu"].append(cpu)
            idle[s.label]["wakeups"].append(wake)
            if i == 0:
                print("%s tree, %.1f MB PSS: %s" % (s.label, memory, ", ".join("%s %.1f" % r for r in rows)))
            if sharing:
                print("  note: %d WebKit or Chromium processes of other programs ran beside it" % sharing)

    per = "per %.0f s" % args.idle_seconds
    fig = {
        "load": {k: median(v["load"]) for k, v in times.items()},
        "paint": {k: median(v["paint"]) for k, v in times.items()},
        "memory": {k: median(v["memory"]) for k, v in idle.items()},
        "cpu": {k: median(v["cpu"]) for k, v in idle.items()},
        "wakeups": {k: median(v["wakeups"]) for k, v in idle.items()},
    }
    print()
    print("medians of %d starts (times) and %d starts (memory, CPU, wakeups)" % (args.runs, args.idle_runs))
    print("%-28s %s   %s" % ("", " ".join("%10s" % s for s in order),
                               " ".join("%8s" % ("app/" + s) for s in order[1:])))
    show("start -> load-finished", "ms", fig["load"], order)
    show("start -> first paint", "ms", fig["paint"], order)
    show("whole tree PSS", "MB", fig["memory"], order)
    show("CPU while animating", "s " + per, fig["cpu"], order)
    show("wakeups while animating", per, fig["wakeups"], order)

    def cmp(key, other, test):
        a, b = fig[key].get("app"), fig[key].get(other)
        return None if a is None or b is None else test(a, b)

    print()
    verdict("first paint <= 0.9 x chromium's", cmp("paint", "chromium", lambda a, b: a <= 0.9 * b))
    verdict("load-finished <= the bare window's", cmp("load", "bare", lambda a, b: a <= b))
    verdict("memory <= the bare window's + 5 MB", cmp("memory", "bare", lambda a, b: a <= b + 5))
    verdict("memory <= 0.6 x chromium's", cmp("memory", "chromium", lambda a, b: a <= 0.6 * b))
    verdict("CPU while animating <= chromium's", cmp("cpu", "chromium", lambda a, b: a <= b))
    verdict("fewer wakeups than chromium", cmp("wakeups", "chromium", lambda a, b: a < b))
    print("load average after: %s" % load_average())
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
