// Typed text versions of the diagram kinds that have one.
import { label, list, num } from "./draw.js";
import { fmt } from "./charts.js";
import { templateText } from "./templates.js";
import { ownValue } from "../own-key.js";

function treeText(root) {
  const lines = [label(root) + (root?.note ? ": " + root.note : "")];
  const walk = (node, indent) => {
    const children = list(node?.children);
    children.forEach((child, i) => {
      const last = i === children.length - 1;
      lines.push(indent + (last ? "└── " : "├── ") + label(child) + (child?.note ? ": " + child.note : ""));
      walk(child, indent + (last ? "    " : "│   "));
    });
  };
  walk(root, "");
  return lines.join("\n");
}

const pad = (text, n) => (text.length >= n ? text.slice(0, n) : text + " ".repeat(n - text.length));
// A timeline's dates line up at 10 characters; a longer date is kept whole.
const padDate = (text) => text.padEnd(10);

function tableText(spec) {
  const cols = list(spec.cols).map(label);
  const rows = list(spec.rows).map((r) => list(r).map((c) => String(c ?? "")));
  const n = cols.length || Math.max(0, ...rows.map((r) => r.length));
  if (!n) return "";
  const widths = Array.from({ length: n }, (_, i) =>
    Math.min(22, Math.max((cols[i] ?? "").length, ...rows.map((r) => (r[i] ?? "").length))));
  const row = (cells) => "│ " + widths.map((w, i) => pad(cells[i] ?? "", w)).join(" │ ") + " │";
  const out = [];
  if (cols.length) out.push(row(cols), "├─" + widths.map((w) => "─".repeat(w)).join("─┼─") + "─┤");
  for (const r of rows) out.push(row(r));
  return out.join("\n");
}

function chartText(spec) {
  const values = list(spec.values).map((v) => num(v, NaN)).filter(Number.isFinite);
  if (!values.length) return "";
  const largest = Math.max(...values.map(Math.abs)) || 1;
  return values.map((v, i) => {
    const name = String(list(spec.labels)[i] ?? i + 1);
    return `${pad(name, 12)} ${"█".repeat(Math.max(1, Math.round((Math.abs(v) / largest) * 18)))} ${fmt(v)}`;
  }).join("\n");
}

function circuitText(spec) {
  const items = list(spec.items).map((item) => {
    const branches = list(item?.parallel);
    if (branches.length) return "[ " + branches.map((b) => b?.label || b?.kind || "").join(" ∥ ") + " ]";
    return item?.label || item?.kind || "";
  });
  return "Loop: " + items.join(" — ");
}

const kTexts = {
  tree: (s) => (s.root ? treeText(s.root) : ""),
  mindmap: (s) => (s.root ? treeText(s.root) : ""),
  flowchart: (s) => list(s.steps).map((step) => `[ ${label(step)} ]`).join("\n   ↓\n"),
  cycle: (s) => list(s.steps).map((step) => `[ ${label(step)} ]`).join("\n   ↓\n") + "\n   ↻ back to the start",
  timeline: (s) => list(s.events).map((e) => `${padDate(String(e?.date ?? ""))} ● ${e?.label ?? ""}`).join("\n"),
  table: tableText,
  matrix: (s) => list(s.quadrants).map((q) => ["■ " + (q?.title ?? ""), ...list(q?.items).map((it) => "   • " + label(it))].join("\n")).join("\n"),
  venn: (s) => {
    const lines = list(s.sets).map((set) => `○ ${set?.label ?? ""}: ${list(set?.items).map(label).join(", ")}`);
    if (list(s.both).length) lines.push("◎ Both: " + list(s.both).map(label).join(", "));
    return lines.join("\n");
  },
  chart: chartText,
  parts: (s) => {
    const parts = list(s.parts);
    return [String(s.center ?? ""), ...parts.map((p, i) => (i === parts.length - 1 ? "└── " : "├── ") + label(p) + (p?.note ? ": " + p.note : ""))].join("\n");
  },
  econ: (s) => {
    let text = "Supply (S) slopes up, demand (D) slopes down; they cross at the market price.";
    if (s.shift) text += "\n" + String(s.shift).replace("_", " shifts ") + " → new equilibrium.";
    return text;
  },
  forces: (s) => [String(s.body ?? ""), ...list(s.forces).map((f) => `  → ${label(f)} at ${Math.round(num(f?.angle))}°`)].join("\n"),
  circuit: circuitText,
  equation: (s) => String(s.tex ?? ""),
  molecule: (s) => `${s.name || "Molecule"}: ${s.smiles ?? ""}`,
};

export const hasText = (type) => type === "template" || Object.hasOwn(kTexts, type);

export function specText(spec, manifest) {
  if (!spec || typeof spec !== "object") return "";
  if (spec.type === "template") return templateText(spec, manifest);
  const fn = ownValue(kTexts, spec.type);
  return fn ? fn(spec) : "";
}
