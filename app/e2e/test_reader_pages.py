"""The reader's right page, concept maps, browsing and pins in the real web
view, over the library's generated book: the tutor's notes (from the PDF text
until a script is stored, then from the script, lit card by card), the
concept-map history and tree, browsing that never moves narration, the page
strip and a pin with its ribbon."""
import os
import sqlite3

import pytest
from PIL import Image, ImageChops
from selenium.webdriver.common.keys import Keys

from conftest import BOOK_PAGES, wait_for_start_outcome
from harness import wait_until

LIBRARY = "book"

PAGE_SEVEN = "Page seven explains how warm seas lose water to the air. The vapour rises and cools."
SENTENCES = ["Page seven explains how warm seas lose water to the air.", "The vapour rises and cools."]


# The generated book's pages (the library fixture writes these texts).
PAGES = [
    "Clouds form when rising air cools below its dew point.",
    "Rain falls once droplets grow too heavy to float.",
    "Rivers carry water from the hills back to the sea.",
    "Plants draw water up from their roots to their leaves.",
    "Lakes store water that the sun slowly warms.",
    "Snow keeps water frozen until the spring thaw.",
    PAGE_SEVEN,
    "Ground water moves through gaps in soil and rock.",
    "Oceans hold most of the water on the planet.",
]


@pytest.fixture(scope="module")
def reader(app, library):
    """The reader open on page 7 of the book. With a study session the pages
    come from the library; without one the page holds the same texts in its
    page-text cache, as narration's renders fill it."""
    outcome = wait_for_start_outcome(app)
    # Without a session the start-up screen stays up; the reader is tested under it.
    app.js("window.automation.hideSheet?.(true); document.getElementById('launchScreen').classList.add('hidden');"
           "window.automation.activeStudyBook = arguments[0]; window.automation.activePage = 7; window.automation.activeStudyMode = 'plain';"
           "window.automation.activeBookPageCount = arguments[1].length; window.automation.activeSentence = '';"
           "window.automation.cachePages(arguments[0], arguments[1].map((text, i) => ({ page: i + 1, text })));"
           "window.automation.openVisualStudy(); window.automation.visualRevision += 1;"
           "window.automation.renderVisualPages([{ page: 7, text: arguments[1][6] }], '');", library, PAGES)
    assert app.shown("visualOverlay")
    wait_until(lambda: app.js("return !!document.querySelector('#visualSource .source-passage')"), timeout=20,
               message="the left page")
    app.session_open = outcome == "workspace"
    return library


def notes_rows(app):
    return app.js("return [...document.querySelectorAll('#pageNotes li')].map((li) => [li.className, li.textContent])")


def speak(app, book, page, index, text):
    """One interface event as the poll hands it on."""
    app.js("window.automation.showEvent({ PageSentenceStarted: { book: arguments[0], page: arguments[1],"
           " sentence_index: arguments[2], text: arguments[3] } });", book, page, index, text)


def test_without_a_stored_script_the_right_page_notes_the_pdf_text(app, reader):
    app.js("window.automation.renderNotes();")
    wait_until(lambda: len(notes_rows(app)) >= 2, timeout=10, message="the PDF notes")
    rows = notes_rows(app)
    assert rows[0] == ["pn-src", "From the PDF page · the tutor’s script for this page isn’t ready yet"]
    assert [text for cls, text in rows[1:]] == ["1" + SENTENCES[0], "2" + SENTENCES[1]]
    assert app.text("notesEyebrow") == "Tutor’s notes"
    assert app.text("notesScope").endswith("Page 7")


