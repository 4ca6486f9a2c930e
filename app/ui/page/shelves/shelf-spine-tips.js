// The tip over a shelved spine: the book's card, shown above the spine under
// the pointer or focus.
import { $, el } from "../base/base.js";
import { lifetime, shelfUi } from "./shelf-view.js";

// --- spine tips -----------------------------------------------------------------------

const kTipGap = 22;
const kTipMargin = 8;

function tipNode() {
  let tip = $("spineTip");
  if (!tip) {
    tip = el("div", "spine-tip hidden");
    tip.id = "spineTip";
    tip.setAttribute("role", "tooltip");
    document.body.append(tip);
  }
  return tip;
}

export function hideSpineTip() {
  $("spineTip")?.classList.add("hidden");
}

function showSpineTip(spine) {
  if (shelfUi.drag || spine.closest("[inert]")) return;
  const card = spine.querySelector(".spine-card");
  if (!card) return;
  const tip = tipNode();
  tip.replaceChildren(...[...card.childNodes].map((n) => n.cloneNode(true)));
  tip.classList.remove("hidden");
  const s = spine.getBoundingClientRect();
  const t = tip.getBoundingClientRect();
  const left = Math.max(kTipMargin, Math.min(s.left + s.width / 2 - t.width / 2, window.innerWidth - t.width - kTipMargin));
  const top = Math.max(kTipMargin, s.top - kTipGap - t.height);
  tip.style.left = Math.round(left) + "px";
  tip.style.top = Math.round(top) + "px";
}

export function installSpineTips() {
  const onEnter = (event) => {
    const spine = event.target instanceof Element ? event.target.closest("#shelves .shelf-row .spine[data-book-id]") : null;
    if (spine) showSpineTip(spine);
  };
  const onLeave = (event) => {
    const spine = event.target instanceof Element ? event.target.closest("#shelves .spine[data-book-id]") : null;
    if (spine && !(event.relatedTarget instanceof Node && spine.contains(event.relatedTarget))) hideSpineTip();
  };
  lifetime.listen(document, "mouseover", onEnter);
  lifetime.listen(document, "focusin", onEnter);
  lifetime.listen(document, "mouseout", onLeave);
  lifetime.listen(document, "focusout", onLeave);
  lifetime.listen(document, "scroll", hideSpineTip, true);
  lifetime.listen(document, "pointerdown", hideSpineTip, true);
  // A layer shown over the shelves takes the tip with it: the pointer never
  // left the spine, so no leave would.
  lifetime.listen(document, "covers-change", hideSpineTip);
}
