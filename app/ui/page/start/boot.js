// Boot and the study-session start: the gates, the session start with its
// follow-up calls and storage scope, the start-up screen's texts and retry,
// and the ways the session ends from the page (log out, delete local data,
// sign-out).
import { hotkeyNames } from "../../lib/keys.js";
import { launchFailureMessage } from "../../lib/error-display.js";
import { startToastText } from "../../lib/start-message.js";
import { libraryScope, readJson, readText, writeJson, writeText } from "../../lib/storage.js";
import { groupVoices } from "../../lib/voices.js";
import { $, el, enable, hide, isMacDesktop, setText, show, hideDialog, showDialog, dbg, pageState, accountDataKey, startCloudSync, requestCloudSync, flushCloudSync, fire, fireGuarded, callGuarded, commands } from "../base/base.js";
import { startPolling, stopPolling } from "../poll/poll.js";
import { pinsForget } from "../reader/reader.js";
import { notesForgetAll } from "../notes/notes.js";
import { applySpeed, applyVolume, renderDevices, markCurrentDeviceLoggedOut, openSignInForm, toggleProfileMenu, auth, authClient } from "../account/account.js";
import { closeLayers } from "../study/study.js";
import { kLastLibraryKey, loadHistory } from "../library/library.js";
import { buildVoiceGrid, fillWelcomeModel, keepWelcomeModel, showTutorModelSetting, storedTutorModel } from "../settings/settings.js";
import { accountSignIn, library, studySession } from "../models/models.js";

const kSlowStartMs = 30000;
const kSlowStartHint =
  " This is taking longer than expected. Check your connection and microphone permission; if it does not continue, quit and reopen Quorindel.";
const kFlushWaitMs = 12000;
const kLaunchHeading = "Opening your study space…";
const kLaunchMessage = "Loading your local voice and study library.";

let lifetime = null;

export function installBoot(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.add(accountSignIn.on("signedOut", () => stopAndReloadAfterSignOut()));
  const form = $("welcomeForm");
  if (form)
    lifetime.listen(form, "submit", (event) => {
      event.preventDefault();
      startStudying();
    });
}

function config() {
  return window.TESSALINE_CONFIG || {};
}

function authSession() {
  return auth.session ? auth.session : null;
}

// --- gates ------------------------------------------------------------------

// Sign-in, model setup and update checks belong to later layers; until one
// replaces it, each gate lets boot through at once.
export const authGate = async () => {};
export const modelSetupGate = async () => {};
export const distStartBackgroundChecks = () => {};

export async function runGateSequence() {
  dbg("Starting authGate()...");
  try {
    await fire("authGate");
    await fire("modelSetupGate");
    fire("distStartBackgroundChecks");
    await checkStartup();
  } catch (error) {
    dbg("CRITICAL STARTUP FAILURE: " + (error && error.stack ? error.stack : String(error)));
  }
}

export async function checkStartup() {
  show("launchScreen");
  hide("welcome");
  let saved;
  try {
    saved = await commands.hasSavedKey();
  } catch (error) {
    setText("launchHeading", "Could not check your saved connection");
    setText("launchMessage", String(error));
    show("launchRetry");
    fire("setStatus", "Connection needs attention");
    return;
  }
  pageState.savedKeyPresent = Boolean(saved);
  updateProfileState();
  if (pageState.savedKeyPresent || authSession()) {
    await startRuntime(true);
    return;
  }
  showWelcome();
  fire("setStatus", "Setup needed");
}

// --- the first-run screen -------------------------------------------------------

// Without a signed-in account the tutor needs the learner's own key: the
// first-run screen asks for it until one is saved.
function keyNeeded() {
  return !authSession() && !pageState.savedKeyPresent;
}

function showKeyError(text) {
  setText("keyError", text);
  show("keyError", Boolean(text));
}

function showWelcome() {
  hide("launchScreen");
  show("welcome");
  show("keyField", keyNeeded());
  fillWelcomeModel();
  showKeyError("");
}

