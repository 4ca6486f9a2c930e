"""The screens' boxes in the real web view, at the default 1080 × 760 window
and at 1440 × 900, in the Light and the Night theme: the study-style sheet's
cards, the reader's controls row, book size, window-size hint, jump pill,
state chip and header, the speed group of the settings, the study plan's
fields and the shelf spines' foil rules; then a walk through every main screen, in three themes,
that finds what a person would see wrong (see `layout`): text past the
window's edge, over other text, covered or cut; panes that scroll sideways or
by a few pixels; a dialog's primary action out of sight; unmarked choices, low
contrast, platform-drawn controls and controls off their stated sizes. One
program start serves both window sizes."""
import pytest

from conftest import open_reader, poll_held, wait_for_start_outcome
from harness import wait_until
from layout import SIZES, THEMES, assert_fits, box, layout_faults, layout_problems, overlap, resize, text_lines

LIBRARY = "book"
# Three chapters, as a book has: the stage lists them, the quiz offers them
# and the study plan shows a row for each.
LIBRARY_OUTLINE = [("chapter", "Water at sea", 1, 3), ("chapter", "Water in the air", 4, 6),
                   ("chapter", "Water on land", 7, 9)]


@pytest.fixture(scope="module")
def ready(app, library):
    outcome = wait_for_start_outcome(app)
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)
    app.js("document.documentElement.classList.add('reduce-motion'); window.automation.loadRecent();")
    wait_until(lambda: app.js("return window.automation.recentBooksCache.length"), message="the library")
    wait_until(lambda: app.js("return !!document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`)", library),
               timeout=20, message="the book's spine")
    return app


@pytest.fixture(scope="module", params=SIZES, ids=lambda s: "%dx%d" % s)
def size(request, ready):
    resize(ready, *request.param)
    return request.param


def wearing(app, theme):
    """The page in `theme` while the test runs, in Light again after it."""
    app.js("window.automation.setTheme(arguments[0])", theme)
    wait_until(lambda: app.js("return document.body.classList.contains('theme-' + arguments[0])", theme),
               message="the theme")
    yield theme
    app.js("window.automation.setTheme('paper')")


@pytest.fixture(params=("paper", "night"))
def theme(request, ready, size):
    yield from wearing(ready, request.param)


def back_to_library(app):
    """Closes whatever the last check left open: the shelf is the screen."""
    app.js("""for (const d of document.querySelectorAll('dialog[open]')) d.close();
              window.automation.hideSheet?.(true);
              document.querySelector('#studyPlanOverlay [data-sp="close"]')?.click();
              document.querySelector('.question-quiz-overlay [data-quiz="close"], .question-quiz-overlay .icon-btn')?.click();
              document.querySelector('.interview-overlay [data-interview="close"], .interview-overlay .icon-btn')?.click();
              if (window.automation.visualOpen) document.getElementById('closeVisual').click();
              window.automation.dismissStage?.();
              document.getElementById('libraryTab').click();""")
    wait_until(lambda: app.js("""return !window.automation.visualOpen && document.getElementById('visualOverlay').classList.contains('hidden')
                                  && document.getElementById('detailOverlay').classList.contains('hidden')
                                  && !document.querySelector('.question-quiz-overlay, .interview-overlay')"""),
               message="the library")


def open_sheet(app, book):
    open_reader(app, book)
    app.js("window.automation.showModeSheet()")
    wait_until(lambda: app.js("return document.querySelectorAll('#modalChoices .mode-choice').length") == 5,
               message="the style cards")
    app.at_rest()


def open_stage(app, book):
    app.js("window.automation.openBookDetail(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));", book)
    wait_until(lambda: app.js("return document.getElementById('detailOverlay').dataset.phase === 'open'"),
               timeout=15, message="the open book")
    app.at_rest()


def open_plan(app, book):
    open_stage(app, book)
    wait_until(lambda: app.shown("detailEtaPill"), message="the stage's ETA pill")
    app.js("document.getElementById('detailEtaPill').click()")
    wait_until(lambda: app.shown("studyPlanOverlay"), message="the plan dialog")
    app.at_rest()


def open_settings(app):
    app.js("document.querySelector('[data-action=\"open-settings\"]').click()")
    wait_until(lambda: app.shown("settingsView"), message="the settings")
    app.at_rest()


