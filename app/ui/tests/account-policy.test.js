import { test } from "node:test";
import assert from "node:assert/strict";
import { agoLabel, dedupeDevices, originLabel } from "../lib/account-policy.js";
import { deviceLine, devicesForList, identityFrom, osFromAgent } from "../lib/devices.js";

test("dedupeDevices keeps the latest row per id, in first-seen order, and drops rows without an id", () => {
  const rows = [
    { device_id: "b", name: "old b", last_active_at: "2026-01-01T00:00:00Z" },
    { device_id: "a", name: "a", last_active_at: "2026-01-02T00:00:00Z" },
    { name: "no id", last_active_at: "2026-01-09T00:00:00Z" },
    { device_id: "b", name: "new b", last_active_at: "2026-01-03T00:00:00Z" },
    { device_id: "a", name: "tie a", last_active_at: "2026-01-02T00:00:00Z" },
    { device_id: "c", name: "unreadable", last_active_at: "soon" },
    { device_id: "c", name: "readable", last_active_at: "2026-01-01T00:00:00Z" },
  ];
  assert.deepEqual(dedupeDevices(rows).map((r) => r.name), ["new b", "a", "readable"]);
});

test("this device is listed first, added when the backend does not list it", () => {
  const me = { device_id: "me", name: "Linux PC", os: "Linux", app_version: "0.1.8" };
  const rows = [
    { device_id: "x", name: "X", last_active_at: "2026-01-02T00:00:00Z" },
    { device_id: "me", name: "Linux PC", last_active_at: "2026-01-01T00:00:00Z" },
    { device_id: "y", name: "Y", last_active_at: "2026-01-03T00:00:00Z" },
  ];
  assert.deepEqual(devicesForList(rows, me, "now").map((r) => r.device_id), ["me", "x", "y"]);
  const added = devicesForList(rows.filter((r) => r.device_id !== "me"), me, "2026-02-01T00:00:00Z");
  assert.deepEqual(added.map((r) => [r.device_id, r.last_active_at]),
    [["me", "2026-02-01T00:00:00Z"], ["x", "2026-01-02T00:00:00Z"], ["y", "2026-01-03T00:00:00Z"]]);
  assert.equal(deviceLine({ os: "Linux", app_version: "0.1.8" }), "Linux · v0.1.8 · Signed in");
  assert.equal(deviceLine({}), "Unknown OS · Signed in");
});

test("originLabel: new within 48 hours, then updated with the relative time", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const hoursAgo = (h) => new Date(now - h * 3600000).toISOString();
  const ago = (iso) => agoLabel(iso, now);
  const origin = { name: "Desk PC", origin: "Desk PC", created: hoursAgo(47), updated: hoursAgo(3) };
  assert.equal(originLabel(origin, now, ago), "New · from Desk PC");
  assert.equal(originLabel({ ...origin, created: hoursAgo(49) }, now, ago), "Updated from Desk PC · 3 h ago");
  assert.equal(originLabel({ ...origin, created: hoursAgo(49), updated: "" }, now, ago), "Updated from Desk PC");
  assert.equal(originLabel({ origin: "Desk PC", created: hoursAgo(49) }, now, ago), "");
  // A creation time ahead of now is not "new".
  assert.equal(originLabel({ ...origin, created: hoursAgo(-1) }, now, ago), "Updated from Desk PC · 3 h ago");
  assert.equal(originLabel(null, now, ago), "");
});

test("agoLabel rounds minutes, hours and days", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const minutesAgo = (m) => new Date(now - m * 60000).toISOString();
  const cases = [[1, "Active now"], [2, "2 min ago"], [59, "59 min ago"], [60, "1 h ago"], [23 * 60, "23 h ago"],
    [36 * 60, "2 days ago"], [24 * 60, "1 day ago"], [29 * 1440, "29 days ago"]];
  for (const [m, text] of cases) assert.equal(agoLabel(minutesAgo(m), now), text, String(m));
  assert.equal(agoLabel("never", now), "");
});

test("identity: the core's reply wins, else the user agent", () => {
  assert.equal(osFromAgent("Mozilla/5.0 (X11; Linux x86_64)"), "Linux");
  assert.equal(osFromAgent("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)"), "macOS");
  assert.equal(osFromAgent("Mozilla/5.0 (Windows NT 10.0; Win64)", "15.0.0"), "Windows 11");
  assert.equal(osFromAgent("Mozilla/5.0 (Windows NT 10.0; Win64)", "10.0.0"), "Windows 10");
  assert.equal(osFromAgent("Mozilla/5.0 (Windows NT 10.0; Win64)"), "Windows");
  assert.equal(osFromAgent("Something"), "Unknown OS");
  assert.deepEqual(identityFrom(null, "cand", "X11; Linux", "", "0.1.8"),
    { device_id: "cand", name: "Linux computer", os: "Linux", app_version: "0.1.8" });
  assert.deepEqual(identityFrom({ device_id: "core", name: "desk", os: "Debian", app_version: "0.1.77" }, "cand", "", "", "0.1.8"),
    { device_id: "core", name: "desk", os: "Debian", app_version: "0.1.77" });
});
