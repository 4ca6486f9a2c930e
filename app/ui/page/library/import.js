// Importing a document: the file dialog, the import with its banner and its
// Cancel, and the reactions to an import's background work (page
// recognition, outline).
import { importErrorText, importProgressDetail, recognitionStatus, titleFromPath } from "../../lib/library.js";
import { $, hide, icon, setText, show, listenCore, pageState, queueCloudReimport, queueCloudSync, fire, callGuarded, provided, commands } from "../base/base.js";
import { bookKind } from "./library-view.js";
import { pagesUi } from "../reader/reader.js";
import { showSectionChooser, redrawSectionChooser } from "../study/study.js";
import { openInterviewForBook } from "../tools/tools.js";
import { library, studySession } from "../models/models.js";

const kImportTickMs = 1000;
const kImportErrorMs = 3200;
const kFinishDelayMs = 700;
const kClosingMs = 240;

let lifetime = null;
let cancelBannerFinish = null;
// The import in progress: its id, which Cancel names to the core, and
// whether the learner cancelled it.
let runningImport = null;
let importsStarted = 0;

export function installImport(pageLifetime) {
  lifetime = pageLifetime;
  listenCore(lifetime, "book:ocr-ready", () => onRecognitionReady());
  listenCore(lifetime, "book:ocr-progress", (event) => onRecognitionProgress(event?.payload ?? {}));
  listenCore(lifetime, "outline:ready", (event) => onOutlineReady(event?.payload));
}

// --- the import banner ----------------------------------------------------------------

function setBannerIcon(name) {
  const node = $("importIcon");
  if (!node) return;
  node.classList.toggle("spinner", name === "spinner");
  node.innerHTML = name === "spinner" ? "" : icon(name);
}

function cancelFinish() {
  cancelBannerFinish?.();
  cancelBannerFinish = null;
}

function showCancel(shown) {
  const button = $("importCancel");
  if (!button) return;
  button.disabled = false;
  show(button, shown);
}

export function showImportBanner(title = "Importing document…", detail = "Extracting pages and headings…") {
  cancelFinish();
  setText("importTitle", title);
  setText("importDetail", detail);
  setBannerIcon("spinner");
  showCancel(false);
  const banner = $("importOverlay");
  banner?.classList.remove("is-closing");
  show(banner);
}

export function updateImportBanner(title, detail) {
  cancelFinish();
  if (title !== undefined && title !== null) setText("importTitle", title);
  if (detail !== undefined && detail !== null) setText("importDetail", detail);
}

export function finishImportBanner(title = "Document imported!", detail = "Opening…", delay = kFinishDelayMs) {
  cancelFinish();
  const banner = $("importOverlay");
  if (!banner || banner.classList.contains("hidden")) return;
  showCancel(false);
  setText("importTitle", title);
  setText("importDetail", detail);
  setBannerIcon("check");
  let cancelClose = null;
  const cancelOpen = lifetime.timeout(() => {
    banner.classList.add("is-closing");
    cancelClose = lifetime.timeout(() => {
      cancelBannerFinish = null;
      banner.classList.remove("is-closing");
      hide(banner);
    }, kClosingMs);
  }, delay);
  cancelBannerFinish = () => {
    cancelOpen();
    cancelClose?.();
    banner.classList.remove("is-closing");
  };
}

export function hideImportBanner() {
  cancelFinish();
  showCancel(false);
  const banner = $("importOverlay");
  banner?.classList.remove("is-closing");
  hide(banner);
}

function showBadgeText(text) {
  show("activityProgress");
  setText("activityText", text);
  $("activityProgress")?.setAttribute("aria-valuetext", text);
}

// --- the import ---------------------------------------------------------------------

// Stops the import in progress: the core ends it at once, removes what it
// copied and leaves the library as it was; the import's own failure then
// tells the learner.
export async function cancelImport() {
  const running = runningImport;
  if (!running || running.cancelled) return;
  running.cancelled = true;
  running.stopTicker();
  const button = $("importCancel");
  if (button) button.disabled = true;
  updateImportBanner("Cancelling the import…", "Stopping and removing what was copied…");
  try {
    await commands.cancelImport({ importId: running.id });
  } catch (error) {
    console.warn("Could not cancel the import:", error);
  }
}

