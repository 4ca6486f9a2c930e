import { test } from "node:test";
import assert from "node:assert/strict";
import {
  msClassify, msFailedAsset, msFailureDetail, msGateDecision, msMarkDone, msProblemView, msProgressView, msRetriedStats,
  msTotalText,
} from "../lib/model-setup.js";

test("msClassify sorts download errors into the four problem classes, in order", () => {
  const cases = [
    ["OFFLINE: Could not resolve host: api.nuget.org", true, "offline"],
    ["offline: connection closed early (10 of 20 bytes)", true, "offline"],
    ["Network is unreachable", true, "offline"],
    ["DNS lookup failed", true, "offline"],
    ["Operation timed out after 30000 ms", true, "offline"],
    ["request TIMEDOUT", true, "offline"],
    ["connection reset while reading", true, "offline"],
    ["HTTP 404 Not Found for https://host/file", false, "offline"],
    ["DISK: No space left on device", true, "disk"],
    ["write failed: ENOSPC", true, "disk"],
    ["There is not enough space on the disk. (os error 112)", true, "disk"],
    ["CHECKSUM: tts-runtime did not match (expected ab, got cd)", true, "checksum"],
    ["the file's SHA256 differs", true, "checksum"],
    ["hash mismatch", true, "checksum"],
    // offline words win over the later classes
    ["DISK: network share vanished", true, "offline"],
    ["CHECKSUM: not enough space", true, "disk"],
    ["CANCELLED: download stopped", true, "other"],
    ["HTTP 404 Not Found for https://host/file", true, "other"],
    ["", true, "other"],
    // An asset without a source or a digest, or one a host sends too much of, did not arrive damaged.
    ["tts-morvane has no download address in models.manifest.json", true, "other"],
    ["tts-morvane has no SHA-256 in models.manifest.json, so it cannot be checked", true, "other"],
    ["tts-voice-af_heart is larger than the 522240 bytes expected; the download was stopped", true, "other"],
    ["HTTP 404 Not Found for https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/af_heart.bin", true, "other"],
  ];
  for (const [error, online, expected] of cases) assert.equal(msClassify(error, online), expected, error);
});

test("the gate opens only for a status with items and something missing", () => {
  const missing = { ready: false, items: [{ id: "a", bytes: 10, present: false }], missing_bytes: 10 };
  const cases = [
    [null, true, false, "continue"],
    [{ ready: true, items: [] }, false, false, "continue"],
    [{ ready: false }, true, false, "continue"],
    [missing, true, false, "run"],
    [missing, false, false, "offline"],
    [missing, false, true, "run"],
  ];
  for (const [status, online, hasProgress, expected] of cases)
    assert.equal(msGateDecision(status, online, hasProgress), expected, JSON.stringify([status, online, hasProgress]));
});

test("problems read their class's title, and the others carry their detail", () => {
  assert.deepEqual(msProblemView("offline", "OFFLINE: x", 0), {
    icon: "wifioff",
    title: "You’re offline",
    text: "Connect to the internet and Quorindel carries on from where it stopped. Nothing downloaded so far is lost.",
    heading: "Waiting for the internet…",
  });
  const disk = msProblemView("disk", "DISK: full", 250_000_000);
  assert.equal(disk.title, "Not enough free space");
  assert.equal(disk.text, "Quorindel needs about 250 MB free on this drive. Free up some space, then try again.");
  assert.match(msProblemView("disk", "", 0).text, /about 600 MB free/);
  assert.equal(msProblemView("checksum", "CHECKSUM: a did not match", 0).title, "A file arrived damaged");
  const detail = "HTTP 503 Service Unavailable for " + "https://example.org/".repeat(20);
  const other = msProblemView("other", detail, 0);
  assert.equal(other.title, "The download stopped");
  assert.equal(other.heading, "Setting up Quorindel…");
  assert.equal(other.text,
    "Try again in a moment. If it keeps happening, check your internet connection or firewall. (" + detail.slice(0, 140) + ")");
  assert.equal(msTotalText({ missing_bytes: 0, total_bytes: 1_234_000_000 }), "about 1.23 GB");
});

