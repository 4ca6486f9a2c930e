// How preference values of two computers meet: the stamp of a local value,
// who wins, result histories joined by id, notes by revision, and which
// narration audio rows may be fetched.
import { isTombstone as isDeletion } from "./quiz-results.js";
import { sha256Hex } from "./sha256.js";

export const kEpoch = "1970-01-01T00:00:00.000Z";
export const kPreferenceMetaKey = "tessaline.cloud.preference-meta";
export const kUploadChunk = 100;
export const kTranscriptKeep = 4000;

export const kSyncedSettings = [
  "tessaline.theme",
  "tessaline.read-size",
  "tessaline.motion",
  "tessaline.page-turn",
  "tessaline.reader-layout.v2",
  "tessaline.shelf-theme",
  "tessaline.read-font",
  "tessaline.read-lh",
  "tessaline.pause-hotkey",
  "tessaline.quiz-goal",
  "tessaline.quiz-silent",
  "tessaline.book-style-default",
  "tessaline.captions",
  "tessaline.speed",
  "tessaline.cloud.voice",
  "tessaline.cloud.ask-shortcut",
  "tessaline.interview-history.null",
  "tessaline.interview-active.nobook",
];

export const kBookKinds = [
  "book-type",
  "book-look",
  "ui-mode",
  "visual-charts",
  "trail",
  "notes",
  "pins",
  "quiz-history",
  "interview-history",
  "interview-active",
  "interview-profile",
];

const timeMs = (text) => {
  const ms = Date.parse(String(text ?? ""));
  return Number.isFinite(ms) ? ms : 0;
};

export const isLater = (a, b) => timeMs(a) > timeMs(b);

// The later of now and the row's time plus 1 ms, as ISO text.
export function pastRow(now, rowTime) {
  return new Date(Math.max(timeMs(now), timeMs(rowTime) + 1)).toISOString();
}

// A preference value as text: the page stores text, the resume record is an object.
export function valueText(value) {
  if (value === null || value === undefined) return null;
  return typeof value === "string" ? value : JSON.stringify(value);
}

// The stamp of a local value: its remembered time, or now when it changed
// here since the last agreement.
export function localStamp(memory, value, now) {
  if (!memory) return kEpoch;
  if (value !== null && value !== undefined && value !== memory.value) return now;
  return memory.updated_at || kEpoch;
}

// Who wins: "cloud" (apply the row), "upload" (send the local value),
// "keep" (remember the local value, nothing to send) or "none".
export function decide(value, stamp, row) {
  if (row && (value === null || value === undefined || isLater(row.updated_at, stamp))) return "cloud";
  if (value === null || value === undefined) return "none";
  if (!row || isLater(stamp, row.updated_at)) return "upload";
  return "keep";
}

