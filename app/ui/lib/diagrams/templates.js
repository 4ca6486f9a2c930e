// Labelled template drawings: loose part names resolved to the manifest's
// parts, and labels laid out in two columns with leader lines.
import { ownValue } from "../own-key.js";
import { esc, r1, wrap } from "./draw.js";
import { labelMatches } from "./speaking.js";

export function normPart(name) {
  return String(name ?? "").toLowerCase().replace(/['’]/g, "").replace(/[^a-z0-9]+/g, "_").replace(/^_+|_+$/g, "");
}

const stripParens = (text) => String(text).replace(/\([^)]*\)/g, " ");
const singular = (id) => id.replace(/(es|s)$/, "");

export function resolvePart(template, name) {
  const parts = template?.parts ?? {};
  const ids = Object.keys(parts);
  const n = normPart(name);
  if (!n) return null;
  if (Object.hasOwn(parts, n)) return n;
  for (const id of ids) if ((parts[id].alias ?? []).includes(n)) return id;
  for (const id of ids) {
    const lab = parts[id].label ?? id;
    if (normPart(lab) === n || normPart(stripParens(lab)) === n) return id;
  }
  const ns = singular(n);
  for (const id of ids) if (singular(id) === ns) return id;
  if (n.length > 3) for (const id of ids) if (id.includes(n) || n.includes(id)) return id;
  return null;
}

function resolveAll(template, names) {
  const out = [];
  for (const name of names ?? []) {
    const id = resolvePart(template, name);
    if (id && !out.includes(id)) out.push(id);
  }
  return out;
}

// Label tops for one column of {y, h} entries sorted by y, kept inside the
// drawing's bottom when they can be.
export function layoutColumn(entries, fs, bottom) {
  const gap = 0.5 * fs;
  let prevBottom = -Infinity;
  for (const e of entries) {
    e.top = Math.max(e.y - e.h / 2, prevBottom + gap);
    prevBottom = e.top + e.h;
  }
  if (entries.length && prevBottom > bottom) {
    let running = bottom;
    for (let k = entries.length - 1; k >= 0; k--) {
      const e = entries[k];
      if (e.top + e.h > running) e.top = running - e.h;
      running = e.top - gap;
    }
  }
  return entries;
}

export function drawTemplate(spec, options = {}, manifest = {}) {
  const template = ownValue(manifest ?? {}, spec?.id);
  if (!template || !template.parts) return "";
  const ids = Object.keys(template.parts);
  const highlighted = resolveAll(template, spec.highlight);
  const extra = resolveAll(template, [...(spec.labels ?? []), ...(options.activeParts ?? [])]);
  const shown = options.all || (!highlighted.length && !extra.length) ? ids : [...new Set([...highlighted, ...extra])];
  const [vx, vy, vw, vh] = template.vb;
  const big = Math.max(vw, 0.8 * vh), fs = 0.045 * big, lh = 1.12 * fs, colW = 7.4 * fs;
  const left = [], right = [];
  for (const id of shown) {
    const part = template.parts[id];
    const lines = wrap(part.label ?? id, 18).slice(0, 2);
    const entry = { id, part, lines, h: lines.length * lh, x: part.at[0], y: part.at[1] };
    (entry.x < vx + vw / 2 ? left : right).push(entry);
  }
  for (const column of [left, right]) {
    column.sort((a, b) => a.y - b.y);
    layoutColumn(column, fs, vy + vh);
  }
  const all = [...left, ...right];
  const x0 = vx - (left.length ? colW : 0.5 * fs), x1 = vx + vw + (right.length ? colW : 0.5 * fs);
  const top = Math.min(vy, ...all.map((e) => e.top - 0.3 * fs));
  const bottom = Math.max(vy + vh, ...all.map((e) => e.top + e.h + 0.2 * fs));
  const active = new Set(resolveAll(template, options.activeParts));
  let labels = "", glows = "";
  for (const e of all) {
    const onLeft = left.includes(e);
    const hl = highlighted.includes(e.id);
    const tx = onLeft ? vx - 0.35 * fs : vx + vw + 0.35 * fs;
    const lineY = e.top + 0.5 * fs;
    const startX = onLeft ? tx + 0.15 * fs : tx - 0.15 * fs;
    const elbow = onLeft ? vx + 0.2 * fs : vx + vw - 0.2 * fs;
    const spans = e.lines.map((line, k) => `<tspan x="${r1(tx)}" dy="${k ? r1(lh) : 0}">${esc(line)}</tspan>`).join("");
    labels += `<g class="dg-call${hl ? " hl" : ""}${active.has(e.id) ? " live" : ""}" data-part="${esc(e.id)}">` +
      `<path class="dg-lead" d="M${r1(startX)} ${r1(lineY)}H${r1(elbow)}L${r1(e.x)} ${r1(e.y)}" fill="none" stroke-width="${r1(0.085 * fs)}"/>` +
      `<circle class="dg-pdot" cx="${r1(e.x)}" cy="${r1(e.y)}" r="${r1(0.2 * fs)}"/>` +
      `<text class="dg-tl" x="${r1(tx)}" y="${r1(e.top + 0.85 * fs)}" font-size="${r1(fs)}" text-anchor="${onLeft ? "end" : "start"}">${spans}</text></g>`;
    if (hl) glows += `<circle class="dg-glow" cx="${r1(e.x)}" cy="${r1(e.y)}" r="${r1(1.25 * fs)}"/>`;
  }
  const title = template.title ?? "Diagram";
  const image = `<image href="${esc(template.file)}" x="${r1(vx)}" y="${r1(vy)}" width="${r1(vw)}" height="${r1(vh)}" preserveAspectRatio="xMidYMid meet"/>`;
  const box = `${r1(x0)} ${r1(top)} ${r1(x1 - x0)} ${r1(bottom - top)}`;
  const credit = `<div class="dg-credit">${esc(`Drawing: ${template.credit ?? ""} · ${template.license ?? ""}`)}</div>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" class="dg-svg dg-tpl" viewBox="${box}" role="img" aria-label="${esc(title)}">` +
    `${image}${glows}${labels}</svg>${credit}`;
}

export function templateText(spec, manifest = {}) {
  const template = ownValue(manifest ?? {}, spec?.id);
  if (!template) return "";
  const highlighted = resolveAll(template, spec.highlight);
  const lines = [template.title ?? "Diagram"];
  for (const [id, part] of Object.entries(template.parts ?? {})) {
    lines.push((highlighted.includes(id) ? "★ " : "• ") + (part.label ?? id));
  }
  return lines.join("\n");
}

// The template's parts the spoken words are about, in manifest order.
export function spokenParts(template, spoken) {
  const lit = [];
  for (const [id, part] of Object.entries(template?.parts ?? {})) {
    const names = [part.label ?? id, id.replace(/_/g, " "), ...(part.alias ?? []).map((a) => a.replace(/_/g, " "))];
    if (names.some((name) => labelMatches(name, spoken))) lit.push(id);
  }
  return lit;
}
