// The rules of the account library sync that need no page or backend: the
// back-off ladder, what counts as a tombstone, the cloud form of a script's
// mode, where a book's source file lives in the bucket, how errors are told,
// and the cleaning of backend text before it reaches the core.
import { kLiveTutorStyleId, kStyleIds } from "./modes.js";

export const kRunIntervalMs = 30000;
export const kChangeDelayMs = 2500;
export const kTeachingRevision = 10;
export const kDeletedTitle = "Deleted book";
export const kPageSize = 500;

const kBackoffBaseMs = 30000;
const kBackoffMaxSteps = 6;

// The next back-off entry after one more failure: 30 s, 1, 2, 4, 8 min, then
// 16 min for every further failure.
export function nextBackoff(previous, now) {
  const n = Math.min((previous && Number(previous.n)) || 0, kBackoffMaxSteps - 1) + 1;
  return { n, at: now + kBackoffBaseMs * 2 ** (n - 1) };
}

export function backoffDue(entry, now) {
  return !entry || !(entry.at > now);
}

// A row is a tombstone when its deletion time is set, or when it still has
// the tombstone's shape (the deleted title with no source object and no
// pages), as an older client leaves a row it revived without finishing. An
// upload over a tombstone revives the whole row.
export function isTombstone(row) {
  if (!row) return false;
  if (row.deleted_at) return true;
  return row.title === kDeletedTitle && !row.source_object && !(Number(row.page_count) > 0);
}

// Whether a cloud row may become a book on this computer. A row titled
// "Deleted book" never does, even without a deletion time: an older client
// may have revived a tombstone with its file and pages but not its title, and
// the row alone cannot tell that from a book the learner named so.
export function restorable(row) {
  return Boolean(row) && !row.deleted_at && row.title !== kDeletedTitle;
}

// Whether this computer's copy of a book has to go up over its row: no row,
// a row not finished, a tombstone, or a row still titled "Deleted book" while
// the copy here has a real title to give back. A copy that is itself titled
// so goes up only when it changes, like any other.
export function rowWantsUpload(row, localTitle) {
  if (!row || !row.ready || isTombstone(row)) return true;
  const title = String(localTitle ?? "").trim();
  return row.title === kDeletedTitle && title !== "" && title !== kDeletedTitle;
}

export function tombstoneFields(now) {
  return {
    deleted_at: now,
    title: kDeletedTitle,
    category: "Uncategorized",
    overview: null,
    overview_cached: false,
    sections: [],
    mode: null,
    source_object: "",
    page_count: 0,
    ready: false,
  };
}

// Every style but Story, and the retired live tutor id.
const kTeachingModes = new Set([
  kLiveTutorStyleId,
  ...Object.entries(kStyleIds)
    .filter(([style]) => style !== "story")
    .map(([, id]) => id),
]);

export function isTeachingMode(mode) {
  return kTeachingModes.has(String(mode ?? "").split("@")[0]);
}

// The mode a local script is stored under in the cloud: a teaching script
// carries its revision and the last source page it explains.
export function cloudScriptMode(script) {
  const mode = String(script.mode ?? "");
  const revision = Number(script.teaching_revision) || 0;
  if (!isTeachingMode(mode) || revision === 0) return mode;
  const end = script.source_end ?? script.page_ordinal;
  return `${mode}@teach${revision}:${end}`;
}

const kTeachSuffix = /^(.*)@teach(\d+):(\d+)$/;

// The local form of a cloud script row.
export function localCloudScript(row) {
  const mode = String(row.mode ?? "");
  const match = kTeachSuffix.exec(mode);
  const base = {
    page_ordinal: row.page_ordinal,
    text: row.script_text ?? "",
    sentences: Array.isArray(row.sentences) ? row.sentences : [],
    updated_at: row.updated_at ?? null,
  };
  if (!match) return { ...base, mode, teaching_revision: 0, source_end: null };
  return { ...base, mode: match[1], teaching_revision: Number(match[2]), source_end: Number(match[3]) };
}

// A cloud script row as the core's script commands take it.
export function coreScriptFromCloud(row) {
  const local = localCloudScript(row);
  return {
    language_preference: null,
    teaching_revision: local.teaching_revision,
    source_end: local.source_end,
    page_ordinal: local.page_ordinal,
    mode: local.mode,
    text: local.text,
    sentences: local.sentences,
    updated_at: local.updated_at || "1970-01-01 00:00:00",
  };
}

// The style part of a mode: what comes before the first "@".
export function modeStyle(mode) {
  return String(mode ?? "").split("@")[0];
}

export function sourceBase(userId, fingerprint, format) {
  return `${userId}/${fingerprint}.${format}`;
}

