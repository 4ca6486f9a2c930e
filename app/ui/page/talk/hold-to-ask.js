// Hold-to-ask: the on-screen hold controls, the window's key fallback for
// the hold key, and the capture of a new hold key. A release is always sent
// after its press has been answered, and a failed press never leaves the
// hold down.
import { comboVk, eventVk, holdKeyRefusal, keyName } from "../../lib/keys.js";
import { readJson, writeJson } from "../../lib/storage.js";
import { $, delegate, el, isMacDesktop, isWindowsDesktop, setText, pageState, fire, callGuarded, queueCloudSync, accountDataKey, provide, commands } from "../base/base.js";
import { applyTalkLook, canAskQuestionNow } from "../poll/poll.js";
import { readingUi, pauseToggle as pauseToggleFromReadingSettings } from "../settings/settings.js";

const kNotReady = "Wait for the study to be ready before asking a question.";
const kHoldControls = "#talkButton, #visualInterruptButton, [data-hold-to-ask]";

// The on-screen hold and the key fallback (exported for the other layers
// and for inspection in tests).
export const holdState = { pressed: false, holdPointerId: null, holdStartPromise: null, holdReleasing: false };
export const fallbackState = { fallbackKeyHeld: false, fallbackStart: null, fallbackQuizHeld: false };
let captureBusy = false;

const isLinuxDesktop = () => /Linux|X11/.test(navigator.userAgent) && !/Android/.test(navigator.userAgent);

// Where the core shares one key state between its own shortcut and the
// page's forwarded key events. The Linux desktop takes this road too: the
// core names its hold key and dedupes a press seen twice.
export function forwardsHoldKey() {
  return isMacDesktop() || isWindowsDesktop() || isLinuxDesktop();
}

// Where the core names the hold key itself, so only a letter, digit or F1
// to F12 can be chosen.
function namedKeysOnly() {
  return isMacDesktop() || isLinuxDesktop();
}

export function installHoldToAsk(lifetime) {
  provide("holdAnswerMode", () => false);
  delegate(lifetime, document, "pointerdown", kHoldControls, (event, control) => holdStart(event, control));
  lifetime.listen(window, "pointerup", (event) => endQuestionHold(event));
  lifetime.listen(window, "pointercancel", (event) => endQuestionHold(event));
  delegate(lifetime, document, "lostpointercapture", kHoldControls, (event) => endQuestionHold(event));
  // Capture first: while a new key is captured, no other listener sees keys.
  lifetime.listen(window, "keydown", onCaptureKey, true);
  lifetime.listen(window, "keydown", onHoldKeyDown, true);
  lifetime.listen(window, "keyup", onHoldKeyUp, true);
  lifetime.listen(window, "blur", () => {
    if (fallbackState.fallbackKeyHeld) releaseFallback();
    if (holdState.pressed) endQuestionHold(null);
  });
  const rebind = $("rebindButton");
  if (rebind) lifetime.listen(rebind, "click", () => startHoldKeyCapture());
  for (const id of ["pauseButton", "resumeButton"]) {
    const button = $(id);
    if (button) lifetime.listen(button, "click", () => pauseToggle());
  }
}

// --- looks ----------------------------------------------------------------------

export function setTalkButtonState(mode, label) {
  applyTalkLook(mode, label);
}

export function showListeningHud(title, hint, look) {
  setTalkButtonState(look === "thinking" ? "thinking" : "listening", title);
}

export function hideListeningHud() {
  setTalkButtonState("resting");
}

function markPressed(on) {
  $("talkButton")?.setAttribute("aria-pressed", String(Boolean(on)));
}

// --- the on-screen hold ----------------------------------------------------------

export function holdStart(event, control = null) {
  if (!pageState.runtimeReady || holdState.pressed || holdState.holdReleasing) return;
  if (event && typeof event.button === "number" && event.button !== 0) return;
  if (!canAskQuestionNow()) {
    fire("toast", kNotReady);
    return;
  }
  const target = control ?? event?.currentTarget ?? null;
  if (target && event && event.pointerId !== undefined && target.setPointerCapture) {
    try {
      target.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic or finished pointer cannot be captured; the window still sees its release.
    }
  }
  holdState.pressed = true;
  holdState.holdPointerId = event && event.pointerId !== undefined ? event.pointerId : null;
  markPressed(true);
  setTalkButtonState("listening");
  setText("transcript", "Listening…");
  holdState.holdStartPromise = Promise.resolve(commands.holdDown()).then(
    () => true,
    (error) => {
      holdState.pressed = false;
      markPressed(false);
      setTalkButtonState("resting");
      fire("toast", String(error));
      return false;
    },
  );
}

export async function endQuestionHold(event) {
  if (!holdState.pressed) return;
  const pointer = event && event.pointerId !== undefined ? event.pointerId : null;
  if (pointer !== null && holdState.holdPointerId !== null && pointer !== holdState.holdPointerId) return;
  holdState.pressed = false;
  markPressed(false);
  setTalkButtonState("thinking");
  holdState.holdReleasing = true;
  const pressed = await holdState.holdStartPromise;
  try {
    if (pressed) await commands.holdUp();
  } catch (error) {
    setTalkButtonState("resting");
    fire("toast", String(error));
  } finally {
    holdState.holdReleasing = false;
    holdState.holdStartPromise = null;
  }
}

