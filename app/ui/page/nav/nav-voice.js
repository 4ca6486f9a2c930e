// Spoken navigation and starting from a passage: what a `NavCommand` means
// (the plan of lib/nav-plan.js), the book search over texts, scripts, notes,
// titles and the trail, passage requests, starting narration at a chosen
// sentence (with the pending forward match), and the ▶ button.
import { innermostSection } from "../../lib/narration.js";
import { isUnitKind } from "../../lib/study-start.js";
import { isNavCommand, normCmd, sentenceQuery } from "../../lib/nav-words.js";
import { planNavCommand, searchHitJump } from "../../lib/nav-plan.js";
import { buildSearchIndex, kSearchPageLimit, matchScriptIndex, navSearchIndex, sentenceSearchScopes } from "../../lib/nav-search.js";
import { shorten } from "../../lib/nav-progress.js";
import { sourceSentences } from "../../lib/reader-text.js";
import { $, el, hide, icon, show, pageState, fire, fireGuarded, commands } from "../base/base.js";
import { NAV, activeBook, bookPageCount, headingOf, navJump, navScripts, navTexts, savedNotesOf, shownPage, trailOf } from "./study-nav.js";
import { openContents } from "./nav-contents.js";
import { pfNotesPage } from "../notes/notes.js";
import { sectionLabel } from "../../lib/library.js";
import { bookNotes, studySession } from "../models/models.js";

const kButtonHideMs = 220;
let lifetime = null;
const indexes = new Map(); // book → {stamp, index}

export { isNavCommand, matchScriptIndex, normCmd, sentenceQuery };

function say(text) {
  // The toast carries the same words when they cannot be spoken.
  Promise.resolve(commands.sayText({ text })).catch(() => {});
  fire("toast", text);
}

function sectionName(section) {
  return sectionLabel(section);
}

// --- the book search --------------------------------------------------------------------

async function searchIndex(bookId) {
  const last = Math.min(bookPageCount(bookId), kSearchPageLimit);
  if (last < 1) return null;
  await Promise.all([navTexts(bookId, 1, last), navScripts(bookId, 1, last)]);
  const sections = bookId === activeBook() ? studySession.sections ?? [] : [];
  const notesStamp = (() => {
    try {
      return JSON.stringify(bookNotes.load(bookId)?.notes?.length ?? 0);
    } catch {
      return "0";
    }
  })();
  const stamp = `${last}|${sections.length}|${notesStamp}|${NAV.scripts.get(bookId)?.size}`;
  const cached = indexes.get(bookId);
  if (cached && cached.stamp === stamp) return cached.index;
  const pages = [];
  for (let page = 1; page <= last; page += 1) {
    const text = NAV.texts.get(bookId)?.get(page) ?? "";
    pages.push({
      page,
      text,
      heading: headingOf(text) ?? "",
      script: NAV.scripts.get(bookId)?.get(page) ?? [],
      notes: savedNotesOf(bookId, page),
      sectionTitles: sections.filter((s) => s.start_page === page).map((s) => String(s.title ?? "")),
    });
  }
  const index = buildSearchIndex(pages);
  indexes.set(bookId, { stamp, index });
  return index;
}

export async function navSearch(bookId, query, { behind = false, talked = false } = {}) {
  const index = await searchIndex(bookId);
  if (!index) return null;
  return navSearchIndex(index, query, { current: shownPage() || 1, behind, talked, trail: trailOf(bookId) });
}

// --- carrying out a spoken command ----------------------------------------------------------

export async function navVoice(text) {
  const bookId = activeBook();
  if (bookId === null) return;
  const words = normCmd(text);
  const page = shownPage() || 1;
  const plan = planNavCommand(words, { page, sections: studySession.sections ?? [], trail: trailOf(bookId) }, sectionName);
  switch (plan.kind) {
    case "say":
      return say(plan.text);
    case "contents":
      openContents();
      // The contents panel that opened is the answer; the spoken line only names it.
      Promise.resolve(commands.sayText({ text: plan.say })).catch(() => {});
      return undefined;
    case "passage":
      return navSentenceVoice(text);
    case "jump":
      return navJump(plan.page, { verb: plan.verb, sub: plan.sub, say: plan.say });
    case "search": {
      const hit = await navSearch(bookId, plan.query, { behind: plan.behind, talked: plan.talked });
      if (!hit) return say(plan.miss);
      return navJump(hit.page, searchHitJump(plan, hit.page));
    }
    default:
      return undefined;
  }
}

// --- passages ---------------------------------------------------------------------------------

function candidatesOf(bookId, from, to) {
  const list = [];
  for (let page = from; page <= to; page += 1) {
    const script = NAV.scripts.get(bookId)?.get(page) ?? [];
    script.forEach((text, idx) => list.push({ page, text, idx, kind: "script" }));
    const pdf = sourceSentences(NAV.texts.get(bookId)?.get(page) ?? "");
    pdf.forEach((text, i) => list.push({ page, text, rel: pdf.length > 1 ? i / (pdf.length - 1) : 0, kind: "pdf" }));
  }
  return list;
}

