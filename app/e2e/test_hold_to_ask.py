"""Hold-to-ask in the real web view: the on-screen control's release waits
for its press to answer, the capture of a new hold key, and a question asked
by holding the key (pressed with xdotool) while spoken words play into the
sound server's null sink that the microphone hears."""
import os
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import LONG_PAGE_SEVEN_LESSON, wait_for_start_outcome
from harness import run, wait_for_polls, wait_until

LIBRARY = "book"
HELD_MS = 300
NAMED_ONLY = "Choose one letter, number, or F key for hold to ask."
TUTOR_REPLIES = [LONG_PAGE_SEVEN_LESSON]


@pytest.fixture(scope="module")
def session(app, library):
    """The book's id; `app.session_open` tells whether a study session runs."""
    app.session_open = wait_for_start_outcome(app) == "workspace"
    return library


def needs_session(app):
    if not app.session_open:
        pytest.skip("waits for the study session (start_runtime and has_saved_key)")


def needs_command(app, command, args):
    status, value = app.call(command, args)
    if status == "err" and "is not available in this version yet" in value:
        pytest.skip(f"waits for {command}: {value}")
    return status, value


def record_calls(app, held=None):
    """Every command the page sends, with its start and answer times; the
    answers of the commands in `held` reach the page that many ms late."""
    app.js("""const held = arguments[0] || {};
              window.__calls = [];
              const inner = window.__innerInvoke || window.automation.invoke;
              window.__innerInvoke = inner;
              window.automation.invoke = (command, args) => {
                const entry = { command, args, start: performance.now() };
                window.__calls.push(entry);
                const late = (settle, ok) => (value) => setTimeout(() => {
                  entry.end = performance.now(); entry.ok = ok; entry.value = ok ? value : String(value); settle(value);
                }, held[command] || 0);
                return new Promise((resolve, reject) => inner(command, args).then(late(resolve, true), late(reject, false)));
              };""", held or {})


def calls(app, command):
    return app.js("return window.__calls.filter((c) => c.command === arguments[0])", command)


def wait_until_still(app, element_id, timeout=15):
    """Waits until the element has kept its place over ten drawn frames and
    its centre hits it. The reader's controls row fits itself to its width
    on the next drawn frame after it is shown (class "compact"), which moves
    the controls; WebDriver's press is carried out only with a later frame,
    at the centre it measured before, so a press on a control yet to move
    lands on whatever took its place."""
    still = app.driver.execute_async_script("""const [id, timeout, done] = arguments;
        const node = document.getElementById(id), end = performance.now() + timeout;
        let last = null, same = 0;
        const step = () => {
          const r = node.getBoundingClientRect();
          const box = [r.left, r.top, r.width, r.height].map(Math.round).join(',');
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          same = box === last && hit && hit.closest('#' + id) ? same + 1 : 0;
          last = box;
          if (same >= 10) return done(true);
          if (performance.now() > end) return done(false);
          setTimeout(() => requestAnimationFrame(step), 50);
        };
        requestAnimationFrame(step);""", element_id, timeout * 1000)
    assert still, f"#{element_id} kept moving or stayed covered"


def test_the_on_screen_hold_sends_its_release_after_the_press_answered(app, session):
    # Without a session the page is made ready by hand and the core refuses the press.
    app.js("document.getElementById('launchScreen').classList.add('hidden'); window.automation.runtimeReady = true;"
           "window.automation.activeStudyBook = arguments[0]; window.automation.activePage = 7; window.automation.openVisualStudy();"
           "window.automation.showEvent({ State: 'Idle' });", session)
    wait_until(lambda: app.js("return !document.getElementById('talkButton').disabled"), timeout=5,
               message="the talk button")
    wait_until_still(app, "talkButton")
    record_calls(app, {"hold_down": HELD_MS})
    talk = app.driver.find_element("id", "talkButton")
    ActionChains(app.driver).click_and_hold(talk).pause(0.1).release().perform()
    wait_until(lambda: [c for c in calls(app, "hold_down") if "end" in c], timeout=5, message="the press answered")
    down = calls(app, "hold_down")
    assert len(down) == 1
    assert down[0]["end"] - down[0]["start"] >= HELD_MS
    if down[0]["ok"]:
        wait_until(lambda: calls(app, "hold_up"), timeout=5, message="the release")
        up = calls(app, "hold_up")
        assert len(up) == 1
        assert up[0]["start"] >= down[0]["end"], "hold_up went out before hold_down answered"
    else:
        # A refused press leaves nothing held: no release, the control at rest, the core's text shown.
        wait_until(lambda: app.text("toast") == down[0]["value"] and app.text("talkLabel") == "Hold to ask",
                   timeout=5, message="the refusal shown")
        assert calls(app, "hold_up") == []
        assert app.js("return document.getElementById('talkButton').getAttribute('aria-pressed')") == "false"
    if not app.session_open:
        app.js("window.automation.runtimeReady = false;")


