"""The library, the import, the section chooser, the study-style sheet and the
two-page reader in the real web view, over a real library file holding the
generated book. Checks that need a running study session, the file dialog
or the import skip until the core offers those commands."""
import hashlib
import os
import time

import pytest
from PIL import Image

import study_pdf
from conftest import BOOK_PAGES, LONG_PAGE_SEVEN_LESSON, MARKUP_TITLE, poll_held, wait_for_start_outcome
from harness import calls, record_calls, run, wait_until
from layout import SIZES, box, resize

LIBRARY = "book"

# Page 7 of the highlight check is long enough for the reader to draw more
# than one of its sentences on a busy machine before narration ends.
TUTOR_REPLIES = [LONG_PAGE_SEVEN_LESSON]

PAGE_SEVEN = "Page seven explains how warm seas lose water to the air. The vapour rises and cools."
UNSUPPORTED = "Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file."


@pytest.fixture(scope="module")
def outcome(app):
    return wait_for_start_outcome(app)


def needs_session(outcome):
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)


def needs_command(app, command, args=None):
    status, value = app.call(command, args or {})
    if status == "err" and "is not available in this version yet" in value:
        pytest.skip(f"waits for {command}: {value}")
    return status, value


def dialog_or_skip(app):
    # Asking for the file dialog would open it; the import command, which
    # comes with it, answers from the command table when neither is built.
    status, value = app.call("import_document", {"path": "/nonexistent/probe.pdf"})
    if status == "err" and "is not available in this version yet" in value:
        pytest.skip("waits for choose_document and import_document: " + value)


def import_or_skip(app, outcome):
    dialog_or_skip(app)
    needs_session(outcome)


def answer_file_dialog(desktop, path):
    """Types `path` into the program's file dialog and presses Enter; None
    presses Escape. Waits until the dialog has gone and gives the program's
    window the focus back, as a window manager does (this X server has none).

    On a busy machine GTK can drop a key typed while the location entry's
    completion popup is still being realised (a Gtk-CRITICAL on the error
    stream); the mistyped path leaves the dialog open, so the path is typed
    again over the old one, as a learner would."""
    env = desktop.environment()

    def visible(pattern):
        out = run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=env,
                  capture_output=True, text=True)
        return out.stdout.split()

    def dialog():
        ids = visible("^(tessaline-app|Open.*|.*File.*)$")
        return ids[-1] if ids else None

    def key(*keys):
        run(["xdotool", "key", *keys], env=env, check=True)

    window = wait_until(dialog, timeout=15, message="the file dialog")
    time.sleep(0.5)
    run(["xdotool", "windowfocus", "--sync", window], env=env, check=False)
    closed = lambda: window not in visible(".")
    if path is None:
        key("Escape")
        wait_until(closed, timeout=10, message="the file dialog to close")
    else:
        for attempt in range(3):
            key("ctrl+l")
            time.sleep(0.2)
            if attempt:
                key("ctrl+a", "BackSpace")
            run(["xdotool", "type", "--delay", "15", path], env=env, check=True)
            time.sleep(0.3)
            key("Return")
            try:
                wait_until(closed, timeout=10, message="the file dialog to close")
                break
            except AssertionError:
                if attempt == 2:
                    raise
    main = visible("^Quorindel$")
    if main:
        run(["xdotool", "windowfocus", "--sync", main[-1]], env=env, check=False)


def settle(app, element_id):
    """Waits for the element's running animations (the sheet's slide) to end."""
    app.js("const n = document.getElementById(arguments[0]);"
           "return Promise.all(n.getAnimations().map((a) => a.finished.catch(() => null))).then(() => true);", element_id)


# --- the library over the stored book ----------------------------------------------------


def test_the_library_lists_the_stored_book(app, outcome, library):
    needs_session(outcome)
    wait_until(lambda: app.js("return document.querySelectorAll('#recentBooks .spine[data-book-id]').length"),
               message="the book's spine")
    spine = app.js("""const s = document.querySelector('#recentBooks .spine[data-book-id]');
                      return [Number(s.dataset.bookId), s.querySelector('.spine-title').textContent,
                              s.getAttribute('aria-label'), s.querySelectorAll('img, b').length];""")
    assert spine[0] == library
    assert spine[1] == MARKUP_TITLE
    assert spine[2].startswith(MARKUP_TITLE + ", ") and spine[2].endswith(f"{BOOK_PAGES} pages. Open book.")
    assert spine[3] == 0 and app.js("return window.__titleRan") is None
    assert [app.text("libraryCount"), app.text("shelfTitle"), app.text("shelfCount")] == ["1", "Your shelf", "1 book"]
    assert "A good start." in app.text("recentBooks")
    assert not app.shown("libraryMore")


