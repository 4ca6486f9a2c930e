// Sign-in to the hosted backend: the backend client (its session kept in the
// desktop's secret store, never in local storage), the gate that runs first
// at boot, the sign-in screen with its form and wait views, the web hand-off
// with PKCE, the URL-scheme callback, the reaction to auth state changes,
// the tutor token's refresh and the account's sign-out from this computer.
import {
  callbackError,
  callbackParams,
  checkHandoff,
  emailLooksValid,
  friendlyAuthError,
  handoffUrl,
  kHandoffKey,
  kInvalidHandoff,
  pkceChallenge,
  randomBase64url,
  refreshAllowed,
} from "../../lib/auth-logic.js";
import { readText, removeKey, writeText } from "../../lib/storage.js";
import { $, delegate, el, hide, setText, show, dbg, pageState, startCloudSync, callGuarded, fire, commands } from "../base/base.js";
import { renderAccount } from "./account-card.js";
import { accountSignIn } from "../models/models.js";

const kStorageKey = "tessaline.auth";
const kOfflineKey = "tessaline.offline";
const kRefreshEveryMs = 900000;
const kRefreshEvents = ["TOKEN_REFRESHED", "SIGNED_IN", "INITIAL_SESSION"];

// The page-wide account state.
export const auth = {
  client: null,
  session: null,
  mode: "login",
  waitingEmail: "",
  gateResolve: null,
  device: null,
  heartbeat: null,
  devices: [],
  browserPending: false,
};
export const authFlags = { deviceSigningOut: false };

let lifetime = null;
let AUTHCFG = {};
let lastAuthAttempt = null;
let lastRefreshAt = 0;
let devicesApi = { registerDevice: async () => {}, stopHeartbeat: () => {} };

function session() {
  return auth.session;
}

// --- the client -----------------------------------------------------------------

// The client library's storage: the shell's secret store, else (a page
// without the shell) memory for this page only.
function secretSessionStorage() {
  const secure = window.__SHELL__ && window.__SHELL__.secureStorage;
  if (secure) return secure;
  const memory = new Map();
  return {
    getItem: async (key) => (memory.has(key) ? memory.get(key) : null),
    setItem: async (key, value) => void memory.set(key, String(value)),
    removeItem: async (key) => void memory.delete(key),
  };
}

export function authConfigured() {
  return Boolean(
    AUTHCFG.SUPABASE_URL && AUTHCFG.SUPABASE_ANON_KEY && window.supabase && typeof window.supabase.createClient === "function",
  );
}

export function authClient() {
  if (!authConfigured()) return null;
  if (!auth.client) {
    auth.client = window.supabase.createClient(AUTHCFG.SUPABASE_URL, AUTHCFG.SUPABASE_ANON_KEY, {
      auth: {
        flowType: "pkce",
        persistSession: true,
        autoRefreshToken: true,
        detectSessionInUrl: false,
        storageKey: kStorageKey,
        storage: secretSessionStorage(),
      },
    });
  }
  return auth.client;
}

// --- the gate -------------------------------------------------------------------

export async function authGate() {
  callGuarded(renderAccount);
  if (!authConfigured()) {
    syncAuthButtons();
    return;
  }
  const client = authClient();
  await listenForCallbacks();
  client.auth.onAuthStateChange((event, next) => {
    // The library holds its lock while it notifies: work that calls it again runs later.
    lifetime.timeout(() => onAuthStateChange(event, next), 0);
  });
  lifetime.listen(window, "focus", () => {
    if (session()) refreshTutorSession(false);
  });
  lifetime.interval(() => {
    if (session() && document.visibilityState === "visible") refreshTutorSession(false);
  }, kRefreshEveryMs);

  try {
    const { data } = await client.auth.getSession();
    auth.session = data ? data.session : null;
  } catch (error) {
    console.warn("Could not read the saved sign-in:", error);
    auth.session = null;
  }
  callGuarded(renderAccount);
  if (session() || readText(sessionStorage, kOfflineKey) === "1") {
    if (session()) devicesApi.registerDevice();
    return;
  }
  hide("launchScreen");
  syncAuthButtons();
  setAuthError("");
  hide("authLinkForm");
  showAuthForm();
  show("authScreen");
  return new Promise((resolve) => {
    auth.gateResolve = resolve;
  });
}

