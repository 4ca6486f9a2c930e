// One cloud sync run: the account's rows read, each local book uploaded or
// brought up to date, the account's other books restored here, deletions
// sent, then the preference and audio exchange and the local backup.
import {
  backoffDue,
  errorMessage,
  isFatal,
  isTombstone,
  restorable,
  rowWantsUpload,
  kReimportedBooksKey,
  lessonCount,
  modeStyle,
  nextBackoff,
  sameTime,
  sourceParts,
} from "../../lib/cloud-sync-logic.js";
import { writeText } from "../../lib/storage.js";
import { objectExists } from "./cloud-backend.js";
import { syncBookAudio, syncPreferences } from "./cloud-preferences.js";
import { failTransfer, finishTransfer, setSyncStatus, showPending, updatePendingRow } from "./sync-progress.js";
import { pageState, fire, commands } from "../base/base.js";
import {
  flushDeletions,
  fullSnapshot,
  GuardError,
  kAudioAgainMs,
  listBooks,
  localEntry,
  queueSoon,
  readQueue,
  rebuildOrigins,
  saveMaps,
  scoped,
  sync,
  updateRow,
  user,
  yieldToPage,
} from "./cloud-sync.js";
import { uploadBook } from "./cloud-upload.js";
import { restoreBook } from "./cloud-restore.js";
import { loadHistory } from "../library/library.js";
import { library } from "../models/models.js";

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
  const restoreRequired = (await commands.cloudRestoreRequired()) === true;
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
  for (const book of [...library.books]) {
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
    await library.reload();
    await loadHistory();
    fire("toast", "A book deleted on another device was removed from this library.");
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
        await library.reload();
        await loadHistory();
        document.dispatchEvent(new CustomEvent("quorindel:book-downloaded", { detail: { hash } }));
      } else {
        entries[entries.indexOf(local)] = fresh;
      }
      locals = localByHash();
      if (fresh.sourceAvailable) downloads.delete(hash);
      if (row.mode) {
        // The style is stored in the page below; the core's copy is only its default.
        await commands.setBookStudyMode({ bookId: id, mode: row.mode, startPage: 1 }).catch(() => {});
        writeText(localStorage, scoped("tessaline.ui-mode." + id), modeStyle(row.mode));
      }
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
    if (!restoreWaiting) await commands.cloudRestoreCompleted();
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
  if (sync.success) await commands.backupLocalLibrary().catch((error) => console.warn("Local backup:", error));
  setSyncStatus(sync.success ? "✓ Synced to cloud (Ready on your other devices)" : status ?? "Syncing your library…");
  sync.lastError = "";
}
