// Renderers of the structure kinds: trees, radial maps, the fixed "parts"
// drawings, flowcharts, cycles and timelines.
import { esc, label, list, pal, r1, svg, textLines, tw, wrap } from "./draw.js";

const kids = (node) => list(node?.children);

// Column layout of a tree; null when it needs more than 6 columns.
export function treeLayout(root) {
  const placed = [];
  let columns = 0;
  const walk = (node, depth) => {
    const children = kids(node);
    const entry = { node, depth, col: 0, stacked: [] };
    placed.push(entry);
    if (!children.length) { entry.col = columns++; return entry; }
    if (depth >= 1 && children.length >= 2 && children.every((c) => !kids(c).length)) {
      entry.col = columns++;
      entry.stacked = children;
      return entry;
    }
    const placedKids = children.map((c) => walk(c, depth + 1));
    entry.col = (placedKids[0].col + placedKids[placedKids.length - 1].col) / 2;
    entry.kids = placedKids;
    return entry;
  };
  const top = walk(root, 0);
  return { top, placed, columns };
}

function box(x, y, w, node, cls, narrow) {
  const lines = wrap(label(node), narrow ? 13 : 15).slice(0, 3);
  const notes = node?.note ? wrap(node.note, narrow ? 16 : 19).slice(0, 2) : [];
  const h = 12 + 14 * lines.length + (notes.length ? 3 + 12 * notes.length : 0);
  let body = `<g class="dg-node${cls}"><rect x="${r1(x)}" y="${r1(y)}" width="${r1(w)}" height="${r1(h)}" rx="8"/>`;
  body += textLines(x + w / 2, y + 17, lines, 14, "dg-l");
  if (notes.length) body += textLines(x + w / 2, y + 17 + 14 * lines.length + 1, notes, 12, "dg-n");
  return { markup: body + "</g>", h };
}

function drawTree(spec) {
  const root = spec.root;
  if (!root || !label(root)) return "";
  const layout = treeLayout(root);
  if (layout.columns > 6) return sideTree(root);
  const width = Math.max(112 * layout.columns, 240);
  const left = (width - 112 * layout.columns) / 2;
  const centre = (col) => left + 112 * col + 56;
  let edges = "", nodes = "", bottom = 0;
  const draw = (entry) => {
    const cx = centre(entry.col), y = 8 + 86 * entry.depth;
    const b = box(cx - 51, y, 102, entry.node, entry.depth === 0 ? " root" : "", false);
    nodes += b.markup;
    entry.bottom = y + b.h;
    bottom = Math.max(bottom, entry.bottom);
    let sy = entry.bottom + 12;
    for (const leaf of entry.stacked) {
      const lx = cx + 8;
      const lb = box(lx, sy, 86, leaf, " leaf", true);
      nodes += lb.markup;
      const mid = sy + lb.h / 2;
      edges += `<path class="dg-edge" d="M${r1(cx - 51 + 8)} ${r1(entry.bottom)}V${r1(mid)}H${r1(lx)}" fill="none"/>`;
      sy += lb.h + 8;
      bottom = Math.max(bottom, sy - 8);
    }
    for (const child of entry.kids ?? []) {
      draw(child);
      const ccx = centre(child.col), cy = 8 + 86 * child.depth, half = (entry.bottom + cy) / 2;
      edges += `<path class="dg-edge" d="M${r1(cx)} ${r1(entry.bottom)}V${r1(half)}H${r1(ccx)}V${r1(cy)}" fill="none"/>`;
    }
  };
  draw(layout.top);
  return svg(width, bottom + 6, edges + nodes, "dg-tree");
}

function sideTree(root) {
  const rows = [];
  const walk = (node, depth, parent) => {
    const row = { node, depth, parent, index: rows.length };
    rows.push(row);
    for (const child of kids(node)) walk(child, depth + 1, row);
  };
  walk(root, 0, null);
  let body = "";
  for (const row of rows) {
    const x = 8 + 26 * row.depth, y = 10 + 30 * row.index;
    const text = label(row.node);
    const w = Math.min(340 - x - 4, tw(text, 12.5) + 18);
    row.x = x;
    if (row.parent) {
      const px = row.parent.x + 8, py = 10 + 30 * row.parent.index + 22;
      body += `<path class="dg-edge" d="M${r1(px)} ${r1(py)}V${r1(y + 11)}H${r1(x)}" fill="none"/>`;
    }
    body += `<g class="dg-node${row.depth === 0 ? " root" : ""}"><rect x="${r1(x)}" y="${r1(y)}" width="${r1(w)}" height="22" rx="6"/>` +
      `<text class="dg-l" x="${r1(x + 9)}" y="${r1(y + 15)}">${esc(text)}</text></g>`;
    if (row.node.note) {
      const note = String(row.node.note);
      const shown = note.length > 40 ? note.slice(0, 39) + "…" : note;
      body += `<text class="dg-n" x="${r1(x + w + 6)}" y="${r1(y + 15)}">${esc(shown)}</text>`;
    }
  }
  return svg(460, 14 + 30 * rows.length, body, "dg-tree dg-side");
}

