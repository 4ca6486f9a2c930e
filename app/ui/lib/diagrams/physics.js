// Science drawings: free-body diagrams, circuits and thin-lens or mirror ray
// diagrams.
import { esc, label, list, num, pal, r1, svg } from "./draw.js";

export function drawForces(spec) {
  const forces = list(spec.forces);
  const cx = 160, cy = 128;
  let b = "";
  const incline = num(spec.incline, NaN);
  if (Number.isFinite(incline) && incline) {
    const t = Math.tan((incline * Math.PI) / 180);
    b += `<path class="dg-ground" d="M20 232L300 ${r1(232 - t * 280)}L300 232Z"/>` +
      `<text class="dg-n" x="64" y="226">${esc(r1(incline))}°</text>`;
  } else {
    let hatch = "";
    for (let k = 0; k < 12; k++) hatch += `M${r1(44 + k * 20)} 158l-8 10`;
    b += `<path class="dg-axis" d="M40 158H280"/><path class="dg-gl dg-hatch" d="${hatch}"/>`;
  }
  const rot = Number.isFinite(incline) && incline ? ` transform="rotate(${r1(-incline)} ${cx} ${cy})"` : "";
  b += `<g class="dg-node dg-body"${rot}><rect x="${cx - 34}" y="${cy - 30}" width="68" height="60" rx="5"/>` +
    `<text class="dg-l" x="${cx}" y="${cy + 4}" text-anchor="middle">${esc(spec.body ?? "")}</text></g>`;
  forces.forEach((force, i) => {
    const a = (num(force?.angle) * Math.PI) / 180;
    const size = num(force?.size, 1);
    const c = Math.cos(a), s = -Math.sin(a);
    const from = 26, to = 30 + 58 * size;
    b += `<path d="M${r1(cx + c * from)} ${r1(cy + s * from)}L${r1(cx + c * to)} ${r1(cy + s * to)}" stroke="${pal(i)}" ` +
      `stroke-width="3" color="${pal(i)}" marker-end="url(#dgArr)"/>`;
    const anchor = c > 0.3 ? "start" : c < -0.3 ? "end" : "middle";
    b += `<g class="dg-node dg-force"><text class="dg-l" x="${r1(cx + c * (to + 12))}" y="${r1(cy + s * (to + 12) + 4)}" ` +
      `text-anchor="${anchor}" fill="${pal(i)}">${esc(label(force))}</text></g>`;
  });
  return svg(320, 260, b, "dg-forces");
}

// One component symbol centred at (x, y), horizontal or vertical.
function symbol(kind, x, y, vertical) {
  const g = (inner) => `<g transform="translate(${r1(x)} ${r1(y)})${vertical ? " rotate(90)" : ""}">${inner}</g>`;
  const gap = (w) => `<rect x="${-w / 2}" y="-8" width="${w}" height="16" fill="var(--page, #fff)" stroke="none"/>`;
  switch (kind) {
    case "cell": return g(gap(14) + '<path d="M-5 -14V14" stroke-width="1.8"/><path d="M5 -7V7" stroke-width="4"/>');
    case "resistor": return g('<rect x="-18" y="-7" width="36" height="14" class="dg-comp"/>');
    case "bulb": return g('<circle r="11" class="dg-comp"/><path d="M-7.8 -7.8L7.8 7.8M-7.8 7.8L7.8 -7.8"/>');
    case "switch": return g(gap(28) + '<circle cx="-12" r="2.5"/><circle cx="12" r="2.5"/><path d="M-12 0L10 -12"/>');
    case "capacitor": return g(gap(10) + '<path d="M-4 -12V12M4 -12V12" stroke-width="4"/>');
    case "ammeter": case "voltmeter":
      return g(`<circle r="12" class="dg-comp"/><text class="dg-l" y="4.5" text-anchor="middle">${kind === "ammeter" ? "A" : "V"}</text>`);
    case "diode": return g('<path d="M-8 -9L8 0L-8 9Z" class="dg-comp"/><path d="M8 -9V9" stroke-width="2"/>');
    default: return "";
  }
}

const kindOf = (item) => String(item?.kind ?? "").toLowerCase();
const extraOf = (item) => (list(item?.parallel).length > 1 ? (list(item.parallel).length - 1) * 36 : 0);

