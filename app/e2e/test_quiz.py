"""The question quiz in the real web view: questions from the scripted tutor
over the stored book's page 7, answered by click and by typing, open answers
graded by the tutor (70 counts, 69 does not), and the result kept in Study
history across a restart. The quiz switches the session's quiz microphone
input on, so the checks wait for set_quiz_input."""
import pytest
from PIL import Image

from conftest import MARKUP_TITLE, wait_for_start_outcome
from harness import Program, wait_until
from layout import SIZES, resize

LIBRARY = "book"
# True-or-false questions meet a tutor that turns the key down.
TUTOR_REPLIES = [{"when": "Create true-or-false statements", "status": 401,
                  "body": '{"error":{"message":"Incorrect API key provided: sk-test****e2e","code":"invalid_api_key"}}'}]


class Running:
    """The program of this module; the restart check replaces it."""

    def __init__(self, desktop, paths, tutor):
        self.desktop, self.paths, self.tutor = desktop, paths, tutor
        self.program = None

    def start(self):
        self.program = Program(self.desktop, self.paths.app, output_dir=self.paths.output,
                               extra_env={"OPENAI_BASE_URL": self.tutor, "OPENAI_API_KEY": "sk-test-e2e"})
        return self.program

    def stop(self):
        if self.program is not None:
            self.program.quit()
            self.program = None


@pytest.fixture(scope="module")
def running(desktop, library, paths, tutor):
    holder = Running(desktop, paths, tutor)
    holder.start()
    yield holder
    holder.stop()


@pytest.fixture(scope="module")
def ready(running):
    app = running.program
    outcome = wait_for_start_outcome(app)
    if outcome != "workspace":
        pytest.skip("waits for the study session (start_runtime): " + outcome)
    status, value = app.call("set_quiz_input", {"active": False})
    if status == "err" and "is not available in this version yet" in value:
        pytest.skip("waits for set_quiz_input: " + value)
    status, value = app.call("recent_books")
    if status == "err" and "is not available in this version yet" in value:
        pytest.skip("waits for the session's library (recent_books): " + value)
    app.js("window.automation.loadRecent()")
    wait_until(lambda: app.js("return window.automation.recentBooksCache.length"), message="the library")
    return app


def set_up_quiz(app, book, question_format):
    app.js("window.automation.openQuestionQuiz(arguments[0], 7, 7)", book)
    wait_until(lambda: app.js("const b = document.querySelector('.question-quiz [data-quiz=\"start\"]');"
                              "return b && !b.disabled"), message="the quiz set-up")
    assert app.js("return document.querySelector('.question-quiz .eyebrow').textContent") == "QUIZ · PAGES 7–7"
    # Two questions of the asked type.
    app.js("""const panel = document.querySelector('.question-quiz');
              const pick = (label, value) => {
                const field = [...panel.querySelectorAll('.quiz-field')].find((f) => f.firstChild.textContent === label);
                const control = field.querySelector('select, input');
                control.value = value;
                control.dispatchEvent(new Event(control.tagName === 'SELECT' ? 'change' : 'input'));
              };
              pick('Question type', arguments[0]);
              pick('Number of questions', '2');""", question_format)
    # Typing a number is choosing one's own length.
    assert app.js("""const field = [...document.querySelectorAll('.question-quiz .quiz-field')]
                       .find((f) => f.firstChild.textContent === 'Quiz length');
                     return field.querySelector('select').value""") == "custom"
    app.js("document.querySelector('.question-quiz [data-quiz=\"start\"]').click()")


def open_quiz(app, book, question_format):
    set_up_quiz(app, book, question_format)
    wait_until(lambda: app.js("return document.querySelector('.question-quiz.is-question') !== null"), timeout=30,
               message="the first question")


def question_title(app):
    return app.js("return document.querySelector('.question-quiz .quiz-title').textContent")


def wait_for_result(app):
    wait_until(lambda: app.js("return document.querySelector('.question-quiz.is-result') !== null"), timeout=30,
               message="the result screen")
    return app.js("""const p = document.querySelector('.question-quiz');
                     return { title: p.querySelector('.quiz-title').textContent,
                              tally: p.querySelector('.quiz-tally').textContent,
                              review: [...p.querySelectorAll('.quiz-review')].map((r) => r.className),
                              text: p.textContent };""")