// --- the key fallback ----------------------------------------------------------

function typingIn(target) {
  return target instanceof Element && target.closest("input, textarea, select, [contenteditable=''], [contenteditable='true']") !== null;
}

// An exercise, interview or quiz waiting for a spoken answer: the study
// tools' layers of the `holdAnswerMode` hook say so.
function answerMode() {
  return Boolean(fire("holdAnswerMode"));
}

function isHoldKey(event) {
  if (pageState.rebinding || !pageState.runtimeReady || typingIn(event.target)) return false;
  const vk = comboVk(pageState.hotkeyKeys[0]);
  return vk !== 0 && eventVk(event) === vk;
}

function consume(event) {
  event.preventDefault();
  event.stopImmediatePropagation();
}

function settled(promise, toastFailure = true) {
  return Promise.resolve(promise).then(
    () => true,
    (error) => {
      if (toastFailure) fire("toast", String(error));
      return false;
    },
  );
}

function onHoldKeyDown(event) {
  if (!isHoldKey(event)) return;
  const answering = answerMode();
  if (!answering && !canAskQuestionNow()) return;
  consume(event);
  if (event.repeat || fallbackState.fallbackKeyHeld) return;
  fallbackState.fallbackKeyHeld = true;
  if (forwardsHoldKey()) {
    fallbackState.fallbackStart = settled(commands.platformHotkeyEvent({ pressed: true }));
  } else if (answering) {
    fallbackState.fallbackQuizHeld = true;
    fallbackState.fallbackStart = settled(commands.quizHold({ down: true }));
  } else {
    holdStart({ button: 0 });
    fallbackState.fallbackStart = holdState.holdStartPromise ?? Promise.resolve(false);
  }
}

function onHoldKeyUp(event) {
  if (!isHoldKey(event)) return;
  if (!fallbackState.fallbackKeyHeld) {
    // The core's own shortcut may have taken the press before the page saw it.
    if (forwardsHoldKey()) settled(commands.platformHotkeyEvent({ pressed: false }));
    return;
  }
  consume(event);
  releaseFallback();
}

async function releaseFallback() {
  const start = fallbackState.fallbackStart;
  const quiz = fallbackState.fallbackQuizHeld;
  Object.assign(fallbackState, { fallbackKeyHeld: false, fallbackStart: null, fallbackQuizHeld: false });
  if (forwardsHoldKey()) {
    if (await start) await settled(commands.platformHotkeyEvent({ pressed: false }));
  } else if (quiz) {
    if (await start) await settled(commands.quizHold({ down: false }), false);
  } else {
    await start;
    await endQuestionHold(null);
  }
}

// --- capturing a new hold key ---------------------------------------------------

export function showHoldKeys() {
  const names = pageState.hotkeyKeys.join(" + ");
  $("rebindButton")?.replaceChildren(el("kbd", null, names), el("span", null, "Change keys"));
  setText($("talkButton")?.querySelector(".talk-hint"), "or hold " + names);
}

export async function startHoldKeyCapture() {
  if (pageState.rebinding || captureBusy) return;
  captureBusy = true;
  try {
    await commands.setHotkeyCapture({ capture: true });
    pageState.rebinding = true;
    $("rebindButton")?.replaceChildren(el("span", null, "Press one key… "), el("small", "secondary", "Esc cancels"));
  } catch (error) {
    fire("toast", String(error));
  } finally {
    captureBusy = false;
  }
}

async function stopHoldKeyCapture() {
  pageState.rebinding = false;
  try {
    await commands.setHotkeyCapture({ capture: false });
  } catch (error) {
    fire("toast", String(error));
  }
}

function pauseKeyNames() {
  if (Array.isArray(readingUi.pauseKeys)) return readingUi.pauseKeys;
  const stored = readJson(localStorage, accountDataKey("tessaline.pause-hotkey"), null);
  return Array.isArray(stored) ? stored : [];
}

async function onCaptureKey(event) {
  if (!pageState.rebinding) return;
  consume(event);
  if (event.repeat || captureBusy) return;
  if (event.key === "Escape") {
    captureBusy = true;
    await stopHoldKeyCapture();
    showHoldKeys();
    captureBusy = false;
    return;
  }
  const vk = eventVk(event);
  if (!vk) return;
  const name = keyName(vk, isMacDesktop());
  const refusal = holdKeyRefusal(name, namedKeysOnly());
  if (refusal) {
    fire("toast", refusal);
    return;
  }
  if (pauseKeyNames().includes(name)) {
    fire("toast", "That key is already assigned to pause.");
    return;
  }
  captureBusy = true;
  try {
    await commands.rebindHotkey({ firstVk: vk, secondVk: 0 });
    writeJson(localStorage, accountDataKey("tessaline.cloud.ask-shortcut"), [vk]);
    callGuarded(queueCloudSync);
    pageState.hotkeyKeys = [name];
    fire("toast", "Hold " + name + " to ask.");
  } catch (error) {
    fire("toast", String(error));
  }
  await stopHoldKeyCapture();
  showHoldKeys();
  captureBusy = false;
}

// --- pause controls -----------------------------------------------------------

// The reading settings' pause toggle.
async function pauseToggle() {
  return pauseToggleFromReadingSettings();
}
