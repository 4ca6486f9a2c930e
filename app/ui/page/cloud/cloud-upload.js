// Uploading one book to the account: its file, pages, narration, scripts,
// history and position, in batches.
import {
  cleanBackendValue,
  cloudScriptMode,
  isTombstone,
  rowWantsUpload,
  kDeletedTitle,
  kReimportedBooksKey,
  lessonCount,
  sourceObjectFor,
  utcTime,
  waves,
} from "../../lib/cloud-sync-logic.js";
import { backend, bucket, device, must, rpc } from "./cloud-backend.js";
import { finishTransfer, transferStatus, updateSyncProgress } from "./sync-progress.js";
import { commands } from "../base/base.js";
import {
  bookRow,
  dropFromQueue,
  fullSnapshot,
  kHistoryBatch,
  kNarratedBatch,
  kPagesBatch,
  kPositionPages,
  kScriptsBatch,
  saveMaps,
  scoped,
  sync,
  updateRow,
  user,
} from "./cloud-sync.js";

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

export async function uploadBook(entry, row, { forceSource = false, explicit = false }) {
  const signature = entry.digest || JSON.stringify(entry.snapshot);
  if (!rowWantsUpload(row, entry.snapshot.title) && !forceSource && sync.signatures[entry.snapshot.source_sha256] === signature) return row;
  let uid = user();
  const snapshot = await fullSnapshot(entry);
  const hash = snapshot.source_sha256;
  let plan;
  try {
    plan = await commands.cloudPrepareUpload({ bookId: entry.id });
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
    await commands.cloudUploadSigned({ bookId: entry.id, signedUrls: urls });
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
