// Restoring one of the account's books on this computer: downloading its
// file and records, or merging them into a local copy of the same file.
import { cleanBackendValue, coreScriptFromCloud, sourceParts } from "../../lib/cloud-sync-logic.js";
import { authUser, backend, bucket, must, objectExists, selectAll } from "./cloud-backend.js";
import { finishTransfer, transferStatus, updatePendingRow } from "./sync-progress.js";
import { pageState, commands } from "../base/base.js";
import { guard, localEntry, saveMaps, sync } from "./cloud-sync.js";
import { library, narrated } from "../models/models.js";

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
      if (snapshot.pages.length) await commands.cloudRestorePagesOnly({ snapshot, expectedPageCount });
      return localId;
    }
    if (snapshot.pages.length) {
      updatePendingRow(hash, 75, `Restoring ${snapshot.pages.length} synced pages…`);
      return commands.cloudRestorePagesOnly({ snapshot, expectedPageCount });
    }
    throw new Error(`Waiting for “${row.title}” to finish syncing from your other device`);
  }
  sync.waitingHashes.delete(hash);
  const download = () =>
    commands.cloudDownloadSigned({ snapshot, signedUrls: urls, expectedTotal: totalSize, expectedPageCount });
  let id = localId;
  if (localId === null) {
    transferStatus(row, "download");
    id = await download();
  } else {
    const local = library.books.find((book) => book.id === localId);
    let merged = false;
    const entry = await localEntry(localId).catch(() => null);
    if (entry && entry.sourceAvailable) {
      try {
        await commands.cloudMergeBook({ bookId: localId, snapshot });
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
