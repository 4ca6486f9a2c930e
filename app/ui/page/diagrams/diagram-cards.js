// Diagram cards among the tutor's notes on the right page: page diagrams,
// figures of the PDF page and diagrams made for the learner's questions,
// lit as narration speaks about them, with a text mode, an enlarged view and
// the original PDF page. Extends `pfRenderPageNotes` and `showEvent`. The
// enlarged view has a module of its own.
import { asText as specAsText, drawSpec as drawWith, figureHtml, hasText, labelMatches, specTitle, spokenParts } from "../../lib/diagrams.js";
import { notesCacheKey, olderNotesCacheKey, pfSpokenIn } from "../../lib/tutor-notes.js";
import { PageCache, keyShows, pageItems, putAnswer, sameAnswer, scriptCardFor } from "../../lib/diagram-cards.js";
import { eventVariant } from "../../lib/ui-events.js";
import { readText, writeText } from "../../lib/storage.js";
import { el, $, pageState, extend, fire, callGuarded, openLinkInBrowser, commands } from "../base/base.js";
import { closeZoom, showPaneTab, visualWords, followVisual, setPanelHidden, zoomShown } from "../reader/reader.js";
import { zoom } from "./diagram-zoom.js";
import { notesUi, pfNote, pfNotesPage } from "../notes/notes.js";
import { studySession } from "../models/models.js";

const kTextModeKey = "tessaline.diagram-text";
const kFreshMs = 15000;
const kCacheMax = 60;
const kReadAheadMs = 900;
const kNewGlowMs = 2800;
const kFreshTestMs = 4000;
const kNoFigure = "Could not load an illustration for this answer.";

const pageCache = new PageCache(kCacheMax);
const webCache = new Map();
let manifest = null;
export let manifestP = null;
let freshTest = null;
let answerSpeaking = null;
let lifetime = null;

const log = (what, error) => console.error(what, error);
const reducedMotion = () =>
  document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion") ||
  Boolean(window.matchMedia?.("(prefers-reduced-motion: reduce)").matches);

export function drawSpec(spec, opts = {}) {
  return drawWith(spec, opts, manifest ?? {}, console);
}
export const asText = (spec) => specAsText(spec, manifest ?? {});

const textMode = () => readText(window.localStorage, kTextModeKey, "off") === "on";

// --- loads -------------------------------------------------------------------

function storeEntry(key, entry) {
  pageCache.set(key, entry);
}

const asList = (value) => (Array.isArray(value) ? value : []);
const quietList = (promise) => Promise.resolve(promise).then(asList, () => []);

export function webFigure(query) {
  const key = String(query ?? "").trim().toLowerCase();
  if (!key) return Promise.resolve(null);
  if (!webCache.has(key)) {
    const pending = commands.studyFigure({ query: key }).then(
      (fig) => (fig && fig.src ? fig : null),
      (error) => {
        webCache.delete(key);
        console.warn("figure", String(error));
        return null;
      },
    );
    webCache.set(key, pending);
  }
  return webCache.get(key);
}

function prefetchFigures(specs) {
  for (const spec of specs) if (spec?.type === "figure") webFigure(spec.query);
}

export function loadPage(book, page) {
  const key = `${book}:${page}`;
  const old = pageCache.get(key);
  if (old?.pending) return old.pending;
  if (old && old.answersLoaded && Date.now() - old.at < kFreshMs) return Promise.resolve(old);
  const range = { bookId: book, startPage: page, endPage: page };
  const pending = Promise.all([
    quietList(commands.pageDiagrams(range)),
    quietList(commands.answerDiagrams(range)),
    old?.figs?.length ? Promise.resolve(old.figs) : quietList(commands.pageFigures({ bookId: book, page })),
  ]).then(([rows, answers, figs]) => {
    const onPage = (row) => row && row.spec && Number(row.page ?? page) === page;
    const withSpec = rows.filter(onPage);
    const entry = {
      at: Date.now(),
      answersLoaded: true,
      script: withSpec.filter((r) => r.source === "script"),
      local: withSpec.filter((r) => r.source !== "script"),
      answers: answers.filter(onPage),
      figs: figs.filter((f) => f && f.src),
    };
    const current = pageCache.get(key);
    if (current && !current.answersLoaded) {
      // An answer diagram arrived while loading: keep it.
      for (const a of current.answers) if (!entry.answers.some((b) => sameAnswer(a, b))) entry.answers.push(a);
    }
    storeEntry(key, entry);
    prefetchFigures([...entry.script, ...entry.local, ...entry.answers].map((r) => r.spec));
    return entry;
  });
  const holder = old ?? { at: 0, answersLoaded: false, script: [], local: [], answers: [], figs: [] };
  holder.pending = pending;
  if (!old) storeEntry(key, holder);
  // The caller handles `pending` failing; this copy of it must not go unhandled.
  pending.finally(() => { delete holder.pending; }).catch(() => {});
  return pending;
}

