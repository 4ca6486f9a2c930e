// The model setup's rules that need no page: whether the gate opens, the
// class and wording of an interrupted download, and what the progress area
// reads for a status, a progress record and the recent rate samples.
import { sizeText, timeLeftText } from "./updates.js";

const kSampleWindowMs = 6000;
const kMinSampleAgeMs = 400;
const kDiskFallbackBytes = 6e8;

// "continue" (boot goes on), "offline" (show the offline problem) or "run".
export function msGateDecision(status, online, hasProgress) {
  if (!status || status.ready || !Array.isArray(status.items)) return "continue";
  if (!online && !hasProgress) return "offline";
  return "run";
}

// "offline", "disk", "checksum" or "other" for a download error.
export function msClassify(error, online = true) {
  const text = String(error ?? "");
  const lower = text.toLowerCase();
  const has = (...words) => words.some((word) => lower.includes(word.toLowerCase()));
  if (!online || lower.startsWith("offline") ||
      has("dns", "connect", "network", "unreachable", "timeout", "time out", "timedout", "timed out")) return "offline";
  if (lower.startsWith("disk") || has("space", "ENOSPC", "os error 112")) return "disk";
  if (lower.startsWith("checksum") || has("sha256", "hash")) return "checksum";
  return "other";
}

// The asset an attempt stopped at, as "label (id)": a run fetches the missing
// assets in list order and ends at its first failure, so it is the first
// item still missing. Empty without one.
export function msFailedAsset(status) {
  const item = (status?.items ?? []).find((entry) => entry && !entry.present);
  return item ? `${item.label ?? ""} (${item.id})`.trim() : "";
}

// The detail of a failure: the asset it stopped at, then the error's text.
export function msFailureDetail(failedAsset, error) {
  const text = String(error ?? "");
  return failedAsset ? `${failedAsset}: ${text}` : text;
}

// The problem box for a class: icon, title, text and the view's heading.
// `failedAsset` names the file a damaged download was.
export function msProblemView(problemClass, detail, missingBytes, failedAsset = "") {
  const heading = problemClass === "offline" ? "Waiting for the internet…" : "Setting up Quorindel…";
  switch (problemClass) {
    case "offline":
      return {
        icon: "wifioff",
        title: "You’re offline",
        text: "Connect to the internet and Quorindel carries on from where it stopped. Nothing downloaded so far is lost.",
        heading,
      };
    case "disk":
      return {
        icon: "alert",
        title: "Not enough free space",
        text: `Quorindel needs about ${sizeText(missingBytes > 0 ? missingBytes : kDiskFallbackBytes)} free on this drive. Free up some space, then try again.`,
        heading,
      };
    case "checksum":
      return {
        icon: "alert",
        title: "A file arrived damaged",
        text: "It was thrown away and nothing was installed. Try again and it downloads a fresh copy." +
          (failedAsset ? ` (${failedAsset})` : ""),
        heading,
      };
    default: {
      const more = detail ? ` (${String(detail).slice(0, 140)})` : "";
      return {
        icon: "alert",
        title: "The download stopped",
        text: "Try again in a moment. If it keeps happening, check your internet connection or firewall." + more,
        heading,
      };
    }
  }
}

// The bytes still to fetch: the status's missing bytes, else those of the items not present.
export function msMissingBytes(status) {
  if (!status) return 0;
  if (status.missing_bytes > 0) return status.missing_bytes;
  return (status.items ?? []).filter((item) => !item.present).reduce((sum, item) => sum + (Number(item.bytes) || 0), 0);
}

// "about 1.21 GB": what the view says the setup downloads.
export function msTotalText(status) {
  const missing = Number(status?.missing_bytes) || 0;
  return "about " + sizeText(missing > 0 ? missing : Number(status?.total_bytes) || 0);
}

// What the progress area shows. `samples` ([time, received] pairs) is
// updated in place while an attempt runs.
export function msProgressView({ status, progress, running, problem, samples, now }) {
  const total = Number(progress?.overall_total) || msMissingBytes(status);
  const received = Math.min(Number(progress?.overall_received) || 0, total);
  const percent = total > 0 ? Math.min(99, Math.floor((received / total) * 100)) : 0;
  const view = { percent, indeterminate: Boolean(running && !progress), stats: "", eta: "" };
  if (problem) {
    view.stats = received > 0 ? `Paused at ${sizeText(received)} of ${sizeText(total)}` : "Paused";
    return view;
  }
  if (progress && running) {
    samples.push([now, received]);
    while (samples.length > 2 && now - samples[0][0] > kSampleWindowMs) samples.shift();
    const [oldestAt, oldestBytes] = samples[0];
    let rate = Number(progress.bytes_per_sec) || 0;
    if (!rate && now - oldestAt > kMinSampleAgeMs) rate = (received - oldestBytes) / ((now - oldestAt) / 1000);
    const done = received >= total;
    view.stats = done ? "Finishing setup…" : `Setting up Quorindel · ${percent}%`;
    if (done) view.eta = "Finishing up…";
    else if (rate > 0) view.eta = timeLeftText((total - received) / rate);
    return view;
  }
  view.stats = running ? "Connecting…" : `${sizeText(total)} to download`;
  return view;
}

// A "done" record marks its asset present in the kept item list.
export function msMarkDone(status, progress) {
  if (!status || !progress || progress.phase !== "done" || !Array.isArray(status.items)) return;
  for (const item of status.items) if (item.id === progress.id) item.present = true;
}

// The stats line of a problem that came back after "Try again": the
// learner sees that it tried, and when.
export function msRetriedStats(stats, at, locale = undefined) {
  const time = new Date(at).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  return `${stats} · tried again at ${time}`;
}
