"""The account card without a backend, the narration speed and volume as the
core receives them, and the story music loop rendered by the web view's
audio engine and played through GStreamer into the desktop's sound server."""

from conftest import skip_without_session_commands, wait_for_start_outcome
from harness import run, wait_until

LIBRARY = "book"

RECORD_CALLS = """
window.__calls = [];
const inner = window.automation.invoke;
window.automation.invoke = (command, args) => {
  const entry = { command, args: JSON.parse(JSON.stringify(args ?? {})) };
  window.__calls.push(entry);
  return Promise.resolve(inner(command, args)).then(
    (value) => { entry.ok = true; return value; },
    (error) => { entry.error = String(error); throw error; });
};
"""


def calls_named(app, name):
    return app.js("return window.__calls.filter((c) => c.command === arguments[0])", name)


def test_account_card_reads_offline_mode_without_a_backend(app):
    app.wait_for_js("return document.getElementById('acctName').textContent !== ''", message="the account card")
    assert app.text("acctName") == "Offline mode"
    assert app.text("acctEmail") == "Sign-in isn’t set up in this build · your data stays on this computer"
    assert app.js("return document.getElementById('acctAction').disabled") is True
    assert app.text("acctAction") == "Sign in"


def test_speed_and_volume_reach_the_core(app):
    outcome = wait_for_start_outcome(app)
    skip_without_session_commands(outcome)
    assert outcome == "workspace"
    app.js(RECORD_CALLS)
    app.js("window.__shell_toast = null; document.querySelector('#speedSeg [data-speed=\"1.25\"]').click();")
    sent = wait_until(lambda: [c for c in calls_named(app, "set_speed") if "ok" in c or "error" in c],
                      message="set_speed")
    assert sent[-1]["args"] == {"speed": 1.25}
    assert sent[-1].get("ok") is True, sent[-1]
    assert app.text("speedNote") == "Playback speed also changes voice pitch."
    assert app.js("return document.querySelector('#speedSeg [data-speed=\"1.25\"]').getAttribute('aria-pressed')") == "true"
    assert app.js("return document.getElementById('readerSpeed').value") == "1.25"
    assert app.js("return localStorage.getItem(window.automation.accountDataKey('tessaline.speed'))") == "1.25"

    app.js("const v = document.getElementById('readerVolume'); v.value = '40';"
           "v.dispatchEvent(new Event('input', { bubbles: true }));")
    sent = wait_until(lambda: [c for c in calls_named(app, "set_volume") if "ok" in c or "error" in c],
                      message="set_volume")
    assert sent[-1]["args"] == {"volume": 0.4}
    assert sent[-1].get("ok") is True, sent[-1]
    assert app.js("return localStorage.getItem(window.automation.accountDataKey('tessaline.volume'))") == "40"


def web_view_streams(desktop):
    """The sound server's playback streams of the web view's process."""
    env = dict(desktop.environment(), HOME=desktop.runtime_dir)
    listed = lambda *args: run(["pactl", "list", "short", *args], env=env, capture_output=True, text=True).stdout
    clients = {line.split("\t")[0] for line in listed("clients").splitlines() if line.endswith("WebKitWebProcess")}
    return [line for line in listed("sink-inputs").splitlines() if line.split("\t")[2] in clients]


def test_story_music_loop_is_twelve_seconds_and_plays_into_the_sound_server(app, desktop, library):
    outcome = wait_for_start_outcome(app)
    skip_without_session_commands(outcome)
    # The learner studies the book in the reader and presses "Start music".
    app.js("""window.automation.activeStudyBook = arguments[0];
        document.getElementById('visualOverlay').classList.remove('hidden');
        window.automation.updateStoryMusic();""", library)
    button = app.driver.find_element("id", "readerMusic")
    assert button.is_displayed() and button.text == "Start music"
    # A state report repaints the button while it is held down.
    app.js("document.addEventListener('mousedown', () => window.automation.updateStoryMusic(), { capture: true, once: true });")
    button.click()
    state = wait_until(lambda: app.js("return window.automation.storyMusicState()"), timeout=20, message="the music to start")
    assert state["channels"] == 1
    assert state["length"] == 12 * state["sampleRate"]
    wait_until(lambda: app.js("return window.automation.storyMusicState().state === 'running'"), message="the audio context to run")
    assert app.text("readerMusic") == "Music on"
    assert app.js("return localStorage.getItem(window.automation.accountDataKey('tessaline.story-music.' + arguments[0]))", library) == "1"
    wait_until(lambda: web_view_streams(desktop), timeout=15, message="the web view's stream in the sound server")
