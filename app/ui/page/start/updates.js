// Self-updates through the shell's updater (`window.__SHELL__.updater`):
// background and manual checks, the update pills of the library header and
// the reader, the update sheet with release notes and download progress,
// install and relaunch, and the about group of the settings view. `DIST` is
// the page's update state; the update self-test script sets its `update`.
import {
  friendlyUpdateError,
  isStoreBuild,
  narrationWarning,
  noteBlocks,
  pillProgressLabel,
  sheetLabels,
  sheetMetaText,
  sheetProgress,
  updateAutoEnabled,
} from "../../lib/updates.js";
import { readText, writeText } from "../../lib/storage.js";
import { $, el, enable, hide, setText, show, closeOnEscape, hideDialog, showDialog, replace, pageState, commands } from "../base/base.js";
import { studySession } from "../models/models.js";

const kCheckTimeoutMs = 30000;
const kPeriodMs = 1800000;
const kFirstCheckMs = 3000;
const kFocusDelayMs = 30;
const kAutoKey = "tessaline.update-auto";
const kCheckedKey = "tessaline.update-checked";
const kStoreText = "Updates for this copy come from the Microsoft Store automatically.";

export const DIST = {
  update: null,
  checking: false,
  installing: false,
  failed: false,
  version: null,
  timer: null,
  channel: null,
};

let lifetime = null;
let versionLookup = null;

function config() {
  return window.TESSALINE_CONFIG || {};
}

function updater() {
  const facility = window.__SHELL__ && window.__SHELL__.updater;
  return facility && typeof facility.check === "function" ? facility : null;
}

export function distIsStore() {
  return isStoreBuild(DIST.channel, config().DISTRIBUTION);
}

export function distAvailable() {
  return !distIsStore() && Boolean(updater());
}

function autoChecks() {
  return updateAutoEnabled(readText(localStorage, kAutoKey, null));
}

function studying() {
  return Boolean(studySession.bookId ?? studySession.bookId);
}

export function distVersion() {
  if (!versionLookup) {
    versionLookup = (async () => {
      try {
        const app = window.__SHELL__ && window.__SHELL__.app;
        if (app && typeof app.getVersion === "function") {
          const version = await app.getVersion();
          if (version) return String(version);
        }
      } catch (error) {
        console.warn("getVersion:", error);
      }
      return config().APP_VERSION ? String(config().APP_VERSION) : null;
    })().then((version) => (DIST.version = version));
  }
  return versionLookup;
}

function freshCheck() {
  return updater().check({ timeout: kCheckTimeoutMs });
}

function setAboutStatus(text) {
  setText("updStatus", text);
}

function setCheckButton() {
  const button = $("updCheckBtn");
  if (!button) return;
  button.disabled = false;
  button.textContent = DIST.update ? "See what’s new" : "Check for updates";
}

export function distPills() {
  const pills = document.querySelectorAll("[data-update-pill]");
  for (const pill of pills) {
    show(pill, Boolean(DIST.update) && !distIsStore());
    if (!DIST.update || DIST.installing) continue;
    const version = DIST.update.version;
    pill.title = `Quorindel ${version} is ready. Click to update and restart.`;
    setPillLabel(pill, pill.dataset.updatePill === "compact" ? "Update" : `Update available · ${version}`, false);
  }
}

function setPillLabel(pill, text, busy) {
  const label = pill.querySelector(".pill-label") ?? pill;
  label.textContent = text;
  pill.disabled = busy;
  pill.setAttribute("aria-busy", String(busy));
}

function setPillsBusy(text) {
  for (const pill of document.querySelectorAll("[data-update-pill]")) setPillLabel(pill, text, true);
}

function timeText(when) {
  return when.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" });
}

export async function distCheck(manual = false) {
  if (DIST.checking || DIST.installing) return;
  if (distIsStore()) {
    if (manual) setAboutStatus(kStoreText);
    return;
  }
  if (!updater()) {
    if (manual)
      setAboutStatus("Automatic updates aren’t available in this build. Get the latest version from the Quorindel website.");
    return;
  }
  DIST.checking = true;
  const button = $("updCheckBtn");
  if (manual && button) {
    button.disabled = true;
    button.textContent = "Checking…";
    setAboutStatus("Looking for a new version…");
  }
  try {
    const update = await freshCheck();
    DIST.update = update || null;
    DIST.failed = false;
    distPills();
    if (DIST.update) {
      setAboutStatus(`Quorindel ${DIST.update.version} is ready to install.`);
      if (manual) distOpenSheet();
    } else if (manual) {
      setAboutStatus(`You’re up to date. Checked ${timeText(new Date())}.`);
    }
    writeText(localStorage, kCheckedKey, String(Date.now()));
  } catch (error) {
    console.warn("Update check failed:", error);
    if (manual) {
      setAboutStatus(navigator.onLine === false
        ? "You’re offline. Connect to the internet and check again."
        : "Couldn’t check for updates right now. Try again in a little while.");
    }
  } finally {
    DIST.checking = false;
    setCheckButton();
  }
}

