"""The watchdog of a web-view module: a module still running some time before
ctest would kill it says where it is stuck and fails, so that a hang leaves
a trail instead of ten silent minutes.

When it fires it writes one report, to the terminal and into the module's
kept logs ("watchdog.txt"): the current test and its steps (a wait names
what it waits for and what it saw last), the stack of every thread of the
check, the last lines of every running desktop's logs (the program's error
stream first) and a screenshot of each desktop's screen. It then fails the
current step and stops the run after the current test. A module that has
still not ended a while later has its processes ended, and then itself."""
import faulthandler
import os
import signal
import sys
import threading
import traceback

import harness
from harness import Desktop


class WatchdogExpired(BaseException):
    """Raised in the main thread when the watchdog fires. Not an Exception:
    a wait that takes a failed try for "not yet" must not swallow it."""


def process_age():
    """Seconds since this process started, as ctest counts its limit."""
    with open("/proc/self/stat", encoding="ascii") as f:
        started = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime", encoding="ascii") as f:
        up = float(f.read().split()[0])
    return up - started / os.sysconf("SC_CLK_TCK")


# Frames of the test runner itself, shown as one line.
_RUNNER = ("/_pytest/", "/pluggy/", "/pytest/__main__.py", "<frozen runpy>")


def _format_stack(frame):
    lines, in_runner = [], False
    for summary in traceback.extract_stack(frame):
        if any(part in summary.filename for part in _RUNNER):
            if not in_runner:
                lines.append("  (pytest)\n")
            in_runner = True
            continue
        in_runner = False
        lines.extend(traceback.format_list([summary]))
    return "".join(lines)


def _tail(text, lines):
    return "".join(text.splitlines(keepends=True)[-lines:])


class Watchdog:
    """Fires when the process is `limit` seconds old. `write` shows text to
    the person running the check, past any capture of the output."""

    LOG_LINES = 40

    def __init__(self, limit, output_dir, write):
        self.limit = limit
        # How long the module then has to end by itself (its teardown quits
        # the program and stops the desktop).
        self.grace = max(30.0, limit / 10)
        self.output_dir = output_dir
        self.write = write
        self.test = None
        self.module = None
        self.logs = None
        self.session = None
        self.fired = False
        self.report_path = None
        self._done = threading.Event()
        self._main = threading.main_thread().ident
        signal.signal(signal.SIGUSR1, self._expire)
        self._thread = threading.Thread(target=self._watch, name="watchdog", daemon=True)
        self._thread.start()
        # A main thread that holds the interpreter in C code stops the
        # watchdog's thread too; then the interpreter's stacks are dumped,
        # from outside it, and the module ends.
        os.makedirs(output_dir, exist_ok=True)
        self._last_stacks = open(os.path.join(output_dir, f"watchdog-stacks-{os.getpid()}.txt"), "w")
        faulthandler.dump_traceback_later(limit + self.grace + 30, exit=True, file=self._last_stacks)

    def stop(self):
        self._done.set()
        faulthandler.cancel_dump_traceback_later()
        self._last_stacks.close()
        if os.path.getsize(self._last_stacks.name) == 0:
            os.remove(self._last_stacks.name)

    def enter_module(self, name, logs):
        self.module, self.logs = name, logs

    def _expire(self, _signum, _frame):
        raise WatchdogExpired(f"the module's watchdog fired after {self.limit:.0f} s; "
                              f"its report is above and in {self.report_path}")

    def _watch(self):
        if self._done.wait(max(0.0, self.limit - process_age())):
            return
        self.fired = True
        try:
            self._report()
        except Exception:
            self.write("The watchdog could not finish its report:\n" + traceback.format_exc())
        if self.session is not None:
            self.session.shouldstop = "the watchdog fired"
        signal.pthread_kill(self._main, signal.SIGUSR1)
        if self._done.wait(self.grace):
            return
        self.write(f"\nThe module had not ended {self.grace:.0f} s after its watchdog fired: ending its processes.\n")
        for pid in harness.descendants(os.getpid()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self._done.wait(15):
            return
        self.write("It still runs: ending it. Its threads now:\n")
        self.write(self._stacks())
        os._exit(3)

    def _stacks(self):
        names = {t.ident: t.name for t in threading.enumerate()}
        parts = []
        for ident, frame in sys._current_frames().items():
            parts.append(f"--- thread {names.get(ident, ident)!s}:\n" + _format_stack(frame))
        return "\n".join(parts)

    def _report(self):
        age = process_age()
        module = self.module or "the check"
        lines = [f"\n=== The watchdog of {module} fired at {age:.0f} s (its limit {self.limit:.0f} s) ===",
                 "Test: " + (self.test or "none running (between tests)"),
                 "Steps, outermost first:"]
        lines += ["  " + str(s) for s in list(harness.steps)] or ["  none"]
        lines += ["", "Stacks of every thread:", self._stacks()]
        desktops = list(Desktop.live)
        for number, desktop in enumerate(desktops, 1):
            label = f"desktop {number} ({desktop.display}, logs in {desktop.log_dir})"
            for name in desktop.log_names():
                lines += [f"--- the last lines of {name} of {label}:", _tail(desktop.log_tail(name, self.LOG_LINES),
                                                                           self.LOG_LINES)]
            suffix = "" if number == 1 else f"-{number}"
            os.makedirs(self.output_dir, exist_ok=True)
            shot = desktop.screenshot(os.path.join(self.output_dir, f"watchdog-{module}{suffix}.png"))
            lines.append(f"--- the screen of {label}: {shot or 'the X server did not answer'}")
        if not desktops:
            lines.append("No desktop was running.")
        folder = self.logs or self.output_dir
        os.makedirs(folder, exist_ok=True)
        self.report_path = os.path.join(folder, "watchdog.txt")
        text = "\n".join(lines) + "\n"
        with open(self.report_path, "w", encoding="utf-8") as f:
            f.write(text)
        self.write(text)


def start_from_environment(config):
    """The watchdog the environment asks for (QD_WATCHDOG_SECONDS, which
    ctest sets), or None. Its writes reach the terminal past pytest's
    capture."""
    limit = os.environ.get("QD_WATCHDOG_SECONDS")
    if not limit:
        return None
    capture = config.pluginmanager.getplugin("capturemanager")

    def write(text):
        if capture is not None:
            with capture.global_and_fixture_disabled():
                sys.stderr.write(text)
                sys.stderr.flush()
        else:
            sys.stderr.write(text)
            sys.stderr.flush()

    output = os.environ.get("QD_OUTPUT_DIR") or os.path.join(os.getcwd(), "e2e-output")
    return Watchdog(float(limit), output, write)