async function listenForCallbacks() {
  const shell = window.__SHELL__ || {};
  try {
    const handleAll = (payload) => {
      const urls = Array.isArray(payload) ? payload : [payload];
      for (const url of urls) authHandleUrl(url);
    };
    if (shell.event && typeof shell.event.listen === "function") {
      const unlisten = await shell.event.listen("deep-link://new-url", (event) => handleAll(event.payload));
      if (typeof unlisten === "function") lifetime.add(unlisten);
    } else if (shell.deepLink && typeof shell.deepLink.onOpenUrl === "function") {
      await shell.deepLink.onOpenUrl(handleAll);
    }
    const current = shell.deepLink && typeof shell.deepLink.getCurrent === "function"
      ? await shell.deepLink.getCurrent()
      : await shell.invoke("plugin:deep-link|get_current");
    for (const url of current || []) await authHandleUrl(url);
  } catch (error) {
    console.warn("Sign-in links from the browser are unavailable:", error);
  }
}

export function finishAuthGate() {
  hide("authScreen");
  const resolve = auth.gateResolve;
  auth.gateResolve = null;
  if (resolve) resolve();
  callGuarded(startCloudSync);
}

export function showAuthScreenAfterSignOut() {
  hide("workspace");
  showAuthForm();
  show("authScreen");
  auth.gateResolve = () => show("workspace");
}

function chooseOffline() {
  writeText(sessionStorage, kOfflineKey, "1");
  finishAuthGate();
}

async function onAuthStateChange(event, next) {
  auth.session = next || null;
  if (event === "SIGNED_IN") authFlags.deviceSigningOut = false;
  callGuarded(renderAccount);
  const token = next && next.access_token;
  if (pageState.runtimeReady && token && kRefreshEvents.includes(event)) {
    try {
      await commands.refreshTutorToken({ accessToken: token });
    } catch {
      fire("toast", "Tutor connection could not refresh. Please sign in again.");
    }
  }
  if (next && kRefreshEvents.includes(event)) {
    devicesApi.registerDevice();
    callGuarded(startCloudSync);
    if (auth.gateResolve) finishAuthGate();
  }
  if (event === "SIGNED_OUT") {
    devicesApi.stopHeartbeat();
    if (pageState.runtimeReady) accountSignIn.signedOutWhileRunning();
    else if ($("authScreen")?.classList.contains("hidden") && !auth.gateResolve) showAuthScreenAfterSignOut();
  }
}

// --- the screen -------------------------------------------------------------------

export function syncAuthButtons() {
  show("authOffline", !authConfigured());
  const email = AUTHCFG.AUTH_EMAIL === true;
  show("authEmailBtn", email);
  if (!email) hide("authLinkForm");
}

export function setAuthError(text) {
  setText("authError", text);
  show("authError", Boolean(text));
}

export function setAuthBusy(busy, which) {
  const screen = $("authScreen");
  if (screen) screen.toggleAttribute("data-busy", Boolean(busy));
  const controls = { google: "authGoogle", email: "authEmailBtn", link: "authSubmit" };
  for (const [name, id] of Object.entries(controls)) {
    const control = $(id);
    if (!control) continue;
    control.disabled = Boolean(busy);
    control.classList.toggle("busy", Boolean(busy) && which === name);
  }
  const field = $("authEmail");
  if (field) field.disabled = Boolean(busy);
}

export function showAuthForm() {
  const screen = $("authScreen");
  if (screen) {
    screen.dataset.state = "form";
    delete screen.dataset.wait;
  }
  auth.browserPending = false;
  setAuthBusy(false);
}

