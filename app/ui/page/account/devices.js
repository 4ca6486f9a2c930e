// The account's devices: this computer's identity, its registration and the
// 30-second heartbeat that also notices a logout from another device, the
// settings' device list with logout of one or all others, the sign-in
// history, the profile picture in the account and the display name on this
// computer.
import { agoLabel } from "../../lib/account-policy.js";
import { tokenClaims, friendlyAuthError } from "../../lib/auth-logic.js";
import { deviceLine, devicesForList, identityFrom } from "../../lib/devices.js";
import { readText, removeKey, writeText } from "../../lib/storage.js";
import { $, el, icon, setText, show, hideDialog, showDialog, fire, callGuarded, commands } from "../base/base.js";
import { auth, authClient, authConfigured, authFlags } from "./auth.js";
import { renderAccount } from "./account-card.js";
import { cutText } from "../../lib/text-cut.js";

const kDeviceIdKey = "tessaline.device-id";
const kHeartbeatMs = 30000;
const kAvatarTypes = ["image/jpeg", "image/png", "image/webp"];
const kAvatarMaxBytes = 10485760;
const kDisplayNameMax = 80;

let lifetime = null;
let registering = null;
let identityPromise = null;

function signedIn() {
  return Boolean(authClient() && auth.session);
}

// --- identity -----------------------------------------------------------------------

export function deviceInfo() {
  if (auth.device) return Promise.resolve(auth.device);
  if (!identityPromise) identityPromise = findIdentity();
  return identityPromise;
}

async function findIdentity() {
  let candidate = readText(localStorage, kDeviceIdKey);
  if (!candidate) {
    candidate = crypto.randomUUID();
    writeText(localStorage, kDeviceIdKey, candidate);
  }
  let reply = null;
  try {
    reply = await commands.deviceInfo({ candidateId: candidate });
  } catch (error) {
    console.warn("device_info:", error);
  }
  let platformVersion = "";
  try {
    if (!(reply && reply.os) && navigator.userAgentData && navigator.userAgentData.getHighEntropyValues) {
      platformVersion = (await navigator.userAgentData.getHighEntropyValues(["platformVersion"])).platformVersion || "";
    }
  } catch {
    platformVersion = "";
  }
  const config = window.TESSALINE_CONFIG || {};
  auth.device = identityFrom(reply, candidate, navigator.userAgent, platformVersion, config.APP_VERSION);
  return auth.device;
}

// --- registration and heartbeat ---------------------------------------------------

export function registerDevice() {
  if (authFlags.deviceSigningOut) return Promise.resolve();
  if (!registering) registering = registerDeviceOnce().finally(() => (registering = null));
  return registering;
}

async function registerDeviceOnce() {
  const client = authClient();
  if (!client || !auth.session) return;
  const me = await deviceInfo();
  const current = auth.session;
  const token = current.access_token;
  const sessionId = tokenClaims(token).session_id ?? null;
  let row = null;
  let readFailed = false;
  try {
    const { data, error } = await client
      .from("devices")
      .select("revoked_at,session_id")
      .eq("user_id", current.user.id)
      .eq("device_id", me.device_id)
      .maybeSingle();
    if (error) throw error;
    row = data;
  } catch (error) {
    console.warn("Could not read this device's entry:", error);
    readFailed = true;
  }
  if (authFlags.deviceSigningOut || !auth.session || auth.session.access_token !== token) return;
  if (!readFailed) {
    if (row && row.revoked_at && row.session_id && row.session_id === sessionId) {
      stopHeartbeat();
      await client.auth.signOut({ scope: "local" });
      fire("toast", "This device was logged out from another device.");
      return;
    }
    try {
      const { error } = await client.rpc("touch_device", {
        p_device_id: me.device_id,
        p_name: me.name,
        p_os: me.os,
        p_app_version: me.app_version,
        p_session_id: sessionId,
      });
      if (error) throw error;
    } catch (error) {
      console.warn("Could not register this device:", error);
    }
  }
  if (authFlags.deviceSigningOut) return;
  if (!auth.heartbeat) auth.heartbeat = lifetime.interval(() => registerDevice(), kHeartbeatMs);
  await loadDevices();
}

export function stopHeartbeat() {
  if (auth.heartbeat) auth.heartbeat();
  auth.heartbeat = null;
}

// --- the list -----------------------------------------------------------------------

export async function loadDevices() {
  const client = authClient();
  if (!client || !auth.session) {
    auth.devices = [];
    renderDevices();
    return;
  }
  try {
    const { data, error } = await client.rpc("signed_in_devices");
    if (error) throw error;
    auth.devices = Array.isArray(data) ? data : [];
  } catch (error) {
    console.warn("Could not load the devices:", error);
    auth.devices = null;
  }
  renderDevices();
}

