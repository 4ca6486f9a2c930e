// Molecules from SMILES: a reader, a spring layout and the skeletal drawing.
import { esc, r1, svg } from "./draw.js";

const kValence = { B: 3, C: 4, N: 3, O: 2, P: 3, S: 2, F: 1, Cl: 1, Br: 1, I: 1 };
const kColours = { O: "#D0342C", N: "#2F5FD0", S: "#B89400", P: "#E07A2F", F: "#2E9C5A", Cl: "#2E9C5A", Br: "#9C4A2E", I: "#7A3EA0" };
export const kMaxAtoms = 70;

export function parseSmiles(text) {
  const s = String(text ?? "");
  const atoms = [], bonds = [];
  const stack = [], rings = new Map();
  let prev = -1, order = 1, explicit = false;
  const addAtom = (atom) => {
    const index = atoms.length;
    atoms.push(atom);
    if (prev >= 0) {
      const o = !explicit && atoms[prev].aromatic && atom.aromatic ? 1.5 : order;
      bonds.push({ a: prev, b: index, order: o });
    }
    prev = index; order = 1; explicit = false;
  };
  let i = 0;
  while (i < s.length) {
    const c = s[i];
    if (c === "[") {
      const end = s.indexOf("]", i);
      if (end < 0) break;
      const m = /^(\d*)(se|as|[A-Z][a-z]?|[bcnops])(@*)(?:H(\d*))?([+-]+\d*|)?/.exec(s.slice(i + 1, end));
      if (m) {
        const aromatic = /^[a-z]/.test(m[2]);
        const el = aromatic ? m[2][0].toUpperCase() + m[2].slice(1) : m[2];
        let charge = 0;
        if (m[5]) {
          const digits = /\d+/.exec(m[5]);
          charge = (m[5][0] === "+" ? 1 : -1) * (digits ? Number(digits[0]) : m[5].replace(/\d/g, "").length);
        }
        addAtom({ el, aromatic, charge, h: m[4] === undefined ? 0 : m[4] === "" ? 1 : Number(m[4]), bracket: true });
      }
      i = end + 1;
      continue;
    }
    const two = s.slice(i, i + 2);
    if (two === "Cl" || two === "Br") { addAtom({ el: two, aromatic: false, charge: 0 }); i += 2; continue; }
    if ("BCNOPSFI".includes(c)) { addAtom({ el: c, aromatic: false, charge: 0 }); i++; continue; }
    if ("bcnops".includes(c)) { addAtom({ el: c.toUpperCase(), aromatic: true, charge: 0 }); i++; continue; }
    if (c === "-" || c === "=" || c === "#") { order = c === "-" ? 1 : c === "=" ? 2 : 3; explicit = true; i++; continue; }
    if (c === "(") { stack.push(prev); i++; continue; }
    if (c === ")") { if (stack.length) prev = stack.pop(); i++; continue; }
    if (c === ".") { prev = -1; order = 1; explicit = false; i++; continue; }
    if (/\d/.test(c) || (c === "%" && /^\d\d$/.test(s.slice(i + 1, i + 3)))) {
      const key = c === "%" ? s.slice(i + 1, i + 3) : c;
      i += c === "%" ? 3 : 1;
      if (prev < 0) continue;
      if (rings.has(key)) {
        const open = rings.get(key);
        rings.delete(key);
        let o = Math.max(open.order, explicit ? order : 1);
        if (!explicit && open.order === 1 && atoms[open.atom].aromatic && atoms[prev].aromatic) o = 1.5;
        bonds.push({ a: open.atom, b: prev, order: o, ring: true });
      } else {
        rings.set(key, { atom: prev, order: explicit ? order : 1 });
      }
      order = 1; explicit = false;
      continue;
    }
    i++;
  }
  return { atoms, bonds };
}

function neighbours(n, bonds) {
  const adj = Array.from({ length: n }, () => []);
  bonds.forEach((bond, k) => { adj[bond.a].push([bond.b, k]); adj[bond.b].push([bond.a, k]); });
  return adj;
}

// Shortest path from a to b that does not use bond `skip`.
function ringPath(adj, a, b, skip) {
  const back = new Map([[a, -1]]);
  const queue = [a];
  while (queue.length) {
    const v = queue.shift();
    if (v === b) break;
    for (const [w, k] of adj[v]) if (k !== skip && !back.has(w)) { back.set(w, v); queue.push(w); }
  }
  if (!back.has(b)) return null;
  const path = [];
  for (let v = b; v !== -1; v = back.get(v)) path.push(v);
  return path.reverse();
}

