// A small TeX subset turned into escaped HTML: letters italic, fractions,
// roots, scripts, upright words and the common symbols.
import { esc } from "./draw.js";
import { ownValue } from "../own-key.js";

const kSymbols = {
  alpha: "α", beta: "β", gamma: "γ", delta: "δ", Delta: "Δ", epsilon: "ε", theta: "θ", lambda: "λ", mu: "μ", nu: "ν",
  pi: "π", rho: "ρ", sigma: "σ", Sigma: "Σ", tau: "τ", phi: "φ", omega: "ω", Omega: "Ω", times: "×", cdot: "·", pm: "±",
  div: "÷", leq: "≤", le: "≤", geq: "≥", ge: "≥", neq: "≠", approx: "≈", infty: "∞", rightarrow: "→", to: "→",
  leftarrow: "←", longrightarrow: "⟶", leftrightarrow: "↔", rightleftharpoons: "⇌", propto: "∝", circ: "°",
  partial: "∂", nabla: "∇", sum: "∑", int: "∫", quad: "\u2003",
};
const kWords = new Set(["sin", "cos", "tan", "log", "ln", "exp", "lim", "max", "min"]);

export function tex(source) {
  const s = String(source ?? "");
  let i = 0;
  // Inside \text, \mathrm and \operatorname letters stay upright.
  let upright = 0;

  const readName = () => {
    let name = "";
    while (i < s.length && /[A-Za-z]/.test(s[i])) name += s[i++];
    return name;
  };
  // One group: a braced run, a command or a single character.
  const group = () => {
    while (s[i] === " ") i++;
    if (i >= s.length) return "";
    if (s[i] === "{") {
      i++;
      const inner = run("}");
      if (s[i] === "}") i++;
      return inner;
    }
    return atom();
  };
  const command = () => {
    i++; // the backslash
    if (i >= s.length) return "";
    const c = s[i];
    if (c === ",") { i++; return "\u2009"; }
    if (c === " " || c === ";") { i++; return " "; }
    if (c === "%" || c === "{" || c === "}" || c === "\\") { i++; return esc(c); }
    const name = readName();
    if (!name) { i++; return esc(c); }
    if (name === "frac" || name === "dfrac") {
      const a = group(), b = group();
      return `<span class="tx-frac"><span>${a}</span><span>${b}</span></span>`;
    }
    if (name === "sqrt") return `√<span class="tx-sqrt">${group()}</span>`;
    if (name === "text" || name === "mathrm" || name === "operatorname") {
      upright += 1;
      const inner = group();
      upright -= 1;
      return `<span class="tx-rm">${inner}</span>`;
    }
    if (name === "mathbf") return `<b>${group()}</b>`;
    if (name === "vec") return `<span class="tx-vec">${group()}</span>`;
    if (name === "left" || name === "right") return "";
    if (kWords.has(name)) return `<span class="tx-rm">${name}</span>`;
    return ownValue(kSymbols, name) ?? esc(name);
  };
  const atom = () => {
    const c = s[i];
    if (c === "\\") return command();
    i++;
    if (/[A-Za-z]/.test(c)) return upright ? c : `<i>${c}</i>`;
    if (c === "=" || c === "+") return ` ${c} `;
    if (c === "-") return " − ";
    return esc(c);
  };
  function run(stop) {
    let out = "";
    while (i < s.length && s[i] !== stop) {
      const c = s[i];
      if (c === "^" || c === "_") {
        i++;
        const g = group();
        out += c === "^" ? `<sup>${g}</sup>` : `<sub>${g}</sub>`;
      } else if (c === "{") {
        i++;
        out += run("}");
        if (s[i] === "}") i++;
      } else if (c === "}") {
        i++;
      } else {
        out += atom();
      }
    }
    return out;
  }
  return run(null).replace(/ {2,}/g, " ").trim();
}

export function drawEquation(spec) {
  const markup = tex(spec.tex);
  return markup ? `<div class="dg-eq">${markup}</div>` : "";
}
