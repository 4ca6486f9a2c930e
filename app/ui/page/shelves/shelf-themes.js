// The shelves' wood themes and their popover.
import { kShelfThemeKey, kShelfThemes } from "../../lib/shelves.js";
import { readText, writeText } from "../../lib/storage.js";
import { $, el, closeShelfPops, openPop, callGuarded, queueCloudSync } from "../base/base.js";
import { scoped } from "./shelf-view.js";
import { appendBookStyleList } from "../looks/looks.js";

// --- themes -------------------------------------------------------------------------

export function shelfTheme() {
  const stored = readText(localStorage, scoped(kShelfThemeKey), "oak");
  return kShelfThemes.some((t) => t.id === stored) ? stored : "oak";
}

export function applyShelfTheme(id = shelfTheme()) {
  for (const theme of kShelfThemes) document.body.classList.toggle(`shelf-${theme.id}`, theme.id === id);
  const seg = $("shelfThemeSeg");
  if (seg) for (const b of seg.querySelectorAll("[data-theme]")) b.setAttribute("aria-pressed", String(b.dataset.theme === id));
}

export function setShelfTheme(id) {
  if (!kShelfThemes.some((t) => t.id === id)) return;
  writeText(localStorage, scoped(kShelfThemeKey), id);
  applyShelfTheme(id);
  callGuarded(queueCloudSync);
}

export function openThemePop(button) {
  const pop = el("div", "shelf-theme-pop");
  const group = el("div", "shelf-theme-list");
  group.setAttribute("role", "radiogroup");
  group.setAttribute("aria-label", "Shelf theme");
  const current = shelfTheme();
  for (const theme of kShelfThemes) {
    const item = el("button", "shelf-theme-item");
    item.type = "button";
    item.setAttribute("role", "radio");
    item.setAttribute("aria-checked", String(theme.id === current));
    item.dataset.theme = theme.id;
    item.append(el("span", `shelf-theme-swatch swatch-${theme.id}`), el("span", null, theme.label));
    item.addEventListener("click", () => {
      setShelfTheme(theme.id);
      for (const other of group.children) other.setAttribute("aria-checked", String(other === item));
    });
    group.append(item);
  }
  pop.append(group);
  pop.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      closeShelfPops(true);
    }
  });
  const r = button.getBoundingClientRect();
  button.setAttribute("aria-expanded", "true");
  openPop(pop, r.left, r.bottom + 6, button, () => button.setAttribute("aria-expanded", "false"));
  callGuarded(appendBookStyleList, pop);
  group.querySelector("[aria-checked='true']")?.focus();
}
