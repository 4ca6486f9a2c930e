// Renderers of the comparison and chart kinds: tables, 2 × 2 matrices, Venn
// diagrams, bar, line and pie charts, and supply and demand.
import { cut, esc, label, list, num, pal, r1, svg, textLines } from "./draw.js";

export function niceMax(v) {
  if (!(v > 0)) return 1;
  const p = 10 ** Math.floor(Math.log10(v));
  const m = v / p;
  return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * p;
}

export function fmt(v) {
  const a = Math.abs(v);
  if (a >= 1e9) return (v / 1e9).toFixed(1) + "B";
  if (a >= 1e6) return (v / 1e6).toFixed(1) + "M";
  if (a >= 1e4) return (v / 1e3).toFixed(1) + "k";
  return String(Math.round(v * 100) / 100);
}

function drawTable(spec) {
  const cols = list(spec.cols).map(label);
  const rows = list(spec.rows).map((row) => list(row));
  const n = cols.length || Math.max(0, ...rows.map((r) => r.length));
  if (!n) return "";
  const width = Math.max(12, Math.floor(100 / n));
  const colgroup = Array.from({ length: n }, () => `<col style="width:${width}%">`).join("");
  const head = cols.length ? `<thead><tr>${Array.from({ length: n }, (_, i) => `<th>${esc(cols[i] ?? "")}</th>`).join("")}</tr></thead>` : "";
  const body = rows.map((row) => `<tr>${Array.from({ length: n }, (_, i) =>
    `<td class="dg-cell-text${i === 0 ? " dg-first" : ""}">${esc(row[i] ?? "")}</td>`).join("")}</tr>`).join("");
  return `<div class="dg-table-wrap"><table class="dg-table"><colgroup>${colgroup}</colgroup>${head}<tbody>${body}</tbody></table></div>`;
}

const kQuadColours = ["#4CA36A", "#C4553B", "#3B82C4", "#D4A72C"];

function drawMatrix(spec) {
  const quads = list(spec.quadrants).slice(0, 4);
  if (!quads.length) return "";
  const cells = quads.map((q, i) => `<div class="dg-qd" style="--c:${kQuadColours[i]}"><b>${esc(q?.title ?? "")}</b>` +
    `<ul>${list(q?.items).map((item) => `<li>${esc(label(item))}</li>`).join("")}</ul></div>`).join("");
  const y = spec.y ? `<div class="dg-my">${esc(spec.y)}</div>` : "";
  const x = spec.x ? `<div class="dg-mx">${esc(spec.x)}</div>` : "";
  return `<div class="dg-matrix">${y}<div class="dg-grid2">${cells}</div>${x}</div>`;
}

function drawVenn(spec) {
  const sets = list(spec.sets).slice(0, 3);
  if (sets.length < 2) return "";
  const three = sets.length === 3;
  const r = three ? 86 : 96;
  const centres = three ? [[140, 128], [220, 128], [180, 198]] : [[132, 130], [228, 130]];
  const dirs = three ? [[-1, -0.55], [1, -0.55], [0, 1]] : [[-1, 0], [1, 0]];
  let circles = "", texts = "";
  sets.forEach((set, i) => {
    const [cx, cy] = centres[i];
    circles += `<circle cx="${cx}" cy="${cy}" r="${r}" fill="${pal(i)}" fill-opacity="0.16" stroke="${pal(i)}" stroke-width="1.6"/>`;
    let lx = cx, ly = cy - r - (three ? 6 : 8);
    if (three && i < 2) lx += i === 0 ? -30 : 30;
    if (three && i === 2) ly = cy + r + 16;
    texts += `<text class="dg-l dg-set" x="${r1(lx)}" y="${r1(ly)}" text-anchor="middle" fill="${pal(i)}" font-weight="700">${esc(set?.label ?? "")}</text>`;
    const items = list(set?.items).slice(0, 5).map((s) => cut(label(s), 15, 14));
    const ix = cx + 0.47 * r * dirs[i][0], iy = cy + 0.47 * r * dirs[i][1];
    if (items.length) texts += textLines(ix, iy - ((items.length - 1) * 14) / 2 + 4, items, 14, "dg-n");
  });
  const both = list(spec.both).slice(0, 4).map((s) => cut(label(s), 11, 10));
  if (both.length) {
    const [bx, by] = three ? [180, 152] : [180, 130];
    texts += textLines(bx, by - ((both.length - 1) * 13) / 2 + 4, both, 13, "dg-n", "middle", ' font-weight="700"');
  }
  return svg(360, three ? 340 : 250, circles + texts, "dg-venn-svg");
}

