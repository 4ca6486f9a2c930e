"""The web-view suite beside a competing CPU load: a benchmark, not a test.

Starts `stress-ng` with LOAD busy processes (`2x` is two a core, a plain
number that many), runs the web-view modules through ctest ROUNDS times
beside it, and reports for each round the modules that passed at their
first run, the wall time, the slowest modules and the machine's load
average meanwhile (which counts whatever else the machine runs too).

    LOAD=2x ROUNDS=1 JOBS=6 TESTS=<ctest -R regex> under_load.py BUILD_DIR
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree


def busy_processes(load, cores):
    match = re.fullmatch(r"\s*([0-9.]+)\s*(x?)\s*", load)
    if not match:
        sys.exit(f"LOAD must be like 2x (busy processes a core) or 30 (busy processes), not {load!r}")
    value = float(match.group(1))
    return round(value * cores) if match.group(2) else round(value)


class LoadAverage:
    """Samples the one-minute load average every few seconds."""

    def __init__(self):
        self.samples, self._done = [], threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        while not self._done.wait(5):
            with open("/proc/loadavg", encoding="ascii") as f:
                self.samples.append(float(f.read().split()[0]))

    def stop(self):
        self._done.set()
        self._thread.join()
        if not self.samples:
            return "not sampled"
        return f"mean {sum(self.samples) / len(self.samples):.1f}, max {max(self.samples):.1f}"


def run_round(build, jobs, tests, junit):
    command = ["ctest", "--test-dir", build, "-L", "web_view", "--resource-spec-file",
               os.path.join(build, "test_resources.json"), "-j", str(jobs), "--output-on-failure",
               "--output-junit", junit]
    if tests:
        command += ["-R", tests]
    began = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    took = time.monotonic() - began
    results = []
    if not os.path.exists(junit):
        sys.exit(f"ctest ended (status {done.returncode}) without results:\n{done.stdout[-5000:]}")
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        status = case.get("status") or ("fail" if case.find("failure") is not None else "run")
        results.append((case.get("name"), status, float(case.get("time") or 0)))
    return done, took, results


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    cores = os.cpu_count()
    load = os.environ.get("LOAD", "2x")
    rounds = int(os.environ.get("ROUNDS", "1"))
    jobs = int(os.environ.get("JOBS", "6"))
    tests = os.environ.get("TESTS", "")
    busy = busy_processes(load, cores)
    with open("/proc/loadavg", encoding="ascii") as f:
        before = f.read().split()[0]
    print(f"under_load: {busy} busy processes (LOAD={load} on {cores} cores) beside the web-view suite, "
          f"ctest -j {jobs}, {rounds} round(s); the load average before: {before}", flush=True)
    stress = None
    if busy:
        stress = subprocess.Popen(["stress-ng", "--cpu", str(busy), "--timeout", "0", "--quiet"],
                                  start_new_session=True)
    passed_all = 0
    try:
        for number in range(1, rounds + 1):
            with tempfile.TemporaryDirectory() as scratch:
                sampler = LoadAverage()
                done, took, results = run_round(build, jobs, tests, os.path.join(scratch, "round.xml"))
                average = sampler.stop()
            failed = [(name, status) for name, status, _ in results if status != "run"]
            passed = len(results) - len(failed)
            passed_all += not failed
            slowest = ", ".join(f"{name.split('.')[-1]} {t:.0f} s"
                                for name, _, t in sorted(results, key=lambda r: -r[2])[:3])
            print(f"round {number}: {passed} of {len(results)} passed at their first run in {took:.0f} s; "
                  f"the load average {average}; slowest: {slowest}", flush=True)
            if failed:
                print("  not passed: " + ", ".join(f"{name} ({status})" for name, status in failed))
                print(done.stdout[-20000:])
    finally:
        if stress is not None:
            # stress-ng ends its workers when it is told to end.
            stress.send_signal(signal.SIGTERM)
            try:
                stress.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(stress.pid, signal.SIGKILL)
                stress.wait(30)
    print(f"under_load: {passed_all} of {rounds} round(s) passed whole")
    return 0 if passed_all == rounds else 1


if __name__ == "__main__":
    sys.exit(main())
