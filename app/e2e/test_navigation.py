"""Study navigation, spoken navigation, page notes, the notes export and the
captions in the real web view, over a real library file holding a 40-page
book. Jumps go through the real pause, set_position and open_book; the
export through the shell's save dialog (answered with xdotool) and GTK's
print dialog. Checks that need a live study road skip, naming the command
the core does not offer yet."""
import os
import re
import time

import pytest
from PIL import Image
from selenium.webdriver.common.keys import Keys

from conftest import MARKUP_TITLE, wait_for_start_outcome
from harness import run, wait_until

LIBRARY = "book"
LIBRARY_PAGES = 40


@pytest.fixture(scope="module")
def ready(app, library):
    """The page after boot. Without a study session or its library (the
    core's commands are not all there yet) the book's library record is put
    into the page's list, so the page's own logic runs over the real
    commands, which then answer with their errors."""
    outcome = wait_for_start_outcome(app)
    listed = app.call("recent_books")
    if outcome == "workspace" and listed[0] == "ok":
        wait_until(lambda: app.js("return window.automation.recentBooksCache.some((b) => b.id === arguments[0])", library),
                   message="the library list")
    else:
        app.js("window.automation.recentBooksCache = [{ id: arguments[0], title: arguments[1], category: 'Science', page_count: arguments[2],"
               " imported_at: '2026-01-01 00:00:00', mode: 'plain', last_studied_at: null, overview: null }];",
               library, MARKUP_TITLE, LIBRARY_PAGES)
    return outcome


def needs_session(outcome):
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)


def needs_command(app, command, args):
    status, value = app.call(command, args)
    if status == "err" and "is not available in this version yet" in value:
        pytest.skip(f"waits for {command}: {value}")
    return status, value


def record_calls(app):
    app.js("""if (!window.__calls) {
                window.__calls = [];
                const inner = window.automation.invoke;
                window.automation.invoke = (command, args) => { window.__calls.push([command, args]); return inner(command, args); };
                window.__toasts = [];
                const toast = window.automation.toast;
                window.automation.toast = (text) => { window.__toasts.push(String(text)); return toast(text); };
              }
              window.__calls.length = 0;
              window.__toasts.length = 0;""")


def calls(app, command):
    return app.js("return window.__calls.filter((c) => c[0] === arguments[0]).map((c) => c[1])", command)


def settle_jumps(app):
    app.driver.execute_async_script("const done = arguments[arguments.length - 1];"
                                    "window.automation.StudyNav.NAV.jumpQueue.then(() => done(true), () => done(false));")


def open_reader(app, library, page):
    app.js("window.automation.hideSheet?.(true); window.automation.activeStudyBook = arguments[0]; window.automation.currentBook = arguments[0];"
           "window.automation.activeBookPageCount = arguments[2]; window.automation.activePage = arguments[1]; window.automation.activeStudyMode = 'plain';"
           "window.automation.openVisualStudy(); window.automation.visualRevision += 1;", library, page, LIBRARY_PAGES)
    wait_until(lambda: app.shown("visualOverlay"), message="the reader")


def safe_name(title):
    name = re.sub(r'[\\/:*?"<>|]', "", title)
    return re.sub(r"\s+", " ", name).strip()[:80].strip() or "notes"


# --- jumps -------------------------------------------------------------------------------------