export function drawCircuit(spec) {
  const items = list(spec.items);
  if (!items.length) return "";
  const cellIndex = items.findIndex((item) => kindOf(item) === "cell");
  const battery = cellIndex >= 0 ? items[cellIndex] : null;
  const rest = items.filter((_, i) => i !== cellIndex);
  const topCount = Math.ceil(rest.length / 2);
  const top = rest.slice(0, topCount), bottom = rest.slice(topCount);
  const topExtra = Math.max(0, ...top.map(extraOf));
  const y0 = 40, y1 = 40 + 130 + topExtra;
  const height = y1 + 26 + Math.max(0, ...bottom.map(extraOf));
  let wires = `M70 ${y0}H300V${y1}H70Z`;
  let parts = "";
  const place = (item, x, y) => {
    const branches = list(item?.parallel);
    if (branches.length > 1) {
      wires += `M${r1(x - 34)} ${y}V${y + (branches.length - 1) * 36}M${r1(x + 34)} ${y}V${y + (branches.length - 1) * 36}`;
      branches.forEach((branch, k) => {
        const by = y + k * 36;
        if (k) wires += `M${r1(x - 34)} ${by}H${r1(x + 34)}`;
        parts += symbol(kindOf(branch), x, by, false);
        if (branch?.label) parts += `<text class="dg-n" x="${r1(x)}" y="${by - 12}" text-anchor="middle">${esc(branch.label)}</text>`;
      });
      return;
    }
    parts += symbol(kindOf(item), x, y, false);
    if (item?.label) parts += `<text class="dg-n" x="${r1(x)}" y="${y - 22}" text-anchor="middle">${esc(item.label)}</text>`;
  };
  top.forEach((item, k) => place(item, 70 + ((k + 1) * 230) / (top.length + 1), y0));
  bottom.forEach((item, k) => place(item, 300 - ((k + 1) * 230) / (bottom.length + 1), y1));
  const midY = (y0 + y1) / 2;
  parts += symbol("cell", 70, midY, true);
  if (battery?.label) parts += `<text class="dg-n" x="46" y="${r1(midY + 4)}" text-anchor="end">${esc(battery.label)}</text>`;
  return svg(340, height, `<path class="dg-wire" d="${wires}" fill="none"/><g class="dg-comps">${parts}</g>`, "dg-circuit");
}

const kOptics = new Set(["convex_lens", "concave_lens", "plane_mirror", "convex_mirror", "concave_mirror"]);

// Where the image of an object u in front of the optic lies, and what it is.
export function rayImage(optic, f, u) {
  let v;
  if (optic === "convex_lens" || optic === "concave_mirror") v = Math.abs(u - f) < 1e-9 ? Infinity : (u * f) / (u - f);
  else if (optic === "plane_mirror") v = -u;
  else v = (-u * f) / (u + f);
  const finite = Number.isFinite(v) && Math.abs(v) < 40 * Math.max(u, f);
  const real = finite && v > 0;
  const lens = optic.endsWith("lens");
  const m = Math.abs(v / u);
  let caption = optic.replace("_", " ");
  caption = caption[0].toUpperCase() + caption.slice(1) + ": ";
  if (!finite) caption += "image at infinity";
  else caption += (real ? "real, inverted" : "virtual, upright") + ", " + (m > 1.05 ? "magnified" : m < 0.95 ? "diminished" : "same size");
  return { v, finite, real, x: lens ? v : -v, height: -v / u, caption };
}