export function layoutMolecule({ atoms, bonds }) {
  const n = atoms.length;
  const adj = neighbours(n, bonds);
  const rings = [];
  bonds.forEach((bond, k) => { if (bond.ring) { const p = ringPath(adj, bond.a, bond.b, k); if (p) rings.push(p); } });
  const pos = atoms.map((_, i) => [0.7 * i, 2]);
  const seen = new Array(n).fill(false);
  const heading = new Array(n).fill(0);
  if (n) {
    const start = Math.max(0, atoms.findIndex((_, i) => adj[i].length));
    pos[start] = [0, 0];
    seen[start] = true;
    const queue = [start];
    while (queue.length) {
      const v = queue.shift();
      let k = 0;
      for (const [w] of adj[v]) {
        if (seen[w]) continue;
        const sign = v % 2 ? -1 : 1;
        const turn = k === 0 ? sign * 60 : (k % 2 ? 1 : -1) * sign * 90 * Math.ceil(k / 2);
        const a = heading[v] + (turn * Math.PI) / 180;
        heading[w] = a;
        pos[w] = [pos[v][0] + Math.cos(a), pos[v][1] + Math.sin(a)];
        seen[w] = true;
        queue.push(w);
        k++;
      }
    }
  }
  const springs = bonds.map((bond) => [bond.a, bond.b, 1, 1]);
  const ringOf = new Map();
  for (const ring of rings) {
    const m = ring.length;
    for (let x = 0; x < m; x++) {
      for (let y = x + 2; y < m; y++) {
        const k = Math.min(y - x, m - (y - x));
        if (k < 2) continue;
        springs.push([ring[x], ring[y], Math.sin((Math.PI * k) / m) / Math.sin(Math.PI / m), 1]);
      }
    }
    for (const v of ring) { if (!ringOf.has(v)) ringOf.set(v, new Set()); ring.forEach((w) => ringOf.get(v).add(w)); }
  }
  for (let v = 0; v < n; v++) {
    const near = adj[v].map(([w]) => w);
    const triple = adj[v].some(([, k]) => bonds[k].order === 3);
    const length = triple ? 2 : near.length >= 4 ? 1.41 : 1.73;
    for (let x = 0; x < near.length; x++) {
      for (let y = x + 1; y < near.length; y++) {
        const ring = ringOf.get(v);
        if (ring && ring.has(near[x]) && ring.has(near[y])) continue;
        springs.push([near[x], near[y], length, 0.5]);
      }
    }
  }
  for (let round = 0; round < 700; round++) {
    const step = 0.5 * (1 - round / 800);
    for (const [a, b, length, weight] of springs) {
      const dx = pos[b][0] - pos[a][0], dy = pos[b][1] - pos[a][1];
      const d = Math.hypot(dx, dy) || 1e-6;
      const move = ((d - length) / d) * 0.25 * step * weight;
      pos[a][0] += dx * move; pos[a][1] += dy * move;
      pos[b][0] -= dx * move; pos[b][1] -= dy * move;
    }
    for (let a = 0; a < n; a++) {
      for (let b = a + 1; b < n; b++) {
        let dx = pos[b][0] - pos[a][0], dy = pos[b][1] - pos[a][1];
        let d2 = dx * dx + dy * dy;
        if (d2 >= 3) continue;
        if (d2 < 1e-6) { dx = 0.01 * (b - a); dy = 0.01; d2 = dx * dx + dy * dy; }
        const d = Math.sqrt(d2), push = (step * 0.06) / d2;
        pos[a][0] -= (dx / d) * push; pos[a][1] -= (dy / d) * push;
        pos[b][0] += (dx / d) * push; pos[b][1] += (dy / d) * push;
      }
    }
  }
  // Turn the main axis horizontal.
  const mx = pos.reduce((s, p) => s + p[0], 0) / (n || 1), my = pos.reduce((s, p) => s + p[1], 0) / (n || 1);
  let sxx = 0, syy = 0, sxy = 0;
  for (const [x, y] of pos) { sxx += (x - mx) ** 2; syy += (y - my) ** 2; sxy += (x - mx) * (y - my); }
  const angle = 0.5 * Math.atan2(2 * sxy, sxx - syy);
  const c = Math.cos(-angle), s = Math.sin(-angle);
  return { pos: pos.map(([x, y]) => [(x - mx) * c - (y - my) * s, (x - mx) * s + (y - my) * c]), rings };
}

function hydrogens(atom, index, bonds) {
  if (atom.bracket) return atom.h;
  const sum = bonds.reduce((t, b) => t + (b.a === index || b.b === index ? (b.order === 1.5 ? 1 : b.order) : 0), 0);
  return Math.max(0, (kValence[atom.el] ?? 0) - sum - (atom.aromatic ? 1 : 0));
}

