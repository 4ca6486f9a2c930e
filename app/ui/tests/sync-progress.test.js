import { test } from "node:test";
import assert from "node:assert/strict";
import { eventProgress, fatalHeading, kRingCircumference, pendingNote, ringDash } from "../lib/sync-progress.js";
import {
  accountTexts,
  autoStartMusic,
  avatarLetter,
  avatarUrl,
  clampVolume,
  displayName,
  musicOn,
  storedSpeedValue,
  tickSamples,
} from "../lib/account-card.js";

const MiB = 1024 * 1024;

test("the file's share of the card: at most 70 % up, 90 % down", () => {
  const total = 60 * MiB;
  let highest = 0;
  for (let sent = 0; sent <= total; sent += 3 * MiB) {
    const { percent } = eventProgress({ direction: "upload", transferred: sent, total });
    assert.ok(percent >= highest);
    highest = percent;
  }
  assert.equal(highest, 70);
  const cases = [
    [{ direction: "upload", transferred: 30 * MiB, total }, 35, "30.0 of 60.0 MB", false],
    [{ direction: "upload", transferred: total, total }, 70, "Saving to your account…", true],
    [{ direction: "download", transferred: total, total }, 90, "Preparing on this device…", true],
    [{ direction: "download", transferred: 2 * total, total }, 90, "Preparing on this device…", true],
    [{ direction: "upload", transferred: 1.5 * MiB, total: 0 }, 5, "1.5 MB", false],
  ];
  for (const [event, percent, detail, done] of cases) assert.deepEqual(eventProgress(event), { percent, detail, done });
});

test("the ring's stroke and the fatal heading", () => {
  assert.equal(ringDash(0).dashoffset, kRingCircumference);
  assert.equal(ringDash(100).dashoffset, 0);
  assert.equal(ringDash(150).dashoffset, 0);
  assert.equal(ringDash(50).dashoffset, kRingCircumference / 2);
  assert.equal(fatalHeading("ENOSPC: no space left on device"), "Not enough disk space to sync");
  assert.equal(fatalHeading("JWT expired"), "Sign in again to keep syncing");
});

test("pending rows say what they wait for", () => {
  const row = { source_sha256: "f", ready: true, updated_device_name: "Desk", origin_device_name: "Laptop" };
  const cases = [
    [row, { active: { direction: "download", hash: "f", percent: 40 } }, "Downloading… 40%"],
    [row, { failure: "Disk trouble" }, "Disk trouble"],
    [{ ...row, ready: false }, {}, "Waiting for Desk to finish uploading…"],
    [{ ...row, updated_device_name: "" }, { waiting: true }, "Waiting for Laptop to finish uploading…"],
    [{ source_sha256: "f", ready: false }, {}, "Waiting for other device to finish uploading…"],
    [row, {}, "Last updated on Desk · Checking cloud…"],
    [{ source_sha256: "f", ready: true }, {}, "Checking cloud…"],
  ];
  for (const [r, state, note] of cases) assert.equal(pendingNote(r, state).note, note);
});

test("the account card's name and texts", () => {
  const user = { email: "ada@example.org", user_metadata: { full_name: "Ada L", name: "ada" } };
  assert.equal(displayName("Countess", user), "Countess");
  assert.equal(displayName("", user), "Ada L");
  assert.equal(displayName(null, { email: "ada@example.org", user_metadata: {} }), "ada");
  assert.equal(displayName(null, null), "Profile");
  assert.equal(avatarLetter("ada"), "A");
  assert.equal(avatarLetter(""), "?");
  assert.deepEqual(accountTexts({ user: null, configured: false }).name, "Offline mode");
  assert.equal(accountTexts({ user: null, configured: false }).actionDisabled, true);
  assert.equal(accountTexts({ user: null, configured: true }).name, "Not signed in");
  assert.equal(accountTexts({ user, configured: true, name: "Ada L" }).action, "Log out");
});

test("the account card takes only https and image data pictures", () => {
  const picture = (meta) => avatarUrl({ user_metadata: meta });
  const cases = [
    [{ quorindel_avatar: "data:image/jpeg;base64,/9j/4AAQ" }, "data:image/jpeg;base64,/9j/4AAQ"],
    [{ avatar_url: "https://lh3.example.com/a/photo.png" }, "https://lh3.example.com/a/photo.png"],
    [{ quorindel_avatar: "DATA:IMAGE/PNG;base64,iVBOR" }, "DATA:IMAGE/PNG;base64,iVBOR"],
    [{ quorindel_avatar: "javascript:alert(document.cookie)" }, ""],
    [{ quorindel_avatar: " JavaScript:alert(1)" }, ""],
    [{ avatar_url: "http://example.com/photo.png" }, ""],
    [{ avatar_url: "file:///etc/passwd" }, ""],
    [{ quorindel_avatar: "data:text/html;base64,PHNjcmlwdD4=" }, ""],
    [{ avatar_url: "/relative/photo.png" }, ""],
    [{ avatar_url: 42 }, ""],
    // A refused stored picture leaves the provider's picture to show.
    [{ quorindel_avatar: "javascript:void 0", avatar_url: "https://example.com/p.png" }, "https://example.com/p.png"],
  ];
  for (const [meta, url] of cases) assert.equal(picture(meta), url, JSON.stringify(meta));
  assert.equal(avatarUrl(null), "");
});

test("stored speed and volume", () => {
  for (const [text, speed] of [["1.25", 1.25], ["fast", 1], [null, 1], ["0", 1], ["0.9", 0.9]]) assert.equal(storedSpeedValue(text), speed);
  for (const [value, volume] of [[40, 40], ["40", 40], [-3, 0], [180, 100], ["x", 100], [undefined, 100]]) assert.equal(clampVolume(value), volume);
});

test("story music: the learner's choice first, then the book's kind", () => {
  const fiction = { kind: "fiction", userChoseKind: false, category: "Uncategorized", metaKind: "" };
  const cases = [
    [null, { ...fiction, userChoseKind: true }, false, true, true],
    [null, { ...fiction, category: "Graphic Novel" }, false, true, true],
    [null, { ...fiction, category: "Storytelling" }, false, false, false],
    [null, fiction, true, false, true],
    ["0", { ...fiction, userChoseKind: true }, true, false, false],
    ["1", { kind: "textbook" }, false, true, true],
    [null, { kind: "textbook", category: "fiction" }, true, false, false],
  ];
  for (const [choice, book, storytelling, on, auto] of cases) {
    assert.equal(musicOn(choice, book), on, JSON.stringify([choice, book]));
    assert.equal(autoStartMusic(choice, book, storytelling), auto, JSON.stringify([choice, book, storytelling]));
  }
});

test("the tick is seeded noise that fades", () => {
  const tick = tickSamples(48000);
  assert.equal(tick.length, 5760);
  // The first seed step of 9137, by hand.
  const first = ((9137 * 1664525 + 1013904223) % 2 ** 32) / 2147483648 - 1;
  assert.ok(Math.abs(tick[0] - first * 0.012) < 1e-9);
  assert.ok(Math.max(...tick.slice(-100).map(Math.abs)) < 0.012 * Math.exp(-45 * 0.11));
});
