// How the account's devices and a book's origin read: `dedupeDevices`
// (one row per device, the latest), `originLabel` (a book card's line about
// where the book came from) and `agoLabel` (a short relative time).
const kNewWindowMs = 48 * 3600 * 1000;

function timeOf(text) {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : 0;
}

// Rows without a device id dropped; per id the row with the latest
// `last_active_at` (ties keep the first), in the order ids first appear.
export function dedupeDevices(rows) {
  const best = new Map();
  for (const row of rows || []) {
    if (!row || !row.device_id) continue;
    const kept = best.get(row.device_id);
    if (!kept || timeOf(row.last_active_at) > timeOf(kept.last_active_at)) best.set(row.device_id, row);
  }
  return [...best.values()];
}

export function originLabel(origin, now, ago) {
  if (!origin) return "";
  const created = Date.parse(origin.created);
  if (origin.origin && Number.isFinite(created) && now - created >= 0 && now - created < kNewWindowMs)
    return `New · from ${origin.origin}`;
  if (!origin.name) return "";
  let text = `Updated from ${origin.name}`;
  const when = origin.updated && typeof ago === "function" ? ago(origin.updated) : "";
  if (when) text += ` · ${when}`;
  return text;
}

export function agoLabel(iso, now = Date.now()) {
  const then = Date.parse(iso);
  if (!Number.isFinite(then)) return "";
  const m = Math.round((now - then) / 60000);
  if (m < 2) return "Active now";
  if (m < 60) return `${m} min ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h} h ago`;
  const d = Math.round(h / 24);
  if (d < 30) return `${d} ${d === 1 ? "day" : "days"} ago`;
  return new Date(then).toLocaleDateString();
}
