"""A first learner's road with real manuals: no tutor key saved and no
hosted backend, the key typed into the window, the Debian reference manual
(from the debian-reference-en package the setup installs) imported through
the file dialog and named as the dialog suggests, its first chapter card
studied until the first sentence is spoken, one question asked by holding
F9, and the program started again with the place remembered. Then the GNU
Octave manual (octave-doc): the first chapter its chooser offers is heard,
a chapter the tutor cannot write fails, and the next chapter opened from
the open book's contents opens the reader, narrates and listens on F9."""
import os
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from cloud_harness import start_keyring
from harness import Program, calls, record_calls, run, wait_for_polls, wait_until
from test_library import answer_file_dialog

MANUAL = "/usr/share/debian-reference/debian-reference.en.pdf"
MANUAL_PAGES = 261
FIRST_CHAPTER = ("GNU/Linux tutorials", 29, 64)
KEY = "sk-first-run-key"

OCTAVE = "/usr/share/doc/octave/octave.pdf"
# Chapter 9 "Evaluation" (pages 191-194): the tutor answers every request
# about its first page with an error, so its start fails; chapter 10
# "Statements" follows it.
FAILING_PAGE = 191
NEXT_CHAPTER_PAGE = 195
TUTOR_REPLIES = [{"when": f"[Page {FAILING_PAGE}]\\n", "status": 500,
                  "body": "{\"error\": {\"message\": \"The tutor is unavailable\"}}", "times": 60}]


@pytest.fixture(scope="module")
def first_run(desktop, library, paths, tutor):
    if not os.path.exists(MANUAL):
        pytest.skip("debian-reference-en is not installed (scripts/setup installs it)")
    start_keyring(desktop)
    env = {"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": ""}
    holder = {"env": env, "app": Program(desktop, paths.app, output_dir=paths.output, extra_env=env)}
    yield holder
    holder["app"].quit()


def speech_wav(desktop, text):
    path = os.path.join(desktop.root, "question.wav")
    run(["espeak-ng", "-w", path, text], check=True, capture_output=True)
    return path