export function showAuthWait(kind, address) {
  const screen = $("authScreen");
  if (!screen) return;
  screen.dataset.state = "wait";
  screen.dataset.wait = kind;
  const browser = kind === "browser";
  setText("authWaitHeading", browser ? "Finish in your browser" : "Check your email");
  const text = $("authWaitText");
  if (text) {
    if (browser) {
      text.textContent =
        "We opened the sign-in page in your browser. Sign in or create your account there, and it brings you straight back here.";
    } else {
      text.replaceChildren(
        document.createTextNode("We sent a sign-in link to "),
        el("strong", "", address || ""),
        document.createTextNode(". Open it on this computer and you’ll come right back to your shelf."),
      );
    }
  }
  setText("authWaitStatus", browser ? "Waiting for the browser…" : "Waiting for you to open the link…");
  setText("authResend", browser ? "Open the browser again" : "Resend link");
  setText("authBack", browser ? "Back" : "Use a different email");
}

// --- signing in -----------------------------------------------------------------

export async function openExternal(url) {
  const shell = window.__SHELL__ || {};
  try {
    if (shell.opener && typeof shell.opener.openUrl === "function") {
      await shell.opener.openUrl(url);
      return;
    }
  } catch (error) {
    console.warn("The opener could not open the sign-in page:", error);
  }
  try {
    if (typeof shell.invoke === "function") {
      await shell.invoke("plugin:shell|open", { path: url });
      return;
    }
  } catch (error) {
    console.warn("The shell could not open the sign-in page:", error);
  }
  window.open(url, "_blank", "noopener");
}

export async function startWebHandoff(via) {
  const verifier = randomBase64url(32);
  const state = randomBase64url(16);
  const challenge = await pkceChallenge(verifier);
  writeText(sessionStorage, kHandoffKey, JSON.stringify({ verifier, state, at: Date.now() }));
  return handoffUrl(AUTHCFG.AUTH_WEB_URL, { via, redirect: AUTHCFG.AUTH_REDIRECT, state, challenge });
}

async function openInBrowser(url) {
  lastAuthAttempt = { address: "", run: () => openExternal(url) };
  auth.browserPending = true;
  showAuthWait("browser");
  await openExternal(url);
}

export async function authContinue(via) {
  const client = authClient();
  if (auth.browserPending || !client) return;
  setAuthError("");
  setAuthBusy(true, via);
  try {
    if (AUTHCFG.AUTH_WEB_URL) {
      await openInBrowser(await startWebHandoff(via));
    } else if (via === "google") {
      const { data, error } = await client.auth.signInWithOAuth({
        provider: "google",
        options: { redirectTo: AUTHCFG.AUTH_REDIRECT, skipBrowserRedirect: true, queryParams: { prompt: "select_account" } },
      });
      if (error) throw error;
      await openInBrowser(data.url);
    } else {
      show("authLinkForm");
      lifetime.timeout(() => $("authEmail")?.focus(), 20);
    }
  } catch (error) {
    showAuthForm();
    setAuthError(friendlyAuthError(error));
  } finally {
    if (!auth.browserPending) setAuthBusy(false);
  }
}

export async function authLinkSubmit() {
  const client = authClient();
  if (!client) return;
  const field = $("authEmail");
  const address = String(field ? field.value : "").trim();
  if (!emailLooksValid(address)) {
    setAuthError("Enter a valid email address.");
    field?.focus();
    return;
  }
  setAuthError("");
  setAuthBusy(true, "link");
  try {
    const send = async () => {
      const { error } = await client.auth.signInWithOtp({
        email: address,
        options: { emailRedirectTo: AUTHCFG.AUTH_REDIRECT, shouldCreateUser: true },
      });
      if (error) throw error;
    };
    await send();
    lastAuthAttempt = { address, run: send };
    auth.waitingEmail = address;
    showAuthWait("link", address);
  } catch (error) {
    setAuthError(friendlyAuthError(error));
  } finally {
    setAuthBusy(false);
  }
}

async function authResend() {
  if (!lastAuthAttempt) return;
  try {
    await lastAuthAttempt.run();
    fire("toast", lastAuthAttempt.address ? `Sent again to ${lastAuthAttempt.address}.` : "Opened the browser again.");
  } catch (error) {
    showAuthForm();
    setAuthError(friendlyAuthError(error));
  }
}

