"""Boot of the real page in the program's web view: the scripts load under the
content-security policy, the gates pass, a failed session start is shown and
retried, the bridge carries commands and events, and the base event handler
draws outside text as text."""
import os
import sqlite3
import subprocess

import pytest

from conftest import MARKUP_TITLE, poll_held, wait_for_start_outcome
from harness import wait_until

LIBRARY = "book"

RESTORE = "Your library needs to be restored. Sign in and connect to the internet, then try again."


def test_the_page_loads_its_scripts_and_passes_its_gates(app):
    wait_until(lambda: "[JS_LOG] Starting authGate()..." in app.log(), message="the gate sequence")
    log = app.log()
    assert "[JS_LOG] main page script loaded" in log
    for failure in ("WINDOW_ERROR", "UNHANDLED_REJECTION", "CRITICAL STARTUP FAILURE"):
        assert failure not in log
    assert app.js("return [document.title, document.documentElement.lang, document.body.classList.contains('theme-paper')]") == \
        ["Quorindel", "en", True]
    symbols = app.js("return [...document.querySelectorAll('svg.sprite symbol')].map((s) => s.id)")
    assert len(symbols) == 59 and len(set(symbols)) == 59
    used = app.js("return [...document.querySelectorAll('use')].map((u) => u.getAttribute('href'))")
    assert used and all(href[1:] in symbols for href in used)


def thread_names(pid):
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []
    names = []
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/comm", encoding="utf-8") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def test_without_a_gpu_the_page_is_drawn_without_software_gl(app):
    """This desktop has no GPU, only Mesa's software GL: the web view draws
    its page itself, and its web process starts none of the software
    rasteriser's threads, which kept cores busy and memory growing page
    after page."""
    wait_until(lambda: "[JS_LOG] Starting authGate()..." in app.log(), message="the gate sequence")
    # Two frames drawn: a compositing web view has started its GL by then.
    app.driver.execute_async_script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
    web = app.web_processes()
    assert web
    threads = [name for pid in web for name in thread_names(pid)]
    assert threads and not [name for name in threads if name.startswith("llvmpipe")], threads


# Names on the page's window that are not the page's own: the shell's bridge,
# the vendored sign-in library and the deployment's configuration.
NOT_THE_PAGES_NAMES = {"__SHELL__", "__SHELL_DELIVER__", "supabase", "TESSALINE_CONFIG"}


def test_the_page_publishes_one_automation_object_and_no_other_name(app):
    """Under --automation the page's state and functions are reached through
    `window.automation` alone; the page puts nothing else on window. An empty
    frame shows what a window holds before any page script."""
    names = ["runtimeReady", "currentState", "activePage", "recentBooksCache", "invoke", "toast", "setStatus",
             "accountDataKey", "showEvent", "poll"]
    assert app.js("return arguments[0].filter((name) => !(name in window.automation))", names) == []
    added = app.js("""const frame = document.createElement('iframe');
        document.body.append(frame);
        const blank = new Set(Object.getOwnPropertyNames(frame.contentWindow));
        frame.remove();
        return Object.getOwnPropertyNames(window).filter((name) => !blank.has(name));""")
    own = set(added) - NOT_THE_PAGES_NAMES
    assert "automation" in own
    assert sorted(own - {"automation"}) == [], "the page's own names on window besides automation"


