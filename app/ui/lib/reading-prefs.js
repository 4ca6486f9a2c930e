// The reading preferences' values: what each stored text means (with its
// fallback when missing or unreadable), the automatic theme's clock, the
// reading fonts, and the pause key's names and checks. No DOM here.
export const kThemes = ["paper", "sepia", "night", "auto"];
export const kThemeLabels = { paper: "Light", sepia: "Sepia", night: "Night", auto: "Automatic" };
export const kThemeDescription =
  "Theme for the whole app. Automatic follows the time of day: Light from 6:30 AM, Night from 7 PM.";
export const kDefaultBackground = "#FBFAF7";

export const READ_FONTS = [
  { id: "book", label: "Book serif", stack: "'Literata',Georgia,'Times New Roman',serif" },
  { id: "modern", label: "Modern serif", stack: "'Newsreader','Source Serif 4','Charter','Cambria',Georgia,serif" },
  { id: "sans", label: "Sans", stack: "'Inter','Segoe UI',system-ui,sans-serif" },
  { id: "dyslexic", label: "Easy-read", stack: "'OpenDyslexic','Lexend','Atkinson Hyperlegible','Verdana','Tahoma',sans-serif" },
  { id: "system", label: "System", stack: "system-ui,-apple-system,'Segoe UI',Roboto,sans-serif" },
];

export const kSizeMin = 14;
export const kSizeMax = 28;
export const kSizeDefault = 16;
export const kLhMin = 1.3;
export const kLhMax = 2.1;
export const kLhDefault = 1.7;

export const kNightFromMinutes = 19 * 60;
export const kLightFromMinutes = 6 * 60 + 30;

export function themeFrom(text) {
  return kThemes.includes(text) ? text : "paper";
}

// The theme Automatic shows at a local time: Night from 19:00 until 06:30.
export function autoThemeAt(date) {
  const minutes = date.getHours() * 60 + date.getMinutes();
  return minutes >= kNightFromMinutes || minutes < kLightFromMinutes ? "night" : "light";
}

// The body theme class of a choice ("auto" resolved at `date`).
export function themeClass(choice, date = new Date()) {
  const theme = themeFrom(choice);
  if (theme === "auto") return autoThemeAt(date) === "night" ? "theme-night" : "theme-paper";
  return "theme-" + theme;
}

// Whole pixels from 14 to 28; 0, missing or unreadable gives 16.
export function sizeFrom(text) {
  const px = Number.parseFloat(text);
  if (!Number.isFinite(px) || px <= 0) return kSizeDefault;
  return Math.min(kSizeMax, Math.max(kSizeMin, Math.round(px)));
}

export function fontFrom(text) {
  return READ_FONTS.some((f) => f.id === text) ? text : "book";
}

export function fontStack(id) {
  return READ_FONTS.find((f) => f.id === fontFrom(id)).stack;
}

// 1.3 to 2.1 in steps of 0.1; anything outside the range gives 1.7.
export function lhFrom(text) {
  const value = Number.parseFloat(text);
  if (!Number.isFinite(value) || value < kLhMin - 1e-9 || value > kLhMax + 1e-9) return kLhDefault;
  return Math.round(value * 10) / 10;
}

export function motionFrom(text) {
  return text === "reduced" || text === "system" ? text : "full";
}

export function motionReduced(choice, systemReduced) {
  const motion = motionFrom(choice);
  return motion === "reduced" || (motion === "system" && Boolean(systemReduced));
}

export const kMotionToasts = {
  full: "Full animations on: real page turns and book lifts.",
  reduced: "Reduced animations: pages change with a quick fade.",
  system: "Animations now follow your system setting.",
};

export const pageTurnFrom = (text) => text !== "off";
export const captionsFrom = (text) => text === "on";

// --- the pause key ------------------------------------------------------------

export const kDefaultPauseKeys = ["Space"];
const kPauseKeyName = /^(Space|F([1-9]|1[0-2]))$/u;
const kModifiers = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS"]);

// The stored pause key (already parsed JSON): a list of exactly one name,
// Space or F1 to F12. `rewrite` tells the caller to store the fallback.
export function pauseKeysFrom(stored) {
  if (Array.isArray(stored) && stored.length === 1 && kPauseKeyName.test(String(stored[0]))) {
    return { keys: [String(stored[0])], rewrite: false };
  }
  return { keys: [...kDefaultPauseKeys], rewrite: true };
}

// The names of a key press: the held modifiers (Ctrl, Alt, Shift, Win),
// then the key. A modifier alone gives null.
export function comboFromEvent(event) {
  const key = String(event?.key ?? "");
  if (kModifiers.has(key) || key === "") return null;
  const names = [];
  if (event.ctrlKey) names.push("Ctrl");
  if (event.altKey) names.push("Alt");
  if (event.shiftKey) names.push("Shift");
  if (event.metaKey) names.push("Win");
  if (key === " " || key === "Spacebar") names.push("Space");
  else if (/^F([1-9]|1[0-9]|2[0-4])$/u.test(key)) names.push(key);
  else if ([...key].length === 1) names.push(key.toUpperCase());
  else names.push(key);
  return names;
}

export function sameCombo(a, b) {
  const x = Array.isArray(a) ? a : [];
  const y = Array.isArray(b) ? b : [];
  return x.length === y.length && x.every((name) => y.includes(name)) && y.every((name) => x.includes(name));
}

export const keysText = (keys) => (Array.isArray(keys) ? keys : []).join(" + ");

// Whether a captured pause combination can be taken at all (else the
// capture keeps waiting with "Choose Space or one F key.").
export const isPauseCombo = (keys) => Array.isArray(keys) && keys.length === 1 && kPauseKeyName.test(keys[0]);

const kReserved = [["Ctrl", "C"], ["Ctrl", "V"], ["Ctrl", "X"], ["Ctrl", "A"], ["Ctrl", "Z"], ["Ctrl", "F"], ["Alt", "F4"], ["Ctrl", "W"]];
const kModifierNames = new Set(["Ctrl", "Alt", "Shift", "Win"]);

// Why a new combination cannot be taken, or null. `holdKeys` is the
// hold-to-ask combination.
export function hotkeyConflict(keys, holdKeys) {
  if (sameCombo(keys, holdKeys)) return `That’s already your hold-to-ask shortcut (${keysText(holdKeys)}).`;
  if (kReserved.some((combo) => sameCombo(keys, combo))) return `${keysText(keys)} is used by the system or text editing. Pick another.`;
  if (keys.length === 1 && !kModifierNames.has(keys[0]) && !kPauseKeyName.test(keys[0])) {
    return "Use Space, a modifier (Ctrl, Alt or Shift), or a function key so it doesn’t fire while you type.";
  }
  return null;
}

// The pause hint: "Space", or "Space or F5" for another key.
export function pauseHint(keys) {
  const text = keysText(keys);
  return text === "Space" || text === "" ? "Space" : `Space or ${text}`;
}

export const kOverlapWarning = (keys) => `Hold-to-ask and pause both use ${keysText(keys)}. Change one of them.`;
