"""The learner's own tutor key on a computer without one and without a
hosted backend: the first-run screen asks for it, a blank key is refused in
words, the key typed is kept in the desktop's secret store and opens the
session on an empty library, the next start goes straight in, and logging
out forgets it and asks again."""
import json
import subprocess

import pytest
from selenium.webdriver.common.keys import Keys

from cloud_harness import start_keyring
from harness import Program, calls, record_calls, wait_until

KEY = "sk-learner-typed-key"

LOOKUP = """
import gi, json
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("com.tessaline.app.ApiKey", Secret.SchemaFlags.DONT_MATCH_NAME,
                           {"service": Secret.SchemaAttributeType.STRING, "account": Secret.SchemaAttributeType.STRING})
print(json.dumps(Secret.password_lookup_sync(schema, {"service": "tessaline", "account": "openai"}, None)))
"""


def stored_key(desktop):
    """What the desktop's secret store holds under the program's key item, or None."""
    out = subprocess.run(["/usr/bin/python3", "-c", LOOKUP], env=desktop.environment(), check=True,
                         capture_output=True, text=True, timeout=30)
    return json.loads(out.stdout)


@pytest.fixture(scope="module")
def keyless(desktop, library, paths, tutor):
    start_keyring(desktop)
    env = {"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": ""}
    holder = {"env": env, "app": Program(desktop, paths.app, output_dir=paths.output, extra_env=env)}
    yield holder
    holder["app"].quit()


def test_the_first_run_screen_asks_for_the_key_and_refuses_a_blank_one(keyless):
    app = keyless["app"]
    wait_until(lambda: app.shown("welcome"), timeout=60, message="the first-run screen")
    assert app.shown("keyField") and not app.shown("launchScreen") and not app.shown("workspace")
    assert app.text("statusText") == "Setup needed"
    assert app.js("return document.getElementById('apiKeyInput').type") == "password"
    record_calls(app)
    app.driver.find_element("id", "apiKeyInput").send_keys("   ")
    app.driver.find_element("id", "saveKey").click()
    wait_until(lambda: app.shown("keyError"), message="the refusal")
    assert app.text("keyError") == "Enter an API key first."
    assert calls(app, "start_runtime") == [] and app.shown("welcome")


def test_the_typed_key_is_kept_in_the_secret_store_and_opens_the_session(keyless, desktop):
    app = keyless["app"]
    field = app.driver.find_element("id", "apiKeyInput")
    field.clear()
    # Enter in the field starts, as the button does.
    field.send_keys(f"  {KEY} " + Keys.ENTER)
    wait_until(lambda: app.shown("workspace"), timeout=90, message="the study space")
    assert stored_key(desktop) == KEY
    assert not app.shown("welcome") and not app.shown("keyError")
    assert app.js("return document.getElementById('apiKeyInput').value") == ""
    assert app.call("has_saved_key") == ["ok", True]
    assert app.js("return document.getElementById('profileLogout').disabled") is False
    # The key never reaches the page's storage.
    assert KEY not in app.js("return JSON.stringify(Object.entries(localStorage))")
    # The empty library says what can be imported, scanned books included.
    wait_until(lambda: app.shown("libraryEmpty"), timeout=30, message="the empty library's note")
    lines = app.js("return [...document.querySelectorAll('#libraryEmpty p')].map((p) => p.textContent)")
    assert lines[0].startswith("Import any PDF, TXT or Markdown file: ")
    assert lines[-1] == ("Scanned PDFs (photos of pages) work too: their pages are read with text recognition"
                         " on this computer, which takes a little longer.")


def test_the_next_start_goes_straight_in_and_logging_out_asks_again(keyless, desktop, paths):
    keyless["app"].quit()
    app = keyless["app"] = Program(desktop, paths.app, output_dir=paths.output, extra_env=keyless["env"])
    wait_until(lambda: app.shown("workspace"), timeout=90, message="the study space after a restart")
    assert not app.shown("welcome")

    app.driver.find_element("id", "profileButton").click()
    app.driver.find_element("id", "profileLogout").click()
    wait_until(lambda: app.shown("welcome"), timeout=30, message="the first-run screen after logging out")
    assert app.shown("keyField") and not app.shown("workspace")
    assert stored_key(desktop) is None
    assert app.call("has_saved_key") == ["ok", False]
