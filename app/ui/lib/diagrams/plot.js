// Function plots, with an expression parser of their own: the text is never
// run as page script.
import { esc, list, num, pal, r1, svg } from "./draw.js";

const kFunctions = {
  sin: Math.sin, cos: Math.cos, tan: Math.tan, sqrt: Math.sqrt, abs: Math.abs, log: Math.log10, ln: Math.log, exp: Math.exp,
};

function tokens(text) {
  const out = [];
  const s = String(text ?? "").toLowerCase();
  const re = /(\d+\.?\d*(?:e[+-]?\d+)?|\.\d+(?:e[+-]?\d+)?)|([a-z]+)|([-+*/^(),])/y;
  let i = 0;
  while (i < s.length) {
    re.lastIndex = i;
    const m = re.exec(s);
    if (!m) { i++; continue; }
    if (m[1] !== undefined) out.push({ t: "num", v: Number(m[1]) });
    else if (m[2] !== undefined) out.push(...names(m[2]));
    else out.push({ t: m[3] });
    i = re.lastIndex;
  }
  return out;
}

// A run of letters may hold several names written together ("xsin" is not
// expected, but "pix" or "2pi" is): split greedily into known names.
function names(run) {
  const known = ["sqrt", "sin", "cos", "tan", "abs", "log", "exp", "ln", "pi", "x", "e"];
  const out = [];
  let rest = run;
  while (rest) {
    const name = known.find((k) => rest.startsWith(k));
    if (!name) return [{ t: "bad" }];
    out.push({ t: "name", v: name });
    rest = rest.slice(name.length);
  }
  return out;
}

export function compileExpr(text) {
  const toks = tokens(text);
  if (!toks.length) return null;
  let p = 0;
  const peek = () => toks[p];
  const fail = () => { throw new Error("bad expression"); };
  const startsAtom = (t) => t && (t.t === "(" || t.t === "num" || t.t === "name");
  function sum() {
    let left = term();
    while (peek() && (peek().t === "+" || peek().t === "-")) {
      const op = toks[p++].t, right = term(), l = left;
      left = op === "+" ? (x) => l(x) + right(x) : (x) => l(x) - right(x);
    }
    return left;
  }
  function term() {
    let left = factor();
    for (;;) {
      const t = peek();
      if (t && (t.t === "*" || t.t === "/")) {
        p++;
        const right = factor(), l = left;
        left = t.t === "*" ? (x) => l(x) * right(x) : (x) => l(x) / right(x);
      } else if (startsAtom(t)) {
        const right = factor(), l = left;
        left = (x) => l(x) * right(x);
      } else return left;
    }
  }
  function factor() {
    const t = peek();
    if (t && (t.t === "-" || t.t === "+")) {
      p++;
      const inner = factor();
      return t.t === "-" ? (x) => -inner(x) : inner;
    }
    return power();
  }
  function power() {
    const base = atom();
    if (peek()?.t === "^") {
      p++;
      const exponent = factor();
      return (x) => base(x) ** exponent(x);
    }
    return base;
  }
  function atom() {
    const t = toks[p++];
    if (!t) fail();
    if (t.t === "num") return () => t.v;
    if (t.t === "(") {
      const inner = sum();
      if (toks[p++]?.t !== ")") fail();
      return inner;
    }
    if (t.t === "name") {
      if (t.v === "x") return (x) => x;
      if (t.v === "pi") return () => Math.PI;
      if (t.v === "e") return () => Math.E;
      const fn = kFunctions[t.v];
      const arg = atom();
      return (x) => fn(arg(x));
    }
    return fail();
  }
  try {
    const f = sum();
    if (p !== toks.length) return null;
    return f;
  } catch {
    return null;
  }
}

export function niceStep(span, count = 5) {
  const raw = span / count;
  const p = 10 ** Math.floor(Math.log10(raw));
  const m = raw / p;
  return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 2.5 ? 2.5 : m <= 5 ? 5 : 10) * p;
}

const tickText = (v) => String(Math.round(v * 1000) / 1000);
const supDigits = (text) => text.replace(/\^(\d)/g, (_, d) => "⁰¹²³⁴⁵⁶⁷⁸⁹"[Number(d)]);