def test_the_page_field_jumps_and_quick_jumps_start_once(app, ready, library):
    open_reader(app, library, 3)
    assert app.js("return !!document.querySelector('#visualOverlay .transport #navDock')")
    assert app.text("navPageTotal") == f"/ {LIBRARY_PAGES}"
    record_calls(app)
    field = app.driver.find_element("id", "navPageField")
    field.click()
    field.send_keys("9999" + Keys.ENTER)
    wait_until(lambda: calls(app, "set_position"), timeout=20, message="the jump's position")
    settle_jumps(app)
    assert calls(app, "pause")
    [position] = calls(app, "set_position")
    assert position["bookId"] == library and position["page"] == LIBRARY_PAGES and position["sentenceIndex"] == 0
    assert position["announce"].startswith(f"Jumping to page {LIBRARY_PAGES}")
    if ready == "workspace":
        assert calls(app, "open_book")[-1]["startPage"] == LIBRARY_PAGES
        # The book has no study style yet: once the core has looked at it, it
        # asks for one, and the style sheet comes over the reader.
        wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
        app.js("window.automation.hideSheet(true);")
    # Letters and 0 do nothing. (The field shows the page narrated now, so it
    # is emptied first.)
    record_calls(app)
    for typed in ("ab", "0"):
        field.click()
        field.clear()
        field.send_keys(typed + Keys.ENTER)
    assert calls(app, "set_position") == []

    # Two quick jumps: only the second sets the position and starts narration.
    app.js("window.automation.activePage = 3; window.automation.StudyNav.navJump(5); window.automation.StudyNav.navJump(7);")
    settle_jumps(app)
    assert [c["page"] for c in calls(app, "set_position")] == [7]
    if ready == "workspace":
        assert [c["startPage"] for c in calls(app, "open_book")] == [7]
    else:
        assert any(t.startswith("Could not jump to page 7: ") for t in app.js("return window.__toasts"))
    trail = app.js("return window.automation.StudyNav.trailOf(arguments[0])", library)
    assert trail and trail[-1]["kind"] == "jump" and trail[-1]["page"] == 3


def test_the_preview_strip_shows_a_pages_stored_diagram_as_its_thumbnail(app, ready, library):
    # Narration held, so that the strip opens ahead of page 3 and stays open.
    app.call("pause")
    open_reader(app, library, 3)
    # The page's stored diagrams: a tree on page 5, only a figure on page 6.
    app.js("""const inner = window.__navInner || window.automation.invoke;
              window.__navInner = inner;
              window.__diagramRanges = [];
              window.automation.invoke = (command, args) => {
                if (command !== 'page_diagrams') return inner(command, args);
                window.__diagramRanges.push([args.startPage, args.endPage]);
                return Promise.resolve([
                  { page: 5, source: 'script', spec: { type: 'tree', root: { label: 'Rain <b>cycle</b>',
                    children: [{ label: 'Evaporation' }, { label: 'Condensation' }] } } },
                  { page: 6, source: 'local', spec: { type: 'figure', query: 'river delta' } },
                ]);
              };""")
    try:
        app.wait_for_js("return !!window.automation.StudyDiagrams", message="the diagram layer")
        app.driver.execute_async_script("arguments[arguments.length - 1](window.automation.StudyDiagrams.ready)")
        app.js("window.automation.activePage = 3; window.automation.StudyNav.holdOpenFor(1);")
        pages = app.js("return window.automation.StudyNav.NAV.hold.pages")
        assert pages[:3] == [4, 5, 6]
        card = "[...document.querySelectorAll('#navStrip .nav-card')].find((c) => c.textContent.includes('p. {} ·'))"
        wait_until(lambda: app.js("return !!" + card.format(5) + "?.querySelector('.nav-thumb svg')"),
                   timeout=10, message="the thumbnail of page 5")
        # One call for the strip's pages.
        assert [pages[0], pages[-1]] in app.js("return window.__diagramRanges")
        thumb = app.js("const t = " + card.format(5) + ".querySelector('.nav-thumb');"
                       "return [t.title, t.children.length, t.querySelector('svg').localName,"
                       " [...t.querySelectorAll('text')].map((n) => n.textContent).join('|'),"
                       " !!t.querySelector('b'), !!t.parentNode.querySelector('.nav-sketch')];")
        assert thumb[:3] == ["Tutor’s diagram for this page", 1, "svg"]
        assert "Evaporation" in thumb[3] and not thumb[4] and not thumb[5]
        # A page with only a figure, or nothing stored, keeps its sketch.
        for page in (4, 6):
            assert app.js("const c = " + card.format(page) + ";"
                          "return [!!c.querySelector('.nav-sketch'), !!c.querySelector('.nav-thumb')]") == [True, False]
    finally:
        app.js("window.automation.StudyNav.endPagePreview(false); window.automation.invoke = window.__navInner;")


