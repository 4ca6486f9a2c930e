// Keeps the signed-in account's copy of the library in step with this
// computer's: every local book uploaded once and again when its digest
// changes, the account's other books restored here, deletions carried as
// tombstones. A run happens every 30 s and shortly after a local change, one
// at a time; it ends with the preference and audio exchange and a local
// backup. A per-book failure backs that book off and never stops the run.
// One run, uploading a book and restoring one have modules of their own.
import { cleanBackendValue, errorMessage, isFatal, restorable, kChangeDelayMs, kDeletedBooksKey, kReimportedBooksKey, kRunIntervalMs, modeStyle, remoteVersionsKey, sameTime, signaturesKey, sourceParts, storableSignatures, fingerprintList, tombstoneFields } from "../../lib/cloud-sync-logic.js";
import { readJson, writeJson, writeText } from "../../lib/storage.js";
import { authUser, backend, bucket, must, selectAll, withPrefix } from "./cloud-backend.js";
import { installPreferences, syncBookAudio } from "./cloud-preferences.js";
import { installPosition, pullLastActive, pushLastActiveNow, startPositionExchange } from "./cloud-position.js";
import { display, failTransfer, installSyncProgress, setupProgressListener, transferStatus } from "./sync-progress.js";
import { dbg, pageState, extend, callGuarded, fire, accountDataKey, answerCloudRequests, commands } from "../base/base.js";
import { removeLibraryBook } from "../library/library.js";
import { run } from "./cloud-run.js";
import { uploadBook } from "./cloud-upload.js";
import { restoreBook } from "./cloud-restore.js";
import { authClient } from "../account/account.js";
import { library } from "../models/models.js";

export const kPagesBatch = 50;
export const kNarratedBatch = 100;
export const kScriptsBatch = 150;
export const kHistoryBatch = 100;
export const kPositionPages = 10;
const kBusyRetryMs = 1000;
const kFlushPolls = 80;
const kFlushPollMs = 100;
export const kAudioAgainMs = 1000;

export const sync = {
  busy: false,
  timer: null,
  debounce: null,
  account: null,
  lastError: "",
  success: false,
  listed: false,
  epoch: 0,
  runningEpoch: 0,
  signatures: {},
  remoteVersions: {},
  restores: new Map(),
  waitingHashes: new Set(),
  failedReasons: new Map(),
  retryAt: new Map(),
  sourceOk: new Set(),
  runs: 0, // finished runs, for the checks of the web view
  requests: 0, // backend requests of this page, for the benchmark
};

let lifetime = null;
export const studyOrigins = {};

export const scoped = (key) => accountDataKey(key);

export class GuardError extends Error {}

export function guard(text) {
  return new GuardError(text);
}

// Before every backend step: the run belongs to the signed-in account and
// the library did not change under it.
export function user() {
  const current = authUser();
  if (!pageState.runtimeReady || !current || current.id !== sync.account) {
    throw guard("Cloud sync paused because the account changed.");
  }
  if (sync.busy && sync.epoch !== sync.runningEpoch) throw guard("Cloud sync restarted after a library change.");
  return current.id;
}

export const yieldToPage = () => new Promise((resolve) => lifetime.timeout(resolve, 0));

export function installCloudSync(pageLifetime) {
  lifetime = pageLifetime;
  answerCloudRequests({
    queueCloudSync,
    requestCloudSync,
    startCloudSync,
    flushCloudSync,
    queueCloudReimport,
    syncBookImmediately,
    ensureCloudBookReady,
    cloudBookStillDownloading,
    pushLastActiveNow,
  });
  installSyncProgress(pageLifetime, {
    waitingHashes: sync.waitingHashes,
    failedReasons: sync.failedReasons,
    isFatal,
  });
  installPreferences(pageLifetime, { sync, user });
  installPosition(pageLifetime, { sync, user });
  extend("removeLibraryBook", "cloud sync", (inner, book) => removeWithCloud(book, inner));
  sync.removeLocally = removeLibraryBook;
  lifetime.listen(window, "online", () => queueCloudSync());
}

export function cloudSyncState() {
  return {
    busy: sync.busy,
    success: sync.success,
    runs: sync.runs,
    requests: sync.requests,
    recorded: display.recorded.map((item) => ({ ...item })),
    fatalShown: display.fatalShown,
  };
}

// --- the maps and queues ------------------------------------------------------------

function loadMaps(account) {
  sync.remoteVersions = readJson(localStorage, remoteVersionsKey(account), {}) ?? {};
  sync.signatures = storableSignatures(readJson(localStorage, signaturesKey(account), {}));
}

export function saveMaps() {
  if (!sync.account) return;
  writeJson(localStorage, remoteVersionsKey(sync.account), sync.remoteVersions);
  writeJson(localStorage, signaturesKey(sync.account), storableSignatures(sync.signatures));
}

export function readQueue(key) {
  return fingerprintList(readJson(localStorage, scoped(key), []));
}

