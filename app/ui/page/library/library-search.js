// The library's live search behind its icon, with Ctrl+F (Cmd+F) and "/"
// while the library view is shown. The listing itself filters on input.
import { $, el, icon, pageState } from "../base/base.js";

let closeTimer = 0;

function field() {
  return $("librarySearch");
}

function box() {
  return $("libSearch");
}

function reduced() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}

function isOpen() {
  return Boolean(box()?.classList.contains("is-open"));
}

function setOpen(open) {
  const host = box();
  const input = field();
  if (!host || !input) return;
  host.classList.toggle("is-open", open);
  input.tabIndex = open ? 0 : -1;
  input.setAttribute("aria-hidden", String(!open));
  $("libSearchToggle")?.setAttribute("aria-expanded", String(open));
}

function markSearching() {
  const on = Boolean(field()?.value.trim());
  box()?.classList.toggle("is-searching", on);
  $("libraryPane")?.classList.toggle("is-searching", on);
}

function refilter() {
  field()?.dispatchEvent(new Event("input", { bubbles: true }));
}

export function openLibrarySearch() {
  setOpen(true);
  const input = field();
  if (!input) return;
  if (reduced()) input.focus();
  else setTimeout(() => input.focus(), 60);
}

// Empties the field; keeps it open when asked (or when it held text and
// `keepOpen` is left out), else closes it.
export function clearLibrarySearch(keepOpen) {
  const input = field();
  if (!input) return;
  const held = Boolean(input.value);
  input.value = "";
  refilter();
  markSearching();
  if (keepOpen ?? held) input.focus();
  else setOpen(false);
}

function onToggle() {
  if (isOpen() && !field()?.value) setOpen(false);
  else openLibrarySearch();
}

function typing(target) {
  return target instanceof Element && Boolean(target.closest("input, textarea, select, [contenteditable='true'], [contenteditable='']"));
}

function shown(id) {
  const node = $(id);
  return Boolean(node && !node.classList.contains("hidden"));
}

function libraryVisible() {
  return (
    shown("workspace") &&
    shown("libraryPane") &&
    shown("recentCard") &&
    !shown("visualOverlay") &&
    !shown("detailOverlay") &&
    !shown("titleOverlay") &&
    !pageState.rebinding
  );
}

function onKey(event) {
  if (!libraryVisible()) return;
  const find = (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === "f";
  const slash = event.key === "/" && !event.ctrlKey && !event.metaKey && !event.altKey && !typing(event.target);
  if (!find && !slash) return;
  event.preventDefault();
  openLibrarySearch();
}

export function installLibrarySearch(lifetime) {
  const input = field();
  if (!input || box()) return;
  const host = el("div", "lib-search");
  host.id = "libSearch";
  const toggle = el("button", "btn icon ghost lib-search-toggle");
  toggle.id = "libSearchToggle";
  toggle.type = "button";
  toggle.setAttribute("aria-label", "Search books");
  toggle.setAttribute("aria-controls", "librarySearch");
  toggle.innerHTML = icon("search");
  const clear = el("button", "btn icon ghost lib-search-clear", "×");
  clear.id = "libSearchClear";
  clear.type = "button";
  clear.setAttribute("aria-label", "Clear search");
  input.before(host);
  host.append(toggle, input, clear);
  setOpen(false);
  lifetime.listen(toggle, "click", onToggle);
  lifetime.listen(clear, "click", () => clearLibrarySearch());
  lifetime.listen(input, "input", markSearching);
  lifetime.listen(input, "keydown", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    clearLibrarySearch(false);
    toggle.focus();
  });
  lifetime.listen(input, "blur", () => {
    clearTimeout(closeTimer);
    closeTimer = setTimeout(() => {
      if (document.activeElement === input || document.activeElement === clear || input.value) return;
      setOpen(false);
    }, 120);
  });
  lifetime.listen(document, "keydown", onKey);
}
