// Reading settings: the theme with its automatic day and night switch, text
// size, reading font, line spacing, animations, page turns, the narrator
// voice grid and preview, the in-app pause key, focus mode, and the reader's
// "Aa" popover. Every value lives in local storage under the account's key;
// cloud sync re-applies them all through `applySyncedPreferences`.
import { READ_FONTS, captionsFrom, comboFromEvent, fontFrom, fontStack, hotkeyConflict, isPauseCombo, kDefaultBackground, kMotionToasts, kOverlapWarning, keysText, lhFrom, motionFrom, motionReduced, pageTurnFrom, pauseHint, pauseKeysFrom, sameCombo, sizeFrom, themeClass, themeFrom, autoThemeAt } from "../lib/reading-prefs.js";
import { readJson, readText, writeJson, writeText } from "../lib/storage.js";
import { $, el, setText, show, isMacDesktop } from "./dom.js";
import { call } from "./bridge.js";
import { pageState } from "./shared-state.js";
import { extend, replace, callGuarded, fire, fireGuarded, firing } from "./hooks.js";
import { pfApplyCc } from "./captions.js";
import { updateStoryMusic } from "./account-card.js";
import { applyShelfTheme } from "./shelves.js";
import { reflowSoon as reflowSoonFromBookLooks, syncBookStyleControls } from "./book-looks.js";
import { queueCloudSync } from "./cloud-sync.js";
import { accountDataKey } from "./boot.js";

const kAutoCheckMs = 60000;
const kQuietMs = 2600;
const kPreferredVoice = "af_heart";
const kThemeClasses = ["theme-paper", "theme-sepia", "theme-night"];
const kPopThemes = [
  ["paper", "Light"],
  ["sepia", "Sepia"],
  ["night", "Night"],
  ["auto", "Auto"],
];

let lifetime = null;
let stopAutoTimer = null;
let voiceChosenOnce = false;
let pauseCapturing = false;
let togglePending = false;
let cancelQuiet = null;
let darkQuery = null;
let motionQuery = null;

export const readingUi = { pauseKeys: ["Space"] };

const key = (name) => accountDataKey(name);
const stored = (name, fallback = null) => readText(localStorage, key(name), fallback);
const store = (name, value) => writeText(localStorage, key(name), value);
const queueSync = () => callGuarded(queueCloudSync);
const reflowSoon = () => callGuarded(reflowSoonFromBookLooks);

// --- theme ---------------------------------------------------------------------------

export function savedTheme() {
  return themeFrom(stored("tessaline.theme"));
}

export function applyTheme(choice) {
  const theme = themeFrom(choice);
  const body = document.body;
  const shown = themeClass(theme, new Date());
  for (const name of kThemeClasses) if (name !== shown) body.classList.remove(name);
  body.classList.add(shown);
  if (theme === "auto") body.dataset.autoTheme = autoThemeAt(new Date());
  else delete body.dataset.autoTheme;
  for (const swatch of document.querySelectorAll("[data-theme-choice]")) {
    swatch.setAttribute("aria-checked", String(swatch.dataset.themeChoice === theme));
  }
  const background = getComputedStyle(body).getPropertyValue("--bg").trim() || kDefaultBackground;
  document.querySelector('meta[name="theme-color"]')?.setAttribute("content", background);
  stopAutoTimer?.();
  stopAutoTimer = theme === "auto" ? lifetime.interval(() => applyTheme(savedTheme()), kAutoCheckMs) : null;
}

export function setTheme(choice) {
  const theme = themeFrom(choice);
  store("tessaline.theme", theme);
  applyTheme(theme);
  queueSync();
}

// --- size, font, spacing ---------------------------------------------------------------

export function savedSize() {
  return sizeFrom(stored("tessaline.read-size"));
}

export function applySize(px) {
  const size = sizeFrom(px);
  document.documentElement.style.setProperty("--read-size", size + "px");
  for (const id of ["textSize", "rpSize"]) {
    const slider = $(id);
    if (slider) slider.value = String(size);
  }
  setText("rpSizeVal", size + "px");
  setText("textSizeVal", size + "px");
}

function setSize(px, fromSettings) {
  const size = sizeFrom(px);
  store("tessaline.read-size", size);
  applySize(size);
  if (fromSettings) queueSync();
  reflowSoon();
}

export function savedFont() {
  return fontFrom(stored("tessaline.read-font"));
}