// --- cards -------------------------------------------------------------------

function itemSpec(item) {
  return item.kind === "pdf" ? { type: "figure" } : item.spec;
}

function cardTitle(item) {
  if (item.kind === "pdf") return item.anchor || item.fig?.caption || "Page Diagram";
  return specTitle(item.spec, manifest ?? {});
}

function tagText(item) {
  if (item.kind === "answer") return "From your question";
  if (item.kind === "pdf") return "Figure from this page";
  return item.source === "local" ? "Diagram" : "Tutor’s diagram";
}

function toolButton(text, label, onPress) {
  const button = el("button", "dg-tool", text);
  button.type = "button";
  button.setAttribute("aria-label", label);
  button.title = label;
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    onPress(button);
  });
  return button;
}

export function card(item) {
  const spec = itemSpec(item);
  const type = item.kind === "pdf" ? "pdf" : String(spec?.type ?? "");
  const li = el("li", `pn-dg dg-${type.replace(/[^a-z0-9_-]/gi, "")}`);
  li.dgItem = item;
  const head = el("div", "dg-head");
  const tools = el("div", "dg-tools");
  head.append(el("span", "dg-tag", tagText(item)), el("span", "dg-title", cardTitle(item)), tools);
  li.append(head);
  if (item.kind === "answer" && item.question) li.append(el("div", "dg-ask", `“${item.question}”`));
  const body = el("div", "dg-body");
  body.title = "Click to enlarge";
  li.append(body);
  if (item.kind !== "pdf" && type !== "figure" && hasText(type)) {
    tools.append(toolButton("Aa", "Show diagrams as text", () => {
      writeText(window.localStorage, kTextModeKey, textMode() ? "off" : "on");
      for (const other of document.querySelectorAll("li.pn-dg")) other.dgRepaint?.();
    }));
  }
  if (type === "template") {
    tools.append(toolButton("All labels", "Show every label", (button) => {
      li.dataset.all = li.dataset.all === "1" ? "" : "1";
      button.classList.toggle("on", li.dataset.all === "1");
      li.dataset.liveParts = "";
      li.dgRepaint();
      markSpeaking(li.closest("#pageNotes"));
    }));
  }
  if (item.kind === "answer" && item.id != null) {
    tools.append(toolButton("×", "Remove this diagram", () => {
      Promise.resolve(commands.deleteAnswerDiagram({ bookId: item.book, id: item.id })).catch((error) =>
        fire("toast", "Could not remove the diagram: " + String(error?.message ?? error)),
      );
      const entry = pageCache.get(`${item.book}:${item.page}`);
      if (entry) entry.answers = entry.answers.filter((a) => a.id !== item.id);
      li.remove();
    }));
  }
  body.addEventListener("click", (event) => {
    event.stopPropagation();
    const link = event.target instanceof Element ? event.target.closest("a.dg-src") : null;
    if (link) {
      event.preventDefault();
      openLinkInBrowser(link.dataset.link);
      return;
    }
    zoom(li);
  });
  li.addEventListener("click", (event) => event.stopPropagation());
  li.dgRepaint = (activeParts) => paint(li, activeParts);
  paint(li);
  return li;
}

function fillFigure(body, fig, caption) {
  const markup = figureHtml(fig, caption);
  body.innerHTML = markup || "";
  return Boolean(markup);
}