def test_a_spoken_skip_restarts_at_page_35_and_speaks(app, ready, library):
    open_reader(app, library, 10)
    app.js("window.automation.endPageBrowsing?.(); window.automation.activePage = 10;")
    if ready == "workspace":
        # A live session keeps narrating the earlier tests' page, and the
        # reader follows it; move the narration itself to page 10 first.
        app.js("window.automation.StudyNav.navJump(10, { quiet: true });")
        settle_jumps(app)
        wait_until(lambda: app.js("return window.automation.bookShownPage()") == 10, timeout=60, message="the reader on page 10")
    record_calls(app)
    app.js("window.automation.navVoice('please skip twenty five pages');")
    wait_until(lambda: calls(app, "set_position"), timeout=20, message="the spoken jump's position")
    settle_jumps(app)
    [position] = calls(app, "set_position")
    assert position["page"] == 35
    assert position["announce"].startswith("Jumping to page 35")
    assert "—" not in position["announce"] and "…" not in position["announce"]
    if ready == "workspace":
        assert calls(app, "open_book")[-1]["startPage"] == 35


def test_a_spoken_command_that_cannot_move_is_said_aloud(app, ready, library):
    open_reader(app, library, 10)
    record_calls(app)
    app.js("window.automation.activeStudyBook = arguments[0]; window.automation.currentSections = []; window.automation.navVoice('next chapter');", library)
    wait_until(lambda: calls(app, "say_text"), message="say_text")
    assert calls(app, "say_text") == [{"text": "I could not find a next chapter in this book."}]
    assert app.text("toast") == "I could not find a next chapter in this book."
    needs_session(ready)
    status, _ = app.call("say_text", {"text": "I could not find a next chapter in this book."})
    assert status == "ok"


# --- notes and the export ----------------------------------------------------------------------


def put_notes(app, library):
    return app.js("""const record = window.automation.notesLoad(arguments[0]);
              record.notes.length = 0;
              record.notes.push(
                { key: 'own|a', id: 'a', page: 2, si: null, title: '', text: 'Rain <b>falls</b>\\nfrom clouds', mode: '', at: 1,
                  starred: true, edited: null, qa: [{ q: 'Why?', a: 'Vapour\\ncools.', at: 2 }], source: { page: 2, text: 'Page 2 goes over.' }, own: true, rev: 1 },
                { key: 'plain|5|0', id: 'b', page: 5, si: 0, title: '', text: 'Seas lose water', mode: 'plain', at: 3,
                  starred: false, edited: null, qa: [], source: null, own: false, rev: 1 });
              return window.automation.notesSave(arguments[0]);""", library)


def save_dialog_window(desktop):
    """The shell's save dialog's X window, or None while none is shown."""
    out = run(["xdotool", "search", "--onlyvisible", "--name", "^Save file$"], env=desktop.environment(),
              capture_output=True, text=True)
    ids = out.stdout.split()
    return ids[-1] if ids else None


def save_dialog(desktop, folder):
    """Answers the shell's save dialog: keeps the suggested name, puts it in
    `folder`; None cancels."""
    env = desktop.environment()
    window = wait_until(lambda: save_dialog_window(desktop), timeout=20, message="the save dialog")
    time.sleep(0.6)
    run(["xdotool", "windowfocus", "--sync", window], env=env, check=False)
    if folder is None:
        run(["xdotool", "key", "Escape"], env=env, check=True)
        return
    run(["xdotool", "key", "Home"], env=env, check=True)
    time.sleep(0.2)
    run(["xdotool", "type", "--delay", "15", folder.rstrip("/") + "/"], env=env, check=True)
    time.sleep(0.3)
    run(["xdotool", "key", "Return"], env=env, check=True)


