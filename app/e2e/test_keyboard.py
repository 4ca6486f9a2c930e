"""The window by keyboard alone, in the real web view: Tab walks the library,
the reader, the settings, the open book, the study-style sheet and the
naming dialog, and every stop it makes is a control in sight (inside the
window, under nothing, not faded) that shows its focus; what a shown layer
covers takes no stop. Escape leaves the settings, and a tip over a spine
goes when a layer covers it."""
import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import open_reader, poll_held, wait_for_start_outcome
from harness import wait_until

LIBRARY = "book"
MOST_STOPS = 90

# What the page says of the focused element after each Tab: where it is, what
# it is inside, and why it would not be in sight.
_FOCUSED_JS = r"""
const e = document.activeElement;
if (!e || e === document.body || e === document.documentElement) return null;
const r = e.getBoundingClientRect();
const W = document.documentElement.clientWidth, H = document.documentElement.clientHeight;
const x = Math.min(Math.max(r.left + r.width / 2, 0), W - 1), y = Math.min(Math.max(r.top + r.height / 2, 0), H - 1);
const hit = document.elementFromPoint(x, y);
let opacity = 1;
for (let n = e; n && n.nodeType === 1; n = n.parentElement) opacity *= Number(getComputedStyle(n).opacity);
const s = getComputedStyle(e);
// An outline, or for a text field its own accent ring; a faint ring on a slider or a box is not enough.
const field = e.matches('input:not([type="range"], [type="checkbox"], [type="radio"], [type="button"], [type="submit"]), select, textarea');
const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1 && !/^rgba\(.*,\s*0\)$/.test(s.outlineColor);
const ring = outline || (field && s.boxShadow && s.boxShadow !== 'none');
const name = e.id ? '#' + e.id : e.tagName.toLowerCase() + '.' + [...e.classList].join('.') + ' "' + (e.textContent || e.getAttribute('aria-label') || '').trim().slice(0, 30) + '"';
const faults = [];
if (!r.width || !r.height) faults.push('no size');
if (r.right <= 0 || r.bottom <= 0 || r.left >= W || r.top >= H || r.left + r.width / 2 < 0 || r.top + r.height / 2 < 0
    || r.left + r.width / 2 > W || r.top + r.height / 2 > H) faults.push('out of the window');
else if (!hit || !(hit === e || e.contains(hit) || hit.contains(e) && hit.tagName === 'LABEL')) faults.push('under ' + (hit ? (hit.id || hit.className || hit.tagName) : 'nothing'));
if (opacity < 0.5) faults.push('faded to ' + opacity.toFixed(2));
if (s.visibility !== 'visible') faults.push('invisible');
if (!ring) faults.push('no focus ring');
const inside = arguments[0] ? Boolean(e.closest(arguments[0])) : true;
if (!inside) faults.push('outside ' + arguments[0]);
return { name, faults };
"""


@pytest.fixture(scope="module")
def ready(app, library):
    if wait_for_start_outcome(app) != "workspace":
        pytest.skip("waits for the study session")
    app.js("document.documentElement.classList.add('reduce-motion');")
    wait_until(lambda: app.js("return !!document.querySelector(`#shelves .spine[data-book-id='${arguments[0]}']`)", library),
               timeout=20, message="the book's spine")
    return app


def back_to_library(app):
    app.js("""for (const d of document.querySelectorAll('dialog[open]')) d.close();
              document.querySelector('#titleOverlay:not(.hidden) #titleKeep')?.click();
              window.automation.hideSheet?.(true);
              if (window.automation.visualOpen) document.getElementById('closeVisual').click();
              window.automation.dismissStage?.();
              document.getElementById('libraryTab').click();
              document.activeElement?.blur();""")
    wait_until(lambda: app.js("""return document.getElementById('visualOverlay').classList.contains('hidden')
                                  && document.getElementById('detailOverlay').classList.contains('hidden')
                                  && document.getElementById('modeOverlay').classList.contains('hidden')
                                  && document.getElementById('titleOverlay').classList.contains('hidden')"""),
               message="the library")


