// The tutor's own SVG drawings. The markup comes from a language model, so it
// is read by a small XML reader of our own and written out again keeping only
// drawing elements and attributes: no script, foreign content, animation,
// images, event handlers, or references that leave the drawing.
import { esc, r1 } from "./draw.js";
import { radial } from "./structures.js";
import { ownValue } from "../own-key.js";

const kElements = new Set([
  "svg", "g", "defs", "symbol", "use", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "tspan",
  "textPath", "title", "desc", "marker", "linearGradient", "radialGradient", "stop", "clipPath", "mask", "pattern",
  "filter", "feGaussianBlur", "feOffset", "feMerge", "feMergeNode", "feFlood", "feComposite", "feBlend", "feColorMatrix",
  "feDropShadow",
]);

const kAttributes = new Set([
  "id", "class", "x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx", "ry", "fx", "fy", "width", "height", "d", "points",
  "transform", "viewBox", "preserveAspectRatio", "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width",
  "stroke-dasharray", "stroke-dashoffset", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-opacity",
  "opacity", "color", "font-size", "font-weight", "font-family", "font-style", "text-anchor", "dominant-baseline",
  "alignment-baseline", "baseline-shift", "letter-spacing", "dx", "dy", "rotate", "textLength", "lengthAdjust",
  "startOffset", "pathLength", "offset", "stop-color", "stop-opacity", "gradientUnits", "gradientTransform",
  "spreadMethod", "markerWidth", "markerHeight", "markerUnits", "refX", "refY", "orient", "marker-start", "marker-mid",
  "marker-end", "filter", "clip-path", "clip-rule", "clipPathUnits", "mask", "maskUnits", "patternUnits", "patternTransform",
  "stdDeviation", "in", "in2", "result", "mode", "operator", "values", "type", "flood-color", "flood-opacity",
  "visibility", "display", "vector-effect", "role", "aria-label", "xmlns", "href", "xlink:href", "style",
]);

const kEntities = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'", nbsp: "\u00a0" };

function decode(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code < 0x110000 ? String.fromCodePoint(code) : "";
    }
    return ownValue(kEntities, name.toLowerCase()) ?? whole;
  });
}

