// The page's modal dialogs. Built ones: a backdrop holding one panel, put on
// the page at once, or a native `<dialog>` gone once it closes. Kept ones (in
// index.html, or built once and reused) open and close through showDialog
// and hideDialog. The class names keep each dialog's own look.
import { $, el } from "./dom.js";

function nodeOf(target) {
  return typeof target === "string" ? $(target) : target;
}

// A backdrop holding one panel. Where the panel is only a card on a
// full-page dialog, `dialogOn: "backdrop"` marks the backdrop as the dialog
// instead.
export function openModal({ backdrop: backdropClass, panel: panelClass, label = null, id = null, dialogOn = "panel" }) {
  const backdrop = el("div", backdropClass);
  if (id) backdrop.id = id;
  const panel = el("div", panelClass);
  const dialog = dialogOn === "backdrop" ? backdrop : panel;
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-modal", "true");
  if (label) dialog.setAttribute("aria-label", label);
  backdrop.append(panel);
  document.body.append(backdrop);
  return { backdrop, panel, remove: () => backdrop.remove() };
}

// A native modal `<dialog>` added to the page and gone once it closes; the
// caller fills it and shows it with showDialog().
export function modalDialogElement({ className, label = null }) {
  const dialog = el("dialog", className);
  if (label) dialog.setAttribute("aria-label", label);
  dialog.addEventListener("close", () => dialog.remove());
  document.body.append(dialog);
  return dialog;
}

// A native modal `<dialog>` built once and kept for reuse under `id`.
export function keptDialogElement({ id, className, label = null }) {
  let dialog = $(id);
  if (!dialog) {
    dialog = el("dialog", className);
    dialog.id = id;
    if (label) dialog.setAttribute("aria-label", label);
    document.body.append(dialog);
  }
  return dialog;
}

// Shows a dialog: a native `<dialog>` opens modally (the web view gives it
// Escape), a backdrop drops its `hidden` class. Returns the dialog, or null
// when the page has none.
export function showDialog(target) {
  const dialog = nodeOf(target);
  if (!dialog) return null;
  if (dialog instanceof HTMLDialogElement) {
    if (!dialog.open) dialog.showModal();
  } else dialog.classList.remove("hidden");
  return dialog;
}

export function hideDialog(target) {
  const dialog = nodeOf(target);
  if (!dialog) return;
  if (dialog instanceof HTMLDialogElement) dialog.close();
  else dialog.classList.add("hidden");
}

export function dialogShown(target) {
  const dialog = nodeOf(target);
  if (!dialog) return false;
  return dialog instanceof HTMLDialogElement ? dialog.open : !dialog.classList.contains("hidden");
}

// Escape on a shown kept dialog runs `close` instead of the page's other
// keys: a native dialog's cancel, or for a backdrop a key caught first, in
// the capture phase on `on`. With `backdrop`, a press on the backdrop itself
// (not inside the panel) closes it too.
export function closeOnEscape(lifetime, target, close, { on = document, backdrop = false } = {}) {
  const dialog = nodeOf(target);
  if (!dialog) return;
  if (dialog instanceof HTMLDialogElement) {
    lifetime.listen(dialog, "cancel", (event) => {
      event.preventDefault();
      close();
    });
  } else {
    lifetime.listen(on, "keydown", (event) => {
      if (event.key !== "Escape" || !dialogShown(dialog)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
    }, true);
  }
  if (backdrop) lifetime.listen(dialog, "click", (event) => event.target === dialog && close());
}