def test_a_stored_script_gives_cards_and_the_spoken_sentence_lights_its_card(app, reader):
    """The script as the pipeline stores it, answered by page_script; the cards
    light one by one as the sentences are spoken, and the screen shows it."""
    script = ["Warm seas lose water to the air.", "The water becomes vapour.", "The vapour rises and cools.",
              "Cool vapour turns into cloud droplets.", "Droplets join into rain."]
    app.js("""const script = arguments[0];
              const inner = window.automation.invoke;
              window.automation.invoke = (command, args) => command === 'page_script'
                ? Promise.resolve([{ page: args.startPage, mode: 'plain_v1', sentences: args.startPage === 7 ? script : [] }])
                : inner(command, args);
              window.automation.pfNote.cache.clear();""", script)
    speak(app, reader, 7, 0, script[0])
    wait_until(lambda: notes_rows(app)[0][1].startswith("From the tutor’s script"), timeout=10, message="the script's cards")
    cards = app.js("return [...document.querySelectorAll('#pageNotes li.pn')].map((li) => li.pfCard.sents)")
    assert cards == [script[0:2], script[2:4], script[4:5]], "five sentences make three cards of 2, 2 and 1"
    current = lambda: app.js("return [...document.querySelectorAll('#pageNotes li.pn')].findIndex((li) => li.classList.contains('is-current'))")
    wait_until(lambda: current() == 0, timeout=5, message="the first card lit")
    speak(app, reader, 7, 4, script[4])
    wait_until(lambda: current() == 2, timeout=5, message="the third card lit")
    assert app.js("return [...document.querySelectorAll('#pageNotes li.pn')].map((li) => li.classList.contains('is-read'))") == \
        [True, True, False]
    assert app.js("return document.querySelector('#pageNotes li.is-current .pn-sent.now').textContent") == script[4]

    # What the screen shows: the lit card differs from an unlit one; the notes pane has the page colour.
    app.js("document.getElementById('toast').classList.remove('show');")
    # Taken once the lit card's colour change has run its course and nothing
    # moved while the screen was taken.
    wait_until(lambda: app.js("""const pane = document.getElementById('mapPane'); const top = pane.scrollTop;
                                 const rows = [...document.querySelectorAll('#pageNotes li.pn')];
                                 return new Promise((done) => setTimeout(() => done(pane.scrollTop === top
                                   && rows[2]?.classList.contains('is-current')
                                   && rows.every((row) => row.getAnimations().length === 0)), 300));"""),
               timeout=20, message="the notes pane at rest with the third card lit")
    measure = """const scale = window.devicePixelRatio || 1;
                 const box = (n) => { const r = n.getBoundingClientRect();
                   return [r.left + 2, r.top + 2, r.right - 2, r.bottom - 2].map((v) => Math.round(v * scale)); };
                 const pane = document.getElementById('mapPane');
                 const r = pane.getBoundingClientRect();
                 const probe = document.createElement('span');
                 probe.style.color = 'var(--page)';
                 pane.append(probe);
                 const page = getComputedStyle(probe).color;
                 probe.remove();
                 const rows = [...document.querySelectorAll('#pageNotes li.pn')];
                 // The pane's right padding, clear of text and of the scroll bar.
                 const margin = [r.right - 28, r.top + 40, r.right - 14, r.bottom - 40].map((v) => Math.round(v * scale));
                 return { lit: box(rows[2]), unlit: box(rows[1]), margin, page, current: rows[2].classList.contains('is-current') };"""

    def still_shot():
        before = app.js(measure)
        shot = Image.open(app.screenshot("tutor-notes.png")).convert("RGB")
        return (shot, before) if app.js(measure) == before else None

    shot, boxes = wait_until(still_shot, timeout=20, message="a screenshot of the notes at rest")
    assert boxes["current"], "the third card was no longer lit when the screen was taken"
    mean = lambda area: shot.crop(area).resize((1, 1), Image.BOX).getpixel((0, 0))
    lit, unlit = mean(boxes["lit"]), mean(boxes["unlit"])
    assert sum(abs(a - b) for a, b in zip(lit, unlit)) > 24, (lit, unlit)
    page = tuple(int(float(v)) for v in boxes["page"][boxes["page"].index("(") + 1:-1].split(",")[:3])
    margin = mean(boxes["margin"])
    assert sum(abs(a - b) for a, b in zip(margin, page)) < 30, (margin, page)


def test_a_sentence_not_yet_in_the_script_shows_the_live_list(app, reader):
    speak(app, reader, 7, 9, "A sentence the stored script does not hold yet.")
    wait_until(lambda: notes_rows(app)[0][1] == "Live tutor explanation · preparing the rest", timeout=5,
               message="the live list")
    assert notes_rows(app)[-1][1].endswith("A sentence the stored script does not hold yet.")


