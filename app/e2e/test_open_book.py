"""The open-book stage, the title dialog and the mini player in the real web
view, over a real library file holding a 12-page book with a stored
contents outline: a click on the spine opens the stage with the cover and
contents, Escape closes it while it opens, the screenshots of the open book
carry the theme's page colour and the book's cover colour, a contents row
starts narration at its pages and the reader takes over, and closing the
reader while it narrates leaves the mini player, whose pause is the real
`pause`. Checks that need a study session skip without one."""
import os
import time

import pytest
from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import MARKUP_TITLE, OUTLINED_CONTENTS, OUTLINED_PAGES, wait_for_start_outcome
from harness import calls, record_calls, wait_until

LIBRARY = "book"
LIBRARY_PAGES = OUTLINED_PAGES
LIBRARY_OUTLINE = OUTLINED_CONTENTS
PLAYING = ("Narrating", "Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)", "Generating")


@pytest.fixture(scope="module")
def outcome(app):
    return wait_for_start_outcome(app)


@pytest.fixture(scope="module")
def listed(app, outcome, library):
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)
    wait_until(lambda: app.js("return !!document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`)", library),
               timeout=20, message="the book's spine")
    return library


def phase(app):
    return app.js("return document.getElementById('detailOverlay').dataset.phase")


def motion(app, reduced):
    app.js("document.documentElement.classList.toggle('reduce-motion', arguments[0]);", reduced)


def spine(app, library):
    return app.driver.find_element("css selector", f"#shelves .spine[data-book-id='{library}']")


def wait_closed(app):
    wait_until(lambda: phase(app) == "hidden" and not app.shown("detailOverlay"), timeout=10, message="the stage to close")


def test_a_click_on_the_spine_opens_the_stage_with_cover_and_contents(app, listed):
    motion(app, False)
    spine(app, listed).click()
    assert phase(app) in ("opening", "open")
    wait_until(lambda: phase(app) == "open", timeout=10, message="the book to open")
    wait_until(lambda: app.text("detailOutlineSummary") not in ("", "Loading…"), message="the contents")
    assert app.js("return document.querySelector('#detailCover .cover-title').textContent") == MARKUP_TITLE
    assert app.text("detailTitle") == MARKUP_TITLE
    assert app.js("return window.__titleRan") is None
    rows = app.js("return [...document.querySelectorAll('#detailOutline .toc-row')].map((r) =>"
                  " [r.querySelector('.toc-title').textContent, r.querySelector('.toc-pages').textContent, r.classList.contains('is-unit')])")
    assert rows == [["Unit 1: Water", "1–12", True], ["Chapter: Clouds and rain", "1–4", False],
                    ["Chapter: Rivers and lakes", "5–8", False], ["Chapter: Seas", "9–12", False]]
    assert app.text("detailOutlineSummary") == "3 chapters · 1 unit"
    assert app.text("tocWholeMeta") == f"All {LIBRARY_PAGES} pages, in order"
    assert app.text("savedPlaceHead") == "Not started yet"
    assert app.text("resumeDetail") == "Start from the beginning"
    assert app.js("return document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`).classList.contains('is-out')", listed)
    assert app.js("return document.getElementById('workspace').hasAttribute('inert')")
    # "Library" closes it onto the shelf again.
    app.driver.find_element("id", "closeDetail").click()
    wait_closed(app)
    assert not app.js("return document.getElementById('workspace').hasAttribute('inert')")
    assert not app.js("return !!document.querySelector('.spine.is-out')")


def test_escape_while_the_book_opens_closes_it_again(app, listed):
    motion(app, False)
    wait_until(lambda: spine(app, listed).is_displayed(), message="the spine back on its shelf")
    spine(app, listed).click()
    wait_until(lambda: phase(app) == "opening", timeout=5, interval=0.01, message="the opening")
    ActionChains(app.driver).send_keys(Keys.ESCAPE).perform()
    wait_until(lambda: phase(app) in ("closing", "hidden"), timeout=5, message="the closing")
    wait_closed(app)
    assert not app.js("return document.getElementById('workspace').hasAttribute('inert')")