export function radial(centre, items, cls) {
  const n = items.length;
  if (!n && !centre) return "";
  const [w, h, rx] = n > 8 ? [460, 400, 160] : n > 6 ? [420, 360, 148] : [380, 290, 128];
  const ry = h / 2 - 42, cx = w / 2, cy = h / 2;
  let edges = "", nodes = "";
  items.forEach((item, i) => {
    const a = (-90 + (i / n) * 360) * Math.PI / 180;
    const x = cx + rx * Math.cos(a), y = cy + ry * Math.sin(a);
    const mx = (cx + x) / 2 + 10 * Math.sin(a), my = (cy + y) / 2;
    edges += `<path class="dg-edge" d="M${r1(cx)} ${r1(cy)}Q${r1(mx)} ${r1(my)} ${r1(x)} ${r1(y)}" fill="none" stroke="${pal(i)}"/>`;
    const bw = n > 8 ? 96 : 104;
    const lines = wrap(label(item), n > 6 ? 12 : 14).slice(0, 2);
    const notes = item?.note ? wrap(item.note, n > 6 ? 15 : 18).slice(0, 2) : [];
    const sub = kids(item).slice(0, 3).map((c) => "• " + label(c));
    const bh = 10 + 13 * lines.length + (notes.length ? 11 * notes.length + 2 : 0) + (sub.length ? 11 * sub.length + 2 : 0);
    const bx = x - bw / 2, by = y - bh / 2;
    let g = `<g class="dg-node"><rect class="tint" style="--c:${pal(i)}" x="${r1(bx)}" y="${r1(by)}" width="${bw}" height="${r1(bh)}" rx="9"/>`;
    let ty = by + 16;
    g += textLines(x, ty, lines, 13, "dg-l");
    ty += 13 * lines.length;
    if (notes.length) { g += textLines(x, ty + 1, notes, 11, "dg-n"); ty += 11 * notes.length + 2; }
    if (sub.length) g += textLines(x, ty + 1, sub, 11, "dg-n");
    nodes += g + "</g>";
  });
  const lines = wrap(centre, 12).slice(0, 3);
  const ery = 20 + 7 * lines.length;
  nodes += `<g class="dg-node root"><ellipse cx="${r1(cx)}" cy="${r1(cy)}" rx="56" ry="${r1(ery)}"/>` +
    textLines(cx, cy - (lines.length - 1) * 7 + 5, lines, 14, "dg-l") + "</g>";
  return svg(w, h, edges + nodes, cls);
}

function part(name, text, inner) {
  return `<g class="dg-node dg-part" data-part="${esc(name)}">${inner}<text class="dg-l">${esc(text)}</text></g>`;
}

function partLabel(name, text, x, y, inner = "", anchor = "middle") {
  return `<g class="dg-node dg-part" data-part="${esc(name)}">${inner}` +
    `<text class="dg-l" x="${r1(x)}" y="${r1(y)}" text-anchor="${anchor}">${esc(text)}</text></g>`;
}

function bilayer(from, to, top, gapFrom, gapTo, step) {
  let out = "";
  for (let x = from; x <= to; x += step) {
    if (x > gapFrom && x < gapTo) continue;
    out += `<circle class="dg-dot" cx="${x}" cy="${top + 5}" r="4.5" fill="#D4A72C"/>` +
      `<circle class="dg-dot" cx="${x}" cy="${top + 47}" r="4.5" fill="#D4A72C"/>` +
      `<path class="dg-edge" d="M${x - 1.5} ${top + 10}V${top + 25}M${x + 1.5} ${top + 10}V${top + 25}M${x - 1.5} ${top + 27}V${top + 42}M${x + 1.5} ${top + 27}V${top + 42}"/>`;
  }
  return out;
}

const caps = (x, y, text) => `<text class="dg-n" x="${x}" y="${y}" letter-spacing="1">${esc(text)}</text>`;
const arrow = (d, accent) => `<path class="dg-edge${accent ? " acc" : ""}" d="${d}" fill="none" marker-end="url(#${accent ? "dgArrA" : "dgArr"})"/>`;