export function distSchedule() {
  if (DIST.timer) DIST.timer();
  DIST.timer = null;
  if (autoChecks() && distAvailable()) DIST.timer = lifetime.interval(() => distCheck(false), kPeriodMs);
}

export function distStartBackgroundChecks() {
  distSchedule();
  if (autoChecks() && distAvailable()) lifetime.timeout(() => distCheck(false), kFirstCheckMs);
}

async function pauseStudy() {
  if (!studying()) return;
  try {
    await commands.pause();
  } catch {
    // Installing goes on; the session ends with the relaunch anyway.
  }
}

// A consumed update handle cannot be used twice: after a failure, look again.
async function usableUpdate() {
  if (!DIST.failed) return DIST.update;
  const update = await freshCheck();
  if (!update) {
    DIST.update = null;
    DIST.failed = false;
    return null;
  }
  DIST.update = update;
  return update;
}

async function relaunch() {
  const process = window.__SHELL__ && window.__SHELL__.process;
  if (!process || typeof process.relaunch !== "function") throw new Error("relaunch is unavailable");
  await process.relaunch();
}

export async function distQuickInstall() {
  if (!DIST.update || DIST.installing) return;
  DIST.installing = true;
  setPillsBusy("Updating…");
  try {
    const update = await usableUpdate();
    if (!update) {
      DIST.installing = false;
      distPills();
      return;
    }
    await pauseStudy();
    let total = 0;
    let received = 0;
    await update.downloadAndInstall((event) => {
      const name = event && event.event;
      if (name === "Started") total = Number(event.data?.contentLength) || 0;
      else if (name === "Progress") received += Number(event.data?.chunkLength) || 0;
      if (name === "Finished") setPillsBusy("Installing…");
      else setPillsBusy(pillProgressLabel(received, total));
    });
  } catch (error) {
    console.warn("Update install failed:", error);
    DIST.installing = false;
    DIST.failed = true;
    distPills();
    distOpenSheet();
    showSheetError(error);
    return;
  }
  setPillsBusy("Restarting…");
  try {
    await relaunch();
  } catch (error) {
    console.warn("Relaunch failed:", error);
    setPillsBusy("Restart to finish");
  }
}

// --- the sheet ---------------------------------------------------------------

export function distRenderNotes(body) {
  const notes = $("updNotes");
  if (!notes) return;
  notes.replaceChildren();
  for (const block of noteBlocks(body)) {
    if (block.heading !== undefined) notes.append(el("h4", "upd-note-heading", block.heading));
    else if (block.paragraph !== undefined) notes.append(el("p", null, block.paragraph));
    else {
      const list = el("ul");
      for (const item of block.list) list.append(el("li", null, item));
      notes.append(list);
    }
  }
}

export function distSheetState(state) {
  const sheet = $("updateOverlay");
  if (sheet) sheet.dataset.state = state;
  const busy = state === "installing" || state === "restarting";
  show("updProgress", busy);
  show("updError", state === "error");
  show("updNotes", state !== "error");
  for (const id of ["updLater", "updClose", "updInstall"]) enable(id, !busy);
  const labels = sheetLabels(state);
  setText("updInstall", labels.button);
  setText("updEyebrow", labels.eyebrow);
  show("updWarning", narrationWarning(state, studying(), studySession.state ?? studySession.state));
}

export function distOpenSheet() {
  if (!DIST.update) return;
  setText("updTitle", `Quorindel ${DIST.update.version}`);
  setText("updMeta", sheetMetaText(DIST.version, DIST.update.date));
  distRenderNotes(DIST.update.body);
  distSheetState("ready");
  showDialog("updateOverlay");
  lifetime.timeout(() => $("updInstall")?.focus(), kFocusDelayMs);
}

