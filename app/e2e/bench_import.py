"""Benchmark (not a test; run by hand: `cmake --build build/test --target
ui_import_bench`): the import of two real manuals through the window, the
GNU Octave manual (octave-doc, 1158 pages) and the Debian reference manual
(debian-reference-en, 261 pages), beside pdftotext on the same file in
alternating rounds. Each round clicks Import, answers the file dialog and
measures from the page's `import_document` call (the file chosen) to its
answer, the book stored in the library, and to the naming dialog on screen;
the book is deleted again before the next round. The goal is at most half
of pdftotext's time to the naming dialog. Watched meanwhile: no tesseract
started by the program, and the status line not left on "Importing
document…" behind the naming dialog.

The sanitizer build's program is several times slower than a learner's; for
the figures, QD_BENCH_APP names another build's program to run instead. The
Release program takes no WebDriver session; the soak build's (`make
soak-bench` configures it, without the sanitizers and at -O2) does:

    cmake --build build/soak --target tessaline-app
    QD_BENCH_APP=$PWD/build/soak/app/core/tessaline-app cmake --build build/test --target ui_import_bench

QD_IMPORT_ROUNDS sets the rounds for each manual (default 3)."""
import json
import os
import statistics
import subprocess
import threading
import time

import pytest

from conftest import wait_for_start_outcome
from harness import Program, _command_name, descendants, wait_until
from test_library import answer_file_dialog

MANUALS = (
    ("octave", "/usr/share/doc/octave/octave.pdf", "octave-doc", "GNU Octave"),
    ("debian-reference", "/usr/share/debian-reference/debian-reference.en.pdf", "debian-reference-en",
     "Debian Reference"),
)
GOAL = 0.5


@pytest.fixture(scope="module")
def app(desktop, library, paths, tutor):
    program = Program(desktop, os.environ.get("QD_BENCH_APP") or paths.app, output_dir=paths.output,
                      extra_env={"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"})
    yield program
    program.quit()


def rounds():
    try:
        return max(1, int(os.environ.get("QD_IMPORT_ROUNDS", "3")))
    except ValueError:
        return 3


def pdftotext_seconds(pdf, out):
    started = time.monotonic()
    subprocess.run(["pdftotext", pdf, out], check=True, capture_output=True)
    return time.monotonic() - started


class TesseractWatch:
    """Samples the program's child processes for tesseract until stopped."""

    def __init__(self, program_pid):
        self.program_pid = program_pid
        self.seen = set()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.wait(0.05):
            self.seen.update(p for p in descendants(self.program_pid) if _command_name(p) == "tesseract")

    def stop(self):
        self.stopped.set()
        self.thread.join()
        return len(self.seen)


# Times, on the page's clock, the import command's call and answer and the
# naming dialog's showing; and the status line the dialog showed over.
HOOKS = """
window.__import = {};
if (!window.__importHooked) {
  window.__importHooked = true;
  const inner = window.automation.invoke;
  window.automation.invoke = (command, args) => {
    const result = inner(command, args);
    if (command === 'import_document') {
      window.__import.called = performance.now();
      Promise.resolve(result).then(() => { window.__import.answered = performance.now(); }, () => {});
    }
    return result;
  };
  const overlay = document.getElementById('titleOverlay');
  new MutationObserver(() => {
    if (!overlay.classList.contains('hidden') && window.__import.called && !window.__import.named) {
      window.__import.named = performance.now();
      window.__import.status = document.getElementById('statusText').textContent;
    }
  }).observe(overlay, { attributes: true, attributeFilter: ['class'] });
}
"""


def import_through_the_window(app, desktop, pdf):
    app.js(HOOKS)
    watch = TesseractWatch(app.pid())
    try:
        app.js("document.getElementById('importButton').click();")
        wait_until(lambda: app.text("statusText") == "Choose a document…", timeout=15, message="the file dialog")
        answer_file_dialog(desktop, pdf)
        wait_until(lambda: app.js("return !!window.__import.named"), timeout=600, message="the naming dialog")
        marks = app.js("return window.__import")
        title = app.js("return document.getElementById('titleInput').value")
        book = app.js("return window.automation.currentBook")
        app.driver.find_element("id", "titleKeep").click()
        wait_until(lambda: app.shown("sectionOverlay"), timeout=120, message="the chooser after the naming dialog")
        app.driver.find_element("id", "cancelSection").click()
        # Recognition, had it started, would be running by now.
        time.sleep(2)
    finally:
        tesseracts = watch.stop()
    status, value = app.call("delete_book", {"bookId": book})
    assert status == "ok", value
    return {
        "to_library_s": (marks["answered"] - marks["called"]) / 1000,
        "to_naming_s": (marks["named"] - marks["called"]) / 1000,
        "status_behind_dialog": marks["status"],
        "title": title,
        "tesseract_children": tesseracts,
    }


def test_importing_real_manuals_through_the_window_against_pdftotext(app, desktop, paths, tmp_path):
    outcome = wait_for_start_outcome(app)
    if outcome != "workspace":
        pytest.skip("the study session did not start: " + outcome)
    report = {}
    for name, pdf, package, title in MANUALS:
        if not os.path.exists(pdf):
            pytest.fail(f"{package} is not installed (scripts/setup installs it)")
        tool, runs = [], []
        for _ in range(rounds()):
            tool.append(pdftotext_seconds(pdf, str(tmp_path / "manual.txt")))
            runs.append(import_through_the_window(app, desktop, pdf))
        pdftotext_s = statistics.median(tool)
        to_library = statistics.median(r["to_library_s"] for r in runs)
        to_naming = statistics.median(r["to_naming_s"] for r in runs)
        report[name] = {
            "rounds": len(runs),
            "pdftotext_s": pdftotext_s,
            "to_library_s": to_library,
            "to_naming_s": to_naming,
            "library_ratio": to_library / pdftotext_s,
            "naming_ratio": to_naming / pdftotext_s,
            "goal_ratio": GOAL,
            "titles": sorted({r["title"] for r in runs}),
            "statuses_behind_dialog": sorted({r["status_behind_dialog"] for r in runs}),
            "tesseract_children": sum(r["tesseract_children"] for r in runs),
            "runs": runs,
        }
        print(f"\n{name}: pdftotext {pdftotext_s:.2f} s; the window {to_library:.2f} s to the library "
              f"({to_library / pdftotext_s:.2f}x), {to_naming:.2f} s to the naming dialog "
              f"({to_naming / pdftotext_s:.2f}x, goal {GOAL}x); titled {report[name]['titles']}; "
              f"tesseract children {report[name]['tesseract_children']}; "
              f"status behind the dialog {report[name]['statuses_behind_dialog']}")
    with open(os.path.join(paths.output, "import-bench.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2)
    for name, _, _, title in MANUALS:
        assert report[name]["titles"] == [title]
        assert report[name]["tesseract_children"] == 0
        assert "Importing document…" not in report[name]["statuses_behind_dialog"]
