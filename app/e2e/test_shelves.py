"""The shelves in the real web view over a real library of three books: a
spine dragged with the pointer onto another shelf, undo, a new shelf's name
and the arrangement across a restart, connected books under one bracket,
and the virtualised "See all" grid with its search."""
import os
import time

import pytest

from conftest import wait_for_start_outcome
from harness import Program, run, wait_until

TITLES = ["Botany basics", "Soil science", "Algebra one"]
REFUSED = "Connected books stay together. Remove the connection before moving one to another shelf."


@pytest.fixture(scope="module")
def library(desktop, paths, stand_in_models):
    from conftest import fill_data_folder
    fill_data_folder(desktop, paths, stand_in_models, None)
    ids = []
    for title in TITLES:
        out = run([paths.library_fixture, desktop.data_dir, title + ".pdf", "4"], check=True,
                  capture_output=True, text=True)
        ids.append(int(out.stdout.strip()))
    return ids


def spines_on(app, shelf_id):
    return app.js("""const unit = [...document.querySelectorAll('#shelves .shelf-unit')]
                       .find((u) => u.dataset.shelfId === arguments[0]);
                     return unit ? [...unit.querySelectorAll('.shelf-row .spine[data-book-id]')]
                       .map((s) => Number(s.dataset.bookId)) : null;""", shelf_id)


def shelf_names(app):
    return app.js("return [...document.querySelectorAll('#shelves .shelf-name')].map((n) => n.textContent)")


def wait_for_shelves(app, count):
    wait_until(lambda: app.js("return document.querySelectorAll('#shelves .shelf-row .spine[data-book-id]').length")
               == count, timeout=30, message="the books on the shelves")


def arrange(app, shelves, assign):
    app.js("""window.automation.replaceShelfData({ v: 1, shelves: arguments[0], assign: arguments[1], order: {} });
              window.automation.renderLibraryBooks();""", shelves, assign)


def screen_offset(app, desktop):
    """Where the page's (0, 0) is on the screen, from a real pointer move."""
    env = desktop.environment()
    app.js("window.__pointer = null; document.addEventListener('mousemove', (e) => "
           "{ if (e.screenX === 310 && e.screenY === 305) window.__pointer = [e.clientX, e.clientY]; });")
    run(["xdotool", "mousemove", "300", "300"], env=env, check=True)
    time.sleep(0.1)
    run(["xdotool", "mousemove", "310", "305"], env=env, check=True)
    seen = wait_until(lambda: app.js("return window.__pointer"), message="the pointer at its last place")
    return 310 - seen[0], 305 - seen[1]


def centre_of(app, selector):
    return app.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                  "return [r.left + r.width / 2, r.top + r.height / 2];", selector)


def drag(app, desktop, start, end, offset):
    """Presses on `start`, moves to `end` and releases, as a hand does: the
    moves go on until the page has seen the drag begin and pass over the
    target, since the toolkit's drag starts a little after the press."""
    env = desktop.environment()

    def move(x, y):
        run(["xdotool", "mousemove", str(int(x)), str(int(y))], env=env, check=True)

    sx, sy = start[0] + offset[0], start[1] + offset[1]
    ex, ey = end[0] + offset[0], end[1] + offset[1]
    move(sx, sy)
    time.sleep(0.2)
    run(["xdotool", "mousedown", "1"], env=env, check=True)
    for i in range(1, 5):
        move(sx + 4 * i, sy + 4 * i)
        time.sleep(0.05)
    began = time.monotonic()
    while not app.js("return document.body.classList.contains('dragging-book')") and time.monotonic() - began < 5:
        move(sx + 16 + (time.monotonic() * 10) % 4, sy + 16)
        time.sleep(0.1)
    steps = 12
    for i in range(1, steps + 1):
        move(sx + (ex - sx) * i / steps, sy + (ey - sy) * i / steps)
        time.sleep(0.05)
    began = time.monotonic()
    while not app.js("return !!document.querySelector('.shelf-unit.drop-hot')") and time.monotonic() - began < 5:
        move(ex + (time.monotonic() * 10) % 4, ey)
        time.sleep(0.1)
    run(["xdotool", "mouseup", "1"], env=env, check=True)


