"""Interview Studio and printed chapter exercises in the real web view: a
resume text file chosen in the file dialog becomes an interview book, a
written practice run graded by the scripted tutor is kept in the book's
history, a printed "Exercises" page lists its questions, and the chapter's
exercise offer sends the learner's choice."""
import os

import pytest

from conftest import wait_for_start_outcome
from harness import wait_until
from test_library import answer_file_dialog, calls, record_calls

LIBRARY = "book"

RESUME = """Jordan Example - Site Reliability Engineer
Eight years keeping Linux fleets healthy. Wrote deploy tools in Go and ran Kubernetes clusters.
BSc Computing. On call lead for the payments platform."""

EXERCISES = """Water cycle review
Exercises
1. What makes rain fall?
2. Where do rivers carry water?
3. Why do warm seas lose water to the air?"""


@pytest.fixture(scope="module")
def ready(app):
    outcome = wait_for_start_outcome(app)
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)
    status, value = app.call("recent_books")
    if status == "err" and "is not available in this version yet" in value:
        pytest.skip("waits for the session's library (recent_books): " + value)
    app.js("window.automation.loadRecent()")
    wait_until(lambda: app.js("return window.automation.recentBooksCache.length"), message="the library")
    return app


def write(desktop, name, text):
    path = os.path.join(desktop.root, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def interview(selector):
    """The page expression of the element `selector` in the interview dialog."""
    return "document.querySelector('.interview-panel " + selector + "')"


UPLOAD = interview('[data-interview="upload"]')
TEXT_MODE = interview('input[name="interviewMode"][value="text"]')
COUNT = interview('[data-interview="count"]')
START = interview('[data-interview="start"]')
SKIP = interview('[data-interview="skip"]')
SUBMIT = interview('[data-interview="submit"]')
NEXT = interview('[data-interview="next"]')
DONE = interview('[data-interview="done"]')
TYPED = interview(".interview-typed")
TITLE = interview(".quiz-title")
RECORDED = interview(".interview-recorded")


def test_a_resume_from_the_file_dialog_becomes_an_interview_book(ready, desktop):
    app = ready
    path = write(desktop, "jordan-resume.txt", RESUME)
    app.js("document.getElementById('interviewWithoutBook').click()")
    wait_until(lambda: app.js(f"return {UPLOAD} !== null"), message="the set-up")
    assert app.js("return document.querySelector('.interview-panel').getAttribute('aria-label')") == "Interview Studio"
    app.js(f"{UPLOAD}.click()")
    answer_file_dialog(desktop, path)
    wait_until(lambda: "✓ Resume: jordan-resume.txt" in (app.js("return document.querySelector('.interview-panel').textContent") or ""),
               timeout=60, message="the analysed resume")
    book = app.js("return window.automation.interviewSession.book")
    assert book["title"] == "Resume · Site Reliability Engineer"
    assert book["category"] == "Interviews"
    # Interview material by the learner's own choice: the kind and its mark.
    assert app.js("const key = window.automation.accountDataKey('tessaline.book-type.' + arguments[0]);"
                  "return [localStorage.getItem(key), localStorage.getItem(key + '.user')]", book["id"]) == ["interview", "1"]
    assert app.js("return window.automation.interviewSession.technologies") == ["Linux", "Go", "Kubernetes"]
    assert app.text("toast") == "Saved to your library: “Resume · Site Reliability Engineer”"


def test_a_written_run_with_one_skip_and_three_80s_scores_60(ready):
    app = ready
    book = app.js("return window.automation.interviewSession && window.automation.interviewSession.book")
    if not book or book.get("id") is None:
        pytest.skip("needs the interview book of the upload check")
    app.js(f"""{TEXT_MODE}.click();
               const count = {COUNT};
               count.value = '4'; count.dispatchEvent(new Event('input'));
               {START}.click();""")
    wait_until(lambda: app.js(f"return {TYPED} !== null"), timeout=30, message="question 1")
    assert app.js(f"return {TITLE}.textContent") == "Question 1 of 4"
    app.js(f"{SKIP}.click()")
    for n in (2, 3, 4):
        wait_until(lambda: app.js(f"return {TITLE}.textContent") == f"Question {n} of 4",
                   message=f"question {n}")
        app.js(f"const t = {TYPED}; t.value = arguments[0];"
               f"{SUBMIT}.click();", f"My interview answer {n}")
        wait_until(lambda: app.js(f"return {RECORDED} !== null"), timeout=30,
                   message=f"the feedback of question {n}")
        card = app.js(f"return {RECORDED}.textContent")
        assert "80 / 100" in card and f"“My interview answer {n}”" in card and "Coach Feedback: Clear and practical." in card
        app.js(f"{NEXT}.click()")
    wait_until(lambda: app.js(f"return {TITLE}.textContent") == "Your score: 60 / 100",
               timeout=30, message="the score")
    history = app.js("return window.automation.readInterviewHistory(arguments[0])", book["id"])
    assert len(history) == 1
    saved = history[0]
    assert [saved["score"], saved["answered"], saved["skipped"], saved["mode"]] == [60, 3, 1, "text"]
    assert [r.get("answer") for r in saved["review"]] == [None, "My interview answer 2", "My interview answer 3",
                                                          "My interview answer 4"]
    assert app.js("const v = JSON.parse(localStorage.getItem(window.automation.accountDataKey('tessaline.interview-active.' + arguments[0])));"
                  "return v.deleted === true", book["id"])
    app.js(f"{DONE}.click()")
    assert app.js("return window.automation.interviewSession") is None


def test_a_printed_exercises_page_lists_its_questions(ready, desktop):
    app = ready
    path = write(desktop, "water-exercises.txt", EXERCISES)
    status, book = app.call("import_document", {"path": path})
    assert status == "ok", book
    app.js("window.automation.loadRecent()")
    wait_until(lambda: app.js("return window.automation.recentBooksCache.some((b) => b.id === arguments[0])", book),
               message="the imported book")
    app.js("window.automation.activeStudyBook = arguments[0]; window.automation.activePage = 1; window.automation.openVisualStudy();", book)
    # The reader renders the panel for its shown page too; the newest render wins.
    app.js("window.automation.renderPageExercises(arguments[0], 1)", book)
    wait_until(lambda: app.js("return document.querySelectorAll('#pageExercises .exercise-question').length") == 3,
               timeout=15, message="the exercise questions")
    found = app.js("return [...document.querySelectorAll('#pageExercises .exercise-question summary')]"
                   ".map((s) => s.getAttribute('aria-label'))")
    assert found == ["Answer question 1: What makes rain fall?", "Answer question 2: Where do rivers carry water?",
                     "Answer question 3: Why do warm seas lose water to the air?"]
    titles = app.js("return [...document.querySelectorAll('#pageExercises .exercise-question summary')].map((s) => s.textContent)")
    assert titles == ["Question 1 · Answer", "Question 2 · Answer", "Question 3 · Answer"]
    assert app.js("return document.querySelector('#pageExercises .exercise-details summary').textContent") == \
        "Textbook exercises · PDF page 1"
    assert app.shown("pageExercises")


def test_the_chapter_offer_sends_skip(ready):
    app = ready
    book = app.js("return window.automation.activeStudyBook")
    record_calls(app)
    app.js("window.automation.showEvent({ ExerciseOffer: { book: arguments[0], page: 1, next_page: null } })", book)
    assert app.js("return document.getElementById('chapterExerciseOffer').textContent").startswith("Practise the chapter exercises?")
    app.js("document.querySelector('#chapterExerciseOffer [data-exercise=\"offer-skip\"]').click()")
    wait_until(lambda: calls(app, "choose_chapter_exercise"), message="the choice")
    assert calls(app, "choose_chapter_exercise") == [{"accept": False}]
    # The session answers with the choice; at the last chapter there is nowhere to go.
    app.js("window.automation.showEvent({ ExerciseChoice: { book: arguments[0], page: 1, next_page: null, accept: false } })", book)
    assert app.js("return document.getElementById('chapterExerciseOffer')") is None
    assert app.text("toast") == "No later chapter was detected."