def test_markdown_export_goes_through_the_save_dialog(app, ready, library, desktop):
    open_reader(app, library, 3)
    assert put_notes(app, library)
    app.js("document.getElementById('notesExportButton').click()")
    assert app.shown("exportPop")
    app.js("document.querySelector('#exportPop [data-scope=\"book\"]').click();"
           "document.querySelector('#exportPop [data-fmt=\"md\"]').click();")
    assert app.text("exportSummary") == "Whole book · 2 notes · 1 Q&A"
    date = app.js("return new Date().toLocaleDateString()")
    category = app.js("return window.automation.recentBooksCache.find((b) => b.id === arguments[0]).category || 'Notes'", library)
    folder = os.path.join(desktop.root, "exports")
    os.makedirs(folder)
    app.js("document.getElementById('exportExisting').click()")
    save_dialog(desktop, folder)
    path = os.path.join(folder, safe_name(MARKUP_TITLE) + " - notes.md")
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, timeout=15, message=path)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    assert lines[:4] == [f"# {MARKUP_TITLE} — study notes", "", f"{category} · Whole book · exported {date} from Quorindel", ""]
    assert "- ★ Rain <b>falls</b> from clouds _(p. 2, my note)_" in lines
    assert "  > Page 2 goes over." in lines
    assert ["  - **Q:** Why?", "    **A:** Vapour cools."] == lines[lines.index("  > Page 2 goes over.") + 1:][:2]
    assert "- Seas lose water _(p. 5)_" in lines
    assert app.js("return window.__titleRan") is None

    # A cancelled save writes nothing, here or in the download folder.
    before = set(os.listdir(folder))
    app.js("document.getElementById('notesExportButton').click(); document.querySelector('#exportPop [data-fmt=\"md\"]').click();"
           "document.getElementById('exportExisting').click()")
    save_dialog(desktop, None)
    # The shell cancels the download as the dialog closes.
    wait_until(lambda: not save_dialog_window(desktop), timeout=10, message="the save dialog to close")
    assert set(os.listdir(folder)) == before
    downloads = os.path.join(desktop.root, "home", "Downloads")
    assert not os.path.exists(downloads) or not os.listdir(downloads)


def test_the_notes_pdf_is_printed_from_an_escaped_document(app, ready, library):
    # WebKit ignores window.print() in a page driven by WebDriver; the frame,
    # which prints itself, tells the page when it has made its print call.
    open_reader(app, library, 3)
    put_notes(app, library)
    app.js("""window.__printed = 0;
              window.addEventListener('message', (event) => {
                const frame = document.querySelector('iframe.print-frame');
                if (frame && event.source === frame.contentWindow && event.data?.printFrame === 'printed') window.__printed += 1;
              });""")
    app.js("document.getElementById('notesExportButton').click(); document.querySelector('#exportPop [data-fmt=\"pdf\"]').click();"
           "document.getElementById('exportExisting').click()")
    assert app.text("toast") == "Choose “Save as PDF” in the print dialog."
    html = app.js("return document.querySelector('iframe.print-frame').srcdoc")
    assert "Rain &lt;b&gt;falls&lt;/b&gt;" in html and "<b>falls</b>" not in html
    assert "@page{size:A4;margin:18mm}" in html and f"<title>{MARKUP_TITLE.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace(chr(34), '&quot;')} — notes</title>" in html
    wait_until(lambda: app.js("return window.__printed") == 1, message="the print call")


def test_study_notes_are_asked_once_for_unchanged_material(app, ready, library):
    needs_session(ready)
    open_reader(app, library, 3)
    put_notes(app, library)
    needs_command(app, "extract_study_notes", {"bookId": library, "scope": "probe", "material": "Lesson (page 1): probe"})
    record_calls(app)
    for _ in range(2):
        app.js("document.getElementById('notesExportButton').click(); document.querySelector('#exportPop [data-scope=\"book\"]').click();"
               "document.getElementById('createStudyNotes').click()")
        wait_until(lambda: app.js("return !!document.getElementById('studyNotesDialog')?.open"), timeout=60,
                   message="the study notes")
        app.js("document.getElementById('studyNotesDialog').close()")
    assert len(calls(app, "extract_study_notes")) == 1


