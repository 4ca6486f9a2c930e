// Reader layers under and beside the book: the captions with the
// conversation transcript (hidden by default; a button, a setting and the C
// key switch them), the book's bottom margin measured from what is shown
// under it, the two page edges that turn pages, and the one narrated-share
// number every list shows.
import { captionKeyToggles } from "../../lib/captions.js";
import { readText, writeText } from "../../lib/storage.js";
import { $, el, enable, icon, extend, provided, callGuarded, fireGuarded, pageState, accountDataKey, fire } from "../base/base.js";
import { placeOverlays, bookPageCount, pagesGoTo } from "./page-turns.js";
import { applyBookGeo, measureBookBottom, bookShownPage } from "./reader-layout.js";
import { narrated, studySession } from "../models/models.js";

const kEdgeWidth = 34;
const kEdgeGap = 6;
let lifetime = null;

function captionsKey() {
  return accountDataKey("tessaline.captions");
}

export function ccOn() {
  return readText(localStorage, captionsKey(), "off") === "on";
}

export function setCc(on) {
  writeText(localStorage, captionsKey(), on ? "on" : "off");
  pfApplyCc();
}

function readerShown() {
  const reader = $("visualOverlay");
  return Boolean(reader) && !reader.classList.contains("hidden");
}

function nextFrame(task) {
  requestAnimationFrame(() => task());
}

export function pfApplyCc() {
  const on = ccOn();
  const reader = $("visualOverlay");
  reader?.classList.toggle("cc-on", on);
  reader?.classList.toggle("cc-off", !on);
  const button = $("ccToggle");
  if (button) {
    const label = on ? "Hide captions and transcript (C)" : "Show captions and transcript (C)";
    button.setAttribute("aria-pressed", String(on));
    button.title = label;
    button.setAttribute("aria-label", label);
  }
  const setting = $("ccSetting");
  if (setting) setting.checked = on;
  callGuarded(applyBookGeo);
  nextFrame(() => {
    measureBookBottom();
    placeAll();
  });
}

function placeAll() {
  callGuarded(placeOverlays);
  fireGuarded("renderBookRibbons");
  pfPlaceEdges();
}

// --- page edges ---------------------------------------------------------------------------

function bookCount() {
  const n = Number(bookPageCount(studySession.bookId));
  return n > 0 ? n : Number(studySession.pageCount) || 0;
}

function shownPage() {
  return Number(bookShownPage()) || 0;
}

// No layer splits a page into reflowed sub-pages today.
function splitParts() {
  return null;
}

function edges() {
  const stage = $("stage");
  if (!stage) return [];
  let prev = stage.querySelector(".pg-edge.prev");
  let next = stage.querySelector(".pg-edge.next");
  if (!prev) {
    for (const [dir, name, label] of [[-1, "prev", "Previous page"], [1, "next", "Next page"]]) {
      const edge = el("button", `pg-edge ${name} hidden`);
      edge.type = "button";
      edge.title = label;
      edge.setAttribute("aria-label", label);
      edge.append(el("span", "pe-peel"));
      lifetime.listen(edge, "click", (event) => {
        event.stopPropagation();
        pfTurnBy(dir);
      });
      stage.append(edge);
    }
    prev = stage.querySelector(".pg-edge.prev");
    next = stage.querySelector(".pg-edge.next");
  }
  return [prev, next];
}

export function pfPlaceEdges() {
  const [prev, next] = edges();
  if (!prev) return;
  const reader = $("visualOverlay");
  const visible = readerShown() && reader.classList.contains("book-mode") && !pageState.bookUi.zoom;
  prev.classList.toggle("hidden", !visible);
  next.classList.toggle("hidden", !visible);
  if (!visible) return;
  const left = $("visualSource")?.getBoundingClientRect();
  const right = $("mapPane")?.getBoundingClientRect();
  const stage = $("stage").getBoundingClientRect();
  if (!left || !right || !left.width || !right.width) return;
  Object.assign(prev.style, { left: left.left - stage.left - kEdgeGap + "px", top: left.top - stage.top + "px", width: kEdgeWidth + "px", height: left.height + "px" });
  Object.assign(next.style, {
    left: right.right - stage.left + kEdgeGap - kEdgeWidth + "px",
    top: right.top - stage.top + "px",
    width: kEdgeWidth + "px",
    height: right.height + "px",
  });
  const page = shownPage();
  const parts = splitParts();
  const count = bookCount();
  enable(prev, !(!page || (page <= 1 && !(parts && parts.index > 0))));
  enable(next, !(!page || (count > 0 && page >= count && !(parts && parts.index < parts.count - 1))));
}