export function distCloseSheet() {
  if (DIST.installing) return;
  hideDialog("updateOverlay");
}

function showSheetError(error) {
  const friendly = friendlyUpdateError(error, navigator.onLine !== false);
  setText("updErrTitle", friendly.title);
  setText("updErrText", friendly.text);
  distSheetState("error");
}

function paintProgress(received, total, startedAt) {
  const view = sheetProgress(received, total, (Date.now() - startedAt) / 1000);
  const bar = $("updBar");
  if (bar) bar.classList.toggle("indeterminate", view.indeterminate);
  const fill = $("updBarFill");
  if (fill) fill.style.width = view.width + "%";
  setText("updStats", view.stats);
  setText("updPercent", view.percentLine);
}

function paintFull(stats) {
  const fill = $("updBarFill");
  if (fill) fill.style.width = "100%";
  $("updBar")?.classList.remove("indeterminate");
  setText("updStats", stats);
  setText("updPercent", "");
}

export async function distInstall() {
  if (!DIST.update || DIST.installing) return;
  DIST.installing = true;
  distSheetState("installing");
  const startedAt = Date.now();
  let total = 0;
  let received = 0;
  paintProgress(0, 0, startedAt);
  try {
    if (DIST.failed) {
      setText("updStats", "Checking the update again…");
      const update = await usableUpdate();
      if (!update) {
        DIST.installing = false;
        distPills();
        hideDialog("updateOverlay");
        setAboutStatus("No update is currently available.");
        const button = $("updCheckBtn");
        if (button) button.textContent = "Check for updates";
        return;
      }
    }
    await pauseStudy();
    await DIST.update.downloadAndInstall((event) => {
      const name = event && event.event;
      if (name === "Started") {
        total = Number(event.data?.contentLength) || 0;
        paintProgress(received, total, startedAt);
      } else if (name === "Progress") {
        received += Number(event.data?.chunkLength) || 0;
        paintProgress(received, total, startedAt);
      } else if (name === "Finished") {
        received = total;
        paintFull("Download complete. Verifying and installing…");
      }
    });
  } catch (error) {
    console.warn("Update install failed:", error);
    DIST.installing = false;
    DIST.failed = true;
    showSheetError(error);
    return;
  }
  distSheetState("restarting");
  paintFull("Installed. Restarting Quorindel…");
  try {
    await relaunch();
  } catch (error) {
    console.warn("Relaunch failed:", error);
  }
}

// --- wiring ------------------------------------------------------------------------

function applyStoreLook() {
  const store = distIsStore();
  const available = distAvailable();
  show("updAutoRow", available);
  show("updCheckBtn", !store);
  if (store) {
    for (const pill of document.querySelectorAll("[data-update-pill]")) hide(pill);
    setAboutStatus(kStoreText);
  } else if (!available) {
    setAboutStatus("Automatic updates aren’t set up in this build yet.");
  }
}

export function installUpdates(pageLifetime) {
  lifetime = pageLifetime;
  replace("distStartBackgroundChecks", "updates", distStartBackgroundChecks);

  for (const pill of document.querySelectorAll("[data-update-pill]")) lifetime.listen(pill, "click", () => distQuickInstall());
  const listen = (id, type, handler) => {
    const node = $(id);
    if (node) lifetime.listen(node, type, handler);
  };
  listen("updLater", "click", () => distCloseSheet());
  listen("updClose", "click", () => distCloseSheet());
  listen("updInstall", "click", () => distInstall());
  closeOnEscape(lifetime, "updateOverlay", () => distCloseSheet(), { on: window, backdrop: true });
  listen("updCheckBtn", "click", () => (DIST.update ? distOpenSheet() : distCheck(true)));

  const toggle = $("updAutoToggle");
  if (toggle) {
    toggle.checked = autoChecks();
    lifetime.listen(toggle, "change", () => {
      writeText(localStorage, kAutoKey, toggle.checked ? "1" : "0");
      distSchedule();
    });
  }

  setAboutStatus("Quorindel checks for new versions in the background.");
  applyStoreLook();
  distVersion().then((version) => setText("updVersion", version ? `Version ${version}` : "Version unknown"));
  Promise.resolve()
    .then(() => commands.appChannel())
    .then((channel) => {
      if (channel === "store" || channel === "direct") {
        DIST.channel = channel;
        applyStoreLook();
      }
    })
    // A build that cannot name its channel keeps the look it started with.
    .catch(() => {});
}
