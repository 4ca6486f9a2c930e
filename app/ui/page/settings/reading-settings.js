// Reading settings: the theme with its automatic day and night switch, text
// size, reading font, line spacing, animations, page turns and captions,
// and the settings' controls. The narrator voices, the in-app pause key,
// focus mode and the reader's "Aa" popover have modules of their own. Every
// value lives in local storage under the account's key; cloud sync
// re-applies them all through `applySyncedPreferences`.
import { autoThemeAt, fontFrom, fontStack, kDefaultBackground, kMotionToasts, lhFrom, motionFrom, motionReduced, pageTurnFrom, sizeFrom, themeClass, themeFrom } from "../../lib/reading-prefs.js";
import { readText, writeText } from "../../lib/storage.js";
import { $, setText, pageState, extend, callGuarded, fire, queueCloudSync, accountDataKey } from "../base/base.js";
import { extendFocus } from "./focus-mode.js";
import { chooseVoice, previewVoice, voiceChanged } from "./narrator-voices.js";
import {
  buildShortcutLines,
  hotkeyWarnCheck,
  onPauseCaptureKey,
  onPauseKey,
  paintPauseButton,
  savedPauseKeys,
  startPauseCapture,
} from "./pause-key.js";
import { buildReadPop } from "./reading-popover.js";
import { ccOn, pfApplyCc } from "../reader/reader.js";
import { applySpeed, updateStoryMusic } from "../account/account.js";
import { applyShelfTheme } from "../shelves/shelves.js";
import { reflowSoon as reflowSoonFromBookLooks, syncBookStyleControls } from "../looks/looks.js";

const kAutoCheckMs = 60000;
const kThemeClasses = ["theme-paper", "theme-sepia", "theme-night"];

export let lifetime = null;
let stopAutoTimer = null;
let darkQuery = null;
let motionQuery = null;

export const readingUi = { pauseKeys: ["Space"] };

export const key = (name) => accountDataKey(name);
const stored = (name, fallback = null) => readText(localStorage, key(name), fallback);
export const store = (name, value) => writeText(localStorage, key(name), value);
export const queueSync = () => callGuarded(queueCloudSync);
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

export function setSize(px, fromSettings) {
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

// --- every preference at once ---------------------------------------------------------------

export function applySyncedPreferences() {
  applyTheme(savedTheme());
  applySize(savedSize());
  applyMotionPref();
  callGuarded(applyShelfTheme);
  applyReadFont(savedFont());
  applyLh(savedLh());
  savedPauseKeys();
  if (pageState.runtimeReady) {
    const speed = Number.parseFloat(stored("tessaline.speed", ""));
    applySpeed(Number.isFinite(speed) && speed > 0 ? speed : 1);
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
