"""Starting a chapter's narration as the learner does, through the page's own
start (the style sheet's choice of the chapter's pending start), so that the
page watches the start and shows its badge, its retry bar and its errors."""
from conftest import wait_for_start_outcome
from harness import wait_until


def ready_to_study(app):
    """The program once its study space is open, with motion reduced."""
    outcome = wait_for_start_outcome(app, timeout=90)
    assert outcome == "workspace", outcome
    app.js("document.documentElement.classList.add('reduce-motion');")
    return app


def narrate_chapter(app, book, first, last, style="plain"):
    """Opens pages first..last of the book in the style, from the style
    sheet's pending start."""
    app.js("window.automation.loadRecent();")
    wait_until(lambda: app.js("return window.automation.recentBooksCache.some((b) => b.id === arguments[0])", book),
               timeout=30, message="the library")
    app.js("""window.automation.hideSheet(true);
              window.automation.currentBook = arguments[0];
              window.automation.pendingStoryStart = { bookId: arguments[0], startPage: arguments[1], endPage: arguments[2],
                                                      pausedPrevious: false };
              window.automation.chooseMode(arguments[3]);""", book, first, last, style)


def narrating(app, page):
    """Whether the reader narrates the page (its number as the reader shows it)."""
    return app.js("return window.automation.currentState === 'Narrating' && window.automation.activePage === arguments[0]",
                  page)
