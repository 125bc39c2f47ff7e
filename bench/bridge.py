#!/usr/bin/env python3
"""The bridge's round trip, measured in the whole program (run by hand, not a test): the stand-in engine's page calls
gpu_status through the shell bridge and times each answer with the page's own clock.

  round trip  median and mean time of one call, calls one after another 50 ms apart, once the stand-in's
              refusal cases are done (its MR_STANDIN_HOSTILE_LOG mode);
  flood       time for --flood calls made at once to be answered (its MR_STANDIN_GPU_FLOOD mode).

With --before DIR, the program of another build (an earlier commit's) is measured beside this one, the starts
interleaved, to show a change is no slower. It runs on this build's stand-in engine, so both answer the same page.

Usage: bench/bridge.py [--build DIR] [--before DIR] [--runs N] [--seconds S] [--flood N]
Re-runs itself under Xvfb when there is no display. Build first: cmake --build build --target mix-riveter
"""
import argparse
import glob
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import mr_e2e  # noqa: E402

IDENTIFIER = "com.quillmarsh.mixriveter"


def entries(log, kind):
    return [e for e in log if e["kind"] == kind]


def one_start(binary, extra, wanted, timeout=120.0):
    """Starts the program on the stand-in engine with `extra`; returns the page's reports once `wanted` holds
    for them."""
    with tempfile.TemporaryDirectory(prefix="mr-bench-bridge-") as tmp:
        config = os.path.join(tmp, "config", IDENTIFIER)
        os.makedirs(config)
        with open(os.path.join(config, "prefs.json"), "w", encoding="utf-8") as f:
            json.dump({"songs_dir": os.path.join(tmp, "songs")}, f)
        log = os.path.join(tmp, "hostile.jsonl")
        env = {"XDG_CONFIG_HOME": os.path.join(tmp, "config"), "XDG_DATA_HOME": os.path.join(tmp, "data"),
               "MR_STANDIN_UV_SCENARIO": "quick", "MR_STANDIN_UV_SPEED": "50", "MR_STANDIN_HOSTILE_LOG": log}
        env.update(extra)
        app = mr_e2e.App(extra_env=env, binary=binary)
        try:
            deadline = time.monotonic() + timeout
            while not wanted(mr_e2e.read_json_lines(log)):
                if app.proc.poll() is not None or time.monotonic() > deadline:
                    sys.exit("%s: no measurement (%s)\n%s" % (binary, "ended" if app.proc.poll() is not None
                                                              else "timed out", app.stderr()[-2000:]))
                time.sleep(0.1)
            return mr_e2e.read_json_lines(log)
        finally:
            app.close()


def round_trips(binary, seconds):
    """Times of the calls made once the refusal cases are done, for `seconds`."""
    done_at = {}

    def enough(log):
        done = entries(log, "cases-done")
        if not done:
            return False
        done_at.setdefault("t", time.time())
        return time.time() - done_at["t"] >= seconds + 0.6  # the page reports its calls every 500 ms

    log = one_start(binary, {}, enough)
    done = next(i for i, e in enumerate(log) if e["kind"] == "cases-done")
    # The first report after the cases may hold calls made during the last of them.
    return [p["ms"] for p in entries(log[done + 1:], "ping")][10:]


def flood(binary, calls):
    log = one_start(binary, {"MR_STANDIN_GPU_FLOOD": str(calls)}, lambda log: entries(log, "flood-done"))
    done = entries(log, "flood-done")[0]
    if done["errors"]:
        sys.exit("%s: %d of %d flood calls failed" % (binary, done["errors"], calls))
    return done["ms"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--before", help="another build whose program is measured beside this one")
    parser.add_argument("--runs", type=int, default=5, help="starts per program and figure")
    parser.add_argument("--seconds", type=float, default=4.0, help="seconds of calls per start")
    parser.add_argument("--flood", type=int, default=500, help="calls made at once")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1366x768x24", sys.executable, *sys.argv])

    programs = {"app": os.path.join(args.build, "mix-riveter")}
    if args.before:
        programs["before"] = os.path.join(args.before, "mix-riveter")
    for binary in programs.values():
        if not os.access(binary, os.X_OK):
            sys.exit("no %s: build it first (cmake --build DIR --target mix-riveter)" % binary)
    staged = tempfile.TemporaryDirectory(prefix="mr-bench-before-")
    if args.before:
        # The program finds resources/ beside itself: a copy of the other build's files beside this build's.
        for path in [programs["before"]] + glob.glob(os.path.join(args.before, "*.so")):
            shutil.copy2(path, staged.name)
        os.symlink(os.path.join(os.path.abspath(args.build), "resources"), os.path.join(staged.name, "resources"))
        programs["before"] = os.path.join(staged.name, "mix-riveter")

    trips = {label: [] for label in programs}
    floods = {label: [] for label in programs}
    labels = list(programs)
    for i in range(args.runs):
        # Interleaved, the order turning each round, so a change in the machine's load reaches both.
        for label in labels[i % len(labels):] + labels[:i % len(labels)]:
            trips[label] += round_trips(programs[label], args.seconds)
            floods[label].append(flood(programs[label], args.flood))

    print("medians over %d starts each" % args.runs)
    print("%-34s %s" % ("", " ".join("%10s" % label for label in labels)))
    # The page's clock counts whole milliseconds: the mean shows what the median cannot.
    print("%-34s %s" % ("round trip (ms, %d calls)" % min(len(v) for v in trips.values()),
                        " ".join("%10.0f" % statistics.median(trips[label]) for label in labels)))
    print("%-34s %s" % ("round trip, mean (ms)", " ".join("%10.2f" % statistics.mean(trips[label]) for label in labels)))
    print("%-34s %s" % ("%d calls at once (ms)" % args.flood,
                        " ".join("%10.1f" % statistics.median(floods[label]) for label in labels)))
    staged.cleanup()


if __name__ == "__main__":
    main()
