// This computer's identity when the core gives none, and the order of the
// account's device list.
import { dedupeDevices } from "./account-policy.js";

// The os from the browser's user agent; with a platform version, Windows
// tells 11 (major 13 or more) from 10.
export function osFromAgent(userAgent, platformVersion) {
  const agent = String(userAgent || "");
  let os = "Unknown OS";
  if (/Windows NT 10|Windows/.test(agent)) os = "Windows";
  else if (/Mac OS X/.test(agent)) os = "macOS";
  else if (/Linux/.test(agent)) os = "Linux";
  if (os === "Windows" && platformVersion) {
    const major = Number.parseInt(String(platformVersion).split(".")[0], 10);
    os = Number.isFinite(major) && major >= 13 ? "Windows 11" : "Windows 10";
  }
  return os;
}

export function identityFrom(reply, candidateId, userAgent, platformVersion, appVersion) {
  const r = reply && typeof reply === "object" ? reply : {};
  const os = r.os || osFromAgent(userAgent, platformVersion);
  return {
    device_id: r.device_id || candidateId,
    name: r.name || `${os.split(" ")[0]} computer`,
    os,
    app_version: r.app_version || appVersion || "",
  };
}

// The rows to show: one per device, this device first (added, active now,
// when the backend does not list it yet); the others keep their order.
export function devicesForList(rows, me, nowIso) {
  let list = dedupeDevices(rows || []);
  if (!me) return list;
  if (!list.some((row) => row.device_id === me.device_id)) list = [{ ...me, last_active_at: nowIso }, ...list];
  const mine = list.filter((row) => row.device_id === me.device_id);
  return [...mine, ...list.filter((row) => row.device_id !== me.device_id)];
}

// "{os} · v{version} · Signed in", the version left out when there is none.
export function deviceLine(row) {
  return [row.os || "Unknown OS", row.app_version ? `v${row.app_version}` : "", "Signed in"].filter(Boolean).join(" · ");
}