export async function sentenceSearch(bookId, query) {
  const count = Math.min(bookPageCount(bookId) || shownPage() || 1, kSearchPageLimit);
  const page = Math.min(shownPage() || 1, count);
  const sections = studySession.sections ?? [];
  const lesson = sections.find((s) => !isUnitKind(s.kind) && s.start_page <= page && page <= s.end_page) ?? innermostSection(sections, page);
  const near = lesson ? [lesson.start_page, Math.min(lesson.end_page, count)] : [Math.max(1, page - 10), Math.min(count, page + 10)];
  await Promise.all([navTexts(bookId, near[0], near[1]), navScripts(bookId, near[0], near[1])]);
  const scopes = [candidatesOf(bookId, page, page), candidatesOf(bookId, near[0], near[1])];
  const first = sentenceSearchScopes(scopes, query);
  if (first) return first;
  await Promise.all([navTexts(bookId, 1, count), navScripts(bookId, 1, count)]);
  return sentenceSearchScopes([[], [], candidatesOf(bookId, 1, count)], query);
}

export async function navSentenceVoice(text) {
  const bookId = activeBook();
  const query = sentenceQuery(normCmd(text));
  if (bookId === null || query === null) return false;
  const hit = await sentenceSearch(bookId, query);
  if (!hit) {
    // The toast below says the same when it cannot be spoken.
    Promise.resolve(commands.sayText({ text: `I couldn't find where it says ${query}.` })).catch(() => {});
    fire("toast", `Couldn't find “${query}” in this book.`);
    return true;
  }
  const spoken = `Reading from page ${hit.page}, where it says ${query}.`;
  if (hit.kind === "script") await startAtSentence(hit.page, hit.idx, hit.text, { say: spoken });
  else await startAtText(hit.page, hit.text, { rel: hit.rel, say: spoken });
  return true;
}

function stillNewest(options) {
  return options.request === undefined || options.request === NAV.selectionRequest;
}

// Starts narration at the sentence that stands for `text` on `page`.
export async function startAtText(page, text, options = {}) {
  const bookId = activeBook();
  if (bookId === null) return false;
  const rel = options.rel ?? null;
  const common = { say: options.say, quiet: options.quiet, request: options.request };
  let cached = null;
  try {
    cached = await commands.cachedPassageScript({ bookId, page, mode: studySession.mode ?? null });
  } catch {
    cached = null;
  }
  if (!stillNewest(options)) return false;
  if (cached && Array.isArray(cached.sentences) && cached.sentences.length) {
    const idx = matchScriptIndex(text, cached.sentences, rel);
    return navJump(cached.page, {
      ...common,
      verb: "Reading from",
      sentence: idx,
      quote: cached.sentences[idx],
      cachedPlayback: true,
      cachedEnd: cached.end_page,
    });
  }
  await navScripts(bookId, page, page, true);
  if (!stillNewest(options)) return false;
  const script = NAV.scripts.get(bookId)?.get(page) ?? [];
  if (script.length) {
    const idx = matchScriptIndex(text, script, rel);
    return navJump(page, { ...common, verb: "Reading from", sentence: idx, quote: script[idx] });
  }
  return navJump(page, {
    ...common,
    sentence: 0,
    matchText: text,
    rel,
    sub: `From “${shorten(text, 70)}” · the tutor prepares this page first`,
  });
}

export function startAtSentence(page, index, quote, options = {}) {
  return navJump(page, { ...options, verb: "Reading from", sentence: index, quote });
}

// On each narrated sentence of the pending pick's page: once its script
// exists, move forward to the picked sentence (never back).
export async function checkPending(started) {
  const pending = NAV.pendingMatch;
  if (!pending || started.book !== pending.book || started.page !== pending.page) return;
  if (Date.now() > pending.until) {
    NAV.pendingMatch = null;
    return;
  }
  await navScripts(pending.book, pending.page, pending.page, true);
  if (pending.request !== NAV.selectionRequest || NAV.pendingMatch !== pending) return;
  const script = NAV.scripts.get(pending.book)?.get(pending.page) ?? [];
  if (!script.length) return;
  NAV.pendingMatch = null;
  const idx = matchScriptIndex(pending.text, script, pending.rel);
  if (idx > (Number(started.sentence_index) || 0)) {
    fire("toast", "Skipping to the sentence you picked…");
    navJump(pending.page, { quiet: true, sentence: idx, request: pending.request });
  }
}