def test_the_chooser_lists_the_stored_sections(app, outcome, library):
    needs_session(outcome)
    status, sections = app.call("book_sections", {"bookId": library})
    assert status == "ok"
    app.js("window.automation.showSectionChooser(arguments[0], false)", library)
    wait_until(lambda: app.text("sectionSummary") != "Loading contents…", message="the chooser's summary")
    assert app.shown("sectionOverlay")
    assert app.text("wholeBookMeta") == f"All {BOOK_PAGES} pages, in order"
    rows = app.js("return [...document.querySelectorAll('#sectionChoices .section-choice')]"
                  ".map((c) => [Number(c.dataset.startPage), Number(c.dataset.endPage)])")
    assert rows == [[s["start_page"], s["end_page"]] for s in sections]
    if not sections:
        assert app.text("sectionSummary") == "No unit or chapter headings were detected. You can study the full document."
    app.driver.find_element("id", "cancelSection").click()
    assert not app.shown("sectionOverlay")
    assert app.text("statusText") == "Ready"


# --- the study-style sheet ------------------------------------------------------------------


def test_the_style_sheet_opens_on_the_sessions_request(app, library):
    app.js("window.automation.showEvent({ ChooseMode: { book_id: arguments[0], title: arguments[1] } });", library, MARKUP_TITLE)
    assert app.shown("modeOverlay")
    assert app.js("return document.getElementById('modeOverlay').getAttribute('aria-label')") == "Choose a study style"
    labels = app.js("return [...document.querySelectorAll('#modalChoices .mode-choice strong')].map((n) => n.firstChild.textContent)")
    assert labels == ["Learn naturally · Recommended", "Detailed · understand why", "Story analogy · with breakdown",
                      "Revision · exam essentials", "Quiz me"]
    assert app.js("return document.querySelector('#modalChoices .mode-choice.is-current').dataset.mode") == "brief"
    assert app.shown("modeFromZero")
    # The language line waits for book_language, whatever it answers.
    wait_until(lambda: "Loading language settings" not in app.text("modalChoices"), message="the language answer")
    status, language = app.call("book_language", {"bookId": library})
    if status == "err":
        assert "Could not load language settings: " + language in app.text("modalChoices")
    else:
        assert "Book: " in app.text("modalChoices")
    # A style only changes the draft.
    record_calls(app)
    app.js("document.querySelector('#modalChoices .mode-choice[data-mode=\"revision\"]').click()")
    assert app.js("return document.querySelector('#modalChoices .mode-choice.is-current').dataset.mode") == "revision"
    assert not app.shown("modeFromZero")
    assert calls(app, "choose_mode") == [] and calls(app, "set_book_study_mode") == []

    settle(app, "modeOverlay")
    app.driver.find_element("id", "closeMode").click()
    wait_until(lambda: not app.shown("modeOverlay"), message="the sheet to slide away")
    assert not app.js("return document.body.classList.contains('sheet-up')")


def test_not_now_on_a_start_that_paused_narration_resumes_it(app, library):
    record_calls(app)
    app.js("window.automation.pendingStoryStart = { bookId: arguments[0], startPage: 7, endPage: 7, pausedPrevious: true };"
           "window.automation.showModeSheet();", library)
    assert app.shown("modeOverlay")
    settle(app, "modeOverlay")
    app.driver.find_element("id", "closeMode").click()
    wait_until(lambda: not app.shown("modeOverlay"), message="the sheet to close")
    assert len(calls(app, "resume")) == 1
    assert app.js("return window.automation.pendingStoryStart") is None
    assert app.text("statusText") == "Ready"


# --- the reader -----------------------------------------------------------------------------


def tint_share(image, box, colour, tolerance=10):
    """The share of pixels inside `box` within `tolerance` of `colour`."""
    region = image.crop(box).convert("RGB")
    pixels = list(region.getdata())
    near = sum(1 for p in pixels if all(abs(a - b) <= tolerance for a, b in zip(p, colour)))
    return near / max(1, len(pixels))


