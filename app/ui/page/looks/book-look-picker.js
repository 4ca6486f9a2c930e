// The per-book look picker: a book's style and colour chosen from its spine
// menu.
import { BOOK_STYLES, BOOK_SWATCHES, isLightHex, kBookStyles, shade } from "../../lib/book-look.js";
import { el, extend, provided, callGuarded, closeShelfPops, queueCloudSync } from "../base/base.js";
import { library } from "../models/models.js";
import { applySpineLook, bookLook, decoration, lifetime, looks, setBookLook } from "./book-looks.js";

const kPickerW = 470;
const kPickerH = 340;
const kPickerMargin = 12;

// --- the look picker ---------------------------------------------------------------------

export function openLookPicker(book, anchor, x, y) {
  if (!book) return;
  closeLookPicker(false);
  const pop = el("div", "popover look-picker");
  pop.id = "lookPicker";
  pop.setAttribute("role", "dialog");
  pop.setAttribute("aria-label", `Style and colour for ${book.title ?? ""}`);
  const picker = { book, anchor, pop, hovered: null };
  lookPickerState.current = picker;
  const left = Math.max(kPickerMargin, Math.min(Number(x) || 0, window.innerWidth - kPickerW - kPickerMargin));
  const top = Math.max(kPickerMargin, Math.min(Number(y) || 0, window.innerHeight - kPickerH - kPickerMargin));
  pop.style.left = left + "px";
  pop.style.top = top + "px";
  document.body.append(pop);
  renderPicker(picker);
  lifetime.timeout(() => pop.querySelector('[role="radio"][aria-checked="true"]')?.focus(), 30);
}

export const lookPickerState = { current: null };

function renderPicker(picker) {
  const { book, pop } = picker;
  const look = bookLook(book);
  pop.replaceChildren();
  const head = el("header", "pop-head");
  const titles = el("div");
  titles.append(el("strong", null, "Style & colour"), el("p", "secondary look-title", book.title ?? ""));
  head.append(titles);
  const preview = el("span", "spine look-preview");
  preview.setAttribute("aria-hidden", "true");
  preview.append(el("span", "spine-title", book.title ?? ""));
  applySpineLook(preview, book, look);
  const body = el("div", "look-body");
  const right = el("div", "look-controls");
  const styles = el("div", "look-styles");
  styles.setAttribute("role", "radiogroup");
  styles.setAttribute("aria-label", "Book style");
  for (const id of kBookStyles) {
    const choice = el("button", "look-style", BOOK_STYLES.find((s) => s.id === id).label);
    choice.type = "button";
    choice.setAttribute("role", "radio");
    choice.setAttribute("aria-checked", String(id === look.style));
    choice.tabIndex = id === look.style ? 0 : -1;
    choice.addEventListener("click", () => {
      looks.chooseStyle(book, id);
      callGuarded(queueCloudSync);
      changed(picker);
    });
    styles.append(choice);
  }
  const chips = el("div", "look-chips");
  const name = el("p", "look-name");
  const showName = () => {
    name.textContent = picker.hovered ?? look.name + (look.user ? "" : " · automatic");
  };
  for (const entry of BOOK_SWATCHES[look.style]) {
    const chip = el("button", `look-chip rb st-${look.style} foil-${entry.foil}`);
    chip.type = "button";
    chip.title = entry.name;
    chip.setAttribute("aria-label", entry.name);
    chip.setAttribute("aria-pressed", String(entry.id === look.swatch));
    chip.style.setProperty("--bc", entry.c);
    chip.style.setProperty("--bc-hi", shade(entry.c, 0.16));
    chip.style.setProperty("--bc-lo", shade(entry.c, -0.45));
    if (isLightHex(entry.c)) chip.classList.add("light");
    chip.append(decoration("rb-deco rb-mat"));
    chip.addEventListener("pointerenter", () => {
      picker.hovered = entry.name;
      showName();
    });
    chip.addEventListener("pointerleave", () => {
      picker.hovered = null;
      showName();
    });
    chip.addEventListener("click", () => {
      setBookLook(book.id, { style: look.style, swatch: entry.id });
      changed(picker);
    });
    chips.append(chip);
  }
  showName();
  const actions = el("div", "look-actions");
  const automatic = el("button", "btn small ghost", "Back to automatic");
  automatic.type = "button";
  automatic.addEventListener("click", () => {
    setBookLook(book.id, { automatic: true });
    changed(picker);
  });
  const done = el("button", "btn small primary", "Done");
  done.type = "button";
  done.addEventListener("click", () => closeLookPicker(false));
  actions.append(automatic, done);
  right.append(styles, chips, name, actions);
  body.append(preview, right);
  pop.append(head, body);
}

function changed(picker) {
  renderPicker(picker);
  library.restyled();
  picker.pop.querySelector('[role="radio"][aria-checked="true"]')?.focus();
}

export function closeLookPicker(returnFocus) {
  const picker = lookPickerState.current;
  if (!picker) return;
  lookPickerState.current = null;
  picker.pop.remove();
  if (returnFocus) {
    const spine =
      (picker.anchor && picker.anchor.isConnected ? picker.anchor : null) ??
      document.querySelector(`.spine[data-book-id="${CSS.escape(String(picker.book.id))}"]`);
    spine?.focus();
  }
}

// The book menu gains "Style & colour…" after its second item.
export function wrapSpineMenu() {
  if (!provided("openSpineMenu")) return;
  extend("openSpineMenu", "book looks", (inner, book, ...args) => {
    const result = inner(book, ...args);
    const menus = document.querySelectorAll(".shelf-menu[role='menu']:not(.hidden)");
    const menu = result instanceof Element ? result : menus[menus.length - 1];
    if (!menu || menu.querySelector("[data-look-picker]")) return result;
    const numbers = args.filter((a) => typeof a === "number");
    const anchor = args.find((a) => a instanceof Element) ?? null;
    const item = el("button", "shelf-menu-item");
    item.type = "button";
    item.setAttribute("role", "menuitem");
    item.dataset.lookPicker = "1";
    item.append(el("span", "shelf-menu-icon dot"), el("span", "shelf-menu-label", "Style & colour…"));
    item.addEventListener("click", () => {
      const box = anchor?.getBoundingClientRect();
      callGuarded(closeShelfPops);
      openLookPicker(book, anchor, numbers[0] ?? box?.left ?? 0, numbers[1] ?? box?.top ?? 0);
    });
    const items = menu.querySelectorAll("[role='menuitem']");
    if (items.length >= 2) items[1].after(item);
    else menu.append(item);
    return result;
  });
}
