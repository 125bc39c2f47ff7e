#!/usr/bin/env python3
"""Whole-process measurements of the window shell (run by hand, not a test):

1. from process start to the built-in page's load-finished, median of N runs;
2. proportional memory (PSS) of the UI process and of each web process with the built-in page loaded,
   and of Chromium in --app mode on the same page when Chromium is installed.

Usage: bench/startup.py [path/to/mix-riveter] [runs]   (re-runs itself under Xvfb when there is no display)
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def children(pid):
    """Every descendant of pid, by walking /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    text = f.read()
                parents.setdefault(int(text[text.rindex(")") + 2:].split()[1]), []).append(int(entry))
            except (OSError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        for c in parents.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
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


def tree_report(label, pid):
    rows = [(name(p), p, pss_mb(p)) for p in [pid] + children(pid)]
    total = sum(r[2] for r in rows)
    print("%s: whole tree %.1f MB PSS" % (label, total))
    for comm, p, mb in rows:
        print("  %-24s %7d %8.1f MB" % (comm, p, mb))
    return total


def one_run(binary, env, keep=False):
    start = time.time()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    loaded = None
    for line in proc.stderr:
        if line.startswith("mix-riveter: load-finished"):
            loaded = int(line.split()[2]) / 1000.0 - start
            break
    if keep:
        return proc, loaded
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    return None, loaded


def main():
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1366x768x24", sys.executable, *sys.argv])
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "mix-riveter")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    tmp = tempfile.mkdtemp(prefix="mr-bench-")
    env = dict(os.environ, HOME=tmp, XDG_RUNTIME_DIR=tmp, GSETTINGS_BACKEND="memory", MIX_RIVETER_TRACE_LOAD="1")
    os.chmod(tmp, 0o700)

    times = []
    for _ in range(runs):
        _, t = one_run(binary, env)
        if t is not None:
            times.append(t * 1000)
    print("start to load-finished over %d runs: median %.0f ms (min %.0f, max %.0f)" % (
        len(times), statistics.median(times), min(times), max(times)))

    proc, _ = one_run(binary, env, keep=True)
    time.sleep(3)
    ours = tree_report("mix-riveter", proc.pid)
    proc.send_signal(signal.SIGTERM)
    proc.wait()

    chromium = shutil.which("chromium")
    if chromium:
        page = os.path.join(ROOT, "splash", "index.html")
        args = [chromium, "--app=file://" + page, "--user-data-dir=" + os.path.join(tmp, "chromium")]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        c = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(6)
        theirs = tree_report("chromium --app", c.pid)
        c.terminate()
        c.wait()
        print("mix-riveter / chromium: %.2f" % (ours / theirs))
    else:
        print("chromium is not installed: no comparison")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