def test_the_reader_highlights_the_matched_sentence(app, library):
    app.js("window.automation.hideSheet(true); document.getElementById('toast').classList.remove('show');"
           "window.automation.activeStudyBook = arguments[0]; window.automation.activePage = 7; window.automation.activeStudyMode = 'plain';"
           "window.automation.openVisualStudy(); window.automation.visualRevision += 1;", library)
    assert app.shown("visualOverlay")
    assert app.js("return document.getElementById('visualOverlay').classList.contains('book-mode')")
    text = PAGE_SEVEN + " Markup <b>stays</b> text."
    best = app.js("return window.automation.renderVisualPages([{ page: 7, text: arguments[0] }], arguments[1]);",
                  text, "And as the vapour rises, it cools down.")
    assert best["text"] == "The vapour rises and cools."
    assert app.js("return [...document.querySelectorAll('#visualSource .source-passage')].map((p) => p.textContent)") == \
        ["Page seven explains how warm seas lose water to the air.", "The vapour rises and cools.",
         "Markup <b>stays</b> text."]
    assert app.js("return document.querySelector('#visualSource b')") is None
    marks = app.js("return [...document.querySelectorAll('[data-visual-anchor=\"true\"] mark.visual-match')]"
                   ".map((m) => m.textContent)")
    assert marks == ["vapour", "rises", "cools"]
    assert app.text("visualPageLabel") == "PDF page 7 · matching words"
    assert app.text("visualStatus") == \
        "Only words shared with the live explanation are highlighted in the PDF reference."
    assert app.text("visualCurrent") == "And as the vapour rises, it cools down."

    # What the screen shows: the anchor's rectangle carries the highlight tint, the other passages none.
    app.js("document.querySelectorAll('#visualSource mark').forEach((m) => m.replaceWith(m.textContent));")
    app.at_rest()
    boxes = app.js("""const scale = window.devicePixelRatio || 1;
                      const box = (n) => { const r = n.getBoundingClientRect();
                        return [r.left + 3, r.top + 2, r.right - 3, r.bottom - 2].map((v) => Math.round(v * scale)); };
                      const page = getComputedStyle(document.getElementById('visualSource')).backgroundColor;
                      const probe = document.createElement('span');
                      probe.style.background = 'var(--hl)';
                      document.getElementById('visualSource').append(probe);
                      const hl = getComputedStyle(probe).backgroundColor;
                      probe.remove();
                      return { anchor: box(document.querySelector('[data-visual-anchor="true"]')),
                               others: [...document.querySelectorAll('.source-passage:not([data-visual-anchor])')].map(box),
                               page, hl };""")
    shot = Image.open(app.screenshot("reader-highlight.png"))
    hl = [float(v) for v in boxes["hl"][boxes["hl"].index("(") + 1:-1].split(",")]
    page = [int(float(v)) for v in boxes["page"][boxes["page"].index("(") + 1:-1].split(",")[:3]]
    alpha = hl[3] if len(hl) > 3 else 1.0
    tint = tuple(round(alpha * c + (1 - alpha) * p) for c, p in zip(hl[:3], page))
    assert tint_share(shot, boxes["anchor"], tint) > 0.5, "the highlighted sentence carries the tint"
    for box in boxes["others"]:
        assert tint_share(shot, box, tint) < 0.02, "the rest of the page is not tinted"


def test_a_line_in_other_words_leaves_no_anchor(app, library):
    app.js("window.automation.visualLastAnchor = null;")
    best = app.js("return window.automation.renderVisualPages([{ page: 6, text: 'Snow keeps water frozen.' },"
                  " { page: 7, text: arguments[0] }], 'Completely different phrasing here.');", PAGE_SEVEN)
    assert best is None
    assert app.js("return document.querySelector('[data-visual-anchor]')") is None
    assert app.text("visualStatus").startswith("Showing the relevant PDF pages. This explanation uses different wording")
    # The book layout keeps one page on the left; the page flag names the fetched range.
    assert app.text("visualPageLabel") == "PDF pages 6–7"
    assert app.js("return [...document.querySelectorAll('#visualSource .source-page-label')].map((n) => n.textContent)") == \
        ["PDF PAGE 7"]


