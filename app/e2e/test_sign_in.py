"""Sign-in against the loopback stand-in of the hosted backend, in the real web
view: the gate shows the sign-in screen, the web hand-off goes through the
system browser (a recording `BROWSER`) and comes back as a second launch's
URL, the session lives in the desktop's secret store and not in local
storage, this computer is listed first among the account's devices, and a
logout from another device signs it out on the next heartbeat. Callback
errors show on the form."""
import base64
import json
import os
import stat
import subprocess
import urllib.parse
import urllib.request

import pytest
from PIL import Image

from conftest import wait_for_start_outcome
from cloud_harness import start_keyring
from harness import Program, end_process, read_line, wait_until

EMAIL = "learner@example.com"
FORGED = "That sign-in link didn’t come from this window. Please try again."


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def fixture_path(paths):
    given = os.environ.get("QD_BACKEND_FIXTURE")
    if given:
        return given
    build = os.path.dirname(os.path.dirname(os.path.dirname(paths.app)))
    return os.path.join(build, "components", "backendtest", "backend_fixture")


@pytest.fixture(scope="module")
def backend(paths):
    process = subprocess.Popen([fixture_path(paths)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = read_line(process.stdout, "the stand-in backend's address")
    except AssertionError:
        end_process(process)
        raise
    if not line:
        end_process(process)
        pytest.fail("the stand-in backend did not start")
    info = json.loads(line)
    yield info
    process.stdin.close()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        end_process(process)


@pytest.fixture(scope="module")
def keyring(desktop):
    """The desktop's secret store: gnome-keyring, unlocked with a throw-away password."""
    return start_keyring(desktop)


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
def signed_app(desktop, library, paths, tutor, backend, keyring, browser):
    env = {
        "OPENAI_BASE_URL": tutor,
        "QUORINDEL_TEST_BACKEND_URL": backend["https_url"],
        "QUORINDEL_TEST_BACKEND_KEY": backend["anon_key"],
        "QUORINDEL_TEST_BACKEND_CERT": backend["cert_file"],
        "QUORINDEL_TEST_AUTH_WEB_URL": backend["url"] + "/web/sign-in",
        "BROWSER": browser[0],
    }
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


def second_launch(app, paths, desktop, url):
    done = subprocess.run([paths.app, url], env=desktop.environment(app.launch_env), capture_output=True, timeout=30)
    assert done.returncode == 0, done.stderr.decode(errors="replace")


def play_web_page(url):
    """What the web sign-in page does: signs in and redirects to the return URL."""
    try:
        urllib.request.build_opener(NoRedirect).open(url)
    except urllib.error.HTTPError as redirect:
        assert redirect.code == 302
        return redirect.headers["Location"]
    raise AssertionError("the web sign-in page did not redirect")


def backend_post(backend, path, body, token=None):
    headers = {"Content-Type": "application/json", "apikey": backend["anon_key"]}
    if token:
        headers["Authorization"] = "Bearer " + token
    request = urllib.request.Request(backend["url"] + path, data=json.dumps(body).encode(), headers=headers)
    with urllib.request.urlopen(request) as reply:
        text = reply.read().decode()
        return json.loads(text) if text else None


def token_claims(token):
    middle = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(middle + "=" * (-len(middle) % 4)))


def click_google(app, browser):
    before = len(opened(browser))
    app.driver.find_element("id", "authGoogle").click()
    return wait_until(lambda: opened(browser)[before:] and opened(browser)[-1], timeout=15, message="the browser")


def test_the_sign_in_screen_is_the_gate_and_fits_the_window(signed_app):
    app = signed_app
    wait_until(lambda: app.shown("authScreen"), timeout=30, message="the sign-in screen")
    assert app.text("authHeading") == "Sign in to Quorindel"
    assert not app.shown("authOffline") and not app.shown("launchScreen") and not app.shown("workspace")
    rect, size, bg = app.js("""const r = document.getElementById('authHeading').getBoundingClientRect();
        const bg = getComputedStyle(document.getElementById('authScreen')).backgroundColor;
        return [[r.left, r.top, r.right, r.bottom], [innerWidth, innerHeight], bg];""")
    assert rect[0] >= 0 and rect[1] >= 0 and rect[2] <= size[0] and rect[3] <= size[1], (rect, size)
    expected = app.js("""const probe = document.createElement('div');
        probe.style.color = 'var(--bg)'; document.body.append(probe);
        const c = getComputedStyle(probe).color; probe.remove(); return c;""")
    assert bg == expected
    rgb = tuple(int(v) for v in expected[expected.index("(") + 1:expected.index(")")].split(",")[:3])

    # The window's corner and the space just left of the heading are the
    # page's background, once the screen has painted.
    def painted():
        shot = Image.open(app.screenshot("sign-in.png")).convert("RGB")
        scale = shot.width / size[0]
        beside = (max(0, int((rect[0] - 4) * scale)), int((rect[1] + rect[3]) / 2 * scale))
        return [shot.getpixel((4, 4)), shot.getpixel(beside)] == [rgb, rgb]

    wait_until(painted, timeout=10, interval=0.3, message="the sign-in screen on the page background")


def test_a_callback_with_an_error_shows_it_with_spaces(signed_app, paths, desktop):
    second_launch(signed_app, paths, desktop,
                  "tessaline://auth-callback?error=access_denied&error_description=You+closed+the+sign-in+window")
    wait_until(lambda: signed_app.shown("authError"), message="the callback's error")
    assert signed_app.text("authError") == "You closed the sign-in window"
    # Another scheme or host is ignored: once the page has the link (its own
    # listener ran before this one), the error is still the old one.
    signed_app.js("window.__links = []; return window.__SHELL__.event.listen('deep-link://new-url', "
                  "(e) => window.__links.push(JSON.stringify(e.payload))).then(() => true);")
    ignored = "tessaline://elsewhere?error=x&error_description=Nope"
    second_launch(signed_app, paths, desktop, ignored)
    wait_until(lambda: any(ignored in link for link in signed_app.js("return window.__links")),
               message="the ignored link on the page")
    assert signed_app.text("authError") == "You closed the sign-in window"


def test_a_hand_off_with_another_state_shows_the_forged_link_text(signed_app, paths, desktop, browser):
    url = click_google(signed_app, browser)
    assert signed_app.js("return document.getElementById('authScreen').dataset.state") == "wait"
    back = play_web_page(url)
    forged = back.replace("state=", "state=x", 1)
    second_launch(signed_app, paths, desktop, forged)
    wait_until(lambda: signed_app.text("authError") == FORGED, message="the forged-link text")
    assert signed_app.js("return document.getElementById('authScreen').dataset.state") == "form"


def test_a_web_hand_off_signs_in_and_lists_this_device_first(signed_app, paths, desktop, backend, browser):
    app = signed_app
    app.js("""window.__starts = [];
              const inner = window.automation.invoke;
              window.automation.invoke = (command, args) => {
                if (command === "start_runtime") window.__starts.push(args);
                return inner(command, args);
              };""")
    url = click_google(app, browser)
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
    assert list(query) == ["via", "client", "return", "state", "code_challenge", "code_challenge_method"]
    assert query["via"] == ["google"] and query["return"] == ["tessaline://auth-callback"]
    assert app.text("authWaitHeading") == "Finish in your browser"
    second_launch(app, paths, desktop, play_web_page(url))

    wait_until(lambda: not app.shown("authScreen"), timeout=20, message="the gate to pass")
    starts = wait_until(lambda: app.js("return window.__starts"), timeout=30, message="start_runtime")
    session = app.js("return window.automation.auth.session && [window.automation.auth.session.user.id, window.automation.auth.session.access_token]")
    assert starts[0]["accountId"] == session[0] and starts[0]["accessToken"] == session[1]
    assert starts[0]["gatewayKey"] == backend["anon_key"]

    # Nothing of the session is in local storage.
    stored = app.js("return Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])")
    refresh = app.js("return window.automation.auth.session.refresh_token")
    assert not any(k.startswith("tessaline.auth") for k, _ in stored)
    assert not any(session[1] in v or refresh in v for _, v in stored)

    assert wait_for_start_outcome(app) == "workspace"
    app.js("document.getElementById('settingsTab').click()")
    first = wait_until(lambda: app.js("""const row = document.querySelector('#deviceList .device-row');
        return row && row.textContent;"""), timeout=20, message="the device list")
    assert "This device" in first


def test_a_logout_from_another_device_signs_this_one_out(signed_app, backend):
    app = signed_app
    device = app.js("return window.automation.auth.device.device_id")
    assert app.js("return window.automation.runtimeReady"), "the study session runs, so the sign-out reloads the page"
    app.js("window.__beforeRevoke = true")
    other = backend_post(backend, "/__test/sign-in", {"email": EMAIL})
    backend_post(backend, "/functions/v1/revoke-device", {"device_id": device}, token=other["access_token"])

    def reloaded_to_sign_in():
        try:
            return app.js("return window.__beforeRevoke === undefined && !!window.automation.auth && !window.automation.auth.session"
                          " && !document.getElementById('authScreen').classList.contains('hidden')")
        except Exception:
            return False  # the page is reloading

    # The next heartbeat (every 30 s) notices the revoked row.
    wait_until(reloaded_to_sign_in, timeout=40, interval=0.5, message="the sign-out and reload")
    assert app.text("authHeading") == "Sign in to Quorindel"


def test_logging_out_the_other_devices_tells_a_failed_update(signed_app, paths, desktop, backend, browser):
    app = signed_app
    second_launch(app, paths, desktop, play_web_page(click_google(app, browser)))
    wait_until(lambda: not app.shown("authScreen"), timeout=20, message="the gate to pass")
    other = backend_post(backend, "/__test/sign-in", {"email": EMAIL})
    other_session = token_claims(other["access_token"])["session_id"]
    backend_post(backend, "/rest/v1/rpc/touch_device",
                 {"p_device_id": "laptop", "p_name": "Laptop PC", "p_os": "Linux", "p_app_version": "0.1.8",
                  "p_session_id": other_session}, token=other["access_token"])
    app.js("""window.__toasts = [];
              const inner = window.automation.toast;
              window.automation.toast = (text) => { window.__toasts.push(String(text)); inner(text); };
              window.confirm = () => true;
              document.getElementById('settingsTab').click();""")
    wait_until(lambda: app.js("return !document.getElementById('devLogoutOthers').disabled"), timeout=20,
               message="another device listed")
    backend_post(backend, "/__test/fail", {"method": "PATCH", "path": "/rest/v1/devices", "status": 500,
                                           "body": json.dumps({"message": "database is down"})})
    app.js("document.getElementById('devLogoutOthers').click()")
    toasts = wait_until(lambda: app.js("return window.__toasts.filter((t) => t.includes('devices'))"),
                        timeout=15, message="the outcome")
    assert toasts == ["Other devices were signed out, but couldn’t be marked logged out: database is down"]


def test_changing_the_display_name_shows_its_field_and_saves_it(signed_app):
    app = signed_app
    assert wait_for_start_outcome(app) == "workspace"
    app.js("""document.getElementById('settingsTab').click();
              document.getElementById('profileRename').scrollIntoView({ block: 'center' });""")
    app.at_rest()
    app.driver.find_element("id", "profileRename").click()
    wait_until(lambda: app.js("return document.getElementById('profileNameDialog').open"), message="the name dialog")
    # The dialog shown is the one holding the field, not an empty box.
    field = app.driver.find_element("id", "profileNameInput")
    wait_until(field.is_displayed, message="the name field")
    field.clear()
    field.send_keys("Asha Rao")
    app.driver.find_element("id", "profileNameSave").click()
    wait_until(lambda: not app.js("return document.getElementById('profileNameDialog').open"),
               message="the dialog to close")
    assert app.text("profileName") == "Asha Rao"


def test_only_an_https_or_image_data_picture_reaches_the_account_card(signed_app):
    app = signed_app
    assert wait_for_start_outcome(app) == "workspace"
    pixel = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="
    cases = [("javascript:alert(document.title)", None), ("http://example.com/face.png", None),
             ("file:///etc/hostname", None), (pixel, pixel), ("https://example.com/face.png", "https://example.com/face.png")]
    for address, shown in cases:
        # The account's picture as the backend would hand it over; saving the
        # display name redraws the card.
        card = app.js("""window.automation.auth.session.user.user_metadata.quorindel_avatar = arguments[0];
                  document.getElementById('profileRename').click();
                  document.getElementById('profileNameSave').click();
                  const big = document.querySelector('#acctAvatar img');
                  const small = document.querySelector('#profileAvatar img');
                  return { big: big && big.getAttribute('src'), small: small && small.getAttribute('src'),
                           letter: document.getElementById('acctAvatar').textContent };""", address)
        assert card["big"] == shown and card["small"] == shown, (address, card)
        if shown is None:
            assert card["letter"] == app.text("profileName")[0].upper(), (address, card)