export function drawRays(spec) {
  const optic = String(spec.optic ?? "");
  if (!kOptics.has(optic)) return "";
  const f = Math.abs(num(spec.f, 10)) || 10, u = Math.abs(num(spec.u, 2 * f)) || 2 * f;
  const img = rayImage(optic, f, u);
  const lens = optic.endsWith("lens");
  const xs = [-u, 0];
  if (img.finite) xs.push(img.x);
  if (lens) xs.push(-2 * f, 2 * f);
  else if (optic === "concave_mirror") xs.push(-2 * f, f / 2);
  else if (optic === "convex_mirror") xs.push(2 * f);
  let lo = Math.min(...xs), hi = Math.max(...xs);
  const margin = (hi - lo) * 0.1 || 1;
  lo -= margin; hi += margin;
  const W = 360, AX = 120;
  const X = (x) => ((x - lo) / (hi - lo)) * W;
  const clampH = (h) => Math.max(-2.6, Math.min(2.6, h));
  const Y = (h) => AX - 40 * clampH(h);
  const ox = X(0);
  let b = `<path class="dg-axis" d="M0 ${AX}H${W}"/>`;
  if (optic === "convex_lens") {
    b += `<path class="dg-lens" d="M${r1(ox)} ${AX - 84}Q${r1(ox + 18)} ${AX} ${r1(ox)} ${AX + 84}Q${r1(ox - 18)} ${AX} ${r1(ox)} ${AX - 84}Z"/>`;
  } else if (optic === "concave_lens") {
    b += `<path class="dg-lens" d="M${r1(ox - 10)} ${AX - 84}H${r1(ox + 10)}Q${r1(ox)} ${AX} ${r1(ox + 10)} ${AX + 84}H${r1(ox - 10)}Q${r1(ox)} ${AX} ${r1(ox - 10)} ${AX - 84}Z"/>`;
  } else {
    const bend = optic === "concave_mirror" ? -12 : optic === "convex_mirror" ? 12 : 0;
    let hatch = "";
    for (let k = 0; k < 9; k++) { const hy = AX - 76 + k * 19; hatch += `M${r1(ox + 2)} ${r1(hy)}l8 -8`; }
    b += `<path class="dg-mirror" d="M${r1(ox)} ${AX - 84}Q${r1(ox - 2 * bend)} ${AX} ${r1(ox)} ${AX + 84}" fill="none"/><path class="dg-gl" d="${hatch}"/>`;
  }
  const mark = (x, text) => `<path class="dg-axis" d="M${r1(X(x))} ${AX - 4}V${AX + 4}"/><text class="dg-tick" x="${r1(X(x))}" y="${AX + 16}" text-anchor="middle">${text}</text>`;
  if (lens) b += mark(-f, "F") + mark(f, "F′") + mark(-2 * f, "2F") + mark(2 * f, "2F′");
  else if (optic === "concave_mirror") b += mark(-f, "F") + mark(-2 * f, "C");
  else if (optic === "convex_mirror") b += mark(f, "F") + mark(2 * f, "C");
  const tipX = X(-u), tipY = Y(1);
  const ray = (d, dashed) => `<path class="dg-ray${dashed ? " virtual" : ""}" d="${d}" fill="none"/>`;
  // The ray parallel to the axis, then refracted or reflected.
  b += ray(`M${r1(tipX)} ${r1(tipY)}H${r1(ox)}`);
  const towards = (x, y, toX) => { const k = (toX - ox) / (x - ox); return [toX, tipY + (y - tipY) * k]; };
  if (optic === "convex_lens") {
    const [ex, ey] = towards(X(f), AX, W);
    b += ray(`M${r1(ox)} ${r1(tipY)}L${r1(ex)} ${r1(ey)}`);
  } else if (optic === "concave_lens") {
    const [ex, ey] = towards(X(-f), AX, W);
    b += ray(`M${r1(ox)} ${r1(tipY)}L${r1(2 * ox - ex)} ${r1(2 * tipY - ey)}`) + ray(`M${r1(ox)} ${r1(tipY)}L${r1(X(-f))} ${AX}`, true);
  } else if (optic === "concave_mirror") {
    const [ex, ey] = towards(X(-f), AX, 0);
    b += ray(`M${r1(ox)} ${r1(tipY)}L${r1(ex)} ${r1(ey)}`);
  } else if (optic === "convex_mirror") {
    const [ex, ey] = towards(X(f), AX, W);
    b += ray(`M${r1(ox)} ${r1(tipY)}L${r1(2 * ox - ex)} ${r1(2 * tipY - ey)}`) + ray(`M${r1(ox)} ${r1(tipY)}L${r1(X(f))} ${AX}`, true);
  } else {
    b += ray(`M${r1(ox)} ${r1(tipY)}H0`);
  }
  // The ray through the optic's centre.
  if (lens) {
    const k = (W - tipX) / (ox - tipX);
    b += ray(`M${r1(tipX)} ${r1(tipY)}L${r1(W)} ${r1(tipY + (AX - tipY) * k)}`);
  } else {
    b += ray(`M${r1(tipX)} ${r1(tipY)}L${r1(ox)} ${AX}L${r1(tipX)} ${r1(2 * AX - tipY)}`);
  }
  if (img.finite && !img.real) b += ray(`M${r1(ox)} ${r1(tipY)}L${r1(X(img.x))} ${r1(Y(img.height))}`, true);
  b += `<path class="dg-object" d="M${r1(tipX)} ${AX}V${r1(tipY)}" marker-end="url(#dgArr)"/>` +
    `<text class="dg-n" x="${r1(tipX)}" y="${AX + 28}" text-anchor="middle">Object</text>`;
  if (img.finite && Math.abs(img.height) > 0.02) {
    const ix = X(img.x), iy = Y(img.height);
    b += `<path class="dg-image${img.real ? "" : " virtual"}" d="M${r1(ix)} ${AX}V${r1(iy)}" marker-end="url(#dgArrA)"/>` +
      `<text class="dg-n" x="${r1(ix)}" y="${r1(img.height > 0 ? AX + 28 : AX - 6 + 40 * Math.min(2.6, -img.height) + 14)}" text-anchor="middle">Image</text>`;
  }
  b += `<text class="dg-n dg-caption" x="6" y="14">${esc(img.caption)}</text>`;
  return svg(W, 230, b, "dg-rays");
}