def test_narration_moves_the_highlight_sentence_by_sentence(app, outcome, library):
    needs_session(outcome)
    # The starts the earlier checks left waiting would take the style choice.
    app.js("window.automation.hideSheet(true); window.automation.pendingStoryStart = null; window.automation.requestedLibraryMode = null;"
           "window.automation.selectedStoryAfterAnalysis = null; window.automation.studyPending = null;")
    assert app.call("open_book", {"bookId": library, "startPage": 7, "endPage": 7}) == ["ok", None]
    wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
    record_calls(app)
    # Every anchor the left page shows, in order (narration may go on to the next page).
    # The stand-in voice narrates a page in well under a second, so what the
    # reader showed is recorded as it changes rather than polled.
    app.js("""window.__pages = [];
              new MutationObserver(() => window.__pages.push(document.getElementById('pageNumber').textContent))
                .observe(document.getElementById('pageNumber'), { childList: true, characterData: true, subtree: true });""")
    # Each redraw adds the anchor's passage anew; the added nodes are read
    # from the records, so a redraw replaced within the same task still counts.
    app.js("""window.__anchors = [];
              new MutationObserver((records) => {
                for (const record of records) {
                  for (const node of record.addedNodes) {
                    if (!(node instanceof Element) || node.dataset.visualAnchor !== "true") continue;
                    const last = window.__anchors[window.__anchors.length - 1];
                    if (!last || last.text !== node.textContent)
                      window.__anchors.push({ page: Number(node.dataset.page), idx: Number(node.dataset.idx), text: node.textContent });
                  }
                }
              }).observe(document.getElementById('visualSource'), { childList: true });""")
    app.js("window.automation.chooseMode('plain'); window.automation.chooseMode('detailed');")
    wait_until(lambda: calls(app, "choose_mode"), timeout=20, message="choose_mode")
    wait_until(lambda: "07" in app.js("return window.__pages"), timeout=90, message="narration of page 7")
    # By the time the chosen narration plays, a second choice would have gone out.
    assert [c["mode"] for c in calls(app, "choose_mode")] == ["detailed"]
    # Each spoken line moves the highlight to its own sentence, in reading
    # order. The reader draws a line's highlight once its page texts have
    # come; a line that ends first is passed over for the next, so on a busy
    # machine not every line of a page is drawn, but the highlight still
    # moves forward from sentence to sentence.
    def moved():
        anchors = app.js("return window.__anchors")
        return len({(a["page"], a["idx"]) for a in anchors}) >= 2 and anchors
    anchors = wait_until(moved, timeout=60, message="the highlight to move to another sentence")
    places = [(a["page"], a["idx"]) for a in anchors]
    assert places == sorted(places), anchors
    assert places[0][0] >= 7, anchors
    expected = {1: "Page seven explains how warm seas lose water to the air.", 2: "The vapour rises and cools."}
    for a in anchors:
        if a["page"] == 7:
            assert a["text"] == expected.get(a["idx"]), anchors


# --- the start watchdog -----------------------------------------------------------------------


def test_a_start_that_stays_idle_shows_the_retry_bar(app, outcome, library):
    # With a session the poll reports its real state, which repaints the chip;
    # the poll is held so that the session stays "Idle" for the page.
    with poll_held(app):
        # No page is being prepared either: that would give the start the longer limit.
        app.js("window.automation.currentState = 'Idle'; window.automation.pagePreparing = false;"
               "window.automation.lastStudyArgs = { book: arguments[0], startPage: 12, endPage: 12 };"
               "window.automation.studyStart(12, 'Water', false);"
               "window.automation.studyPending.startedAt -= 41000;", library)
        wait_until(lambda: app.shown("studyRetry"), timeout=5, message="the retry bar")
        assert app.text("studyRetryText") == "Starting page 12 is taking much longer than it should."
        assert app.js("return document.getElementById('studyRetry').getAttribute('role')") == "alert"
        assert [app.text("bookMeta"), app.text("statePill"), app.text("statusText")] == \
            ["Narration didn’t start · tap Retry", "NEEDS RETRY", "Needs attention"]
        assert app.js("return window.automation.studyPending") is None

        # The retried start is only recorded: a real start here would leave the
        # session opening a page past the book's end for the checks after it.
        app.js("""window.__retryInner = window.automation.invoke;
                  window.__retried = [];
                  window.automation.invoke = (command, args) => {
                    if (command !== 'open_book') return window.__retryInner(command, args);
                    window.__retried.push(args);
                    return Promise.resolve(null);
                  };""")
        try:
            app.js("document.querySelector('#studyRetry [data-action=\"retry-study\"]').click();")
            wait_until(lambda: app.js("return window.__retried.length"), timeout=10, message="the retried start")
            assert app.js("return window.__retried") == [{"bookId": library, "startPage": 12, "endPage": 12}]
        finally:
            app.js("window.automation.invoke = window.__retryInner; window.automation.studyPending = null;")
        app.js("document.querySelector('#studyRetry [data-action=\"dismiss-retry\"]').click();")
        assert not app.shown("studyRetry")


