"""A damaged library with no backup: the start-up screen asks for a restore,
and "Try again" starts the session again."""
from conftest import skip_without_session_commands, wait_for_start_outcome
from harness import wait_until

LIBRARY = "damaged"
RESTORE = "Your library needs to be restored. Sign in and connect to the internet, then try again."


def test_a_damaged_library_shows_the_restore_message_and_try_again_retries(app):
    outcome = wait_for_start_outcome(app)
    skip_without_session_commands(outcome)
    assert outcome == RESTORE
    assert app.text("launchHeading") == "Could not open your study space"
    app.js("""window.__starts = 0;
              const inner = window.automation.invoke;
              window.automation.invoke = (command, args) => { if (command === 'start_runtime') window.__starts++; return inner(command, args); };""")
    app.driver.find_element("id", "launchRetry").click()
    wait_until(lambda: app.js("return window.__starts") == 1 and app.shown("launchRetry"), timeout=60,
               message="the retried start")
    assert app.text("launchMessage") == RESTORE