export function renderDevices() {
  const list = $("deviceList");
  if (!list) return;
  const signed = signedIn();
  const me = auth.device;
  const rows = signed ? devicesForList(auth.devices || [], me, new Date().toISOString()) : [];
  list.replaceChildren(
    ...rows.map((row) => {
      const mine = me && row.device_id === me.device_id;
      const item = el("li", "device-row");
      const mark = el("span", "device-icon");
      mark.innerHTML = icon("laptop");
      const text = el("div", "device-text");
      const name = el("p", "device-name", row.name || "Unknown device");
      if (mine) name.append(" ", el("span", "badge device-this", "This device"));
      text.append(name, el("p", "secondary device-line", deviceLine(row)));
      const button = el("button", "btn small device-logout", "Log out");
      button.type = "button";
      button.disabled = !signed;
      if (!signed) button.title = "Sign in to manage devices";
      lifetime.listen(button, "click", () => logoutDevice(row, Boolean(mine), button));
      item.append(mark, text, button);
      return item;
    }),
  );
  let note = "";
  if (signed && auth.devices === null) note = "Couldn’t load your other devices. Check your connection.";
  else if (!signed)
    note = authConfigured() ? "Sign in to see every computer on your account." : "Offline mode: sign-in isn’t set up in this build yet.";
  setText("deviceNote", note);
  show("deviceNote", Boolean(note));
  const others = rows.some((row) => !me || row.device_id !== me.device_id);
  const all = $("devLogoutOthers");
  if (all) all.disabled = !signed || !others;
}

export async function logoutDevice(row, isThisDevice, button) {
  const client = authClient();
  if (!client) return;
  if (isThisDevice) {
    if (!window.confirm("Log out of Quorindel on this computer? Your books and notes stay on this computer.")) return;
    await markCurrentDeviceLoggedOut();
    await client.auth.signOut({ scope: "local" });
    return;
  }
  const name = row.name || "Unknown device";
  if (!window.confirm(`Log out “${name}”? It will need to sign in again.`)) return;
  button.disabled = true;
  button.textContent = "Logging out…";
  try {
    const { error } = await client.functions.invoke("revoke-device", { body: { device_id: row.device_id } });
    if (error) throw error;
    fire("toast", `${name} was logged out.`);
    await loadDevices();
  } catch (error) {
    button.disabled = false;
    button.textContent = "Log out";
    fire("toast", `Couldn’t log out ${name}: ${friendlyAuthError(error)}`);
  }
}

export async function markCurrentDeviceLoggedOut() {
  const client = authClient();
  if (!client || !auth.session) return;
  authFlags.deviceSigningOut = true;
  stopHeartbeat();
  // Only waiting for it to settle: whoever started it handles its failure.
  if (registering) await registering.catch(() => {});
  try {
    const me = await deviceInfo();
    const { error } = await client.rpc("forget_device", { p_device_id: me.device_id });
    if (error) throw error;
  } catch (error) {
    console.warn("Could not remove this device:", error);
    fire("toast", "Signed out locally, but this device could not be removed from your account.");
  }
}

// Signs out every other session, then marks the other devices revoked; a
// failed update is told, not toasted as success.
export async function logoutOtherDevices() {
  const client = authClient();
  const button = $("devLogoutOthers");
  if (!client || !auth.session) return;
  if (!window.confirm("Log out every other device? This computer stays signed in.")) return;
  if (button) button.disabled = true;
  try {
    const { error } = await client.auth.signOut({ scope: "others" });
    if (error) throw error;
  } catch (error) {
    fire("toast", friendlyAuthError(error));
    if (button) button.disabled = false;
    return;
  }
  try {
    const me = await deviceInfo();
    const { error } = await client
      .from("devices")
      .update({ revoked_at: new Date().toISOString() })
      .eq("user_id", auth.session.user.id)
      .neq("device_id", me.device_id)
      .is("revoked_at", null);
    if (error) throw error;
    fire("toast", "All other devices were logged out.");
  } catch (error) {
    fire("toast", `Other devices were signed out, but couldn’t be marked logged out: ${friendlyAuthError(error)}`);
  }
  await loadDevices();
}

// --- history --------------------------------------------------------------------------