function receptorDrawing() {
  let b = `<rect x="0" y="0" width="420" height="106" fill="#3B82C4" fill-opacity="0.06"/>` +
    `<rect x="0" y="106" width="420" height="52" fill="#D4A72C" fill-opacity="0.1"/>`;
  b += caps(8, 16, "EXTRACELLULAR FLUID") + caps(8, 124, "PLASMA MEMBRANE") + caps(8, 174, "INTRACELLULAR") + caps(8, 188, "CYTOPLASM");
  b += bilayer(100, 400, 106, 170, 260, 15);
  b += part("insulin", "Insulin (Hormone)", '<circle cx="200" cy="30" r="9" fill="#C4553B"/><circle cx="230" cy="30" r="9" fill="#C4553B"/>')
    .replace('<text class="dg-l">', '<text class="dg-l" x="215" y="14" text-anchor="middle">');
  b += partLabel("alpha_subunits", "Alpha Subunits", 330, 72,
    '<path d="M180 106V70Q215 40 250 70V106" fill="none" stroke="#5B6CC9" stroke-width="6"/><rect class="tint" style="--c:#5B6CC9" x="272" y="58" width="116" height="20" rx="5"/>');
  b += partLabel("beta_subunits", "Beta Subunits (TK)", 336, 138,
    '<rect x="186" y="104" width="14" height="66" rx="3" fill="#2E9C9C"/><rect x="230" y="104" width="14" height="66" rx="3" fill="#2E9C9C"/>' +
    '<text class="dg-n" x="178" y="172" text-anchor="end">P</text><text class="dg-n" x="252" y="172">P</text>' +
    '<rect class="tint" style="--c:#2E9C9C" x="272" y="124" width="128" height="20" rx="5"/>');
  const chain = [["irs", "IRS-1 / IRS-2", 206], ["pi3_kinase", "PI3 Kinase", 252], ["akt", "Akt / PKB", 298]];
  for (const [name, text, y] of chain) {
    b += partLabel(name, text, 215, y + 15, `<rect class="tint" style="--c:#8C6BB8" x="155" y="${y}" width="120" height="22" rx="6"/>`);
  }
  b += arrow("M215 172V204") + arrow("M215 228V250") + arrow("M215 274V296") + arrow("M215 320V346", true);
  b += `<g class="dg-node dg-part" data-part="glucose_uptake"><rect class="tint" style="--c:#4CA36A" x="120" y="348" width="190" height="40" rx="8"/>` +
    `<text class="dg-l" x="215" y="364" text-anchor="middle">GLUT4 Translocation</text>` +
    `<text class="dg-l" x="215" y="381" text-anchor="middle">&amp; Glucose Uptake</text></g>`;
  return svg(420, 400, b, "dg-parts dg-receptor");
}

function liverDrawing() {
  let b = `<rect x="40" y="30" width="370" height="310" rx="40" fill="none" stroke="currentColor" stroke-opacity="0.45" stroke-dasharray="6 4"/>`;
  b += `<text class="dg-n" x="225" y="22" text-anchor="middle" letter-spacing="1">HEPATOCYTE (LIVER CELL)</text>`;
  const node = (name, lines, x, y, w, c) => `<g class="dg-node dg-part" data-part="${name}"><rect class="tint" style="--c:${c}" x="${x}" y="${y}" width="${w}" height="${10 + 14 * lines.length}" rx="7"/>` +
    textLines(x + w / 2, y + 17, lines, 14, "dg-l") + "</g>";
  b += node("portal_vein", ["Portal", "Blood"], 2, 70, 60, "#C4553B") + arrow("M62 88H98");
  b += node("glut2", ["GLUT2"], 100, 76, 62, "#2E9C9C") + arrow("M162 88H196");
  b += node("glucose", ["Glucose"], 198, 76, 80, "#D4A72C");
  b += arrow("M278 88H316") + node("glycogen", ["Glycogen Store"], 318, 76, 84, "#4CA36A");
  b += arrow("M238 100V140H262") + node("fatty_acids", ["Fatty Acid Synth"], 264, 128, 130, "#B5579E");
  b += node("amino_acids", ["Amino", "Acids"], 2, 220, 60, "#5B6CC9") + arrow("M62 238H108");
  b += `<text class="dg-l" x="150" y="243" text-anchor="middle">Amino Acids</text>`;
  b += arrow("M196 232L262 206") + node("proteins", ["Protein Synthesis"], 264, 188, 136, "#8C6BB8");
  b += arrow("M196 246L262 276") + node("carbon_skeletons", ["Carbon Skeletons"], 264, 264, 136, "#7A8F3A");
  return svg(430, 360, b, "dg-parts dg-liver");
}

function membraneDrawing() {
  let b = caps(12, 18, "EXTRACELLULAR") + caps(12, 250, "CYTOPLASM");
  b += bilayer(16, 370, 100, 150, 210, 14);
  b += partLabel("glycoprotein", "Glycoprotein", 100, 40,
    '<path d="M100 100V72M100 80L88 62M100 80L112 62M88 62L82 52M112 62L118 52" stroke="#4CA36A" stroke-width="3" fill="none"/>');
  b += partLabel("transmembrane", "Channel", 180, 92,
    '<rect x="152" y="96" width="56" height="60" rx="14" fill="#5B6CC9" fill-opacity="0.7"/>', "middle");
  b += partLabel("cholesterol", "Cholesterol", 290, 88, '<rect x="284" y="112" width="8" height="22" rx="3" fill="#C4553B"/>');
  b += partLabel("peripheral", "Peripheral", 260, 196, '<ellipse cx="260" cy="166" rx="26" ry="12" fill="#B5579E" fill-opacity="0.7"/>');
  return svg(380, 260, b, "dg-parts dg-membrane");
}