// The markup as a tree of {name, attrs, children} and text strings; null
// when it is not well-formed.
export function parseXml(markup) {
  const root = { name: "#root", attrs: [], children: [] };
  const stack = [root];
  const s = String(markup);
  let i = 0;
  while (i < s.length) {
    const lt = s.indexOf("<", i);
    if (lt < 0) { stack.at(-1).children.push(decode(s.slice(i))); break; }
    if (lt > i) stack.at(-1).children.push(decode(s.slice(i, lt)));
    if (s.startsWith("<!--", lt)) {
      const end = s.indexOf("-->", lt + 4);
      if (end < 0) return null;
      i = end + 3;
    } else if (s.startsWith("<![CDATA[", lt)) {
      const end = s.indexOf("]]>", lt);
      if (end < 0) return null;
      stack.at(-1).children.push(s.slice(lt + 9, end));
      i = end + 3;
    } else if (s[lt + 1] === "?" || s[lt + 1] === "!") {
      const end = s.indexOf(">", lt);
      if (end < 0) return null;
      i = end + 1;
    } else if (s[lt + 1] === "/") {
      const end = s.indexOf(">", lt);
      if (end < 0) return null;
      const name = s.slice(lt + 2, end).trim();
      if (stack.length < 2 || stack.at(-1).name !== name) return null;
      stack.pop();
      i = end + 1;
    } else {
      const tag = /^<([A-Za-z_][\w:.-]*)/.exec(s.slice(lt, lt + 200));
      if (!tag) return null;
      const node = { name: tag[1], attrs: [], children: [] };
      let j = lt + tag[0].length;
      const attr = /\s*([^\s=/>]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?/y;
      for (;;) {
        while (/\s/.test(s[j] ?? "")) j++;
        if (j >= s.length) return null;
        if (s[j] === ">") { j++; stack.at(-1).children.push(node); stack.push(node); break; }
        if (s.startsWith("/>", j)) { j += 2; stack.at(-1).children.push(node); break; }
        attr.lastIndex = j;
        const m = attr.exec(s);
        if (!m || !m[0]) return null;
        let value = m[2] ?? "";
        if (value[0] === '"' || value[0] === "'") value = value.slice(1, -1);
        node.attrs.push([m[1], decode(value)]);
        j = attr.lastIndex;
      }
      i = j;
    }
  }
  return stack.length === 1 ? root : null;
}

// A value may point only inside the drawing: url(#id), never anything else.
function safeValue(value) {
  const v = value.toLowerCase();
  if (/[\\\u0000-\u0008]/.test(v) || v.includes("expression(") || v.includes("javascript:") || v.includes("@import")) return false;
  for (const m of v.matchAll(/url\s*\(([^)]*)\)?/g)) {
    const target = m[1].trim().replace(/^['"]|['"]$/g, "");
    if (!target.startsWith("#") || !m[0].endsWith(")")) return false;
  }
  return true;
}

function cleanStyle(value) {
  const kept = [];
  for (const declaration of value.split(";")) {
    const at = declaration.indexOf(":");
    if (at < 0) continue;
    const property = declaration.slice(0, at).trim().toLowerCase();
    const v = declaration.slice(at + 1).trim();
    if (!kAttributes.has(property) || property === "style" || property === "href" || !safeValue(v)) continue;
    kept.push(`${property}:${v}`);
  }
  return kept.join(";");
}

function cleanAttrs(node) {
  const out = [];
  for (const [name, value] of node.attrs) {
    if (!kAttributes.has(name)) continue;
    if (name === "href" || name === "xlink:href") {
      if (/^#[\w.:-]+$/.test(value.trim())) out.push([name, value.trim()]);
      continue;
    }
    if (name === "style") {
      const style = cleanStyle(value);
      if (style) out.push([name, style]);
      continue;
    }
    if (safeValue(value)) out.push([name, value]);
  }
  return out;
}

function write(node) {
  if (typeof node === "string") return esc(node);
  if (!kElements.has(node.name)) return "";
  const attrs = cleanAttrs(node).map(([n, v]) => ` ${n}="${esc(v)}"`).join("");
  const inner = node.children.map(write).join("");
  return `<${node.name}${attrs}>${inner}</${node.name}>`;
}

const textOf = (node) => (typeof node === "string" ? node : node.children.map(textOf).join(""));

function labelsOf(node, translated, transform, out) {
  if (typeof node === "string") return out;
  const own = node.attrs.find(([n]) => n === "transform")?.[1] ?? "";
  const moved = translated || (node.name === "g" && /translate/i.test(own));
  const chain = transform + "|" + own;
  if (node.name === "text") {
    const text = textOf(node).replace(/\s+/g, " ").trim();
    if (text) {
      const get = (n) => node.attrs.find(([k]) => k === n)?.[1];
      const x = Number.parseFloat(get("x")), y = Number.parseFloat(get("y"));
      out.push({ text, placed: moved || (Number.isFinite(x) && Number.isFinite(y)), x, y, transform: chain });
    }
    return out;
  }
  for (const child of node.children) labelsOf(child, moved, chain, out);
  return out;
}

export function sanitizeSvg(markup) {
  const tree = parseXml(markup);
  const svgNode = tree?.children.find((c) => typeof c !== "string" && c.name === "svg");
  if (!svgNode) return null;
  return { tree: svgNode, markup: write(svgNode) };
}

export function drawCustomSvg(spec) {
  let code = String(spec.svg ?? "").trim();
  const fence = /^```[\w-]*\s*\n?([\s\S]*?)\n?```$/.exec(code);
  if (fence) code = fence[1].trim();
  const start = code.indexOf("<svg");
  if (start < 0) return "";
  const end = code.lastIndexOf("</svg>");
  if (end < start) return "";
  const tree = parseXml(code.slice(start, end + 6));
  const svgNode = tree?.children.find((c) => typeof c !== "string" && c.name === "svg");
  if (!svgNode) return "";
  const labels = labelsOf(svgNode, false, "", []);
  if (labels.length >= 2) {
    const unplaced = labels.filter((l) => !l.placed).length;
    const spot = (l) => `${Math.round(l.x / 10)},${Math.round(l.y / 10)},${l.transform}`;
    const oneSpot = labels.every((l) => spot(l) === spot(labels[0]));
    if (unplaced >= 2 || oneSpot) {
      return radial(spec.title || "Key concepts", labels.map((l) => ({ label: l.text })), "dg-mind");
    }
  }
  if (!svgNode.attrs.some(([n]) => n === "viewBox")) svgNode.attrs.push(["viewBox", "0 0 380 260"]);
  const cls = svgNode.attrs.find(([n]) => n === "class");
  if (cls) cls[1] = "dg-svg " + cls[1]; else svgNode.attrs.push(["class", "dg-svg"]);
  svgNode.attrs.push(["role", "img"]);
  return `<div class="dg-custom-svg">${write(svgNode)}</div>`;
}

export { r1 };