export function pfTurnBy(dir) {
  if (!readerShown() || pageState.bookUi.turn) return;
  const page = shownPage();
  if (!page) return;
  const parts = $("visualOverlay").classList.contains("book-mode") ? splitParts() : null;
  if (parts) {
    const part = parts.index + dir;
    if (part >= 0 && part < parts.count) {
      return;
    }
  }
  const count = bookCount();
  const target = page + dir;
  if (target < 1 || target > (count > 0 ? count : page + 1)) return;
  callGuarded(pagesGoTo, target);
}

// --- the narrated share ---------------------------------------------------------------------

export function donePctSync(bookId) {
  return narrated.share(bookId);
}

export async function donePct(bookId) {
  if (bookId === null || bookId === undefined) return -1;
  await narrated.load(bookId);
  return narrated.share(bookId);
}

// --- installing -------------------------------------------------------------------------------

// The page edges move with the page: a layer of the page change, the layout and the zoom.
function placeEdgesAfter(inner, ...args) {
  const result = inner(...args);
  nextFrame(pfPlaceEdges);
  return result;
}

function typing(event) {
  return event.target instanceof Element && event.target.closest("input, textarea, select, [contenteditable='true']") !== null;
}

function moveTranscriptFold() {
  const fold = $("transcriptFold");
  const line = document.querySelector("#visualOverlay .captions");
  if (!fold || !line) return;
  line.after(fold);
  fold.classList.add("cap-transcript");
  const summary = fold.querySelector("summary");
  if (summary) {
    const count = $("transcriptCount");
    summary.replaceChildren();
    summary.insertAdjacentHTML("afterbegin", icon("cc"));
    summary.append(el("span", null, "Conversation transcript"));
    if (count) summary.append(count);
  }
  lifetime.listen(fold, "toggle", () => {
    callGuarded(applyBookGeo);
    nextFrame(() => {
      measureBookBottom();
      const list = $("transcriptList");
      if (fold.open && list) list.scrollTop = list.scrollHeight;
    });
  });
}

export function installCaptions(pageLifetime) {
  lifetime = pageLifetime;
  moveTranscriptFold();
  extend("renderTranscript", "captions", (inner, record) => {
    inner(record);
    for (const item of document.querySelectorAll("#transcriptList li.tr-n")) {
      const plain = el("li", "tr-n");
      for (const child of item.childNodes) plain.append(child.cloneNode(true));
      item.replaceWith(plain);
    }
    const list = $("transcriptList");
    if ($("transcriptFold")?.open && list) list.scrollTop = list.scrollHeight;
  });
  const button = $("ccToggle");
  if (button) lifetime.listen(button, "click", () => setCc(!ccOn()));
  const setting = $("ccSetting");
  if (setting) lifetime.listen(setting, "change", () => setCc(setting.checked));
  lifetime.listen(document, "keydown", (event) => {
    const toggles = captionKeyToggles(event, {
      holdKeys: (pageState.hotkeyKeys ?? []).includes("C") ? [0x43] : [],
      readerShown: readerShown(),
      typing: typing(event),
      rebinding: pageState.rebinding,
    });
    if (!toggles) return;
    event.preventDefault();
    setCc(!ccOn());
  });
  if (provided("afterPageChange")) extend("afterPageChange", "captions", placeEdgesAfter);
  if (provided("setReaderLayout")) extend("setReaderLayout", "captions", placeEdgesAfter);
  if (provided("setPageZoom")) extend("setPageZoom", "captions", placeEdgesAfter);
  lifetime.listen(window, "resize", () => nextFrame(pfPlaceEdges));
  const reader = $("visualOverlay");
  if (reader) {
    const observer = new MutationObserver(() => nextFrame(pfPlaceEdges));
    observer.observe(reader, { attributes: true, attributeFilter: ["class"] });
    lifetime.add(() => observer.disconnect());
  }
  pfApplyCc();
}