// The row's source object for an upload plan: the base for one part, else
// "chunked:{parts}:{size}:{base}".
export function sourceObjectFor(userId, fingerprint, format, plan) {
  const base = sourceBase(userId, fingerprint, format);
  const parts = plan && Number(plan.num_parts) > 1 ? Number(plan.num_parts) : 1;
  if (parts === 1) return base;
  return `chunked:${parts}:${Number(plan.total_size) || 0}:${base}`;
}

const kChunked = /^chunked:(\d+):(?:(\d+):)?(.+)$/;

// The bucket objects of a row's source object and the total size when known.
export function sourceParts(sourceObject) {
  const text = String(sourceObject ?? "");
  if (text === "") return { parts: [], totalSize: null };
  const match = kChunked.exec(text);
  if (!match) return { parts: [text], totalSize: null };
  const count = Number(match[1]);
  const parts = [];
  for (let i = 0; i < count; i++) parts.push(`${match[3]}.part${i}`);
  const size = match[2] === undefined ? null : Number(match[2]);
  return { parts, totalSize: size || null };
}

export function lessonCount(sections) {
  return Array.isArray(sections) ? sections.filter((section) => section && section.kind === "lesson").length : 0;
}

const kFatalWords = [
  "enospc",
  "no space left",
  "disk full",
  "disk is full",
  "not enough space",
  "invalid token",
  "invalid refresh token",
  "jwt expired",
  "refresh token",
  "not authenticated",
  "permission denied",
];

export function errorText(error) {
  if (error === null || error === undefined) return "";
  if (typeof error === "string") return error;
  if (typeof error.message === "string" && error.message) return error.message;
  if (typeof error.error === "string") return error.error;
  return String(error);
}

export function isFatal(error) {
  const text = errorText(error).toLowerCase();
  return kFatalWords.some((word) => text.includes(word));
}

const kStillUploading = ["object not found", "404", "not found", "still being uploaded"];
const kStillUploadingText =
  "The book is still uploading from your other device. Please keep Quorindel open there for a moment";

// The learner's text of an error: no web addresses, at most 200 characters,
// no final period.
export function errorMessage(error) {
  const text = errorText(error);
  const lower = text.toLowerCase();
  if (kStillUploading.some((word) => lower.includes(word))) return kStillUploadingText;
  let shown = text.replace(/\b(?:https?|wss?|ftp):\/\/[^\s"'<>]+/gi, "[link]").slice(0, 200);
  shown = shown.replace(/\.+$/, "");
  return shown;
}

// Backend text on its way to the core: NUL characters and lone surrogates
// dropped (the core takes UTF-8 and refuses both), in every nested string.
export function cleanText(text) {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 0) continue;
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        out += text[i] + text[i + 1];
        i++;
      }
      continue;
    }
    if (code >= 0xdc00 && code <= 0xdfff) continue;
    out += text[i];
  }
  return out;
}

export function cleanBackendValue(value) {
  if (typeof value === "string") return cleanText(value);
  if (Array.isArray(value)) return value.map(cleanBackendValue);
  if (value && typeof value === "object") {
    const out = {};
    for (const [key, item] of Object.entries(value)) out[cleanText(key)] = cleanBackendValue(item);
    return out;
  }
  return value;
}

// Storage keys of the per-account maps and queues.
export const remoteVersionsKey = (userId) => "tessaline.cloud.remote-versions." + userId;
export const signaturesKey = (userId) => "tessaline.cloud.signatures." + userId;
export const kDeletedBooksKey = "tessaline.cloud.deleted-books";
export const kReimportedBooksKey = "tessaline.cloud.reimported-books";

// A stored signature is text of at most 64 characters; anything else is dropped.
export function storableSignatures(map) {
  const out = {};
  for (const [key, value] of Object.entries(map ?? {})) {
    if (typeof value === "string" && value.length <= 64) out[key] = value;
  }
  return out;
}

// A stored fingerprint queue: an unreadable value counts as empty.
export function fingerprintList(value) {
  return Array.isArray(value) ? value.filter((item) => typeof item === "string" && item !== "") : [];
}

// Items of `list` in batches of `size`, grouped into waves of `width`
// batches that go out together.
export function waves(list, size, width) {
  const batches = [];
  for (let i = 0; i < list.length; i += size) batches.push(list.slice(i, i + size));
  const out = [];
  for (let i = 0; i < batches.length; i += width) out.push(batches.slice(i, i + width));
  return out;
}

// The time text the backend stores for a core time ("2026-01-02 03:04:05",
// taken as UTC) or an ISO text.
export function utcTime(value, fallback = "1970-01-01T00:00:00.000Z") {
  if (value === null || value === undefined || value === "") return fallback;
  let text = String(value);
  if (/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(text)) text = text.replace(" ", "T") + "Z";
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : fallback;
}

// Two backend times name the same instant (the backend may write them back
// in another form than they were sent).
export function sameTime(a, b) {
  if (a === b) return true;
  const x = Date.parse(String(a ?? ""));
  return Number.isFinite(x) && x === Date.parse(String(b ?? ""));
}