def test_a_failed_start_shows_its_error_and_try_again_retries(app):
    outcome = wait_for_start_outcome(app)
    if outcome == "workspace":
        pytest.skip("the session opened; test_session covers the start")
    assert app.text("statusText") == "Connection needs attention"
    heading = app.text("launchHeading")
    if heading == "Could not check your saved connection":
        assert app.call("has_saved_key") == ["err", outcome]
    else:
        assert heading == "Could not open your study space"
    assert app.js("const b = document.getElementById('saveKey'); return [b.disabled, b.textContent]") == \
        [False, "Start studying"]

    app.js("""window.__starts = [];
              const inner = window.automation.invoke;
              window.automation.invoke = (command, args) => {
                const answer = inner(command, args);
                if (command === "start_runtime") {
                  const entry = { args };
                  window.__starts.push(entry);
                  answer.then((v) => (entry.ok = v), (e) => (entry.err = String(e)));
                }
                return answer;
              };""")
    app.driver.find_element("id", "launchRetry").click()
    wait_until(lambda: app.js("return window.__starts.length === 1 && ('err' in window.__starts[0] || 'ok' in window.__starts[0])"),
               message="the retried start")
    start = app.js("return window.__starts[0]")
    assert start["args"] == {"accountId": None, "accessToken": None, "gatewayKey": None}
    if "ok" in start:
        pytest.skip("the retried start opened the session")
    wait_until(lambda: app.shown("launchRetry"), message="Try again to come back")
    assert app.text("launchHeading") == "Could not open your study space"
    expected = RESTORE if "database disk image" in start["err"].lower() else start["err"]
    assert app.text("launchMessage") == expected
    assert app.text("statusText") == "Connection needs attention"
    assert not app.shown("workspace")
    assert app.js("return window.__starts.length") == 1