def test_a_first_learner_imports_the_manual_studies_asks_and_comes_back(first_run, desktop, paths):
    app = first_run["app"]
    wait_until(lambda: app.shown("welcome"), timeout=60, message="the first-run screen")
    app.driver.find_element("id", "apiKeyInput").send_keys(KEY + Keys.ENTER)
    wait_until(lambda: app.shown("workspace"), timeout=90, message="the study space")
    # The hold key the other hold checks use.
    app.js("document.getElementById('rebindButton').click();")
    wait_until(lambda: app.js("return window.automation.rebinding") is True, timeout=5, message="the key capture")
    ActionChains(app.driver).send_keys(Keys.F9).perform()
    wait_until(lambda: app.js("return window.automation.rebinding") is False, timeout=5, message="the capture's end")
    assert app.call("selected_hotkey") == ["ok", [120, 0]]

    # The import, from the file dialog to the naming dialog.
    started = time.monotonic()
    app.js("document.getElementById('importButton').click();")
    wait_until(lambda: app.text("statusText") == "Choose a document…", timeout=15, message="the file dialog to open")
    answer_file_dialog(desktop, MANUAL)
    wait_until(lambda: app.shown("titleOverlay"), timeout=240, message="the naming dialog")
    print(f"the manual reached the naming dialog in {time.monotonic() - started:.1f} s")
    suggested = app.js("return [...document.querySelectorAll('#titleChips .title-chip.is-suggested')]"
                       ".map((c) => c.dataset.title)")
    assert suggested == ["Debian Reference"]
    assert app.js("return document.getElementById('titleInput').value") == "Debian Reference"
    assert app.js("return document.getElementById('importType').value") == "study"
    assert app.js("return document.getElementById('titleSubject').value") != "Interviews"
    app.driver.find_element("id", "titleKeep").click()

    # The chooser lists the manual's own chapters; the first card is studied.
    wait_until(lambda: app.shown("sectionOverlay") and app.text("sectionSummary") != "Loading contents…",
               timeout=90, message="the chooser of the manual")
    assert not app.js("return !!document.querySelector('.interview-overlay')")
    cards = app.js("""return [...document.querySelectorAll('#sectionChoices .section-choice')].map((c) => [
                        c.querySelector('.eyebrow').textContent, c.querySelector('.section-title').textContent,
                        Number(c.dataset.startPage), Number(c.dataset.endPage)])""")
    chapters = [(title, start, end) for kind, title, start, end in cards if kind == "chapter"]
    assert chapters[0] == FIRST_CHAPTER
    assert [start for _, start, _ in chapters[:4]] == [29, 65, 104, 114]
    assert cards[0][1:] == list(FIRST_CHAPTER)
    book = app.js("return window.automation.currentBook")
    record_calls(app)
    app.js("""window.__spoken = [];
              const shown = window.automation.showEvent;
              window.automation.showEvent = (e) => { if (e && e.PageSentenceStarted) window.__spoken.push(e.PageSentenceStarted); return shown(e); };""")
    app.js("document.querySelectorAll('#sectionChoices .section-choice')[0].click();")
    wait_until(lambda: app.shown("modeOverlay"), timeout=30, message="the style sheet")
    wait_until(lambda: not app.js("return document.getElementById('modeLanguage').disabled"), timeout=20,
               message="the language settings")
    app.js("document.querySelector('.mode-choice[data-mode=\"brief\"]').click();"
           "document.getElementById('modeApplyContinue').click();")
    wait_until(lambda: calls(app, "open_book"), timeout=30, message="open_book")
    assert calls(app, "open_book") == [{"bookId": book, "startPage": FIRST_CHAPTER[1], "endPage": FIRST_CHAPTER[2]}]
    wait_until(lambda: app.js("return window.__spoken.length > 0"), timeout=120, message="the first spoken sentence")
    first = app.js("return window.__spoken[0]")
    assert first["page"] == FIRST_CHAPTER[1]
    wait_until(lambda: app.js("return window.automation.currentState") == "Narrating", timeout=60, message="narration")

    # One question, held on F9 while it is spoken into the microphone.
    wav = speech_wav(desktop, "what is evaporation")
    env = desktop.environment()
    run(["xdotool", "keydown", "F9"], env=env, check=True)
    try:
        wait_for_polls(app, lambda: app.js("return window.automation.currentState") in ("Listening", "Ducked"),
                       message="the listening state")
        run(["paplay", "--device=testsink", wav], env=env, check=True)
        time.sleep(0.4)
    finally:
        run(["xdotool", "keyup", "F9"], env=env, check=True)
    wait_until(lambda: (app.text("transcript") or "").strip() not in ("", "Listening…"), timeout=30,
               message="the transcript")
    wait_until(lambda: app.js("return document.getElementById('answerLog').children.length") > 0, timeout=60,
               message="the answer")
    # Narration goes on through the chapter after the answer: the place is
    # wherever it stands when the learner quits.
    app.call("pause")
    status, place = app.call("book_progress", {"bookId": book})
    assert status == "ok" and FIRST_CHAPTER[1] <= place["page"] <= FIRST_CHAPTER[2]

    # Quit from the tray and start again: the key is kept, the place too.
    app.quit()
    app = first_run["app"] = Program(desktop, paths.app, output_dir=paths.output, extra_env=first_run["env"])
    wait_until(lambda: app.shown("workspace"), timeout=90, message="the study space after the restart")
    assert not app.shown("welcome")
    wait_until(lambda: app.shown("continueCard") and "Debian Reference" in (app.text("continueCard") or ""),
               timeout=30, message="the continue card")
    card = app.text("continueCard")
    assert f"page {place['page']} of {MANUAL_PAGES}" in card
    assert app.call("book_progress", {"bookId": book}) == ["ok", place]


def chooser_cards(app):
    return app.js("""return [...document.querySelectorAll('#sectionChoices .section-choice')].map((c) => [
                       c.querySelector('.eyebrow').textContent, c.querySelector('.section-title').textContent,
                       Number(c.dataset.startPage), Number(c.dataset.endPage)])""")


def stage_phase(app):
    return app.js("return document.getElementById('detailOverlay').dataset.phase")


def apply_brief_style(app):
    wait_until(lambda: app.shown("modeOverlay"), timeout=30, message="the style sheet")
    wait_until(lambda: not app.js("return document.getElementById('modeLanguage').disabled"), timeout=20,
               message="the language settings")
    app.js("document.querySelector('.mode-choice[data-mode=\"brief\"]').click();"
           "document.getElementById('modeApplyContinue').click();")


def hold_f9_until_listening(app, desktop):
    env = desktop.environment()
    run(["xdotool", "keydown", "F9"], env=env, check=True)
    try:
        wait_for_polls(app, lambda: app.js("return window.automation.currentState") in ("Listening", "Ducked"),
                       message="the listening state")
        # The learner sees it in the reader: the talk control, uncovered, and the state chip.
        wait_until(lambda: app.js("""const talk = document.getElementById('talkButton');
                                     const r = talk.getBoundingClientRect();
                                     const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                                     return talk.classList.contains('listening') && !!top && talk.contains(top);""")
                   and app.text("statePill") == "LISTENING", timeout=5, message="the listening sign")
    finally:
        run(["xdotool", "keyup", "F9"], env=env, check=True)