// Up to six sentences of a page to start from: the script's spread evenly,
// else the first saved notes, else PDF sentences of five words or more.
export async function keySentences(bookId, page) {
  await Promise.all([navTexts(bookId, page, page), navScripts(bookId, page, page)]);
  const script = NAV.scripts.get(bookId)?.get(page) ?? [];
  const spread = (n) => [...new Set(Array.from({ length: Math.min(6, n) }, (_, k) => Math.round((k * (n - 1)) / 5)))];
  if (script.length) {
    const picks = script.length <= 6 ? script.map((_, i) => i) : spread(script.length);
    return picks.map((idx) => ({ text: script[idx], idx, from: "script" }));
  }
  const notes = savedNotesOf(bookId, page).slice(0, 6);
  if (notes.length) return notes.map((text) => ({ text, from: "notes" }));
  const all = sourceSentences(NAV.texts.get(bookId)?.get(page) ?? "");
  const long = all.filter((s) => s.split(/\s+/u).length >= 5);
  const picks = long.length <= 6 ? long.map((_, i) => i) : spread(long.length);
  return picks.map((i) => ({ text: long[i], rel: all.length > 1 ? all.indexOf(long[i]) / (all.length - 1) : 0, from: "pdf" }));
}

// --- picking a passage on screen ---------------------------------------------------------------

function passageOf(target) {
  const sentence = target.closest?.("#visualSource .source-passage");
  if (sentence) {
    const page = Number(sentence.dataset.page);
    const all = [...document.querySelectorAll(`#visualSource .source-passage[data-page="${page}"]`)];
    const at = all.indexOf(sentence);
    return { node: sentence, page, text: sentence.textContent ?? "", rel: all.length > 1 ? at / (all.length - 1) : 0 };
  }
  const row = target.closest?.("#pageNotes li.pn");
  if (row && row.pfCard) {
    const card = row.pfCard;
    const text = (card.script && card.sents?.[0]) || card.src || card.text || "";
    const page = Number(pfNotesPage()) || shownPage();
    return { node: row, page, text: String(text), rel: null, card: true };
  }
  return null;
}

export async function goFrom(pick) {
  const request = ++NAV.selectionRequest;
  NAV.pendingMatch = null;
  const bookId = activeBook();
  // The jump goes ahead even when there was nothing to pause.
  Promise.resolve(commands.pause()).catch(() => {});
  const run = NAV.jumpQueue.then(async () => {
    if (request !== NAV.selectionRequest || activeBook() !== bookId) return false;
    try {
      return await startAtText(pick.page, pick.text, { rel: pick.rel, quiet: true, request });
    } catch (error) {
      fire("toast", `Could not start from that passage: ${String(error)}`);
      return false;
    }
  });
  NAV.jumpQueue = run.catch(() => false);
  return run;
}

function playButton() {
  let button = $("navReadHere");
  if (button) return button;
  button = el("button", "nav-read-here hidden");
  button.id = "navReadHere";
  button.type = "button";
  button.innerHTML = icon("play");
  document.body.append(button);
  return button;
}

export function installNavVoice(pageLifetime) {
  lifetime = pageLifetime;
  const button = playButton();
  let current = null;
  let cancelHide = null;
  let downAt = null;
  let mouseDown = false;
  const hideSoon = () => {
    cancelHide?.();
    cancelHide = lifetime.timeout(() => hide(button), kButtonHideMs);
  };
  lifetime.listen(document, "pointerdown", (event) => {
    mouseDown = true;
    downAt = { x: event.clientX, y: event.clientY };
  });
  lifetime.listen(document, "pointerup", () => (mouseDown = false));
  lifetime.listen(document, "pointerover", (event) => {
    if (!(event.target instanceof Element) || event.target.closest("#navReadHere")) {
      cancelHide?.();
      return;
    }
    const pick = passageOf(event.target);
    const selected = String(window.getSelection?.() ?? "").trim();
    if (!pick || mouseDown || NAV.hold || selected || pageState.bookUi.turn) {
      if (!button.classList.contains("hidden")) hideSoon();
      return;
    }
    cancelHide?.();
    current = pick;
    const box = pick.node.getBoundingClientRect();
    const pane = pick.node.closest("#visualSource, #mapPane")?.getBoundingClientRect() ?? box;
    const left = pick.card ? box.right - 34 : box.left - 30;
    const top = Math.min(Math.max(pick.card ? box.top + 8 : box.top, pane.top + 4), pane.bottom - 28);
    button.style.left = Math.max(pane.left + 4, left) + "px";
    button.style.top = top + "px";
    button.title = pick.card ? "Read from this note · or double-click the note" : "Read from this sentence · or double-click it";
    button.setAttribute("aria-label", "Read from here");
    show(button);
  });
  lifetime.listen(button, "click", () => {
    hide(button);
    if (current) goFrom(current);
  });
  lifetime.listen(window, "scroll", () => hide(button), true);
  lifetime.listen(window, "resize", () => hide(button));
  lifetime.listen(
    document,
    "dblclick",
    (event) => {
      if (!(event.target instanceof Element)) return;
      const pick = passageOf(event.target);
      if (!pick) return;
      if (downAt && Math.hypot(event.clientX - downAt.x, event.clientY - downAt.y) > 6) return;
      window.getSelection?.()?.removeAllRanges();
      fireGuarded("setNoteQuote", null);
      event.stopImmediatePropagation();
      event.preventDefault();
      goFrom(pick);
    },
    true,
  );
}
