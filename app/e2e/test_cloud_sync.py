"""Two programs with data folders of their own share one stand-in backend,
signed in as the same learner: a book of the first reaches the second with
its pages, scripts and progress, its notes and pins arrive whole, a theme and
a reading position travel; a row titled "Deleted book" never becomes a book on
the second; a deletion on the first removes the book on the second without a
second tombstone; and a 60 MB upload's card never passes 70 % while the file
moves."""
import os
import re

import pytest

from cloud_harness import Backend, backend_fixture_path, books, run_sync, sign_in, start_program
from conftest import fill_data_folder
from harness import Desktop, wait_until
import study_pdf

SCRIPT_SENTENCES = ["Rivers start as small streams in the hills.", "They join and grow on the way to the sea."]
RECORD_TOASTS = "window.__toasts = []; const t = window.automation.toast; window.automation.toast = (m, ...r) => { window.__toasts.push(String(m)); return t(m, ...r); };"


@pytest.fixture(scope="module")
def backend(paths):
    b = Backend(backend_fixture_path(paths))
    yield b
    b.stop()


@pytest.fixture(scope="module")
def first(paths, stand_in_models, backend, tutor):
    desktop = Desktop()
    try:
        book_id = fill_data_folder(desktop, paths, stand_in_models, "book")
        program = start_program(desktop, paths, backend, tutor)
    except BaseException:
        desktop.stop()
        raise
    sign_in(program, backend)
    program.js(RECORD_TOASTS)
    yield program, book_id, desktop
    program.quit()
    desktop.stop()


@pytest.fixture(scope="module")
def second(paths, stand_in_models, backend, tutor, first):
    desktop = Desktop()
    try:
        fill_data_folder(desktop, paths, stand_in_models, None)
        program = start_program(desktop, paths, backend, tutor)
    except BaseException:
        desktop.stop()
        raise
    sign_in(program, backend)
    program.js(RECORD_TOASTS)
    yield program, desktop
    program.quit()
    desktop.stop()


def ok(result):
    assert result[0] == "ok", result
    return result[1]


def script_record(page, revision):
    return {"language_preference": None, "teaching_revision": revision, "source_end": page, "page_ordinal": page,
            "mode": "brief_page_v3", "text": " ".join(SCRIPT_SENTENCES), "sentences": SCRIPT_SENTENCES,
            "updated_at": "2026-01-02 03:04:05"}


def give_script_and_place(app, book_id, page, sentence):
    """A cached explanation of `page` and the reading place on it, through the
    commands that keep them."""
    for revision in (10, 8, 9, 11, 12):
        result = app.call("cloud_apply_resume_script", {"bookId": book_id, "script": script_record(page, revision)})
        if result[0] == "ok":
            break
    ok(result)
    ok(app.call("cloud_apply_last_active", {"bookId": book_id, "page": page, "sentenceIndex": sentence}))


def card_reached_100(app):
    recorded = app.js("return window.automation.cloudSyncState().recorded")
    return recorded and recorded[-1]["percent"] == 100, recorded


def test_a_book_of_the_first_appears_on_the_second_with_pages_scripts_and_progress(first, second, backend):
    a, book_id, _ = first
    b, _ = second
    give_script_and_place(a, book_id, 3, 1)
    result = run_sync(a)
    assert "error" not in result, result
    hash_ = ok(a.call("cloud_book_digest", {"bookId": book_id}))["source_sha256"]
    rows = [r for r in backend.rows("study_books") if r["source_sha256"] == hash_]
    assert len(rows) == 1 and rows[0]["ready"] is True and rows[0]["page_count"] == 9
    assert len([p for p in backend.rows("study_pages") if p["book_id"] == rows[0]["id"]]) == 9
    assert any(s["page_ordinal"] == 3 and s["book_id"] == rows[0]["id"] for s in backend.rows("study_scripts"))
    reached, recorded = card_reached_100(a)
    assert reached, recorded

    result = run_sync(b)
    assert "error" not in result, result
    here = [x for x in books(b) if x["hash"] == hash_]
    assert len(here) == 1 and here[0]["pages"] == 9
    snapshot = ok(b.call("cloud_book_snapshot", {"bookId": here[0]["id"]}))
    assert [p["ordinal"] for p in snapshot["pages"]] == list(range(1, 10))
    assert any(s["page_ordinal"] == 3 and s["sentences"] == SCRIPT_SENTENCES for s in snapshot["scripts"])
    assert snapshot["position"]["page"] == 3 and snapshot["position"]["sentence_index"] == 1
    # The second's card followed the download to 100 % and never went down.
    recorded = b.js("return window.automation.cloudSyncState().recorded")
    percents = [item["percent"] for item in recorded]
    assert percents and percents[-1] == 100, recorded
    assert percents == sorted(percents), recorded
    assert all(p <= 90 for item, p in zip(recorded, percents) if item["detail"].endswith(" MB")), recorded


