// The reader's "Aa" popover: theme, size, font and spacing at hand.
import { READ_FONTS } from "../../lib/reading-prefs.js";
import { $, el, show } from "../base/base.js";
import { chooseVoice, syncRpVoice } from "./narrator-voices.js";
import {
  applyLh,
  applyReadFont,
  lifetime,
  savedFont,
  savedLh,
  savedSize,
  savedTheme,
  setLh,
  setReadFont,
  setSize,
  setTheme,
  applySize,
  applyTheme,
} from "./reading-settings.js";

const kPopThemes = [
  ["paper", "Light"],
  ["sepia", "Sepia"],
  ["night", "Night"],
  ["auto", "Auto"],
];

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

export function buildReadPop() {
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