def test_a_new_shelf_is_numbered_and_the_arrangement_survives_a_restart(desktop, library, paths, tutor):
    env = {"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"}
    first = Program(desktop, paths.app, output_dir=paths.output, extra_env=env)
    try:
        if wait_for_start_outcome(first) != "workspace":
            pytest.skip("waits for the study session")
        wait_for_shelves(first, 3)
        arrange(first, [{"id": "s-default", "name": "Study materials"}, {"id": "s-a", "name": "New shelf"},
                        {"id": "s-b", "name": "new shelf 2"}], {str(library[1]): "s-a"})
        first.js("window.automation.createShelf()")
        form = first.wait_for_js("return document.querySelector('.shelf-form')", message="the shelf name form")
        assert first.js("return document.querySelector('.shelf-form input').value") == "New shelf 3"
        assert first.js("return document.querySelector('.shelf-form-title').textContent") == "Name your shelf"
        first.js("[...document.querySelectorAll('.shelf-form button')].find((b) => b.textContent === 'Create').click()")
        wait_until(lambda: "Shelf “New shelf 3” created." in first.text("toast"), message="the created toast")
        assert form is not None
        assert shelf_names(first) == ["Study materials", "New shelf", "new shelf 2", "New shelf 3"]
        assert spines_on(first, "s-a") == [library[1]]
    finally:
        first.quit()

    second = Program(desktop, paths.app, output_dir=paths.output, extra_env=env)
    try:
        assert wait_for_start_outcome(second) == "workspace"
        wait_for_shelves(second, 3)
        assert shelf_names(second) == ["Study materials", "New shelf", "new shelf 2", "New shelf 3"]
        assert spines_on(second, "s-a") == [library[1]]
        # Unreadable stored data falls back to the default shelf.
        second.js("localStorage.setItem(window.automation.accountDataKey('tessaline.shelves'), '{not json');"
                  "window.automation.shelvesLoad(); window.automation.renderLibraryBooks();")
        assert shelf_names(second) == ["Study materials"]
        assert sorted(spines_on(second, "s-default")) == sorted(library)
    finally:
        second.quit()


@pytest.fixture(scope="module")
def workspace(app):
    if wait_for_start_outcome(app) != "workspace":
        pytest.skip("waits for the study session")
    wait_for_shelves(app, 3)
    return app


def test_a_spine_dragged_onto_another_shelf_moves_there_and_undo_puts_it_back(workspace, desktop, library):
    app = workspace
    arrange(app, [{"id": "s-default", "name": "Study materials"}, {"id": "s-two", "name": "Second shelf"}], {})
    moving = library[0]
    assert moving in spines_on(app, "s-default") and spines_on(app, "s-two") == []
    offset = screen_offset(app, desktop)
    app.js("document.querySelector('.shelf-unit[data-shelf-id=\"s-two\"]').scrollIntoView({ block: 'center' })")
    start = centre_of(app, f'#shelves .spine[data-book-id="{moving}"]')
    end = centre_of(app, '.shelf-unit[data-shelf-id="s-two"] .shelf-row')
    drag(app, desktop, start, end, offset)
    wait_until(lambda: spines_on(app, "s-two") == [moving], message="the spine on the second shelf")
    assert moving not in spines_on(app, "s-default")
    assert app.js("return document.querySelector('#shelfUndo span').textContent") == "Moved “Botany basics” to Second shelf."
    assert not app.js("return document.body.classList.contains('dragging-book')")
    stored = app.js("return JSON.parse(localStorage.getItem(window.automation.accountDataKey('tessaline.shelves')))")
    assert stored["assign"][str(moving)] == "s-two"

    app.js("document.querySelector('#shelfUndo button').click()")
    assert spines_on(app, "s-two") == []
    assert moving in spines_on(app, "s-default")
    assert app.text("toast") == "Undone."


def refresh_connections(app):
    app.driver.execute_async_script("const done = arguments[arguments.length - 1];"
                                    "window.automation.refreshConnectedBooks().then(() => done(true), () => done(false));")


