// The learner's settings and per-book page data travelling through the
// account's key/value table, merged so that the later writer wins (with the
// rules for results, notes and keys), and the narration audio copied once to
// the bucket and fetched elsewhere nearest the reading place first.
import {
  audioCandidates,
  audioIdentity,
  audioKeyPrefix,
  audioObject,
  decide,
  isWindowsModifierKey,
  kBookKinds,
  kEpoch,
  kPreferenceMetaKey,
  kSyncedSettings,
  kUploadChunk,
  localStamp,
  mergeNotes,
  mergeResultHistories,
  pastRow,
  validAskKey,
  validPauseKey,
  valueText,
  withFp,
  withoutFp,
} from "../../lib/cloud-preferences-logic.js";
import { cleanBackendValue, cleanText } from "../../lib/cloud-sync-logic.js";
import { hotkeyNames } from "../../lib/keys.js";
import { readJson, readText, writeJson, writeText } from "../../lib/storage.js";
import { authUser, backend, bucket, device, must, rpc, selectAll, withPrefix } from "./cloud-backend.js";
import { $, el, isMacDesktop, setText, pageState, callGuarded, fire, fireGuarded, accountDataKey, commands } from "../base/base.js";
import { loadHistory } from "../library/library.js";
import { loadShelves } from "../shelves/shelves.js";
import { renderAccount } from "../account/account.js";
import { applySyncedPreferences, buildVoiceGrid } from "../settings/settings.js";
import { notesReread } from "../notes/notes.js";
import { pinsReread } from "../reader/reader.js";
import { bookNotes, library, studySession } from "../models/models.js";

const kAudioPerRun = 24;
const kAudioBeforeNarration = 8;
const kBusyStates = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering"]);
const kKeyBusyStates = new Set(["Ducked", "Listening", "Answering"]);
const kLanguages = new Set(["auto", "en", "hi", "es", "fr"]);

let context = null;
const pending = { voice: null, askKey: null };

const scoped = (key) => accountDataKey(key);

export function installPreferences(pageLifetime, syncContext) {
  context = syncContext;
}

function itemsFor(entries, withBooks, withShelves, uid) {
  const items = [];
  for (const key of kSyncedSettings) {
    const kind = key === "tessaline.interview-history.null" ? "interview-history" : key === "tessaline.interview-active.nobook" ? "interview-active" : "setting";
    items.push({ cloudKey: "setting:" + key, kind, localKey: scoped(key) });
  }
  items.push({ cloudKey: "display-name", kind: "display-name", localKey: "tessaline.display-name." + uid });
  if (withBooks) {
    for (const entry of entries) {
      const hash = entry.snapshot.source_sha256;
      if (!hash) continue;
      items.push({ cloudKey: `book:${hash}:language`, kind: "book-language", entry });
      items.push({ cloudKey: `book:${hash}:metadata`, kind: "book-metadata", entry });
      items.push({ cloudKey: `book:${hash}:related-books`, kind: "related-books", entry });
      for (const kind of kBookKinds) {
        items.push({ cloudKey: `book:${hash}:${kind}`, kind, entry, localKey: scoped(`tessaline.${kind}.${entry.id}`) });
      }
    }
  }
  if (withShelves && !document.querySelector(".dragging")) items.push({ cloudKey: "shelves", kind: "shelves", localKey: scoped("tessaline.shelves") });
  return items;
}