def test_a_book_shown_from_another_view_slides_off_its_spine_on_the_shelf(app, listed):
    motion(app, False)
    app.driver.find_element("id", "historyTab").click()
    wait_until(lambda: app.shown("historyPane") and not app.shown("libraryPane"), message="the study history")
    app.js("window.automation.openBookDetail(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));", listed)
    wait_until(lambda: phase(app) == "open", timeout=10, message="the open book")
    # The shelves brought the library back and the book's spine into view, so the book left from its shelf.
    assert app.shown("libraryPane") and not app.shown("historyPane")
    assert app.js("return document.getElementById('libraryTab').classList.contains('active')")
    assert app.js("""const r = document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`).getBoundingClientRect();
                     return r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight""", listed)
    app.driver.find_element("id", "closeDetail").click()
    wait_closed(app)


def test_choose_a_section_on_the_open_book_comes_back_to_it_on_cancel(app, listed):
    motion(app, True)
    app.js("window.automation.openBookDetail(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));", listed)
    wait_until(lambda: phase(app) == "open", timeout=10, message="the open book")
    app.driver.find_element("id", "detailOptions").click()
    wait_until(lambda: app.shown("detailOptionsMenu"), message="the book's options")
    app.driver.find_element("id", "chooseSectionButton").click()
    wait_until(lambda: app.shown("sectionOverlay") and app.text("sectionSummary") != "Loading contents…",
               timeout=10, message="the section chooser")
    assert not app.shown("detailOverlay")
    assert app.js("return document.querySelectorAll('#sectionChoices .section-choice').length") == len(LIBRARY_OUTLINE)
    app.js("window.__toasts = []; const t = window.automation.toast; window.automation.toast = (m, ...r) => { window.__toasts.push(String(m)); return t(m, ...r); };")
    app.driver.find_element("id", "cancelSection").click()
    wait_until(lambda: phase(app) == "open" and app.shown("detailOverlay"), timeout=10, message="the open book again")
    assert not app.shown("sectionOverlay")
    assert app.text("detailTitle") == MARKUP_TITLE
    assert "Document saved in your library." not in app.js("return window.__toasts")
    ActionChains(app.driver).send_keys(Keys.ESCAPE).perform()
    wait_closed(app)
    motion(app, False)


def rgb_of(app, css):
    return tuple(app.js("""const probe = document.createElement('span');
        probe.style.color = arguments[0]; document.body.append(probe);
        const m = getComputedStyle(probe).color.match(/\\d+/g).map(Number); probe.remove(); return m.slice(0, 3);""", css))


def near(pixel, expected, tolerance=4):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], expected))


@pytest.mark.parametrize("theme,name,page", [("theme-paper", "light", (0xFF, 0xFF, 0xFF)), ("theme-night", "night", (0x1A, 0x1A, 0x1A))])
def test_the_open_book_shows_the_page_and_cover_colours(app, listed, theme, name, page):
    motion(app, True)
    app.js("document.body.classList.remove('theme-paper', 'theme-sepia', 'theme-night'); document.body.classList.add(arguments[0]);", theme)
    app.js("window.automation.openBookDetail(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));", listed)
    wait_until(lambda: phase(app) == "open", timeout=10, message="the open book")
    app.driver.execute_async_script("const done = arguments[arguments.length - 1];"
                                    "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));")
    box = app.js("""const r = document.getElementById('obRight').getBoundingClientRect();
        const l = document.getElementById('obLeft').getBoundingClientRect();
        const b = document.querySelector('#openBook .ob-board').getBoundingClientRect();
        const book = window.automation.recentBooksCache.find((x) => x.id === arguments[0]);
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, boardRight: b.right, leftPage: l.left,
                 scale: window.devicePixelRatio, c1: window.automation.bookColors(book).c1,
                 stageC1: getComputedStyle(document.getElementById('openBook')).getPropertyValue('--c1').trim() };""", listed)
    assert box["stageC1"] == box["c1"]
    assert box["boardRight"] > box["right"] + 4
    cover = rgb_of(app, box["c1"])
    path = app.screenshot(f"open-book-{name}.png")
    assert os.path.getsize(path) > 0
    k = box["scale"]
    middle = (box["top"] + box["bottom"]) / 2
    with Image.open(path) as shot:
        shot = shot.convert("RGB")
        inside = shot.getpixel((int((box["left"] + 10) * k), int(middle * k)))
        board = shot.getpixel((int((box["right"] + 4) * k), int(middle * k)))
        cover_inside = shot.getpixel((int((box["leftPage"] + 10) * k), int(middle * k)))
    assert near(inside, page), f"{theme}: the contents page is {inside}, not {page}"
    assert near(cover_inside, page), f"{theme}: the inside of the cover is {cover_inside}, not {page}"
    assert near(board, cover), f"{theme}: the book's board is {board}, not its cover colour {cover}"
    ActionChains(app.driver).send_keys(Keys.ESCAPE).perform()
    wait_closed(app)
    motion(app, False)