function parseList(text) {
  try {
    const value = typeof text === "string" ? JSON.parse(text) : text;
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// Quiz or interview results of both sides, joined by id; a deletion mark
// always wins over the same result still held elsewhere. Null when a side
// does not read.
export function mergeResultHistories(localText, cloudText) {
  const local = parseList(localText);
  const cloud = parseList(cloudText);
  if (!local || !cloud) return null;
  const byId = new Map();
  for (const entry of [...local, ...cloud]) {
    if (!entry || entry.id === undefined || entry.id === null || entry.id === "") continue;
    const earlier = byId.get(entry.id);
    if (earlier && isDeletion(earlier) && !isDeletion(entry)) continue;
    byId.set(entry.id, entry);
  }
  return [...byId.values()].sort((a, b) => {
    const x = String(a.at ?? "");
    const y = String(b.at ?? "");
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

function unionBy(lists, keyOf) {
  const seen = new Map();
  for (const list of lists) for (const item of list ?? []) if (!seen.has(keyOf(item))) seen.set(keyOf(item), item);
  return [...seen.values()].sort((a, b) => timeMs(a.at) - timeMs(b.at) || String(a.at ?? "").localeCompare(String(b.at ?? "")));
}

// A book's notes edited on both sides: per note key the higher revision wins
// (the local one on a tie) and keeps the questions and answers of both.
// Null when either side lacks a notes list.
export function mergeNotes(local, cloud) {
  if (!local || !cloud || !Array.isArray(local.notes) || !Array.isArray(cloud.notes)) return null;
  const cloudByKey = new Map(cloud.notes.filter((note) => note && note.key !== undefined).map((note) => [note.key, note]));
  const qaKey = (entry) => `${entry.at}|${entry.q}|${entry.a}`;
  const notes = [];
  const seen = new Set();
  for (const note of local.notes) {
    if (!note) continue;
    seen.add(note.key);
    const other = cloudByKey.get(note.key);
    if (!other) {
      notes.push(note);
      continue;
    }
    const winner = (Number(other.rev) || 0) > (Number(note.rev) || 0) ? other : note;
    notes.push({ ...winner, qa: unionBy([note.qa, other.qa], qaKey) });
  }
  for (const note of cloud.notes) if (note && !seen.has(note.key)) notes.push(note);
  const transcript = unionBy(
    [local.transcript, cloud.transcript],
    (entry) => `${entry.k}|${entry.key}|${entry.at}|${entry.text}`,
  ).slice(-kTranscriptKeep);
  // Keys come from another computer: a Map keeps "__proto__" an entry like any other.
  const extractions = new Map(Object.entries(cloud.extractions ?? {}));
  for (const [key, item] of Object.entries(local.extractions ?? {})) {
    const theirs = extractions.get(key);
    if (!theirs || !isLater(theirs.updatedAt, item && item.updatedAt)) extractions.set(key, item);
  }
  return { ...local, notes, transcript, extractions: Object.fromEntries(extractions) };
}

// Notes and pins travel without the local import fingerprint `fp`.
export function withoutFp(text) {
  try {
    const value = JSON.parse(text);
    if (value && typeof value === "object" && !Array.isArray(value)) {
      delete value.fp;
      return JSON.stringify(value);
    }
  } catch {
    // not a record: sent as it is
  }
  return text;
}

export function withFp(text, fp) {
  try {
    const value = JSON.parse(text);
    if (value && typeof value === "object" && !Array.isArray(value)) return JSON.stringify({ ...value, fp });
  } catch {
    // not a record: stored as it is
  }
  return text;
}

// A hold-to-ask key from the cloud that this computer can bind: one key code 1..255.
export function validAskKey(value) {
  const list = parseList(value);
  return Boolean(list && list.length === 1 && Number.isInteger(list[0]) && list[0] >= 1 && list[0] <= 255);
}

export function isWindowsModifierKey(value) {
  const list = parseList(value);
  return Boolean(list && list.length === 1 && [0x10, 0x11, 0x12].includes(list[0]));
}

const kPauseKeys = new Set(["Space", ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`)]);

export function validPauseKey(value) {
  const list = parseList(value);
  return Boolean(list && list.length === 1 && kPauseKeys.has(list[0]));
}

// --- narration audio -----------------------------------------------------------

const kHex64 = /^[0-9a-f]{64}$/;

export function audioIdentity(entry) {
  return sha256Hex(JSON.stringify([entry.page, entry.mode, entry.sentence_index, entry.voice, entry.sentence_hash]));
}

export const audioKeyPrefix = (fingerprint) => `book:${fingerprint}:audio:`;

export const audioObject = (userId, fingerprint, entry) => `${userId}/${fingerprint}/audio/${entry.audio_hash}.wav`;

function parseEntry(value) {
  try {
    const entry = typeof value === "string" ? JSON.parse(value) : value;
    return entry && typeof entry === "object" && !Array.isArray(entry) ? entry : null;
  } catch {
    return null;
  }
}

// Cloud audio rows worth fetching, nearest the reading place first. A row
// whose key is not its own entry's identity is never taken: it would store
// one sentence's sound under another.
export function audioCandidates(rows, fingerprint, localIdentities, place) {
  const prefix = audioKeyPrefix(fingerprint);
  const have = new Set(localIdentities);
  const out = [];
  for (const row of rows) {
    const entry = parseEntry(row.value);
    if (!entry || !kHex64.test(String(entry.audio_hash)) || !kHex64.test(String(entry.sentence_hash))) continue;
    const identity = audioIdentity(entry);
    if (row.key !== prefix + identity || have.has(identity)) continue;
    out.push(entry);
  }
  const page = place.page ?? 1;
  const sentence = place.sentence ?? 0;
  return out.sort(
    (a, b) =>
      Math.abs(a.page - page) - Math.abs(b.page - page) ||
      Math.abs(a.sentence_index - sentence) - Math.abs(b.sentence_index - sentence),
  );
}

// --- last-active position --------------------------------------------------------

export const lastActiveSeenKey = (userId) => "tessaline.cloud.last-active-seen." + userId;

export function positionKey(fingerprint, page, sentence, script) {
  return `${fingerprint}:${page}:${sentence}:${script ? script.mode : ""}:${script ? script.updated_at ?? "" : ""}`;
}

// The cache mode a pulled position's script is looked for under.
export function cacheMode(cloudMode, language) {
  return !language || language === "en" ? cloudMode : `${cloudMode}@${language}`;
}

// The start of a teaching script's cloud mode for a cache mode of `style`.
export function teachPrefix(cache, style) {
  return `${cache}@teach${String(style).split("@")[0] === "live_tutor_v1" ? 8 : 10}:`;
}
