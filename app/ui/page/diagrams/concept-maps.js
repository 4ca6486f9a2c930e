// The "Concept maps" tab of the right page: the book's history of ideas so
// far (repeats merged) and an indented tree drawn from the page's own text,
// with no call to the tutor.
import { addChart, pfDedupeCharts, pfPagesLabel, pfTreeFromText, pfTreeSvg } from "../../lib/concept-maps.js";
import { pageHeading } from "../../lib/pages.js";
import { readJson, writeJson } from "../../lib/storage.js";
import { $, el, pageState, accountDataKey } from "../base/base.js";
import { bookShownPage, pageTexts } from "../reader/reader.js";
import { readerFollow, studySession } from "../models/models.js";

let selectedHistoricalChartId = null;
const drawCounters = new WeakMap();
let measureContext = null;

// The maps follow what the reader shows: another book drops the chosen map,
// each key idea shown joins the history.
export function installConceptMaps(pageLifetime) {
  pageLifetime.add(
    readerFollow.on("book", () => {
      clearSelectedConceptMap();
      renderConceptMapHistory();
    }),
  );
  pageLifetime.add(readerFollow.on("idea", (idea) => saveVisualChart(idea.bookId, idea.page, idea.sentenceIndex, idea.title, idea.terms)));
  pageLifetime.add(readerFollow.on("maps", () => renderConceptMapHistory()));
}

export function renderConceptMapHistory() {
  return renderVisualChartHistory();
}

export function clearSelectedConceptMap() {
  selectedHistoricalChartId = null;
}

function historyKey(bookId) {
  return accountDataKey(`tessaline.visual-charts.${bookId}`);
}

function readHistory(bookId) {
  const stored = readJson(localStorage, historyKey(bookId), []);
  return Array.isArray(stored) ? stored : [];
}

function mapsTabShown() {
  const body = document.querySelector('#mapPane .pane-body[data-body="maps"]');
  return Boolean(body) && !body.classList.contains("hidden");
}

export function saveVisualChart(bookId, page, sentenceIndex, title, terms) {
  const list = Array.isArray(terms) ? terms : [];
  if (bookId === null || bookId === undefined || (!title && !list.length)) return;
  const history = addChart(readHistory(bookId), { page, sentenceIndex, title, terms: list, savedAt: Date.now() });
  writeJson(localStorage, historyKey(bookId), history);
  selectedHistoricalChartId = null;
  if (pageState.visualOpen && mapsTabShown()) renderVisualChartHistory(bookId);
}

function reducedMotion() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}

function hosts() {
  const list = $("visualChartHistory");
  if (!list) return null;
  let tree = $("conceptTree");
  if (!tree) {
    tree = el("div", "concept-tree hidden");
    tree.id = "conceptTree";
    list.before(tree);
  }
  return { list, tree };
}

export function renderVisualChartHistory(bookId = studySession.bookId) {
  const host = hosts();
  if (!host) return;
  host.list.replaceChildren();
  const stored = bookId === null || bookId === undefined ? [] : readHistory(bookId);
  const history = pfDedupeCharts(stored);
  if (history.length < stored.length) writeJson(localStorage, historyKey(bookId), history);
  if (!history.length) {
    host.list.append(el("p", "secondary", "Concept maps are saved here as the lesson advances."));
    pfRenderTree(null);
    return;
  }
  host.list.append(el("p", "eyebrow", "Ideas so far"));
  for (const entry of [...history].reverse()) {
    const button = el("button", "visual-history-card");
    button.type = "button";
    if (entry.id === selectedHistoricalChartId) button.classList.add("is-selected");
    button.append(el("strong", null, entry.title));
    const terms = (entry.terms ?? []).join(" · ");
    button.append(el("small", "secondary", pfPagesLabel(entry.pages ?? [entry.page]) + (terms ? " · " + terms : "")));
    button.addEventListener("click", () => {
      selectedHistoricalChartId = entry.id;
      for (const card of host.list.querySelectorAll(".visual-history-card")) card.classList.toggle("is-selected", card === button);
      Promise.resolve(pfRenderTree(entry)).then(() => {
        host.tree.scrollIntoView({ block: "nearest", behavior: reducedMotion() ? "auto" : "smooth" });
      });
    });
    host.list.append(button);
  }
  const selected = history.find((entry) => entry.id === selectedHistoricalChartId) ?? null;
  pfRenderTree(selected);
}

function textWidth(text, font) {
  if (!measureContext) measureContext = document.createElement("canvas").getContext("2d");
  if (!measureContext) return String(text).length * 7;
  measureContext.font = font;
  return measureContext.measureText(String(text)).width;
}

async function pageText(bookId, page) {
  try {
    const pages = await pageTexts(bookId, page, page);
    return String((Array.isArray(pages) ? pages : []).find((p) => Number(p.page) === page)?.text ?? "");
  } catch {
    return "";
  }
}

export async function pfRenderTree(entry) {
  const host = hosts()?.tree;
  if (!host) return;
  const bookId = studySession.bookId;
  const page = Number(entry?.page) || bookShownPage() || studySession.page || 0;
  const draw = (drawCounters.get(host) ?? 0) + 1;
  drawCounters.set(host, draw);
  const clear = () => {
    host.replaceChildren();
    host.classList.add("hidden");
  };
  if (bookId === null || bookId === undefined || !page) return clear();
  const text = await pageText(bookId, page);
  if (drawCounters.get(host) !== draw) return undefined;
  let hint = entry;
  if (!hint) {
    const history = pfDedupeCharts(readHistory(bookId));
    hint = [...history].reverse().find((e) => e.page === page) ?? null;
  }
  const title = hint?.title || pageHeading(text);
  const tree = pfTreeFromText(text, title, hint?.terms ?? []);
  if (!tree) return clear();
  const head = el("div", "concept-tree-head");
  head.append(el("p", "eyebrow", tree.kind), el("small", "secondary", `PDF page ${page}`));
  const drawing = el("div", "concept-tree-drawing");
  host.replaceChildren(head, drawing);
  host.classList.remove("hidden");
  const width = Math.max(240, drawing.clientWidth || host.clientWidth || 360);
  // Every label and sub-label in the markup is escaped.
  drawing.insertAdjacentHTML("beforeend", pfTreeSvg(tree, width, textWidth));
  return undefined;
}