export function applyReadFont(id) {
  const font = fontFrom(id);
  document.documentElement.style.setProperty("--read-font", fontStack(font));
  document.body.classList.toggle("read-dyslexic", font === "dyslexic");
  const select = $("fontFamilySel");
  if (select) select.value = font;
  for (const button of document.querySelectorAll("#readPop [data-read-font]")) {
    button.setAttribute("aria-checked", String(button.dataset.readFont === font));
  }
}

export function setReadFont(id) {
  store("tessaline.read-font", fontFrom(id));
  applyReadFont(id);
  reflowSoon();
}

export function savedLh() {
  return lhFrom(stored("tessaline.read-lh"));
}

export function applyLh(value) {
  const lh = lhFrom(value);
  document.documentElement.style.setProperty("--read-lh", String(lh));
  for (const id of ["lineSpacing", "rpLh"]) {
    const slider = $(id);
    if (slider) slider.value = String(lh);
  }
  setText("lineSpacingVal", lh.toFixed(1));
}

export function setLh(value) {
  store("tessaline.read-lh", lhFrom(value));
  applyLh(value);
  reflowSoon();
}

// --- motion, page turns, captions ---------------------------------------------------------

export function motionPref() {
  return motionFrom(stored("tessaline.motion"));
}

export function applyMotionPref() {
  const reduced = motionReduced(motionPref(), motionQuery?.matches);
  document.documentElement.classList.toggle("reduce-motion", reduced);
  const select = $("motionSel");
  if (select) select.value = motionPref();
}

export function pageTurnOn() {
  return pageTurnFrom(stored("tessaline.page-turn"));
}

export function ccOn() {
  return captionsFrom(stored("tessaline.captions"));
}

// --- voices -------------------------------------------------------------------------------

function voiceLabel(select) {
  return select.selectedOptions?.[0]?.textContent ?? select.value;
}

// The settings grid: one column per non-empty group, one radio per voice.
export function syncVoiceGrid() {
  const grid = $("voiceGrid");
  const select = $("voiceSelect");
  if (!grid || !select) return;
  grid.replaceChildren();
  grid.setAttribute("role", "radiogroup");
  grid.setAttribute("aria-label", "Narrator voice");
  for (const group of select.querySelectorAll("optgroup")) {
    const options = [...group.querySelectorAll("option")];
    if (!options.length) continue;
    const column = el("div", "voice-group");
    column.append(el("p", "eyebrow", group.label));
    for (const option of options) {
      const chosen = option.value === select.value;
      const voice = el("button", "voice");
      voice.type = "button";
      voice.dataset.voice = option.value;
      voice.setAttribute("role", "radio");
      voice.setAttribute("aria-checked", String(chosen));
      voice.setAttribute("aria-pressed", String(chosen));
      voice.append(el("span", "voice-check", chosen ? "✓" : ""), el("span", "voice-label", option.textContent));
      column.append(voice);
    }
    grid.append(column);
  }
  syncRpVoice();
}

// The popover's voice list copies the settings list and follows its value.
export function syncRpVoice() {
  const source = $("voiceSelect");
  const target = $("rpVoice");
  if (!source || !target) return;
  target.replaceChildren();
  for (const group of source.querySelectorAll("optgroup")) {
    const options = [...group.querySelectorAll("option")];
    if (!options.length) continue;
    const copy = document.createElement("optgroup");
    copy.label = group.label;
    for (const option of options) {
      const item = el("option", null, option.textContent);
      item.value = option.value;
      copy.append(item);
    }
    target.append(copy);
  }
  target.value = source.value;
}

function chooseVoice(id) {
  const select = $("voiceSelect");
  if (!select || select.value === id) return;
  select.value = id;
  select.dispatchEvent(new Event("change", { bubbles: true }));
}

async function voiceChanged() {
  const select = $("voiceSelect");
  if (!select || !select.value) return;
  syncVoiceGrid();
  try {
    await call("set_voice", { voice: select.value });
    store("tessaline.cloud.voice", select.value);
    queueSync();
    fire("toast", `Voice changed to ${voiceLabel(select)}.`);
  } catch (error) {
    fire("toast", String(error));
  }
}

