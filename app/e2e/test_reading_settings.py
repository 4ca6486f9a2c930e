"""Reading settings in the real web view over a live study of the library's
book: Space pauses and resumes narration through the core's toggle_pause
(but types a space in a text field), and choosing Night in the reader's
"Aa" popover recolours the open reader without a reload, as screenshots
read with Pillow show."""
import os

import pytest
from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import PACED_PAGE_SEVEN_LESSON, skip_without_session_commands, wait_for_start_outcome
from harness import wait_until

LIBRARY = "book"

TUTOR_REPLIES = [PACED_PAGE_SEVEN_LESSON]


@pytest.fixture(scope="module")
def narrating(app, library):
    outcome = wait_for_start_outcome(app)
    skip_without_session_commands(outcome)
    assert app.call("open_book", {"bookId": library, "startPage": 7, "endPage": 7}) == ["ok", None]
    wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
    assert app.call("choose_mode", {"mode": "plain", "startPage": 7}) == ["ok", None]
    wait_until(lambda: app.text("pageNumber") == "07", timeout=90, message="narration of page 7")
    app.js("window.automation.hideSheet?.(true); if (document.getElementById('visualOverlay').classList.contains('hidden')) window.automation.openVisualStudy();")
    wait_until(lambda: app.shown("visualOverlay"), message="the reader")
    return outcome


def record_calls(app):
    app.js("""if (!window.__calls) {
                window.__calls = [];
                const inner = window.automation.invoke;
                window.automation.invoke = (command, args) => {
                  const answer = inner(command, args);
                  const entry = [command, args, null];
                  window.__calls.push(entry);
                  Promise.resolve(answer).then((v) => { entry[2] = v; }, (e) => { entry[2] = 'error: ' + e; });
                  return answer;
                };
              }
              window.__calls.length = 0;""")


def toggles(app):
    return app.js("return window.__calls.filter((c) => c[0] === 'toggle_pause').map((c) => c[2])")


def press_space(app):
    ActionChains(app.driver).send_keys(Keys.SPACE).perform()


def test_space_pauses_and_resumes_narration_but_types_in_a_field(app, narrating):
    record_calls(app)
    app.js("document.activeElement?.blur?.()")
    press_space(app)
    wait_until(lambda: toggles(app) and toggles(app)[0] is not None, timeout=20, message="the pause")
    [paused] = toggles(app)
    assert paused == "Paused(Narration)", paused
    wait_until(lambda: app.text("statePill") == "PAUSED", message="the state pill")

    # A focused button is blurred, not pressed: Space still only toggles.
    app.js("document.getElementById('focusToggle').focus()")
    press_space(app)
    wait_until(lambda: len(toggles(app)) == 2 and toggles(app)[1] is not None, timeout=20, message="the resume")
    assert toggles(app)[1] != "Paused(Narration)"
    assert app.js("return document.getElementById('visualOverlay').classList.contains('focus-on')") is False

    # Typing in a text field: the space is typed and playback is left alone.
    # Paused first, and the field focused by the page, not clicked: a page
    # turn of the running narration scrolls the notes pane, and the composer
    # may sit below the pane's visible end, out of a pointer's reach.
    app.js("document.activeElement?.blur?.()")
    press_space(app)
    wait_until(lambda: len(toggles(app)) == 3 and toggles(app)[2] is not None, timeout=20, message="the second pause")
    # The lesson is one page long: on a slow machine it can end before this
    # press, and an idle session turns no pages either.
    assert toggles(app)[2] in ("Paused(Narration)", "Idle")
    app.js("document.getElementById('stickyOpen').click()")
    wait_until(lambda: app.shown("stickyComposer"), message="the sticky-note composer")
    wait_until(lambda: app.js("const f = document.getElementById('stickyInput'); f.focus(); return document.activeElement === f;"),
               message="the note field to take the focus")
    field = app.driver.find_element("id", "stickyInput")
    ActionChains(app.driver).send_keys("water cycle").perform()
    assert field.get_attribute("value") == "water cycle"
    assert len(toggles(app)) == 3
    app.js("document.getElementById('stickyCancel').click()")


