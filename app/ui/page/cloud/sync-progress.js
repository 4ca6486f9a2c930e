// The sync card: one ring for the single transfer in progress, fed by the
// core's "cloud:progress" events; the list of the account's books still on
// their way from other computers; and the overall line under the profile
// button. Waiting is never shown as an error; a fatal problem is shown once
// in the page's life.
import {
  eventProgress,
  fatalHeading,
  kFatalHideMs,
  kHideDelayMs,
  kPaintIntervalMs,
  kRingRadius,
  pendingNote,
  ringDash,
  transferKey,
  transferTitle,
} from "../../lib/sync-progress.js";
import { $, el, hide, setText, show, listenCore, pageState } from "../base/base.js";
import { library } from "../models/models.js";

const kSvgNs = "http://www.w3.org/2000/svg";
const kRecordedKeep = 2000;

// The display's part of the sync record; cloud-sync reads and writes the rest.
export const display = {
  activeTransfer: null, // {hash, direction, title, percent}
  shown: new Map(), // "{direction}:{hash}" -> "shown" | "quiet" | "done"
  hideTimer: null,
  fatalShown: false,
  lastPending: null,
  listening: false,
  lastPaint: 0,
  recorded: [], // {percent, detail} as the card showed them, for the checks of the web view
};

// Set by cloud-sync: the awaited fingerprints, failure texts and the fatal test.
let syncView = { waitingHashes: new Set(), failedReasons: new Map(), isFatal: () => false };
let lifetime = null;

export function installSyncProgress(pageLifetime, view) {
  lifetime = pageLifetime;
  syncView = view;
  buildCard();
}

function buildCard() {
  const bar = $("cloudSyncBar");
  if (!bar || bar.dataset.built) return;
  bar.dataset.built = "1";
  const ring = document.createElementNS(kSvgNs, "svg");
  ring.setAttribute("class", "sync-ring");
  ring.setAttribute("viewBox", "0 0 36 36");
  ring.setAttribute("aria-hidden", "true");
  const track = document.createElementNS(kSvgNs, "circle");
  const progress = document.createElementNS(kSvgNs, "circle");
  for (const circle of [track, progress]) {
    circle.setAttribute("cx", "18");
    circle.setAttribute("cy", "18");
    circle.setAttribute("r", String(kRingRadius));
  }
  track.setAttribute("class", "sync-ring-track");
  progress.setAttribute("class", "sync-ring-fill");
  progress.id = "cloudSyncProgress";
  const dash = ringDash(0);
  progress.setAttribute("stroke-dasharray", String(dash.dasharray));
  progress.setAttribute("stroke-dashoffset", String(dash.dashoffset));
  ring.append(track, progress);
  const dial = el("div", "sync-dial");
  const percent = el("span", "sync-percent", "0%");
  percent.id = "cloudSyncPercent";
  dial.append(ring, percent);
  const text = el("div", "sync-text");
  const label = el("p", "sync-label");
  label.id = "cloudSyncLabel";
  const detail = el("p", "sync-detail secondary");
  detail.id = "cloudSyncDetail";
  text.append(el("p", "eyebrow", "Cloud syncing"), label, detail);
  const close = el("button", "btn icon ghost sync-close", "×");
  close.type = "button";
  close.id = "cloudSyncClose";
  close.setAttribute("aria-label", "Hide sync progress");
  lifetime.listen(close, "click", () => hideSyncProgress(0, true));
  bar.append(dial, text, close);
}

function setStatusLine(text) {
  setText("profileSyncStatus", text ?? "");
  show("profileSyncStatus", Boolean(text));
}

export function setSyncStatus(text) {
  setStatusLine(text);
}

function paint(percent) {
  const fill = $("cloudSyncProgress");
  if (fill) {
    const dash = ringDash(percent);
    fill.setAttribute("stroke-dasharray", String(dash.dasharray));
    fill.setAttribute("stroke-dashoffset", String(dash.dashoffset));
  }
  setText("cloudSyncPercent", percent >= 100 ? "✓" : `${Math.round(percent)}%`);
}

export function updateSyncProgress(title, percent, detail, direction) {
  const active = display.activeTransfer;
  const key = active ? transferKey(active.direction, active.hash) : null;
  let value = Math.min(100, Math.max(0, Number(percent) || 0));
  if (active && active.direction === direction) {
    value = Math.max(value, active.percent || 0);
    active.percent = value;
  }
  const state = key ? display.shown.get(key) : null;
  if ((state === "done" || state === "quiet") && value < 100) return;
  const bar = $("cloudSyncBar");
  if (!bar) return;
  clearHideTimer();
  bar.classList.remove("hidden", "error");
  bar.classList.toggle("complete", value >= 100);
  setText("cloudSyncLabel", title);
  setText("cloudSyncDetail", detail ?? "");
  paint(value);
  display.recorded.push({ percent: value, detail: detail ?? "" });
  if (display.recorded.length > kRecordedKeep) display.recorded.splice(0, display.recorded.length - kRecordedKeep);
  if (key) display.shown.set(key, "shown");
  setStatusLine(`${title} · ${Math.round(value)}%`);
  if (value >= 100) hideSyncProgress(kHideDelayMs);
}

