// The page-turn animations: a still copy of the page turned away flat, or
// the physical turn of two facing pages (also used by the open book's
// contents pages).
import { turnMode as chooseTurn, turnsOff } from "../../lib/pages.js";
import { readText } from "../../lib/storage.js";
import { $, el, show, pageState, accountDataKey } from "../base/base.js";
import { readerFollow } from "../models/models.js";
import { closeTray } from "./page-strip.js";
import { lifetime, pagesUi, showJumpPill } from "./page-turns.js";
import { bookMode } from "./reader-layout.js";
import { followVisual } from "./reader-view.js";

const kSafetyMs = 80;
const kReleaseMs = 250;

// --- turns -----------------------------------------------------------------------------

function reducedMotion() {
  return document.documentElement.classList.contains("reduce-motion") || document.body.classList.contains("reduce-motion");
}

export function turnMode(distance) {
  const stored = readText(localStorage, accountDataKey("tessaline.page-turn"), "");
  const decision = chooseTurn(distance, { off: turnsOff(stored), reduced: reducedMotion(), now: performance.now(), lastTurn: pagesUi.lastTurn });
  pagesUi.lastTurn = decision.lastTurn;
  return decision.mode;
}

// A still copy of a page: hidden parts stay hidden, ids become data, no live
// regions, tab stops or anchor marks (the page's own queries must not find it).
function snapshot(node) {
  const copy = node.cloneNode(true);
  for (const n of [copy, ...copy.querySelectorAll("*")]) {
    if (n.id) {
      n.dataset.id = n.id;
      n.removeAttribute("id");
    }
    n.removeAttribute("aria-live");
    n.removeAttribute("data-visual-anchor");
    n.removeAttribute("aria-current");
    if (n.hasAttribute("tabindex") || /^(A|BUTTON|INPUT|SELECT|TEXTAREA)$/.test(n.tagName)) n.setAttribute("tabindex", "-1");
  }
  copy.setAttribute("aria-hidden", "true");
  copy.classList.remove("is-scrolling");
  return copy;
}