def test_the_style_cards_hold_title_description_and_about_button(ready, library, theme):
    app = ready
    back_to_library(app)
    open_sheet(app, library)
    cards = app.js("""return [...document.querySelectorAll('#modalChoices .mode-row')].map((row) => {
        const b = (n) => { const r = n.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
        const card = row.querySelector('.mode-choice');
        return { label: card.querySelector('strong').firstChild.textContent, card: b(card), icon: b(card.querySelector('svg')),
                 title: b(card.querySelector('strong')), text: b(card.querySelector('.secondary')),
                 about: b(row.querySelector('[data-action="mode-about"]')) };
    });""")
    assert [c["label"] for c in cards] == ["Learn naturally · Recommended", "Detailed · understand why",
                                           "Story analogy · with breakdown", "Revision · exam essentials", "Quiz me"]
    for index, card in enumerate(cards):
        c, title, text, about = card["card"], card["title"], card["text"], card["about"]
        assert text_lines(app, f"#modalChoices .mode-row:nth-child({index + 1}) .mode-choice > strong") == 1, card["label"]
        # The title and its description share the column beside the icon.
        assert title["l"] >= card["icon"]["r"] and abs(text["l"] - title["l"]) < 1, card
        assert text["t"] >= title["b"] - 1, card
        assert title["r"] - title["l"] > (c["r"] - c["l"]) / 2, card
        # The "i" button inside the card, clear of its title.
        assert c["l"] <= about["l"] and about["r"] <= c["r"] and c["t"] <= about["t"] and about["b"] <= c["b"], card
        assert not overlap(about, title) and not overlap(about, text), card
    basics = app.js("""const n = document.getElementById('modeFromZero');
        const b = (e) => { const r = e.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
        return { shown: !n.classList.contains('hidden'), title: b(n.querySelector('strong')),
                 text: b(n.querySelector('.secondary')) };""")
    assert basics["shown"]
    assert basics["text"]["t"] >= basics["title"]["b"] - 1, basics
    assert_fits(app, "the style sheet")


def test_the_reader_controls_fit_the_window_and_turn_compact_below_1060_px(ready, library, size, theme):
    app = ready
    back_to_library(app)
    open_reader(app, library)
    width, _ = size
    row = box(app, "#visualOverlay .controls")
    assert row["w"] <= width - 60 + 0.5, row
    assert row["l"] >= 29.5 and row["r"] <= width - 29.5, row
    assert app.js("return document.querySelector('#visualOverlay .controls').classList.contains('compact')") == (row["w"] < 1060)
    items = app.js("""return [...document.querySelectorAll('#visualOverlay .controls :is(button, select, input)')]
        .filter((n) => n.getClientRects().length && getComputedStyle(n).visibility === 'visible')
        .map((n) => { const r = n.getBoundingClientRect();
                      return { name: n.id || n.textContent.trim() || n.getAttribute('aria-label'),
                               l: r.left, t: r.top, r: r.right, b: r.bottom }; });""")
    names = [i["name"] for i in items]
    for wanted in ("talkButton", "visualInterruptButton", "visualPlaybackButton", "readerSpeed", "readerVolume", "navNext"):
        assert wanted in names, names
    for item in items:
        assert row["l"] - 0.5 <= item["l"] and item["r"] <= row["r"] + 0.5, item
    for i, a in enumerate(items):
        for b in items[i + 1:]:
            if a["name"] != "navPageField" and b["name"] != "navPageField":
                assert not overlap(a, b), (a, b)
    assert_fits(app, "the reader")


# The pages of the spread: the rows under the book (controls and progress foot,
# captions off) fit in the 198 px its geometry keeps at least, so measuring
# them never shrinks the book. With captions on the pages keep a readable
# width under them.
BOOK_PAGE = {(1080, 760): (410, 466), (1440, 900): (533, 606)}
BOOK_PAGE_WITH_CAPTIONS = {(1080, 760): (400, 354), (1440, 900): (435, 494)}


def book_page(app):
    page = box(app, "#visualOverlay .page-frame")
    return round(page["w"]), round(page["h"])


def test_the_book_fits_the_window_with_and_without_captions(ready, library, size):
    app = ready
    back_to_library(app)
    app.js("sessionStorage.removeItem('tessaline.layout-hint')")
    try:
        for captions, wanted in ((False, BOOK_PAGE), (True, BOOK_PAGE_WITH_CAPTIONS)):
            app.js("window.automation.setCc(arguments[0])", captions)
            open_reader(app, library)
            with poll_held(app):
                wait_until(lambda: book_page(app) == wanted[size], timeout=5,
                           message=f"the book's pages with captions {'on' if captions else 'off'}")
                # The default window and larger ones have room for the book: no hint.
                assert not app.shown("layoutHint")
                assert_fits(app, "the reader with captions " + ("on" if captions else "off"))
            back_to_library(app)
    finally:
        back_to_library(app)
        app.js("window.automation.setCc(false)")


