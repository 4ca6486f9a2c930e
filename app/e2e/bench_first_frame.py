"""Benchmark (not a test; run by hand: `cmake --build build/test --target
ui_first_frame_bench`): how soon the program's library is on screen with its
books, beside how soon a bare web view draws its first page, in alternating
rounds on one private desktop. Each is timed from its start until the X
screen itself shows it: for the program, the shelf's wooden back where the
library's first shelf stands (the start-up screen and an empty library show
no wood there); for the bare web view (fixtures/bare_first_page.cpp), its
one coloured box. The goal is the library within 1.3 times the bare page.

The sanitizer build's program is several times slower than a learner's; for
the figures, QD_BENCH_APP names another build's program, as for the import
benchmark (the soak build's, `make soak-bench` configures it):

    cmake --build build/soak --target tessaline-app
    QD_BENCH_APP=$PWD/build/soak/app/core/tessaline-app cmake --build build/test --target ui_first_frame_bench

QD_FIRST_FRAME_ROUNDS sets the rounds (default 5)."""
import json
import os
import statistics
import subprocess
import time

import gi
import pytest

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

from harness import end_process, run, wait_until  # noqa: E402

LIBRARY = "book"
GOAL = 1.3
BARE_COLOUR = (0xE0, 0x7A, 0x2F)
# A point of the window inside the first shelf's case, clear of its spines, at
# the default 1080 × 760 window; and the bare page's middle.
SHELF_POINT = (700, 300)
BARE_POINT = (540, 380)
LIMIT_S = 120


def rounds():
    try:
        return max(1, int(os.environ.get("QD_FIRST_FRAME_ROUNDS", "5")))
    except ValueError:
        return 5


class Screen:
    """Single pixels of the desktop's X screen, read straight from its root window."""

    def __init__(self, display):
        self.display = Gdk.Display.open(display)
        if self.display is None:
            pytest.fail(f"cannot open the desktop's display {display}")
        self.root = self.display.get_default_screen().get_root_window()

    def pixel(self, x, y):
        shot = Gdk.pixbuf_get_from_window(self.root, x, y, 1, 1)
        data = shot.get_pixels() if shot else b"\0\0\0"
        return data[0], data[1], data[2]


def wood(rgb):
    r, g, b = rgb
    return r < 200 and r > g > b and r - b > 30


def bare(rgb):
    return all(abs(a - b) <= 6 for a, b in zip(rgb, BARE_COLOUR))


def window_origin(desktop, pid):
    """Where the process's window stands on the screen (no window manager places it)."""
    env = desktop.environment()

    def found():
        out = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env, capture_output=True, text=True)
        return out.stdout.split()[-1] if out.stdout.split() else None

    window = wait_until(found, timeout=LIMIT_S, message="the window")
    out = run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True, text=True, check=True)
    values = dict(line.split("=", 1) for line in out.stdout.split())
    return int(values["X"]), int(values["Y"])


def time_to_screen(screen, command, env, point, drawn, origin):
    """Seconds from starting `command` until the screen at `point` (of its
    window at `origin`) shows what `drawn` accepts; the process is ended after."""
    x, y = origin[0] + point[0], origin[1] + point[1]
    if drawn(screen.pixel(x, y)):
        pytest.fail(f"the screen shows it at {x}, {y} before {command[0]} started")
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not drawn(screen.pixel(x, y)):
            if time.monotonic() - started > LIMIT_S:
                pytest.fail(f"{command[0]} drew nothing at {x}, {y} within {LIMIT_S} s")
            if process.poll() is not None:
                pytest.fail(f"{command[0]} ended with {process.returncode} before it was drawn")
            time.sleep(0.004)
        return time.monotonic() - started
    finally:
        end_process(process)
        # The next start begins on an empty screen.
        wait_until(lambda: not drawn(screen.pixel(x, y)), timeout=15, message="the window gone")


def origin_of(desktop, screen, command, env, point, drawn):
    """The window's place, from a first start that waits until it is drawn."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        origin = window_origin(desktop, process.pid)
        wait_until(lambda: drawn(screen.pixel(origin[0] + point[0], origin[1] + point[1])), timeout=LIMIT_S,
                   message=f"{command[0]} drawn at its point")
        return origin
    finally:
        end_process(process)
        time.sleep(1)


def test_the_library_on_screen_beside_a_bare_web_view(desktop, library, paths, tutor):
    program = os.environ.get("QD_BENCH_APP") or paths.app
    bare_page = os.environ["QD_BARE_FIRST_PAGE"]
    env = desktop.environment({"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"})
    screen = Screen(desktop.display)
    bare_command = [bare_page, "%02X%02X%02X" % BARE_COLOUR]
    # The first start of each warms the caches and finds where the window stands.
    program_at = origin_of(desktop, screen, [program], env, SHELF_POINT, wood)
    bare_at = origin_of(desktop, screen, bare_command, env, BARE_POINT, bare)
    program_s, bare_s = [], []
    for _ in range(rounds()):
        bare_s.append(time_to_screen(screen, bare_command, env, BARE_POINT, bare, bare_at))
        program_s.append(time_to_screen(screen, [program], env, SHELF_POINT, wood, program_at))
    report = {
        "program": program,
        "rounds": len(program_s),
        "bare_first_page_s": statistics.median(bare_s),
        "library_on_screen_s": statistics.median(program_s),
        "ratio": statistics.median(program_s) / statistics.median(bare_s),
        "goal_ratio": GOAL,
        "bare_runs_s": bare_s,
        "library_runs_s": program_s,
    }
    with open(os.path.join(paths.output, "first-frame-bench.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2)
    print(f"\nthe bare web view's first page {report['bare_first_page_s']:.2f} s, the library with its books "
          f"{report['library_on_screen_s']:.2f} s after start: {report['ratio']:.2f}x (goal {GOAL}x), "
          f"median of {report['rounds']} rounds")
