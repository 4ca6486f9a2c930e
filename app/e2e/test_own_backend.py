"""A hosted backend the learner runs, named by QUORINDEL_BACKEND_URL and
QUORINDEL_BACKEND_KEY: here the loopback stand-in over plain http. The
sign-in screen becomes the gate, the backend's provider sign-in comes back
through the link handler, the session starts signed in with the backend's
key, and a book syncs with its source file. An address that is neither https
nor this computer is ignored, and the program runs without a backend."""
import os
import stat
import subprocess
import urllib.error
import urllib.request

import pytest

from cloud_harness import Backend, backend_fixture_path, run_sync, start_keyring
from harness import Desktop, Program, calls, record_calls, wait_until

LIBRARY = "book"


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


@pytest.fixture(scope="module")
def backend(paths):
    b = Backend(backend_fixture_path(paths))
    yield b
    b.stop()


@pytest.fixture(scope="module")
def browser(desktop):
    """A `BROWSER` that records the URLs it is asked to open, one a line."""
    record = os.path.join(desktop.root, "opened.txt")
    script = os.path.join(desktop.root, "record-browser")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    os.chmod(script, stat.S_IRWXU)
    return script, record


@pytest.fixture(scope="module")
def own(desktop, library, paths, tutor, backend, browser):
    start_keyring(desktop)
    env = {"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "", "BROWSER": browser[0],
           "QUORINDEL_BACKEND_URL": backend.url + "/", "QUORINDEL_BACKEND_KEY": backend.anon_key}
    program = Program(desktop, paths.app, output_dir=paths.output, extra_env=env)
    program.launch_env = env
    yield program
    program.quit()


def opened(browser):
    try:
        with open(browser[1]) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def test_the_sign_in_screen_is_the_gate(own, backend):
    wait_until(lambda: own.shown("authScreen"), timeout=30, message="the sign-in screen")
    assert not own.shown("workspace") and not own.shown("welcome") and not own.shown("authOffline")
    assert own.js("return [TESSALINE_CONFIG.SUPABASE_URL, TESSALINE_CONFIG.SUPABASE_ANON_KEY]") == \
        [backend.url, backend.anon_key]


def test_the_providers_sign_in_comes_back_and_starts_the_session(own, backend, browser, paths, desktop):
    record_calls(own)
    own.driver.find_element("id", "authGoogle").click()
    url = wait_until(lambda: opened(browser) and opened(browser)[-1], timeout=15, message="the browser")
    assert url.startswith(backend.url + "/auth/v1/authorize?provider=google&")
    try:
        urllib.request.build_opener(NoRedirect).open(url, timeout=10)
        raise AssertionError("the provider's page did not redirect")
    except urllib.error.HTTPError as redirect:
        assert redirect.code == 302
        back = redirect.headers["Location"]
    assert back.startswith("tessaline://auth-callback?")
    done = subprocess.run([paths.app, back], env=desktop.environment(own.launch_env), capture_output=True, timeout=30)
    assert done.returncode == 0, done.stderr.decode(errors="replace")

    wait_until(lambda: own.js("return window.automation.runtimeReady === true && !!(window.automation.auth && window.automation.auth.session)"),
               timeout=90, message="the signed-in study session")
    start = calls(own, "start_runtime")[-1]
    assert start["accountId"] == own.js("return window.automation.auth.session.user.id")
    assert start["gatewayKey"] == backend.anon_key


def test_a_book_syncs_with_its_source_file(own, backend, library):
    result = run_sync(own)
    assert "error" not in result, result
    digest = own.call("cloud_book_digest", {"bookId": library})
    assert digest[0] == "ok", digest
    # A new book's row is marked ready only once its source file went up
    # through the backend's signed (here plain http) upload URLs.
    rows = [r for r in backend.rows("study_books") if r["source_sha256"] == digest[1]["source_sha256"]]
    assert len(rows) == 1 and rows[0]["ready"] is True


def test_an_address_neither_https_nor_this_computer_is_ignored(paths, tutor):
    desktop = Desktop()
    try:
        env = {"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e",
               "QUORINDEL_BACKEND_URL": "http://study.example.org", "QUORINDEL_BACKEND_KEY": "public-key"}
        app = Program(desktop, paths.app, output_dir=paths.output, extra_env=env)
        try:
            wait_until(lambda: "[JS_LOG] sign-in layer ready: no hosted backend" in app.log(), timeout=30,
                       message="the sign-in layer without a backend")
            assert not app.shown("authScreen")
            assert app.js("return TESSALINE_CONFIG.SUPABASE_URL") == ""
            assert "Ignoring the hosted backend setting: The backend address must use https " \
                   "(plain http only to this computer)." in app.log()
        finally:
            app.quit()
    finally:
        desktop.stop()