def test_notes_and_pins_of_the_first_arrive_whole_on_the_second(first, second):
    """The second already holds the book's (empty) pins in the page when the
    first's notes and pins arrive: both must be kept and shown, not dropped
    by the page's own copies."""
    a, book_id, _ = first
    b, _ = second
    hash_ = ok(a.call("cloud_book_digest", {"bookId": book_id}))["source_sha256"]
    here = next(x["id"] for x in books(b) if x["hash"] == hash_)
    notes = {"v": 1, "notes": [{"id": "n1", "page": 2, "text": "Streams join on the way down.", "own": True, "at": 1}],
             "transcript": []}
    pins = {"v": 1, "pins": [{"page": 4, "label": "Deltas", "color": "red", "at": 2}]}
    a.js("""const [id, notes, pins] = arguments;
            localStorage.setItem(window.automation.accountDataKey('tessaline.notes.' + id), JSON.stringify(notes));
            localStorage.setItem(window.automation.accountDataKey('tessaline.pins.' + id), JSON.stringify(pins));""",
         book_id, notes, pins)
    assert b.js("return window.automation.pinsFor(arguments[0])", here) == []
    assert "error" not in run_sync(a)
    assert "error" not in run_sync(b)
    stored = b.js("return JSON.parse(localStorage.getItem(window.automation.accountDataKey('tessaline.notes.' + arguments[0])))",
                  here)
    assert stored and [n["text"] for n in stored["notes"]] == ["Streams join on the way down."], stored
    assert [(p["page"], p["label"]) for p in b.js("return window.automation.pinsFor(arguments[0])", here)] == [(4, "Deltas")]


def test_a_theme_changed_on_one_is_applied_on_the_other(first, second):
    a, _, _ = first
    b, _ = second
    a.js("localStorage.setItem(window.automation.accountDataKey('tessaline.theme'), 'night')")
    assert "error" not in run_sync(a)
    assert "error" not in run_sync(b)
    assert b.js("return localStorage.getItem(window.automation.accountDataKey('tessaline.theme'))") == "night"