export function drawPlot(spec) {
  const W = 340, H = 240, L = 36, R = 10, T = 12, B = 30;
  const range = list(spec.x);
  let x0 = num(range[0], -5), x1 = num(range[1], 5);
  if (x1 === x0) x1 = x0 + 1;
  if (x1 < x0) [x0, x1] = [x1, x0];
  const exprs = list(spec.functions).map(String);
  const series = exprs.map((text) => {
    const f = compileExpr(text);
    if (!f) return null;
    const pts = [];
    for (let k = 0; k <= 200; k++) {
      const x = x0 + ((x1 - x0) * k) / 200;
      let y;
      try { y = f(x); } catch { y = NaN; }
      pts.push([x, Number.isFinite(y) ? y : NaN]);
    }
    return { text, pts };
  });
  const points = list(spec.points).map((pt) => [num(list(pt)[0], NaN), num(list(pt)[1], NaN)])
    .filter(([x, y]) => Number.isFinite(x) && Number.isFinite(y));
  const ys = [];
  for (const s of series) if (s) for (const [, y] of s.pts) if (Number.isFinite(y)) ys.push(y);
  for (const [, y] of points) ys.push(y);
  if (!ys.length) return "";
  ys.sort((a, b) => a - b);
  let lo = ys[Math.floor(0.02 * ys.length)], hi = ys[Math.max(0, Math.ceil(0.98 * ys.length) - 1)];
  if (hi - lo < 1e-9) { lo -= 1; hi += 1; }
  const pad = (hi - lo) * 0.08;
  lo -= pad; hi += pad;
  const span = hi - lo;
  const X = (x) => L + ((x - x0) / (x1 - x0)) * (W - L - R);
  const Y = (y) => T + (1 - (y - lo) / span) * (H - T - B);
  let b = `<defs><clipPath id="dgPlotClip"><rect x="${L}" y="${T}" width="${W - L - R}" height="${H - T - B}"/></clipPath></defs>`;
  const xs = niceStep(x1 - x0), ysStep = niceStep(span);
  for (let v = Math.ceil(x0 / xs) * xs; v <= x1 + 1e-9; v += xs) {
    b += `<path class="dg-gl" d="M${r1(X(v))} ${T}V${H - B}"/><text class="dg-tick" x="${r1(X(v))}" y="${H - B + 13}" text-anchor="middle">${tickText(v)}</text>`;
  }
  for (let v = Math.ceil(lo / ysStep) * ysStep; v <= hi + 1e-9; v += ysStep) {
    b += `<path class="dg-gl" d="M${L} ${r1(Y(v))}H${W - R}"/><text class="dg-tick" x="${L - 4}" y="${r1(Y(v) + 3)}" text-anchor="end">${tickText(v)}</text>`;
  }
  if (x0 <= 0 && x1 >= 0) b += `<path class="dg-axis" d="M${r1(X(0))} ${T}V${H - B}"/>`;
  if (lo <= 0 && hi >= 0) b += `<path class="dg-axis" d="M${L} ${r1(Y(0))}H${W - R}"/>`;
  let curves = "";
  series.forEach((s, i) => {
    if (!s) return;
    let d = "", pen = false;
    for (const [x, y] of s.pts) {
      if (!Number.isFinite(y) || y > hi + 2 * span || y < lo - 2 * span) { pen = false; continue; }
      d += `${pen ? "L" : "M"}${r1(X(x))} ${r1(Y(y))}`;
      pen = true;
    }
    if (d) curves += `<path class="dg-series" d="${d}" fill="none" stroke="${pal(i)}" stroke-width="2.3"/>`;
  });
  if (points.length) {
    const c = pal(exprs.length);
    curves += `<polyline points="${points.map(([x, y]) => `${r1(X(x))},${r1(Y(y))}`).join(" ")}" fill="none" stroke="${c}" stroke-width="2.3"/>`;
    curves += points.map(([x, y]) => `<circle class="dg-dot" cx="${r1(X(x))}" cy="${r1(Y(y))}" r="3.4" fill="${c}"/>`).join("");
  }
  b += `<g clip-path="url(#dgPlotClip)">${curves}</g>`;
  series.forEach((s, i) => {
    if (!s) return;
    b += `<rect x="${L + 4}" y="${T + 4 + 16 * i}" width="${r1(12 + s.text.length * 6.2)}" height="14" rx="3" fill="var(--page, #fff)" opacity="0.85"/>` +
      `<text class="dg-n" x="${L + 8}" y="${T + 15 + 16 * i}" fill="${pal(i)}">${esc("y = " + supDigits(s.text))}</text>`;
  });
  if (spec.xlabel || spec.ylabel) {
    b += `<text class="dg-n" x="${W - R}" y="${H - 4}" text-anchor="end">${esc(`x: ${spec.xlabel || "x"} · y: ${spec.ylabel || "y"}`)}</text>`;
  }
  return svg(W, H, b, "dg-plot");
}