// "Start studying": saves the key typed on the first-run screen, when one
// is asked for, then opens the session.
export async function startStudying() {
  const button = $("saveKey");
  if (!button || button.disabled) return;
  showKeyError("");
  if (keyNeeded()) {
    const input = $("apiKeyInput");
    button.disabled = true;
    try {
      await commands.saveApiKey({ apiKey: input ? input.value : "" });
    } catch (error) {
      showKeyError(String(error));
      input?.focus();
      return;
    } finally {
      button.disabled = false;
    }
    if (input) input.value = "";
    keepWelcomeModel();
    pageState.savedKeyPresent = true;
    hide("keyField");
    updateProfileState();
  }
  await startRuntime(false);
}

export function retryLaunch() {
  hide("launchRetry");
  setText("launchHeading", kLaunchHeading);
  setText("launchMessage", kLaunchMessage);
  return startRuntime(true);
}

// --- the session start ---------------------------------------------------------

// Appearance, shelves, book looks and the pause key of the new scope; the
// layers that own them extend this.
export function applyScopedPreferences() {}

function storedSpeed() {
  const speed = Number.parseFloat(readText(localStorage, accountDataKey("tessaline.speed"), ""));
  return Number.isFinite(speed) && speed !== 0 ? speed : 1;
}

function storedVolume() {
  const volume = Number.parseFloat(readText(localStorage, accountDataKey("tessaline.volume"), ""));
  return Number.isFinite(volume) ? volume : 100;
}

export async function startRuntime(fromStartup) {
  if (pageState.runtimeReady) {
    hide("launchScreen");
    hide("welcome");
    show("workspace");
    return;
  }
  const button = $("saveKey");
  if (!button || button.disabled) return;
  const label = button.textContent;
  button.disabled = true;
  button.textContent = fromStartup ? "Loading…" : "Connecting…";
  let cancelHint = () => {};
  try {
    if (fromStartup) {
      setText("launchHeading", kLaunchHeading);
      setText("launchMessage", "Connecting to your saved tutor and loading the local voice.");
    }
    fire("setStatus", fromStartup ? "Loading your saved connection…" : "Connecting your tutor…");
    if (fromStartup) {
      cancelHint = lifetime.timeout(() => {
        if (pageState.runtimeReady) return;
        const message = $("launchMessage");
        if (message) message.textContent += kSlowStartHint;
      }, kSlowStartMs);
    }
    fire("setStatus", "Loading local voice models…");
    if (fromStartup) setText("launchMessage", "Loading voice models, audio, and your study library…");
    try {
      await openSession(fromStartup);
    } catch (error) {
      if (fromStartup) {
        console.error("Could not open study space:", error);
        dropLastLibrary();
        setText("launchHeading", "Could not open your study space");
        setText("launchMessage", launchFailureMessage(String(error)));
        show("launchRetry");
        fire("setStatus", "Connection needs attention");
      } else {
        fire("setStatus", "Setup needed");
        fire("toast", String(error));
      }
    }
  } finally {
    cancelHint();
    button.disabled = false;
    button.textContent = label;
  }
}

// The shelves as the library last listed them, drawn while the session
// opens: the start-up screen stays in front of the workspace for the page
// (which is inert under it) but shows nothing, so the learner sees their
// books at once; the session's own listing then replaces them. Only a
// listing of this account's library (or of the one library every account
// shares) is drawn. Answers whether it drew.
function drawLastLibrary(userId) {
  const last = readJson(localStorage, kLastLibraryKey, null);
  if (!last || !Array.isArray(last.books) || last.books.length === 0) return false;
  if (last.scope !== "" && last.scope !== libraryScope(false, userId)) return false;
  pageState.activeLibraryScope = last.scope;
  fire("applyScopedPreferences");
  library.replace(last.books);
  $("launchScreen")?.classList.add("under-library");
  show("workspace");
  return true;
}

function dropLastLibrary() {
  if (!$("launchScreen")?.classList.contains("under-library")) return;
  $("launchScreen").classList.remove("under-library");
  hide("workspace");
}