def test_connected_books_stand_under_one_bracket_and_do_not_move_alone(workspace, library):
    app = workspace
    primary, addon, other = library
    status, value = app.call("set_related_study_books", {"bookId": primary, "related": [addon]})
    assert status == "ok", value
    # The session's own checks come back as its texts.
    status, value = app.call("set_related_study_books", {"bookId": primary, "related": [primary]})
    assert status == "err"
    try:
        arrange(app, [{"id": "s-default", "name": "Study materials"}, {"id": "s-two", "name": "Second shelf"}],
                {str(other): "s-default"})
        refresh_connections(app)
        row = wait_until(lambda: app.js("""return [...document.querySelectorAll('#shelves .shelf-connection')]
                                            .map((b) => [b.closest('.shelf-unit').dataset.shelfId, b.getAttribute('aria-label'),
                                                         b.querySelectorAll('.shelf-connection-guide').length,
                                                         b.querySelector('.shelf-connection-label').textContent])"""),
                         message="the bracket")
        assert row == [["s-default", "Connected books. Primary: Botany basics.", 2, "INTERCONNECTED"]]
        order = spines_on(app, "s-default")
        assert abs(order.index(primary) - order.index(addon)) == 1
        assert app.js("return window.automation.moveBookToShelf(arguments[0], 's-two')", addon) is False
        assert app.text("toast") == REFUSED
        assert spines_on(app, "s-two") == []
    finally:
        app.call("set_related_study_books", {"bookId": primary, "related": []})
        refresh_connections(app)


def seed_shelf(app, count, titles=None):
    """Puts `count` stand-in books (page state only) on one shelf and opens its grid."""
    app.js("""const count = arguments[0], titles = arguments[1] || [];
              window.__realBooks = window.__realBooks || window.automation.recentBooksCache;
              const books = [];
              for (let i = 0; i < count; i += 1) {
                books.push({ id: 50000 + i, title: titles[i] || ('Seeded book ' + i), category: 'Seeded',
                             page_count: 10 + i % 300, imported_at: '2024-01-01 00:00:00' });
              }
              window.automation.recentBooksCache = books;
              window.automation.replaceShelfData({ v: 1, shelves: [{ id: 's-default', name: 'Study materials' }], assign: {}, order: {} });
              window.automation.renderLibraryBooks();
              window.automation.openShelfGrid('s-default');""", count, titles)


def grid_rows(app):
    return app.js("""const tops = new Set([...document.querySelectorAll('#sgInner .sg-cell')]
                       .map((c) => c.style.transform.match(/, (\\d+)px/)[1]));
                     return tops.size;""")


