// The page's modal dialogs: a backdrop holding one panel, put on the page at
// once. The class names keep each dialog's own look. Where the panel is only
// a card on a full-page dialog, `dialogOn: "backdrop"` marks the backdrop as
// the dialog instead.
import { el } from "./dom.js";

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
// caller fills it and calls showModal().
export function modalDialogElement({ className, label = null }) {
  const dialog = el("dialog", className);
  if (label) dialog.setAttribute("aria-label", label);
  dialog.addEventListener("close", () => dialog.remove());
  document.body.append(dialog);
  return dialog;
}
