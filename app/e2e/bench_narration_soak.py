"""Benchmark (not a test; run by hand: `make soak-bench`, which builds and runs
it without the sanitizers): narration page after page through a long book in
the real web view, with the reader open, for ten minutes after a minute of
warm-up. Every few seconds it reads the resident memory of the program and of
its web process from /proc, and reports each one's growth per hour (the
slope of a least-squares line through the samples) against the goals: the
web process under 100 MB an hour, the program under 50 MB an hour.

The program's figure means something only without the sanitizers: their
allocator holds freed memory back and keeps a record of every allocation
site, so in the sanitizer build (`cmake --build build/test --target
ui_narration_soak_bench`) it grows on its own. There the hold-back is turned
off, and the report says which build it measured.

QD_SOAK_SECONDS and QD_SOAK_WARM_UP_SECONDS change the two spans, and
QD_SOAK_BOOK_PAGES the book's length (4000, enough for ten minutes);
QD_SOAK_PAGE_TURNS=off narrates without turn animations, to tell their
share from the rest. QD_SOAK_PROBE tells growth that follows pages from
growth that follows time:
  narrate  (the default) short pages, two or more a second;
  long     pages ten times as long in the reader (the scripted tutor's
           lesson for each, and so the pace, stays the same);
  paused   narration paused on its first page, the state poll running;
  idle     no book open: the workspace and its state poll alone;
  quiet    idle with the poll held (its timer runs, asking nothing);
  bridge   idle with the poll's timer asking the core through the bare
           bridge, past the page's own call wrapper;
  promise  idle with the poll's timer making the bridge's JavaScript
           garbage (a message, a promise, a parsed answer) and no message;
  apply    idle with the poll's timer handing the page the state event a
           tick brings, without asking the core.
The report gives the growth per hour and, where pages were narrated, per
page, and the machine's load at the start and the end; its JSON file in the
output folder holds the samples too. JSC_* variables
(the JavaScript engine's options) are handed on to the program and its web
process, and so are the variables of QD_SOAK_ENV, a JSON object, to
try the web view's own switches (QD_SOAK_ENV='{"WEBKIT_SKIA_CPU_PAINTING_THREADS": "1"}')."""
import json
import os
import subprocess
import time

import pytest

from conftest import fill_data_folder, wait_for_start_outcome
from harness import Program, wait_until
from memory_growth import per_hour, rss_mb

# Narration passes two or more of these short pages a second; the book must
# outlast the soak, or its end is measured instead.
BOOK_PAGES = int(os.environ.get("QD_SOAK_BOOK_PAGES", 4000))

WARM_UP_S = float(os.environ.get("QD_SOAK_WARM_UP_SECONDS", 60))
SOAK_S = float(os.environ.get("QD_SOAK_SECONDS", 600))
SAMPLE_S = 5.0
PROBE = os.environ.get("QD_SOAK_PROBE", "narrate")
IDLE_PROBES = ("idle", "quiet", "bridge", "promise", "apply")
assert PROBE in ("narrate", "long", "paused") + IDLE_PROBES, PROBE
GOAL_MB_PER_HOUR = {"web": 100.0, "native": 50.0}

# Words for the book's pages: a line the importer finds on many pages is a
# running header and is dropped (numbers do not count), so every page is
# made of its own choice of words.
SUBJECTS = ("clouds", "rivers", "glaciers", "marshes", "oceans", "springs", "lakes", "deltas", "storms", "aquifers",
            "estuaries", "geysers")
ACTIONS = ("gather", "release", "carry", "store", "warm", "cool", "filter", "scatter", "hold", "feed", "shape",
           "move")
OBJECTS = ("vapour", "sediment", "salt", "heat", "pollen", "minerals", "seeds", "ice", "light", "nutrients", "sand",
           "gases")
SEASONS = ("spring", "summer", "autumn", "winter")