def test_a_cramped_book_makes_room_for_the_hint_under_it(ready, library, size):
    app = ready
    back_to_library(app)
    app.js("sessionStorage.removeItem('tessaline.layout-hint')")
    # A small window with captions on leaves the book cramped: the hint comes by itself.
    resize(app, 900, 660)
    app.js("window.automation.setCc(true)")
    try:
        open_reader(app, library)
        wait_until(lambda: app.shown("layoutHint"), timeout=5, message="the hint on a cramped window")
        with poll_held(app):
            app.at_rest()
            page, hint = box(app, "#visualOverlay .page-frame"), box(app, "#layoutHint")
            controls = box(app, "#visualOverlay .controls")
            assert round(page["t"]) == 74, page
            # A line of the controls under the book, at most two lines high.
            assert hint["t"] >= page["b"] and controls["l"] <= hint["l"] and hint["r"] <= controls["r"] + 0.5, (hint, page, controls)
            assert hint["b"] <= controls["b"] + 0.5 and hint["h"] <= 40.5, (hint, controls)
            tabs = app.js("""return [...document.querySelectorAll('#mapPane .pane-tab')].map((tab) => {
                const r = tab.getBoundingClientRect();
                const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                return [tab.dataset.tab, Boolean(hit && tab.contains(hit))];
            });""")
            assert tabs == [["notes", True], ["maps", True], ["brief", True]], tabs
            assert_fits(app, "the reader with its window-size hint")
            # "Keep the book": the hint goes and the book takes its room back.
            app.js("document.querySelector('#layoutHint [data-action=\"hint-keep\"]').click()")
            app.at_rest()
            assert not app.shown("layoutHint")
            kept = box(app, "#visualOverlay .page-frame")
            assert kept["h"] > page["h"] and kept["t"] == page["t"], (kept, page)
    finally:
        back_to_library(app)
        app.js("window.automation.setCc(false)")
        resize(app, *size)


def browse_away(app, book):
    """The reader on the book's page 3 while narration is on page 7: the
    jump pill shows."""
    open_reader(app, book)
    app.js("window.automation.pagesGoTo(3)")
    wait_until(lambda: app.shown("jumpPill") and app.text("jumpPillText").startswith("Page 3 · narration "), timeout=10,
               message="the jump pill on page 3")
    app.at_rest()


def test_the_jump_pill_hangs_whole_on_the_left_page(ready, library, size, theme):
    app = ready
    back_to_library(app)
    try:
        for captions in (False, True):
            app.js("window.automation.setCc(arguments[0])", captions)
            browse_away(app, library)
            with poll_held(app):
                app.at_rest()
                app.screenshot("jump-pill-%dx%d-%s-%s.png" % (*size, theme, "captions" if captions else "plain"))
                page, pill = box(app, "#visualSource"), box(app, "#jumpPill")
                assert page["l"] + 8 <= pill["l"] and pill["r"] <= page["r"] - 8, (pill, page)
                assert page["t"] <= pill["t"] and pill["b"] <= page["b"], (pill, page)
                # Centred on the page, each of its texts whole on one line.
                assert abs((pill["l"] + pill["r"]) / 2 - (page["l"] + page["r"]) / 2) <= 1, (pill, page)
                assert app.text("jumpPillLive") == "Back to live page 7"
                for part in ("#jumpPillText", "#jumpPillLive", '#jumpPill [data-pill="here"]'):
                    assert text_lines(app, part) == 1, part
                assert_fits(app, "the reader while browsing with captions " + ("on" if captions else "off"))
            back_to_library(app)
    finally:
        back_to_library(app)
        app.js("window.automation.setCc(false)")


