#!/usr/bin/env python3
"""Whole-process measurements of the window shell (run by hand, not a test):

1. from process start to the built-in page's load-finished, median of N runs;
2. proportional memory (PSS) of the UI process and of each web process with the built-in page loaded,
   and of Chromium in --app mode on the same page when Chromium is installed (this script installs nothing:
   without Chromium the comparison is skipped).

The stand-in engine and uv that the program starts beside its window are not the window shell: they are listed,
but left out of the application's figure.

Usage: bench/startup.py [path/to/mix-riveter] [runs]   (re-runs itself under Xvfb when there is no display)
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOAL_MS = 600
GOAL_MB = 160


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
        if p not in out:
            out.append(p)
            todo.extend(kids.get(p, []))
    if marker:
        out += [p for p, (_, cmd) in procs.items() if marker in cmd and p not in out]
    return out


def pss_mb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def is_window_shell(comm):
    """The program itself and WebKit's helper processes; everything else it starts is the engine's."""
    return comm in ("mix-riveter", "WebKitWebProces", "WebKitNetworkPr")


def tree_report(label, rows):
    total = sum(r[2] for r in rows)
    print("%s: %.1f MB PSS" % (label, total))
    for comm, p, mb in rows:
        print("  %-24s %7d %8.1f MB" % (comm, p, mb))
    return total


def one_run(binary, env, keep=False):
    start = time.time()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    loaded, seen = None, []
    for line in proc.stderr:
        if line.startswith("mix-riveter: load-finished"):
            loaded = int(line.split()[2]) / 1000.0 - start
            break
        seen.append(line)
    if loaded is None:
        print("a run ended without load-finished; its standard error:\n" + "".join(seen[-20:]))
    # Keep reading, so a chatty process never blocks on a full pipe while it is measured.
    threading.Thread(target=lambda: proc.stderr.read(), daemon=True).start()
    if keep:
        return proc, loaded
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    return None, loaded


def sharers(ours):
    """WebKit processes of other programs: the library pages they share lower everyone's PSS."""
    return sum(1 for p in processes() if p not in ours and name(p).startswith("WebKit"))


def chromium_pss(tmp, env):
    chromium = shutil.which("chromium")
    if not chromium:
        print("chromium is not installed (Debian package `chromium`): comparison skipped")
        return None
    profile = tempfile.mkdtemp(prefix="chromium-", dir=tmp)
    page = os.path.join(ROOT, "splash", "index.html")
    args = [chromium, "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--app=file://" + page]
    c = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Chromium says nothing when a page has loaded: give it time to settle, as long as the app got.
    time.sleep(6)
    rows = [(name(p), p, pss_mb(p)) for p in tree(c.pid, marker=profile)]
    total = tree_report("chromium --app, whole tree", rows)
    c.terminate()
    try:
        c.wait(timeout=10)
    except subprocess.TimeoutExpired:
        c.kill()
        c.wait()
    return total


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1366x768x24", sys.executable, *sys.argv])
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "mix-riveter")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    tmp = tempfile.mkdtemp(prefix="mr-bench-")
    env = dict(os.environ, HOME=tmp, XDG_RUNTIME_DIR=tmp, GSETTINGS_BACKEND="memory", MIX_RIVETER_TRACE_LOAD="1")
    os.chmod(tmp, 0o700)
    print("load average before: %s (%d cores)" % (load_average(), os.cpu_count()))

    times = []
    for _ in range(runs):
        _, t = one_run(binary, env)
        if t is not None:
            times.append(t * 1000)
    if times:
        median = statistics.median(times)
        print("start to load-finished over %d runs: median %.0f ms (min %.0f, max %.0f); goal %d ms: %s" % (
            len(times), median, min(times), max(times), GOAL_MS, "met" if median <= GOAL_MS else "NOT met"))
    else:
        print("the page never reported load-finished")

    proc, _ = one_run(binary, env, keep=True)
    time.sleep(3)
    pids = tree(proc.pid)
    others = sharers(pids)
    if others:
        print("note: %d WebKit processes of other programs are running; shared pages make PSS lower" % others)
    rows = [(name(p), p, pss_mb(p)) for p in pids]
    ours = tree_report("mix-riveter, window shell (UI, web and network processes)",
                       [r for r in rows if is_window_shell(r[0])])
    tree_report("stand-ins it started (engine, uv; not counted)", [r for r in rows if not is_window_shell(r[0])])
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    print("goal %d MB: %s" % (GOAL_MB, "met" if ours < GOAL_MB else "NOT met"))

    theirs = chromium_pss(tmp, env)
    if theirs:
        ratio = ours / theirs
        print("mix-riveter / chromium: %.2f; goal under 0.50: %s" % (ratio, "met" if ratio < 0.5 else "NOT met"))
    print("load average after: %s" % load_average())
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
