// The in-app pause key: capturing a new key, the hints and the conflict
// warning that name it, pausing and resuming on it, and the shortcut lines.
import {
  comboFromEvent,
  hotkeyConflict,
  isPauseCombo,
  keysText,
  kOverlapWarning,
  pauseHint,
  pauseKeysFrom,
  sameCombo,
} from "../../lib/reading-prefs.js";
import { readJson, writeJson } from "../../lib/storage.js";
import { $, el, setText, show, isMacDesktop, pageState, fire, commands } from "../base/base.js";
import { key, queueSync, readingUi } from "./reading-settings.js";
import { studySession } from "../models/models.js";

let pauseCapturing = false;
let togglePending = false;

// --- the pause key ----------------------------------------------------------------------------

export function savedPauseKeys() {
  const name = key("tessaline.pause-hotkey");
  const { keys, rewrite } = pauseKeysFrom(readJson(localStorage, name, null));
  if (rewrite) writeJson(localStorage, name, keys);
  readingUi.pauseKeys = keys;
  return keys;
}

function holdKeys() {
  return Array.isArray(pageState.hotkeyKeys) ? pageState.hotkeyKeys : [];
}

function kbd(name) {
  return el("kbd", null, name);
}

export function paintPauseButton() {
  const button = $("pauseKeyButton");
  if (!button || pauseCapturing) return;
  button.replaceChildren(kbd(keysText(readingUi.pauseKeys)), el("span", null, " Change keys"));
  setText("pauseKeyNote", `${keysText(readingUi.pauseKeys)} works while Quorindel is focused.`);
}

export function syncHotkeyHints() {
  const hold = keysText(holdKeys());
  setText($("talkButton")?.querySelector(".talk-hint"), "or hold " + hold);
  const hint = pauseHint(readingUi.pauseKeys);
  const pause = $("pauseButton");
  if (pause) pause.title = `Pause (${hint})`;
  const resume = $("resumeButton");
  if (resume) resume.title = `Resume (${hint})`;
  const mini = document.querySelector("#miniPlayer [data-mini-play], #miniPlay");
  if (mini) mini.title = `Pause / resume (${hint})`;
  const transport = document.querySelector("#visualOverlay .transport");
  if (transport) {
    let line = $("transportHint");
    if (!line) {
      line = el("p", "transport-hint secondary");
      line.id = "transportHint";
      transport.after(line);
    }
    line.replaceChildren(kbd("Space"));
    if (keysText(readingUi.pauseKeys) !== "Space") line.append(" or ", kbd(keysText(readingUi.pauseKeys)));
    line.append(" pause / resume");
  }
}

export function hotkeyWarnCheck() {
  const warn = $("hotkeyWarn");
  if (!warn || pageState.rebinding) return;
  const same = sameCombo(holdKeys(), readingUi.pauseKeys);
  warn.textContent = same ? kOverlapWarning(readingUi.pauseKeys) : "";
  show(warn, same);
  syncHotkeyHints();
}

export function startPauseCapture() {
  if (pauseCapturing || pageState.rebinding) return;
  pauseCapturing = true;
  $("pauseKeyButton")?.replaceChildren(el("span", null, "Press the new keys… "), el("small", "secondary", "Esc cancels"));
}

function endPauseCapture() {
  pauseCapturing = false;
  paintPauseButton();
}

export function onPauseCaptureKey(event) {
  if (!pauseCapturing) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  if (event.repeat) return;
  if (event.key === "Escape") {
    endPauseCapture();
    return;
  }
  const combo = comboFromEvent(event);
  if (!combo) return;
  if (!isPauseCombo(combo)) {
    fire("toast", "Choose Space or one F key.");
    return;
  }
  pauseCapturing = false;
  const refusal = hotkeyConflict(combo, holdKeys());
  if (refusal) {
    fire("toast", refusal);
    paintPauseButton();
    return;
  }
  writeJson(localStorage, key("tessaline.pause-hotkey"), combo);
  readingUi.pauseKeys = combo;
  queueSync();
  paintPauseButton();
  hotkeyWarnCheck();
  fire("toast", `Pause shortcut set to ${keysText(combo)}.`);
}

