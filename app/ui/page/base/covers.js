// What covers what. The page's surfaces stand one over another: the library
// and settings, the start-up screen, the reader, the open-book stage, the section chooser, the
// study-style sheet, then dialogs and overlays. A surface with a shown one
// over it is inert: no Tab stop, press or hover reaches what the learner
// cannot see. Whenever that changes, "covers-change" is dispatched on the
// document, for tips and cards to go.
import { $ } from "./dom.js";

// From the bottom up; a cover is any shown overlay of the page's dialogs.
// The start-up screen stands over the workspace while the session opens,
// even where it lets the last listed shelves show through.
const kSurfaces = ["workspace", "launchScreen", "visualOverlay", "detailOverlay", "sectionOverlay", "modeOverlay"];
const kCovers = ".modal-backdrop, .question-quiz-overlay, .interview-overlay, .exercise-offer-overlay, .dg-zoom, dialog[open]";

function shown(node) {
  return Boolean(node) && node.isConnected && !node.classList.contains("hidden") && (node.tagName !== "DIALOG" || node.open);
}

function layers() {
  const found = kSurfaces.map((id) => $(id)).filter(Boolean);
  for (const cover of document.querySelectorAll(kCovers)) found.push(cover);
  return found;
}

let last = "";

// Makes every shown layer below the topmost one inert, and the rest not.
export function refreshCovers() {
  const all = layers();
  let top = -1;
  all.forEach((node, index) => {
    if (shown(node)) top = index;
  });
  const covered = [];
  all.forEach((node, index) => {
    const inert = index < top;
    if (node.hasAttribute("inert") !== inert) node.toggleAttribute("inert", inert);
    if (inert) covered.push(node.id || node.className);
  });
  const key = `${top}:${covered.join(",")}`;
  if (key === last) return;
  last = key;
  document.dispatchEvent(new Event("covers-change"));
}

function concerns(node) {
  return node instanceof Element && (kSurfaces.includes(node.id) || node.matches(kCovers));
}

export function installCovers(lifetime) {
  const observer = new MutationObserver((records) => {
    if (records.some((r) => concerns(r.target) || [...r.addedNodes, ...r.removedNodes].some(concerns))) refreshCovers();
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class", "open"] });
  lifetime.add(() => observer.disconnect());
  refreshCovers();
}