def show(app, book, screen):
    """Brings `screen` up over the library; answers the selector every Tab stop must be inside."""
    if screen == "library":
        return "#workspace"
    if screen == "settings":
        app.js("document.querySelector('[data-action=\"open-settings\"]').click()")
        wait_until(lambda: app.shown("settingsView"), message="the settings")
        return "#workspace"
    if screen == "reader":
        open_reader(app, book)
        # Narration's dimmed bar comes back for the focus.
        app.js("document.getElementById('visualOverlay').classList.add('calm')")
        return "#visualOverlay"
    if screen == "sheet":
        open_reader(app, book)
        app.js("window.automation.showModeSheet()")
        wait_until(lambda: app.js("return document.querySelectorAll('#modalChoices .mode-choice').length") == 5,
                   message="the style cards")
        return "#modeOverlay"
    if screen == "open book":
        app.js("window.automation.openBookDetail(window.automation.recentBooksCache.find((b) => b.id === arguments[0]));", book)
        wait_until(lambda: app.js("return document.getElementById('detailOverlay').dataset.phase === 'open'"),
                   timeout=15, message="the open book")
        return "#detailOverlay"
    if screen == "naming dialog":
        app.js("window.automation.askBookTitle(arguments[0], '/home/learner/water.pdf');", book)
        wait_until(lambda: app.js("return document.activeElement?.id") == "titleInput", timeout=20,
                   message="the naming dialog")
        return "#titleOverlay"
    raise AssertionError(screen)


@pytest.mark.parametrize("screen", ["library", "reader", "settings", "open book", "sheet", "naming dialog"])
def test_every_tab_stop_is_a_control_in_sight(ready, library, screen):
    app = ready
    back_to_library(app)
    try:
        with poll_held(app):
            inside = show(app, library, screen)
            app.at_rest()
            stops, faults = [], []
            for _ in range(MOST_STOPS):
                ActionChains(app.driver).send_keys(Keys.TAB).perform()
                app.at_rest()
                focused = app.js(_FOCUSED_JS, inside)
                if focused is None:
                    continue
                if stops and focused["name"] == stops[0]:
                    break
                stops.append(focused["name"])
                faults += [f"{focused['name']}: {fault}" for fault in focused["faults"]]
            assert stops, f"Tab reached nothing on the {screen}"
            assert not faults, f"on the {screen}, {len(faults)} of {len(stops)} stops out of sight:\n" + "\n".join(faults)
    finally:
        back_to_library(app)


def test_escape_leaves_the_settings(ready):
    app = ready
    back_to_library(app)
    app.js("document.querySelector('[data-action=\"open-settings\"]').click()")
    wait_until(lambda: app.shown("settingsView"), message="the settings")
    ActionChains(app.driver).send_keys(Keys.ESCAPE).perform()
    wait_until(lambda: app.shown("recentCard") and not app.shown("settingsView"), timeout=5, message="the library again")
    assert app.js("return document.getElementById('libraryTab').classList.contains('active')")


def test_a_layer_over_the_shelves_makes_them_inert_and_takes_the_spine_tip(ready, library):
    app = ready
    back_to_library(app)
    spine = app.driver.find_element("css selector", f"#shelves .spine[data-book-id='{library}']")
    ActionChains(app.driver).move_to_element(spine).perform()
    wait_until(lambda: app.shown("spineTip"), timeout=5, message="the spine's tip")
    try:
        open_reader(app, library)
        wait_until(lambda: not app.shown("spineTip"), timeout=5, message="the tip gone under the reader")
        assert app.js("return document.getElementById('workspace').inert") is True
        app.js("window.automation.showModeSheet()")
        wait_until(lambda: app.js("return document.getElementById('visualOverlay').inert") is True, timeout=5,
                   message="the reader inert under the sheet")
    finally:
        back_to_library(app)
    assert app.js("return document.getElementById('workspace').inert") is False