def test_the_concept_maps_tab_lists_ideas_and_draws_a_tree(app, reader):
    app.js("window.automation.renderVisualPages([{ page: 7, text: arguments[0] }], 'And as the vapour rises, it cools down.');", PAGE_SEVEN)
    app.driver.find_element("css selector", '#mapPane .pane-tab[data-tab="maps"]').click()
    wait_until(lambda: app.js("return document.querySelectorAll('.visual-history-card').length") >= 1, timeout=5,
               message="the history")
    assert app.js("return document.querySelector('#visualChartHistory .eyebrow').textContent") == "Ideas so far"
    card = app.js("return document.querySelector('.visual-history-card').textContent")
    assert card.startswith("The vapour rises and cools.") and "Page 7" in card
    wait_until(lambda: app.js("return !!document.querySelector('#conceptTree svg.cm-svg')"), timeout=5, message="the tree")
    assert app.js("return document.querySelector('#conceptTree .eyebrow').textContent") == "Key terms"
    stored = app.js("return JSON.parse(localStorage.getItem(window.automation.accountDataKey('tessaline.visual-charts.' + arguments[0])))",
                    reader)
    assert stored[-1]["pages"] == [7]
    app.driver.find_element("css selector", '#mapPane .pane-tab[data-tab="notes"]').click()


def test_browsing_past_either_end_lands_on_the_first_or_last_page_and_keeps_narration(app, reader):
    app.js("window.automation.pagesGoTo(0);")
    wait_until(lambda: app.text("visualPageLabel") == "PDF page 1", timeout=10, message="page 1")
    assert app.js("return [window.automation.pagesUi.browsing, window.automation.pagesUi.shown, window.automation.activePage]") == [True, 1, 7]
    assert app.text("visualStatus") == "Browsing the book. Return to the live page to follow narration."
    # The pill stays hidden while the page turns.
    wait_until(lambda: app.shown("jumpPill"), timeout=5, message="the jump pill after the turn")
    app.js("window.automation.pagesGoTo(arguments[0] + 5);", BOOK_PAGES)
    wait_until(lambda: app.text("visualPageLabel") == f"PDF page {BOOK_PAGES}", timeout=10, message="the last page")
    assert app.js("return window.automation.activePage") == 7
    wait_until(lambda: app.shown("jumpPill") and app.text("jumpPillText").startswith(f"Page {BOOK_PAGES} · narration "),
               timeout=5, message="the pill on the last page")
    assert app.text("jumpPillLive") == "Back to live page 7"
    # A narrated sentence meanwhile does not repaint the browsed page.
    speak(app, reader, 7, 1, SENTENCES[1])
    app.at_rest()
    assert app.text("visualPageLabel") == f"PDF page {BOOK_PAGES}"

    # The strip's window is the whole book; the browsed page is current, the narrated one live.
    app.js("document.getElementById('psBar').click();")
    wait_until(lambda: app.shown("psTray"), timeout=5, message="the strip tray")
    thumbs = app.js("return [...document.querySelectorAll('.ps-thumb')].map((t) => [t.dataset.page, t.className])")
    assert [int(p) for p, _ in thumbs] == list(range(1, BOOK_PAGES + 1))
    assert "is-current" in thumbs[-1][1] and "is-live" in thumbs[6][1]

    # A real click is answered once the page has finished turning and nothing moves under the pointer,
    # also when a state report repaints the pill while the button is held down.
    app.at_rest()
    app.js("document.addEventListener('mousedown', () => window.automation.showJumpPill(), { capture: true, once: true });")
    app.driver.find_element("id", "jumpPillLive").click()
    wait_until(lambda: not app.js("return window.automation.pagesUi.browsing"), timeout=5, message="back to live")
    assert app.js("return window.automation.visualFollowing") is True
    if not app.session_open:
        return  # the narrated page is fetched from the library again
    wait_until(lambda: app.js("return !!document.querySelector('#visualSource .source-passage[data-page=\"7\"]')"),
               timeout=10, message="the narrated page again")


def test_a_pin_takes_a_ribbon_and_is_stored(app, reader):
    # The page strip's tray, left open by the browsing check, would lie over the page's tools.
    app.js("window.automation.closeTray(); window.automation.pagesGoTo(3);")
    wait_until(lambda: app.text("visualPageLabel") == "PDF page 3", timeout=10, message="page 3")
    app.at_rest()
    app.driver.find_element("id", "pinToggle").click()
    wait_until(lambda: app.shown("pinPop"), timeout=5, message="the pin popover")
    assert app.js("return document.querySelector('#pinPop strong').textContent") == "Pinned · page 3"
    field = app.driver.find_element("css selector", "#pinPop .pin-label")
    field.clear()
    field.send_keys("<b>Rivers</b> & seas")
    field.send_keys(Keys.ENTER)
    wait_until(lambda: not app.shown("pinPop"), timeout=5, message="the popover closed")
    stored = app.js("return JSON.parse(localStorage.getItem(window.automation.accountDataKey('tessaline.pins.' + arguments[0])))", reader)
    assert [(p["page"], p["label"], p["color"]) for p in stored["pins"]] == [(3, "<b>Rivers</b> & seas", "marigold")]
    assert app.js("return document.querySelector('#pinPop b, #bookRibbons b')") is None
    ribbon = app.js("return document.querySelector('#bookRibbons .book-ribbon')?.getAttribute('aria-label')")
    assert ribbon == "Bookmark on this page: <b>Rivers</b> & seas. Click to edit"
    assert app.js("return document.getElementById('pinToggle').getAttribute('aria-pressed')") == "true"


