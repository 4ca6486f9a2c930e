"""A pinned page survives quitting and starting the program again."""
from conftest import wait_for_start_outcome
from harness import Program, wait_until

LIBRARY = "book"


def start(desktop, paths, tutor):
    program = Program(desktop, paths.app, output_dir=paths.output,
                      extra_env={"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"})
    wait_for_start_outcome(program)
    return program


def open_reader_at(program, book, page):
    program.js("window.automation.hideSheet?.(true); window.automation.activeStudyBook = arguments[0]; window.automation.activePage = arguments[1];"
               "window.automation.activeBookPageCount = 9; window.automation.openVisualStudy(); window.automation.visualRevision += 1;"
               "window.automation.renderVisualPages([{ page: arguments[1], text: 'Plants draw water up from their roots.' }], '');",
               book, page)
    wait_until(lambda: program.js("return !!document.querySelector('#visualSource .source-passage')"), timeout=20,
               message="the left page")


def test_a_pin_survives_a_restart(desktop, library, paths, tutor):
    first = start(desktop, paths, tutor)
    try:
        open_reader_at(first, library, 4)
        first.driver.find_element("id", "pinToggle").click()
        wait_until(lambda: first.js("return window.automation.pinsFor(arguments[0]).length", library) == 1, timeout=5,
                   message="the pin")
        label = first.js("return window.automation.pinsFor(arguments[0])[0].label", library)
    finally:
        first.quit()

    second = start(desktop, paths, tutor)
    try:
        open_reader_at(second, library, 4)
        pins = second.js("return window.automation.pinsFor(arguments[0])", library)
        assert [(p["page"], p["label"], p["color"]) for p in pins] == [(4, label, "marigold")]
        wait_until(lambda: second.js("return document.getElementById('pinToggle').getAttribute('aria-pressed')") == "true",
                   timeout=5, message="the pressed pin toggle")
    finally:
        second.quit()
