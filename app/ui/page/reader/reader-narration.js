// The reader following the narration: the spoken line matched to the PDF
// page's sentences, its shared words highlighted, the notes page and the
// concept card drawn beside it.
import { activeIdea, candidatePages, keyIdeas, keyTerms, matchSpokenLine, visualWords as wordsOf } from "../../lib/reader-text.js";
import { $, el, setText, show, pageState, fire, commands } from "../base/base.js";
import { bookMode, bookShownPage, holdsLeftPage } from "./reader-layout.js";
import { renderHighlightedText, scrollAnchorIntoView } from "./reader-view.js";
import { pagesUi } from "./page-turns.js";
import { kEmptyRefetchMs } from "../../lib/pages.js";
import { briefParts, sectionLabel } from "../../lib/library.js";
import { bookNotes, library, readerFollow, studySession } from "../models/models.js";

export let shownPage = 0;
export let previousShownPage = 0;
let lastVisualBook = null;

// --- following the narration ---------------------------------------------------------------

function isBrief(mode) {
  return typeof mode === "string" && mode.startsWith("brief");
}

export async function updateVisualStudy(bookId, page, sentence, sentenceIndex) {
  const revision = ++pageState.visualRevision;
  if (!holdsLeftPage()) {
    previousShownPage = shownPage;
    shownPage = Number(page) || 0;
  }
  // The caller may have set the active book already; the reader keeps its own.
  const bookChanged = bookId !== lastVisualBook;
  lastVisualBook = bookId;
  const at = { bookId, page: Number(page) || 0, sentence: String(sentence ?? ""), sentenceIndex: sentenceIndex ?? null };
  const moved = ["bookId", "page", "sentence", "sentenceIndex"].some((field) => at[field] !== studySession[field]);
  if (moved) studySession.moveTo(at);
  if (bookChanged) readerFollow.followsBook(bookId);
  if (sentence) readerFollow.litSentence(bookId, page, sentenceIndex ?? null, sentence);
  const study = $("visualButton");
  if (study) {
    show(study);
    study.disabled = false;
    study.classList.add("has-active-study");
  }
  // The library list is read again at its next change.
  if (bookChanged) library.reload();
  const book = library.books.find((b) => b.id === bookId);
  renderOverview(book?.overview);

  if (!pageState.visualOpen || holdsLeftPage() || revision !== pageState.visualRevision) return;
  try {
    const source = narratedSource(bookId, Number(page) || 0, isBrief(studySession.mode));
    if (!source.ready) showSourceLoading(Number(page) || 0);
    const { range, pages } = await source.fetched;
    if (range) pageState.visualTeachingRange = range;
    if (revision !== pageState.visualRevision || !pageState.visualOpen) return;
    fire("renderVisualPages", pages, String(sentence ?? ""));
  } catch (error) {
    if (revision === pageState.visualRevision) fire("toast", "Could not open the study visual: " + String(error));
  }
}

// While the narrated page's text is on its way, the pane shows none of
// another page's text under its label.
function showSourceLoading(page) {
  setText("visualPageLabel", page > 0 ? `Loading PDF page ${page}…` : "Loading source…");
  const pane = $("visualSource");
  if (!pane || bookMode()) return;
  const shown = [...pane.querySelectorAll(".source-passage")].map((node) => Number(node.dataset.page));
  if (shown.length && !shown.includes(page)) pane.replaceChildren(el("p", "secondary", "Loading the source text…"));
}

// The source pages of the narrated page, fetched once while narration stays
// on it rather than for every spoken line. Pages still without text (being
// recognised) are asked for again after a while; a finished recognition
// drops them at once.
let narrated = null;

export function forgetNarratedSource() {
  narrated = null;
}

function narratedSource(bookId, page, brief) {
  const key = `${bookId}:${page}:${brief}:${studySession.pageCount}`;
  const now = Date.now();
  if (narrated?.key === key && (narrated.complete || now - narrated.at < kEmptyRefetchMs)) return narrated;
  const entry = { key, at: now, ready: false, complete: false };
  entry.fetched = (async () => {
    let first = Math.max(1, page - 1);
    let last = Math.min(studySession.pageCount || page, page + 1);
    let range = null;
    if (brief) {
      const span = await commands.teachingSourceRange({ bookId, page });
      if (Array.isArray(span) && span.length === 2) [first, last] = span;
      range = { bookId, start: first, end: last };
    }
    const answer = await commands.sourcePages({ bookId, startPage: first, endPage: last });
    const pages = Array.isArray(answer) ? answer : [];
    entry.ready = true;
    entry.complete = pages.length === last - first + 1 && pages.every((p) => String(p?.text ?? "").trim());
    return { range, pages };
  })();
  entry.fetched.catch(() => {
    if (narrated === entry) narrated = null;
  });
  narrated = entry;
  return entry;
}

// The tutor's overview as a lead paragraph and a list of key ideas, as text.
export function renderBrief(host, overview) {
  if (!host) return;
  host.replaceChildren();
  const parts = briefParts(overview);
  if (!parts) {
    host.append(el("p", "secondary", "A learning summary will appear here after the first study session."));
    return;
  }
  if (parts.lead) host.append(el("p", null, parts.lead));
  if (parts.ideas.length) {
    const list = el("ul", "brief-ideas");
    for (const idea of parts.ideas) list.append(el("li", null, idea));
    host.append(list);
  }
}