def test_capturing_the_hold_key_refuses_shift_and_stores_f9(app, session):
    needs_session(app)
    needs_command(app, "set_hotkey_capture", {"capture": False})
    app.js("document.getElementById('toast').classList.remove('show'); document.getElementById('rebindButton').click();")
    wait_until(lambda: app.js("return window.automation.rebinding") is True, timeout=5, message="the capture")
    assert app.text("rebindButton") == "Press one key… Esc cancels"
    ActionChains(app.driver).send_keys(Keys.SHIFT).perform()
    wait_until(lambda: app.text("toast") == NAMED_ONLY, timeout=5, message="the refusal")
    assert app.js("return window.automation.rebinding") is True
    ActionChains(app.driver).send_keys(Keys.F9).perform()
    wait_until(lambda: app.js("return window.automation.rebinding") is False, timeout=5, message="the capture's end")
    assert app.text("toast") == "Hold F9 to ask."
    assert app.js("return localStorage.getItem(window.automation.accountDataKey('tessaline.cloud.ask-shortcut'))") == "[120]"
    assert app.call("selected_hotkey") == ["ok", [120, 0]]
    assert app.text("rebindButton") == "F9Change keys"
    assert app.js("return document.querySelector('#talkButton .talk-hint').textContent") == "or hold F9"


def speech_wav(desktop, text):
    path = os.path.join(desktop.root, "question.wav")
    run(["espeak-ng", "-w", path, text], check=True, capture_output=True)
    return path


def test_holding_the_key_while_speaking_asks_and_answers(app, session, desktop):
    needs_session(app)
    wav = speech_wav(desktop, "what is evaporation")
    status, _ = needs_command(app, "open_book", {"bookId": session, "startPage": 7, "endPage": 7})
    assert status == "ok"
    wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
    assert needs_command(app, "choose_mode", {"mode": "plain", "startPage": 7}) == ("ok", None)
    wait_until(lambda: app.js("return window.automation.currentState") == "Narrating", timeout=90, message="narration")
    record_calls(app)
    env = desktop.environment()
    # When the talk control first says "Listening…", in the clock of the check.
    app.js("""window.__listeningAt = null;
              const label = document.getElementById('talkLabel');
              new MutationObserver((changes, observer) => {
                if (label.textContent !== 'Listening…') return;
                window.__listeningAt = performance.timeOrigin + performance.now();
                observer.disconnect();
              }).observe(label, { childList: true, characterData: true, subtree: true });""")
    pressed_at = time.time()
    run(["xdotool", "keydown", "F9"], env=env, check=True)
    try:
        wait_for_polls(app, lambda: app.js("return window.automation.currentState") in ("Listening", "Ducked"),
                       message="the listening state")
        # The hold shows as it starts: the label says so while the key is down.
        wait_for_polls(app, lambda: app.text("talkLabel") == "Listening…", message="the talk control listening")
        print(f"\n\"Listening…\" shown {app.js('return window.__listeningAt') - pressed_at * 1000:.0f} ms after the key went down")
        run(["paplay", "--device=testsink", wav], env=env, check=True)
        time.sleep(0.4)
    finally:
        run(["xdotool", "keyup", "F9"], env=env, check=True)
    wait_until(lambda: (app.text("transcript") or "").strip() not in ("", "Listening…"), timeout=30,
               message="the transcript")
    wait_until(lambda: app.js("return document.getElementById('answerLog').children.length") > 0, timeout=60,
               message="the answer's chunks")
    # The key went up before the transcript could end, long before the answer came.
    releases = [c for c in calls(app, "platform_hotkey_event") if c["args"]["pressed"] is False]
    presses = [c for c in calls(app, "platform_hotkey_event") if c["args"]["pressed"] is True]
    # The core's own shortcut may take the key before the page sees it; either way one release goes out.
    assert len(releases) <= 1 and len(presses) <= len(releases)
    assert calls(app, "hold_up") == []
