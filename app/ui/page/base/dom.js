// Tiny DOM helpers. Text reaches the page through `textContent` only; markup
// is built from constants and `escapeHtml`. "hidden" is the one class that
// removes an element from display.
import { escapeHtml } from "../../lib/escape.js";

export const $ = (id) => document.getElementById(id);

// A new element of `tag`, with an optional class and text.
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// The markup of a sprite icon.
export function icon(name) {
  return `<svg class="i" aria-hidden="true" focusable="false"><use href="#i-${escapeHtml(name)}"></use></svg>`;
}

function node(target) {
  return typeof target === "string" ? $(target) : target;
}

// The same text is not written again: a new text node under a pressed
// button makes the engine drop that press's click.
export function setText(target, text) {
  const n = node(target);
  if (!n) return;
  const value = String(text ?? "");
  const kids = n.childNodes;
  const same = kids?.length === 0 ? value === "" : kids?.length === 1 && kids[0].nodeType === 3 && kids[0].data === value;
  if (!same) n.textContent = value;
}

export function show(target, shown = true) {
  const n = node(target);
  if (n) n.classList.toggle("hidden", !shown);
}

export function hide(target) {
  show(target, false);
}

// Written only when it changes: the poll applies every state report.
export function enable(target, enabled = true) {
  const n = node(target);
  if (n && n.disabled !== !enabled) n.disabled = !enabled;
}

// One listener on `root` for every element matching `selector` inside it;
// `lifetime` removes it.
export function delegate(lifetime, root, type, selector, handler) {
  return lifetime.listen(root, type, (event) => {
    const target = event.target instanceof Element ? event.target.closest(selector) : null;
    if (target && root.contains(target)) handler(event, target);
  });
}

export const isMacDesktop = () => /Macintosh|Mac OS X/.test(navigator.userAgent);
export const isWindowsDesktop = () => /Windows/.test(navigator.userAgent);