function authBack() {
  showAuthForm();
  const form = $("authLinkForm");
  if (form && !form.classList.contains("hidden")) {
    $("authEmail")?.focus();
    $("authEmail")?.select();
  } else {
    $("authGoogle")?.focus();
  }
}

// The reason a failed function call gives in its body, else its own text.
async function functionError(error) {
  const context = error && error.context;
  if (context && typeof context.json === "function") {
    try {
      const body = await context.json();
      if (body && (body.error || body.message)) return new Error(String(body.error || body.message));
    } catch {
      // Not JSON: the library's text stays.
    }
  }
  return error;
}

export async function redeemHandoff(code, state) {
  const client = authClient();
  const verifier = checkHandoff(readText(sessionStorage, kHandoffKey), state, Date.now());
  const { data, error } = await client.functions.invoke("desktop-handoff", {
    body: { action: "redeem", code, code_verifier: verifier },
  });
  if (error) throw await functionError(error);
  if (!data || !data.access_token || !data.refresh_token) throw new Error(kInvalidHandoff);
  removeKey(sessionStorage, kHandoffKey);
  const { error: setError } = await client.auth.setSession({
    access_token: data.access_token,
    refresh_token: data.refresh_token,
  });
  if (setError) throw setError;
}

export async function authHandleUrl(url) {
  const client = authClient();
  if (!client || !url) return;
  const params = callbackParams(url);
  if (!params) return;
  auth.browserPending = false;
  const problem = callbackError(params);
  if (problem !== null) {
    showAuthForm();
    setAuthError(problem);
    return;
  }
  setText("authWaitStatus", "Signing you in…");
  try {
    if (params.has("handoff")) {
      await redeemHandoff(params.get("handoff"), params.get("state"));
    } else if (params.has("code")) {
      const { error } = await client.auth.exchangeCodeForSession(params.get("code"));
      if (error) throw error;
    }
  } catch (error) {
    showAuthForm();
    setAuthError(friendlyAuthError(error));
  }
}

// --- the tutor token --------------------------------------------------------------

export async function syncTutorSession(forceRefresh = false) {
  const client = authClient();
  if (!client) return;
  const { data, error } = forceRefresh ? await client.auth.refreshSession() : await client.auth.getSession();
  if (error) throw error;
  const current = data && data.session;
  if (!current || !current.access_token) throw new Error("Please sign in again to use the tutor.");
  auth.session = current;
  await commands.refreshTutorToken({ accessToken: current.access_token });
}

export async function refreshTutorSession(force = true) {
  const client = authClient();
  if (!client || !refreshAllowed(force, lastRefreshAt, Date.now())) return false;
  try {
    const { data, error } = await client.auth.refreshSession();
    const next = data && data.session;
    if (error || !next || !next.access_token) return false;
    lastRefreshAt = Date.now();
    auth.session = next;
    callGuarded(renderAccount);
    if (pageState.runtimeReady) await commands.refreshTutorToken({ accessToken: next.access_token });
    return true;
  } catch {
    return false;
  }
}

// --- signing out ------------------------------------------------------------------

// The account card's button while signed out: the form, with a gate that
// only waits for the next sign-in.
export function openSignInForm() {
  syncAuthButtons();
  setAuthError("");
  showAuthForm();
  show("authScreen");
  auth.gateResolve = () => {};
}

// --- wiring -------------------------------------------------------------------------

export function installAuth(pageLifetime, devices) {
  lifetime = pageLifetime;
  accountSignIn.renewsWith(refreshTutorSession);
  AUTHCFG = window.TESSALINE_CONFIG || {};
  devicesApi = devices;
  const actions = {
    google: () => authContinue("google"),
    email: () => authContinue("email"),
    offline: () => chooseOffline(),
    resend: () => authResend(),
    back: () => authBack(),
  };
  delegate(lifetime, document, "click", "[data-auth]", (event, control) => {
    if (!control.disabled) actions[control.dataset.auth]?.();
  });
  const form = $("authLinkForm");
  if (form) lifetime.listen(form, "submit", (event) => {
    event.preventDefault();
    authLinkSubmit();
  });
  dbg("sign-in layer ready: " + (authConfigured() ? "backend configured" : "no hosted backend"));
}
