"""Cloud sync in the web view: the stand-in hosted backend in a process of
its own, programs pointed at it, signed in as one learner, and helpers that
read the stand-in's rows and requests and the page's sync state."""
import json
import os
import ssl
import subprocess
import urllib.request

import pytest

from harness import Program, end_process, read_line, wait_until

EMAIL = "learner@example.com"


class Backend:
    def __init__(self, fixture):
        self.process = subprocess.Popen([fixture], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            line = read_line(self.process.stdout, "the stand-in backend's address")
        except AssertionError:
            end_process(self.process)
            raise
        if not line:
            end_process(self.process)
            raise RuntimeError("the stand-in backend did not start")
        self.info = json.loads(line)
        self.url = self.info["url"]
        self.https_url = self.info["https_url"]
        self.anon_key = self.info["anon_key"]
        self.ca_file = self.info["ca_file"]

    def _open(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as response:
            text = response.read().decode()
        return json.loads(text) if text else None

    def rows(self, table):
        return self._open("GET", "/__test/rows/" + table)

    def requests(self):
        return self._open("GET", "/__test/requests")

    def sign_in(self, email=EMAIL):
        return self._open("POST", "/__test/sign-in", {"email": email})

    def fail(self, method, path, status, body, times=1):
        self._open("POST", "/__test/fail", {"method": method, "path": path, "status": status, "body": body,
                                            "times": times})

    def stop(self):
        if self.process.stdin:
            self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            end_process(self.process)


def backend_fixture_path(paths):
    given = os.environ.get("QD_BACKEND_FIXTURE")
    if given:
        return given
    build = os.path.dirname(os.path.dirname(os.path.dirname(paths.app)))
    return os.path.join(build, "components", "backendtest", "backend_fixture")


def program_env(backend, tutor):
    """What a program pointed at the stand-in gets: the page's backend
    config, the storage host's authority, and the scripted tutor."""
    return {
        "OPENAI_BASE_URL": tutor,
        "OPENAI_API_KEY": "sk-test-e2e",
        "QUORINDEL_TEST_BACKEND_URL": backend.https_url,
        "QUORINDEL_TEST_BACKEND_KEY": backend.anon_key,
        "QUORINDEL_TEST_BACKEND_CERT": backend.info["cert_file"],
        "QUORINDEL_TEST_STORAGE_CA": backend.ca_file,
    }


def start_keyring(desktop):
    """The desktop's secret store, where the page keeps its session:
    gnome-keyring unlocked with a throw-away password."""
    log = open(desktop.log_path("keyring.log"), "wb")
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=log, stderr=log, env=desktop.environment())
    daemon.stdin.write(b"throw-away-test-password")
    daemon.stdin.close()
    desktop.processes.append(daemon)
    wait_until(lambda: desktop.bus_name_owned("org.freedesktop.secrets"), timeout=15, message="the secret store")
    return daemon


def start_program(desktop, paths, backend, tutor):
    start_keyring(desktop)
    return Program(desktop, paths.app, output_dir=paths.output, extra_env=program_env(backend, tutor))


def sign_in(app, backend, email=EMAIL):
    """Signs the page in with a fresh session of the address, as the
    hand-off would, and waits until the study session and cloud sync run."""
    if not app.js("return typeof window.automation.authClient === 'function' && !!window.automation.authClient()"):
        pytest.skip("waits for the page's sign-in and its backend client")
    tokens = backend.sign_in(email)
    result = app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        window.automation.authClient().auth.setSession({ access_token: arguments[0], refresh_token: arguments[1] })
          .then((r) => done(r.error ? String(r.error.message || r.error) : 'ok'), (e) => done(String(e)));""",
                                             tokens["access_token"], tokens["refresh_token"])
    assert result == "ok", result
    wait_until(lambda: app.js("return window.automation.runtimeReady === true && !!(window.automation.auth && window.automation.auth.session)"),
               timeout=90, message="the signed-in study session")
    return tokens


def sync_state(app):
    return app.js("return window.automation.cloudSyncState()")


def run_sync(app, timeout=120):
    """Waits for any running run, then one whole run; its state after."""
    app.driver.set_script_timeout(timeout)
    return app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        (async () => {
          while (window.automation.cloudSyncState().busy) await new Promise((r) => setTimeout(r, 100));
          const ok = await window.automation.flushCloudSync();
          done({ ok, state: window.automation.cloudSyncState() });
        })().catch((e) => done({ error: String(e) }));""")


def books(app):
    return app.js("return window.automation.recentBooksCache.map((b) => ({ id: b.id, title: b.title,"
                  " hash: b.source_sha256, pages: b.page_count }))")


def tls_context(ca_file):
    return ssl.create_default_context(cafile=ca_file)
