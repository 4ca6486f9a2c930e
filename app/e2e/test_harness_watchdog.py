"""The harness's watchdog against planted hangs (in `planted/`): a check
whose wait never ends, and a program that never opens its window. Each is
run as a module of its own with a short watchdog, which must report the
stack of every thread, the test and its step, the program's last lines and
a screenshot, keep the module's logs, end what the module started, and fail
the module soon after it fires."""
import os
import sys
import time

import pytest
from PIL import Image

from harness import run

PLANTED = os.path.join(os.path.dirname(__file__), "planted")
WATCHDOG = 30
# The watchdog's grace for the teardown, and a margin for a loaded machine.
ENDED_WITHIN = WATCHDOG + 30 + 30

CASES = {
    "hang_in_a_wait": {
        "steps": ["running test_waits_for_a_bus_name_nobody_takes",
                  "waiting for a planted bus name nobody takes (for "],
        "stack": "in test_waits_for_a_bus_name_nobody_takes",
        "logs": ["xvfb.log", "dbus.log", "pulse.log"],
        "last_lines": "--- the last lines of pulse.log",
    },
    "hang_in_the_start": {
        "steps": ["running test_starts_a_program_that_never_opens_its_window",
                  "starting the program through the driver", "the driver's answer to newSession (for "],
        "stack": "in test_starts_a_program_that_never_opens_its_window",
        "logs": ["driver.log", "xvfb.log", "dbus.log", "pulse.log"],
        "last_lines": "planted: this program never opens its window",
    },
}


def planted_processes(output):
    """The planted program's processes this module started that still run.
    They are told apart by the output folder they were given: another
    checkout's suite may run the same module at the same time."""
    found = []
    own = b"QD_OUTPUT_DIR=" + os.fsencode(output)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"never_opens_its_window" not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if own in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


@pytest.mark.parametrize("module", sorted(CASES))
def test_a_planted_hang_is_reported_and_fails_the_module(module, tmp_path):
    case = CASES[module]
    output = tmp_path / "output"
    env = dict(os.environ, QD_WATCHDOG_SECONDS=str(WATCHDOG), QD_OUTPUT_DIR=str(output))
    began = time.monotonic()
    done = run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", os.path.join(PLANTED, module + ".py"),
                "--basetemp", str(tmp_path / "pytest")],
               env=env, capture_output=True, text=True, timeout=ENDED_WITHIN * 2)
    took = time.monotonic() - began
    said = done.stdout + done.stderr
    assert done.returncode != 0, said
    assert took < ENDED_WITHIN, f"the module ran {took:.0f} s:\n{said}"
    assert f"=== The watchdog of {module} fired" in said, said
    test_line = said.split(f"=== The watchdog of {module} fired", 1)[1].splitlines()[1]
    assert test_line.startswith("Test: ") and f"{module}.py::test_" in test_line, said
    steps = said.split("Steps, outermost first:", 1)[1].split("Stacks of every thread:", 1)[0]
    for expected in case["steps"]:
        assert expected in steps, steps
    stacks = said.split("Stacks of every thread:", 1)[1]
    assert "--- thread MainThread:" in stacks and "--- thread watchdog:" in stacks, stacks
    assert case["stack"] in stacks.split("--- thread MainThread:", 1)[1], stacks
    assert case["last_lines"] in said, said
    assert "WatchdogExpired" in said, said

    shot = output / f"watchdog-{module}.png"
    assert "--- the screen of desktop 1 " in said and str(shot) in said, said
    with Image.open(shot) as image:
        assert image.size == (1600, 1000)

    logs = output / "logs" / module
    kept = sorted(os.listdir(logs))
    for name in case["logs"] + ["watchdog.txt"]:
        assert name in kept, kept
    assert (logs / "watchdog.txt").read_text(encoding="utf-8").strip() in said
    assert not planted_processes(output), "the planted program outlived its module"
