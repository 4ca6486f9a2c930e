// The newest reading place across the account's computers: pushed while
// reading (with the exact script words it belongs to) and pulled while idle,
// so that "continue" elsewhere resumes the same sentence of the same
// explanation, and never a different explanation at the same number.
import { cacheMode, lastActiveSeenKey, positionKey, teachPrefix } from "../../lib/cloud-preferences-logic.js";
import { cleanBackendValue, cloudScriptMode, isTeachingMode, coreScriptFromCloud, localCloudScript, modeStyle, utcTime } from "../../lib/cloud-sync-logic.js";
import { readText, writeText } from "../../lib/storage.js";
import { authUser, backend, device, must, rpc } from "./cloud-backend.js";
import { listenCore, pageState, fire, accountDataKey, commands } from "../base/base.js";
import { library, studySession } from "../models/models.js";

const kPushEveryMs = 3000;
const kPullEveryMs = 15000;
const kPlayingStates = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering"]);

let lifetime = null;
let context = null;
const lastActive = {
  pushedKey: null,
  pushTimer: null,
  pullTimer: null,
  busy: false,
  pushing: null,
  pushAgain: false,
  pulling: null,
  pendingPause: false,
  started: false,
};

export function installPosition(pageLifetime, syncContext) {
  lifetime = pageLifetime;
  context = syncContext;
  listenCore(pageLifetime, "study:window-closing", () => pushLastActiveNow());
}

const playing = () => kPlayingStates.has(studySession.state);

function seen(uid) {
  return readText(localStorage, lastActiveSeenKey(uid), null);
}

function bookOf(id) {
  return library.books.find((book) => book.id === id) ?? null;
}

export function studyLastActive() {
  return { ...lastActive };
}

export function startPositionExchange() {
  if (lastActive.pushTimer) lastActive.pushTimer();
  if (lastActive.pullTimer) lastActive.pullTimer();
  lastActive.pushedKey = null;
  pullLastActive(false);
  lastActive.pushTimer = lifetime.interval(() => {
    if (playing() || lastActive.pendingPause) pushLastActive();
  }, kPushEveryMs);
  lastActive.pullTimer = lifetime.interval(() => {
    if (document.visibilityState === "visible" && !playing()) pullLastActive(false);
  }, kPullEveryMs);
  if (!lastActive.started) {
    lastActive.started = true;
    lifetime.listen(window, "focus", () => pullLastActive(false));
    lifetime.listen(document, "visibilitychange", () => {
      if (document.visibilityState === "visible") pullLastActive(false);
    });
    lifetime.listen(document, "quorindel:book-downloaded", () => pullLastActive(false));
  }
}

export function pushLastActiveNow() {
  lastActive.pendingPause = true;
  return pushLastActive();
}

export function pullLastActiveNow() {
  return pullLastActive(false);
}

function pushLastActive() {
  if (lastActive.pushing) {
    lastActive.pushAgain = true;
    return lastActive.pushing;
  }
  lastActive.pushing = pushSteps()
    .catch((error) => console.warn("Last-active push:", error))
    .finally(() => {
      lastActive.pushing = null;
      if (lastActive.pushAgain) {
        lastActive.pushAgain = false;
        pushLastActive();
      }
    });
  return lastActive.pushing;
}

async function pushSteps() {
  const sync = context.sync;
  const current = authUser();
  const bookId = studySession.bookId;
  if (!sync.account || !pageState.runtimeReady || bookId === null || !current || current.id !== sync.account) return;
  const book = bookOf(bookId);
  const hash = book && book.source_sha256;
  if (!hash) return;
  let checkpoint;
  try {
    checkpoint = await commands.cloudResumeCheckpoint({ bookId });
  } catch {
    return;
  }
  const page = Math.max(1, Number(checkpoint?.page ?? studySession.page) || 1);
  const sentence = Math.max(0, Number(checkpoint?.sentence_index) || 0);
  const script = checkpoint?.script ?? null;
  const key = positionKey(hash, page, sentence, script);
  if (key === lastActive.pushedKey) {
    lastActive.pendingPause = false;
    return;
  }
  const uid = current.id;
  const rows = await must(backend().from("study_books").select("id,mode,deleted_at").eq("user_id", uid).eq("source_sha256", hash).is("deleted_at", null).limit(1));
  const row = rows && rows[0];
  if (!row) return;
  if (!script || Number(script.page_ordinal) !== page || !Array.isArray(script.sentences) || script.sentences.length <= sentence) return;
  const mode = cloudScriptMode(script);
  sync.requests += 1;
  await rpc("study_save_scripts", {
    p_scripts: [
      {
        book_id: row.id,
        page_ordinal: script.page_ordinal,
        mode,
        script_text: script.text,
        sentences: script.sentences,
        updated_at: utcTime(script.updated_at || "1970-01-01 00:00:00"),
      },
    ],
  });
  await must(backend().from("study_books").update({ mode: modeStyle(script.mode) }).eq("id", row.id));
  const now = new Date().toISOString();
  const me = device();
  sync.requests += 4;
  await rpc("study_save_preferences", {
    p_preferences: [{ key: `book:${hash}:resume`, value: { page, sentence, mode, updatedAt: now }, updated_at: now }],
    p_device_id: me.id,
    p_device_name: me.name,
  });
  await rpc("study_save_position", {
    p_book_id: row.id,
    p_page_ordinal: page,
    p_sentence_index: sentence,
    p_updated_at: now,
    p_device_id: me.id,
    p_device_name: me.name,
  });
  await rpc("study_save_last_active", {
    p_source_sha256: hash,
    p_page_ordinal: page,
    p_sentence_index: sentence,
    p_device_id: me.id,
    p_updated_at: now,
    p_device_name: me.name,
  });
  lastActive.pushedKey = key;
  lastActive.pendingPause = false;
  writeText(localStorage, lastActiveSeenKey(uid), now);
}