async function openSession(fromStartup) {
  const session = authSession();
  const userId = session && session.user ? session.user.id : null;
  const accessToken = session ? session.access_token || null : null;
  if (fromStartup) callGuarded(drawLastLibrary, userId);
  const started = await commands.startRuntime({
    accountId: userId ?? null,
    accessToken,
    gatewayKey: config().SUPABASE_ANON_KEY || null,
    tutorModel: storedTutorModel() || null,
  });
  if (fromStartup) setText("launchMessage", "Finishing your study space…");
  if (accessToken) await commands.refreshTutorToken({ accessToken });
  const legacy = await commands.legacyLibraryActive();
  pageState.activeLibraryScope = libraryScope(legacy === true, userId);
  fire("applyScopedPreferences");
  pageState.runtimeReady = true;
  applySpeed(storedSpeed(), false);
  applyVolume(storedVolume());
  pageState.savedKeyPresent = Boolean(await commands.hasSavedKey());
  updateProfileState();

  for (const id of ["talkButton", "pauseButton", "resumeButton"]) enable(id, false);
  // The workspace comes on screen with the books on its shelves: it is laid
  // out unseen behind the start-up screen while the library loads, so no
  // empty shelf stands in for them first (the last listed ones stay).
  const workspace = $("workspace");
  if (workspace && !$("launchScreen")?.classList.contains("under-library")) workspace.style.visibility = "hidden";
  show("workspace");
  try {
    await library.reload();
  } finally {
    fire("setStatus", "Ready", true);
    if (workspace) workspace.style.visibility = "";
    $("launchScreen")?.classList.remove("under-library");
    hide("launchScreen");
    hide("welcome");
  }
  const startText = startToastText(started);
  if (startText) fire("toast", startText);

  await fillVoices();
  await fillHoldKey();
  await loadHistory();
  callGuarded(startCloudSync);
  startPolling();
}

async function fillVoices() {
  const voices = await commands.voices();
  const select = $("voiceSelect");
  if (select) {
    select.replaceChildren();
    for (const group of groupVoices(voices)) {
      const optgroup = document.createElement("optgroup");
      optgroup.label = group.heading;
      for (const voice of group.voices) {
        const option = el("option", null, voice.label);
        option.value = voice.id;
        optgroup.append(option);
      }
      select.append(optgroup);
    }
  }
  const selected = await commands.selectedVoice();
  if (select) select.value = String(selected ?? "");
  const key = accountDataKey("tessaline.cloud.voice");
  if (!readText(localStorage, key, "")) writeText(localStorage, key, String(selected ?? ""));
  buildVoiceGrid();
}

async function fillHoldKey() {
  const codes = await commands.selectedHotkey();
  const list = Array.isArray(codes) ? codes : [];
  pageState.hotkeyKeys = hotkeyNames(list, isMacDesktop());
  const key = accountDataKey("tessaline.cloud.ask-shortcut");
  const stored = readJson(localStorage, key, null);
  if (!(Array.isArray(stored) && stored.length === 1)) writeJson(localStorage, key, [list[0] ?? 0]);
  const names = pageState.hotkeyKeys.join(" + ");
  const rebind = $("rebindButton");
  if (rebind) rebind.replaceChildren(el("kbd", null, names), el("span", null, "Change keys"));
  setText($("talkButton")?.querySelector(".talk-hint"), "or hold " + names);
}

// --- the profile menu -------------------------------------------------------------

export function updateProfileState() {
  const logout = $("profileLogout");
  if (logout) logout.disabled = !(authSession() || pageState.savedKeyPresent);
  let description = "Your study data stays on this computer.";
  if (pageState.runtimeReady) description = "Connected · your study data stays on this computer.";
  else if (pageState.savedKeyPresent) description = "A key is saved on this computer.";
  setText("profileDescription", description);
}

