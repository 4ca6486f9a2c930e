// What the sync card shows for a transfer: the percent and detail of a
// "cloud:progress" event, the ring's stroke, the fatal error's heading and
// the note of a book still on its way from another computer.
export const kRingRadius = 15.5;
export const kRingCircumference = 2 * Math.PI * kRingRadius;
export const kPaintIntervalMs = 120;
export const kHideDelayMs = 1500;
export const kFatalHideMs = 6000;

const kMiB = 1024 * 1024;
const mib = (bytes) => (Number(bytes) / kMiB).toFixed(1);

// The card's percent while the source file moves: the file is at most 70 %
// of an upload (pages and explanations follow) and 90 % of a download (the
// book is saved after).
export function eventProgress(event) {
  const transferred = Number(event.transferred) || 0;
  const total = Number(event.total) || 0;
  if (!(total > 0)) return { percent: 5, detail: `${mib(transferred)} MB`, done: false };
  const file = Math.min(100, Math.floor((transferred * 100) / total));
  const share = event.direction === "download" ? 0.9 : 0.7;
  const percent = Math.floor(share * file);
  let detail = `${mib(transferred)} of ${mib(total)} MB`;
  if (file === 100) detail = event.direction === "download" ? "Preparing on this device…" : "Saving to your account…";
  return { percent, detail, done: transferred >= total };
}

export function ringDash(percent) {
  const clamped = Math.min(100, Math.max(0, Number(percent) || 0));
  return { dasharray: kRingCircumference, dashoffset: kRingCircumference * (1 - clamped / 100) };
}

const kSpaceWords = /space|disk/i;

export function fatalHeading(error) {
  return kSpaceWords.test(String(error)) ? "Not enough disk space to sync" : "Sign in again to keep syncing";
}

export const transferKey = (direction, hash) => `${direction}:${hash}`;

export function transferTitle(direction, title) {
  return direction === "download" ? `Downloading “${title}”` : `Uploading “${title}”`;
}

// The note of a pending row.
export function pendingNote(row, { active, failure, waiting }) {
  if (active && active.direction === "download" && active.hash === row.source_sha256) {
    return { note: `Downloading… ${active.percent}%`, percent: active.percent };
  }
  if (failure) return { note: failure, percent: 5 };
  const device = row.updated_device_name || row.origin_device_name || "";
  if (!row.ready || waiting) {
    return { note: device ? `Waiting for ${device} to finish uploading…` : "Waiting for other device to finish uploading…", percent: 5 };
  }
  return { note: device ? `Last updated on ${device} · Checking cloud…` : "Checking cloud…", percent: 5 };
}
