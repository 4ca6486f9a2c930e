// The toast and the status line.
import { Toaster } from "../../lib/toast-timer.js";
import { brandText } from "../../lib/brand.js";
import { $ } from "./dom.js";
import { extend } from "./hooks.js";
import { pageState } from "./shared-state.js";

let toaster = null;

// The toast's hide timer belongs to `lifetime`.
export function installToast(lifetime) {
  toaster = new Toaster({
    show: (text) => {
      const node = $("toast");
      if (!node) return;
      node.textContent = text;
      node.classList.add("show");
    },
    hide: () => $("toast")?.classList.remove("show"),
  });
  Object.defineProperty(pageState, "toastTimer", { get: () => toaster?.timer ?? null, configurable: true });
  lifetime.add(() => toaster.dispose());
}

export function toast(text) {
  toaster?.show(text);
}

// One line beside its dot: a long status is cut there and read whole in its tooltip.
export function setStatus(text, lit = false) {
  const label = $("statusText");
  if (label) {
    label.textContent = String(text ?? "");
    label.title = label.textContent;
  }
  $("statusDot")?.classList.toggle("ready", Boolean(lit));
}

// The layer that shows the product's name wherever a core message carries
// the project's.
export function installBrandLayer() {
  extend("toast", "brand", (inner, text, ...rest) => inner(brandText(text), ...rest));
  extend("setStatus", "brand", (inner, text, ...rest) => inner(brandText(text), ...rest));
}