def test_a_multiple_choice_quiz_is_answered_by_click(ready, library, paths):
    app = ready
    open_quiz(app, library, "multiple_choice")
    assert question_title(app) == "Question 1 of 2"
    choices = app.js("return [...document.querySelectorAll('.question-quiz [data-quiz-choice]')].map((b) => b.textContent)")
    # The batch comes shuffled; the first choice is right in both questions.
    assert choices in (["A. It rises and cools", "B. It sinks to the floor", "C. It turns to salt", "D. It stays still"],
                       ["A. Water", "B. Sand", "C. Salt", "D. Light"])
    assert app.js("return document.querySelector('.question-quiz [data-quiz=\"next\"]').disabled")

    # The dialog sits inside the window over the dimmed workspace, once the
    # backdrop's fade and the panel's rise have ended.
    app.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const overlay = document.querySelector('.question-quiz-overlay');"
        "Promise.all(overlay.getAnimations({ subtree: true }).map((a) => a.finished.catch(() => null)))"
        "  .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));")
    box = app.js("const r = document.querySelector('.question-quiz').getBoundingClientRect();"
                 "return [r.left, r.top, r.right, r.bottom, window.innerWidth, window.innerHeight, window.devicePixelRatio];")
    left, top, right, bottom, width, height, scale = box
    assert 0 <= left < right <= width and 0 <= top < bottom <= height
    assert app.js("const o = document.querySelector('.question-quiz-overlay').getBoundingClientRect();"
                  "return o.left === 0 && o.top === 0 && o.width === window.innerWidth && o.height === window.innerHeight")

    # The blurred backdrop can reach the screen a few frames after the
    # layout: the pixels are read until they are drawn.
    def drawn():
        shot = Image.open(app.screenshot("quiz-question.png")).convert("RGB")
        inside = shot.getpixel((int((left + 12) * scale), int((bottom - 6) * scale)))
        outside = shot.getpixel((int(4 * scale), int((height - 4) * scale)))
        # the dialog's own light surface over the workspace behind it, dimmed
        return (min(inside) > 235 and max(outside) < 200) or None, (inside, outside)

    wait_until(lambda: drawn()[0], timeout=10, interval=0.2, message=f"the dialog over the dimmed workspace {drawn()[1]}")

    app.js("document.querySelector('.question-quiz [data-quiz-choice=\"0\"]').click()")
    assert app.js("return document.querySelector('.question-quiz [data-quiz-choice=\"0\"]').classList.contains('selected')")
    app.js("document.querySelector('.question-quiz [data-quiz=\"next\"]').click()")
    wait_until(lambda: question_title(app) == "Question 2 of 2", message="the second question")
    assert app.js("return document.querySelector('.question-quiz [data-quiz=\"next\"]').textContent") == "Finish quiz"
    app.js("document.querySelector('.question-quiz [data-quiz-choice=\"2\"]').click()")
    app.js("document.querySelector('.question-quiz [data-quiz=\"next\"]').click()")
    result = wait_for_result(app)
    assert result["title"] == "Your score: 50 / 100"
    assert result["tally"] == "1 correct · 1 incorrect · 0 unanswered · 2 questions · medium difficulty"
    assert result["review"] == ["quiz-review is-correct", "quiz-review is-incorrect"]
    assert "Your first result for this quiz setup." in result["text"]
    assert "Saved to Study history → Quiz results." in result["text"]
    app.js("document.querySelector('.question-quiz [data-quiz=\"done\"]').click()")
    assert app.js("return document.querySelector('.question-quiz-overlay')") is None
    assert app.js("return window.automation.questionQuiz") is None


def test_a_refused_key_reads_in_the_learners_words(ready, library):
    app = ready
    set_up_quiz(app, library, "true_false")
    line = wait_until(lambda: app.js("const l = document.querySelector('.question-quiz .error-line');"
                                     "return l && l.textContent"), timeout=30, message="the set-up's error line")
    # What happened and what to do; the server's own words stay in the log.
    assert line == ("Could not prepare quiz: The tutor did not accept your API key (HTTP 401). "
                    "Choose Log out in the profile menu, then enter a working key"), line
    for width, height in SIZES:
        resize(app, width, height)
        app.js("document.querySelector('.question-quiz .error-line').scrollIntoView({ block: 'center' })")
        app.at_rest()
        app.screenshot(f"quiz-refused-key-{width}x{height}.png")
    app.js("document.querySelector('.question-quiz [data-quiz=\"close\"]').click()")
    wait_until(lambda: app.js("return window.automation.questionQuiz === null"), message="the quiz to close")


def test_open_answers_are_typed_and_graded_from_70(ready, library):
    app = ready
    open_quiz(app, library, "open")
    typed = "document.querySelector('.question-quiz .quiz-typed')"
    app.js(f"{typed}.value = arguments[0]; {typed}.dispatchEvent(new Event('input'));", "The vapour rises and cools")
    app.js("document.querySelector('.question-quiz [data-quiz=\"submit-typed\"]').click()")
    wait_until(lambda: question_title(app) == "Question 2 of 2", message="the second question")
    app.js(f"{typed}.value = arguments[0]; {typed}.dispatchEvent(new Event('input'));", "Warm seas lose heat")
    app.js("document.querySelector('.question-quiz [data-quiz=\"next\"]').click()")
    result = wait_for_result(app)
    assert result["title"] == "Your score: 50 / 100"
    assert result["review"] == ["quiz-review is-correct", "quiz-review is-incorrect"]
    assert "Score: 70 / 100 · That is the main idea." in result["text"]
    assert "Score: 69 / 100 · Close: they lose water." in result["text"]
    assert "Answers scored 70 or higher count as correct." in result["text"]
    # The tutor's text reached the page as text.
    assert app.js("return document.querySelector('.question-quiz b, .question-quiz img')") is None
    # The saved result leads to the library's study history, the quiz closed.
    app.js("document.querySelector('.question-quiz [data-quiz=\"history\"]').click()")
    assert app.js("return document.querySelector('.question-quiz-overlay')") is None
    assert app.shown("historyPane") and not app.shown("libraryPane")
    assert app.text("libraryPanelHeading") == "Study history"


def test_results_stay_in_study_history_after_a_restart(ready, running, library):
    running.stop()
    app = running.start()
    outcome = wait_for_start_outcome(app)
    assert outcome == "workspace", outcome
    app.js("window.automation.loadRecent()")
    wait_until(lambda: app.js("return window.automation.recentBooksCache.length"), message="the library")
    app.js("document.getElementById('historyTab').click()")
    wait_until(lambda: app.js("return document.querySelectorAll('#recentHistory .quiz-result-card').length") == 2,
               timeout=15, message="the quiz results in Study history")
    cards = app.js("return [...document.querySelectorAll('#recentHistory .quiz-result-card')].map((c) => c.textContent)")
    assert all(card.startswith(f"{MARKUP_TITLE} · 50 / 100") for card in cards)
    assert all("1 / 2 correct · 1 missed · View answers" in card for card in cards)
    assert app.js("return document.querySelector('#recentHistory .quiz-results h3').textContent") == "Quiz results"
    assert app.js("return window.__titleRan") is None
