"""A tutor like a model on a processor: its first words for page 7 come 90 s
after the request, with the headers at once. The page says the tutor is
still writing once 10 s have passed without words, waits without a retry
bar, and the chapter narrates when the words come."""
import time

import pytest

from harness import wait_until
from tutor_start import narrate_chapter, narrating, ready_to_study

LIBRARY = "book"
FIRST_WORDS_S = 90
TUTOR_REPLIES = [{
    "when": "Page 7\\n\\n<page>",
    "first_piece_ms": FIRST_WORDS_S * 1000,
    "pieces": ["Page seven explains how warm seas lose water to the air. ", "The vapour rises and cools."],
}]


@pytest.fixture(scope="module")
def ready(app):
    return ready_to_study(app)


def test_a_first_token_after_90_seconds_still_narrates_the_chapter(ready, library):
    app = ready
    started = time.monotonic()
    narrate_chapter(app, library, 7, 9)
    still = wait_until(lambda: (app.text("activityText") or "").startswith("The tutor is still writing page 7 · ")
                       and app.text("activityText"), timeout=40, message="the page saying the tutor is still writing")
    waited = time.monotonic() - started
    assert waited >= 9, waited
    assert not app.shown("studyRetry")
    wait_until(lambda: app.text("notesSkeletonText") == "The tutor is still writing this page. A model on your own "
               "computer can take a minute or more.", timeout=5, message="the notes panel's words",
               seen=lambda: app.text("notesSkeletonText"))
    for size in ((1080, 760), (1440, 900)):
        app.driver.set_window_size(*size)
        app.screenshot(f"slow-tutor-still-writing-{size[0]}x{size[1]}.png")

    wait_until(lambda: narrating(app, 7) or app.shown("studyRetry"), timeout=FIRST_WORDS_S + 90,
               message="narration of page 7")
    assert not app.shown("studyRetry"), app.text("studyRetryText")
    assert time.monotonic() - started >= FIRST_WORDS_S - 5
    assert app.text("sentenceLabel") in ("Page seven explains how warm seas lose water to the air.",
                                         "The vapour rises and cools.")
    wait_until(lambda: app.js("return window.automation.activePage") >= 8, timeout=90, message="narration of page 8")
