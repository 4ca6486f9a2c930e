"""Diagram cards among the tutor's notes in the real web view, over the
library's generated book: cards placed right after the note card of their
script sentence, labels lit as they are spoken, the heart template lit from a
page text naming its chambers (checked on the screenshot), and the tutor's
own SVG cleaned before it reaches the page."""
import json

import pytest
from PIL import Image

from conftest import poll_held, wait_for_start_outcome
from harness import wait_until

LIBRARY = "book"

# The scripted tutor's script for page 7: its spoken lesson, a diagram line
# and the private notes, as a real tutor reply lays them out.
LIVE_TREE = {"type": "tree", "root": {"label": "Water cycle",
                                       "children": [{"label": "Evaporation"}, {"label": "Condensation"}]}}
TUTOR_REPLIES = [{
    "when": "Page 7\\n\\n<page>",
    "times": 6,
    "pieces": ["Page seven explains how warm seas lose water to the air. ", "The vapour rises and cools.\n",
               "@@DIAGRAM " + json.dumps(LIVE_TREE, separators=(",", ":")) + "\n", "@@TEACHING_NOTES\nNONE"],
}]

SCRIPT = ["Warm seas lose water to the air.", "The water becomes vapour.", "Evaporation lifts the vapour high.",
          "Condensation turns the vapour into cloud droplets.", "Droplets join into rain."]
HEART_TEXT = "Blood enters the atria and is pushed down into the ventricles."

TREE = {"type": "tree", "root": {"label": "Water cycle", "children": [{"label": "Evaporation"}, {"label": "Condensation"}]}}
FLOW = {"type": "flowchart", "steps": ["Sun heats seas", "Winds blow", "Rain falls"]}
# What the core's page-text analysis makes of HEART_TEXT ("atria" and "ventricle").
HEART = {"type": "template", "id": "heart", "highlight": ["left_atrium", "left_ventricle"]}

# The core's answers for page 7 (script diagrams) and page 8 (a page-text template).
ROWS = {
    7: [{"page": 7, "source": "script", "sentence_index": 3, "spec": TREE},
        {"page": 7, "source": "script", "spec": FLOW}],
    8: [{"page": 8, "source": "local", "spec": HEART}],
}


@pytest.fixture(scope="module")
def reader(app, library):
    app.session_open = wait_for_start_outcome(app) == "workspace"
    app.js("""window.automation.hideSheet?.(true); document.getElementById('launchScreen').classList.add('hidden');
              document.documentElement.classList.add('reduce-motion');
              window.automation.activeStudyBook = arguments[0]; window.automation.activePage = 7; window.automation.activeStudyMode = 'plain';
              window.automation.activeBookPageCount = 9; window.automation.activeSentence = '';
              const script = arguments[1], rows = arguments[2], inner = window.__dgInner || window.automation.invoke;
              window.__dgInner = inner;
              window.__dgCalls = [];
              window.automation.invoke = (command, args) => {
                window.__dgCalls.push(command);
                if (command === 'page_script')
                  return Promise.resolve([{ page: args.startPage, mode: 'plain_v1',
                                            sentences: args.startPage === 7 ? script : [] }]);
                if (command === 'page_diagrams') return Promise.resolve(rows[args.startPage] ?? []);
                if (command === 'answer_diagrams' || command === 'page_figures') return Promise.resolve([]);
                return inner(command, args);
              };
              window.automation.cachePages?.(arguments[0], [{ page: 7, text: script.join(' ') }, { page: 8, text: arguments[3] }]);
              window.automation.openVisualStudy();""", library, SCRIPT, {str(k): v for k, v in ROWS.items()}, HEART_TEXT)
    app.wait_for_js("return !!window.automation.StudyDiagrams", message="the diagram layer")
    app.driver.execute_async_script("arguments[arguments.length - 1](window.automation.StudyDiagrams.ready)")
    return library


def rows(app):
    return app.js("return [...document.querySelectorAll('#pageNotes > li')]"
                  ".map((li) => li.classList.contains('pn-dg') ? 'dg:' + li.dgItem.spec.type : li.className.split(' ')[0])")


def speak(app, book, page, index, text):
    app.js("window.automation.showEvent({ PageSentenceStarted: { book: arguments[0], page: arguments[1],"
           " sentence_index: arguments[2], text: arguments[3] } });", book, page, index, text)


def show_page(app, book, page):
    app.js("window.automation.activePage = arguments[0]; window.automation.pfNote.cache.clear(); window.automation.renderNotes();", page)
    wait_until(lambda: any(r.startswith("dg:") for r in rows(app)), timeout=10, message=f"the diagram cards of page {page}")


