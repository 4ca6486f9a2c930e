"""Book kinds, story books and the study plan in the real web view, over a
real library file: the generated book with three chapters and a saved place
on page 5 written into it before the program starts. The open book shows its
ETA pill and kind control; the plan dialog's from-zero choice reaches the
library's study setting; a story book opens the start-point chooser inside
a partly studied chapter and starts at the chosen page; the reader shows
story notes only while the book is a story."""
import os
import sqlite3

import pytest

from conftest import BOOK_PAGES, wait_for_start_outcome
from harness import Program, wait_until

LIBRARY = "book"

CHAPTERS = [("Chapter 1: Rain", 1, 3), ("Chapter 2: Rivers", 4, 6), ("Chapter 3: Seas", 7, 9)]
SAVED_PAGE = 5


def library_file(desktop):
    return os.path.join(desktop.data_dir, "study.sqlite3")


@pytest.fixture(scope="module")
def app(desktop, library, paths, tutor):
    with sqlite3.connect(library_file(desktop)) as db:
        db.execute("DELETE FROM book_section WHERE book_id=?", (library,))
        for ordinal, (title, start, end) in enumerate(CHAPTERS):
            db.execute("INSERT INTO book_section(book_id, ordinal, kind, title, start_page, end_page) VALUES (?,?,?,?,?,?)",
                       (library, ordinal, "chapter", title, start, end))
        db.execute("INSERT OR REPLACE INTO position(book_id, page_ordinal, sentence_index) VALUES (?,?,0)",
                   (library, SAVED_PAGE))
    program = Program(desktop, paths.app, output_dir=paths.output,
                      extra_env={"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"})
    yield program
    program.quit()


@pytest.fixture(scope="module")
def ready(app):
    outcome = wait_for_start_outcome(app)
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)
    app.js("document.documentElement.classList.add('reduce-motion'); window.automation.loadRecent();")
    wait_until(lambda: app.js("return window.automation.recentBooksCache.length"), message="the library")
    return app


def open_stage(app, book):
    app.js("window.automation.dismissStage?.(); window.automation.openBookDetail(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));",
           book)
    wait_until(lambda: app.js("return document.getElementById('detailOverlay').dataset.phase === 'open'"),
               timeout=15, message="the open book")
    wait_until(lambda: app.js("return document.querySelectorAll('#detailOutline .toc-row').length") == 3,
               message="the contents")


def stored(app, key):
    return app.js("return localStorage.getItem(window.automation.accountDataKey(arguments[0]))", key)


def from_zero_setting(desktop, book):
    with sqlite3.connect(library_file(desktop)) as db:
        row = db.execute("SELECT value FROM setting WHERE key=?", (f"study_plan_from_zero_{book}",)).fetchone()
    return row[0] if row else None


def test_the_library_and_the_open_book_estimate_from_the_same_place(ready, library):
    app = ready
    # A quarter of an hour a day: from the saved page 5 (two pages of Chapter
    # 2 and Chapter 3 left) the estimate is one day; the whole book from page
    # 1 would be one to two.
    app.js("window.automation.dismissStage?.();"
           "localStorage.setItem(window.automation.accountDataKey('tessaline.plan.' + arguments[0]),"
           " JSON.stringify({ hoursPerDay: 0.25, practicePercent: 30 }));"
           "localStorage.setItem(window.automation.accountDataKey('tessaline.speed'), '1');"
           "window.automation.loadRecent();", library)
    wait_until(lambda: app.text("libraryEtaPillText") == "Est. 1d · 15m/day", message="the library's estimate")
    open_stage(app, library)
    wait_until(lambda: app.text("detailEtaPill") == "Est. 1d · 15m/day", message="the open book's estimate")
    app.js("return window.automation.loadRecent();")
    assert app.text("libraryEtaPillText") == app.text("detailEtaPill") == "Est. 1d · 15m/day"
    app.js("localStorage.removeItem(window.automation.accountDataKey('tessaline.plan.' + arguments[0]));", library)


def test_the_pills_and_the_plan_dialog_reach_the_study_setting(ready, desktop, library):
    app = ready
    app.js("localStorage.removeItem(window.automation.accountDataKey('tessaline.plan.' + arguments[0]));"
           "localStorage.setItem(window.automation.accountDataKey('tessaline.speed'), '1');", library)
    open_stage(app, library)
    # The default plan: an hour a day, 30 % practice; Chapter 1 is behind the
    # saved page, two pages of Chapter 2 and all of Chapter 3 remain.
    wait_until(lambda: app.shown("detailEtaPill"), message="the stage's ETA pill")
    assert app.text("detailEtaPill") == "Est. 1d · 1h/day"
    assert "Not a measure of mastery" in app.js("return document.getElementById('detailEtaPill').title")
    assert app.text("libraryEtaPillText") == "Est. 1d · 1h/day"

    app.js("document.getElementById('detailEtaPill').click()")
    wait_until(lambda: app.shown("studyPlanOverlay"), message="the plan dialog")
    assert app.text("spEtaDays") == "1h/day · approximately 1 day"
    assert app.text("spPosition") == f"Current position: {SAVED_PAGE}/{BOOK_PAGES} source pages · position is not mastery"
    rows = app.js("return [...document.querySelectorAll('.sp-ch-row .sp-ch-title')].map((n) => n.textContent)")
    assert len(rows) == 3 and "Rivers" in rows[1]

    assert from_zero_setting(desktop, library) in (None, "0")
    app.js("document.getElementById('spFromZero').click()")
    wait_until(lambda: from_zero_setting(desktop, library) == "1", message="set_book_study_foundation")
    assert '"fromZero":true' in stored(app, f"tessaline.plan.{library}")

    # Mad Max marks the pill; "No ETA" leaves only the done share.
    app.js("document.getElementById('spMadMax').click()")
    assert app.text("detailEtaPill").startswith("⚡ Est. ")
    assert app.js("return document.getElementById('detailEtaPill').classList.contains('is-madmax')")
    app.js("document.querySelector('[data-sp=\"no-eta\"]').click()")
    assert app.text("detailEtaPill") == "Set ETA · 44%"
    assert app.text("spEtaDays").startswith("Est. ")
    # Knowing every chapter with "skip" leaves nothing after a deadline shortcut.
    app.js("document.querySelector('[data-sp=\"shortcut\"][data-days=\"30\"]').click()")
    assert app.text("spEtaDays").endswith("d revision")
    for index in range(3):  # each press redraws the rows
        app.js("document.querySelectorAll('.sp-ch-row [data-sp=\"know\"]')[arguments[0]].click()", index)
    assert app.text("spEtaDays") == "All selected chapters covered"
    assert app.text("detailEtaPill") == "ETA · Done"

    app.js("document.querySelector('#studyPlanOverlay [data-sp=\"close\"]').click()")
    wait_until(lambda: not app.shown("studyPlanOverlay"), message="the dialog to close")
    assert app.shown("detailOverlay")


