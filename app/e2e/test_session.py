"""The study session under the harness: stand-in models, no backend, the
scripted tutor. The page passes its gates and opens the session on the
library file; narration of the book's page 7 reaches the captions."""
import json
import os

import pytest

from conftest import MARKUP_TITLE, skip_without_session_commands, wait_for_start_outcome
from harness import wait_until

LIBRARY = "book"


@pytest.fixture(scope="module")
def opened(app):
    outcome = wait_for_start_outcome(app)
    skip_without_session_commands(outcome)
    return outcome


def scripted_sentences():
    with open(os.path.join(os.path.dirname(__file__), "tutor_script.json"), encoding="utf-8") as f:
        script = json.load(f)
    text = "".join(script["default"]["pieces"])
    return [s.strip() + "." for s in text.split(".") if s.strip()]


def test_the_page_opens_the_session(app, opened):
    assert opened == "workspace", opened
    assert app.text("statusText") == "Ready"
    assert app.js("return document.getElementById('statusDot').classList.contains('ready')")
    # The library already holds a book: the hint to import a first one stays away.
    wait_until(lambda: app.js("return window.automation.recentBooksCache.length") > 0, message="the listed book")
    assert app.text("toast") != "Models warmed. Import a PDF or text file to begin."
    assert app.js("return window.automation.runtimeReady") is True
    assert app.js("return window.automation.activeLibraryScope") in ("", "account.local")


def test_narration_of_page_seven_reaches_the_captions(app, opened, library):
    assert app.call("open_book", {"bookId": library, "startPage": 7, "endPage": 7}) == ["ok", None]
    wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
    assert app.text("bookTitle") == MARKUP_TITLE
    assert app.js("return window.__titleRan") is None
    assert app.call("choose_mode", {"mode": "plain", "startPage": 7}) == ["ok", None]
    wait_until(lambda: app.text("pageNumber") == "07", timeout=90, message="narration of page 7")
    assert app.text("sentenceLabel") in scripted_sentences()