def test_the_state_chip_stays_on_one_line_and_the_header_clears_the_hint(ready, library, theme):
    app = ready
    back_to_library(app)
    open_reader(app, library)
    with poll_held(app):
        app.js("document.getElementById('statePill').textContent = 'NEEDS RETRY';"
               "document.getElementById('bookMeta').textContent = 'Learn naturally · preparing narration';"
               "document.getElementById('layoutHint').classList.remove('hidden');"
               "const pct = document.getElementById('navHeaderPct'); pct.classList.remove('hidden');"
               "pct.querySelector('.nav-head-text').textContent = '33% narrated · Lesson 2 50%';")
        app.at_rest()
        assert text_lines(app, "#statePill") == 1
        assert box(app, "#statePill")["h"] <= 26.5
        bar, hint = box(app, "#visualOverlay .reader-bar"), box(app, "#layoutHint")
        for part in ("#bookTitle", "#bookMeta", "#navHeaderPct"):
            found = box(app, part)
            if found and found["h"] > 0:
                assert found["t"] >= bar["t"] - 0.5 and found["b"] <= bar["b"] + 0.5, (part, found, bar)
                assert not overlap(found, hint), (part, found, hint)
        assert_fits(app, "the reader with its window-size hint")
        app.js("document.getElementById('layoutHint').classList.add('hidden');")


def test_the_speed_group_says_what_it_sets(ready, theme):
    app = ready
    back_to_library(app)
    open_settings(app)
    group = app.js("""const seg = document.getElementById('speedSeg');
        const group = seg.closest('.settings-group');
        const b = (e) => { const r = e.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
        const line = [...group.querySelectorAll('p.secondary')].find((p) => p.textContent.trim());
        return { heading: group.querySelector('h2').textContent, line: line ? line.textContent : null,
                 headingBox: b(group.querySelector('h2')), lineBox: line ? b(line) : null, seg: b(seg) };""")
    assert group["heading"] == "Playback speed"
    assert group["line"] == "How fast the narrator reads. Saved on this computer."
    assert group["headingBox"]["b"] <= group["lineBox"]["t"] + 0.5 <= group["seg"]["t"] + 0.5, group
    assert_fits(app, "the settings")


def test_the_study_plan_fields_are_38_px_high(ready, library, theme):
    app = ready
    back_to_library(app)
    open_plan(app, library)
    heights = app.js("""return Object.fromEntries(['spBook', 'spHours', 'spPractice', 'spDeadline', 'spKnownAction']
        .map((id) => [id, document.getElementById(id).getBoundingClientRect().height]));""")
    assert heights == {name: 38 for name in heights}, heights
    assert_fits(app, "the study plan")


def test_the_foil_rules_frame_the_spine_title(ready, library, theme):
    app = ready
    back_to_library(app)
    spines = app.js("""return [...document.querySelectorAll('#shelves .spine.rb[data-book-id]')].map((spine) => {
        const title = spine.querySelector('.spine-title');
        const range = document.createRange();
        range.selectNodeContents(title);
        const lines = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
        const clip = title.getBoundingClientRect();
        return { width: spine.getBoundingClientRect().width, twoLines: title.querySelectorAll('.spine-line').length === 2,
                 top: Math.max(Math.min(...lines.map((r) => r.top)), clip.top),
                 bottom: Math.min(Math.max(...lines.map((r) => r.bottom)), clip.bottom),
                 ruleTop: spine.querySelector('.rb-rule-top').getBoundingClientRect().bottom,
                 ruleBottom: spine.querySelector('.rb-rule-bottom').getBoundingClientRect().top };
    });""")
    # The book's few pages give it one of the narrowest spines (26 px before
    # its look), but its long title on a shelf that stands nearly empty takes
    # a thicker spine with two lines.
    assert spines and all(s["twoLines"] and s["width"] == 46 for s in spines), spines
    for spine in spines:
        assert spine["ruleTop"] <= spine["top"] and spine["bottom"] <= spine["ruleBottom"], spine