def test_a_contents_row_starts_narration_at_its_pages_and_the_reader_takes_over(app, listed):
    motion(app, False)
    app.js("document.querySelector(`#recentBooks .spine[data-book-id='${arguments[0]}']`).click();", listed)
    wait_until(lambda: phase(app) == "open" and app.js("return document.querySelectorAll('#detailOutline .toc-row').length") == 4,
               timeout=10, message="the open book's contents")
    record_calls(app)
    app.js("document.querySelector(\"#detailOutline .toc-row[data-start-page='5']\").click();")
    wait_until(lambda: app.shown("modeOverlay"), timeout=10, message="the style sheet")
    assert app.js("return window.automation.pendingStoryStart") == {"bookId": listed, "startPage": 5, "endPage": 8, "pausedPrevious": False}
    # The book waits open behind the sheet.
    assert phase(app) == "open" and app.shown("detailOverlay")
    app.js("const n = document.getElementById('modeOverlay');"
           "return Promise.all(n.getAnimations({ subtree: true }).map((a) => a.finished.catch(() => null))).then(() => true);")
    app.js("document.getElementById('modeApplyContinue').click();")
    wait_until(lambda: calls(app, "open_book"), timeout=30, message="the start")
    assert calls(app, "open_book")[0] == {"bookId": listed, "startPage": 5, "endPage": 8}
    wait_until(lambda: app.shown("visualOverlay") and not app.shown("detailOverlay"), timeout=15, message="the reader taking over")
    assert phase(app) == "hidden"
    # The studied book stays out of its shelf, however the shelves are redrawn.
    out = "return document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`).classList.contains('is-out')"
    assert app.js(out, listed)
    app.js("window.automation.renderLibraryBooks();")
    assert app.js(out, listed)



def settle_player(app):
    """Waits for the player's entrance (it is not clickable while it slides in)."""
    wait_until(lambda: not app.js("return document.getElementById('miniPlayer').classList.contains('is-entering')"),
               timeout=5, message="the player's entrance")
    app.js("return Promise.all(document.getElementById('miniPlayer').getAnimations().map((a) => a.finished.catch(() => null)))"
           ".then(() => true);")