def test_see_all_on_600_books_keeps_only_the_rows_in_view_and_four_more(workspace):
    app = workspace
    try:
        seed_shelf(app, 600)
        assert app.text("shelves") is not None and not app.shown("shelves") and app.shown("shelfGrid")
        assert app.text("sgCount") == "600 books"
        geometry = app.js("""const box = document.getElementById('sgScroll');
                             return [box.clientWidth, box.clientHeight];""")
        columns = max(1, (max(200, geometry[0] - 8) + 18) // 168)
        in_view = -(-geometry[1] // 280)
        assert app.js("return document.querySelectorAll('#sgInner .sg-cell').length") == (in_view + 2) * columns
        assert app.js("return document.getElementById('sgInner').style.height") == f"{-(-600 // columns) * 280}px"
        # Halfway down: the rows in view, two above and two below.
        app.js("const box = document.getElementById('sgScroll'); box.scrollTop = 280 * 40;")
        wait_until(lambda: app.js("return document.getElementById('sgInner').dataset.key.split('|')[1]") == "38",
                   message="the repaint after scrolling")
        assert grid_rows(app) == in_view + 4
        first = app.js("return Number(document.querySelector('#sgInner .sg-cell').dataset.bookId)")
        assert first == 50000 + 38 * columns
    finally:
        app.js("window.automation.closeShelfGrid(); window.automation.recentBooksCache = window.__realBooks; window.automation.renderLibraryBooks();")


def test_searching_bio_on_a_40_book_shelf_shows_3_of_40(workspace):
    app = workspace
    titles = [f"Book {i}" for i in range(40)]
    titles[3], titles[17], titles[31] = "Biology for all", "Microbiology", "Marine bio notes"
    try:
        seed_shelf(app, 40, titles)
        app.js("const s = document.getElementById('sgSearch'); s.value = 'bio';"
               "s.dispatchEvent(new Event('input', { bubbles: true }));")
        assert app.text("sgCount") == "3 of 40"
        shown = app.js("return [...document.querySelectorAll('#sgInner .sg-cell .sg-title')].map((n) => n.textContent)")
        assert shown == ["Biology for all", "Microbiology", "Marine bio notes"]
        app.js("const s = document.getElementById('sgSearch'); s.value = 'zzz';"
               "s.dispatchEvent(new Event('input', { bubbles: true }));")
        assert app.text("sgInner") == "No books on this shelf match “zzz”."
    finally:
        app.js("window.automation.closeShelfGrid(); window.automation.recentBooksCache = window.__realBooks; window.automation.renderLibraryBooks();")


def test_a_full_storage_keeps_the_arrangement_in_memory(workspace, library):
    app = workspace
    arrange(app, [{"id": "s-default", "name": "Study materials"}, {"id": "s-two", "name": "Second shelf"}], {})
    app.js("""window.__setItem = Storage.prototype.setItem;
              Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };""")
    try:
        assert app.js("return window.automation.moveBookToShelf(arguments[0], 's-two')", library[2]) is True
        assert app.text("toast") == "Shelves could not be saved: local storage is full."
        assert spines_on(app, "s-two") == [library[2]]
    finally:
        app.js("Storage.prototype.setItem = window.__setItem;")
    stored = app.js("return JSON.parse(localStorage.getItem(window.automation.accountDataKey('tessaline.shelves')))")
    assert str(library[2]) not in stored["assign"]


def test_book_menu_and_deleting_a_shelf_that_keeps_its_books(workspace, library):
    from selenium.webdriver.common.action_chains import ActionChains

    app = workspace
    book = library[2]
    arrange(app, [{"id": "s-default", "name": "Study materials"}, {"id": "s-two", "name": "Second shelf"}],
            {str(book): "s-two"})
    spine = app.driver.find_element("css selector", f'#shelves .spine[data-book-id="{book}"]')
    ActionChains(app.driver).context_click(spine).perform()
    menu = app.wait_for_js("return document.querySelector('.shelf-menu')", message="the book menu")
    assert menu.get_attribute("aria-label") == "Options for Algebra one"
    items = app.js("return [...document.querySelectorAll('.shelf-menu > *')].map((n) =>"
                   " [n.querySelector('.shelf-menu-label')?.textContent ?? n.textContent, !!n.disabled])")
    labels = [label for label, _ in items]
    assert labels[:2] == ["Open", "Sync to cloud now"]
    assert "Choose add-on books…" in labels and "Study this book" in labels
    move_at = labels.index("Move to shelf")
    assert items[move_at + 1:] == [["Study materials", False], ["Second shelf", True], ["New shelf…", False]]
    assert app.js("return document.activeElement.textContent") == "Open"
    app.js("document.querySelector('.shelf-menu').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
    assert app.js("return document.querySelector('.shelf-menu')") is None

    app.js("window.automation.deleteShelfDialog('s-two')")
    assert app.js("return document.getElementById('deleteShelfDialog').open")
    buttons = app.js("return [...document.querySelectorAll('#deleteShelfDialog button')].map((b) => b.textContent)")
    assert buttons == ["Cancel", "Delete shelf and books…", "Delete shelf, keep books"]
    app.js("[...document.querySelectorAll('#deleteShelfDialog button')].find((b) => b.textContent === 'Delete shelf, keep books').click()")
    assert shelf_names(app) == ["Study materials"]
    assert book in spines_on(app, "s-default")
    assert app.js("return document.querySelector('#shelfUndo span').textContent") == \
        "Deleted “Second shelf”. 1 book moved to Study materials."
    app.js("document.querySelector('#shelfUndo button').click()")
    assert shelf_names(app) == ["Study materials", "Second shelf"]
    assert spines_on(app, "s-two") == [book]