def test_octave_offers_taught_chapters_and_a_failed_chapter_lets_the_next_one_play(first_run, desktop, paths):
    if not os.path.exists(OCTAVE):
        pytest.skip("octave-doc is not installed (scripts/setup installs it)")
    app = first_run["app"]
    wait_until(lambda: app.shown("workspace"), timeout=90, message="the study space")
    app.js("document.getElementById('importButton').click();")
    wait_until(lambda: app.text("statusText") == "Choose a document…", timeout=15, message="the file dialog to open")
    answer_file_dialog(desktop, OCTAVE)
    wait_until(lambda: app.shown("titleOverlay"), timeout=240, message="the naming dialog")
    app.driver.find_element("id", "titleKeep").click()
    wait_until(lambda: app.shown("sectionOverlay") and app.text("sectionSummary") != "Loading contents…",
               timeout=90, message="the chooser of the manual")
    book = app.js("return window.automation.currentBook")

    # Nothing the chooser offers is front matter: not the Preface of pages
    # 17-22, whose acknowledgements run on to page 21, nor any part of it.
    status, sections = app.call("book_sections", {"bookId": book})
    assert status == "ok"
    refused = {(s["start_page"], s["end_page"]) for s in sections if s["front_matter"]}
    assert any(start <= 17 <= end for start, end in refused)
    cards = chooser_cards(app)
    assert cards and not {(start, end) for _, _, start, end in cards} & refused
    first = cards[0]
    assert first[2] > 22, first

    record_calls(app)
    app.js("""window.__spoken = []; window.__states = [];
              const shown = window.automation.showEvent;
              window.automation.showEvent = (e) => {
                if (e && e.PageSentenceStarted) window.__spoken.push(e.PageSentenceStarted);
                return shown(e);
              };""")
    app.js("document.querySelectorAll('#sectionChoices .section-choice')[0].click();")
    apply_brief_style(app)
    wait_until(lambda: app.js("return window.__spoken.length > 0"), timeout=120, message="the first chapter's sentence")
    assert first[2] <= app.js("return window.__spoken[0].page") <= first[3]
    assert not app.js("const bar = document.getElementById('studyRetry'); return !!bar && !bar.classList.contains('hidden')")
    app.call("pause")
    wait_until(lambda: app.js("return window.automation.currentState") == "Paused(Narration)", timeout=15,
               message="the pause")

    # A chapter the tutor cannot write: its start fails with Retry offered.
    app.js("window.automation.showLibraryTab(false)")
    spine = f"#shelves .spine[data-book-id='{book}'], #recentBooks .spine[data-book-id='{book}']"
    wait_until(lambda: app.js("return !!document.querySelector(arguments[0])", spine), timeout=15,
               message="the manual's spine")

    def open_chapter(start_page):
        app.js("document.querySelector(arguments[0]).click();", spine)
        wait_until(lambda: stage_phase(app) == "open", timeout=20, message="the open book")
        wait_until(lambda: app.js("return document.querySelectorAll('#detailOverlay .toc-row').length") > 0,
                   timeout=30, message="the contents")
        row = f"#detailOverlay .toc-row[data-start-page='{start_page}']"
        if not app.js("return !!document.querySelector(arguments[0])", row):
            app.js("""const field = document.getElementById('tocSearch');
                      field.value = arguments[0]; field.dispatchEvent(new Event('input'));""", str(start_page))
            wait_until(lambda: app.js("return !!document.querySelector(arguments[0])", row), timeout=10,
                       message=f"the contents row of page {start_page}")
        app.js("document.querySelector(arguments[0]).click();", row)
        apply_brief_style(app)

    spoken_before = app.js("return window.__spoken.length")
    open_chapter(FAILING_PAGE)
    wait_until(lambda: app.js("const bar = document.getElementById('studyRetry');"
                              "return !!bar && !bar.classList.contains('hidden')"), timeout=90,
               message="the failed start")
    assert app.shown("studyRetryButton") and not app.shown("studyChooseButton")
    assert app.js("return window.automation.currentState") == "Error(PreparationFailed)"
    assert app.js("return window.__spoken.length") == spoken_before

    # Back to the library: the failure stays with the book it was for.
    app.js("window.automation.showLibraryTab(false)")
    wait_until(lambda: not app.shown("studyRetry"), timeout=10, message="the failure's bar to go with its book")

    # The next chapter from the open book's contents opens the reader and
    # plays. The session takes a moment to take a start up (a busy or slow
    # computer): meanwhile it still reports the failure before.
    app.js("""const inner = window.automation.invoke;
              window.automation.invoke = (command, args) => command !== 'open_book' ? inner(command, args)
                : new Promise((resolve) => setTimeout(resolve, 500)).then(() => inner(command, args));""")
    open_chapter(NEXT_CHAPTER_PAGE)
    wait_until(lambda: app.shown("visualOverlay") and stage_phase(app) == "hidden", timeout=60,
               message="the reader")
    wait_until(lambda: app.js("return window.__spoken.slice(arguments[0]).some((s) => s.page >= arguments[1])",
                              spoken_before, NEXT_CHAPTER_PAGE), timeout=120, message="the next chapter's sentence")
    assert not app.shown("studyRetry")
    assert app.text("statePill") == "NARRATING"
    assert app.js("return window.automation.currentState") == "Narrating"
    hold_f9_until_listening(app, desktop)
    app.call("pause")
