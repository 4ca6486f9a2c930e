"""The reader's foot, header and source pane agree on where the learner is,
in the real web view over a real library file holding a 12-page book with
a contents outline. The book is opened through every road the page has:
the `open_book` command sent past the page (the page learns of it from the
session's events), the open-book stage, a contents row of the stage, the
library's section chooser and the continue card. After each opening the
narration is moved page by page as the session reports it (a sentence
started, the page narrated to its end, counted in the library file), and
at every page the slider, the fill, the location line, the narrated share
of the foot and of the header, the caption's page number and the source
pane's page must say the same. Checks that need a study session skip
without one."""
import os
import sqlite3

import pytest

from conftest import OUTLINED_CONTENTS, OUTLINED_PAGES, poll_held, wait_for_start_outcome
from harness import calls, record_calls, wait_until

LIBRARY = "book"
LIBRARY_PAGES = OUTLINED_PAGES
LIBRARY_OUTLINE = OUTLINED_CONTENTS

# What the reader shows of the study session, read in one script.
READ_READER = """
const s = window.automation.studySession;
const seek = document.getElementById('progressSeek');
const head = document.querySelector('#navHeaderPct .nav-head-text');
const anchor = document.querySelector('#visualSource .source-passage[data-visual-anchor="true"]');
return {
  book: s.bookId, page: s.page, count: s.pageCount, share: s.progress,
  slider: [Number(seek.value), Number(seek.max), seek.disabled],
  fill: document.getElementById('progressFill').style.width,
  left: document.getElementById('locLeft').textContent,
  right: document.getElementById('locRight').textContent,
  header: head && !document.getElementById('navHeaderPct').classList.contains('hidden') ? head.textContent : null,
  caption: document.getElementById('pageNumber').textContent,
  label: document.getElementById('visualPageLabel').textContent,
  anchor: anchor ? Number(anchor.dataset.page) : null,
};
"""


@pytest.fixture(scope="module")
def book(app, library):
    outcome = wait_for_start_outcome(app)
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)
    wait_until(lambda: app.js("return !!document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`)", library),
               timeout=20, message="the book's spine")
    app.js("document.documentElement.classList.add('reduce-motion');")
    return library


def page_text(app, book, page):
    status, pages = app.call("source_pages", {"bookId": book, "startPage": page, "endPage": page})
    assert status == "ok", pages
    return pages[0]["text"]


def narrate(app, desktop, book, page):
    """The session reports a sentence of the page, then the page narrated
    to its end (the library counts it first, as the core does)."""
    line = " ".join(page_text(app, book, page).split()[:12])
    app.js("window.automation.showEvent({ PageSentenceStarted: { book: arguments[0], page: arguments[1], sentence_index: 0, text: arguments[2] } });",
           book, page, line)
    with sqlite3.connect(os.path.join(desktop.data_dir, "study.sqlite3"), timeout=10) as db:
        db.execute("INSERT OR IGNORE INTO narrated_page(book_id, page) VALUES (?, ?)", (book, page))
    app.js("window.automation.showEvent({ PageDone: { book: arguments[0], page: arguments[1] } });", book, page)


def narrated_share(desktop, book):
    with sqlite3.connect(os.path.join(desktop.data_dir, "study.sqlite3"), timeout=10) as db:
        (count,) = db.execute("SELECT COUNT(DISTINCT page) FROM narrated_page WHERE book_id = ?", (book,)).fetchone()
    return min(100, round(count / LIBRARY_PAGES * 100))


def agreement(seen, book, page, share):
    """What disagrees in the reader at `page`, one line a fault."""
    faults = []
    want = {
        "book": book, "page": page, "count": LIBRARY_PAGES, "share": share,
        "slider": [page, LIBRARY_PAGES, False],
        "fill": f"{round((page - 1) / (LIBRARY_PAGES - 1) * 100)}%",
        "right": f"{share}% narrated",
        "caption": f"{page:02d}",
        "anchor": page,
    }
    for key, value in want.items():
        if seen[key] != value:
            faults.append(f"{key}: {seen[key]!r}, not {value!r}")
    if not seen["left"].startswith(f"Page {page} of {LIBRARY_PAGES}"):
        faults.append(f"left: {seen['left']!r}")
    if seen["header"] is None or not seen["header"].startswith(f"{share}% narrated"):
        faults.append(f"header: {seen['header']!r}")
    if not seen["label"].startswith(f"PDF page {page} "):
        faults.append(f"label: {seen['label']!r}")
    return faults


def turn_pages(app, desktop, book, pages):
    """Narrates `pages` in turn with the poll held (the session's own reports
    wait), comparing the reader's parts at each."""
    with poll_held(app):
        for page in pages:
            narrate(app, desktop, book, page)
            share = narrated_share(desktop, book)
            last = {}

            def agreed():
                last["seen"] = app.js(READ_READER)
                return not agreement(last["seen"], book, page, share)

            wait_until(agreed, timeout=15, message=f"the reader to agree on page {page}",
                       seen=lambda: "; ".join(agreement(last["seen"], book, page, share)))


