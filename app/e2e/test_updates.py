"""Updates in the real web view: the shell's updater page API answers with the
updater's refusal, the about group and a manual check explain it, and a known
update (as the update self-test stores it in `DIST.update`) shows its pills and
sheet, whose notes stop at 14 lines, whose download events paint the progress,
and whose failed install reads friendly and checks again on "Try again"."""
from conftest import wait_for_start_outcome
from harness import wait_until

REFUSAL = "Self-update is not available on this system"

PLANT = """
  const notes = arguments[0];
  window.__installs = [];
  window.automation.DIST.update = {
    version: "9.9.9", date: "2026-03-12 12:00:00 +00:00", body: notes,
    downloadAndInstall(onEvent) {
      window.__installs.push(Date.now());
      onEvent({ event: "Started", data: { contentLength: 4000000 } });
      onEvent({ event: "Progress", data: { chunkLength: 1000000 } });
      return new Promise((resolve, reject) => { window.__finishInstall = { resolve, reject }; });
    },
  };
  window.automation.DIST.failed = false;
"""


def open_settings(app):
    wait_for_start_outcome(app)
    app.js("document.getElementById('workspace').classList.remove('hidden');"
           " document.getElementById('settingsTab').click()")


def test_the_shells_updater_answers_with_its_refusal(app):
    answer = app.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      const updater = window.__SHELL__.updater;
      updater.check({ timeout: 15000 }).then((u) => done(['ok', u]), (e) => done(['err', String(e && e.message || e)]));""")
    assert answer == ["err", REFUSAL]
    assert app.js("return typeof window.__SHELL__.updater.check") == "function"


def test_the_about_group_and_a_manual_check(app):
    open_settings(app)
    wait_until(lambda: app.text("updVersion") == "Version 0.1.77", message="the version")
    assert app.shown("updAutoRow") and app.shown("updCheckBtn")
    app.js("document.getElementById('updCheckBtn').click()")
    wait_until(lambda: app.text("updStatus") == "Couldn’t check for updates right now. Try again in a little while.",
               message="the failed manual check")
    assert app.js("const b = document.getElementById('updCheckBtn'); return [b.disabled, b.textContent]") == \
        [False, "Check for updates"]
    assert app.js("return [window.automation.DIST.checking, window.automation.DIST.update]") == [False, None]


def test_a_known_update_shows_pills_and_a_sheet_with_14_note_lines(app):
    open_settings(app)
    app.js(PLANT, "\n".join(f"- change {i}" for i in range(1, 21)))
    app.js("window.automation.distPills(); window.automation.distOpenSheet();")
    wait_until(lambda: app.shown("updateOverlay"), message="the sheet")
    assert app.shown("updatePill") and app.shown("readerUpdatePill")
    assert app.js("const p = document.getElementById('updatePill'); return [p.textContent, p.title, p.disabled]") == \
        ["Update available · 9.9.9", "Quorindel 9.9.9 is ready. Click to update and restart.", False]
    assert app.text("readerUpdatePill") == "Update"
    assert app.text("updTitle") == "Quorindel 9.9.9"
    assert app.text("updMeta") == "You have 0.1.77 · released 12 Mar 2026"
    assert app.js("return document.querySelectorAll('#updNotes li').length") == 14
    assert app.text("updInstall") == "Install and restart" and app.text("updEyebrow") == "Update available"
    wait_until(lambda: app.js("return document.activeElement && document.activeElement.id") == "updInstall",
               message="the install button's focus")
    # Escape closes the sheet before any other handler sees it.
    app.js("window.__escapes = 0; document.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.__escapes++; });")
    app.js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
    assert not app.shown("updateOverlay") and app.js("return window.__escapes") == 0


def test_installing_paints_progress_and_a_failure_reads_friendly_then_checks_again(app):
    open_settings(app)
    app.js(PLANT, "Fixes")
    app.js("window.automation.distOpenSheet(); window.automation.distInstall();")
    wait_until(lambda: app.js("return window.__installs.length === 1"), message="the install")
    assert app.text("updStats") == "Downloading 1.0 MB of 4.0 MB"
    assert app.text("updPercent") == "25%"
    assert app.shown("updProgress")
    assert app.js("return ['updLater', 'updClose', 'updInstall'].map((id) => document.getElementById(id).disabled)") == \
        [True, True, True]
    app.js("window.__finishInstall.reject(new Error('signature verification failed'))")
    wait_until(lambda: app.js("return document.getElementById('updateOverlay').dataset.state") == "error",
               message="the error state")
    assert app.text("updErrTitle") == "This update couldn’t be verified"
    assert app.text("updInstall") == "Try again" and app.text("updEyebrow") == "Update paused"
    assert not app.shown("updNotes") and app.js("return window.automation.DIST.failed") is True

    # The consumed update is not reused: "Try again" asks the updater first, which refuses here.
    app.driver.find_element("id", "updInstall").click()
    wait_until(lambda: not app.js("return window.automation.DIST.installing")
               and app.text("updErrTitle") == "The update didn’t install", message="the second failure")
    assert app.text("updErrText") == f"Try again in a moment. Your books and notes are safe. ({REFUSAL})"
    assert app.js("return window.__installs.length") == 1
    app.driver.find_element("id", "updLater").click()
    assert not app.shown("updateOverlay")
