"""Typing into the naming dialog in the real window, by real X key and button
events (xdotool): a title typed at a typist's pace and saved with a click
right after its last key is stored whole, and letters typed just before a
click on another field stay in the field they were typed into, also when
the page takes long over every key and when the program stops handing keys
over for a while after the click. The page and the program agree on how
many keys were typed: no click waits for keys that never come. The delay from each key's own time to
its listener is written to the output ("typing-key-delays.json") and
printed: the figures of how soon keys reach a dialog."""
import json
import os
import signal
import statistics
import time

import pytest

from conftest import wait_for_start_outcome
from harness import run, wait_until

LIBRARY = "book"
TITLE = "GNU Octave Manual"
SUBJECT = "Computing"
# xdotool's --delay for about 120 ms from one key to the next (it spends half
# the delay after the press and half after the release of each character).
TYPIST_DELAY_MS = 220
# A page that takes this long over each key lets the keys queue up behind
# one another, as a busy web process does.
SLOW_KEY_MS = 150
# How long the program stops, as a starved process does, once the page has
# the click and keys are still held back behind it.
STALL_S = 1.0


@pytest.fixture(scope="module")
def ready(app, library):
    if wait_for_start_outcome(app) != "workspace":
        pytest.skip("waits for the study session")
    return app


def window_origin(app, desktop):
    """Where the page's (0, 0) is on the X screen, told by a pointer move."""
    env = desktop.environment()
    run(["xdotool", "mousemove", "300", "300"], env=env, check=True)
    app.js("window.__moved = null; addEventListener('pointermove', (e) => { window.__moved = [e.clientX, e.clientY]; }, { once: true });")
    run(["xdotool", "mousemove", "310", "305"], env=env, check=True)
    x, y = wait_until(lambda: app.js("return window.__moved"), timeout=5, message="the pointer in the page")
    return 310 - x, 305 - y


def centre(app, element_id):
    return app.js("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                  "return [r.left + r.width / 2, r.top + r.height / 2];", element_id)


def open_naming_dialog(app, book):
    app.js("window.automation.askBookTitle(arguments[0], '/home/learner/octave.pdf');", book)
    wait_until(lambda: app.shown("titleOverlay") and app.js("return document.activeElement?.id") == "titleInput",
               timeout=20, message="the naming dialog with its title field focused")
    app.js("""const input = document.getElementById('titleInput');
              input.value = ''; input.dispatchEvent(new Event('input'));
              document.getElementById('titleSubject').value = '';
              window.__keys = [];
              input.addEventListener('keydown', (e) => window.__keys.push([e.timeStamp, performance.now()]));""")


def stored_book(app, book):
    return next(b for b in app.call("recent_books")[1] if b["id"] == book)


# (the name of the case, how long the page takes over each key, the field
# clicked right after the title, whether the program stalls after the click)
CASES = [
    ("save at once", 0, "titleSave", False),
    ("save at once on a slow page", SLOW_KEY_MS, "titleSave", False),
    ("subject at once on a slow page", SLOW_KEY_MS, "titleSubject", False),
    ("save at once on a slow page while the program stalls", SLOW_KEY_MS, "titleSave", True),
]


@pytest.mark.parametrize("case, slow_ms, clicked, stalls", CASES, ids=[c[0] for c in CASES])
def test_a_click_right_after_typing_keeps_every_letter(ready, library, desktop, paths, case, slow_ms, clicked, stalls):
    app = ready
    env = desktop.environment()
    before = stored_book(app, library)
    waits_run_out = app.js("return window.automation.typedKeyWaitsRunOut()")
    x0, y0 = window_origin(app, desktop)
    open_naming_dialog(app, library)
    if slow_ms:
        app.js("window.__slow = () => { const end = performance.now() + arguments[0]; while (performance.now() < end); };"
               "addEventListener('keydown', window.__slow);", slow_ms)
    app.js("window.__released = false; addEventListener('pointerup', () => { window.__released = true; }, { once: true });")
    try:
        x, y = centre(app, clicked)
        run(["xdotool", "type", "--delay", str(TYPIST_DELAY_MS), TITLE], env=env, check=True)
        run(["xdotool", "mousemove", str(round(x0 + x)), str(round(y0 + y)), "click", "1"], env=env, check=True)
        if stalls:
            stall_after_the_click(app)
        if clicked == "titleSubject":
            run(["xdotool", "type", "--delay", str(TYPIST_DELAY_MS), SUBJECT], env=env, check=True)
            wait_until(lambda: app.js("return document.getElementById('titleSubject').value") == SUBJECT, timeout=20,
                       message="the subject typed", seen=lambda: app.js(
                           "return [document.getElementById('titleInput').value, document.getElementById('titleSubject').value]"))
            assert app.js("return document.getElementById('titleInput').value") == TITLE
            app.js("removeEventListener('keydown', window.__slow);")
            app.driver.find_element("id", "titleSave").click()
        wait_until(lambda: not app.shown("titleOverlay"), timeout=20, message="the dialog to close")
        wait_until(lambda: stored_book(app, library)["title"] != before["title"], timeout=20, message="the title stored",
                   seen=lambda: stored_book(app, library))
        stored = stored_book(app, library)
        assert stored["title"] == TITLE
        if clicked == "titleSubject":
            assert stored["category"] == SUBJECT
        assert app.js("return window.automation.typedKeyWaitsRunOut()") == waits_run_out, \
            "a click waited for keys that never came"
        if not slow_ms:
            record_delays(app, paths, case)
    finally:
        app.js("if (window.__slow) removeEventListener('keydown', window.__slow);")
        app.call("save_book_metadata", {"bookId": library, "title": before["title"], "category": before["category"]})
        app.js("return window.automation.loadRecent()")


def stall_after_the_click(app):
    """Stops the program once the page has the click, with keys still held
    back in it: a page that waits only for a quiet spell takes the stall for
    the end of the typing."""
    wait_until(lambda: app.js("return window.__released"), timeout=20, message="the click in the page")
    pid = app.pid()
    os.kill(pid, signal.SIGSTOP)
    try:
        time.sleep(STALL_S)
    finally:
        os.kill(pid, signal.SIGCONT)


def record_delays(app, paths, case):
    """Each key's delay from its own time to its listener, and the time from one key to the next."""
    keys = app.js("return window.__keys")
    delays = [max(0.0, now - made) for made, now in keys]
    gaps = [b[0] - a[0] for a, b in zip(keys, keys[1:])]
    figures = {"keys": len(keys), "median_ms": round(statistics.median(delays), 1), "max_ms": round(max(delays), 1),
               "key_interval_ms": round(statistics.median(gaps), 1)}
    out = os.path.join(paths.output, "typing-key-delays.json")
    previous = {}
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            previous = json.load(f)
    previous[case] = figures
    with open(out, "w", encoding="utf-8") as f:
        json.dump(previous, f, indent=2)
    print(f"\n{case}: {figures['keys']} keys about {figures['key_interval_ms']} ms apart reached their listener "
          f"{figures['median_ms']} ms after they were made (at most {figures['max_ms']} ms)")
