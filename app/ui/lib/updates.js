// Texts and rules of the self-update road that need no page: byte sizes and
// time left (shared with model setup), store builds, friendly install errors,
// release notes, release dates and the download's progress lines.

export const kNotesLineLimit = 14;

// "1.23 GB", "250 MB", "12.5 MB" or "640 KB".
export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1e9) return (n / 1e9).toFixed(2) + " GB";
  if (n >= 1e8) return Math.round(n / 1e6) + " MB";
  if (n >= 1e6) return (n / 1e6).toFixed(1) + " MB";
  return Math.max(0, Math.round(n / 1e3)) + " KB";
}

// "less than a minute left", "about 4 min left", "about 1.5 h left", or "".
export function timeLeftText(seconds) {
  if (!Number.isFinite(seconds) || seconds <= 0) return "";
  if (seconds < 50) return "less than a minute left";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `about ${minutes} min left`;
  return `about ${Math.round(minutes / 6) / 10} h left`;
}

export function isStoreBuild(channel, distribution) {
  return channel === "store" || String(distribution ?? "").toLowerCase() === "store";
}

export function updateAutoEnabled(stored) {
  return stored !== "0";
}

function errorText(error) {
  if (error === null || error === undefined) return "";
  if (typeof error === "string") return error;
  if (typeof error.message === "string") return error.message;
  return String(error);
}

const kOfflineWords = ["network", "dns", "connect", "offline", "request", "timeout", "time out", "timedout", "timed out"];

// The title and text shown for a failed check-and-install.
export function friendlyUpdateError(error, online = true) {
  const text = errorText(error);
  const lower = text.toLowerCase();
  if (!online || kOfflineWords.some((word) => lower.includes(word))) {
    return {
      title: "You’re offline",
      text: "Quorindel couldn’t reach the update server. Check your internet connection and try again. Your books and notes are safe.",
    };
  }
  if (["signature", "pubkey", "verify"].some((word) => lower.includes(word))) {
    return {
      title: "This update couldn’t be verified",
      text: "For your safety it wasn’t installed. Try again later; if it keeps happening, download the latest version from the Quorindel website.",
    };
  }
  if (["permission", "access is denied", "elevat", "admin"].some((word) => lower.includes(word))) {
    return {
      title: "Windows blocked the installer",
      text: "Allow the installer when Windows asks, or close Quorindel and run the latest setup from the website.",
    };
  }
  return {
    title: "The update didn’t install",
    text: "Try again in a moment. Your books and notes are safe." + (text ? ` (${text.slice(0, 140)})` : ""),
  };
}

// The release notes as blocks: {heading}, {list: [items]} or {paragraph},
// from at most the first 14 non-empty lines.
export function noteBlocks(body) {
  const lines = String(body ?? "")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(Boolean)
    .slice(0, kNotesLineLimit);
  if (lines.length === 0) return [{ paragraph: "Fixes and improvements." }];
  const blocks = [];
  for (const line of lines) {
    const heading = /^#{1,6}\s+(.*)$/.exec(line);
    if (heading) {
      blocks.push({ heading: heading[1] });
      continue;
    }
    const item = /^[-*•]\s+(.*)$/.exec(line);
    if (item) {
      const text = item[1].replaceAll("**", "");
      const last = blocks[blocks.length - 1];
      if (last && last.list) last.list.push(text);
      else blocks.push({ list: [text] });
      continue;
    }
    blocks.push({ paragraph: line.replaceAll("**", "") });
  }
  return blocks;
}

const kMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// "12 Mar 2026" for a feed date such as "2026-03-12 10:00:00 +00:00"; "" when it does not read as a date.
export function releaseDateText(date) {
  if (typeof date !== "string" || !date.trim()) return "";
  const iso = date.trim().replace(" ", "T").replace(/\s*\+00:00$/, "Z");
  const parsed = new Date(iso);
  if (Number.isNaN(parsed.getTime())) return "";
  return `${parsed.getDate()} ${kMonths[parsed.getMonth()]} ${parsed.getFullYear()}`;
}

// The sheet's meta line: "You have 0.1.77 · released 12 Mar 2026".
export function sheetMetaText(currentVersion, date) {
  const base = currentVersion ? `You have ${currentVersion}` : "A newer version";
  const released = releaseDateText(date);
  return released ? `${base} · released ${released}` : base;
}

// The pill's label while a quick install downloads: never 100 % before "Installing…".
export function pillProgressLabel(received, total) {
  if (!(total > 0)) return "Updating…";
  return `Updating ${Math.min(99, Math.round((received / total) * 100))}%`;
}

// The sheet's progress area while downloading.
export function sheetProgress(received, total, elapsedSeconds) {
  const hasTotal = total > 0;
  const percent = hasTotal ? Math.min(100, Math.round((received / total) * 100)) : 0;
  const rate = received / Math.max(elapsedSeconds, 0.2);
  let stats = "Starting download…";
  if (received > 0) stats = hasTotal ? `Downloading ${sizeText(received)} of ${sizeText(total)}` : `Downloading ${sizeText(received)}`;
  let percentLine = "";
  if (hasTotal) {
    percentLine = `${percent}%`;
    const left = total - received;
    if (left > 0 && elapsedSeconds > 1.5 && rate > 0) {
      const eta = timeLeftText(left / rate);
      if (eta) percentLine += ` · ${eta}`;
    }
  }
  return { percent, width: hasTotal ? percent : 18, indeterminate: !hasTotal, stats, percentLine };
}

// The sheet's install button and eyebrow for a state.
export function sheetLabels(state) {
  const button = { error: "Try again", installing: "Installing…", restarting: "Restarting…" }[state] ?? "Install and restart";
  const eyebrow = { error: "Update paused", restarting: "Almost done" }[state] ?? "Update available";
  return { button, eyebrow };
}

// Whether the sheet warns that narration stops: only while ready and a book is being spoken about.
export function narrationWarning(state, studying, readerState) {
  return state === "ready" && Boolean(studying) && /Narrat|Answer|Listen/.test(String(readerState ?? ""));
}
