"""The learner's tutor model against a tutor that holds only "llama3.2" and
"qwen2.5" and refuses every other model as Ollama does (404, "model ... not
found, try pulling it first"). With OPENAI_MODEL set a chapter narrates;
chosen in the settings, a model the server lacks is named, with the models
it offers, at once and again when a page asks for it; and with no key saved,
the model typed beside the key on the first-run screen is the one the
session asks for, and the one kept for the next start."""
import pytest
from selenium.webdriver.common.keys import Keys

from cloud_harness import start_keyring
from harness import Program, wait_until
from tutor_start import narrate_chapter, narrating, ready_to_study

LIBRARY = "book"
TUTOR_MODELS = ["llama3.2", "qwen2.5"]


@pytest.fixture(scope="module")
def app(desktop, library, paths, tutor):
    # The secret store runs from the start: a later one would find the name
    # taken by the store the bus starts on the first program's asking.
    start_keyring(desktop)
    program = Program(desktop, paths.app, output_dir=paths.output,
                      extra_env={"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e", "OPENAI_MODEL": "llama3.2"})
    yield program
    if program.alive():  # the first-run checks quit it to start another
        program.quit()


@pytest.fixture(scope="module")
def ready(app):
    return ready_to_study(app)


def record_toasts(app):
    """Records the toasts from now on (the recorder is stood in once)."""
    app.js("""window.__toasts = [];
              if (!window.__toastsRecorded) {
                window.__toastsRecorded = true;
                const shown = window.automation.toast;
                window.automation.toast = (text, ...rest) => { window.__toasts.push(String(text)); return shown(text, ...rest); };
              }""")


def toasts(app):
    return app.js("return window.__toasts")


def test_a_chapter_narrates_from_the_model_openai_model_names(ready, library):
    app = ready
    record_toasts(app)
    narrate_chapter(app, library, 7, 9)
    wait_until(lambda: narrating(app, 7), timeout=90, message="narration of page 7")
    wait_until(lambda: app.js("return window.automation.activePage") >= 8, timeout=90, message="narration of page 8")
    assert not app.shown("studyRetry")
    # The model is offered: nothing is said of it.
    assert not [t for t in toasts(app) if "model" in t], toasts(app)
    assert app.call("pause")[0] == "ok"


def test_a_model_the_server_lacks_is_named_with_the_ones_it_offers(ready, library):
    app = ready
    record_toasts(app)
    app.js("window.automation.hideSheet(true); document.querySelector('[data-action=open-settings]').click();")
    wait_until(lambda: app.shown("settingsView") and app.shown("tutorModelGroup"), message="the settings")
    field = app.driver.find_element("id", "tutorModelSetting")
    field.clear()
    field.send_keys("mistral" + Keys.ENTER)
    wait_until(lambda: app.text("tutorModelNote") == "Your tutor’s server is asked for “mistral”.", timeout=30,
               message="the note under the field", seen=lambda: app.text("tutorModelNote"))
    said = wait_until(lambda: [t for t in toasts(app) if "mistral" in t], timeout=10, message="the notice")
    assert said == ['Your tutor server does not offer the model "mistral". It offers "llama3.2" and "qwen2.5". Enter one '
                    'of them as Tutor model in Voice & settings, or start Quorindel with OPENAI_MODEL set to it.'], said
    assert app.js("return localStorage.getItem('tessaline.tutor-model')") == "mistral"
    for size in ((1080, 760), (1440, 900)):
        app.driver.set_window_size(*size)
        app.js("document.getElementById('tutorModelGroup').scrollIntoView({ block: 'center' });")
        app.screenshot(f"tutor-model-setting-{size[0]}x{size[1]}.png")

    # A page asked for now is refused, and the window says why in the same words.
    narrate_chapter(app, library, 4, 4)
    wait_until(lambda: app.shown("studyRetry"), timeout=90, message="the retry bar")
    words = app.text("studyRetryText")
    assert words.startswith('Couldn\'t prepare page 4: The tutor\'s server has no model "mistral" (HTTP 404). '
                            'The server says: model "mistral" not found, try pulling it first. It offers "llama3.2" and '
                            '"qwen2.5". Enter one of them as Tutor model in Voice & settings'), words
    assert "internet" not in words and "OPENAI_BASE_URL" not in words
    app.screenshot("tutor-model-refused.png")

    # Emptied, the field gives the session back the model OPENAI_MODEL names.
    app.js("document.querySelector('[data-action=open-settings]').click();")
    field = app.driver.find_element("id", "tutorModelSetting")
    field.clear()
    field.send_keys(Keys.ENTER)
    wait_until(lambda: app.text("tutorModelNote") == "Your tutor’s server is asked for “llama3.2”.", timeout=30,
               message="the model of OPENAI_MODEL")
    assert app.js("return localStorage.getItem('tessaline.tutor-model')") is None


@pytest.fixture(scope="module")
def keyless(ready, desktop, paths, tutor):
    ready.quit()
    program = Program(desktop, paths.app, output_dir=paths.output,
                      extra_env={"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": ""})
    yield program
    program.quit()


def test_the_model_typed_beside_the_key_is_the_one_asked_for(keyless, library):
    app = keyless
    wait_until(lambda: app.shown("welcome"), timeout=60, message="the first-run screen")
    assert app.shown("tutorModelInput")
    assert app.js("return document.getElementById('tutorModelInput').placeholder") == "gpt-4o-mini"
    for size in ((1080, 760), (1440, 900)):
        app.driver.set_window_size(*size)
        app.screenshot(f"tutor-model-first-run-{size[0]}x{size[1]}.png")
    app.driver.find_element("id", "apiKeyInput").send_keys("sk-learner-key")
    model = app.driver.find_element("id", "tutorModelInput")
    model.clear()
    model.send_keys("  qwen2.5 ")
    app.driver.find_element("id", "saveKey").click()
    wait_until(lambda: app.shown("workspace"), timeout=90, message="the study space")
    assert app.js("return localStorage.getItem('tessaline.tutor-model')") == "qwen2.5"
    app.js("document.documentElement.classList.add('reduce-motion');")
    # Without the typed model the session would ask for gpt-4o-mini, which
    # this tutor refuses; page 2 has not been written yet.
    narrate_chapter(app, library, 2, 2)
    wait_until(lambda: narrating(app, 2), timeout=90, message="narration of page 2")
    assert not app.shown("studyRetry")