function clearHideTimer() {
  if (display.hideTimer) display.hideTimer();
  display.hideTimer = null;
}

export function hideSyncProgress(delay = kHideDelayMs, now = false) {
  clearHideTimer();
  const finish = () => {
    display.hideTimer = null;
    const bar = $("cloudSyncBar");
    if (!bar) return;
    const active = display.activeTransfer;
    if (!now && active && (active.percent ?? 0) < 100 && !bar.classList.contains("error")) return;
    bar.classList.add("hidden");
    bar.classList.remove("complete", "error");
  };
  if (now || delay <= 0) finish();
  else display.hideTimer = lifetime.timeout(finish, delay);
}

// A transfer begins (or the same one goes on).
export function transferStatus(book, direction, explicit = false) {
  const hash = book.source_sha256 ?? book.hash;
  const title = book.title || "book";
  const active = display.activeTransfer;
  if (!(active && active.hash === hash && active.direction === direction)) {
    display.activeTransfer = { hash, direction, title, percent: 0 };
  }
  if (explicit) display.shown.delete(transferKey(direction, hash));
  updateSyncProgress(transferTitle(direction, title), 2, "Preparing…", direction);
}

export function finishTransfer(title, detail) {
  const active = display.activeTransfer;
  if (!active) return;
  const key = transferKey(active.direction, active.hash);
  if (display.shown.get(key) === "shown") {
    active.percent = 100;
    updateSyncProgress(title, 100, detail, active.direction);
  }
  display.shown.set(key, "done");
  display.activeTransfer = null;
  hideSyncProgress(kHideDelayMs);
}

export function failTransfer(error) {
  const active = display.activeTransfer;
  if (active) display.shown.set(transferKey(active.direction, active.hash), "quiet");
  display.activeTransfer = null;
  if (!syncView.isFatal(error) || display.fatalShown) {
    hideSyncProgress(0, true);
    return;
  }
  display.fatalShown = true;
  const bar = $("cloudSyncBar");
  if (!bar) return;
  clearHideTimer();
  bar.classList.remove("hidden", "complete");
  bar.classList.add("error");
  setText("cloudSyncLabel", fatalHeading(error));
  setText("cloudSyncDetail", "Your books on this device are safe");
  setText("cloudSyncPercent", "!");
  display.hideTimer = lifetime.timeout(() => {
    display.hideTimer = null;
    bar.classList.add("hidden");
    bar.classList.remove("complete", "error");
  }, kFatalHideMs);
}

// Follows "cloud:progress" for the active transfer. A bridge without events
// leaves `listening` false, so the next sync start tries again.
export function setupProgressListener() {
  if (display.listening) return;
  const events = window.__SHELL__ && window.__SHELL__.event;
  if (!events || typeof events.listen !== "function") return;
  display.listening = true;
  listenCore(lifetime, "cloud:progress", (event) => onProgress(event?.payload));
}

function onProgress(event) {
  const active = display.activeTransfer;
  if (!event || !active || event.hash !== active.hash || event.direction !== active.direction) return;
  const { percent, detail, done } = eventProgress(event);
  const now = Date.now();
  if (!done && now - display.lastPaint < kPaintIntervalMs) return;
  display.lastPaint = now;
  updateSyncProgress(transferTitle(active.direction, active.title || "book"), percent, detail, active.direction);
  updatePendingRow(active.hash, percent, detail);
}

// --- the pending list ------------------------------------------------------------

export function showPending(rows, status) {
  if (rows) display.lastPending = rows;
  const list = display.lastPending ?? [];
  const local = new Set(library.books.map((book) => book.source_sha256).filter(Boolean));
  const pending = list.filter((row) => !local.has(row.source_sha256));
  const host = $("cloudPending");
  if (status !== undefined && status !== null) setStatusLine(status);
  if (!host) return;
  host.replaceChildren();
  if (pending.length === 0) {
    hide(host);
    return;
  }
  host.append(el("h2", "eyebrow", "Syncing from your other devices"));
  for (const row of pending) {
    const { note, percent } = pendingNote(row, {
      active: display.activeTransfer,
      failure: syncView.failedReasons.get(row.source_sha256),
      waiting: syncView.waitingHashes.has(row.source_sha256),
    });
    const item = el("div", "pending-row");
    item.dataset.hash = row.source_sha256;
    const bar = el("progress", "pending-bar");
    bar.max = 100;
    bar.value = percent;
    item.append(el("p", "pending-title", row.title || "Untitled book"), el("p", "pending-note secondary", note), bar);
    host.append(item);
  }
  show(host);
}

export function updatePendingRow(hash, percent, detail) {
  const host = $("cloudPending");
  if (!host) return;
  for (const row of host.querySelectorAll(".pending-row")) {
    if (row.dataset.hash !== hash) continue;
    const bar = row.querySelector("progress");
    if (bar) bar.value = Math.min(100, Math.max(0, Number(percent) || 0));
    if (detail) setText(row.querySelector(".pending-note"), detail);
  }
}