function pie(values, labels, unit) {
  const total = values.reduce((s, v) => s + v, 0) || 1;
  let a = -Math.PI / 2, slices = "", legend = "";
  values.forEach((v, i) => {
    const frac = v / total;
    if (frac > 0) {
      const b = a + frac * 2 * Math.PI;
      const p = (ang, r) => `${r1(110 + r * Math.cos(ang))} ${r1(112 + r * Math.sin(ang))}`;
      slices += frac >= 0.9999
        ? `<circle cx="110" cy="112" r="94" fill="${pal(i)}" stroke="var(--page, #fff)"/>`
        : `<path d="M110 112L${p(a, 94)}A94 94 0 ${b - a > Math.PI ? 1 : 0} 1 ${p(b, 94)}Z" fill="${pal(i)}" stroke="var(--page, #fff)"/>`;
      if (frac > 0.06) {
        const m = (a + b) / 2;
        slices += `<text class="dg-pct" x="${r1(110 + 0.62 * 94 * Math.cos(m))}" y="${r1(112 + 0.62 * 94 * Math.sin(m) + 4)}" text-anchor="middle">${Math.round(frac * 100)}%</text>`;
      }
      a = b;
    }
  });
  labels.forEach((l, i) => {
    legend += `<rect x="226" y="${16 + 21 * i}" width="11" height="11" rx="2" fill="${pal(i)}"/>` +
      `<text class="dg-l" x="243" y="${26 + 21 * i}">${esc(cut(l + unit, 17, 16))}</text>`;
  });
  return svg(370, Math.max(228, 26 + 21 * labels.length), slices + legend, "dg-chart dg-pie");
}

function barOrLine(spec, values, labels, unit) {
  const W = 360, H = 224, L = 44, R = 12, T = 14, B = 46;
  const lo = Math.min(0, ...values), hi = niceMax(Math.max(...values));
  const span = hi - lo || 1;
  const y = (v) => T + (H - T - B) * (1 - (v - lo) / span);
  const band = (W - L - R) / values.length;
  let body = "";
  for (let k = 0; k <= 4; k++) {
    const v = lo + (span * k) / 4, gy = y(v);
    body += `<path class="dg-gl" d="M${L} ${r1(gy)}H${W - R}"/><text class="dg-tick" x="${L - 5}" y="${r1(gy + 3)}" text-anchor="end">${esc(fmt(v))}</text>`;
  }
  body += `<path class="dg-axis" d="M${L} ${r1(y(0))}H${W - R}"/>`;
  const line = spec.kind === "line";
  if (line) {
    const pts = values.map((v, i) => `${r1(L + band * (i + 0.5))},${r1(y(v))}`).join(" ");
    body += `<polyline points="${pts}" fill="none" stroke="#3B82C4" stroke-width="2.4"/>`;
  }
  values.forEach((v, i) => {
    const cx = L + band * (i + 0.5);
    if (line) {
      body += `<circle class="dg-dot" cx="${r1(cx)}" cy="${r1(y(v))}" r="3.6" fill="#3B82C4"/>` +
        `<text class="dg-tick" x="${r1(cx)}" y="${r1(y(v) - 8)}" text-anchor="middle">${esc(fmt(v))}</text>`;
    } else {
      const top = Math.min(y(v), y(0)), h = Math.abs(y(v) - y(0));
      body += `<rect class="dg-bar" x="${r1(L + band * (i + 0.17))}" y="${r1(top)}" width="${r1(band * 0.66)}" height="${r1(h)}" rx="3" fill="${pal(i)}"/>`;
      // The value sits above the bar's top edge: for a bar below zero that is
      // the zero line, so the label never meets the category names under the plot.
      const ty = top - 4;
      body += `<text class="dg-tick" x="${r1(cx)}" y="${r1(ty)}" text-anchor="middle" font-weight="700">${esc(fmt(v))}</text>`;
    }
    const shown = values.length > 4 ? cut(labels[i], 10, 9) : labels[i];
    body += `<text class="dg-tick" x="${r1(cx)}" y="${r1(H - B + 15)}" text-anchor="middle">${esc(shown)}</text>`;
  });
  if (spec.ylabel || spec.unit) {
    const caption = [spec.ylabel, spec.unit].filter(Boolean).join(" ") + (spec.xlabel ? " · by " + spec.xlabel : "");
    body += `<text class="dg-n" x="4" y="${H - 6}">${esc(caption)}</text>`;
  }
  return svg(W, H, body, "dg-chart");
}