function showImportCancelled(earlierStatus) {
  showImportBanner("Import cancelled", "Nothing was added to your library.");
  setBannerIcon("x");
  lifetime.timeout(() => hideImportBanner(), kImportErrorMs);
  hide("activityProgress");
  fire("toast", "Import cancelled.");
  fire("setStatus", earlierStatus, true);
}

export async function importDocument() {
  const earlierStatus = $("statusText")?.textContent ?? "";
  fire("setStatus", "Choose a document…");
  showBadgeText("Choose a PDF, text, or markdown file to import.");
  const running = { id: `import-${Date.now()}-${++importsStarted}`, cancelled: false, stopTicker: () => {} };
  try {
    const path = await commands.chooseDocument();
    if (!path) {
      hide("activityProgress");
      fire("setStatus", earlierStatus, true);
      return;
    }
    const name = titleFromPath(path);
    showImportBanner("Importing document…", `Reading pages and extracting headings from “${name}”…`);
    runningImport = running;
    showCancel(true);
    fire("toast", `Importing “${name}”…`);
    fire("setStatus", "Importing document…");
    showBadgeText("Importing the file and extracting its pages and headings…");
    const began = Date.now();
    running.stopTicker = lifetime.interval(() => {
      const seconds = Math.floor((Date.now() - began) / 1000);
      if (seconds >= 6) setText("importDetail", importProgressDetail(seconds, name));
    }, kImportTickMs);

    const bookId = await commands.importDocument({ path, importId: running.id });
    running.stopTicker();
    if (runningImport === running) runningImport = null;
    showCancel(false);
    await library.reload();
    studySession.pick(bookId);
    callGuarded(queueCloudReimport, bookId);
    callGuarded(queueCloudSync);
    // A Cancel that came after the book was stored is too late to undo it.
    fire("toast", running.cancelled ? `“${name}” was imported before it could be cancelled.` : `Imported “${name}”.`);
    // The import is over; the naming dialog that follows is not part of it.
    fire("setStatus", "Ready", true);
    showBadgeText("Suggesting a title from the file…");
    // The banner shows the import done until the naming dialog, which takes
    // its place as soon as it is drawn, without a pause of its own.
    finishImportBanner("Document imported!", `Opening “${name}”…`);

    if (provided("askBookTitle")) await fire("askBookTitle", bookId, path);
    const book = library.books.find((b) => b.id === bookId);
    hide("activityProgress");
    if (book && bookKind(book) === "interview") {
      openInterviewForBook(book);
      return;
    }
    await showSectionChooser(bookId, false);
  } catch (error) {
    running.stopTicker();
    if (runningImport === running) runningImport = null;
    if (running.cancelled) {
      showImportCancelled(earlierStatus);
      return;
    }
    const message = importErrorText(error);
    showImportBanner("Could not import document", message);
    setBannerIcon("x");
    lifetime.timeout(() => hideImportBanner(), kImportErrorMs);
    hide("activityProgress");
    fire("toast", message);
    fire("setStatus", earlierStatus, true);
  }
}

// --- background events of an import ---------------------------------------------------

function readerBrowsing() {
  return Boolean(pagesUi.browsing);
}

function onRecognitionReady() {
  callGuarded(queueCloudSync);
}

export function onRecognitionProgress(payload) {
  const id = Number(payload.bookId);
  if (!id) return;
  const text = recognitionStatus(payload);
  if (!text) return;
  if (id === studySession.bookId && pageState.visualOpen && !readerBrowsing()) setText("visualStatus", text);
}

async function onOutlineReady(bookId) {
  const id = Number(bookId);
  if (!id || !pageState.runtimeReady) return;
  try {
    const sections = await commands.bookSections({ bookId: id });
    studySession.setSections(id, sections);
    const chooserShown = $("sectionOverlay") && !$("sectionOverlay").classList.contains("hidden");
    if (chooserShown && id === studySession.pickedId) {
      await redrawSectionChooser();
    } else {
      fire("toast", "Your book’s chapter outline is ready.");
    }
    callGuarded(queueCloudSync);
  } catch (error) {
    console.error("Could not load the new outline:", error);
  }
}
