// The shelf family's popovers (a menu, the one-field form, the theme list):
// at most one is open, a press outside one or a window resize closes it, and
// each is clamped inside the window. Also the one undo bar.
import { $, el, icon } from "./dom.js";
import { fire } from "./hooks.js";

const kMargin = 8;
const kUndoMs = 7000;
const kSelectDelayMs = 20;

let lifetime = null;
let open = null; // { node, returnFocus, onClose }
let undoTimer = 0;
let swallowClick = false;
const kLongPressMs = 520;
const kLongPressSlop = 8;

export function installShelfPops(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.listen(
    document,
    "pointerdown",
    (event) => {
      if (open && event.target instanceof Node && !open.node.contains(event.target)) closeShelfPops();
    },
    true,
  );
  lifetime.listen(window, "resize", () => closeShelfPops());
  lifetime.listen(
    document,
    "click",
    (event) => {
      if (!swallowClick) return;
      swallowClick = false;
      event.preventDefault();
      event.stopPropagation();
    },
    true,
  );
}

// The click that follows a long press is not a press of its own.
export function swallowNextClick() {
  swallowClick = true;
}

// Long press with touch or pen: 520 ms opens `open(x, y)`; moving 8 px or
// lifting cancels; the click that follows is swallowed.
export function longPress(node, open) {
  let timer = 0;
  let start = null;
  const cancel = () => {
    clearTimeout(timer);
    start = null;
  };
  node.addEventListener("pointerdown", (event) => {
    if (event.pointerType !== "touch" && event.pointerType !== "pen") return;
    start = { x: event.clientX, y: event.clientY };
    timer = setTimeout(() => {
      swallowClick = true;
      open(start.x, start.y);
      start = null;
    }, kLongPressMs);
  });
  node.addEventListener("pointermove", (event) => {
    if (start && Math.hypot(event.clientX - start.x, event.clientY - start.y) > kLongPressSlop) cancel();
  });
  for (const type of ["pointerup", "pointercancel", "pointerleave"]) node.addEventListener(type, cancel);
}

export function closeShelfPops(restoreFocus = false) {
  if (!open) return;
  const { node, returnFocus, onClose } = open;
  open = null;
  node.remove();
  onClose?.();
  if (restoreFocus && returnFocus && document.contains(returnFocus)) returnFocus.focus({ preventScroll: true });
}

// Places `node` at (x, y), moved inside the window with a margin.
export function clampInWindow(node, x, y) {
  node.style.left = "0px";
  node.style.top = "0px";
  const { width, height } = node.getBoundingClientRect();
  const left = Math.max(kMargin, Math.min(x, window.innerWidth - width - kMargin));
  const top = Math.max(kMargin, Math.min(y, window.innerHeight - height - kMargin));
  node.style.left = Math.round(left) + "px";
  node.style.top = Math.round(top) + "px";
}

export function openPop(node, x, y, returnFocus = null, onClose = null) {
  closeShelfPops();
  node.classList.add("shelf-pop");
  document.body.append(node);
  clampInWindow(node, x, y);
  open = { node, returnFocus, onClose };
  return node;
}

export function popIsOpen(node) {
  return Boolean(open && open.node === node);
}

// A menu of items: {separator}, {heading}, or a button {label, icon, small,
// danger, on, disabled, run}. Arrows move through the enabled items,
// Escape closes and returns the focus.
export function openMenu(items, x, y, label, returnFocus = document.activeElement) {
  const menu = el("div", "shelf-menu");
  menu.setAttribute("role", "menu");
  if (label) menu.setAttribute("aria-label", label);
  const buttons = [];
  for (const item of items) {
    if (item.separator) {
      menu.append(el("div", "shelf-menu-sep"));
      continue;
    }
    if (item.heading) {
      menu.append(el("div", "shelf-menu-heading", item.heading));
      continue;
    }
    const button = el("button", "shelf-menu-item");
    button.type = "button";
    button.setAttribute("role", "menuitem");
    if (item.danger) button.classList.add("danger");
    if (item.on) button.classList.add("on");
    button.disabled = Boolean(item.disabled);
    const mark = el("span", "shelf-menu-icon");
    if (item.icon) mark.innerHTML = icon(item.icon);
    else mark.classList.add("dot");
    const text = el("span", "shelf-menu-label", item.label);
    button.append(mark, text);
    if (item.small) button.append(el("small", "secondary", item.small));
    button.addEventListener("click", () => {
      closeShelfPops();
      item.run?.();
    });
    if (!button.disabled) buttons.push(button);
    menu.append(button);
  }
  menu.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closeShelfPops(true);
      return;
    }
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    if (!buttons.length) return;
    const at = buttons.indexOf(document.activeElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    buttons[(at + step + buttons.length) % buttons.length].focus();
  });
  openPop(menu, x, y, returnFocus);
  buttons[0]?.focus({ preventScroll: true });
  return menu;
}

// The one-field form, 8 px under its anchor. `onSave(value)` runs with a
// non-empty value; it closes the form unless it returns false.
export function openMiniForm({ anchor, title, value = "", placeholder = "", confirm = "Save", onSave, onCancel }) {
  const form = el("form", "shelf-form");
  form.setAttribute("role", "dialog");
  form.setAttribute("aria-label", title);
  const field = el("input");
  field.type = "text";
  field.maxLength = 120;
  field.value = value;
  field.placeholder = placeholder;
  field.setAttribute("aria-label", title);
  const cancel = el("button", "btn small", "Cancel");
  cancel.type = "button";
  const save = el("button", "btn small primary", confirm);
  save.type = "submit";
  const actions = el("div", "shelf-form-actions");
  actions.append(cancel, save);
  form.append(el("strong", "shelf-form-title", title), field, actions);
  let saved = false;
  cancel.addEventListener("click", () => closeShelfPops(true));
  form.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closeShelfPops(true);
    }
  });
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const text = field.value.trim();
    if (!text) {
      field.focus();
      return;
    }
    saved = true;
    const keep = (await onSave(text)) === false;
    if (keep) saved = false;
    else if (popIsOpen(form)) closeShelfPops();
  });
  const rect = anchor?.getBoundingClientRect?.() ?? { left: window.innerWidth / 2 - 140, bottom: 120 };
  openPop(form, rect.left, rect.bottom + kMargin, anchor ?? null, () => {
    if (!saved) onCancel?.();
  });
  field.focus({ preventScroll: true });
  lifetime?.timeout(() => field.select(), kSelectDelayMs);
  return form;
}

// One undo bar at a time; "Undo" removes it, runs `undo` and toasts "Undone.".
export function undoToast(message, undo) {
  $("shelfUndo")?.remove();
  clearTimeout(undoTimer);
  const bar = el("div", "shelf-undo");
  bar.id = "shelfUndo";
  bar.setAttribute("role", "status");
  const button = el("button", "btn small", "Undo");
  button.type = "button";
  button.addEventListener("click", () => {
    bar.remove();
    clearTimeout(undoTimer);
    undo();
    fire("toast", "Undone.");
  });
  bar.append(el("span", null, message), button);
  document.body.append(bar);
  undoTimer = setTimeout(() => bar.remove(), kUndoMs);
  return bar;
}