async function openHistory() {
  const dialog = $("devHistoryDialog");
  const list = $("devHistoryList");
  if (!dialog || !list) return;
  const line = (text) => el("li", "secondary", text);
  list.replaceChildren(line("Loading…"));
  showDialog(dialog);
  const client = authClient();
  if (!client || !auth.session) {
    list.replaceChildren(line("Sign in to see your history."));
    return;
  }
  try {
    const { data, error } = await client
      .from("device_history")
      .select("device_name,os,event,occurred_at")
      .order("occurred_at", { ascending: false })
      .limit(100);
    if (error) throw error;
    if (!data || data.length === 0) {
      list.replaceChildren(line("No recorded sign-in events yet."));
      return;
    }
    list.replaceChildren(
      ...data.map((row) =>
        el("li", "history-row",
          `${row.device_name} · ${row.os || "Unknown OS"} · ${row.event} · ${new Date(row.occurred_at).toLocaleString()}`),
      ),
    );
  } catch (error) {
    console.warn("Could not load the sign-in history:", error);
    list.replaceChildren(line("History is unavailable right now."));
  }
}

// --- profile picture and display name ----------------------------------------------

function displayNameKey() {
  const id = auth.session && auth.session.user ? auth.session.user.id : "local";
  return `tessaline.display-name.${id}`;
}

// The name shown for the account: this computer's display name, else the
// account's full name, name, or the part of its email before the at sign.
export function profileDisplayName() {
  const stored = readText(localStorage, displayNameKey(), "");
  if (stored) return stored;
  const user = auth.session && auth.session.user;
  const meta = (user && user.user_metadata) || {};
  return meta.full_name || meta.name || (user && user.email ? String(user.email).split("@")[0] : "") || "Profile";
}

// The profile menu of the sidebar: `open` true or false, or left out to switch it.
export function toggleProfileMenu(open) {
  const menu = $("profileMenu");
  if (!menu) return;
  const shown = open ?? menu.classList.contains("hidden");
  show(menu, shown);
  $("profileButton")?.setAttribute("aria-expanded", String(shown));
}

function openRename() {
  toggleProfileMenu(false);
  const dialog = $("profileNameDialog");
  const field = $("profileNameInput");
  if (!dialog || !field) return;
  field.value = profileDisplayName();
  showDialog(dialog);
  field.select();
}

function saveRename() {
  const field = $("profileNameInput");
  const name = cutText(String(field ? field.value : "").trim(), kDisplayNameMax);
  const saved = name ? writeText(localStorage, displayNameKey(), name) : removeKey(localStorage, displayNameKey());
  if (saved === false) fire("toast", "Could not save the display name.");
  hideDialog("profileNameDialog");
  callGuarded(renderAccount);
}

function pickPicture() {
  if (!auth.session) {
    fire("toast", "Sign in to change your profile picture.");
    return;
  }
  $("profilePictureInput")?.click();
}

async function squareJpeg(file) {
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const side = Math.min(image.naturalWidth, image.naturalHeight);
    const canvas = document.createElement("canvas");
    canvas.width = 96;
    canvas.height = 96;
    canvas.getContext("2d").drawImage(image, (image.naturalWidth - side) / 2, (image.naturalHeight - side) / 2,
      side, side, 0, 0, 96, 96);
    return canvas.toDataURL("image/jpeg", 0.65);
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function takePicture(file) {
  if (!file) return;
  if (!kAvatarTypes.includes(file.type) || file.size > kAvatarMaxBytes) {
    fire("toast", "Choose a JPG, PNG or WebP image under 10 MB.");
    return;
  }
  try {
    const avatar = await squareJpeg(file);
    const { data, error } = await authClient().auth.updateUser({ data: { quorindel_avatar: avatar } });
    if (error) throw error;
    if (data && data.user && auth.session) auth.session = { ...auth.session, user: data.user };
    callGuarded(renderAccount);
    fire("toast", "Profile picture updated.");
  } catch (error) {
    fire("toast", `Could not update your picture: ${friendlyAuthError(error)}`);
  }
}

// --- wiring -------------------------------------------------------------------------

export function installDevices(pageLifetime) {
  lifetime = pageLifetime;
  const on = (id, type, handler) => {
    const node = $(id);
    if (node) lifetime.listen(node, type, handler);
  };
  on("devLogoutOthers", "click", () => logoutOtherDevices());
  on("devHistoryOpen", "click", () => openHistory());
  on("devHistoryClose", "click", () => hideDialog("devHistoryDialog"));
  on("profileRename", "click", () => openRename());
  on("profileNameCancel", "click", () => hideDialog("profileNameDialog"));
  on("profileNameForm", "submit", (event) => {
    event.preventDefault();
    saveRename();
  });
  on("profilePictureButton", "click", () => pickPicture());
  // The picture is kept in the account: a build without sign-in has none.
  $("profilePictureButton")?.closest(".profile-row")?.classList.toggle("hidden", !authConfigured());
  on("profilePictureInput", "change", (event) => {
    const input = event.target;
    takePicture(input.files && input.files[0]);
    input.value = "";
  });
  // Opening the settings loads the list when signed in, else only renders it.
  on("settingsTab", "click", () => (signedIn() ? loadDevices() : renderDevices()));
  renderDevices();
}

export { agoLabel };