// One pull at a time; a forced pull waits for a running one and pulls again.
export function pullLastActive(force) {
  if (lastActive.pulling) {
    if (!force) return lastActive.pulling;
    return lastActive.pulling.then(() => pullLastActive(true));
  }
  lastActive.busy = true;
  lastActive.pulling = pullSteps(force)
    .catch((error) => {
      console.warn("Last-active pull:", error);
      return undefined;
    })
    .finally(() => {
      lastActive.busy = false;
      lastActive.pulling = null;
    });
  return lastActive.pulling;
}

async function pullSteps(force) {
  const sync = context.sync;
  const current = authUser();
  if (!sync.account || !pageState.runtimeReady || !current || current.id !== sync.account) return undefined;
  const uid = current.id;
  sync.requests += 1;
  const rows = await must(backend().from("study_last_active").select("*").eq("user_id", uid).limit(1));
  const last = rows && rows[0];
  if (!last) return undefined;
  const known = seen(uid);
  if (known) {
    const a = Date.parse(last.updated_at);
    const b = Date.parse(known);
    if (a < b || (a === b && !force)) return undefined;
  }
  if (last.device_id && last.device_id === device().id) {
    writeText(localStorage, lastActiveSeenKey(uid), last.updated_at);
    return undefined;
  }
  if (playing()) return undefined;
  const book = library.books.find((b) => b.source_sha256 === last.source_sha256);
  if (!book) return undefined;
  const pageCount = Number(book.page_count) > 0 ? Number(book.page_count) : Number(last.page_ordinal) || 1;
  const page = Math.min(Math.max(1, Number(last.page_ordinal) || 1), pageCount);
  const sentence = Math.max(0, Number(last.sentence_index) || 0);
  sync.requests += 2;
  const books = await must(backend().from("study_books").select("id,mode").eq("user_id", uid).eq("source_sha256", last.source_sha256).is("deleted_at", null).limit(1));
  const row = books && books[0];
  const resumeRows = await must(backend().from("study_preferences").select("value").eq("user_id", uid).eq("key", `book:${last.source_sha256}:resume`).limit(1));
  let resume = resumeRows && resumeRows[0] ? resumeRows[0].value : null;
  if (typeof resume === "string") {
    try {
      resume = JSON.parse(resume);
    } catch {
      resume = null;
    }
  }
  let exact = null;
  if (resume) {
    const sameTime = Date.parse(resume.updatedAt) === Date.parse(last.updated_at);
    if (Number(resume.page) === page && Number(resume.sentence) === Number(last.sentence_index) && sameTime) exact = resume.mode;
    else return false;
  }
  if (row && row.mode) {
    let language = "en";
    try {
      const info = await commands.bookLanguage({ bookId: book.id });
      language = info && info.output ? info.output : "en";
    } catch {
      // the default language
    }
    const cache = cacheMode(row.mode, language);
    sync.requests += 1;
    const scripts = await must(
      backend().from("study_scripts").select("*").eq("book_id", row.id).eq("page_ordinal", page).order("updated_at", { ascending: false }),
    );
    const list = scripts ?? [];
    let script = null;
    if (exact) script = list.find((s) => s.mode === exact) ?? null;
    if (!script && isTeachingMode(row.mode)) script = list.find((s) => String(s.mode).startsWith(teachPrefix(cache, row.mode))) ?? null;
    if (!script) script = list.find((s) => s.mode === cache) ?? null;
    if (!script || !Array.isArray(script.sentences) || script.sentences.length <= sentence) return false;
    await commands.cloudApplyResumeScript({ bookId: book.id, script: cleanBackendValue(coreScriptFromCloud(script)) });
    writeText(localStorage, accountDataKey("tessaline.ui-mode." + book.id), modeStyle(localCloudScript(script).mode));
  } else {
    return false;
  }
  await commands.cloudApplyLastActive({ bookId: book.id, page, sentenceIndex: sentence });
  writeText(localStorage, lastActiveSeenKey(uid), last.updated_at);
  lastActive.pendingPause = false;
  await library.reload();
  await fire("renderContinue");
  return true;
}