def pixel(path, x, y, scale):
    with Image.open(path) as shot:
        return shot.convert("RGB").getpixel((int(x * scale), int(y * scale)))


def close(colour, expected, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def test_night_recolours_the_open_reader_without_a_reload(app, narrating):
    app.js("window.automation.setTheme('paper'); window.__sameDocument = true;")
    probe = """const w = getComputedStyle(document.getElementById('workspace'));
               const r = document.getElementById('visualOverlay').getBoundingClientRect();
               return { bg: w.getPropertyValue('--bg').trim().toUpperCase(), accent: w.getPropertyValue('--accent').trim().toUpperCase(),
                        x: r.left + r.width / 2, y: r.top + 3, scale: window.devicePixelRatio,
                        meta: document.querySelector('meta[name="theme-color"]').content.toUpperCase() };"""
    settle = """const done = arguments[arguments.length - 1];
                requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 700)));"""
    app.driver.execute_async_script(settle)
    before = app.js(probe)
    assert before["bg"] == "#FBFAF7" and before["meta"] == "#FBFAF7"
    shot_before = app.screenshot("reader-light.png")
    assert close(pixel(shot_before, before["x"], before["y"], before["scale"]), (0xFB, 0xFA, 0xF7))

    app.driver.find_element("id", "themeToggle").click()
    wait_until(lambda: app.shown("readPop"), message="the reading popover")
    app.driver.find_element("css selector", "#readPop [data-theme-choice='night']").click()
    app.driver.execute_async_script(settle)
    after = app.js(probe)
    shot_after = app.screenshot("reader-night.png")
    assert os.path.getsize(shot_after) > 0
    assert after["bg"] == "#111111" and after["meta"] == "#111111"
    assert after["accent"] == before["accent"] == "#E07A2F"
    assert close(pixel(shot_after, after["x"], after["y"], after["scale"]), (0x11, 0x11, 0x11))
    assert app.js("return window.__sameDocument === true && document.body.classList.contains('theme-night')")
    assert app.js("return localStorage.getItem(window.automation.accountDataKey('tessaline.theme'))") == "night"
    # The checked swatch follows, and Escape closes the popover back to its button.
    assert app.js("return document.querySelector(\"#readPop [data-theme-choice='night']\").getAttribute('aria-checked')") == "true"
    ActionChains(app.driver).send_keys(Keys.ESCAPE).perform()
    wait_until(lambda: not app.shown("readPop"), message="the popover closing")
    assert app.js("return document.activeElement && document.activeElement.id") == "themeToggle"
    app.js("window.automation.setTheme('paper')")


def test_library_spines_wear_the_frozen_look_of_their_book(app, narrating, library):
    app.js("window.automation.renderLibraryBooks()")
    wait_until(lambda: app.js("return !!document.querySelector(`.spine.rb[data-book-id='${arguments[0]}']`)", library),
               message="a styled spine")
    look = app.js("""const spine = document.querySelector(`.spine.rb[data-book-id='${arguments[0]}']`);
                     const stored = JSON.parse(localStorage.getItem(window.automation.accountDataKey('tessaline.book-look.' + arguments[0])));
                     const style = [...spine.classList].find((c) => c.startsWith('st-'));
                     return { style, stored, colour: spine.style.getPropertyValue('--bc'), mat: !!spine.querySelector('.rb-mat') };""",
                  library)
    assert look["stored"]["automatic"] is True
    assert look["style"] == "st-" + look["stored"]["style"]
    assert look["mat"]
    # A renamed book, with its cached look dropped, resolves to the same look.
    again = app.js("""const book = { ...window.automation.recentBooksCache.find((b) => b.id === arguments[0]), title: 'Renamed' };
                      window.automation.dropBookLook(book.id);
                      return window.automation.bookLook(book);""", library)
    assert (again["style"], again["c"]) == (look["stored"]["style"], look["colour"])