function drawParts(spec) {
  const centre = String(spec.center ?? "");
  const lower = centre.toLowerCase();
  if (lower.includes("receptor") || lower.includes("insulin")) return receptorDrawing();
  if (lower.includes("membrane") || lower.includes("bilayer")) return membraneDrawing();
  if (lower.includes("liver") || lower.includes("hepatic")) return liverDrawing();
  const parts = list(spec.parts);
  if (!parts.length) return "";
  return radial(centre, parts, "dg-parts");
}

function drawMind(spec) {
  const root = spec.root;
  if (!root || !label(root)) return "";
  return radial(label(root), kids(root), "dg-mind");
}

function drawFlow(spec) {
  const steps = list(spec.steps).map(label);
  if (!steps.length) return "";
  let y = 6, body = "";
  steps.forEach((step, i) => {
    if (i) { body += arrow(`M150 ${r1(y - 20)}V${r1(y - 2)}`); }
    const lines = wrap(step, 30).slice(0, 3);
    const h = 14 + 15 * lines.length;
    const rx = i === 0 || i === steps.length - 1 ? h / 2 : 8;
    body += `<g class="dg-node${i === 0 ? " root" : ""}"><rect x="32" y="${r1(y)}" width="236" height="${h}" rx="${r1(rx)}"/>` +
      textLines(150, y + 19, lines, 15, "dg-l") + "</g>";
    y += h + 22;
  });
  return svg(300, y - 22 + 6, body, "dg-flow");
}

function drawCycle(spec) {
  const steps = list(spec.steps).map(label);
  const n = steps.length;
  if (!n) return "";
  const R = n > 6 ? 140 : n > 4 ? 125 : 112;
  const bw = n > 6 ? 96 : 108;
  const w = 2 * R + bw + 30, h = 2 * R + 80, cx = w / 2, cy = h / 2;
  const seg = 360 / n, gap = 0.42 * seg * (n > 4 ? 0.75 : 1);
  let arcs = "", nodes = "";
  const at = (deg, r) => [cx + r * Math.cos(deg * Math.PI / 180), cy + r * Math.sin(deg * Math.PI / 180)];
  steps.forEach((step, i) => {
    const a = -90 + i * seg;
    const [sx, sy] = at(a + gap, R + 2), [ex, ey] = at(a + seg - gap, R + 2);
    const large = seg - 2 * gap > 180 ? 1 : 0;
    arcs += `<path class="dg-edge acc" d="M${r1(sx)} ${r1(sy)}A${R + 2} ${R + 2} 0 ${large} 1 ${r1(ex)} ${r1(ey)}" fill="none" marker-end="url(#dgArrA)"/>`;
    const [x, y] = at(a, R);
    const lines = wrap(step, n > 6 ? 12 : 15).slice(0, 3);
    const bh = 12 + 13 * lines.length;
    nodes += `<g class="dg-node${i === 0 ? " root" : ""}"><rect class="tint" style="--c:${pal(i)}" x="${r1(x - bw / 2)}" y="${r1(y - bh / 2)}" width="${bw}" height="${bh}" rx="10"/>` +
      textLines(x, y - bh / 2 + 16, lines, 13, "dg-l") + "</g>";
  });
  return svg(w, h, arcs + nodes, "dg-cycle");
}

function drawTimeline(spec) {
  const events = list(spec.events);
  if (!events.length) return "";
  let y = 6, body = "";
  events.forEach((event, i) => {
    const lines = wrap(event?.label ?? "", 30).slice(0, 3);
    const row = Math.max(34, 15 * lines.length + 14);
    body += `<circle class="dg-dot" cx="92" cy="${r1(y + 6)}" r="6" fill="${pal(i)}"/>` +
      `<text class="dg-date" x="78" y="${r1(y + 10)}" text-anchor="end">${esc(event?.date ?? "")}</text>` +
      `<g class="dg-node dg-tl">${textLines(108, y + 10, lines, 15, "dg-l", "start")}</g>`;
    y += row;
  });
  const axis = `<path class="dg-axis" d="M92 6V${r1(y + 4)}"/>`;
  return svg(340, y + 10, axis + body, "dg-timeline");
}

export const structureRenderers = { tree: drawTree, mindmap: drawMind, parts: drawParts, flowchart: drawFlow, cycle: drawCycle, timeline: drawTimeline };
