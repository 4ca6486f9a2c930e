// The narrator voice settings: the voice grid and the reader's voice list
// kept in step with the voice select, the first voice chosen, and the preview.
import { $, el, fire, commands } from "../base/base.js";
import { queueSync, store } from "./reading-settings.js";

const kPreferredVoice = "af_heart";
let voiceChosenOnce = false;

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

export function chooseVoice(id) {
  const select = $("voiceSelect");
  if (!select || select.value === id) return;
  select.value = id;
  select.dispatchEvent(new Event("change", { bubbles: true }));
}

export async function voiceChanged() {
  const select = $("voiceSelect");
  if (!select || !select.value) return;
  syncVoiceGrid();
  try {
    await commands.setVoice({ voice: select.value });
    store("tessaline.cloud.voice", select.value);
    queueSync();
    fire("toast", `Voice changed to ${voiceLabel(select)}.`);
  } catch (error) {
    fire("toast", String(error));
  }
}

// The voice list is filled (the session start, a synced voice): the grid
// follows it and the first voice is settled.
export function buildVoiceGrid() {
  syncVoiceGrid();
  settleFirstVoice();
}

// After the list is first filled: a list without a valid choice takes the
// preferred voice, else the first, once per page load.
export function settleFirstVoice() {
  const select = $("voiceSelect");
  if (!select || voiceChosenOnce || !select.options.length) return;
  voiceChosenOnce = true;
  if (select.selectedIndex >= 0 && select.value) return;
  const preferred = [...select.options].find((o) => o.value === kPreferredVoice) ?? select.options[0];
  select.value = preferred.value;
  syncVoiceGrid();
  Promise.resolve(commands.setVoice({ voice: select.value })).catch((error) => fire("toast", String(error)));
}

export async function previewVoice() {
  try {
    await commands.previewVoice();
  } catch (error) {
    fire("toast", String(error));
  }
}