function drawChart(spec) {
  const values = list(spec.values).map((v) => num(v, NaN)).filter(Number.isFinite);
  if (!values.length) return "";
  const unit = spec.unit ? " " + spec.unit : "";
  const labels = values.map((_, i) => String(list(spec.labels)[i] ?? i + 1));
  if (spec.kind === "pie") return pie(values.map((v) => Math.max(0, v)), labels, unit);
  return barOrLine(spec, values, labels, unit);
}

function drawEcon(spec) {
  const X = (u) => 42 + u * 264, Y = (w) => 234 - w * 218;
  const shift = String(spec.shift ?? "");
  const amount = shift.endsWith("right") ? 0.16 : -0.16;
  const s = shift.startsWith("supply") ? amount : 0, d = shift.startsWith("demand") ? amount : 0;
  const seg = (x0, y0, x1, y1) => `M${r1(X(x0))} ${r1(Y(y0))}L${r1(X(x1))} ${r1(Y(y1))}`;
  const lineS = (off, dashed, name) => `<path d="${seg(0.08 + off, 0.08, 0.88 + off, 0.88)}" stroke="#3B82C4" stroke-width="2.6"${dashed ? ' stroke-dasharray="6 4" opacity="0.85"' : ""}/>` +
    `<text class="dg-l" x="${r1(X(0.88 + off) + 4)}" y="${r1(Y(0.88))}" fill="#3B82C4">${name}</text>`;
  const lineD = (off, dashed, name) => `<path d="${seg(0.08 + off, 0.88, 0.88 + off, 0.08)}" stroke="#C4553B" stroke-width="2.6"${dashed ? ' stroke-dasharray="6 4" opacity="0.85"' : ""}/>` +
    `<text class="dg-l" x="${r1(X(0.88 + off) + 4)}" y="${r1(Y(0.08))}" fill="#C4553B">${name}</text>`;
  const eq = (es, ed, suffix, accent) => {
    const u = 0.48 + (es + ed) / 2, w = 0.48 + (ed - es) / 2;
    return `<path class="dg-drop" d="M${r1(X(u))} ${r1(Y(w))}V${r1(Y(0))}M${r1(X(u))} ${r1(Y(w))}H${r1(X(0))}" stroke-dasharray="3 3" fill="none"/>` +
      `<circle class="dg-dot" cx="${r1(X(u))}" cy="${r1(Y(w))}" r="4.5" fill="${accent ? "var(--accent, #E07A2F)" : "currentColor"}"/>` +
      `<text class="dg-tick" x="${r1(X(0) - 4)}" y="${r1(Y(w) + 3)}" text-anchor="end">P${suffix}</text>` +
      `<text class="dg-tick" x="${r1(X(u))}" y="${r1(Y(0) + 13)}" text-anchor="middle">Q${suffix}</text>`;
  };
  let b = `<path class="dg-axis" d="M42 234V10M42 234H330" fill="none" marker-end="url(#dgArr)"/>` +
    `<path class="dg-axis" d="M42 234V10" fill="none" marker-end="url(#dgArr)"/>` +
    `<text class="dg-n" x="48" y="14">${esc(spec.ylabel || "Price")}</text>` +
    `<text class="dg-n" x="330" y="262" text-anchor="end">${esc(spec.xlabel || "Quantity")}</text>`;
  b += lineS(0, false, "S") + lineD(0, false, "D");
  if (!s && !d) return svg(340, 270, b + eq(0, 0, "*", true), "dg-econ");
  b += s ? lineS(s, true, "S₂") : lineD(d, true, "D₂");
  b += eq(0, 0, "₁", false) + eq(s, d, "₂", true);
  const start = s ? 0.08 + 0.74 * 0.8 : 0.08 + 0.18 * 0.8;
  const len = 0.8 * (s || d) * 264;
  b += `<path class="dg-edge acc" d="M${r1(X(start))} ${r1(Y(0.74))}h${r1(len)}" marker-end="url(#dgArrA)" fill="none"/>`;
  return svg(340, 270, b, "dg-econ");
}

export const chartRenderers = { table: drawTable, matrix: drawMatrix, venn: drawVenn, chart: drawChart, econ: drawEcon };