def page_text(page):
    n = page - 1
    subject = SUBJECTS[n % 12]
    action = ACTIONS[(n // 12) % 12]
    thing = OBJECTS[(n // 144) % 12]
    season = SEASONS[(n // 1728) % 4]
    return (f"Here {subject} {action} {thing} through the {season}. "
            f"What the {subject} {action} in {season} shapes the {thing} of the land below them.")


def long_page_text(page):
    """Ten times the short page: its own pair of sentences, then nine more
    pairs whose words turn from it, so no sentence repeats on a page."""
    n = page - 1
    pairs = [page_text(page)]
    for k in range(1, 10):
        subject, action, thing = SUBJECTS[(n + k) % 12], ACTIONS[(n + 3 * k) % 12], OBJECTS[(n + 5 * k) % 12]
        pairs.append(f"Then {subject} {action} the {thing} again, and part {k} of the story of the {thing} goes on.")
    return " ".join(pairs)


@pytest.fixture(scope="module")
def library(desktop, paths, stand_in_models, tmp_path_factory):
    """A book of BOOK_PAGES pages, each with words of its own."""
    fill_data_folder(desktop, paths, stand_in_models, None)
    texts = tmp_path_factory.mktemp("soak") / "pages.txt"
    text_of = long_page_text if PROBE == "long" else page_text
    texts.write_text("".join(text_of(p) + "\n" for p in range(1, BOOK_PAGES + 1)), encoding="utf-8")
    out = subprocess.run([paths.library_fixture, "--page-texts", str(texts), desktop.data_dir, "Water cycle.pdf",
                          str(BOOK_PAGES)], check=True, capture_output=True, text=True)
    return int(out.stdout.strip())


@pytest.fixture(scope="module")
def app(desktop, library, paths, tutor):
    """The program, as the web-view tests start it. In the sanitizer build
    freed memory is held back for a while to catch late uses; that alone
    grows the program by up to 256 MB, so it is let go at once here."""
    options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0",
                                     "thread_local_quarantine_size_kb=0"]))
    extra = {"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e", "ASAN_OPTIONS": options}
    # The engine's own options (JSC_logGC and the like) reach the web process.
    extra.update({k: v for k, v in os.environ.items() if k.startswith("JSC_")})
    extra.update(json.loads(os.environ.get("QD_SOAK_ENV", "{}")))
    program = Program(desktop, paths.app, output_dir=paths.output, extra_env=extra)
    yield program
    program.quit()


def sanitized(pid):
    """Whether the process runs with the address sanitizer's allocator."""
    try:
        with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
            return any("libasan" in line for line in f)
    except OSError:
        return False


def test_ten_minutes_of_narration(app, library, paths):
    assert wait_for_start_outcome(app, timeout=120) == "workspace"
    turns = os.environ.get("QD_SOAK_PAGE_TURNS", "on")
    if turns == "off":
        app.js("localStorage.setItem(window.automation.accountDataKey('tessaline.page-turn'), 'off');")
    if PROBE == "quiet":
        app.js("window.automation.poll = () => {};")
    elif PROBE == "bridge":
        app.js("window.automation.poll = () => window.__SHELL__.invoke('runtime_tick').catch(() => {});")
    elif PROBE == "promise":
        app.js("""window.automation.poll = () => Promise.resolve(JSON.stringify({ token: 'x'.repeat(48), cmd: 'runtime_tick', args: {} }))
                      .then(() => JSON.parse('{"ok":[{"State":"Idle"}]}').ok);""")
    elif PROBE == "apply":
        app.js("window.automation.poll = () => window.automation.showEvent({ State: window.automation.currentState });")
    if PROBE not in IDLE_PROBES:
        assert app.call("open_book", {"bookId": library, "startPage": 1, "endPage": BOOK_PAGES}) == ["ok", None]
        wait_until(lambda: app.shown("modeOverlay"), timeout=120, message="the style choice")
        app.js("window.automation.chooseMode('plain', 1);")
        wait_until(lambda: app.js("return window.automation.activePage > 0 && window.automation.currentState === 'Narrating'"), timeout=180,
                   message="narration")
    if PROBE == "paused":
        assert app.call("pause")[0] == "ok"
        wait_until(lambda: app.js("return window.automation.currentState.startsWith('Paused')"), timeout=30,
                   message="narration paused")
    program, web = app.pid(), app.web_processes()
    assert web, "the program has no web process"

    started = time.monotonic()
    samples = {"web": [], "native": []}
    pages, elements, first_page = set(), [], None
    page_at = []  # (seconds, page) through the soak
    load = [os.getloadavg()[0]]
    while True:
        now = time.monotonic() - started
        if now > WARM_UP_S + SOAK_S:
            break
        state = app.js("""return { page: window.automation.activePage, state: window.automation.currentState,
                                   elements: document.getElementsByTagName('*').length };""")
        pages.add(state["page"])
        if now >= WARM_UP_S:
            if first_page is None:
                first_page = state["page"]
            samples["native"].append((now, rss_mb(program)))
            samples["web"].append((now, sum(rss_mb(p) for p in web)))
            elements.append(state["elements"])
            page_at.append((now, state["page"]))
        time.sleep(SAMPLE_S)
    # Counted once: this web view keeps every animation the page has asked
    # about for good, so counting them at each sample would grow the page.
    animations = app.js("return document.getAnimations().length")
    load.append(os.getloadavg()[0])
    soak_pages = max(pages) - first_page

    report = {
        "warm_up_s": WARM_UP_S,
        "soak_s": SOAK_S,
        "page_turns": turns,
        "probe": PROBE,
        "build": "sanitizers" if sanitized(program) else "no sanitizers",
        "load_at_start_and_end": [round(x, 1) for x in load],
        "pages_narrated": len(pages - {0}),
        "last_page": max(pages),
        "pages_in_soak": soak_pages,
        "elements": [min(elements), max(elements)],
        "animations_at_end": animations,
    }
    for name, series in samples.items():
        report[name] = {
            "first_mb": round(series[0][1], 1),
            "last_mb": round(series[-1][1], 1),
            "mb_per_hour": round(per_hour(series), 1),
            "goal_mb_per_hour": GOAL_MB_PER_HOUR[name],
            "kb_per_page": round(per_hour(series) / 3600.0 * SOAK_S * 1024 / soak_pages, 1) if soak_pages else None,
        }
    report["samples"] = samples
    with open(os.path.join(paths.output, "narration-soak-bench.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2)
    print(f"\nnarration soak ({PROBE}): {soak_pages} pages in the soak (to page {report['last_page']}), "
          f"{report['elements'][0]}–{report['elements'][1]} elements, "
          f"{animations} animations at the end, page turns {turns}, "
          f"{report['build']}, load {load[0]:.1f} → {load[1]:.1f}")
    for name in ("web", "native"):
        r = report[name]
        verdict = "within" if r["mb_per_hour"] < r["goal_mb_per_hour"] else "OVER"
        per_page = f", {r['kb_per_page']} KB a page" if r["kb_per_page"] is not None else ""
        print(f"  {name}: {r['first_mb']} → {r['last_mb']} MB, {r['mb_per_hour']} MB an hour{per_page} "
              f"({verdict} the goal of {r['goal_mb_per_hour']:.0f})")
    if PROBE in ("narrate", "long"):
        # A soak in which narration stood still, ran out of book or stopped
        # before its end (the tutor's replies ran out, say) measured something else.
        assert report["pages_narrated"] >= 20 if PROBE == "narrate" else soak_pages >= 5, report
        assert report["last_page"] < BOOK_PAGES, report
        last_minute = [page for t, page in page_at if t >= page_at[-1][0] - 60]
        assert max(last_minute) > min(last_minute), ("narration stood still in the soak's last minute", report)
    elif PROBE == "paused":
        assert soak_pages == 0, report