def test_a_story_book_asks_where_to_start_and_starts_at_the_chosen_page(ready, library):
    app = ready
    app.js("localStorage.removeItem(window.automation.accountDataKey('tessaline.plan.' + arguments[0]));", library)
    open_stage(app, library)
    seg = "return [...document.querySelectorAll('#bookTypeSeg [data-book-type]')].find((b) => b.classList.contains('active'))?.textContent"
    wait_until(lambda: app.js(seg) == "Study", message="the kind control")

    app.js("document.querySelector('#bookTypeSeg [data-book-type=\"fiction\"]').click()")
    wait_until(lambda: app.js(seg) == "Story", message="the story kind")
    assert stored(app, f"tessaline.book-type.{library}") == "fiction"
    assert stored(app, f"tessaline.book-type.{library}.user") == "1"
    assert app.text("toast") == "Story book: Storytelling mode and Page by page."

    # Chapter 2 holds the saved page: the chooser opens instead of a start.
    app.js("document.querySelectorAll('#detailOutline .toc-row')[1].click()")
    wait_until(lambda: app.js("return !!document.querySelector('.start-pop')"), message="the start chooser")
    texts = app.js("return [...document.querySelectorAll('.start-pop p, .start-pop h3, .start-pop button')]"
                   ".map((n) => n.textContent)")
    assert "Where should we start?" in texts
    assert "Rivers" in "".join(texts)
    assert f"Pages 4–6 · you’re on p. {SAVED_PAGE} (50% through)" in texts
    assert f"Continue from p. {SAVED_PAGE}" in texts
    assert "Start the chapter from the beginning · p. 4" in texts
    assert app.js("return window.automation.pendingStoryStart") is None

    # The slider to the chapter's last page, then start there.
    app.js("const s = document.querySelector('.start-slider'); s.value = '6';"
           "s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change'));")
    assert app.js("return document.querySelector('.start-slider-label').textContent") == "Near the end · p. 6"
    wait_until(lambda: "Snow keeps water frozen" in app.js("return document.querySelector('.start-preview').textContent"),
               message="the page preview")
    app.js("document.querySelector('.start-pick').click()")
    wait_until(lambda: app.js("return window.automation.pendingStoryStart"), message="the study start")
    start = app.js("return window.automation.pendingStoryStart")
    assert (start["bookId"], start["startPage"], start["endPage"]) == (library, 6, 6)
    assert not app.js("return !!document.querySelector('.start-pop')")
    # A story book is offered the story styles.
    wait_until(lambda: app.shown("modeOverlay"), message="the style sheet")
    wait_until(lambda: "Storytelling mode" in app.js("return document.getElementById('modalChoices').textContent"),
               message="the story styles")
    app.js("window.automation.pendingStoryStart = null; window.automation.hideSheet?.(true);")


def test_the_reader_shows_story_notes_only_for_a_story(ready, library):
    app = ready
    app.js("window.automation.dismissStage?.(); window.automation.setBookType(arguments[0], 'fiction', { user: true });"
           "window.automation.activeStudyBook = arguments[0]; window.automation.activePage = 3; window.automation.activeSentence = '';"
           "window.automation.activeBookPageCount = arguments[1]; window.automation.openVisualStudy();", library, BOOK_PAGES)
    wait_until(lambda: app.shown("visualOverlay"), message="the reader")
    panel = "const p = document.querySelector('#mapPane .story-panel'); return p && !p.classList.contains('hidden') ? p.textContent : null"
    wait_until(lambda: (app.js(panel) or "").find("Characters so far") >= 0, message="the story notes")
    text = app.js(panel)
    assert text.startswith("Story notes")
    assert "Names show up here as they appear in the story." in text
    assert "As the story is told, its key moments are noted here." in text
    assert app.js("return document.getElementById('visualOverlay').classList.contains('story-book')")

    app.js("window.automation.setBookType(arguments[0], 'study', { user: true })", library)
    wait_until(lambda: app.js(panel) is None, message="the panel to hide")
    assert not app.js("return document.getElementById('visualOverlay').classList.contains('story-book')")
