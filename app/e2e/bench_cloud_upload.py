"""Benchmark (not a test; run by hand: `cmake --build build/test --target
ui_cloud_bench`): one sync run that uploads a 300-page book's pages and
explanations to the stand-in backend, its wall time and the
backend requests the page made, against the 30 s run interval."""
import json
import os
import time

import pytest

from cloud_harness import Backend, backend_fixture_path, run_sync, sign_in, start_program
from conftest import fill_data_folder
from harness import Desktop

PAGES = 300
INTERVAL_S = 30


@pytest.fixture(scope="module")
def backend(paths):
    b = Backend(backend_fixture_path(paths))
    yield b
    b.stop()


def test_one_run_uploading_a_300_page_book(paths, stand_in_models, backend, tutor):
    desktop = Desktop()
    try:
        book_id = fill_data_folder(desktop, paths, stand_in_models, "book", PAGES)
        app = start_program(desktop, paths, backend, tutor)
        try:
            sign_in(app, backend)
            # The first run puts the book in the cloud; its explanations, made
            # after, change its digest, so the measured run sends the pages
            # and the scripts again (the source file is there already).
            run_sync(app, timeout=600)
            app.driver.set_script_timeout(600)
            app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
              (async () => {
                for (let page = 1; page <= arguments[0]; page++) {
                  const script = { language_preference: null, teaching_revision: 10, source_end: page, page_ordinal: page,
                    mode: "brief_page_v3", text: "Page " + page + " in short. It matters.",
                    sentences: ["Page " + page + " in short.", "It matters."], updated_at: "2026-01-02 03:04:05" };
                  await window.automation.invoke("cloud_apply_resume_script", { bookId: arguments[1], script });
                }
                done();
              })();""", PAGES, book_id)
            while app.js("return window.automation.cloudSyncState().busy"):
                time.sleep(0.1)
            before = app.js("return window.automation.cloudSyncState().requests")
            started = time.monotonic()
            result = run_sync(app, timeout=600)
            wall = time.monotonic() - started
            requests = result["state"]["requests"] - before
            scripts = [s for s in backend.rows("study_scripts")]
            pages = backend.rows("study_pages")
        finally:
            app.quit()
    finally:
        desktop.stop()
    assert "error" not in result, result
    report = {
        "pages": PAGES,
        "pages_in_cloud": len(pages),
        "scripts_in_cloud": len(scripts),
        "wall_s": round(wall, 2),
        "requests": requests,
        "interval_s": INTERVAL_S,
        "share_of_interval": round(wall / INTERVAL_S, 3),
    }
    with open(os.path.join(paths.output, "cloud-upload-bench.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2)
    print("\ncloud upload run: " + ", ".join(f"{k} {v}" for k, v in report.items()))