export function openSettings() {
  toggleProfileMenu(false);
  closeLayers();
  hide("recentCard");
  show("settingsView");
  for (const item of document.querySelectorAll(".side-tab, #collectionNav [aria-current]")) {
    item.classList.remove("active");
    item.removeAttribute("aria-current");
    if (item.classList.contains("side-tab")) item.setAttribute("aria-selected", "false");
  }
  $("settingsTab")?.classList.add("active");
  callGuarded(showTutorModelSetting);
  callGuarded(renderDevices);
}

export function syncNow() {
  toggleProfileMenu(false);
  callGuarded(requestCloudSync);
}

function endSessionInPage() {
  pageState.runtimeReady = false;
  stopPolling();
}

function resetStudyControls() {
  for (const id of ["talkButton", "pauseButton", "resumeButton"]) enable(id, false);
  const study = $("visualButton");
  if (study) {
    hide(study);
    study.disabled = true;
    study.classList.remove("has-active-study");
  }
}

// The account card's button: log out while signed in, else the sign-in form.
export async function accountAction() {
  if (!authSession()) return openSignInForm();
  if (!window.confirm("Log out of your account on this computer? Your books and notes stay here.")) return;
  await logOut();
}

export async function logOut() {
  try {
    if (authSession()) {
      const flushed = await Promise.race([
        Promise.resolve(flushCloudSync()).then((ok) => ok !== false, () => false),
        delay(kFlushWaitMs, false),
      ]);
      if (!flushed) fire("toast", "Some changes remain on this computer and will sync when you sign back in.");
      await markCurrentDeviceLoggedOut();
      const client = authClient();
      if (client) await client.auth.signOut({ scope: "local" });
      toggleProfileMenu(false);
      return;
    }
    if (!pageState.savedKeyPresent) return;
    await commands.forgetSavedKey();
    endSessionInPage();
    pageState.savedKeyPresent = false;
    toggleProfileMenu(false);
    hide("workspace");
    showWelcome();
    resetStudyControls();
    updateProfileState();
    fire("setStatus", "Logged out");
    fire("toast", "Logged out. Your library and saved progress remain on this computer.");
  } catch (error) {
    fire("toast", String(error));
  }
}

function delay(ms, value) {
  return new Promise((resolve) => lifetime.timeout(() => resolve(value), ms));
}

export function openDeleteLocalData() {
  toggleProfileMenu(false);
  showDialog("deleteProfileOverlay");
}

export function closeDeleteLocalData() {
  hideDialog("deleteProfileOverlay");
}

export async function deleteLocalData() {
  const button = $("confirmDeleteProfile");
  if (button) {
    button.disabled = true;
    button.textContent = "Deleting…";
  }
  try {
    await commands.deleteLocalProfile();
    endSessionInPage();
    pageState.savedKeyPresent = false;
    callGuarded(notesForgetAll);
    callGuarded(pinsForget);
    library.forget();
    studySession.reset();
    $("recentBooks")?.replaceChildren();
    $("recentHistory")?.replaceChildren();
    hide("recentCard");
    $("answerLog")?.replaceChildren();
    hide("spokenAnswer");
    hide("sessionMap");
    resetStudyControls();
    setText("pageNumber", "—");
    setText("sentenceLabel", "Your narration will appear here.");
    setText("bookTitle", "Ready when you are");
    setText("bookMeta", "Import a document to begin.");
    hide("workspace");
    showWelcome();
    closeDeleteLocalData();
    updateProfileState();
    fire("setStatus", "Local data deleted");
    fire("toast", "Local profile data deleted. Downloaded voice models remain installed.");
  } catch (error) {
    fire("toast", String(error));
  } finally {
    if (button) {
      button.disabled = false;
      button.textContent = "Delete local data";
    }
  }
}

// The backend reported a sign-out while the session runs: stop it and reload
// the page, which starts the gates afresh for the next account.
export function stopAndReloadAfterSignOut() {
  endSessionInPage();
  hide("workspace");
  show("authScreen");
  lifetime.timeout(() => {
    Promise.resolve(commands.stopRuntime())
      .catch((error) => console.warn("stop_runtime:", error))
      .finally(() => window.location.reload());
  }, 0);
}