// After the list is first filled: a list without a valid choice takes the
// preferred voice, else the first, once per page load.
function settleFirstVoice() {
  const select = $("voiceSelect");
  if (!select || voiceChosenOnce || !select.options.length) return;
  voiceChosenOnce = true;
  if (select.selectedIndex >= 0 && select.value) return;
  const preferred = [...select.options].find((o) => o.value === kPreferredVoice) ?? select.options[0];
  select.value = preferred.value;
  syncVoiceGrid();
  Promise.resolve(call("set_voice", { voice: select.value })).catch((error) => fire("toast", String(error)));
}

async function previewVoice() {
  try {
    await call("preview_voice");
  } catch (error) {
    fire("toast", String(error));
  }
}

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

function paintPauseButton() {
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

function startPauseCapture() {
  if (pauseCapturing || pageState.rebinding) return;
  pauseCapturing = true;
  $("pauseKeyButton")?.replaceChildren(el("span", null, "Press the new keys… "), el("small", "secondary", "Esc cancels"));
}

function endPauseCapture() {
  pauseCapturing = false;
  paintPauseButton();
}

function onPauseCaptureKey(event) {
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

function onPauseKey(event) {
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
  if (pageState.activeStudyBook === null || pageState.activeStudyBook === undefined || togglePending) return;
  togglePending = true;
  try {
    const state = await call("toggle_pause");
    if (typeof state === "string") fire("showEvent", { State: state });
  } catch (error) {
    fire("toast", `Playback could not change: ${error}`);
  } finally {
    togglePending = false;
  }
}

function buildShortcutLines() {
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

// --- focus mode ---------------------------------------------------------------------

export function toastQuiet(message) {
  let quiet = $("quietHint");
  if (!quiet) {
    quiet = el("p", "quiet-hint");
    quiet.id = "quietHint";
    quiet.setAttribute("role", "status");
    ($("visualOverlay") ?? document.body).append(quiet);
  }
  quiet.textContent = message;
  quiet.classList.add("show");
  cancelQuiet?.();
  cancelQuiet = lifetime.timeout(() => quiet.classList.remove("show"), kQuietMs);
}

function quietLayer(className) {
  const node = el("div", className);
  node.setAttribute("aria-hidden", "true");
  return node;
}

function extendFocus() {
  extend("setFocus", "reading settings", (inner, on) => {
    inner(on);
    if (!on) return;
    const stage = $("stage");
    if (stage && !stage.querySelector(".focus-lamp")) stage.append(quietLayer("focus-lamp"));
    const reader = $("visualOverlay");
    if (reader && !reader.querySelector(".focus-dim")) reader.append(quietLayer("focus-dim"));
    toastQuiet("Focus mode. Move the mouse to see controls; press F or Esc to leave.");
    requestAnimationFrame(() => fireGuarded("renderBookRibbons"));
  });
}

// --- the "Aa" popover --------------------------------------------------------------------

function radio(className, label, data) {
  const button = el("button", className);
  button.type = "button";
  button.setAttribute("role", "radio");
  for (const [name, value] of Object.entries(data)) button.dataset[name] = value;
  if (label) button.setAttribute("aria-label", label);
  return button;
}

function slider(id, min, max, step, label) {
  const input = document.createElement("input");
  input.type = "range";
  input.id = id;
  input.min = String(min);
  input.max = String(max);
  input.step = String(step);
  input.setAttribute("aria-label", label);
  return input;
}

function buildReadPop() {
  const reader = $("visualOverlay");
  if (!reader || $("readPop")) return;
  const old = $("themeToggle");
  const button = old ? old.cloneNode(true) : el("button", "btn icon ghost");
  button.id = "themeToggle";
  button.type = "button";
  button.innerHTML = '<svg class="i" aria-hidden="true" focusable="false"><use href="#i-aa"></use></svg>';
  button.setAttribute("aria-label", "Reading settings");
  button.title = "Reading settings: font, size, spacing, voice";
  button.setAttribute("aria-haspopup", "dialog");
  button.setAttribute("aria-expanded", "false");
  if (old) old.replaceWith(button);
  else $("focusToggle")?.before(button);

  const pop = el("div", "popover read-pop hidden");
  pop.id = "readPop";
  pop.setAttribute("role", "dialog");
  pop.setAttribute("aria-label", "Reading settings");
  const head = el("header", "pop-head");
  const close = el("button", "btn icon ghost");
  close.type = "button";
  close.id = "readPopClose";
  close.setAttribute("aria-label", "Close");
  close.innerHTML = '<svg class="i" aria-hidden="true" focusable="false"><use href="#i-x"></use></svg>';
  head.append(el("strong", null, "Reading"), close);

  const fonts = el("div", "rp-fonts");
  fonts.setAttribute("role", "radiogroup");
  fonts.setAttribute("aria-label", "Font");
  for (const font of READ_FONTS) {
    const choice = radio("rp-font", font.label, { readFont: font.id });
    const sample = el("span", "rp-font-sample", "Aa");
    sample.style.fontFamily = font.stack;
    choice.append(sample, el("span", null, font.label));
    fonts.append(choice);
  }
  const sizeHead = el("p", "rp-row-head");
  const sizeVal = el("span", "secondary");
  sizeVal.id = "rpSizeVal";
  sizeHead.append(el("span", "eyebrow", "Text size"), sizeVal);
  const sizeRow = el("div", "rp-slider");
  sizeRow.append(el("span", "rp-a-small", "A"), slider("rpSize", 14, 28, 1, "Text size"), el("span", "rp-a-large", "A"));
  const lhRow = el("div", "rp-slider");
  lhRow.append(slider("rpLh", 1.3, 2.1, 0.1, "Line spacing"));
  const themes = el("div", "rp-themes");
  themes.setAttribute("role", "radiogroup");
  themes.setAttribute("aria-label", "Page");
  for (const [id, label] of kPopThemes) {
    const choice = radio("rp-theme", null, { themeChoice: id });
    choice.append(el("span", "rp-theme-dot rp-" + id), el("span", null, label));
    themes.append(choice);
  }
  const voiceRow = el("div", "rp-voice");
  const voice = document.createElement("select");
  voice.id = "rpVoice";
  voice.setAttribute("aria-label", "Voice");
  const preview = el("button", "btn small", "Preview");
  preview.type = "button";
  preview.id = "rpPreview";
  voiceRow.append(voice, preview);
  pop.append(
    head,
    el("p", "eyebrow", "Font"),
    fonts,
    sizeHead,
    sizeRow,
    el("p", "eyebrow", "Line spacing"),
    lhRow,
    el("p", "eyebrow", "Page"),
    themes,
    el("p", "eyebrow", "Voice"),
    voiceRow,
  );
  ($("stage") ?? reader).after(pop);

  lifetime.listen(button, "click", () => (pop.classList.contains("hidden") ? readPopOpen() : readPopClose(false)));
  lifetime.listen(close, "click", () => readPopClose(true));
  lifetime.listen(pop, "click", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const font = target?.closest("[data-read-font]");
    if (font) setReadFont(font.dataset.readFont);
    const theme = target?.closest("[data-theme-choice]");
    if (theme) setTheme(theme.dataset.themeChoice);
  });
  lifetime.listen($("rpSize"), "input", (event) => setSize(event.target.value, false));
  lifetime.listen($("rpLh"), "input", (event) => setLh(event.target.value));
  lifetime.listen(voice, "change", () => chooseVoice(voice.value));
  lifetime.listen(preview, "click", () => $("previewButton")?.click());
  lifetime.listen(document, "pointerdown", (event) => {
    if (pop.classList.contains("hidden") || !(event.target instanceof Node)) return;
    if (!pop.contains(event.target) && !button.contains(event.target)) readPopClose(false);
  });
  lifetime.listen(
    window,
    "keydown",
    (event) => {
      if (event.key !== "Escape" || pop.classList.contains("hidden")) return;
      event.preventDefault();
      event.stopPropagation();
      readPopClose(true);
    },
    true,
  );
}

export function readPopOpen() {
  const pop = $("readPop");
  if (!pop) return;
  applySize(savedSize());
  applyReadFont(savedFont());
  applyLh(savedLh());
  applyTheme(savedTheme());
  syncRpVoice();
  show(pop);
  $("themeToggle")?.setAttribute("aria-expanded", "true");
  pop.querySelector('[aria-checked="true"]')?.focus();
}

export function readPopClose(returnFocus = true) {
  const pop = $("readPop");
  if (!pop || pop.classList.contains("hidden")) return;
  show(pop, false);
  const button = $("themeToggle");
  button?.setAttribute("aria-expanded", "false");
  if (returnFocus) button?.focus();
}

// --- every preference at once ---------------------------------------------------------------

export function applySyncedPreferences() {
  applyTheme(savedTheme());
  applySize(savedSize());
  applyMotionPref();
  callGuarded(applyShelfTheme);
  applyReadFont(savedFont());
  applyLh(savedLh());
  savedPauseKeys();
  if (pageState.runtimeReady && firing("applySpeed")) {
    const speed = Number.parseFloat(stored("tessaline.speed", ""));
    fire("applySpeed", Number.isFinite(speed) && speed > 0 ? speed : 1);
  }
  callGuarded(updateStoryMusic);
  paintPauseButton();
  hotkeyWarnCheck();
  callGuarded(syncBookStyleControls);
  const turn = $("pageTurnToggle");
  if (turn) turn.checked = pageTurnOn();
  const motion = $("motionSel");
  if (motion) motion.value = motionPref();
  const cc = $("ccSetting");
  if (cc) cc.checked = ccOn();
  callGuarded(pfApplyCc);
}

// --- wiring ------------------------------------------------------------------------------------

function bindSettings() {
  for (const swatch of document.querySelectorAll("#themeSwatches [data-theme-choice]")) {
    lifetime.listen(swatch, "click", () => setTheme(swatch.dataset.themeChoice));
  }
  const size = $("textSize");
  if (size) lifetime.listen(size, "input", () => setSize(size.value, true));
  const font = $("fontFamilySel");
  if (font) lifetime.listen(font, "change", () => setReadFont(font.value));
  const lh = $("lineSpacing");
  if (lh) lifetime.listen(lh, "input", () => setLh(lh.value));
  const motion = $("motionSel");
  if (motion) {
    lifetime.listen(motion, "change", () => {
      const choice = motionFrom(motion.value);
      store("tessaline.motion", choice);
      applyMotionPref();
      fire("toast", kMotionToasts[choice]);
    });
  }
  const turn = $("pageTurnToggle");
  if (turn) {
    lifetime.listen(turn, "change", () => {
      store("tessaline.page-turn", turn.checked ? "on" : "off");
      fire("toast", turn.checked ? "Page turns on." : "Page turns off. Pages change instantly.");
    });
  }
  const select = $("voiceSelect");
  if (select) lifetime.listen(select, "change", () => voiceChanged());
  const grid = $("voiceGrid");
  if (grid) {
    lifetime.listen(grid, "click", (event) => {
      const voice = event.target instanceof Element ? event.target.closest("[data-voice]") : null;
      if (voice && voice.getAttribute("aria-checked") !== "true") chooseVoice(voice.dataset.voice);
    });
  }
  const preview = $("previewButton");
  if (preview) lifetime.listen(preview, "click", () => previewVoice());
  const pauseButton = $("pauseKeyButton");
  if (pauseButton) lifetime.listen(pauseButton, "click", () => startPauseCapture());
  const rebind = $("rebindButton");
  if (rebind) {
    const observer = new MutationObserver(() => hotkeyWarnCheck());
    observer.observe(rebind, { childList: true, subtree: true, characterData: true });
    lifetime.add(() => observer.disconnect());
  }
}

function watchSystem() {
  darkQuery = window.matchMedia?.("(prefers-color-scheme: dark)") ?? null;
  motionQuery = window.matchMedia?.("(prefers-reduced-motion: reduce)") ?? null;
  if (darkQuery) {
    lifetime.listen(darkQuery, "change", () => {
      if (savedTheme() === "auto") applyTheme("auto");
    });
  }
  if (motionQuery) lifetime.listen(motionQuery, "change", () => applyMotionPref());
  lifetime.listen(document, "visibilitychange", () => {
    if (document.visibilityState === "visible" && savedTheme() === "auto") applyTheme("auto");
  });
  lifetime.listen(window, "resize", () => reflowSoon());
}

export function installReadingSettings(pageLifetime) {
  lifetime = pageLifetime;
  replace("ccOn", "reading settings", ccOn);
  // The session start fills the voice list, then asks for the grid.
  replace("buildVoiceGrid", "reading settings", () => {
    syncVoiceGrid();
    settleFirstVoice();
  });
  extend("applyScopedPreferences", "reading settings", (inner, ...args) => {
    inner?.(...args);
    applySyncedPreferences();
  });
  buildShortcutLines();
  buildReadPop();
  extendFocus();
  bindSettings();
  watchSystem();
  lifetime.listen(window, "keydown", onPauseCaptureKey, true);
  lifetime.listen(window, "keydown", onPauseKey, true);
  applySyncedPreferences();
}