function writeQueue(key, list) {
  if (!writeJson(localStorage, scoped(key), [...new Set(list)])) throw new Error("storage");
}

export function dropFromQueue(key, hash) {
  try {
    writeQueue(key, readQueue(key).filter((item) => item !== hash));
  } catch {
    // kept for a later run
  }
}

// --- what the page calls --------------------------------------------------------------

export function startCloudSync() {
  const current = authUser();
  if (!current || !callGuarded(authClient)) return;
  setupProgressListener();
  if (current.id !== sync.account) {
    for (const key of Object.keys(studyOrigins)) delete studyOrigins[key];
    sync.account = current.id;
    sync.listed = false;
    loadMaps(current.id);
  }
  if (sync.timer) sync.timer();
  sync.timer = lifetime.interval(() => run(), kRunIntervalMs);
  run();
  startPositionExchange();
}

export function queueCloudSync() {
  if (!sync.account) return;
  if (sync.debounce) sync.debounce();
  const attempt = () => {
    sync.debounce = null;
    if (sync.busy) {
      sync.debounce = lifetime.timeout(attempt, kBusyRetryMs);
      return;
    }
    run();
  };
  sync.debounce = lifetime.timeout(attempt, kChangeDelayMs);
}

export function queueSoon(ms) {
  if (sync.debounce) sync.debounce();
  sync.debounce = lifetime.timeout(() => {
    sync.debounce = null;
    if (sync.busy) queueCloudSync();
    else run();
  }, ms);
}

export function requestCloudSync() {
  if (!sync.account || !pageState.runtimeReady) {
    fire("toast", "Sign in to sync your library.");
    return;
  }
  fire("toast", sync.busy ? "Sync is already running." : "Syncing your library now.");
  queueCloudSync();
}

export async function flushCloudSync() {
  if (!sync.account) return true;
  for (let i = 0; sync.busy && i < kFlushPolls; i++) await new Promise((resolve) => lifetime.timeout(resolve, kFlushPollMs));
  if (sync.busy) return false;
  await run();
  await pushLastActiveNow();
  return sync.success;
}

export function cloudBookStillDownloading(bookId) {
  const book = library.books.find((b) => b.id === Number(bookId));
  return Boolean(book && book.source_sha256 && sync.waitingHashes.has(book.source_sha256));
}

export function queueCloudReimport(bookId) {
  const book = library.books.find((b) => b.id === Number(bookId));
  Promise.resolve(book && book.source_sha256 ? book.source_sha256 : commands.cloudBookDigest({ bookId: Number(bookId) }).then((d) => d.source_sha256))
    .then((hash) => {
      if (!hash) return;
      writeQueue(kDeletedBooksKey, readQueue(kDeletedBooksKey).filter((item) => item !== hash));
      writeQueue(kReimportedBooksKey, [...readQueue(kReimportedBooksKey), hash]);
      delete sync.signatures[hash];
      sync.epoch += 1;
      queueCloudSync();
    })
    .catch((error) => console.warn("Cloud re-import:", error));
}

async function removeWithCloud(book, removeLocally) {
  let queued = null;
  if (authUser()) {
    let hash;
    try {
      hash = book.source_sha256 || (await commands.cloudBookDigest({ bookId: Number(book.id) })).source_sha256;
    } catch {
      throw new Error("Could not prepare this book for cloud deletion. Please try again.");
    }
    if (!hash) throw new Error("Could not identify this book for cloud deletion. Please try again.");
    if (authUser() && authUser().id === sync.account) {
      try {
        writeQueue(kDeletedBooksKey, [...readQueue(kDeletedBooksKey), hash]);
        writeQueue(kReimportedBooksKey, readQueue(kReimportedBooksKey).filter((item) => item !== hash));
      } catch {
        throw new Error("Could not queue cloud deletion. Please try again.");
      }
      sync.epoch += 1;
      queued = hash;
    }
  }
  const result = await removeLocally(book);
  if (queued) {
    delete sync.signatures[queued];
    saveMaps();
    queueCloudSync();
  }
  return result;
}

export async function syncBookImmediately(bookId) {
  const book = library.books.find((b) => b.id === Number(bookId));
  try {
    const uid = user();
    const entry = await localEntry(Number(bookId));
    const row = await bookRow(uid, entry.snapshot.source_sha256);
    transferStatus(entry.snapshot, "upload", true);
    await uploadBook(entry, row, { forceSource: true, explicit: true });
    sync.retryAt.delete(entry.snapshot.source_sha256);
    fire("toast", `“${entry.snapshot.title || (book && book.title) || "Book"}” is synced to your cloud account.`);
  } catch (error) {
    failTransfer(error);
    fire("toast", errorMessage(error));
    queueCloudSync();
  }
}

// --- local entries ----------------------------------------------------------------------

