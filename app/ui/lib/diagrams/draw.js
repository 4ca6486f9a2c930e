// Shared pieces of the diagram renderers: escaping, rounding, wrapping, the
// palette and the SVG frame every drawing sits in.
import { escapeHtml } from "../escape.js";

export const PAL = ["#E07A2F", "#3B82C4", "#4CA36A", "#B5579E", "#D4A72C", "#5B6CC9",
  "#C4553B", "#2E9C9C", "#8C6BB8", "#7A8F3A", "#C77D9B", "#6B7B8C"];

export const esc = escapeHtml;
export const pal = (i) => PAL[((i % PAL.length) + PAL.length) % PAL.length];

// Coordinates are written rounded to one decimal.
export function r1(v) {
  const n = Math.round(Number(v) * 10) / 10;
  return Object.is(n, -0) ? "0" : String(n);
}

export function wrap(text, max) {
  const words = String(text ?? "").split(/\s+/).filter(Boolean);
  const pieces = [];
  const size = Math.max(3, max - 1);
  for (const word of words) {
    if (word.length <= max) { pieces.push(word); continue; }
    for (let i = 0; i < word.length; i += size) {
      const part = word.slice(i, i + size);
      pieces.push(i + size < word.length ? part + "-" : part);
    }
  }
  if (!pieces.length) return [""];
  const lines = [];
  let line = "";
  for (const piece of pieces) {
    if (!line) line = piece;
    else if (line.length + 1 + piece.length <= max) line += " " + piece;
    else { lines.push(line); line = piece; }
  }
  lines.push(line);
  return lines;
}

export const tw = (text, size) => String(text ?? "").length * size * 0.54;

export function cut(text, longer, keep) {
  const s = String(text ?? "");
  return s.length > longer ? s.slice(0, keep) + "…" : s;
}

export function svg(w, h, body, cls) {
  const defs = '<defs><marker id="dgArr" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" ' +
    'orient="auto-start-reverse"><path d="M0 0L10 5L0 10z" fill="currentColor"/></marker>' +
    '<marker id="dgArrA" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" ' +
    'orient="auto-start-reverse"><path d="M0 0L10 5L0 10z" fill="var(--accent, #E07A2F)"/></marker></defs>';
  return `<svg xmlns="http://www.w3.org/2000/svg" class="dg-svg ${cls}" viewBox="0 0 ${r1(w)} ${r1(h)}" ` +
    `style="max-width:${Math.round(1.12 * w)}px" role="img" preserveAspectRatio="xMidYMid meet">${defs}${body}</svg>`;
}

// Lines of text as one <text> element with one <tspan> per line.
export function textLines(x, y, lines, lh, cls, anchor = "middle", extra = "") {
  const spans = lines.map((line, i) => `<tspan x="${r1(x)}" dy="${i ? lh : 0}">${esc(line)}</tspan>`).join("");
  return `<text class="${cls}" x="${r1(x)}" y="${r1(y)}" text-anchor="${anchor}"${extra}>${spans}</text>`;
}

export const label = (item) => (typeof item === "string" ? item : String(item?.label ?? item?.name ?? item?.text ?? ""));
export const list = (v) => (Array.isArray(v) ? v : []);
export const num = (v, fallback = 0) => (Number.isFinite(Number(v)) && v !== null && v !== "" ? Number(v) : fallback);