# Every cloth the book looks have, as the program draws it: a spine of each
# on a shelf row and a cover of each, for books whose stored look names the
# cloth, a dozen at a time over the window; then the same spines with a long
# title, a few to a row, where the shelves set it on two lines of a thickened
# spine. Their print must read (4.5:1) and lie over the material, on the
# default and the night shelf.
CLOTHS_JS = r"""
const a = window.automation, from = arguments[0], count = arguments[1], roomy = arguments[2];
const cloths = Object.entries(a.bookSwatches).flatMap(([style, list]) => list.map((s) => [style, s.id]));
document.getElementById('clothGallery')?.remove();
const gallery = document.createElement('div');
gallery.id = 'clothGallery';
gallery.style.cssText = 'position: fixed; inset: 0; z-index: 500; display: grid; align-content: start; gap: 8px; padding: 10px; background: var(--bg)';
const covers = document.createElement('div');
covers.style.cssText = 'display: flex; flex-wrap: wrap; gap: 6px';
document.body.append(gallery);
const rows = [];
cloths.slice(from, from + count).forEach(([style, swatch], i) => {
  const id = 90000 + from + i;
  localStorage.setItem(a.accountDataKey('tessaline.book-look.' + id), JSON.stringify({ style, swatch, automatic: false }));
  a.dropBookLook(id);
  const book = { id, title: roomy ? 'An Introduction to R for the Study of Water and Weather' : 'An Introduction to R',
                 category: 'Introduction', page_count: 113, source_sha256: 'cloth-' + swatch, imported_at: '2025-01-01 00:00:00' };
  if (!rows.length || (roomy && i % 6 === 0)) {
    rows.push(document.createElement('div'));
    rows.at(-1).className = 'shelf-row';
    gallery.append(rows.at(-1));
  }
  rows.at(-1).append(a.makeSpine(book));
  if (!roomy) covers.append(a.makeCover(book));
});
gallery.append(covers);
if (roomy) for (const row of rows) a.roomForTitles(row);
return roomy ? gallery.querySelectorAll('.spine.two-lines').length : cloths.length;
"""
CLOTHS_AT_ONCE = 12


@pytest.mark.parametrize("page_theme", ("paper", "night"))
def test_every_cloth_keeps_its_print_readable(ready, page_theme):
    app = ready
    back_to_library(app)
    found = []
    for _ in wearing(app, page_theme):
        try:
            for night_shelf in (False, True):
                app.js("document.body.classList.toggle('shelf-night', arguments[0])", night_shelf)
                total = app.js(CLOTHS_JS, 0, 0, False)
                for start in range(0, total, CLOTHS_AT_ONCE):
                    for roomy in (False, True):
                        drawn = app.js(CLOTHS_JS, start, CLOTHS_AT_ONCE, roomy)
                        if roomy:
                            assert drawn == min(CLOTHS_AT_ONCE, total - start), "spines with room left on one line"
                        app.at_rest()
                        faults = layout_faults(app)
                        shelf = "night shelf" if night_shelf else "shelf"
                        lines = "two lines" if roomy else "one line"
                        found += [f"{shelf}, cloths {start}+ on {lines}: {kind}: {entry}" for kind in ("contrast", "covered")
                                  for entry in faults.get(kind, []) if "clothGallery" in entry]
                        app.screenshot("cloths-%s-%s-%d%s.png" % (page_theme, shelf.replace(" ", "-"), start,
                                                                  "-two-lines" if roomy else ""))
        finally:
            app.js("document.getElementById('clothGallery')?.remove(); document.body.classList.remove('shelf-night');")
    assert not found, "\n".join(found)


# The walk: every main screen, in both window sizes and the three themes,
# the reader's screens and the settings once with captions off and once
# with them on, the reader also with its window-size hint, while browsing
# away from the narrated page and during a streamed answer. Each screen is
# kept as a screenshot in the test output.
SCREENS = ("shelf", "open-book stage", "reader", "reader with its window-size hint", "reader during an answer",
           "reader while browsing", "style sheet", "quiz", "interview set-up", "settings", "study plan", "model setup")
CAPTIONED = ("reader", "reader with its window-size hint", "reader during an answer", "reader while browsing", "style sheet",
             "settings")

# Page 7 as a long page, so that whatever lies over the book's lower lines shows.
TOPICS = ("oceans", "rivers", "glaciers", "forests", "deserts", "mountains", "valleys", "meadows", "islands", "marshes",
          "lakes", "cities", "fields", "coasts")
LONG_PAGE = " ".join(f"Warm {topic} lose water to the air, and the vapour over the {topic} rises and cools." for topic in TOPICS)
LIT = "Warm islands lose water to the air, and the vapour over the islands rises and cools."
ANSWER = ["Evaporation is water turning into vapour.", "Warm seas give the air the most of it.",
          "The vapour rises, cools and gathers into clouds.", "Then it falls again as rain over sea and land.",
          "That is the water cycle this page describes.", "The sun drives every step of it."]


@pytest.fixture(params=THEMES)
def walk_theme(request, ready, size):
    yield from wearing(ready, request.param)