def test_only_the_programs_own_script_files_run(app):
    result = app.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      window.__ran = [];
      const inline = document.createElement("script");
      inline.textContent = "window.__ran.push('inline')";
      document.body.append(inline);
      const holder = document.createElement("div");
      holder.innerHTML = '<img src="x-missing.png" onerror="window.__ran.push(\\'attribute\\')">' +
                         '<a id="jsLink" href="javascript:window.__ran.push(\\'url\\')">x</a>';
      document.body.append(holder);
      document.getElementById("jsLink").click();
      let evalBlocked = false, functionBlocked = false;
      try { eval("1"); } catch (e) { evalBlocked = e instanceof EvalError; }
      try { new Function("return 1")(); } catch (e) { functionBlocked = e instanceof EvalError; }
      const base = document.createElement("base");
      base.href = "https://example.invalid/";
      document.head.append(base);
      const plugin = document.createElement("object");
      plugin.data = "data:application/x-shockwave-flash,";
      document.body.append(plugin);
      const picture = new Image();
      picture.onload = () => setTimeout(() => done({ ran: window.__ran, evalBlocked, functionBlocked,
                                                    baseURI: document.baseURI, picture: picture.naturalWidth,
                                                    violations }), 300);
      picture.onerror = () => done({ picture: -1, violations });
      picture.src = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
    """)
    assert result["ran"] == []
    assert result["evalBlocked"] and result["functionBlocked"]
    assert result["baseURI"] == "app://localhost/index.html"
    assert result["picture"] == 1, "a data: image still loads"
    assert {"script-src", "base-uri", "object-src"} <= {v.split(" ")[0] for v in result["violations"]}


def test_the_bridge_carries_commands_errors_and_refusals(app):
    status, voices = app.call("voices")
    assert status == "ok" and len(voices) == 8
    assert voices[0] == {"id": "af_heart", "label": "Heart"}
    assert voices[-1] == {"id": "em_alex", "label": "Alex · Spanish"}
    assert app.call("refresh_tutor_token", {"accessToken": "  "}) == \
        ["err", "Please sign in again to connect the tutor."]
    assert app.call("plugin:opener|open_path", {"path": "/"}) == \
        ["err", "Command plugin:opener|open_path not allowed by ACL"]
    assert app.call("no_such_command") == ["err", "Command no_such_command not found"]


def test_a_second_launch_hands_its_url_to_the_page(app, paths, desktop):
    app.js("window.__deepLinks = [];"
           "window.__SHELL__.event.listen('deep-link://new-url', (e) => window.__deepLinks.push(e.payload));")
    second = subprocess.run([paths.app, "tessaline://auth-callback?code=abc"], env=desktop.environment(),
                            capture_output=True, timeout=60)
    assert second.returncode == 0, second.stderr.decode(errors="replace")
    wait_until(lambda: app.js("return window.__deepLinks.length"), message="the deep-link event")
    assert app.js("return window.__deepLinks") == [["tessaline://auth-callback?code=abc"]]


def test_book_and_core_text_reach_the_page_as_text(app, desktop, library):
    with sqlite3.connect(desktop.data_dir + "/study.sqlite3") as db:
        (title,) = db.execute("select title from book where id = ?", (library,)).fetchone()
    assert title == MARKUP_TITLE
    app.js("window.automation.showEvent({ ChooseMode: { book_id: arguments[0], title: arguments[1] } });", library, title)
    assert app.text("bookTitle") == title
    assert app.text("visualHeading") == title
    assert app.js("return document.querySelector('#bookTitle *, #visualHeading *')") is None
    assert app.text("statusText") == "Analysis complete"
    assert app.js("return window.__titleRan") is None

    app.js("window.automation.showEvent({ Notice: 'Tessaline is ready. <b>Bold</b>' });")
    assert app.text("toast") == "Quorindel is ready. <b>Bold</b>"
    assert app.js("return document.querySelector('#toast b')") is None


def test_interface_events_drive_the_captions_and_controls(app, library):
    # A running session reports its own state every poll; holding the poll
    # keeps these events' effects on screen until they are read.
    with poll_held(app):
        app.js("window.automation.showEvent({ PageSentenceStarted: { book: arguments[0], page: 7, sentence_index: 0,"
               " text: 'Warm seas lose <i>water</i>.' } });", library)
        assert [app.text("pageNumber"), app.text("sentenceLabel")] == ["07", "Warm seas lose <i>water</i>."]
        assert app.text("liveCategory") == "NARRATION"
        # A repeated report changes nothing.
        app.js("document.getElementById('sentenceLabel').textContent = 'marker';"
               "window.automation.showEvent({ PageSentenceStarted: { book: arguments[0], page: 7, sentence_index: 0,"
               " text: 'Warm seas lose <i>water</i>.' } });", library)
        assert app.text("sentenceLabel") == "marker"
        app.js("window.automation.showEvent({ PageSentenceStarted: { book: arguments[0], page: 123, sentence_index: 4, text: '' } });",
               library)
        assert [app.text("pageNumber"), app.text("sentenceLabel")] == ["123", "Sentence 5"]

        app.js("window.automation.showEvent({ State: 'Paused(Generating)' });")
        reader = app.js("const r = document.getElementById('visualOverlay'); return r.dataset.state;")
        buttons = app.js("return ['resumeButton', 'pauseButton'].map((id) => document.getElementById(id).disabled)")
        assert reader == "Paused" and buttons == [False, True]
        assert app.text("statusText") == "Paused" and app.text("statePill") == "PAUSED"
        # A preparation report while paused is ignored.
        app.js("window.automation.showEvent({ Progress: { phase: 'Preparing the next 3 pages while you listen…', active: true } });")
        assert app.js("return window.automation.backgroundPrefetch") is False

        app.js("window.automation.showEvent({ State: 'Narrating' });"
               "window.automation.showEvent({ Progress: { phase: 'Preparing the next 3 pages while you listen…', active: true } });")
        assert app.js("return [window.automation.backgroundPrefetch, window.automation.pagePreparing]") == [True, False]
        assert app.shown("activityProgress")
        app.js("window.automation.showEvent({ Progress: { phase: 'Background preparation complete', active: false } });")
        assert not app.shown("activityProgress")

        # An answer of three chunks over three polls, each followed by a state report.
        app.js("""window.automation.showEvent({ State: 'Answering' });
                  for (const chunk of ['One.', 'Two.', 'Three.']) {
                    window.automation.showEvent({ AnswerChunk: chunk });
                    window.automation.showEvent({ State: 'Answering' });
                  }""")
        assert app.js("return [...document.querySelectorAll('#answerLog p')].map((p) => p.textContent)") == \
            ["One.", "Two.", "Three."]
        assert app.text("talkLabel") == "Hold to interrupt"
        assert app.js("return window.automation.showEvent('QuizListening')") is None