export function drawMolecule(spec) {
  const mol = parseSmiles(spec.smiles);
  const { atoms, bonds } = mol;
  if (!atoms.length || atoms.length > kMaxAtoms) return "";
  const { pos, rings } = layoutMolecule(mol);
  const xs = pos.map((p) => p[0]), ys = pos.map((p) => p[1]);
  const minX = Math.min(...xs), minY = Math.min(...ys);
  const w = Math.max(...xs) - minX, h = Math.max(...ys) - minY;
  const scale = Math.min(34, 300 / (w || 1e-9), 190 / (h || 1e-9));
  const width = Math.max(180, w * scale + 60), height = h * scale + 60 + (spec.name ? 20 : 0);
  const offX = (width - w * scale) / 2;
  const P = (i) => [offX + (pos[i][0] - minX) * scale, 30 + (pos[i][1] - minY) * scale];
  const labelled = atoms.map((a) => a.el !== "C" || atoms.length === 1 || a.charge !== 0);
  const centres = rings.map((ring) => {
    const pts = ring.map(P);
    return [pts.reduce((t, p) => t + p[0], 0) / pts.length, pts.reduce((t, p) => t + p[1], 0) / pts.length];
  });
  const ringWith = (a, b) => rings.findIndex((ring) => ring.includes(a) && ring.includes(b));
  let lines = "";
  const seg = (p, q) => `<path d="M${r1(p[0])} ${r1(p[1])}L${r1(q[0])} ${r1(q[1])}"/>`;
  for (const bond of bonds) {
    let p = P(bond.a), q = P(bond.b);
    const dx = q[0] - p[0], dy = q[1] - p[1], d = Math.hypot(dx, dy) || 1;
    const ux = dx / d, uy = dy / d;
    if (labelled[bond.a]) p = [p[0] + ux * 9, p[1] + uy * 9];
    if (labelled[bond.b]) q = [q[0] - ux * 9, q[1] - uy * 9];
    const nx = -uy, ny = ux;
    const off = (pt, k) => [pt[0] + nx * k, pt[1] + ny * k];
    if (bond.order === 2) {
      const r = ringWith(bond.a, bond.b);
      if (r >= 0) {
        const [cx, cy] = centres[r];
        const side = (cx - (p[0] + q[0]) / 2) * nx + (cy - (p[1] + q[1]) / 2) * ny > 0 ? 1 : -1;
        lines += seg(p, q) + seg(off([p[0] + ux * 4, p[1] + uy * 4], 5.9 * side), off([q[0] - ux * 4, q[1] - uy * 4], 5.9 * side));
      } else lines += seg(off(p, 2.3), off(q, 2.3)) + seg(off(p, -2.3), off(q, -2.3));
    } else if (bond.order === 3) {
      lines += seg(off(p, 4.2), off(q, 4.2)) + seg(p, q) + seg(off(p, -4.2), off(q, -4.2));
    } else lines += seg(p, q);
  }
  let circles = "";
  rings.forEach((ring, r) => {
    if (!ring.every((v) => atoms[v].aromatic)) return;
    const [cx, cy] = centres[r];
    const radius = ring.map(P).reduce((t, p) => t + Math.hypot(p[0] - cx, p[1] - cy), 0) / ring.length;
    circles += `<circle cx="${r1(cx)}" cy="${r1(cy)}" r="${r1(0.6 * radius)}" fill="none"/>`;
  });
  let labels = "";
  atoms.forEach((atom, i) => {
    if (!labelled[i]) return;
    const [x, y] = P(i);
    const hs = hydrogens(atom, i, bonds);
    let text = esc(atom.el);
    if (hs) text += "H" + (hs > 1 ? `<tspan class="dg-sub" baseline-shift="sub" font-size="10">${hs}</tspan>` : "");
    if (atom.charge) {
      const sign = atom.charge > 0 ? "+" : "−";
      const size = Math.abs(atom.charge);
      text += `<tspan baseline-shift="super" font-size="10">${size === 1 ? sign : size + sign}</tspan>`;
    }
    const wide = 11 + (hs ? 10 : 0) + (hs > 1 ? 6 : 0) + (atom.charge ? 6 : 0);
    labels += `<g class="dg-atom"><rect x="${r1(x - 9)}" y="${r1(y - 10)}" width="${r1(wide + 7)}" height="20" rx="4"/>` +
      `<text x="${r1(x - 5)}" y="${r1(y + 5)}" fill="${kColours[atom.el] ?? "currentColor"}">${text}</text></g>`;
  });
  const name = spec.name ? `<text class="dg-l" x="${r1(width / 2)}" y="${r1(height - 10)}" text-anchor="middle" font-weight="700">${esc(spec.name)}</text>` : "";
  return svg(width, height, `<g class="dg-bonds">${lines}${circles}</g>${labels}${name}`, "dg-mol");
}
