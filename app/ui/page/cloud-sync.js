// Keeps the signed-in account's copy of the library in step with this
// computer's: every local book uploaded once and again when its digest
// changes, the account's other books restored here, deletions carried as
// tombstones. A run happens every 30 s and shortly after a local change, one
// at a time; it ends with the preference and audio exchange and a local
// backup. A per-book failure backs that book off and never stops the run.
import {
  backoffDue,
  cleanBackendValue,
  cloudScriptMode,
  errorMessage,
  isFatal,
  isTombstone,
  restorable,
  rowWantsUpload,
  kChangeDelayMs,
  kDeletedBooksKey,
  kDeletedTitle,
  kReimportedBooksKey,
  kRunIntervalMs,
  lessonCount,
  coreScriptFromCloud,
  modeStyle,
  nextBackoff,
  remoteVersionsKey,
  sameTime,
  signaturesKey,
  sourceObjectFor,
  sourceParts,
  storableSignatures,
  fingerprintList,
  tombstoneFields,
  utcTime,
  waves,
} from "../lib/cloud-sync-logic.js";
import { readJson, writeJson, writeText } from "../lib/storage.js";
import { authUser, backend, bucket, device, must, objectExists, rpc, selectAll, withPrefix } from "./cloud-backend.js";
import { installPreferences, syncBookAudio, syncPreferences } from "./cloud-preferences.js";
import { installPosition, pullLastActive, pushLastActiveNow, pullLastActiveNow, startPositionExchange, studyLastActive } from "./cloud-position.js";
import {
  display,
  failTransfer,
  finishTransfer,
  hideSyncProgress,
  installSyncProgress,
  setSyncStatus,
  setupProgressListener,
  showPending,
  transferStatus,
  updatePendingRow,
  updateSyncProgress,
} from "./sync-progress.js";
import { call, dbg } from "./bridge.js";
import { callLayerGuarded } from "./layers.js";
import { pageState } from "./shared-state.js";
import { extend } from "./hooks.js";
import { removeLibraryBook } from "./library.js";

const kPagesBatch = 50;
const kNarratedBatch = 100;
const kScriptsBatch = 150;
const kHistoryBatch = 100;
const kPositionPages = 10;
const kBusyRetryMs = 1000;
const kFlushPolls = 80;
const kFlushPollMs = 100;
const kAudioAgainMs = 1000;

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
const studyOrigins = {};

const scoped = (key) => window.accountDataKey(key);

class GuardError extends Error {}

function guard(text) {
  return new GuardError(text);
}

// Before every backend step: the run belongs to the signed-in account and
// the library did not change under it.
function user() {
  const current = authUser();
  if (!pageState.runtimeReady || !current || current.id !== sync.account) {
    throw guard("Cloud sync paused because the account changed.");
  }
  if (sync.busy && sync.epoch !== sync.runningEpoch) throw guard("Cloud sync restarted after a library change.");
  return current.id;
}

const yieldToPage = () => new Promise((resolve) => lifetime.timeout(resolve, 0));

export function installCloudSync(pageLifetime) {
  lifetime = pageLifetime;
  installSyncProgress(pageLifetime, {
    waitingHashes: sync.waitingHashes,
    failedReasons: sync.failedReasons,
    isFatal,
  });
  installPreferences(pageLifetime, { sync, user });
  installPosition(pageLifetime, { sync, user });
  Object.assign(window, {
    startCloudSync,
    queueCloudSync,
    requestCloudSync,
    flushCloudSync,
    ensureCloudBookReady,
    queueCloudReimport,
    syncBookImmediately,
    pushLastActiveNow,
    pullLastActiveNow,
    cloudBookStillDownloading,
    studyLastActive,
    studyOrigins,
    cloudSyncState: () => ({
      busy: sync.busy,
      success: sync.success,
      runs: sync.runs,
      requests: sync.requests,
      recorded: display.recorded.map((item) => ({ ...item })),
      fatalShown: display.fatalShown,
    }),
    updateSyncProgress,
    hideSyncProgress,
    transferStatus,
    finishTransfer,
    failTransfer,
    setupProgressListener,
    showPending,
    updatePendingRow,
  });
  extend("removeLibraryBook", "cloud sync", (inner, book) => removeWithCloud(book, inner));
  sync.removeLocally = removeLibraryBook;
  lifetime.listen(window, "online", () => queueCloudSync());
}

