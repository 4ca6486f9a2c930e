// What the quiz, the exercises and interview practice share: account-scoped
// stored JSON, random ids, pausing narration before a tool opens, the kind
// of a book, the hold-to-ask key text, the page-wide speech counter and the
// set-up panels' body and foot.
import { readJson, writeJson } from "../../lib/storage.js";
import { el, pageState, callGuarded, fire, queueCloudSync, accountDataKey, commands } from "../base/base.js";
import { bookType, library, studySession } from "../models/models.js";

export const kPausableStates = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Generating", "Analysing"]);

export function readScoped(key, fallback) {
  return readJson(localStorage, accountDataKey(key), fallback);
}

// True when stored; a failure (full or unavailable storage) gives false.
export function writeScoped(key, value) {
  return writeJson(localStorage, accountDataKey(key), value);
}

export function requestSync() {
  callGuarded(queueCloudSync);
}

export function randomId() {
  if (window.crypto && typeof window.crypto.randomUUID === "function") return window.crypto.randomUUID();
  const bytes = new Uint8Array(16);
  window.crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Pauses narration when it plays or prepares; a failure is toasted and
// answers false, and the caller opens nothing.
export async function pauseForTool() {
  if (!kPausableStates.has(studySession.state)) return true;
  try {
    await commands.pause();
    return true;
  } catch (error) {
    fire("toast", "Could not pause narration: " + String(error));
    return false;
  }
}

export function bookKindOf(book) {
  return book ? bookType(book) : "study";
}

export function libraryBook(bookId) {
  return library.books.find((b) => b.id === bookId) ?? null;
}

export function hotkeyText(fallback = "") {
  const keys = Array.isArray(pageState.hotkeyKeys) ? pageState.hotkeyKeys.filter(Boolean) : [];
  return keys.length ? keys.join(" + ") : fallback;
}

// One counter for every quiz speech request of the page.
let speechCounter = 0;
export function nextSpeechId() {
  speechCounter += 1;
  return speechCounter;
}

// A command (a function of base's `commands`) whose failure does not matter.
export function quietCall(command, args) {
  return Promise.resolve()
    .then(() => command(args))
    .catch(() => null);
}

export function button(label, className = "btn", attrs = {}) {
  const b = el("button", className, label);
  b.type = "button";
  for (const [name, value] of Object.entries(attrs)) b.setAttribute(name, value);
  return b;
}

export function errorLine(text) {
  const line = el("p", "error-line", text);
  line.setAttribute("role", "alert");
  return line;
}

// The local date (and time) of an ISO text.
export function localDate(at, withTime = false) {
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return "";
  return withTime ? date.toLocaleString() : date.toLocaleDateString();
}

// A set-up's panel: its settings scroll in a body of their own above the foot
// that holds the start button, so the foot never lies over a setting; a
// redraw keeps the body where it was scrolled.
export function fillSetupPanel(panel, parts, foot) {
  const old = panel.querySelector(":scope > .setup-body");
  const scrolled = old ? old.scrollTop : 0;
  const body = el("div", "setup-body");
  body.append(...parts);
  panel.replaceChildren(body, foot);
  body.scrollTop = scrolled;
}