function inTextField(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest("textarea, select, [contenteditable=''], [contenteditable='true']")) return true;
  const input = target.closest("input");
  return Boolean(input) && !["range", "checkbox", "radio", "button", "submit", "reset", "color", "file"].includes(input.type);
}

function onToggleControl(target) {
  return (
    target instanceof Element &&
    target.closest("input[type='range'], input[type='radio'], input[type='checkbox'], [role='slider'], [role='radio'], [role='checkbox']") !== null
  );
}

const kBlockingOverlays = [
  ".modal-backdrop:not(.hidden)",
  "dialog[open]",
  ".layer-view:not(.hidden)",
  ".sheet:not(.hidden)",
  ".stage-overlay:not(.hidden)",
  ".shelf-pop:not(.hidden)",
  "#startChooser:not(.hidden)",
  "#readPop:not(.hidden)",
].join(", ");

function shownById(id) {
  const node = $(id);
  return Boolean(node) && !node.classList.contains("hidden");
}

export function onPauseKey(event) {
  if (event.repeat || pauseCapturing || pageState.rebinding) return;
  const combo = comboFromEvent(event);
  if (!combo) return;
  const space = sameCombo(combo, ["Space"]);
  if (!space && !sameCombo(combo, readingUi.pauseKeys)) return;
  if (inTextField(event.target) || inTextField(document.activeElement)) return;
  if (space) {
    if (!shownById("visualOverlay") && !shownById("miniPlayer")) return;
    if (document.querySelector(kBlockingOverlays)) return;
    if (onToggleControl(event.target) || onToggleControl(document.activeElement)) return;
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused.matches("button, a[href], summary")) focused.blur();
  }
  event.preventDefault();
  event.stopPropagation();
  pauseToggle();
}

export async function pauseToggle() {
  if (studySession.bookId === null || studySession.bookId === undefined || togglePending) return;
  togglePending = true;
  try {
    const state = await commands.togglePause();
    if (typeof state === "string") fire("showEvent", { State: state });
  } catch (error) {
    fire("toast", `Playback could not change: ${error}`);
  } finally {
    togglePending = false;
  }
}

export function buildShortcutLines() {
  const group = $("shortcutHeading")?.closest(".settings-group");
  if (!group || $("pauseKeyButton")) return;
  setText("shortcutHeading", "Shortcuts");
  const mac = isMacDesktop();
  const description = el(
    "p",
    "secondary",
    mac
      ? "Choose a letter, number, or F key to hold while asking. On some Macs, hold Fn to use an F key."
      : "Hold-to-ask works even when the app isn’t focused: hold, speak, let go. Narration pauses, the tutor answers, then narration carries on.",
  );
  $("shortcutHeading").after(description);
  const rebind = $("rebindButton");
  const holdLine = el("div", "shortcut-line");
  holdLine.append(el("span", null, "Hold to ask a question"));
  if (rebind) {
    rebind.before(holdLine);
    holdLine.append(rebind);
  } else {
    group.append(holdLine);
  }
  const pauseLine = el("div", "shortcut-line");
  const text = el("span");
  text.append(el("span", null, "Pause / resume"), el("small", "secondary", "The same shortcut pauses and resumes playback inside the app."));
  const button = el("button", "btn");
  button.type = "button";
  button.id = "pauseKeyButton";
  pauseLine.append(text, button);
  const warn = el("p", "hotkey-warn hidden");
  warn.id = "hotkeyWarn";
  warn.setAttribute("role", "alert");
  const note = el("p", "secondary");
  note.id = "pauseKeyNote";
  group.append(pauseLine, warn, note);
}