def test_closing_the_reader_while_it_narrates_leaves_the_mini_player(app, listed):
    if not app.shown("visualOverlay"):
        pytest.skip("needs the reader of the previous check")
    wait_until(lambda: app.js("return window.automation.currentState") in PLAYING[:5], timeout=90, message="narration")
    assert not app.shown("miniPlayer")
    app.driver.find_element("id", "closeVisual").click()
    # The book flies back to its shelf first; the player waits for the stage.
    # Both are read in one script: read one after the other, the stage can
    # close and the player come in between the two reads.
    both = """const shown = (id) => !document.getElementById(id).classList.contains('hidden');
              return [shown('detailOverlay'), shown('miniPlayer')];"""
    seen_hidden_while_open = True
    deadline = time.time() + 10
    while time.time() < deadline:
        stage_open, player_shown = app.js(both)
        if not stage_open:
            break
        seen_hidden_while_open = seen_hidden_while_open and not player_shown
        time.sleep(0.05)
    assert seen_hidden_while_open
    wait_until(lambda: app.shown("miniPlayer"), timeout=10, message="the mini player")
    assert app.js("return document.body.classList.contains('has-mini')")
    # The section of the narrated page (narration may have moved on since).
    assert app.text("miniSection") in ("Chapter: Rivers and lakes", "Chapter: Seas")
    record_calls(app)
    play = app.driver.find_element("id", "miniPlay")
    if app.js("return window.automation.currentState") == "Paused(Narration)":
        pytest.skip("the narration paused by itself")
    assert play.get_attribute("aria-label") == "Pause narration"
    settle_player(app)
    play.click()
    wait_until(lambda: calls(app, "pause"), timeout=10, message="the pause")
    wait_until(lambda: app.js("return document.getElementById('miniPlay').getAttribute('aria-label')") == "Resume narration",
               timeout=15, message="the paused player")
    # The bar's open area brings the reader back at the current spot.
    app.driver.find_element("id", "miniOpen").click()
    wait_until(lambda: app.shown("visualOverlay") and not app.shown("miniPlayer"), timeout=10, message="the reader again")
    # A right-click on a sentence of the PDF page saves its paragraph to the notes, once.
    wait_until(lambda: app.js("return !!document.querySelector('#visualSource .source-passage[data-page]')"), timeout=30,
               message="the PDF page's sentences")
    passage = app.driver.find_element("css selector", "#visualSource .source-passage[data-page]")
    text, page = app.js("const p = document.querySelector('#visualSource .source-passage[data-page]');"
                        "return [p.textContent.trim(), Number(p.dataset.page)];")
    for expected in ("Saved on this device · Notes: ", "Already in Notes: "):
        ActionChains(app.driver).context_click(passage).perform()
        wait_until(lambda: app.shown("passageMenu"), message="the passage menu")
        assert app.text("passageSave") == "Save paragraph to notes"
        app.driver.find_element("id", "passageSave").click()
        wait_until(lambda: app.text("toast").startswith(expected), message=expected)
        assert app.text("toast").endswith(f" · page {page}")
    saved = app.js("return window.automation.notesLoad(arguments[0]).notes.filter((n) => n.own && !n.deleted)"
                   ".map((n) => [n.page, n.text, n.source && n.source.text])", listed)
    assert saved == [[page, text, text]]
    app.driver.find_element("id", "closeVisual").click()
    wait_until(lambda: app.shown("miniPlayer"), timeout=15, message="the paused player")
    # Opening the stage hides the player again; the saved paragraph is under "What you learned".
    app.js("window.automation.openBookDetail(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));", listed)
    wait_until(lambda: not app.shown("miniPlayer"), timeout=5, message="the player to hide under the stage")
    wait_until(lambda: app.js("return document.querySelectorAll('#learnedGroups .learned-note').length") == 1,
               message="the learned note")
    assert app.text("learnedCount") == "1 note"
    assert "your note · p. " in app.text("learnedGroups")
    ActionChains(app.driver).send_keys(Keys.ESCAPE).perform()
    wait_closed(app)
    wait_until(lambda: app.shown("miniPlayer"), timeout=5, message="the player back")
    settle_player(app)
    app.driver.find_element("id", "miniClose").click()
    wait_until(lambda: not app.shown("miniPlayer"), timeout=10, message="the stopped player")
    assert app.js("return window.automation.activeStudyBook") is None


