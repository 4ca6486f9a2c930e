// The reader's bookmark ribbons hung as cloth: drawn, kicked by a page turn
// or the pointer, and swinging until they come to rest.
import { clothAdvance, clothShape, clothState, pointerKick, turnKick } from "../../lib/cloth.js";
import { $ } from "../base/base.js";
import { reducedMotion } from "./book-looks.js";

const kSvgNs = "http://www.w3.org/2000/svg";

export const cloth = { states: new Map(), frame: 0, last: 0, lastPage: 0 };

// --- cloth ribbons ------------------------------------------------------------------------

function ribbonKey(ribbon) {
  return (ribbon.classList.contains("in-gutter") ? "g" : "t") + (ribbon.dataset.page ?? "");
}

// Gives every ribbon its physics state and its cloth drawing.
export function clothAttach() {
  const host = $("bookRibbons");
  const present = new Set();
  for (const ribbon of host ? host.querySelectorAll(".book-ribbon") : []) {
    const gutter = ribbon.classList.contains("gutter");
    ribbon.classList.add("bk-rib");
    ribbon.classList.toggle("in-gutter", gutter);
    const id = ribbonKey(ribbon);
    present.add(id);
    let state = cloth.states.get(id);
    const fresh = clothState(gutter);
    if (!state || state.n !== fresh.n) {
      state = fresh;
      cloth.states.set(id, state);
    }
    state.element = ribbon;
    if (!ribbon.dataset.cloth) {
      ribbon.dataset.cloth = "1";
      ribbon.addEventListener("pointerenter", () => {
        if (reducedMotion()) return;
        pointerKick(state);
        clothRun();
      });
    }
    clothPaint(state);
  }
  for (const id of [...cloth.states.keys()]) if (!present.has(id)) cloth.states.delete(id);
}

let gradientCount = 0;

function svgNode(tag, attrs) {
  const node = document.createElementNS(kSvgNs, tag);
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
  return node;
}

export function clothPaint(state) {
  const ribbon = state.element;
  if (!ribbon || !ribbon.isConnected) return;
  const W = ribbon.offsetWidth || 14;
  const H = ribbon.offsetHeight || 46;
  let svg = ribbon.querySelector(":scope > svg.rib-cloth");
  if (!svg) {
    gradientCount += 1;
    const gid = "ribFold" + gradientCount;
    svg = svgNode("svg", { class: "rib-cloth", "aria-hidden": "true", focusable: "false", overflow: "visible" });
    const defs = svgNode("defs", {});
    const gradient = svgNode("linearGradient", { id: gid, x1: 0, x2: 1, y1: 0, y2: 0 });
    for (const [offset, colour, opacity] of [
      [0, "#000", 0.22],
      [0.3, "#000", 0],
      [0.5, "#fff", 0.22],
      [0.72, "#fff", 0],
      [1, "#000", 0.22],
    ]) {
      gradient.append(svgNode("stop", { offset, "stop-color": colour, "stop-opacity": opacity }));
    }
    defs.append(gradient);
    svg.append(defs, svgNode("path", { class: "rib-base" }), svgNode("path", { class: "rib-fold", fill: `url(#${gid})` }), svgNode("g", { class: "rib-bends" }));
    ribbon.append(svg);
  }
  svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
  svg.setAttribute("width", String(W));
  svg.setAttribute("height", String(H));
  const shape = clothShape(state, W, H);
  svg.querySelector(".rib-base").setAttribute("d", shape.outline);
  svg.querySelector(".rib-fold").setAttribute("d", shape.outline);
  const bends = svg.querySelector(".rib-bends");
  bends.replaceChildren(
    ...shape.bends.map((b) => svgNode("path", { d: b.d, fill: b.dark ? "#000" : "#fff", "fill-opacity": b.opacity.toFixed(3) })),
  );
}

export function clothKick(direction, strength) {
  if (reducedMotion()) return;
  for (const state of cloth.states.values()) turnKick(state, direction, strength);
  clothRun();
}

function clothRun() {
  if (cloth.frame) return;
  cloth.last = performance.now();
  cloth.frame = requestAnimationFrame(clothLoop);
}

export function clothLoop(now) {
  cloth.frame = 0;
  const seconds = (now - cloth.last) / 1000;
  cloth.last = now;
  const states = [...cloth.states.values()];
  const moving = clothAdvance(states, seconds);
  for (const state of states) clothPaint(state);
  if (moving) cloth.frame = requestAnimationFrame(clothLoop);
}