def close_reader(app):
    """Back to the library with no study open: the reader closed, the
    session paused and the page's study closed, as the mini player's stop
    leaves it (the player shows only while narration plays)."""
    app.js("window.automation.hideSheet?.(true);")
    if app.shown("visualOverlay"):
        app.js("document.getElementById('closeVisual').click();")
    wait_until(lambda: not app.shown("visualOverlay") and not app.shown("detailOverlay"), timeout=15, message="the library")
    app.call("pause")
    app.js("window.automation.activeStudyBook = null; document.getElementById('miniPlayer').classList.add('hidden');")


def start_from_sheet(app):
    """The style sheet, when the start asks for one: its default style, continued."""
    wait_until(lambda: app.shown("modeOverlay") or calls(app, "open_book"), timeout=10, message="the style sheet or the start")
    if not calls(app, "open_book"):
        app.js("document.getElementById('modeApplyContinue').click();")


def what_the_page_did(app):
    """What a start that sent nothing left to see: the calls, the toast, and
    the fixed layers shown."""
    return app.js("""return JSON.stringify({ calls: (window.__calls || []).map((c) => c[0]),
        toast: document.getElementById('toast')?.textContent, inert: document.getElementById('workspace').inert,
        shown: [...document.querySelectorAll('section, div, dialog')].filter((n) => n.id && !n.classList.contains('hidden')
          && getComputedStyle(n).position === 'fixed').map((n) => n.id) });""")


def open_stage(app, book):
    app.js("document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`).click();", book)
    wait_until(lambda: app.js("return document.getElementById('detailOverlay').dataset.phase") == "open"
               and app.js("return document.querySelectorAll('#detailOutline .toc-row').length") == 4,
               timeout=15, message="the open book and its contents")


def wait_opened(app, book):
    """The start sent `open_book` and the reader shows the book; the study
    session holds it on the range sent, with its page count."""
    wait_until(lambda: calls(app, "open_book"), timeout=30, message="open_book")
    sent = calls(app, "open_book")[-1]
    assert sent["bookId"] == book
    wait_until(lambda: app.shown("visualOverlay"), timeout=20, message="the reader")
    session = app.js("const s = window.automation.studySession; return [s.bookId, s.range.startPage, s.range.endPage, s.pageCount];")
    assert session == [book, sent["startPage"], sent["endPage"], LIBRARY_PAGES]
    return sent


def test_the_open_book_command_alone_opens_the_book_in_every_part_of_the_reader(app, desktop, book):
    # Sent past the page: the page learns of the book from the session's events.
    assert app.call("open_book", {"bookId": book, "startPage": 3, "endPage": 6}) == ["ok", None]
    wait_until(lambda: app.js("const s = window.automation.studySession; return [s.bookId, s.pageCount];") == [book, LIBRARY_PAGES],
               timeout=60, message="the page to take the book up")
    app.js("window.automation.hideSheet?.(true); window.automation.openVisualStudy();")
    turn_pages(app, desktop, book, [3, 4, 5])
    close_reader(app)


def test_the_stage_opens_the_book_on_its_saved_place(app, desktop, book):
    open_stage(app, book)
    record_calls(app)
    app.js("document.getElementById('resumeDetail').click();")
    start_from_sheet(app)
    wait_opened(app, book)
    turn_pages(app, desktop, book, [6, 7])
    close_reader(app)


def test_a_contents_row_opens_the_book_on_its_chapter(app, desktop, book):
    open_stage(app, book)
    record_calls(app)
    app.js("document.querySelector(\"#detailOutline .toc-row[data-start-page='9']\").click();")
    start_from_sheet(app)
    assert wait_opened(app, book) == {"bookId": book, "startPage": 9, "endPage": 12}
    turn_pages(app, desktop, book, [9, 10, 11])
    close_reader(app)


def test_the_section_chooser_opens_the_book_on_its_section(app, desktop, book):
    app.js("window.automation.showSectionChooser(arguments[0]);", book)
    wait_until(lambda: app.js("return !!document.querySelector(\"#sectionChoices [data-start-page='5']\")"), timeout=15,
               message="the sections")
    record_calls(app)
    app.js("document.querySelector(\"#sectionChoices [data-start-page='5']\").click();")
    start_from_sheet(app)
    assert wait_opened(app, book)["startPage"] == 5
    turn_pages(app, desktop, book, [5, 8])
    close_reader(app)


def test_the_continue_card_resumes_the_book_where_it_was_left(app, desktop, book):
    with poll_held(app):
        # Nothing is studied now (the paused session's last reports are
        # held back): the card offers to resume, not to return.
        app.js("window.automation.activeStudyBook = null;")
        app.driver.execute_async_script("const done = arguments[arguments.length - 1]; window.automation.loadRecent().then(() => done());")
        button = "#continueCard [data-action='resume-book']"
        wait_until(lambda: app.js("return !!document.querySelector(arguments[0])", button), timeout=15, message="the continue card")
        record_calls(app)
        app.js("document.querySelector(arguments[0]).click();", button)
        wait_until(lambda: calls(app, "open_book"), timeout=30, message="open_book", seen=lambda: what_the_page_did(app))
        assert calls(app, "open_book")[-1] == {"bookId": book, "startPage": None, "endPage": None}
        wait_until(lambda: app.shown("visualOverlay"), timeout=20, message="the reader")
        assert app.js("const s = window.automation.studySession; return [s.bookId, s.pageCount];") == [book, LIBRARY_PAGES]
    turn_pages(app, desktop, book, [11, 12])
    app.screenshot("reader-agreement.png")
    close_reader(app)
