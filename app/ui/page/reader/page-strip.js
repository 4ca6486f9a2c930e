// The reader's page strip: its bar, the tray of page thumbnails and the
// preview card of the page under the pointer.
import { innermostSection } from "../../lib/narration.js";
import { pageHeading as headingOf, ribbonColor, stripFill, stripWindow } from "../../lib/pages.js";
import { $, el, setText, show, pageState } from "../base/base.js";
import { bookPageCount, lifetime, pagesGoTo, pagesUi, pageTexts } from "./page-turns.js";
import { bookMode } from "./reader-layout.js";
import { pinAt } from "./pins.js";
import { cutText } from "../../lib/text-cut.js";
import { sectionLabel } from "../../lib/library.js";
import { bookNotes, studySession } from "../models/models.js";

const kTrayCloseMs = 320;
const kThumbText = 420;
const kPreviewText = 520;

// --- the page strip -------------------------------------------------------------------

export function installStrip() {
  const strip = $("pageStrip");
  if (!strip) return;
  lifetime.listen(strip, "pointerenter", () => openTray());
  lifetime.listen(strip, "focusin", () => openTray());
  lifetime.listen(strip, "pointerleave", () => closeTraySoon());
  lifetime.listen(strip, "focusout", () => closeTraySoon());
  const bar = $("psBar");
  if (bar) lifetime.listen(bar, "click", () => openTray());
  const controls = document.querySelector("#visualOverlay .controls");
  if (controls) lifetime.listen(controls, "pointerenter", () => closeTray());
  lifetime.listen(strip, "click", (event) => {
    const thumb = event.target instanceof Element ? event.target.closest(".ps-thumb") : null;
    if (!thumb) return;
    closeTray();
    pagesGoTo(Number(thumb.dataset.page));
  });
  lifetime.listen(strip, "pointerover", (event) => previewFrom(event.target));
  lifetime.listen(strip, "focusin", (event) => previewFrom(event.target));
}

function currentStripPage() {
  return pagesUi.shown || studySession.page || 0;
}

export function updateStrip() {
  const bar = $("psBar");
  const bookId = studySession.bookId;
  const count = bookPageCount(bookId);
  const current = currentStripPage();
  if (bar) {
    const range = stripWindow(count, current);
    const fill = count ? stripFill(current, range) : 0;
    bar.style.setProperty("--fill", `${fill}%`);
  }
  if (!$("psTray")?.classList.contains("hidden")) drawTray();
}

function cancelTrayTimer() {
  pagesUi.trayTimer?.();
  pagesUi.trayTimer = null;
}

function openTray() {
  cancelTrayTimer();
  if (pageState.bookUi.turn) return;
  show("psTray");
  drawTray();
}

function closeTraySoon() {
  cancelTrayTimer();
  pagesUi.trayTimer = lifetime.timeout(() => closeTray(), kTrayCloseMs);
}

export function closeTray() {
  cancelTrayTimer();
  show("psTray", false);
  show("psPreview", false);
}

function notesOnPage(bookId, page) {
  const record = bookNotes.load(bookId);
  const notes = Array.isArray(record?.notes) ? record.notes : [];
  return notes.filter((n) => n && !n.deleted && n.own && Number(n.page) === page);
}