def test_script_diagrams_follow_their_note_card_and_spoken_labels_light(app, reader):
    speak(app, reader, 7, 0, SCRIPT[0])
    show_page(app, reader, 7)
    wait_until(lambda: rows(app).count("dg:flowchart") == 1, timeout=10, message="both cards")
    # Five sentences make cards of 2, 2 and 1: sentence 3 is on the second card.
    assert rows(app) == ["pn-src", "pn", "pn", "dg:tree", "pn", "dg:flowchart"]
    speak(app, reader, 7, 2, SCRIPT[2])
    lit = app.js("return [...document.querySelectorAll('#pageNotes li.pn-dg .dg-node.speaking')].map((n) => n.textContent)")
    assert lit == ["Evaporation"]
    assert app.js("return document.querySelector('#pageNotes li.dg-tree').classList.contains('dg-speaking')")
    speak(app, reader, 7, 3, SCRIPT[3])
    assert app.js("return [...document.querySelectorAll('#pageNotes .dg-node.speaking')].map((n) => n.textContent)") == \
        ["Condensation"]


def test_aa_switches_every_card_to_text(app, reader):
    app.js("document.querySelector('#pageNotes li.dg-tree .dg-tool').click();")
    assert app.js("return localStorage.getItem('tessaline.diagram-text')") == "on"
    assert app.js("return [...document.querySelectorAll('#pageNotes li.pn-dg')].map((li) => li.classList.contains('as-text'))") == \
        [True, True]
    assert app.js("return document.querySelector('#pageNotes li.dg-tree pre.dg-text').textContent") == \
        "Water cycle\n├── Evaporation\n└── Condensation"
    app.js("document.querySelector('#pageNotes li.dg-tree .dg-tool').click();")
    assert app.js("return localStorage.getItem('tessaline.diagram-text')") == "off"


def test_a_page_naming_the_chambers_shows_the_heart_lit(app, reader):
    speak(app, reader, 8, 0, HEART_TEXT)
    show_page(app, reader, 8)
    wait_until(lambda: app.js("return document.querySelectorAll('#pageNotes li.dg-template .dg-call').length") >= 2,
               timeout=10, message="the heart's labels")
    speak(app, reader, 8, 0, HEART_TEXT)
    lit = app.js("return [...document.querySelectorAll('#pageNotes li.dg-template .dg-call.speaking')].map((g) => g.dataset.part)")
    assert set(lit) == {"left_ventricle", "right_ventricle"}, lit
    stressed = app.js("return [...document.querySelectorAll('#pageNotes li.dg-template .dg-call.hl')].map((g) => g.dataset.part)")
    assert set(stressed) == {"left_atrium", "left_ventricle"}
    assert app.js("return document.querySelectorAll('#pageNotes li.dg-template .dg-glow').length") == 2
    assert app.js("return document.querySelector('#pageNotes li.dg-template .dg-title').textContent") == "Human heart"

    # The screenshot: lit label text in the accent colour, and a drawing that is not blank.
    app.js("""const card = document.querySelector('#pageNotes li.dg-template');
              card.scrollIntoView({ block: 'center' }); document.getElementById('toast')?.classList.remove('show');""")
    app.driver.execute_async_script("const done = arguments[arguments.length - 1];"
                                    "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));")
    boxes = app.js("""const k = window.devicePixelRatio || 1;
        const box = (n) => { const r = n.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map((v) => Math.round(v * k)); };
        const card = document.querySelector('#pageNotes li.dg-template');
        const image = card.querySelector('svg.dg-tpl image');
        const labels = [...card.querySelectorAll('.dg-call.speaking .dg-tl')].map(box);
        const probe = document.createElement('span'); probe.style.color = 'var(--accent)'; card.append(probe);
        const accent = getComputedStyle(probe).color; probe.remove();
        return { image: box(image), labels, accent };""")
    shot = Image.open(app.screenshot("diagram-heart.png")).convert("RGB")
    accent = tuple(int(float(v)) for v in boxes["accent"][boxes["accent"].index("(") + 1:-1].split(",")[:3])
    near = lambda p, q, t=60: sum(abs(a - b) for a, b in zip(p, q)) <= t
    for label in boxes["labels"]:
        pixels = list(shot.crop(label).getdata())
        assert any(near(p, accent) for p in pixels), f"no accent pixel in the lit label at {label}"
    drawing = shot.crop(boxes["image"]).convert("L")
    low, high = drawing.getextrema()
    assert high - low > 60, "the drawing's rectangle is blank"