# --- import -------------------------------------------------------------------------------------


def test_a_cancelled_dialog_restores_the_status_and_leaves_no_banner(app, desktop):
    dialog_or_skip(app)
    # Narration left running by the checks before repaints the status on each
    # poll; the poll is held so that only the import writes it.
    with poll_held(app):
        app.js("window.automation.setStatus('Before import', true); document.getElementById('importButton').click();")
        wait_until(lambda: app.text("statusText") == "Choose a document…", message="the dialog to open")
        assert app.text("activityText") == "Choose a PDF, text, or markdown file to import."
        answer_file_dialog(desktop, None)
        wait_until(lambda: app.text("statusText") == "Before import", timeout=15, message="the status to come back")
        assert app.js("return document.getElementById('statusDot').classList.contains('ready')")
        assert not app.shown("importOverlay")
        assert not app.shown("activityProgress")


def test_a_failed_import_shows_the_cores_text_in_the_banner(app, outcome, desktop):
    dialog_or_skip(app)
    path = os.path.join(desktop.root, "notes.docx")
    with open(path, "wb") as f:
        f.write(b"PK\x03\x04 not a study document")
    # The core's own answer for this file: the unsupported type with a
    # session, "Start the runtime first." without one.
    status, expected = app.call("import_document", {"path": path})
    assert status == "err"
    if outcome == "workspace":
        assert expected.endswith(UNSUPPORTED)
    # Narration left by the earlier checks may still run: its state reports
    # would write their own status line over the one this check watches.
    with poll_held(app):
        app.js("window.automation.setStatus('Before import', true); document.getElementById('importButton').click();")
        answer_file_dialog(desktop, path)
        wait_until(lambda: app.text("importTitle") == "Could not import document", timeout=30, message="the failure")
        shown = expected[len("Error:"):].lstrip() if expected.lower().startswith("error:") else expected
        assert app.shown("importOverlay")
        assert app.text("importDetail") == shown
        assert app.text("toast") == shown
        assert app.text("statusText") == "Before import"
        assert not app.shown("activityProgress")
    wait_until(lambda: not app.shown("importOverlay"), timeout=6, message="the banner to hide 3.2 s later")