def test_a_position_pushed_while_one_plays_is_pulled_by_the_other(first, second, backend):
    a, book_id, _ = first
    b, _ = second
    give_script_and_place(a, book_id, 5, 1)
    # The first computer narrates the book: its position goes up every 3 s.
    a.js("window.automation.activeStudyBook = arguments[0]; window.automation.currentState = 'Narrating';", book_id)
    try:
        pushed = wait_until(lambda: [r for r in backend.rows("study_last_active") if r.get("page_ordinal") == 5],
                            timeout=30, message="the pushed position")
    finally:
        a.js("window.automation.currentState = 'Idle'; window.automation.activeStudyBook = null;")
    assert pushed[0]["sentence_index"] == 1
    hash_ = ok(a.call("cloud_book_digest", {"bookId": book_id}))["source_sha256"]
    local = [x for x in books(b) if x["hash"] == hash_][0]
    answer = b.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        window.automation.pullLastActiveNow().then((v) => done(v === undefined ? null : v), (e) => done(String(e)));""")
    assert answer is not False, answer
    checkpoint = ok(b.call("cloud_resume_checkpoint", {"bookId": local["id"]}))
    assert checkpoint["page"] == 5 and checkpoint["sentence_index"] == 1
    assert checkpoint["script"]["sentences"] == SCRIPT_SENTENCES


def import_pdf(app, path):
    book_id = ok(app.call("import_document", {"path": path}))
    app.driver.execute_async_script("const done = arguments[arguments.length - 1]; window.automation.loadRecent().then(() => done());")
    return book_id


def test_a_row_titled_deleted_book_is_never_restored_on_another_computer(first, second, backend, tmp_path):
    a, _, _ = first
    b, _ = second
    path = str(tmp_path / "rivers.pdf")
    study_pdf.write(path)
    book_id = import_pdf(a, path)
    ok(a.call("save_book_metadata", {"bookId": book_id, "title": "Deleted book", "category": "Uncategorized",
                                     "userTitle": True}))
    a.driver.execute_async_script("const done = arguments[arguments.length - 1]; window.automation.loadRecent().then(() => done());")
    assert "error" not in run_sync(a)
    hash_ = ok(a.call("cloud_book_digest", {"bookId": book_id}))["source_sha256"]
    row = [r for r in backend.rows("study_books") if r["source_sha256"] == hash_][0]
    assert row["title"] == "Deleted book" and row["ready"] is True and not row.get("deleted_at")
    # Synced once, it is not uploaded again by the next run (an upload
    # would finish the row anew).
    assert "error" not in run_sync(a)
    assert [r for r in backend.rows("study_books") if r["source_sha256"] == hash_] == [row]
    # Such a row looks like a tombstone an older client revived with its file
    # and pages: the other computer never makes a book of it.
    assert "error" not in run_sync(b)
    assert [x for x in books(b) if x["hash"] == hash_] == []
    # Given a real title here, the row gets it back and then travels.
    ok(a.call("save_book_metadata", {"bookId": book_id, "title": "Rivers and seas", "category": "Geography",
                                     "userTitle": True}))
    a.driver.execute_async_script("const done = arguments[arguments.length - 1]; window.automation.loadRecent().then(() => done());")
    assert "error" not in run_sync(a)
    row = [r for r in backend.rows("study_books") if r["source_sha256"] == hash_][0]
    assert row["title"] == "Rivers and seas" and row["ready"] is True
    assert "error" not in run_sync(b)
    here = [x for x in books(b) if x["hash"] == hash_]
    assert len(here) == 1 and here[0]["title"] == "Rivers and seas" and here[0]["pages"] == len(study_pdf.chapter_pages())


def test_deleting_on_the_first_removes_it_on_the_second_without_a_second_tombstone(first, second, backend):
    a, book_id, _ = first
    b, _ = second
    hash_ = ok(a.call("cloud_book_digest", {"bookId": book_id}))["source_sha256"]
    a.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        const book = window.automation.recentBooksCache.find((x) => x.id === arguments[0]);
        window.automation.removeLibraryBook(book).then(() => done(), (e) => done(String(e)));""", book_id)
    assert "error" not in run_sync(a)
    row = [r for r in backend.rows("study_books") if r["source_sha256"] == hash_][0]
    assert row["deleted_at"] and row["title"] == "Deleted book" and row["source_object"] == "" and row["page_count"] == 0
    assert [p for p in backend.rows("study_pages") if p["book_id"] == row["id"]] == []

    assert "error" not in run_sync(b)
    assert [x for x in books(b) if x["hash"] == hash_] == []
    assert "A book deleted on another device was removed from this library." in b.js("return window.__toasts")
    # The second wrote no tombstone of its own: the row is the first's, unchanged.
    assert [r for r in backend.rows("study_books") if r["source_sha256"] == hash_] == [row]


def write_large_pdf(path, size):
    """The study PDF with an unreferenced stream of `size` bytes before its
    cross-reference table, which the file's end points at anew: a sound PDF,
    not one that every reader must rebuild by scanning all of it."""
    study_pdf.write(path)
    with open(path, "rb") as f:
        data = f.read()
    cut = data.rindex(b"\nxref\n") + 1
    padding = b"9999 0 obj\n<< /Length %d >>\nstream\n" % size + os.urandom(size) + b"\nendstream\nendobj\n"
    tail = data[cut:]
    tail = tail[:tail.rindex(b"startxref")] + b"startxref\n%d\n%%%%EOF\n" % (cut + len(padding))
    with open(path, "wb") as f:
        f.write(data[:cut] + padding + tail)


def test_a_60_mb_upload_stays_at_most_70_percent_while_the_file_moves(first, backend, tmp_path):
    a, _, _ = first
    path = str(tmp_path / "atlas.pdf")
    write_large_pdf(path, 60 * 1024 * 1024)
    assert os.path.getsize(path) > 60 * 1024 * 1024
    book_id = import_pdf(a, path)
    start = len(a.js("return window.automation.cloudSyncState().recorded"))
    assert "error" not in run_sync(a, timeout=300)
    recorded = a.js("return window.automation.cloudSyncState().recorded")[start:]
    moving = [item for item in recorded if re.search(r"of [\d.]+ MB$|^[\d.]+ MB$|Uploading source file", item["detail"])]
    assert [item for item in recorded if re.search(r" of 60\.\d MB$", item["detail"])], recorded
    assert all(item["percent"] <= 70 for item in moving), moving
    assert recorded[-1]["percent"] == 100, recorded
    hash_ = ok(a.call("cloud_book_digest", {"bookId": book_id}))["source_sha256"]
    row = [r for r in backend.rows("study_books") if r["source_sha256"] == hash_][0]
    assert row["ready"] is True and row["source_object"].startswith("chunked:2:")