export async function localEntry(bookId) {
  const digest = await commands.cloudBookDigest({ bookId });
  return {
    id: bookId,
    digest: digest.digest,
    sourceAvailable: digest.source_available === true,
    sectionCount: digest.section_count,
    lessonCount: digest.lesson_count,
    full: false,
    snapshot: {
      source_sha256: digest.source_sha256,
      title: digest.title,
      category: digest.category,
      format: digest.format,
      mode: digest.mode ?? null,
      page_count: digest.page_count,
    },
  };
}

export async function fullSnapshot(entry) {
  if (!entry.full) {
    entry.snapshot = await commands.cloudBookSnapshot({ bookId: entry.id });
    entry.full = true;
  }
  return entry.snapshot;
}

export function rebuildOrigins(liveRows) {
  for (const key of Object.keys(studyOrigins)) delete studyOrigins[key];
  for (const row of liveRows) {
    studyOrigins[row.source_sha256] = {
      name: row.updated_device_name || row.origin_device_name || "",
      origin: row.origin_device_name || "",
      created: row.created_at,
      updated: row.updated_at,
    };
  }
}

export async function listBooks(uid) {
  sync.requests += 1;
  return selectAll(() =>
    backend().from("study_books").select("*").eq("user_id", uid).order("created_at", { ascending: true }).order("id", { ascending: true }),
  );
}

export async function bookRow(uid, hash) {
  sync.requests += 1;
  const rows = await must(backend().from("study_books").select("*").eq("user_id", uid).eq("source_sha256", hash).limit(1));
  return rows && rows[0] ? rows[0] : null;
}

export async function updateRow(id, fields) {
  sync.requests += 1;
  return must(backend().from("study_books").update(cleanBackendValue(fields)).eq("id", id));
}

// --- the deletion queue ----------------------------------------------------------------------------

export async function flushDeletions(uid) {
  const queue = readQueue(kDeletedBooksKey);
  for (const hash of queue) {
    user();
    const row = await bookRow(uid, hash);
    if (row) {
      const client = backend();
      const now = new Date().toISOString();
      await updateRow(row.id, { deleted_at: now });
      for (const table of ["study_pages", "study_narrated_pages", "study_history", "study_positions"]) {
        sync.requests += 1;
        await must(client.from(table).delete().eq("book_id", row.id));
      }
      sync.requests += 1;
      await must(withPrefix(client.from("study_preferences").delete().eq("user_id", uid), "key", `book:${hash}:`));
      const parts = sourceParts(row.source_object).parts;
      if (parts.length) {
        sync.requests += 1;
        await must(bucket().remove(parts));
      }
      for (;;) {
        sync.requests += 1;
        const listed = (await must(bucket().list(`${uid}/${hash}/audio`, { limit: 1000 }))) ?? [];
        if (!listed.length) break;
        sync.requests += 1;
        await must(bucket().remove(listed.map((item) => `${uid}/${hash}/audio/${item.name}`)));
        if (listed.length < 1000) break;
      }
      sync.requests += 1;
      await must(client.from("study_last_active").delete().eq("user_id", uid).eq("source_sha256", hash));
      await updateRow(row.id, tombstoneFields(now));
    }
    dropFromQueue(kDeletedBooksKey, hash);
  }
}

// --- before narration ----------------------------------------------------------------------------------

// Takes the book or its id.
export async function ensureCloudBookReady(book) {
  const bookId = book && typeof book === "object" ? book.id : book;
  if (!authUser() || !sync.account) return;
  const current = authUser();
  if (!current || current.id !== sync.account || !pageState.runtimeReady) throw new Error("Sign in again to restore this book.");
  let entry;
  try {
    entry = await localEntry(Number(bookId));
  } catch (error) {
    console.warn("Cloud book check:", error);
    return;
  }
  const hasContent = Number(entry.snapshot.page_count) > 0;
  try {
    const row = await bookRow(current.id, entry.snapshot.source_sha256);
    if (!authUser() || authUser().id !== current.id) throw new Error("The signed-in account changed.");
    if (row && row.deleted_at && !hasContent) throw Object.assign(new Error("This book was deleted in your account."), { final: true });
    if (row && !row.ready) {
      if (!hasContent) {
        throw Object.assign(new Error("This book is still uploading from another device. Try again when the upload finishes."), { final: true });
      }
    } else if (restorable(row) && !sameTime(sync.remoteVersions[row.id], row.updated_at)) {
      const id = await restoreBook(row, entry.id);
      if (row.mode) writeText(localStorage, scoped("tessaline.ui-mode." + id), modeStyle(row.mode));
    }
  } catch (error) {
    if (error.final) throw error;
    if (hasContent) console.warn("Cloud refresh:", error);
    else {
      await library.reload();
      throw new Error(`Could not check the cloud copy: ${errorMessage(error)}. Connect and try again before starting this book.`);
    }
  }
  const answer = await pullLastActive(true);
  if (answer === false) throw new Error("Your saved narration is still syncing. Try Resume again in a moment.");
  try {
    await syncBookAudio(entry, true);
  } catch (error) {
    console.warn("Cloud audio before narration:", error);
  }
}

export function syncDebug(message) {
  dbg("cloud sync: " + message);
}