function dropCard(li) {
  li.dgGone = true;
  li.remove();
}

function paint(li, activeParts) {
  const item = li.dgItem;
  const body = li.querySelector(".dg-body");
  const spec = itemSpec(item);
  li.classList.remove("as-text");
  if (item.kind === "pdf") {
    if (!li.dataset.filled) {
      li.dataset.filled = "1";
      if (!fillFigure(body, item.fig, item.fig?.caption)) dropCard(li);
    }
    return;
  }
  if (spec.type === "model3d") { dropCard(li); return; }
  if (spec.type === "figure") {
    if (li.dataset.filled) return;
    li.dataset.filled = "1";
    li.classList.add("loading");
    body.replaceChildren(el("div", "dg-shimmer"));
    webFigure(spec.query).then((fig) => {
      li.classList.remove("loading");
      if (!fig || !fillFigure(body, fig, fig.caption)) body.replaceChildren(el("p", "dg-none", kNoFigure));
    });
    return;
  }
  if (spec.type === "template" && manifest === null) {
    body.replaceChildren(el("p", "dg-wait", "Preparing diagram…"));
    manifestP.then(() => { if (li.isConnected) paint(li); });
    return;
  }
  if (textMode() && hasText(spec.type)) {
    const text = asText(spec);
    if (text) {
      body.replaceChildren(el("pre", "dg-text", text));
      li.classList.add("as-text");
      return;
    }
  }
  const parts = activeParts ?? (li.dataset.liveParts ? li.dataset.liveParts.split("|") : []);
  const markup = drawSpec(spec, { all: li.dataset.all === "1", activeParts: parts });
  if (!markup) { dropCard(li); return; }
  body.innerHTML = markup;
}

// --- placing -----------------------------------------------------------------

function noteEntry(book, page) {
  const cache = pfNote.cache;
  return cache.get(notesCacheKey(book, studySession.mode, page)) ?? cache.get(olderNotesCacheKey(book, page)) ?? null;
}

function targetFor(item, rows, notes) {
  const scriptRows = rows.filter((row) => row.pfCard?.script);
  if (item.sentence_index != null && scriptRows.length) {
    const at = scriptCardFor(item.sentence_index, scriptRows.map((row) => row.pfCard));
    if (at >= 0) return scriptRows[at];
  }
  const anchor = item.anchor;
  if (anchor && notes?.items) {
    const found = pfSpokenIn(notes.items, { text: anchor }, { script: notes.src !== "pdf" });
    if (found?.idx >= 0) return rows.find((row) => row.pfCard === notes.items[found.idx]) ?? null;
  }
  return null;
}

export function decorate(host, book, page, entry, isNew) {
  const mode = studySession.mode || "default";
  const notes = noteEntry(book, page);
  const rows = [...host.querySelectorAll(":scope > li.pn")];
  const signature = [book, mode, page, rows.length, rows[0]?.pfCard?.script ? 1 : 0, entry.at, manifest ? 1 : 0].join(":");
  host.dataset.ck = `${book}:${mode}:${page}`;
  if (host.dataset.dgSig === signature && host.querySelector(":scope > li.pn-dg")) {
    markSpeaking(host);
    return;
  }
  host.dataset.dgSig = signature;
  for (const old of host.querySelectorAll(":scope > li.pn-dg")) old.remove();
  const after = new Map();
  const tail = [];
  for (const item of pageItems(book, page, entry)) {
    const target = targetFor(item, rows, notes);
    if (target && target.parentNode === host) {
      if (!after.has(target)) after.set(target, []);
      after.get(target).push(item);
    } else tail.push(item);
  }
  const make = (item) => {
    const li = card(item);
    if (isNew?.(item)) li.classList.add("dg-new");
    return li.dgGone ? null : li;
  };
  for (const [target, items] of after) {
    let previous = target;
    for (const item of items) {
      const li = make(item);
      if (!li) continue;
      previous.after(li);
      previous = li;
    }
  }
  for (const item of tail) {
    const li = make(item);
    if (li) host.append(li);
  }
  markSpeaking(host);
}