// --- the maps and queues ------------------------------------------------------------

function loadMaps(account) {
  sync.remoteVersions = readJson(localStorage, remoteVersionsKey(account), {}) ?? {};
  sync.signatures = storableSignatures(readJson(localStorage, signaturesKey(account), {}));
}

function saveMaps() {
  if (!sync.account) return;
  writeJson(localStorage, remoteVersionsKey(sync.account), sync.remoteVersions);
  writeJson(localStorage, signaturesKey(sync.account), storableSignatures(sync.signatures));
}

function readQueue(key) {
  return fingerprintList(readJson(localStorage, scoped(key), []));
}

function writeQueue(key, list) {
  if (!writeJson(localStorage, scoped(key), [...new Set(list)])) throw new Error("storage");
}

function dropFromQueue(key, hash) {
  try {
    writeQueue(key, readQueue(key).filter((item) => item !== hash));
  } catch {
    // kept for a later run
  }
}

// --- the window functions -------------------------------------------------------------

export function startCloudSync() {
  const current = authUser();
  if (!current || !callLayerGuarded("authClient")) return;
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

function queueSoon(ms) {
  if (sync.debounce) sync.debounce();
  sync.debounce = lifetime.timeout(() => {
    sync.debounce = null;
    if (sync.busy) queueCloudSync();
    else run();
  }, ms);
}

export function requestCloudSync() {
  if (!sync.account || !pageState.runtimeReady) {
    window.toast("Sign in to sync your library.");
    return;
  }
  window.toast(sync.busy ? "Sync is already running." : "Syncing your library now.");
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
  const book = window.recentBooksCache.find((b) => b.id === Number(bookId));
  return Boolean(book && book.source_sha256 && sync.waitingHashes.has(book.source_sha256));
}

export function queueCloudReimport(bookId) {
  const book = window.recentBooksCache.find((b) => b.id === Number(bookId));
  Promise.resolve(book && book.source_sha256 ? book.source_sha256 : call("cloud_book_digest", { bookId: Number(bookId) }).then((d) => d.source_sha256))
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
      hash = book.source_sha256 || (await call("cloud_book_digest", { bookId: Number(book.id) })).source_sha256;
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
  const book = window.recentBooksCache.find((b) => b.id === Number(bookId));
  try {
    const uid = user();
    const entry = await localEntry(Number(bookId));
    const row = await bookRow(uid, entry.snapshot.source_sha256);
    transferStatus(entry.snapshot, "upload", true);
    await uploadBook(entry, row, { forceSource: true, explicit: true });
    sync.retryAt.delete(entry.snapshot.source_sha256);
    window.toast(`“${entry.snapshot.title || (book && book.title) || "Book"}” is synced to your cloud account.`);
  } catch (error) {
    failTransfer(error);
    window.toast(errorMessage(error));
    queueCloudSync();
  }
}

// --- local entries ----------------------------------------------------------------------

async function localEntry(bookId) {
  const digest = await call("cloud_book_digest", { bookId });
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

async function fullSnapshot(entry) {
  if (!entry.full) {
    entry.snapshot = await call("cloud_book_snapshot", { bookId: entry.id });
    entry.full = true;
  }
  return entry.snapshot;
}

function rebuildOrigins(liveRows) {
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

async function listBooks(uid) {
  sync.requests += 1;
  return selectAll(() =>
    backend().from("study_books").select("*").eq("user_id", uid).order("created_at", { ascending: true }).order("id", { ascending: true }),
  );
}

async function bookRow(uid, hash) {
  sync.requests += 1;
  const rows = await must(backend().from("study_books").select("*").eq("user_id", uid).eq("source_sha256", hash).limit(1));
  return rows && rows[0] ? rows[0] : null;
}

async function updateRow(id, fields) {
  sync.requests += 1;
  return must(backend().from("study_books").update(cleanBackendValue(fields)).eq("id", id));
}

// --- one run --------------------------------------------------------------------------------

function quietFailure(hash, what, error) {
  failTransfer(error);
  sync.retryAt.set(hash, nextBackoff(sync.retryAt.get(hash), Date.now()));
  const text = errorMessage(error);
  sync.failedReasons.set(hash, text);
  updatePendingRow(hash, 0, text);
  console.warn(`${what}; retrying quietly`, error);
  if (isFatal(error)) sync.lastError = text;
}

export async function run() {
  if (sync.busy || !sync.account || !pageState.runtimeReady) return;
  sync.busy = true;
  sync.success = false;
  sync.lastError = "";
  sync.runningEpoch = sync.epoch;
  setSyncStatus("Syncing your library…");
  try {
    await runSteps();
  } catch (error) {
    const fatal = isFatal(error);
    if (!(error instanceof GuardError)) console.warn("Cloud sync run:", error);
    if (fatal) failTransfer(error);
    showPending(null, fatal ? "Cloud sync needs attention" : "Saved on this device · syncing when online");
  } finally {
    sync.busy = false;
    sync.runs += 1;
  }
}

async function runSteps() {
  let uid = user();
  const restoreRequired = (await call("cloud_restore_required")) === true;
  if (restoreRequired) showPending(null, "Restoring your library…");
  else await flushDeletions(uid);

  uid = user();
  const rows = await listBooks(uid);
  const live = rows.filter((row) => !row.deleted_at);
  const byHash = new Map(rows.map((row) => [row.source_sha256, row]));
  rebuildOrigins(live);
  if (!sync.listed) {
    sync.listed = true;
    showPending(live.filter(restorable), "Checking which books are already on this device.");
  }

  let entries = [];
  for (const book of [...window.recentBooksCache]) {
    await yieldToPage();
    user();
    try {
      entries.push(await localEntry(book.id));
    } catch (error) {
      console.warn("Cloud digest skipped:", error);
    }
  }

  // A deletion made elsewhere removes the book here (no second tombstone).
  const reimports = new Set(readQueue(kReimportedBooksKey));
  let removed = 0;
  for (const entry of [...entries]) {
    const hash = entry.snapshot.source_sha256;
    const row = byHash.get(hash);
    if (!row || !row.deleted_at || reimports.has(hash)) continue;
    user();
    await sync.removeLocally({ id: entry.id, source_sha256: hash });
    entries = entries.filter((item) => item !== entry);
    delete sync.signatures[hash];
    removed += 1;
  }
  if (removed) {
    saveMaps();
    await window.loadRecent();
    await window.loadHistory();
    window.toast("A book deleted on another device was removed from this library.");
  }

  // New books go up first, so a slow restore never delays them elsewhere.
  for (const entry of entries) {
    const hash = entry.snapshot.source_sha256;
    const row = byHash.get(hash);
    if (!rowWantsUpload(row, entry.snapshot.title)) continue;
    if (row && row.deleted_at && !reimports.has(hash)) continue;
    if (!entry.sourceAvailable || !backoffDue(sync.retryAt.get(hash), Date.now())) continue;
    await yieldToPage();
    try {
      const done = await uploadBook(entry, row ?? null, {});
      if (done) byHash.set(hash, done);
      sync.retryAt.delete(hash);
      sync.failedReasons.delete(hash);
    } catch (error) {
      if (error instanceof GuardError) throw error;
      quietFailure(hash, "Cloud book could not be saved", error);
    }
  }

  const localByHash = () => new Map(entries.map((entry) => [entry.snapshot.source_sha256, entry]));
  let locals = localByHash();
  const downloads = new Set(
    live
      .filter(restorable)
      .filter((row) => !locals.has(row.source_sha256) || !locals.get(row.source_sha256).sourceAvailable)
      .map((row) => row.source_sha256),
  );
  showPending(live.filter((row) => downloads.has(row.source_sha256)));

  const waitingTitles = [];
  for (const listed of live) {
    if (!restorable(listed)) continue;
    const hash = listed.source_sha256;
    const row = byHash.get(hash) ?? listed;
    const local = locals.get(hash);
    if (!backoffDue(sync.retryAt.get(hash), Date.now())) {
      if (!local) waitingTitles.push(row.title);
      continue;
    }
    await yieldToPage();
    if (local && local.sourceAvailable && sameTime(sync.remoteVersions[row.id], row.updated_at)) continue;
    try {
      user();
      const id = await restoreBook(row, local ? local.id : null);
      const fresh = await localEntry(id);
      // A book that came down whole is the cloud's copy: it goes up again
      // only once it changes here, so that it never masks a newer upload
      // from another device. A merged book may hold more than the cloud's.
      if (!local && fresh.sourceAvailable) sync.signatures[hash] = fresh.digest;
      if (!local) {
        entries.push(fresh);
        finishTransfer(`Saved “${row.title}”`, fresh.sourceAvailable ? "Ready to study" : "Available pages are ready; the original file is syncing");
        await window.loadRecent();
        await window.loadHistory();
        document.dispatchEvent(new CustomEvent("quorindel:book-downloaded", { detail: { hash } }));
      } else {
        entries[entries.indexOf(local)] = fresh;
      }
      locals = localByHash();
      if (fresh.sourceAvailable) downloads.delete(hash);
      if (row.mode) {
        // The style is stored in the page below; the core's copy is only its default.
        await call("set_book_study_mode", { bookId: id, mode: row.mode, startPage: 1 }).catch(() => {});
        writeText(localStorage, scoped("tessaline.ui-mode." + id), modeStyle(row.mode));
      }
      callLayerGuarded("refreshProgressMarks", id);
      if (fresh.sourceAvailable) sync.remoteVersions[row.id] = row.updated_at;
      saveMaps();
      sync.retryAt.delete(hash);
      sync.failedReasons.delete(hash);
    } catch (error) {
      if (error instanceof GuardError) throw error;
      if (!local) waitingTitles.push(row.title);
      quietFailure(hash, `Waiting for “${row.title}”`, error);
    }
  }

  let restoreWaiting = false;
  if (restoreRequired) {
    restoreWaiting =
      Boolean(sync.lastError) || downloads.size > 0 || live.some((row) => restorable(row) && !row.ready && !locals.has(row.source_sha256));
    if (!restoreWaiting) await call("cloud_restore_completed");
  }

  // Books already in the cloud go up again when their digest changed.
  for (const entry of entries) {
    const hash = entry.snapshot.source_sha256;
    const row = byHash.get(hash);
    if (!row || !row.ready || isTombstone(row) || !entry.sourceAvailable) continue;
    if (!backoffDue(sync.retryAt.get(hash), Date.now())) continue;
    let forceSource = false;
    if (!sync.sourceOk.has(hash)) {
      try {
        user();
        const parts = sourceParts(row.source_object).parts;
        sync.requests += parts.length;
        const present = parts.length > 0 && (await Promise.all(parts.map((part) => objectExists(part)))).every(Boolean);
        if (present) sync.sourceOk.add(hash);
        else forceSource = true;
      } catch (error) {
        if (error instanceof GuardError) throw error;
        console.warn("Cloud source check:", error);
      }
    }
    if (!forceSource && sync.signatures[hash] === entry.digest) {
      if (entry.lessonCount > lessonCount(row.sections)) {
        try {
          const snapshot = await fullSnapshot(entry);
          if (lessonCount(snapshot.sections) > lessonCount(row.sections)) {
            const now = new Date().toISOString();
            await updateRow(row.id, { sections: snapshot.sections, updated_at: now });
            sync.remoteVersions[row.id] = now;
            saveMaps();
          }
        } catch (error) {
          console.warn("Cloud outline update:", error);
        }
      }
      continue;
    }
    await yieldToPage();
    try {
      await uploadBook(entry, row, { forceSource });
      sync.retryAt.delete(hash);
      sync.failedReasons.delete(hash);
    } catch (error) {
      if (error instanceof GuardError) throw error;
      quietFailure(hash, "Cloud book could not be saved", error);
    }
  }

  let status = null;
  if (sync.lastError) status = "Cloud sync needs attention";
  else if (waitingTitles.length) status = "Waiting for other device…";
  if (restoreWaiting) {
    showPending(null, status ?? "Syncing your library…");
    return;
  }

  user();
  await syncPreferences(entries, true, downloads.size === 0);

  let audioPending = false;
  let moreAudio = false;
  for (const entry of entries) {
    const hash = entry.snapshot.source_sha256;
    const row = byHash.get(hash);
    if (!row || !row.ready || isTombstone(row)) continue;
    if (!backoffDue(sync.retryAt.get(hash), Date.now())) {
      audioPending = true;
      continue;
    }
    try {
      if (await syncBookAudio(entry, false)) {
        audioPending = true;
        moreAudio = true;
      }
    } catch (error) {
      if (error instanceof GuardError) throw error;
      audioPending = true;
      sync.retryAt.set(hash, nextBackoff(sync.retryAt.get(hash), Date.now()));
      console.warn("Cloud audio:", error);
    }
  }

  showPending(null, status);
  sync.success = !sync.lastError && downloads.size === 0 && !audioPending;
  if (moreAudio) queueSoon(kAudioAgainMs);
  if (sync.success) await call("backup_local_library").catch((error) => console.warn("Local backup:", error));
  setSyncStatus(sync.success ? "✓ Synced to cloud (Ready on your other devices)" : status ?? "Syncing your library…");
  sync.lastError = "";
}

// --- uploading a book -----------------------------------------------------------------------

function pageRows(uid, bookId, pages) {
  return pages.map((page) => ({ user_id: uid, book_id: bookId, ordinal: page.ordinal, source_text: page.text }));
}

function scriptRows(bookId, scripts) {
  return scripts.map((script) => ({
    book_id: bookId,
    page_ordinal: script.page_ordinal,
    mode: cloudScriptMode(script),
    script_text: script.text,
    sentences: script.sentences,
    updated_at: utcTime(script.updated_at || "1970-01-01 00:00:00"),
  }));
}

async function sendWaves(rows, size, width, send, onWave) {
  let done = 0;
  for (const wave of waves(rows, size, width)) {
    if (onWave) onWave(done);
    await Promise.all(wave.map((batch) => send(batch)));
    done += wave.reduce((sum, batch) => sum + batch.length, 0);
  }
}

function upsert(table, rows, onConflict, ignoreDuplicates = false) {
  sync.requests += 1;
  return must(backend().from(table).upsert(cleanBackendValue(rows), { onConflict, ignoreDuplicates }));
}

function saveScripts(rows) {
  sync.requests += 1;
  return rpc("study_save_scripts", { p_scripts: rows });
}

function savePosition(bookId, position) {
  const me = device();
  sync.requests += 1;
  return rpc("study_save_position", {
    p_book_id: bookId,
    p_page_ordinal: position.page,
    p_sentence_index: position.sentence_index,
    p_updated_at: utcTime(position.updated_at, null),
    p_device_id: me.id,
    p_device_name: me.name,
  });
}

async function uploadBook(entry, row, { forceSource = false, explicit = false }) {
  const signature = entry.digest || JSON.stringify(entry.snapshot);
  if (!rowWantsUpload(row, entry.snapshot.title) && !forceSource && sync.signatures[entry.snapshot.source_sha256] === signature) return row;
  let uid = user();
  const snapshot = await fullSnapshot(entry);
  const hash = snapshot.source_sha256;
  let plan;
  try {
    plan = await call("cloud_prepare_upload", { bookId: entry.id });
  } catch (error) {
    console.warn("Upload plan:", error);
    plan = { total_size: 0, num_parts: 1, part_names: [`${hash}.${snapshot.format}`] };
  }
  const sourceObject = sourceObjectFor(uid, hash, snapshot.format, plan);
  const me = device();
  const bookFields = {
    source_object: sourceObject,
    title: snapshot.title,
    category: snapshot.category,
    format: snapshot.format,
    mode: snapshot.mode ?? null,
    overview: snapshot.overview ?? null,
    overview_cached: snapshot.overview_cached === true,
    sections: snapshot.sections ?? [],
    page_count: (snapshot.pages ?? []).length,
  };
  if (!row) {
    await upsert(
      "study_books",
      [
        {
          id: crypto.randomUUID(),
          user_id: uid,
          source_sha256: hash,
          ...bookFields,
          ready: false,
          deleted_at: null,
          origin_device_id: me.id,
          origin_device_name: me.name,
          updated_device_id: me.id,
          updated_device_name: me.name,
        },
      ],
      "user_id,source_sha256",
    );
    row = await bookRow(uid, hash);
    if (!row) throw new Error("Failed to create book record in cloud database.");
  } else if (isTombstone(row)) {
    await updateRow(row.id, { ...bookFields, deleted_at: null, ready: false });
    row = { ...row, ...bookFields, deleted_at: null, ready: false };
  } else if (row.source_object !== sourceObject) {
    await updateRow(row.id, { source_object: sourceObject });
    row = { ...row, source_object: sourceObject };
  }
  const fresh = !row.ready || forceSource;
  const bookId = row.id;
  if (fresh) {
    if (snapshot.position) {
      uid = user();
      await savePosition(bookId, snapshot.position);
      const from = Math.max(1, snapshot.position.page);
      const near = (snapshot.pages ?? []).filter((page) => page.ordinal >= from && page.ordinal <= from + kPositionPages);
      if (near.length) await upsert("study_pages", pageRows(uid, bookId, near), "user_id,book_id,ordinal");
      const scripts = (snapshot.scripts ?? []).filter((s) => s.page_ordinal >= from && s.page_ordinal <= from + kPositionPages);
      if (scripts.length) await saveScripts(scriptRows(bookId, scripts));
    }
    transferStatus(snapshot, "upload", explicit);
    updateSyncProgress(`Uploading “${snapshot.title}”`, 10, "Requesting upload tokens…", "upload");
    uid = user();
    const urls = [];
    for (const name of plan.part_names) {
      sync.requests += 1;
      const signed = await must(bucket().createSignedUploadUrl(`${uid}/${name}`, { upsert: true }));
      urls.push(signed.signedUrl);
    }
    updateSyncProgress(`Uploading “${snapshot.title}”`, 15, "Uploading source file…", "upload");
    sync.requests += urls.length;
    await call("cloud_upload_signed", { bookId: entry.id, signedUrls: urls });
    sync.sourceOk.add(hash);
  }

  const pages = snapshot.pages ?? [];
  uid = user();
  await sendWaves(pageRows(uid, bookId, pages), kPagesBatch, 3, (batch) => upsert("study_pages", batch, "user_id,book_id,ordinal"), (done) => {
    if (fresh) updateSyncProgress(`Uploading “${snapshot.title}”`, 70 + Math.floor((15 * done) / Math.max(1, pages.length)), `Saving pages: ${done} / ${pages.length}…`, "upload");
  });
  const narrated = (snapshot.narrated_pages ?? []).map((page) => ({ user_id: uid, book_id: bookId, page_ordinal: page }));
  await sendWaves(narrated, kNarratedBatch, 3, (batch) => upsert("study_narrated_pages", batch, "user_id,book_id,page_ordinal", true));
  const scripts = scriptRows(bookId, snapshot.scripts ?? []);
  user();
  await sendWaves(scripts, kScriptsBatch, 2, saveScripts, (done) => {
    if (fresh) updateSyncProgress(`Uploading “${snapshot.title}”`, 85 + Math.floor((10 * done) / Math.max(1, scripts.length)), `Saving explanations: ${done} / ${scripts.length}…`, "upload");
  });
  const history = (snapshot.history ?? []).map((item) => ({
    user_id: uid,
    book_id: bookId,
    id: item.id,
    category: item.category,
    start_page: item.start_page,
    end_page: item.end_page,
    summary: item.summary,
    completed_at: utcTime(item.completed_at, null),
  }));
  await sendWaves(history, kHistoryBatch, 3, (batch) => upsert("study_history", batch, "user_id,book_id,id", true));
  if (snapshot.position) await savePosition(bookId, snapshot.position);

  user();
  const now = new Date().toISOString();
  const finish = {
    ready: true,
    page_count: pages.length,
    updated_at: now,
    deleted_at: null,
    source_object: sourceObject,
    updated_device_id: me.id,
    updated_device_name: me.name,
  };
  if (row.title === kDeletedTitle && snapshot.title && snapshot.title !== kDeletedTitle) {
    finish.title = snapshot.title;
    finish.category = snapshot.category;
  }
  if (!row.overview && snapshot.overview) finish.overview = snapshot.overview;
  if (!row.overview_cached && snapshot.overview_cached && snapshot.overview) {
    finish.overview = snapshot.overview;
    finish.overview_cached = true;
  }
  const chosen = snapshot.mode || window.localStorage.getItem(scoped("tessaline.ui-mode." + entry.id));
  if (chosen) finish.mode = chosen;
  if ((snapshot.sections ?? []).length && (!(row.sections ?? []).length || lessonCount(row.sections) < lessonCount(snapshot.sections))) {
    finish.sections = snapshot.sections;
  }
  await updateRow(bookId, finish);
  dropFromQueue(kReimportedBooksKey, hash);
  sync.signatures[hash] = signature;
  sync.remoteVersions[bookId] = now;
  saveMaps();
  if (fresh) finishTransfer(`Synced “${snapshot.title}”`, "Ready on your other devices");
  return { ...row, ...finish };
}

// --- restoring a book ----------------------------------------------------------------------------

async function remoteSnapshot(row) {
  const client = backend();
  const byBook = (table, ...order) => () => {
    let query = client.from(table).select("*").eq("book_id", row.id);
    for (const column of order) query = query.order(column, { ascending: true });
    return query;
  };
  sync.requests += 6;
  const [pages, scripts, history, narrated, positions, language] = await Promise.all([
    selectAll(byBook("study_pages", "ordinal")),
    selectAll(byBook("study_scripts", "page_ordinal", "mode")),
    selectAll(byBook("study_history", "completed_at", "id")),
    selectAll(byBook("study_narrated_pages", "page_ordinal")),
    must(client.from("study_positions").select("*").eq("book_id", row.id).limit(1)),
    must(client.from("study_preferences").select("value").eq("user_id", row.user_id ?? sync.account).eq("key", `book:${row.source_sha256}:language`).limit(1)),
  ]);
  let preference = language && language[0] ? language[0].value : null;
  if (typeof preference === "string") {
    try {
      preference = JSON.parse(preference);
    } catch {
      preference = null;
    }
  }
  const position = positions && positions[0] ? positions[0] : null;
  return cleanBackendValue({
    source_sha256: row.source_sha256,
    title: row.title,
    category: row.category ?? "",
    format: row.format,
    mode: row.mode ?? null,
    output_language: (preference && preference.preference) || "auto",
    source_language: (preference && preference.source) || null,
    overview: row.overview ?? null,
    overview_cached: row.overview_cached === true,
    pages: pages.map((page) => ({ ordinal: page.ordinal, text: page.source_text ?? "" })),
    sections: Array.isArray(row.sections) ? row.sections : [],
    scripts: scripts.map(coreScriptFromCloud),
    position: position ? { page: position.page_ordinal, sentence_index: position.sentence_index, updated_at: position.updated_at ?? "" } : null,
    narrated_pages: narrated.map((item) => item.page_ordinal),
    history: history.map((item) => ({
      id: item.id,
      category: item.category ?? "",
      start_page: item.start_page,
      end_page: item.end_page,
      summary: item.summary ?? "",
      completed_at: item.completed_at ?? "",
    })),
  });
}

export function restoreBook(row, localId) {
  const key = `${sync.account}:${row.source_sha256}`;
  const running = sync.restores.get(key);
  if (running) return running;
  const task = restoreSteps(row, localId).finally(() => sync.restores.delete(key));
  sync.restores.set(key, task);
  return task;
}

async function restoreSteps(row, localId) {
  const account = sync.account;
  const epoch = sync.epoch;
  const still = () => {
    const current = authUser();
    if (!current || current.id !== account || sync.account !== account || sync.epoch !== epoch) {
      throw guard("Cloud restore stopped because the account changed.");
    }
  };
  const hash = row.source_sha256;
  updatePendingRow(hash, 5, "Fetching synced pages & scripts…");
  const snapshot = await remoteSnapshot(row);
  still();
  const { parts, totalSize } = sourceParts(row.source_object);
  let urls = null;
  try {
    sync.requests += parts.length;
    const present = parts.length > 0 && (await Promise.all(parts.map((part) => objectExists(part)))).every(Boolean);
    if (present) {
      urls = [];
      for (const part of parts) {
        sync.requests += 1;
        const signed = await must(bucket().createSignedUrl(part, 300));
        urls.push(signed.signedUrl);
      }
    }
  } catch (error) {
    console.warn("Cloud source lookup:", error);
    urls = null;
  }
  still();
  const expectedPageCount = Number(row.page_count) > 0 ? Number(row.page_count) : null;
  if (!urls) {
    sync.waitingHashes.add(hash);
    if (localId !== null) {
      if (snapshot.pages.length) await call("cloud_restore_pages_only", { snapshot, expectedPageCount });
      return localId;
    }
    if (snapshot.pages.length) {
      updatePendingRow(hash, 75, `Restoring ${snapshot.pages.length} synced pages…`);
      return call("cloud_restore_pages_only", { snapshot, expectedPageCount });
    }
    throw new Error(`Waiting for “${row.title}” to finish syncing from your other device`);
  }
  sync.waitingHashes.delete(hash);
  const download = () =>
    call("cloud_download_signed", { snapshot, signedUrls: urls, expectedTotal: totalSize, expectedPageCount });
  let id = localId;
  if (localId === null) {
    transferStatus(row, "download");
    id = await download();
  } else {
    const local = window.recentBooksCache.find((book) => book.id === localId);
    let merged = false;
    const entry = await localEntry(localId).catch(() => null);
    if (entry && entry.sourceAvailable) {
      try {
        await call("cloud_merge_book", { bookId: localId, snapshot });
        merged = true;
      } catch (error) {
        console.warn("Cloud merge:", error);
      }
    }
    if (!merged) {
      transferStatus(local ?? row, "download");
      id = await download();
      finishTransfer(`Saved “${row.title}”`, "Ready to study");
    }
  }
  still();
  sync.remoteVersions[row.id] = row.updated_at;
  saveMaps();
  return Number(id);
}

// --- the deletion queue ----------------------------------------------------------------------------

async function flushDeletions(uid) {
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
      callLayerGuarded("refreshProgressMarks", id);
    }
  } catch (error) {
    if (error.final) throw error;
    if (hasContent) console.warn("Cloud refresh:", error);
    else {
      await window.loadRecent();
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