async function localValue(item, entries) {
  const byId = new Map(entries.map((entry) => [entry.id, entry.snapshot.source_sha256]));
  switch (item.kind) {
    case "book-language":
      return JSON.stringify(await commands.bookLanguage({ bookId: item.entry.id }));
    case "book-metadata":
      return JSON.stringify({ title: item.entry.snapshot.title, category: item.entry.snapshot.category });
    case "related-books": {
      const ids = await commands.getRelatedStudyBooks({ bookId: item.entry.id });
      const hashes = (Array.isArray(ids) ? ids : []).map((id) => byId.get(Number(id)));
      if (hashes.some((hash) => !hash)) return undefined;
      return JSON.stringify(hashes.sort());
    }
    case "shelves": {
      const shelves = readJson(localStorage, item.localKey, null);
      if (!shelves || typeof shelves !== "object") return null;
      const assign = {};
      for (const [id, shelf] of Object.entries(shelves.assign ?? {})) if (byId.has(Number(id))) assign[byId.get(Number(id))] = shelf;
      const sorted = Object.fromEntries(Object.entries(assign).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
      // Shelf ids are the learner's or another computer's: built from entries,
      // "__proto__" stays a shelf like any other.
      const order = Object.fromEntries(
        Object.entries(shelves.order ?? {}).map(([shelf, ids]) => [
          shelf,
          (Array.isArray(ids) ? ids : []).map((id) => byId.get(Number(id))).filter(Boolean),
        ]),
      );
      return JSON.stringify({ v: 1, shelves: shelves.shelves ?? [], assign: sorted, order });
    }
    case "ui-mode":
      return readText(localStorage, item.localKey, null) ?? item.entry.snapshot.mode ?? "";
    case "notes":
    case "pins": {
      const text = readText(localStorage, item.localKey, null);
      return text === null ? null : withoutFp(text);
    }
    default:
      return readText(localStorage, item.localKey, null);
  }
}

function timeInside(value, member) {
  try {
    const parsed = JSON.parse(value);
    return parsed && typeof parsed[member] === "string" ? parsed[member] : null;
  } catch {
    return null;
  }
}

// Applies a cloud value here; false when it fails its checks (looked at again next run).
async function applyValue(item, value, entries, applied) {
  const hashToId = new Map(entries.map((entry) => [entry.snapshot.source_sha256, entry.id]));
  const parse = () => {
    try {
      return JSON.parse(value);
    } catch {
      return undefined;
    }
  };
  switch (item.kind) {
    case "book-language": {
      const parsed = parse();
      if (!parsed || !kLanguages.has(parsed.preference) || studySession.state === "Narrating") return false;
      await commands.setBookLanguage({ bookId: item.entry.id, language: parsed.preference });
      return true;
    }
    case "book-metadata": {
      const parsed = parse();
      if (!parsed || typeof parsed.title !== "string" || !parsed.title || typeof parsed.category !== "string") return false;
      await commands.saveBookMetadata({ bookId: item.entry.id, title: cleanText(parsed.title), category: cleanText(parsed.category) });
      item.entry.snapshot.title = parsed.title;
      item.entry.snapshot.category = parsed.category;
      applied.library = true;
      return true;
    }
    case "related-books": {
      const parsed = parse();
      if (!Array.isArray(parsed) || !parsed.every((hash) => hashToId.has(hash))) return false;
      await commands.setRelatedStudyBooks({ bookId: item.entry.id, related: parsed.map((hash) => hashToId.get(hash)) });
      return true;
    }
    case "shelves": {
      const parsed = parse();
      if (!parsed || typeof parsed !== "object") return false;
      const assign = {};
      for (const [hash, shelf] of Object.entries(parsed.assign ?? {})) if (hashToId.has(hash)) assign[hashToId.get(hash)] = shelf;
      const order = Object.fromEntries(
        Object.entries(parsed.order ?? {}).map(([shelf, hashes]) => [
          shelf,
          (Array.isArray(hashes) ? hashes : []).filter((hash) => hashToId.has(hash)).map((hash) => hashToId.get(hash)),
        ]),
      );
      writeJson(localStorage, item.localKey, { shelves: parsed.shelves ?? [], assign, order });
      applied.shelves = true;
      return true;
    }
    case "notes":
    case "pins":
      writeText(localStorage, item.localKey, withFp(value, bookNotes.fingerprint(item.entry.id) ?? item.entry.snapshot.source_sha256));
      callGuarded(item.kind === "notes" ? notesReread : pinsReread, item.entry.id);
      applied.notes = true;
      return true;
    default:
      writeText(localStorage, item.localKey, value);
      if (item.kind === "ui-mode" && item.entry) {
        // The style is stored in the page above; the core's copy is only its default.
        await commands.setBookStudyMode({ bookId: item.entry.id, mode: value, startPage: 1 }).catch(() => {});
        const book = library.books.find((b) => b.id === item.entry.id);
        if (book) book.mode = value;
      }
      if (item.cloudKey === "setting:tessaline.cloud.voice") pending.voice = value;
      if (item.cloudKey === "setting:tessaline.cloud.ask-shortcut") pending.askKey = value;
      return true;
  }
}

export async function syncPreferences(entries, withBooks, withShelves) {
  const uid = context.user();
  const memory = readJson(localStorage, scoped(kPreferenceMetaKey), {}) ?? {};
  context.sync.requests += 1;
  const rows = await selectAll(() => backend().from("study_preferences").select("key,value,updated_at").eq("user_id", uid).order("key", { ascending: true }));
  const byKey = new Map(rows.map((row) => [row.key, { ...row, value: valueText(row.value) }]));
  const now = new Date().toISOString();
  const uploads = [];
  const applied = { any: false, library: false, shelves: false, notes: false };
  for (const item of itemsFor(entries, withBooks, withShelves, uid)) {
    if (item.kind === "notes" && undefined === item.entry.id) continue;
    let value = await localValue(item, entries).catch(() => undefined);
    if (value === undefined) continue;
    let row = byKey.get(item.cloudKey) ?? null;
    const remembered = memory[item.cloudKey];
    let stamp = localStamp(remembered, value, now);
    if (value !== null) {
      if (["interview-active", "interview-profile"].includes(item.kind)) {
        const saved = timeInside(value, "savedAt");
        if (saved && Date.parse(saved) > Date.parse(stamp)) stamp = new Date(Date.parse(saved)).toISOString();
      }
      if (item.kind === "book-look") {
        const changed = timeInside(value, "changed_at");
        if (changed && Date.parse(changed) > Date.parse(stamp)) stamp = new Date(Date.parse(changed)).toISOString();
        try {
          const mine = JSON.parse(value);
          const theirs = row ? JSON.parse(row.value) : null;
          if (!remembered && row && mine && mine.automatic === false && !mine.changed_at && theirs && theirs.automatic) stamp = pastRow(now, row.updated_at);
        } catch {
          // unreadable looks follow the plain rule
        }
      }
    }
    if (row && item.cloudKey === "setting:tessaline.cloud.ask-shortcut") {
      if (isMacDesktop() && isWindowsModifierKey(row.value)) continue;
      if (!validAskKey(row.value)) {
        stamp = pastRow(now, row.updated_at);
        row = { ...row, updated_at: kEpoch };
      }
    }
    if (row && item.cloudKey === "setting:tessaline.pause-hotkey" && !validPauseKey(row.value)) {
      stamp = pastRow(now, row.updated_at);
      row = { ...row, updated_at: kEpoch };
    }
    if (row && value !== null && row.value !== value && (item.kind === "quiz-history" || item.kind === "interview-history")) {
      const merged = mergeResultHistories(value, row.value);
      if (merged) {
        value = JSON.stringify(merged);
        writeText(localStorage, item.localKey, value);
        if (value !== row.value) stamp = pastRow(now, row.updated_at);
      }
    }
    if (row && value !== null && item.kind === "notes" && row.value !== value) {
      const bothChanged = !remembered || (value !== remembered.value && row.value !== remembered.value);
      if (bothChanged) {
        let merged = null;
        try {
          merged = mergeNotes(JSON.parse(value), JSON.parse(row.value));
        } catch {
          merged = null;
        }
        if (merged) {
          value = withoutFp(JSON.stringify(merged));
          stamp = pastRow(now, row.updated_at);
          writeText(localStorage, item.localKey, withFp(value, bookNotes.fingerprint(item.entry.id) ?? item.entry.snapshot.source_sha256));
          callGuarded(notesReread, item.entry.id);
          applied.notes = true;
        }
      }
    }
    const choice = decide(value, stamp, row);
    if (choice === "cloud") {
      if (row.value === value) {
        memory[item.cloudKey] = { value: row.value, updated_at: row.updated_at };
        continue;
      }
      try {
        if (await applyValue(item, row.value, entries, applied)) {
          memory[item.cloudKey] = { value: row.value, updated_at: row.updated_at };
          applied.any = true;
        }
      } catch (error) {
        console.warn("Cloud preference", item.cloudKey, error);
      }
    } else if (choice === "upload" || choice === "keep") {
      memory[item.cloudKey] = { value, updated_at: stamp };
      if (choice === "upload") uploads.push({ key: item.cloudKey, value, updated_at: stamp });
    }
  }
  const me = device();
  for (let i = 0; i < uploads.length; i += kUploadChunk) {
    context.user();
    context.sync.requests += 1;
    await rpc("study_save_preferences", { p_preferences: uploads.slice(i, i + kUploadChunk), p_device_id: me.id, p_device_name: me.name });
  }
  writeJson(localStorage, scoped(kPreferenceMetaKey), memory);
  await applyPending();
  if (applied.library) await library.reload();
  if (applied.any) {
    callGuarded(applySyncedPreferences);
    callGuarded(renderAccount);
    if (withBooks) {
      if (applied.shelves) callGuarded(loadShelves);
      fire("renderLibraryBooks");
      if ($("historyPane") && !$("historyPane").classList.contains("hidden")) await loadHistory();
      if (pageState.visualOpen && applied.notes) fireGuarded("renderNotes");
    }
  }
}

async function applyPending() {
  if (pending.voice !== null && !kBusyStates.has(studySession.state)) {
    const voice = pending.voice;
    pending.voice = null;
    const select = $("voiceSelect");
    if (select && [...select.options].some((option) => option.value === voice)) {
      try {
        await commands.setVoice({ voice });
        select.value = voice;
        callGuarded(buildVoiceGrid);
      } catch (error) {
        console.warn("Synced voice:", error);
      }
    }
  }
  if (pending.askKey !== null && !pageState.rebinding && !kKeyBusyStates.has(studySession.state)) {
    const value = pending.askKey;
    pending.askKey = null;
    try {
      const list = JSON.parse(value);
      const names = hotkeyNames(list, isMacDesktop());
      const pauseKey = readJson(localStorage, scoped("tessaline.pause-hotkey"), []);
      if (validAskKey(value) && !(Array.isArray(pauseKey) && names[0] === pauseKey[0])) {
        await commands.rebindHotkey({ firstVk: list[0], secondVk: 0 });
        pageState.hotkeyKeys = names;
        const rebind = $("rebindButton");
        if (rebind) rebind.replaceChildren(el("kbd", null, names.join(" + ")), el("span", null, "Change keys"));
        setText($("talkButton")?.querySelector(".talk-hint"), "or hold " + names.join(" + "));
      }
    } catch (error) {
      console.warn("Synced hold key:", error);
    }
  }
}

// --- narration audio ----------------------------------------------------------------------

export async function syncBookAudio(entry, downloadOnly) {
  const account = context.sync.account;
  const still = () => {
    const current = authUser();
    if (!current || current.id !== account) throw new Error("Cloud audio sync stopped because the account changed.");
    return current.id;
  };
  const uid = still();
  const hash = entry.snapshot.source_sha256;
  const prefix = audioKeyPrefix(hash);
  context.sync.requests += 1;
  const rows = await selectAll(() =>
    withPrefix(backend().from("study_preferences").select("key,value").eq("user_id", uid), "key", prefix).order("key", { ascending: true }),
  );
  const local = (await commands.cloudAudioList({ bookId: entry.id })) ?? [];
  const localIds = local.map((item) => audioIdentity(item));
  const cloudKeys = new Set(rows.map((row) => row.key));
  let left = false;
  if (!downloadOnly) {
    const missing = local.filter((item, i) => !cloudKeys.has(prefix + localIds[i]));
    if (missing.length > kAudioPerRun) left = true;
    const me = device();
    for (const item of missing.slice(0, kAudioPerRun)) {
      still();
      const bytes = await commands.cloudAudioRead({ bookId: entry.id, entry: item });
      const body = new Blob([bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)], { type: "audio/wav" });
      context.sync.requests += 2;
      await must(bucket().upload(audioObject(uid, hash, item), body, { contentType: "audio/wav", upsert: true }));
      await rpc("study_save_preferences", {
        p_preferences: [{ key: prefix + audioIdentity(item), value: JSON.stringify(item), updated_at: new Date().toISOString() }],
        p_device_id: me.id,
        p_device_name: me.name,
      });
    }
  }
  let place = { page: 1, sentence: 0 };
  try {
    const checkpoint = await commands.cloudResumeCheckpoint({ bookId: entry.id });
    place = { page: checkpoint?.page ?? 1, sentence: checkpoint?.sentence_index ?? 0 };
  } catch {
    // the start of the book
  }
  const candidates = audioCandidates(rows, hash, localIds, place);
  const limit = downloadOnly ? kAudioBeforeNarration : kAudioPerRun;
  if (candidates.length > limit) left = true;
  for (const item of candidates.slice(0, limit)) {
    still();
    context.sync.requests += 1;
    const blob = await must(bucket().download(audioObject(uid, hash, item)));
    const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
    await commands.cloudAudioRestore({ bookId: entry.id, entry: cleanBackendValue(item), bytes });
  }
  return left;
}
