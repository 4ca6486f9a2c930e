"""The page's bridge to the core in the real web view: half a surrogate pair
reaches the core as U+FFFD instead of losing the call, a long title with an
emoji across the edit field's limit is saved cut before the emoji, a message
that is not the page's own is refused as foreign, and a frame the page makes
cannot call the core while the page's own calls go on."""
import pytest

from conftest import wait_for_start_outcome
from harness import calls, record_calls, wait_until

LIBRARY = "book"


@pytest.fixture(scope="module")
def outcome(app):
    # The sanitizer build starts its session slowly on a busy machine.
    return wait_for_start_outcome(app, timeout=180)


def call_in_page(app, script):
    """Runs `script`, an expression giving a promise, in the current frame:
    ("ok", value) or ("err", text)."""
    return app.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"Promise.resolve().then(() => {script}).then((v) => done(['ok', v ?? null]), (e) => done(['err', String(e)]));")


def test_half_a_surrogate_pair_reaches_the_core_as_a_replacement_character(app):
    answer = call_in_page(app, "window.automation.invoke('debug_log', { msg: 'half a pair ' + String.fromCharCode(0xd83d) + ' end' })")
    assert answer == ["ok", None]
    wait_until(lambda: "[JS_LOG] half a pair \ufffd end" in app.log(), message="the logged line")


def test_a_message_that_is_not_the_pages_own_is_refused_as_foreign(app):
    for message in ('{"cmd":"debug_log","args":{"msg":"no token"}}', '{"token":"guessed","cmd":"debug_log"}', "not json"):
        answer = call_in_page(app, f"window.webkit.messageHandlers.shell.postMessage({message!r}).then(JSON.parse)"
                                   ".then((a) => { if ('err' in a) throw a.err; return a.ok; })")
        assert answer == ["err", "The call did not come from the program's own page"], message
    assert "no token" not in app.log()


def test_a_long_title_with_an_emoji_across_the_limit_is_saved_cut_before_the_emoji(app, outcome, library):
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)
    title = "a" * 119 + "\U0001F600 Water cycle notes"
    assert app.call("save_book_metadata", {"bookId": library, "title": title, "category": "Science"}) == ["ok", None]
    app.driver.execute_async_script("const done = arguments[arguments.length - 1]; window.automation.loadRecent().then(() => done());")
    spine = f"#shelves .spine[data-book-id='{library}']"
    wait_until(lambda: app.js("return !!document.querySelector(arguments[0])", spine), timeout=20, message="the spine")
    app.js("document.documentElement.classList.add('reduce-motion')")
    app.driver.find_element("css selector", spine).click()
    wait_until(lambda: app.js("return document.getElementById('detailOverlay').dataset.phase") == "open", timeout=30,
               message="the book to open")
    app.driver.find_element("id", "detailOptions").click()
    app.driver.find_element("id", "editDetailButton").click()
    assert app.js("return document.getElementById('detailEditTitle').value") == title
    record_calls(app)
    app.driver.find_element("css selector", "#detailEdit button[type='submit']").click()
    wait_until(lambda: app.text("toast") == "Study title and category saved.", timeout=15,
               message="the saved title (toast: %r)" % app.text("toast"))
    [saved] = calls(app, "save_book_metadata")
    assert saved["title"] == "a" * 119 and saved["category"] == "Science"
    wait_until(lambda: app.js("return window.automation.recentBooksCache.find((b) => b.id === arguments[0])?.title", library) == "a" * 119,
               message="the saved title in the library")


def test_a_frame_the_page_makes_cannot_call_the_core(app, outcome):
    # The print frame, as the notes' PDF export makes it. WebKit ignores the
    # print call of a page driven by WebDriver; the frame says when it made it.
    app.js("""window.__printed = 0;
              window.addEventListener('message', (event) => {
                const frame = document.querySelector('iframe.print-frame');
                if (frame && event.source === frame.contentWindow && event.data?.printFrame === 'printed') window.__printed += 1;
              });""")
    made = call_in_page(app, "import('./page/notes/notes-export.js').then((m) => m.notesPrintPdf({ title: 'Frames' }, [], 'book'))")
    assert made == ["ok", None], made
    wait_until(lambda: app.js("return window.__printed") == 1, message="the print frame's print call")
    frame = app.driver.find_element("css selector", "iframe.print-frame")
    app.driver.switch_to.frame(frame)
    try:
        through_the_page = call_in_page(app, "parent.__SHELL__.invoke('debug_log', { msg: 'called from the print frame' })")
        own_handler = call_in_page(app, "window.webkit.messageHandlers.shell.postMessage(JSON.stringify("
                                        "{ cmd: 'debug_log', args: { msg: 'posted from the print frame' } })).then(JSON.parse)")
    finally:
        app.driver.switch_to.default_content()
    assert through_the_page[0] == "err" and "SecurityError" in through_the_page[1], through_the_page
    assert own_handler[0] == "err" or own_handler[1] == {"err": "The call did not come from the program's own page"}, own_handler
    # The page's own calls go on.
    assert call_in_page(app, "window.automation.invoke('debug_log', { msg: 'called from the page' })") == ["ok", None]
    wait_until(lambda: "[JS_LOG] called from the page" in app.log(), message="the page's own call")
    assert "from the print frame" not in app.log()