@pytest.fixture(params=(False, True), ids=("captions-off", "captions-on"))
def captions(request, ready):
    ready.js("window.automation.setCc(arguments[0])", request.param)
    yield request.param
    ready.js("window.automation.setCc(false)")


def show_lit_page(app, book):
    """The reader on the long page 7 with its ninth sentence lit."""
    open_reader(app, book)
    app.js("window.automation.activeSentence = arguments[1]; window.automation.visualRevision += 1;"
           "window.automation.cachePages(arguments[0], [{ page: 7, text: arguments[2] }]);"
           "window.automation.renderVisualPages([{ page: 7, text: arguments[2] }], arguments[1]);", book, LIT, LONG_PAGE)
    wait_until(lambda: app.js("return !!document.querySelector('#visualSource [data-visual-anchor=\"true\"]')"),
               message="the lit sentence")
    app.js("window.automation.measureBookBottom()")
    app.at_rest()


def stream_answer(app):
    """An answer as the poll hands it over: the question heard, then the
    answer's chunks while the state stays Answering."""
    app.js("""const show = window.automation.showEvent;
              show({ State: 'Listening' });
              show({ TranscriptFinal: { text: 'what is evaporation' } });
              show({ State: 'Answering' });
              for (const chunk of arguments[0]) { show({ AnswerChunk: chunk }); show({ State: 'Answering' }); }""", ANSWER)
    app.at_rest()


def show_screen(app, screen, book):
    if screen == "shelf":
        return
    if screen == "open-book stage":
        open_stage(app, book)
    elif screen == "reader":
        open_reader(app, book)
    elif screen == "reader with its window-size hint":
        open_reader(app, book)
        app.js("document.getElementById('layoutHint').classList.remove('hidden'); window.automation.measureBookBottom();")
    elif screen == "reader during an answer":
        show_lit_page(app, book)
        stream_answer(app)
    elif screen == "reader while browsing":
        browse_away(app, book)
    elif screen == "style sheet":
        open_sheet(app, book)
        app.js("document.getElementById('layoutHint').classList.remove('hidden')")
    elif screen == "quiz":
        app.js("window.automation.openQuestionQuiz(arguments[0], 7, 7)", book)
        wait_until(lambda: app.js("const b = document.querySelector('.question-quiz [data-quiz=\"start\"]');"
                                  "return b && !b.disabled"), message="the quiz set-up")
    elif screen == "interview set-up":
        app.js("document.getElementById('interviewWithoutBook').click()")
        wait_until(lambda: app.js("return !!document.querySelector('.interview-panel [data-interview=\"upload\"]')"),
                   message="the interview set-up")
    elif screen == "settings":
        open_settings(app)
    elif screen == "study plan":
        open_plan(app, book)
    elif screen == "model setup":
        app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
            window.automation.invoke('models_status', {}).then((status) => {
              window.automation.MS.status = status;
              document.getElementById('modelSetup').classList.remove('hidden');
              window.automation.msProblem('offline', '');
              done(true);
            }, () => done(false));""")
    app.at_rest()


def hide_screen(app, screen):
    if screen == "model setup":
        app.js("document.getElementById('modelSetup').classList.add('hidden'); window.automation.MS.problem = null;")
    if screen == "reader during an answer":
        app.js("""const show = window.automation.showEvent;
                  show({ State: 'Idle' });
                  document.getElementById('answerLog').replaceChildren();
                  document.getElementById('spokenAnswer').classList.add('hidden');
                  document.getElementById('transcript').textContent = '';
                  Object.assign(window.automation, { activeSentence: '', visualQuestionText: '', visualAnswerText: '',
                                                     visualQuestionFocus: false });""")
    app.js("document.getElementById('layoutHint').classList.add('hidden')")
    back_to_library(app)


def test_every_main_screen_shows_what_a_person_can_read(ready, library, size, walk_theme, captions):
    app = ready
    back_to_library(app)
    found = {}
    with poll_held(app):
        for screen in SCREENS:
            if captions and screen not in CAPTIONED:
                continue
            show_screen(app, screen, library)
            app.at_rest()
            problems = layout_problems(layout_faults(app))
            app.screenshot("layout-%s-%dx%d-%s-%s.png" % (screen.replace(" ", "-"), *size, walk_theme,
                                                          "captions" if captions else "plain"))
            if problems:
                found[screen] = problems
            hide_screen(app, screen)
    assert not found, "\n".join(f"{screen}:\n  " + "\n  ".join(p) for screen, p in found.items())
