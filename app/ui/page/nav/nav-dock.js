// The dock of page controls under the reader: back, contents, the page
// buttons with their hold-to-preview, and where the reader is.
import { backCount } from "../../lib/nav-progress.js";
import { el, icon, setText, $, pageState, callGuarded, fire } from "../base/base.js";
import {
  NAV,
  activeBook,
  bookPageCount,
  closePopovers,
  currentPage,
  lifetime,
  navJump,
  openBack,
  paintHeader,
  shownPage,
  trailOf,
} from "./study-nav.js";
import { openContents } from "./nav-contents.js";
import { endPagePreview, holdMove, holdPress, holdRelease } from "./nav-preview.js";
import { measureBookBottom, pagesGoTo } from "../reader/reader.js";
import { studySession } from "../models/models.js";

// --- the dock ------------------------------------------------------------------------------

function dockButton(className, label, title) {
  const button = el("button", `btn small ${className}`);
  button.type = "button";
  button.innerHTML = label;
  button.title = title;
  button.setAttribute("aria-label", title);
  return button;
}

export function buildDock() {
  if ($("navDock")) return;
  const transport = document.querySelector("#visualOverlay .transport");
  if (!transport) return;
  const dock = el("div", "nav-dock");
  dock.id = "navDock";
  dock.setAttribute("role", "group");
  dock.setAttribute("aria-label", "Move through the book");
  const prev = dockButton("icon nav-prev", icon("left"), "Previous page. Hold to preview earlier pages");
  const next = dockButton("icon nav-next", icon("right"), "Next page. Hold to preview the next pages");
  prev.id = "navPrev";
  next.id = "navNext";
  const field = el("label", "nav-field");
  const input = el("input");
  input.id = "navPageField";
  input.inputMode = "numeric";
  input.setAttribute("aria-label", "Page");
  const total = el("span", "nav-total", "/ —");
  total.id = "navPageTotal";
  field.append(el("span", null, "p."), input, total);
  const skip = dockButton("nav-skip", "Skip page", "Skip the rest of this PDF page");
  skip.id = "navSkip";
  const back = dockButton("nav-back", "Back", "Recent spots and jump back or ahead");
  back.id = "navBackButton";
  const contents = dockButton("nav-contents", "Contents", "Contents and progress");
  contents.id = "navContentsButton";
  dock.append(prev, field, next, skip, back, contents);
  transport.prepend(dock);

  for (const [button, dir] of [[prev, -1], [next, +1]]) {
    lifetime.listen(button, "pointerdown", (event) => holdPress(event, button, dir));
    lifetime.listen(button, "pointerup", (event) => holdRelease(event));
    lifetime.listen(button, "pointercancel", () => endPagePreview(false));
    lifetime.listen(button, "pointermove", (event) => holdMove(event));
    lifetime.listen(button, "click", (event) => {
      // A keyboard press has no pointer; a pointer press is handled on release.
      if (event.detail === 0) callGuarded(pagesGoTo, currentPage() + dir);
    });
  }
  // A pointer focus would place the caret on release and drop the selection.
  let selectOnRelease = false;
  lifetime.listen(input, "focus", () => {
    input.select();
    selectOnRelease = true;
  });
  lifetime.listen(input, "mouseup", (event) => {
    if (selectOnRelease) event.preventDefault();
    selectOnRelease = false;
  });
  lifetime.listen(input, "blur", () => paintDock());
  lifetime.listen(input, "keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter") {
      const page = Number(String(input.value).replace(/\D+/gu, ""));
      if (page > 0) navJump(page, { verb: "Jumping to" });
      input.blur();
    } else if (event.key === "Escape") {
      paintDock(true);
      input.blur();
    }
  });
  lifetime.listen(skip, "click", () => skipPage());
  lifetime.listen(back, "click", () => (NAV.open === "back" ? closePopovers() : openBack()));
  lifetime.listen(contents, "click", () => (NAV.open === "contents" ? closePopovers() : openContents()));

  const head = el("div", "nav-head-pct hidden");
  head.id = "navHeaderPct";
  head.append(el("span", "nav-pct-bar"), el("span", "nav-head-text"));
  document.querySelector("#visualOverlay .reader-sub")?.append(head);

  const controls = document.querySelector("#visualOverlay .controls");
  if (controls && typeof ResizeObserver === "function") {
    let queued = false;
    const measure = () => {
      queued = false;
      const width = controls.getBoundingClientRect().width;
      const compact = width < 1060;
      const tight = width < 750;
      if (compact !== controls.classList.contains("compact") || tight !== controls.classList.contains("tight")) {
        controls.classList.toggle("compact", compact);
        controls.classList.toggle("tight", tight);
        callGuarded(measureBookBottom);
      }
    };
    // Measured on the next frame: changing the row inside the observer's own
    // callback would loop.
    const observer = new ResizeObserver(() => {
      if (!queued) requestAnimationFrame(measure);
      queued = true;
    });
    observer.observe(controls);
    lifetime.add(() => observer.disconnect());
  }
  paintDock();
}

export function paintDock(force = false) {
  const input = $("navPageField");
  if (!input) return;
  const page = shownPage();
  const value = page > 0 ? String(page) : "";
  if ((force || document.activeElement !== input) && input.value !== value) input.value = value;
  const count = bookPageCount(activeBook());
  setText("navPageTotal", count > 0 ? `/ ${count}` : "/ —");
  const back = $("navBackButton");
  if (back) {
    const n = activeBook() === null ? 0 : backCount(trailOf(activeBook()), page);
    setText(back, n > 0 ? `Back · ${n}` : "Back");
    if (back.classList.contains("has-spots") !== n > 0) back.classList.toggle("has-spots", n > 0);
  }
  paintHeader();
}

function skipPage() {
  const from = Number(studySession.page) || shownPage() || 1;
  const count = bookPageCount(activeBook());
  if (count > 0 && from >= count) {
    fire("toast", "You are on the last page.");
    return;
  }
  navJump(from + 1, { verb: "Skipping to", sub: "Skipped the rest of the current page", withinChapter: true });
}