def test_a_turn_whose_animations_stall_is_cleaned_up_and_reduced_motion_turns_at_once(app, reader):
    app.js("window.automation.pagesBackToLive(); window.automation.pagesUi.lastTurn = -Infinity;")
    # Counted in the same script: a busy machine may let the safety timer
    # run before the next one.
    leaves = app.js("""window.__turn = window.automation.turnBegin(1, 1);
                       window.__turn.play();
                       document.getAnimations().forEach((a) => a.pause());
                       return window.automation.bookUi.turn !== null && document.querySelectorAll('#bookTurn .turn-leaf').length;""")
    assert leaves == 1
    # The curl's leaf takes 660 ms; the safety timer ends it 80 ms later.
    # Asked by a timer of the page due after it: the page runs its timers in
    # that order, however late a busy machine runs them.
    cleaned = app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        setTimeout(() => setTimeout(() => done(window.automation.bookUi.turn === null
                                                && !document.querySelector('#bookTurn *'))), 750);""")
    assert cleaned, "the safety timer left the stalled turn on the page"
    app.js("document.documentElement.classList.add('reduce-motion');")
    try:
        assert app.js("return window.automation.turnMode(1)") == "fade"
        # The turn's own animations have no length; how soon the page gets
        # to end them depends on how busy the machine is.
        lengths = app.js("""window.__turn = window.automation.turnBegin(1, 1); window.__turn.play();
                            if (window.automation.bookUi.turn === null) return null;
                            return document.getAnimations().filter((a) => a.effect?.target?.closest?.('#bookTurn'))
                              .map((a) => a.effect.getTiming().duration);""")
        assert lengths and max(lengths) < 1, lengths
        wait_until(lambda: app.js("return window.automation.bookUi.turn === null"), timeout=10, message="the instant turn")
    finally:
        app.js("document.documentElement.classList.remove('reduce-motion');")


def test_a_leaf_past_its_edge_shows_no_face_outside_the_book(app, reader):
    """A leaf turned past 90° shows its back only: its front, a copy of the
    right page, is never drawn elsewhere (the web view here composites
    without 3D, so it drew that copy flat over the window's top left)."""
    app.js("window.automation.pagesBackToLive();")
    box = app.js("""const f = document.querySelector('#visualOverlay .page-frame').getBoundingClientRect();
                    const s = document.getElementById('stage').getBoundingClientRect();
                    return [innerWidth, s.top, f.left, f.bottom];""")

    def margin(name):
        shot = Image.open(app.screenshot(name)).convert("RGB")
        scale = shot.width / box[0]
        return shot.crop((0, int(box[1] * scale), int((box[2] - 4) * scale), int(box[3] * scale)))

    # Back to the live page closes what earlier checks left open (a pin's
    # card) and draws page 7 again; the comparison starts once the margin
    # has stopped changing.
    app.at_rest()
    before = margin("turn-before.png")

    def settled():
        nonlocal before
        again = margin("turn-before.png")
        same = ImageChops.difference(before, again).getbbox() is None
        before = again
        return same

    wait_until(settled, timeout=10, interval=0.2, message="the margin beside the book to settle")
    for name, distance, at in (("curl", 1, 0.75), ("flutter", 5, 0.9)):
        # The leaves are held still for the picture; the turn's safety timer,
        # which would end a stalled turn well before a busy machine takes
        # the picture, is set a minute later for this turn only.
        leaves = app.js("""const realTimeout = window.setTimeout;
                           window.setTimeout = (callback, ms, ...rest) => realTimeout(callback, ms + 60000, ...rest);
                           try {
                             window.automation.pagesUi.lastTurn = -Infinity;
                             window.__turn = window.automation.turnBegin(1, arguments[0]);
                             window.__turn.play();
                           } finally { window.setTimeout = realTimeout; }
                           for (const a of document.getAnimations()) { a.pause(); a.currentTime = arguments[1]; }
                           return document.querySelectorAll('#bookTurn .turn-leaf').length;""",
                        distance, at * 660)
        try:
            assert leaves == (1 if distance == 1 else 3), name
            during = margin(f"turn-{name}.png")
            assert app.js("return window.automation.bookUi.turn === window.__turn"), f"the {name} ended before its picture"
        finally:
            app.js("window.__turn.cancel();")
        assert ImageChops.difference(before, during).getbbox() is None, name


# Where the live pages are and how they are drawn: each one's box, transform and opacity.
LIVE_PAGES = """return ['#visualOverlay .page-frame', '#visualSource', '#mapPane'].map((selector) => {
                  const node = document.querySelector(selector);
                  if (!node || !node.offsetWidth) return [selector, null];
                  const box = node.getBoundingClientRect();
                  const look = getComputedStyle(node);
                  return [selector, [box.left, box.top, box.width, box.height].map(Math.round), look.transform, look.opacity];
                });"""

# The animations made since the last reset: whether each one's target is
# still in the page, its state, and whether it still has a timeline.
MADE = """return window.__made.map(({ animation, target }) => ({
            live: target.isConnected, state: animation.playState, timeline: animation.timeline !== null }));"""


def test_ended_turns_let_go_of_their_animations_and_leave_the_pages_in_place(app, reader):
    """The web view keeps an animation, and the page copy it drew, for as
    long as the animation has a timeline, even cancelled: one turn's worth
    for every page narrated. After turns of every kind in both layouts, and
    after turns that cut each other short, every animation a turn made is
    ended and off its timeline, the document holds no more animations than
    before, and the live pages are where they were. A full-width turn cut
    short by the next no longer empties the next one's layer."""
    app.js("""window.automation.pagesBackToLive();
              window.__made = [];
              window.__animate = Element.prototype.animate;
              Element.prototype.animate = function (...args) {
                const animation = window.__animate.apply(this, args);
                window.__made.push({ animation, target: this });
                return animation;
              };""")
    turns = (("book", "curl", 1, False), ("book", "flutter", 5, False), ("book", "slide", 1, True),
             ("book", "fade", 1, False), ("flat", "curl", 1, False), ("flat", "flutter", 5, False),
             ("flat", "slide", 1, True))
    layer_empty = "return window.automation.bookUi.turn === null && !document.querySelector('#bookTurn *, #turnLayer *')"
    released = "return window.__made.every(({ animation }) => animation.timeline === null)"
    try:
        for layout in ("book", "flat"):
            app.js("window.automation.setReaderLayout(arguments[0], false);", layout)
            wait_until(lambda: app.js("return !!document.querySelector('#visualSource .source-passage')"), timeout=20,
                       message=f"the left page in the {layout} layout")
            app.at_rest()
            count_before = app.js("return document.getAnimations().length")
            pages_before = app.js(LIVE_PAGES)
            for _, kind, distance, quick in (t for t in turns if t[0] == layout):
                # In one script: a quick turn is one within 520 ms of the last,
                # which two calls of a busy machine's driver can be apart.
                assert app.js("document.documentElement.classList.toggle('reduce-motion', arguments[0] === 'fade');"
                              "window.automation.pagesUi.lastTurn = arguments[1] ? performance.now() : -Infinity;"
                              "window.__made.length = 0; return window.automation.turnMode(arguments[2]);",
                              kind, quick, distance) == kind
                app.js("window.automation.pagesUi.lastTurn = arguments[0] ? performance.now() : -Infinity;"
                       "window.__turn = window.automation.turnBegin(1, arguments[1]); window.__turn.play();", quick, distance)
                wait_until(lambda: app.js(layer_empty), timeout=10, message=f"the end of the {layout} {kind}")
                wait_until(lambda: app.js(released), timeout=10, message=f"the {layout} {kind}'s animations let go")
                made = app.js(MADE)
                assert any(not m["live"] for m in made), (layout, kind, made)
                assert all(m["state"] == "idle" for m in made), (layout, kind, made)
            app.js("document.documentElement.classList.remove('reduce-motion'); window.__made.length = 0;")
            # Twenty curls, each begun before the last has ended. The last
            # one is held still, and is whole once the one it cut short has
            # finished ending.
            for _ in range(19):
                app.js("window.automation.pagesUi.lastTurn = -Infinity; window.__turn = window.automation.turnBegin(1, 1); window.__turn.play();")
            last = app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
                window.automation.pagesUi.lastTurn = -Infinity;
                const from = window.__made.length;
                window.__turn = window.automation.turnBegin(1, 1);
                window.__turn.play();
                const own = window.__made.slice(from).map(({ animation }) => animation);
                for (const a of own) a.pause();
                setTimeout(() => {
                  const shown = document.querySelectorAll('#bookTurn > *, #turnLayer > *').length;
                  const states = own.map((a) => a.playState);
                  window.__turn.cancel();
                  done([shown, states]);
                }, 0);""")
            assert last[0] > 0 and last[1] and all(state == "paused" for state in last[1]), (layout, last)
            wait_until(lambda: app.js(layer_empty), timeout=10, message=f"the end of the {layout} turns")
            wait_until(lambda: app.js(released), timeout=10, message=f"the {layout} turns' animations let go")
            app.at_rest()
            assert app.js("return document.getAnimations().length") <= count_before, layout
            assert app.js(LIVE_PAGES) == pages_before, layout
    finally:
        app.js("""Element.prototype.animate = window.__animate;
                  document.documentElement.classList.remove('reduce-motion');
                  window.automation.setReaderLayout('book', false);""")


def test_a_finished_page_shows_the_librarys_share_of_narrated_pages(app, reader, desktop):
    if not app.session_open:
        pytest.skip("waits for the study session")
    library_file = os.path.join(desktop.data_dir, "study.sqlite3")
    with sqlite3.connect(library_file, timeout=10) as db:
        db.execute("DELETE FROM narrated_page WHERE book_id = ?", (reader,))
    app.js("window.automation.pagesBackToLive();")
    app.driver.execute_async_script("window.automation.StudyNav.refreshProgress(arguments[0], true).then(arguments[1]);", reader)
    assert app.js("return window.automation.navBookPct(arguments[0])", reader) == 0
    # A slice taught pages 1 to 5 at once: the library marks the finished
    # page and the pages the slice passed over, and the session reports page 1.
    with sqlite3.connect(library_file, timeout=10) as db:
        db.executemany("INSERT INTO narrated_page(book_id, page) VALUES (?, ?)", [(reader, p) for p in range(1, 6)])
    app.js("window.automation.showEvent({ PageDone: { book: arguments[0], page: 1 } });", reader)
    # 5 of the 9 pages, in the reader's foot and header as in the library.
    wait_until(lambda: (app.text("locRight") or "") == "56% narrated", timeout=10, message="the foot's share")
    assert app.js("return document.querySelector('#navHeaderPct .nav-head-text').textContent").startswith("56% narrated")
    assert app.js("return window.automation.donePct(arguments[0])", reader) == 56


def test_play_from_here_moves_the_place_then_studies_from_the_browsed_page_to_the_books_end(app, reader):
    if not app.session_open:
        pytest.skip("the place is moved in the study session")
    app.js("window.automation.closeTray(); window.automation.pagesGoTo(3);")
    # The page carries the pin set on it above.
    wait_until(lambda: app.text("visualPageLabel").startswith("PDF page 3"), timeout=10, message="page 3")
    wait_until(lambda: app.shown("jumpPill"), timeout=5, message="the jump pill")
    app.at_rest()
    app.js("""window.__calls = [];
              const inner = window.automation.invoke;
              window.automation.invoke = (command, args) => {
                if (command === 'set_position' || command === 'open_book')
                  window.__calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
                return inner(command, args);
              };""")
    try:
        app.driver.find_element("css selector", '#jumpPill [data-pill="here"]').click()
        wait_until(lambda: len(app.js("return window.__calls")) == 2, timeout=10, message="the place and the study")
        calls = app.js("return window.__calls")
        assert [c["command"] for c in calls] == ["set_position", "open_book"]
        assert calls[0]["args"]["page"] == 3 and calls[0]["args"]["sentenceIndex"] == 0
        assert calls[1]["args"] == {"bookId": reader, "startPage": 3, "endPage": BOOK_PAGES}
        assert app.js("return window.automation.pagesUi.browsing") is False
    finally:
        app.js("window.automation.invoke = null;")
