"""The sync card in the library: the ring card painted inside the window, a
fatal problem shown once in the page's life, and the pending list that
leaves out books already here."""
import os

from PIL import Image

from conftest import wait_for_start_outcome
from harness import wait_until

LIBRARY = "book"
ACCENT = (0xE0, 0x7A, 0x2F)
OTHER = "b" * 64


def card_state(app):
    return app.js("""const bar = document.getElementById('cloudSyncBar');
        return { hidden: bar.classList.contains('hidden'), error: bar.classList.contains('error'),
                 complete: bar.classList.contains('complete'),
                 label: document.getElementById('cloudSyncLabel').textContent,
                 detail: document.getElementById('cloudSyncDetail').textContent,
                 percent: document.getElementById('cloudSyncPercent').textContent };""")


def test_the_library_screenshot_shows_the_ring_card_inside_the_window(app):
    assert wait_for_start_outcome(app) == "workspace"
    app.js("""document.documentElement.classList.add('reduce-motion');
        window.automation.transferStatus({ source_sha256: arguments[0], title: 'Tides' }, 'upload', true);
        window.automation.updateSyncProgress('Uploading “Tides”', 35, '21.0 of 60.0 MB', 'upload');""", OTHER)
    state = card_state(app)
    assert state == {"hidden": False, "error": False, "complete": False, "label": "Uploading “Tides”",
                     "detail": "21.0 of 60.0 MB", "percent": "35%"}
    app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));""")
    box = app.js("""const r = document.getElementById('cloudSyncBar').getBoundingClientRect();
        const ring = document.querySelector('#cloudSyncBar .sync-ring').getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight,
                 ring: [ring.left, ring.top, ring.right, ring.bottom], scale: devicePixelRatio };""")
    assert 0 <= box["left"] < box["right"] <= box["width"]
    assert 0 <= box["top"] < box["bottom"] <= box["height"]
    path = app.screenshot("library-sync-card.png")
    assert os.path.getsize(path) > 0
    k = box["scale"]
    left, top, right, bottom = (int(v * k) for v in box["ring"])
    with Image.open(path) as shot:
        shot = shot.convert("RGB")
        assert shot.size[0] >= int(box["right"] * k) - 1 and shot.size[1] >= int(box["bottom"] * k) - 1
        ring = [shot.getpixel((x, y)) for x in range(left, right) for y in range(top, bottom)]
    accent = [p for p in ring if all(abs(a - b) <= 24 for a, b in zip(p, ACCENT))]
    assert len(accent) > 20, "the ring's progress arc is not in the screenshot"
    app.js("window.automation.hideSyncProgress(0, true)")


def test_a_second_fatal_error_is_not_shown_again(app):
    assert wait_for_start_outcome(app) == "workspace"
    app.js("""window.automation.transferStatus({ source_sha256: arguments[0], title: 'Tides' }, 'download', true);
        window.automation.failTransfer(new Error('ENOSPC: no space left on device'));""", OTHER)
    state = card_state(app)
    assert state["error"] and not state["hidden"]
    assert (state["label"], state["detail"], state["percent"]) == (
        "Not enough disk space to sync", "Your books on this device are safe", "!")
    app.js("window.automation.hideSyncProgress(0, true)")
    app.js("""window.automation.transferStatus({ source_sha256: arguments[0], title: 'Tides' }, 'download', true);
        window.automation.failTransfer(new Error('disk full'));""", OTHER)
    state = card_state(app)
    assert state["hidden"] and not state["error"]
    # An ordinary waiting failure never shows an error look either.
    app.js("""window.automation.transferStatus({ source_sha256: arguments[0], title: 'Tides' }, 'upload', true);
        window.automation.failTransfer(new Error('Object not found'));""", OTHER)
    assert card_state(app)["hidden"]


def test_the_pending_list_leaves_out_books_already_here(app):
    assert wait_for_start_outcome(app) == "workspace"
    here = app.js("return window.automation.recentBooksCache[0].source_sha256")
    assert here
    app.js("""window.automation.showPending([
          { source_sha256: arguments[0], title: 'Already here', ready: true },
          { source_sha256: arguments[1], title: '', ready: false, origin_device_name: 'Desk' }], 'Waiting for other device…');""",
           here, OTHER)
    rows = app.js("""return [...document.querySelectorAll('#cloudPending .pending-row')].map((r) =>
        [r.dataset.hash, r.querySelector('.pending-title').textContent, r.querySelector('.pending-note').textContent]);""")
    assert rows == [[OTHER, "Untitled book", "Waiting for Desk to finish uploading…"]]
    assert app.text("profileSyncStatus") == "Waiting for other device…"
    app.js("window.automation.updatePendingRow(arguments[0], 140, 'Downloading… 40%')", OTHER)
    assert app.js("return document.querySelector('#cloudPending progress').value") == 100
    app.js("window.automation.showPending([])")
    wait_until(lambda: not app.shown("cloudPending"), message="the empty pending list to hide")