function coverOf(node, box, origin) {
  const cover = el("div", "turn-cover");
  Object.assign(cover.style, {
    left: `${box.left - origin.left}px`,
    top: `${box.top - origin.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
  });
  const copy = snapshot(node);
  cover.append(copy);
  return { cover, copy, scroll: node.scrollTop };
}

// Ends a turn's own animations. This web view keeps an animation the page
// holds alive for as long as it has a timeline, cancelled or not, and with
// it its effect's target: a whole copy of a page per turn. So each is also
// taken off its timeline, a moment later and from a task of its own: the
// view has by then drawn the cancelled state, and no animation callback is
// running. The turn keeps its own list: asking the view for a layer's
// animations would hand the page, and so keep, every CSS animation in it.
function endTurnAnimations(animations) {
  const ended = animations.splice(0);
  for (const a of ended) a.cancel();
  if (!ended.length) return;
  lifetime.timeout(() => {
    for (const a of ended) {
      try {
        if (a.playState === "idle") a.timeline = null;
      } catch {
        // A view without the setter lets it go with its copy.
      }
    }
  }, kReleaseMs);
}

// Runs `finish` once: when every animation ended, or 80 ms after the time
// they should take at the latest.
function cleanupOnce(animations, expectedMs, finish) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancelSafety();
    finish();
  };
  const cancelSafety = lifetime.timeout(run, expectedMs + kSafetyMs);
  Promise.all(animations.map((a) => a.finished)).then(run, run);
  return run;
}

export function turnBegin(direction, distance) {
  const mode = turnMode(distance);
  if (mode === "none") return null;
  closeTray();
  if (bookMode()) {
    if (pageState.bookUi.zoom) return null;
    const stage = $("stage");
    const left = document.querySelector("#visualOverlay .page-frame") ?? $("visualSource");
    const right = $("mapPane");
    if (!stage || !left || !right || !left.offsetWidth || !right.offsetWidth) return null;
    for (const pane of [$("visualSource"), right]) pane?.scrollTo?.({ top: pane.scrollTop });
    return paperTurnBegin({ layer: $("bookTurn"), owner: pageState.bookUi, stage, left, right, direction, mode });
  }
  return flatTurn(direction, mode);
}

// The full-width page's running turn; a new one ends it first.
let flatTurnRunning = null;

function flatTurn(direction, mode) {
  const layerNode = $("turnLayer");
  const source = $("visualSource");
  if (!layerNode || !source || !source.textContent.trim()) return null;
  flatTurnRunning?.cancel();
  layerNode.replaceChildren();
  const frame = layerNode.parentElement.getBoundingClientRect();
  const { cover, copy, scroll } = coverOf(source, source.getBoundingClientRect(), frame);
  cover.classList.add("turn-sheet");
  const sheets = [cover];
  if (mode === "flutter") {
    for (let i = 0; i < 2; i += 1) {
      const blank = cover.cloneNode(false);
      blank.classList.add("blank");
      sheets.push(blank);
      layerNode.append(blank);
    }
  }
  layerNode.append(cover);
  copy.scrollTop = scroll;
  const s = direction > 0 ? -1 : 1;
  let finished = false;
  const animations = [];
  const clear = () => {
    if (finished) return;
    finished = true;
    if (flatTurnRunning === handle) flatTurnRunning = null;
    endTurnAnimations(animations);
    layerNode.replaceChildren();
  };
  const handle = {
    play() {
      let expected = 0;
      if (mode === "fade") {
        expected = reducedMotion() ? 0.01 : 160;
        animations.push(cover.animate([{ opacity: 1 }, { opacity: 0 }], { duration: expected, fill: "forwards" }));
      } else if (mode === "slide") {
        expected = 200;
        animations.push(cover.animate([{ transform: "none", opacity: 1 }, { transform: `translateX(${s * 46}px)`, opacity: 0 }], { duration: 200, easing: "ease-out", fill: "forwards" }));
        animations.push(source.animate([{ transform: `translateX(${-s * 30}px)`, opacity: 0.3 }, { transform: "none", opacity: 1 }], { duration: 200, easing: "ease-out" }));
      } else {
        const leaf = mode === "curl" ? 420 : 340;
        sheets.forEach((sheet, i) => {
          sheet.style.transformOrigin = direction > 0 ? "left center" : "right center";
          const delay = i * 80;
          expected = Math.max(expected, delay + leaf);
          animations.push(
            sheet.animate(
              [
                { transform: "perspective(3000px) rotateY(0deg)", opacity: 1 },
                { transform: `perspective(3000px) rotateY(${s * 30}deg) skewY(${-s * 1.2}deg)`, opacity: 1, offset: 0.45 },
                { opacity: 1, offset: 0.94 },
                { opacity: 0, offset: 0.96 },
                { transform: `perspective(3000px) rotateY(${s * 96}deg) skewY(${-s * 2}deg)`, opacity: 0 },
              ],
              { duration: leaf, delay, easing: "cubic-bezier(.45,.05,.3,1)", fill: "forwards" },
            ),
          );
        });
      }
      cleanupOnce(animations, expected, clear);
    },
    cancel: clear,
  };
  flatTurnRunning = handle;
  return handle;
}

const kLeafAngles = [
  { at: 0, deg: 0 },
  { at: 0.24, deg: 26 },
  { at: 0.55, deg: 100 },
  { at: 0.84, deg: 170 },
  { at: 1, deg: 180 },
];

// Where the leaf's angle crosses 90°, between the keys either side of it.
const kEdgeOn = (() => {
  const after = kLeafAngles.findIndex(({ deg }) => deg >= 90);
  const a = kLeafAngles[after - 1];
  const b = kLeafAngles[after];
  return a.at + ((90 - a.deg) / (b.deg - a.deg)) * (b.at - a.at);
})();

// A face's opacity over the turn: `before` until the leaf stands on edge, `after` from then on.
function faceFrames(before, after) {
  return [
    { offset: 0, opacity: before },
    { offset: kEdgeOn - 0.001, opacity: before },
    { offset: kEdgeOn + 0.001, opacity: after },
    { offset: 1, opacity: after },
  ];
}

// The physical turn of two facing pages, shared with the open book's
// contents pages. `owner.turn` holds the running turn; a new one cancels it.
export function paperTurnBegin({ layer: layerNode, owner, stage, left, right, direction, mode }) {
  if (!layerNode || !stage) return null;
  owner.turn?.cancel();
  closeTray();
  const origin = stage.getBoundingClientRect();
  const lb = left.getBoundingClientRect();
  const rb = right.getBoundingClientRect();
  const height = Math.max(lb.height, rb.height);
  const leftCover = coverOf(left, { left: lb.left, top: lb.top, width: lb.width, height }, origin);
  const rightCover = coverOf(right, { left: rb.left, top: rb.top, width: rb.width, height }, origin);
  layerNode.replaceChildren(leftCover.cover, rightCover.cover);
  show(layerNode);
  const forward = direction > 0;
  let done = false;
  const animations = [];
  const handle = {
    cancel: () => finish(),
    play() {
      let expected = 0;
      const fresh = (node, box) => coverOf(node, box, origin).copy;
      if (mode === "fade" || mode === "slide") {
        expected = mode === "fade" ? (reducedMotion() ? 0.01 : 180) : 210;
        const s = forward ? -1 : 1;
        for (const c of [leftCover.cover, rightCover.cover]) {
          const frames = mode === "fade" ? [{ opacity: 1 }, { opacity: 0 }] : [{ transform: "none", opacity: 1 }, { transform: `translateX(${s * 40}px)`, opacity: 0 }];
          animations.push(c.animate(frames, { duration: expected, easing: "ease-out", fill: "forwards" }));
        }
        if (mode === "slide") {
          for (const live of [left, right]) {
            animations.push(live.animate([{ transform: `translateX(${-s * 26}px)`, opacity: 0.35 }, { transform: "none", opacity: 1 }], { duration: 210, easing: "ease-out" }));
          }
        }
      } else {
        const leaves = mode === "flutter" ? 3 : 1;
        const leafMs = mode === "flutter" ? 430 : 660;
        const stagger = 95;
        expected = leafMs + (leaves - 1) * stagger;
        const lifting = forward ? rightCover : leftCover;
        const landing = forward ? leftCover : rightCover;
        const liftBox = forward ? { left: rb.left, top: rb.top, width: rb.width, height } : { left: lb.left, top: lb.top, width: lb.width, height };
        const landBox = forward ? { left: lb.left, top: lb.top, width: lb.width, height } : { left: rb.left, top: rb.top, width: rb.width, height };
        const liftNode = forward ? right : left;
        const landNode = forward ? left : right;
        lifting.cover.remove();
        const sign = forward ? -1 : 1;
        for (let i = 0; i < leaves; i += 1) {
          const leaf = el("div", "turn-leaf");
          Object.assign(leaf.style, {
            left: `${liftBox.left - origin.left}px`,
            top: `${liftBox.top - origin.top}px`,
            width: `${liftBox.width}px`,
            height: `${height}px`,
            transformOrigin: forward ? "left center" : "right center",
            zIndex: String(10 - i),
          });
          const front = el("div", "leaf-face front");
          front.append(i === 0 ? lifting.copy : fresh(liftNode, liftBox));
          const back = el("div", "leaf-face back");
          back.append(fresh(landNode, landBox));
          leaf.append(front, back);
          layerNode.append(leaf);
          const frames = kLeafAngles.map(({ at, deg }) => ({ offset: at, transform: `perspective(2400px) rotateY(${sign * deg}deg)` }));
          const timing = { duration: leafMs, delay: i * stagger, easing: "cubic-bezier(.42,.08,.3,1)" };
          animations.push(leaf.animate(frames, { ...timing, fill: "forwards" }));
          // The faces swap where the leaf stands on edge. Hiding the face
          // turned away is not left to backface-visibility: a web view that
          // composites without 3D draws that face flat, elsewhere on the page.
          animations.push(front.animate(faceFrames(1, 0), { ...timing, fill: "both" }));
          animations.push(back.animate(faceFrames(0, 1), { ...timing, fill: "both" }));
          if (leaves > 1) {
            animations.push(leaf.animate([{ zIndex: 10 - i }, { zIndex: 20 + i }], { duration: leafMs, delay: i * stagger, easing: "steps(2, jump-none)", fill: "forwards" }));
          }
        }
        const liftShadow = el("div", "turn-shadow lift");
        const landShadow = el("div", "turn-shadow land");
        for (const [shadow, box] of [[liftShadow, liftBox], [landShadow, landBox]]) {
          Object.assign(shadow.style, { left: `${box.left - origin.left}px`, top: `${box.top - origin.top}px`, width: `${box.width}px`, height: `${height}px` });
          layerNode.append(shadow);
        }
        animations.push(
          liftShadow.animate(
            [{ opacity: 0, transform: "scaleX(1)" }, { opacity: 0.75, offset: 0.22 }, { opacity: 0.6, offset: 0.48 }, { opacity: 0.25, offset: 0.62 }, { opacity: 0, transform: "scaleX(0)" }],
            { duration: expected, fill: "forwards" },
          ),
        );
        animations.push(
          landShadow.animate([{ opacity: 0 }, { opacity: 0, offset: 0.5 }, { opacity: 0.7, offset: 0.68 }, { opacity: 0.45, offset: 0.88 }, { opacity: 0 }], { duration: expected, fill: "forwards" }),
        );
        animations.push(landing.cover.animate([{ opacity: 1 }, { opacity: 1, offset: 0.99 }, { opacity: 0 }], { duration: expected, fill: "forwards" }));
      }
      cleanupOnce(animations, expected, finish);
    },
  };
  function finish() {
    if (done) return;
    done = true;
    endTurnAnimations(animations);
    layerNode.replaceChildren();
    show(layerNode, false);
    if (owner.turn === handle) owner.turn = null;
    showJumpPill();
    if (owner === pageState.bookUi && pageState.visualFollowing) {
      requestAnimationFrame(() => {
        const anchor = $("visualSource")?.querySelector('[data-visual-anchor="true"]');
        if (anchor) followVisual(anchor, "visualSource");
        readerFollow.followsLine();
      });
    }
  }
  owner.turn = handle;
  showJumpPill();
  return handle;
}