def test_the_tutors_svg_keeps_its_drawing_and_nothing_hostile(app, reader):
    hostile = """<svg xmlns="http://www.w3.org/2000/svg" onload="window.__dgRan = 1" viewBox="0 0 200 100">
      <script>window.__dgRan = 2</script>
      <a href="javascript:window.__dgRan = 3"><rect width="5" height="5"/></a>
      <use href="https://example.org/x.svg#a"/>
      <rect id="t" width="10" height="10"><set attributeName="href" to="javascript:window.__dgRan=4"/></rect>
      <rect x="20" y="20" width="40" height="30" style="fill:url(https://example.org/x.png);stroke:#333"/>
      <foreignObject width="50" height="50"><img xmlns="http://www.w3.org/1999/xhtml" src="x" onerror="window.__dgRan=5"/></foreignObject>
      <circle cx="120" cy="50" r="20" onmouseover="window.__dgRan=6"/>
      <text x="10" y="90">Left label</text><text x="120" y="90">Right label</text></svg>"""
    result = app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        const li = window.automation.StudyDiagrams.card({ kind: 'answer', book: 1, page: 1, question: 'q', spec: { type: 'svg', svg: arguments[0] } });
        li.id = 'dgHostile';
        document.getElementById('pageNotes').append(li);
        li.querySelector('circle')?.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
        setTimeout(() => {
          const body = li.querySelector('.dg-body');
          const attrs = [...body.querySelectorAll('*')].flatMap((n) => [...n.attributes].map((a) => a.name + '=' + a.value));
          done({ ran: window.__dgRan ?? null,
                 tags: [...body.querySelectorAll('*')].map((n) => n.localName),
                 attrs, labels: [...body.querySelectorAll('text')].map((t) => t.textContent) });
        }, 500);""", hostile)
    assert result["ran"] is None
    for tag in ("script", "foreignobject", "foreignObject", "set", "a", "img", "image"):
        assert tag not in result["tags"], tag
    for attr in result["attrs"]:
        assert not attr.lower().startswith("on"), attr
        assert "javascript:" not in attr.lower() and "example.org" not in attr, attr
    assert {"svg", "rect", "circle", "text"} <= set(result["tags"])
    assert result["labels"] == ["Left label", "Right label"]
    app.js("document.getElementById('dgHostile').remove();")


def test_scripted_tutor_diagram_lines_reach_the_right_page(app, reader):
    if not app.session_open:
        pytest.skip("waits for the study session (start_runtime)")
    # The real commands again, and none of the stand-in answers cached.
    app.js("""window.automation.invoke = window.__dgInner; window.automation.pfNote.cache.clear(); window.automation.StudyDiagrams.forgetBook(arguments[0]);
              window.automation.hideSheet(true); window.automation.pendingStoryStart = null; window.automation.requestedLibraryMode = null;
              window.automation.selectedStoryAfterAnalysis = null; window.automation.studyPending = null;""", reader)
    assert app.call("open_book", {"bookId": reader, "startPage": 7, "endPage": 7}) == ["ok", None]
    wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
    app.js("window.automation.chooseMode('plain');")
    wait_until(lambda: app.text("pageNumber") == "07", timeout=90, message="narration of page 7")

    # The narrated script stored the diagram line as the page's script diagram.
    stored = wait_until(lambda: [r for r in app.call("page_diagrams", {"bookId": reader, "startPage": 7, "endPage": 7})[1]
                                 if r.get("source") == "script"] or None, timeout=30, message="the stored diagram")
    assert [r["spec"]["type"] for r in stored] == ["tree"]
    # Narration may have gone on past page 7 before the pause, and the notes
    # follow the page the reader shows: the reader is browsed back to page 7,
    # with the session's own state reports held so that they do not repaint
    # the notes of the page it is on.
    app.call("pause")
    with poll_held(app):
        app.js("window.automation.StudyDiagrams.forgetBook(arguments[0]); window.automation.pfNote.cache.clear(); window.automation.pagesGoTo(7);", reader)
        wait_until(lambda: (app.text("visualPageLabel") or "").startswith("PDF page 7"), timeout=20,
                   message="the reader on page 7")
        app.js("window.automation.renderNotes();")
        wait_until(lambda: "dg:tree" in rows(app), timeout=20, message="the diagram card")
        order = rows(app)
        at = order.index("dg:tree")
        assert at > 0 and order[at - 1] == "pn", order
        labels = app.js("return [...document.querySelectorAll('#pageNotes li.dg-tree .dg-node')].map((n) => n.textContent)")
        assert labels == ["Water cycle", "Evaporation", "Condensation"]