def test_cancel_on_the_import_banner_stops_the_import_and_adds_nothing(app, outcome, desktop):
    import_or_skip(app, outcome)
    text = "River notes\n\nRivers carry water from the hills back to the sea. Their banks hold fine sand.\n"
    path = os.path.join(desktop.root, "Cancelled notes.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    digest = hashlib.sha256(text.encode("utf-8")).hexdigest()
    before = app.call("recent_books")[1]
    # The page's import reaches the core only once its Cancel has: the core
    # then stops it for certain, however fast it would have been.
    app.js("""window.__importInner = window.automation.invoke;
              window.__importCalls = [];
              let sent;
              const cancelSent = new Promise((resolve) => { sent = resolve; });
              window.automation.invoke = (command, args) => {
                if (command === 'import_document' || command === 'cancel_import') window.__importCalls.push([command, args]);
                if (command === 'cancel_import') return window.__importInner(command, args).finally(sent);
                if (command === 'import_document') return cancelSent.then(() => window.__importInner(command, args));
                return window.__importInner(command, args);
              };""")
    size = app.js("return [innerWidth, innerHeight]")
    try:
        with poll_held(app):
            app.js("window.automation.setStatus('Before import', true); document.getElementById('importButton').click();")
            answer_file_dialog(desktop, path)
            wait_until(lambda: app.shown("importCancel"), timeout=15, message="Cancel on the import banner")
            assert app.text("importTitle") == "Importing document…"
            for width, height in SIZES:
                resize(app, width, height)
                shot = app.screenshot(f"import-banner-cancel-{width}x{height}.png")
                banner = box(app, "#importOverlay")
                cancel = box(app, "#importCancel")
                assert banner["l"] <= cancel["l"] and cancel["r"] <= banner["r"], (banner, cancel, shot)
                assert banner["t"] <= cancel["t"] and cancel["b"] <= banner["b"], (banner, cancel, shot)
            resize(app, *size)
            app.driver.find_element("id", "importCancel").click()
            wait_until(lambda: app.text("importTitle") == "Import cancelled", timeout=30, message="the cancelled import")
            assert app.text("importDetail") == "Nothing was added to your library."
            assert app.text("toast") == "Import cancelled."
            assert not app.shown("importCancel")
            assert app.text("statusText") == "Before import"
            assert not app.shown("activityProgress")
    finally:
        app.js("window.automation.invoke = window.__importInner;")
        resize(app, *size)
    made = app.js("return window.__importCalls")
    assert [command for command, _ in made] == ["import_document", "cancel_import"]
    assert made[0][1]["importId"] == made[1][1]["importId"]
    assert app.call("recent_books")[1] == before
    left = [name for _, _, names in os.walk(desktop.data_dir) for name in names if digest in name]
    assert left == []
    wait_until(lambda: not app.shown("importOverlay"), timeout=6, message="the banner to hide 3.2 s later")


def test_a_text_file_is_imported_through_the_dialog(app, outcome, desktop):
    import_or_skip(app, outcome)
    path = os.path.join(desktop.root, "River notes.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("River notes\n\nRivers carry water from the hills back to the sea. Their banks hold fine sand.\n")
    before = len(app.call("recent_books")[1])
    app.js("document.getElementById('importButton').click();")
    answer_file_dialog(desktop, path)
    wait_until(lambda: app.text("importTitle") in ("Importing document…", "Document imported!"), timeout=15,
               message="the import banner")
    wait_until(lambda: app.shown("titleOverlay") or app.shown("sectionOverlay"), timeout=60, message="the title dialog")
    if app.shown("titleOverlay"):
        app.driver.find_element("id", "titleKeep").click()
    wait_until(lambda: app.shown("sectionOverlay"), timeout=60, message="the chooser after the import")
    assert len(app.call("recent_books")[1]) == before + 1
    assert not app.shown("importOverlay")
    app.driver.find_element("id", "cancelSection").click()


def test_a_pdf_is_imported_and_its_second_chapter_studied(app, outcome, desktop):
    import_or_skip(app, outcome)
    path = os.path.join(desktop.root, "Water cycle.pdf")
    pages = study_pdf.write(path)
    app.js("window.__outline = [];"
           "window.__SHELL__.event.listen('outline:ready', (e) => window.__outline.push(e.payload));")
    app.js("document.getElementById('importButton').click();")
    answer_file_dialog(desktop, path)
    wait_until(lambda: app.shown("titleOverlay") or app.shown("sectionOverlay"), timeout=90, message="the title dialog")
    if app.shown("titleOverlay"):
        # The import is over behind the naming dialog.
        assert app.text("statusText") == "Ready"
        assert not app.shown("importOverlay")
        app.driver.find_element("id", "titleKeep").click()
    wait_until(lambda: app.shown("sectionOverlay") and app.text("sectionSummary") != "Loading contents…", timeout=90,
               message="the chooser of the imported PDF")
    book = app.js("return window.automation.currentBook")
    spines = app.js("return [...document.querySelectorAll('#recentBooks .spine[data-book-id]')].map((s) => Number(s.dataset.bookId))")
    assert book in spines
    assert app.text("wholeBookMeta") == f"All {pages} pages, in order"
    wait_until(lambda: len(app.js("return document.querySelectorAll('#sectionChoices .section-choice')")) >= 2,
               timeout=60, message="the detected chapters")
    record_calls(app)
    app.js("""window.__spoken = [];
              const shown = window.automation.showEvent;
              window.automation.showEvent = (e) => { if (e && e.PageSentenceStarted) window.__spoken.push(e.PageSentenceStarted.page); return shown(e); };""")
    app.js("document.querySelectorAll('#sectionChoices .section-choice')[1].click();")
    wait_until(lambda: app.shown("modeOverlay"), message="the style sheet")
    wait_until(lambda: not app.js("return document.getElementById('modeLanguage').disabled"), timeout=20,
               message="the language settings")
    app.js("document.querySelector('.mode-choice[data-mode=\"detailed\"]').click();"
           "document.querySelector('.mode-choice[data-mode=\"brief\"]').click();"
           "document.getElementById('modeApplyContinue').click();")
    wait_until(lambda: calls(app, "open_book"), timeout=30, message="open_book")
    assert calls(app, "open_book") == [{"bookId": book, "startPage": 3, "endPage": 4}]
    # Only the last style picked is stored for the start. The import analysed
    # the book, so with its style stored the session narrates at once; a
    # session that still asks for a style gets that same style, once.
    assert [c["mode"] for c in calls(app, "set_book_study_mode")] == ["brief"]
    wait_until(lambda: app.js("return !!document.querySelector('[data-visual-anchor=\"true\"]')"), timeout=90,
               message="the first highlighted sentence")
    # The reader may mark the sentence from a progress report a poll before
    # the sentence's own start arrives.
    wait_until(lambda: app.js("return window.__spoken.length > 0"), timeout=30, message="the first spoken sentence")
    assert app.js("return window.__spoken[0]") == 3
    assert [c["mode"] for c in calls(app, "choose_mode")] in ([], ["brief"])
    assert len(calls(app, "open_book")) == 1
    app.call("pause")


# --- deleting ----------------------------------------------------------------------------------


def test_a_failed_deletion_stays_in_its_dialog(app, outcome):
    if outcome == "workspace":
        pytest.skip("with a session the deletion succeeds; the next test covers it")
    app.js("window.automation.deleteStudy({ id: 424242, title: 'Never stored <i>x</i>' });")
    assert app.js("return document.getElementById('deleteBookDialog').open")
    assert app.text("deleteBookTitle") == "Never stored <i>x</i>"
    assert app.js("return document.activeElement.id") == "cancelDeleteBook"
    app.driver.find_element("id", "confirmDeleteBook").click()
    wait_until(lambda: app.shown("deleteBookError"), message="the deletion error")
    status, error = app.call("delete_book", {"bookId": 424242})
    assert status == "err" and app.text("deleteBookError") == error
    assert app.js("return document.getElementById('deleteBookDialog').open")
    assert app.js("return ['cancelDeleteBook', 'confirmDeleteBook'].map((id) => document.getElementById(id).disabled)") == \
        [False, False]
    app.driver.find_element("id", "cancelDeleteBook").click()
    assert not app.js("return document.getElementById('deleteBookDialog').open")


def test_deleting_the_playing_book_resets_the_reader(app, outcome, library):
    needs_session(outcome)
    # The book the session plays: the one the earlier checks started last.
    playing = app.js("return window.automation.activeStudyBook")
    assert playing is not None
    app.js("window.automation.openVisualStudy();")
    app.js("window.automation.deleteStudy(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));", playing)
    app.driver.find_element("id", "confirmDeleteBook").click()
    wait_until(lambda: not app.js("return document.getElementById('deleteBookDialog').open"), timeout=20,
               message="the deletion")
    assert [app.text("bookTitle"), app.text("bookMeta"), app.text("sentenceLabel"), app.text("pageNumber")] == \
        ["Ready when you are", "Import a document to begin.", "Your narration will appear here.", "—"]
    assert not app.shown("visualOverlay") and not app.shown("visualButton")
    assert app.js("return [window.automation.visualOpen, window.automation.activeStudyBook]") == [False, None]
    # The dialog closes before the library is read again and the toast shows.
    wait_until(lambda: app.text("toast") == "Book deleted from your library.", message="the deletion's toast",
               seen=lambda: app.text("toast"))
    # The reader closed while the session still played: its first-time tip
    # about the bar (900 ms later) does not follow, as nothing plays on.
    assert app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        setTimeout(() => done(document.getElementById('toast').textContent), 1000);""") == \
        "Book deleted from your library."