// --- speaking marks --------------------------------------------------------------

function hostShows(host, book, page) {
  return keyShows(host?.dataset.ck, book, studySession.mode || "default", page);
}

function spokenNow(host) {
  const answering = studySession.state === "Answering" && answerSpeaking;
  const spoken = answering ? answerSpeaking : pfNote.spoken;
  const valid = Boolean(spoken && host && hostShows(host, spoken.book, spoken.page) && spoken.book === studySession.bookId);
  const words = valid ? new Set(visualWords(spoken.text) ?? []) : new Set();
  return { spoken, valid, words };
}

export function markSpeaking(host) {
  if (!host) return;
  const { spoken, valid, words } = spokenNow(host);
  let first = null;
  for (const li of host.querySelectorAll(":scope > li.pn-dg")) {
    const item = li.dgItem;
    let lit = false;
    if (item.spec?.type === "template" && manifest && !li.classList.contains("as-text")) {
      const ids = valid ? spokenParts(manifest[item.spec.id], words) : [];
      const joined = ids.join("|");
      if ((li.dataset.liveParts ?? "") !== joined) {
        li.dataset.liveParts = joined;
        li.dgRepaint(ids);
        if (!li.isConnected) continue;
      }
      for (const call of li.querySelectorAll(".dg-call")) {
        const on = ids.includes(call.dataset.part);
        call.classList.toggle("speaking", on);
        lit ||= on;
      }
    }
    for (const node of li.querySelectorAll(".dg-node, .dg-part")) {
      const on = valid && labelMatches(node.textContent, words);
      node.classList.toggle("speaking", on);
      lit ||= on;
    }
    for (const row of li.querySelectorAll(".dg-table tr")) {
      let any = false;
      for (const cell of row.querySelectorAll("td, th")) {
        const on = valid && labelMatches(cell.textContent, words);
        cell.classList.toggle("speaking", on);
        any ||= on;
      }
      row.classList.toggle("speaking", any);
      lit ||= any;
    }
    for (const node of li.querySelectorAll(".dg-qd b, .dg-qd li")) {
      const on = valid && labelMatches(node.textContent, words);
      node.classList.toggle("speaking", on);
      lit ||= on;
    }
    let anchored = false;
    if (valid && item.kind !== "answer") {
      if (item.sentence_index != null && item.sentence_index === spoken.sentenceIndex) anchored = true;
      const anchor = item.anchor ?? item.spec?.anchor ?? (item.kind === "pdf" ? item.fig?.caption : null);
      if (!anchored && anchor) {
        const anchorWords = [...new Set(visualWords(anchor) ?? [])];
        anchored = anchorWords.length >= 2 && anchorWords.every((w) => words.has(w));
      }
    }
    li.classList.toggle("dg-speaking", lit || anchored);
    if ((lit || anchored) && !first) first = li;
  }
  if (first && valid && (studySession.state === "Narrating" || studySession.state === "Answering")) {
    callGuarded(followVisual, first, "mapPane");
  }
}

// --- the wrappers ------------------------------------------------------------------

function currentHost() {
  const host = $("pageNotes");
  return host && host.isConnected ? host : null;
}

function notesBook() {
  return studySession.bookId ?? notesUi.book ?? null;
}

async function afterNotes() {
  const host = currentHost();
  const book = notesBook();
  const page = pfNotesPage() ?? 0;
  if (!host || book == null || !page) return;
  const key = `${book}:${page}`;
  const entry = pageCache.get(key);
  if (entry && !entry.pending && entry.at) decorate(host, book, page, entry, freshTest);
  if (!entry || entry.pending || !entry.at || Date.now() - entry.at > kFreshMs) {
    const loaded = await loadPage(book, page);
    const now = currentHost();
    if (now && notesBook() === book && (pfNotesPage() ?? 0) === page) decorate(now, book, page, loaded, freshTest);
  }
  if (!pageCache.has(`${book}:${page + 1}`)) {
    lifetime.timeout(() => {
      if (!pageCache.has(`${book}:${page + 1}`)) loadPage(book, page + 1).catch((error) => log("diagrams", error));
    }, kReadAheadMs);
  }
}