def test_an_import_asks_for_the_title_and_stores_title_and_subject(app, outcome, desktop, listed):
    from test_library import answer_file_dialog, dialog_or_skip

    dialog_or_skip(app)
    path = os.path.join(desktop.root, "ncert_class7_water_cycle (2).txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("THE STORY OF WATER\nCLASS 7\n\nRivers carry water from the hills back to the sea. "
                "Fish and other species live in them, and small organisms feed the species that eat them.\n")
    record_calls(app)
    page_errors = app.log().count("WINDOW_ERROR")
    # Every text the kind line shows while the dialog is up, in order.
    app.js("""window.__kindLines = [];
              new MutationObserver(() => {
                const line = document.getElementById('importTypeWhy');
                if (line && window.__kindLines[window.__kindLines.length - 1] !== line.textContent) window.__kindLines.push(line.textContent);
              }).observe(document.body, { subtree: true, childList: true, characterData: true });""")
    app.js("document.getElementById('importButton').click();")
    answer_file_dialog(desktop, path)
    wait_until(lambda: app.shown("titleOverlay"), timeout=60, message="the title dialog")
    assert app.text("titleHeading") == "Name this book"
    # The shelf choice sits in the form, just above its buttons.
    wait_until(lambda: app.js("return !!document.getElementById('importShelf')"), message="the shelf field")
    assert app.js("const f = document.getElementById('importShelf').closest('label');"
                  " return [f.parentElement.id, f.nextElementSibling.className, f.querySelector('.eyebrow').textContent]") == \
        ["titleForm", "modal-actions", "Put it on shelf"]
    assert app.log().count("WINDOW_ERROR") == page_errors
    # A text file's page is one run of text (no heading line), and its
    # import title is the file stem: only the cleaned file name is offered.
    chips = app.js("return [...document.querySelectorAll('#titleChips .title-chip')].map((c) =>"
                   " [c.querySelector('strong').textContent, c.querySelector('span').textContent, c.classList.contains('is-suggested')])")
    assert chips == [["NCERT Class 7 Water Cycle", "From the file name", True]]
    assert app.js("return document.getElementById('titleInput').value") == "NCERT Class 7 Water Cycle"
    assert app.js("return document.querySelector('#titleCover .cover-title').textContent") == "NCERT Class 7 Water Cycle"
    assert app.js("return document.getElementById('titleSubject').value") == "Biology"
    assert app.text("titleFacts") == "ncert_class7_water_cycle (2) · 1 page"
    assert app.js("return document.getElementById('importType').value") in ("study", "fiction", "comic", "interview")
    # The kind is shown as "Guessing…" first, then with the import guess's reason.
    wait_until(lambda: app.js("return window.__kindLines.length >= 2"), message="the kind guess")
    lines = app.js("return window.__kindLines")
    assert lines[0] == "Guessing…"
    assert lines[-1] in ("Looks like a resume or interview preparation document.", "Looks like a comic. You can change this.",
                         "Looks like a resume or interview document.", "Looks like a novel or story. You can change this.",
                         "Suggested: study material. Change this if needed."), lines
    # An empty title only focuses the field.
    app.js("document.getElementById('titleInput').value = ''; document.getElementById('titleSave').click();")
    assert app.shown("titleOverlay")
    assert app.js("return document.activeElement.id") == "titleInput"
    for field, value in (("titleInput", "Water Stories"), ("titleSubject", "Earth Science")):
        app.js("const f = document.getElementById(arguments[0]); f.value = arguments[1];"
               "f.dispatchEvent(new Event('input', { bubbles: true }));", field, value)
    app.driver.find_element("id", "titleSave").click()
    wait_until(lambda: not app.shown("titleOverlay"), message="the dialog to close")
    wait_until(lambda: calls(app, "save_book_metadata"), message="the saved name")
    [saved] = calls(app, "save_book_metadata")
    assert saved["title"] == "Water Stories" and saved["category"] == "Earth Science" and saved["userTitle"] is True
    wait_until(lambda: app.js("return window.automation.recentBooksCache.some((b) => b.id === arguments[0] && b.title === 'Water Stories'"
                              " && b.category === 'Earth Science')", saved["bookId"]), message="the renamed book")
    wait_until(lambda: app.shown("sectionOverlay"), timeout=30, message="the chooser after the dialog")
    app.driver.find_element("id", "cancelSection").click()