export function renderOverview(overview) {
  const host = $("visualOverview");
  if (!host) return;
  if (overview && renderBrief) renderBrief(host, overview);
  else host.textContent = overview ? String(overview) : "The document brief is not available yet.";
}

function tutorNoteContext() {
  return bookNotes.noteText(studySession.page);
}

export function renderVisualPages(pages, spoken) {
  const source = $("visualSource");
  if (!source) return null;
  const bookId = studySession.bookId;
  const anchor = pageState.visualLastAnchor && pageState.visualLastAnchor.book === bookId ? pageState.visualLastAnchor : null;
  const fetched = pages.map((p) => Number(p.page));
  const candidates = candidatePages({
    layout: bookMode() ? "book" : "flat",
    brief: isBrief(studySession.mode),
    activePage: studySession.page,
    teachingRange: pageState.visualTeachingRange,
    bookId,
    fetched,
  });
  const { sentences, best } = matchSpokenLine({ pages, spoken, context: tutorNoteContext(), anchor, candidates });
  if (best) {
    pageState.visualLastAnchor = { book: bookId, page: best.page, idx: best.idx, sentence: best.text };
    pageState.visualMatchedWords = best.shared;
  }

  source.replaceChildren();
  let at = 0;
  for (const { page } of pages) {
    source.append(el("p", "source-page-label", `PDF PAGE ${page}`));
    while (at < sentences.length && sentences[at].page === page) {
      const sentence = sentences[at];
      const passage = el("p", "source-passage");
      passage.dataset.page = String(page);
      passage.dataset.idx = String(sentence.idx);
      if (best && best.idx === sentence.idx) {
        passage.dataset.visualAnchor = "true";
        if (pageState.visualQuestionFocus) passage.classList.add("is-question-target");
        renderHighlightedText(passage, sentence.text, best.shared);
      } else {
        passage.textContent = sentence.text;
      }
      source.append(passage);
      at += 1;
    }
  }
  const question = pageState.visualQuestionFocus && pageState.visualQuestionText;
  if (!pages.length) source.append(el("p", "secondary", "The imported source text is unavailable for this page."));
  if (best) {
    setText("visualPageLabel", `PDF page ${best.page} · matching words`);
    setText(
      "visualStatus",
      question
        ? "Your question is anchored to the highlighted narration line and its matching PDF passage."
        : "Only words shared with the live explanation are highlighted in the PDF reference.",
    );
    scrollAnchorIntoView();
  } else {
    setText("visualPageLabel", pages.length ? `PDF pages ${fetched[0]}–${fetched[fetched.length - 1]}` : "Source text unavailable");
    setText(
      "visualStatus",
      question
        ? "The highlighted narration line is the context for your question; this PDF excerpt uses different wording."
        : "Showing the relevant PDF pages. This explanation uses different wording, so there are no exact words to highlight yet.",
    );
  }
  setText("visualCurrent", spoken || "Waiting for narration…");
  renderConceptCard(best, spoken);
  if (bookMode()) fire("bookPrune", bookShownPage());
  return best;
}

function renderConceptCard(best, spoken) {
  const page = best ? best.page : studySession.page;
  const section = (studySession.sections || []).find((s) => s.start_page <= page && page <= s.end_page) ?? null;
  const book = library.books.find((b) => b.id === studySession.bookId);
  const idea = activeIdea(keyIdeas(book?.overview), spoken);
  const label = section ? sectionLabel(section) : undefined;
  const shownIdea = idea || label || best?.text || "Key ideas from this passage";
  renderHighlightedText($("visualSection"), shownIdea, new Set(wordsOf(spoken)));
  const terms = keyTerms(idea || best?.text || spoken);
  const host = $("visualTerms");
  if (host) {
    host.replaceChildren();
    const spokenWords = new Set(wordsOf(spoken));
    for (const term of terms) {
      const chip = el("span", "visual-term", term);
      if (spokenWords.has(term)) chip.classList.add("is-active");
      host.append(chip);
    }
    if (!terms.length) host.append(el("span", "visual-term muted", "Related concepts appear as the source text is matched"));
  }
  readerFollow.showedIdea(studySession.bookId, page, studySession.sentenceIndex, shownIdea, terms);
}

// Keeps one PDF page on the left of the two-page book; answers the page kept.
export function bookPrune(page) {
  const source = $("visualSource");
  if (!source) return page;
  let keep = Number(page) || 0;
  const range = pageState.visualTeachingRange;
  const browsing = Boolean(pagesUi.browsing);
  if (isBrief(studySession.mode) && !browsing && range && range.bookId === studySession.bookId) {
    const present = (p) => source.querySelector(`.source-passage[data-page="${p}"]`) !== null;
    const anchor = pageState.visualLastAnchor;
    if (anchor && anchor.page >= keep && anchor.page <= range.end && present(anchor.page)) keep = anchor.page;
    else {
      for (let p = keep; p <= range.end; p += 1) {
        const any = [...source.querySelectorAll(`.source-passage[data-page="${p}"]`)].some((n) => n.textContent.trim());
        if (any) {
          keep = p;
          break;
        }
      }
    }
  }
  const belongs = (child) => {
    if (child.classList.contains("source-page-label")) return child.textContent === `PDF PAGE ${keep}`;
    return child.dataset.page === String(keep);
  };
  const children = [...source.children];
  if (children.some(belongs)) for (const child of children) if (!belongs(child)) child.remove();
  for (const node of [source, source.closest(".page-frame"), $("mapPane")]) if (node) node.dataset.folio = String(keep);
  return keep;
}