function onEvent(event) {
  const { name, value } = eventVariant(event);
  if (name === "PageSentenceStarted") {
    answerSpeaking = null;
    const v = value ?? {};
    if (v.book === studySession.bookId) {
      pfNote.spoken = { book: v.book, page: Number(v.page) || 0, sentenceIndex: Number.isInteger(v.sentence_index) ? v.sentence_index : null, text: String(v.text ?? ""), at: Date.now() };
    }
    markSpeaking(currentHost());
  } else if (name === "AnswerChunk") {
    if (studySession.bookId != null && studySession.page) {
      answerSpeaking = { book: studySession.bookId, page: studySession.page, text: String(value ?? ""), sentenceIndex: null, at: Date.now() };
      markSpeaking(currentHost());
    }
  } else if (name === "Diagram" && value && typeof value === "object") {
    showAnswerDiagram(value);
  }
}

function showAnswerDiagram(d) {
  if (!d.spec) return;
  if (d.spec.type === "figure") webFigure(d.spec.query);
  const book = d.book, page = Number(d.page);
  const key = `${book}:${page}`;
  let entry = pageCache.get(key);
  if (!entry) {
    entry = { at: 0, answersLoaded: false, script: [], local: [], answers: [], figs: [] };
    storeEntry(key, entry);
  }
  putAnswer(entry, d);
  if (studySession.bookId !== book || (pfNotesPage() ?? 0) !== page) return;
  if (document.getElementById("visualOverlay")?.classList.contains("panel-off")) callGuarded(setPanelHidden, false, false);
  try { showPaneTab("notes"); } catch (error) { log("show answer diagram", error); }
  const question = d.question ?? "";
  freshTest = (item) => item.kind === "answer" && item.question === question && (d.id == null || item.id === d.id);
  const test = freshTest;
  lifetime.timeout(() => { if (freshTest === test) freshTest = null; }, kFreshTestMs);
  const place = (placed) => {
    const host = currentHost();
    if (!host || !hostShows(host, book, page)) return;
    host.dataset.dgSig = "";
    decorate(host, book, page, placed, test);
    const fresh = [...host.querySelectorAll("li.pn-dg.dg-new")].find((li) => test(li.dgItem));
    if (fresh) {
      fresh.scrollIntoView({ block: "nearest", behavior: reducedMotion() ? "auto" : "smooth" });
      lifetime.timeout(() => fresh.classList.remove("dg-new"), kNewGlowMs);
    }
  };
  Promise.resolve(fire("pfRenderPageNotes")).catch((error) => log("show answer diagram", error)).then(() => {
    if (!entry.pending) place(entry);
    else entry.pending.then((loaded) => { putAnswer(loaded, d); place(loaded); }, (error) => log("load answer diagram", error));
  });
}

export function forgetBook(book) {
  pageCache.forgetBook(book);
}

// --- start -------------------------------------------------------------------------

export function installDiagrams(pageLifetime) {
  lifetime = pageLifetime;
  manifestP = fetch("assets/diagrams/manifest.json")
    .then((response) => (response.ok ? response.json() : {}))
    .catch(() => ({}))
    .then((loaded) => {
      manifest = loaded && typeof loaded === "object" ? loaded : {};
      const host = currentHost();
      if (host) host.dataset.dgSig = "";
      Promise.resolve(fire("pfRenderPageNotes")).catch((error) => log("diagrams", error));
      return manifest;
    });
  extend("pfRenderPageNotes", "diagrams", async (inner, ...args) => {
    const result = await (inner ? inner(...args) : undefined);
    try {
      await afterNotes();
    } catch (error) {
      log("diagrams", error);
    }
    return result;
  });
  extend("showEvent", "diagrams", (inner, event) => {
    const result = inner ? inner(event) : undefined;
    try {
      onEvent(event);
    } catch (error) {
      log("diagram event", error);
    }
    return result;
  });
  lifetime.listen(document, "keydown", (event) => {
    if (event.key === "Escape" && zoomShown()) {
      event.stopImmediatePropagation();
      event.preventDefault();
      closeZoom();
    }
  }, { capture: true });
}