test("progress never shows 100 % while bytes remain, and pauses and rates read as they should", () => {
  const status = { missing_bytes: 0, items: [{ id: "a", bytes: 600_000, present: false }, { id: "b", bytes: 400_000, present: true }] };
  const samples = [];
  const at = (now, received, extra = {}) =>
    msProgressView({ status, progress: { overall_received: received, overall_total: 1000, ...extra }, running: true, problem: null, samples, now });

  assert.deepEqual(at(0, 0), { percent: 0, indeterminate: false, stats: "Setting up Quorindel · 0%", eta: "" });
  assert.equal(at(1000, 999).percent, 99);
  // 999 bytes over one second: one byte left at that rate.
  assert.equal(at(1000, 999).eta, "less than a minute left");
  assert.deepEqual(at(1500, 1200), { percent: 99, indeterminate: false, stats: "Finishing setup…", eta: "Finishing up…" });
  assert.equal(at(2000, 10, { bytes_per_sec: 1 }).eta, "about 17 min left");

  // Old samples leave the window but two always remain.
  const window = [];
  for (const now of [0, 1000, 9000, 10000]) msProgressView({ status, progress: { overall_received: now / 100, overall_total: 1000 }, running: true, problem: null, samples: window, now });
  assert.deepEqual(window.map(([t]) => t), [9000, 10000]);

  const none = { status, progress: null, problem: null, samples: [], now: 0 };
  assert.deepEqual(msProgressView({ ...none, running: true }), { percent: 0, indeterminate: true, stats: "Connecting…", eta: "" });
  assert.equal(msProgressView({ ...none, running: false }).stats, "600 KB to download");
  assert.equal(msProgressView({ ...none, running: false, problem: "offline" }).stats, "Paused");
  assert.equal(msProgressView({ status, progress: { overall_received: 300_000, overall_total: 1_000_000 }, running: false, problem: "offline", samples: [], now: 0 }).stats,
    "Paused at 300 KB of 1.0 MB");
});

test("a finished asset is marked present in the kept list", () => {
  const status = { items: [{ id: "a", present: false }, { id: "b", present: false }] };
  msMarkDone(status, { id: "a", phase: "verify" });
  msMarkDone(status, { id: "b", phase: "done" });
  assert.deepEqual(status.items.map((item) => item.present), [false, true]);
});

test("a failure names the asset it stopped at: the first one still missing", () => {
  const status = { items: [
    { id: "tts-morvane", label: "Narrator voice", present: true },
    { id: "tts-voice-hm_omega", label: "Narrator voice", present: false },
    { id: "vad", label: "Voice detection", present: false },
  ] };
  const failed = msFailedAsset(status);
  assert.equal(failed, "Narrator voice (tts-voice-hm_omega)");
  assert.equal(msFailedAsset({ items: [{ id: "a", present: true }] }), "");
  assert.equal(msFailedAsset(null), "");

  // The asset leads the detail, so a long address cannot cut it off.
  const error = "HTTP 404 Not Found for https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/" +
    "1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/hm_omega.bin";
  const other = msProblemView("other", msFailureDetail(failed, error), 0, failed);
  assert.equal(other.text, "Try again in a moment. If it keeps happening, check your internet connection or firewall. (" +
    ("Narrator voice (tts-voice-hm_omega): " + error).slice(0, 140) + ")");
  assert.equal(msFailureDetail("", "x"), "x");
  assert.equal(msProblemView("checksum", "CHECKSUM: vad did not match", 0, "Voice detection (vad)").text,
    "It was thrown away and nothing was installed. Try again and it downloads a fresh copy. (Voice detection (vad))");
  assert.equal(msProblemView("offline", "OFFLINE: x", 0, "Voice detection (vad)").text,
    "Connect to the internet and Quorindel carries on from where it stopped. Nothing downloaded so far is lost.");
});

test("a problem that came back after Try again says when it tried", () => {
  const at = new Date(2025, 0, 10, 9, 5, 7).getTime();
  assert.equal(msRetriedStats("Paused", at, "en-GB"), "Paused · tried again at 09:05:07");
  assert.equal(msRetriedStats("Paused at 2 MB of 598 MB", at, "en-GB"), "Paused at 2 MB of 598 MB · tried again at 09:05:07");
});