function drawTray() {
  const tray = $("psTray");
  const thumbs = $("psThumbs");
  const bookId = studySession.bookId;
  if (!tray || !thumbs || bookId === null || bookId === undefined) return;
  const count = bookPageCount(bookId);
  const current = currentStripPage();
  const { first, last } = stripWindow(count, current);
  const section = innermostSection(studySession.sections, current);
  const label = section ? (sectionLabel(section) ?? section.title) : "Pages";
  setText("psHead", `${label} · pp. ${first}–${last} · click a page to turn to it`);
  const rangeKey = `${bookId}:${first}:${last}`;
  if (pagesUi.trayRange !== rangeKey) {
    pagesUi.trayRange = rangeKey;
    thumbs.replaceChildren();
    for (let page = first; page <= last; page += 1) {
      const thumb = el("button", "ps-thumb");
      thumb.type = "button";
      thumb.dataset.page = String(page);
      thumb.append(el("span", "ps-num", String(page)), el("span", "ps-text"), el("span", "ps-marks"));
      thumbs.append(thumb);
    }
    fillMissingTexts(bookId, first, last);
  }
  const live = pagesUi.browsing ? studySession.page : 0;
  for (const thumb of thumbs.querySelectorAll(".ps-thumb")) {
    const page = Number(thumb.dataset.page);
    const text = pagesUi.texts.get(page) ?? "";
    thumb.querySelector(".ps-text").textContent = cutText(text, kThumbText);
    const notes = notesOnPage(bookId, page).length;
    const pin = pinAt(bookId, page);
    const marks = thumb.querySelector(".ps-marks");
    marks.replaceChildren(...Array.from({ length: Math.min(6, notes) }, () => el("i", "ps-note")));
    thumb.style.setProperty("--ribbon", pin ? ribbonColor(pin.color).color : "transparent");
    thumb.classList.toggle("is-current", page === current);
    thumb.classList.toggle("is-live", Boolean(live) && page === live && page !== current);
    thumb.classList.toggle("has-notes", notes > 0);
    thumb.classList.toggle("is-pinned", Boolean(pin));
    let aria = `Page ${page}`;
    if (page === current) aria += ", current";
    if (notes) aria += ", has notes";
    if (pin) aria += `, pinned: ${pin.label}`;
    thumb.setAttribute("aria-label", aria);
    if (page === current) thumb.scrollIntoView?.({ block: "nearest", inline: "center" });
  }
}

async function fillMissingTexts(bookId, first, last) {
  let from = 0;
  let to = 0;
  for (let p = first; p <= last; p += 1) {
    if (pagesUi.texts.has(p)) continue;
    if (!from) from = p;
    to = p;
  }
  if (!from) return;
  try {
    await pageTexts(bookId, from, to);
  } catch {
    return;
  }
  if (!$("psTray")?.classList.contains("hidden")) drawTray();
}

function previewFrom(target) {
  const thumb = target instanceof Element ? target.closest(".ps-thumb") : null;
  const card = $("psPreview");
  if (!thumb || !card) return;
  const bookId = studySession.bookId;
  const page = Number(thumb.dataset.page);
  const text = pagesUi.texts.get(page);
  const pin = pinAt(bookId, page);
  const heading = text ? headingOf(text) : "";
  card.replaceChildren(el("strong", null, `Page ${page}`));
  if (pin) card.append(el("span", "chip ps-pin", pin.label));
  if (heading) card.append(el("p", "ps-heading", heading));
  if (text === undefined) card.append(el("p", "secondary", "Loading page…"));
  else {
    const rest = heading ? text.replace(heading, "").trim() : text.trim();
    card.append(el("p", "ps-body", rest.length > kPreviewText ? cutText(rest, kPreviewText) + "…" : rest));
  }
  const notes = notesOnPage(bookId, page);
  const facts = [];
  if (page === currentStripPage()) facts.push("You are here");
  if (page === studySession.page) facts.push("Narration is here");
  if (notes.length) facts.push(`${notes.length} ${notes.length === 1 ? "note" : "notes"}`);
  if (facts.length) card.append(el("p", "secondary", facts.join(" · ")));
  if (bookMode()) {
    for (const note of notes.slice(0, 3)) {
      const line = String(note.edited ?? note.text ?? "");
      card.append(el("p", "ps-note-line", line.length > 90 ? cutText(line, 90) + "…" : line));
    }
  }
  show(card);
  const frame = document.querySelector("#visualOverlay .page-frame")?.getBoundingClientRect();
  const box = thumb.getBoundingClientRect();
  if (frame) {
    const width = 260;
    const left = Math.min(Math.max(box.left + box.width / 2 - width / 2, frame.left + 8), frame.right - width - 8) - frame.left;
    card.style.left = `${left}px`;
  }
}