def test_a_held_question_is_stored_with_its_answer(app, ready, library):
    needs_session(ready)
    # Earlier tests leave notes with answered questions on other pages.
    app.js("window.automation.notesLoad(arguments[0]).notes.length = 0; window.automation.notesSave(arguments[0]);", library)
    needs_command(app, "open_book", {"bookId": library, "startPage": 7, "endPage": 7})
    wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
    needs_command(app, "choose_mode", {"mode": "plain", "startPage": 7})
    wait_until(lambda: app.text("pageNumber") == "07", timeout=90, message="narration of page 7")
    app.js("window.automation.setCc(true); document.getElementById('transcriptFold').open = true;")
    assert app.call("hold_down")[0] == "ok"
    # Narration may already have moved on from page 7; the question belongs
    # to the page being read when it was asked. The poll hands the page the
    # core's events in order: once it shows the held state, it has also seen
    # every sentence that started before the hold.
    wait_until(lambda: app.js("return window.automation.currentState") in ("Listening", "Ducked"), timeout=20,
               message="the held state")
    held_page = app.js("return window.automation.activePage")
    time.sleep(1.5)
    assert app.call("hold_up")[0] == "ok"

    def answered():
        return app.js("""const record = window.automation.notesLoad(arguments[0]);
                         const note = record.notes.find((n) => (n.qa || []).length);
                         return note && note.qa[0].a !== '(No answer was given.)' ? [note.page, note.qa[0]] : null;""", library)

    page, qa = wait_until(answered, timeout=90, message="the stored answer")
    assert held_page >= 7 and page == held_page and qa["q"] and "warm seas lose water" in qa["a"]
    listed = app.js("return [...document.querySelectorAll('#transcriptList li')].map((li) => li.textContent)")
    assert any("You: " + qa["q"] in line for line in listed)
    assert app.js("return document.querySelector('#visualOverlay .captions').nextElementSibling.id") == "transcriptFold"


# --- captions and page edges -------------------------------------------------------------------


def test_captions_keep_the_book_bottom_and_show_the_transcript(app, ready, library):
    open_reader(app, library, 3)
    app.js("window.automation.setReaderLayout('book', false); window.automation.setCc(false);")
    app.at_rest()
    bottom_off = app.js("window.automation.measureBookBottom(); return Number(localStorage.getItem('tessaline.bk-bottom'))")
    assert bottom_off >= 198
    assert app.js("return document.getElementById('visualOverlay').classList.contains('cc-off')")
    assert app.js("return document.getElementById('ccToggle').title") == "Show captions and transcript (C)"

    # The C key turns them on (the hold key is Alt).
    app.js("document.activeElement?.blur?.()")
    app.driver.find_element("id", "stage").click()
    app.js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'c', bubbles: true }))")
    assert app.js("return window.automation.ccOn()")
    assert app.js("return document.getElementById('ccSetting').checked")
    app.js("document.getElementById('transcriptFold').open = true; window.automation.renderNotes();")
    app.at_rest()
    bottom_on = app.js("return Number(localStorage.getItem('tessaline.bk-bottom'))")
    assert bottom_on >= bottom_off
    app.js("window.automation.pfPlaceEdges()")
    geometry = app.js("""const fold = document.getElementById('transcriptFold').getBoundingClientRect();
                         const edge = document.querySelector('#stage .pg-edge.next');
                         const e = edge.getBoundingClientRect();
                         return { top: fold.top, bottom: fold.bottom, left: fold.left, right: fold.right,
                                  edgeBottom: e.bottom, edgeShown: !edge.classList.contains('hidden'),
                                  prevDisabled: document.querySelector('#stage .pg-edge.prev').disabled,
                                  w: window.innerWidth, h: window.innerHeight };""")
    assert geometry["edgeShown"]
    assert geometry["top"] >= geometry["edgeBottom"] - 1, geometry
    assert 0 <= geometry["top"] and geometry["bottom"] <= geometry["h"] and geometry["right"] <= geometry["w"], geometry
    shot = Image.open(app.screenshot("reader-captions.png")).convert("L")
    scale = shot.width / geometry["w"]
    box = [int(v * scale) for v in (geometry["left"] + 4, geometry["top"] + 2, geometry["right"] - 4, geometry["bottom"] - 2)]
    region = shot.crop(box)
    assert region.getextrema()[1] - region.getextrema()[0] > 60, "the transcript row is drawn"
    # Hiding them again never goes below 198.
    app.js("window.automation.setCc(false)")
    app.at_rest()
    assert app.js("window.automation.measureBookBottom(); return Number(localStorage.getItem('tessaline.bk-bottom'))") >= 198
