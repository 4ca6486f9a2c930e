// Focus mode's quiet layers over the reader, and its passing hint.
import { $, el, extend, fireGuarded } from "../base/base.js";
import { lifetime } from "./reading-settings.js";

const kQuietMs = 2600;

let cancelQuiet = null;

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

export function extendFocus() {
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
