// Concept maps: the per-book history of ideas (repeats merged), and the tree
// drawn from a page's own text: a taxonomic chain, numbered headings,
// "X is divided into A, B and C" relations, or the idea with its key terms.
import { escapeHtml } from "./escape.js";
import { visualWords } from "./reader-text.js";
import { pfNorm } from "./tutor-notes.js";
import { cutText } from "./text-cut.js";

export const kChartHistoryLimit = 100;
const kMergedTermLimit = 8;

// A title's normal form, and its words once asked for.
function titleForm(title) {
  const norm = pfNorm(title);
  return {
    norm,
    words: null,
    wordSet() {
      this.words ??= new Set(visualWords(norm));
      return this.words;
    },
  };
}

function similarity(a, b) {
  const na = a.norm;
  const nb = b.norm;
  if (!na || !nb) return 0;
  if (na === nb) return 1;
  const prefixOf = (long, other) => long.length > 24 && other.startsWith(long.slice(0, Math.min(long.length, 60)));
  if (prefixOf(na, nb) || prefixOf(nb, na)) return 0.95;
  const wa = a.wordSet();
  const wb = b.wordSet();
  if (!wa.size || !wb.size) return 0;
  let shared = 0;
  for (const word of wa) if (wb.has(word)) shared += 1;
  return shared / (wa.size + wb.size - shared);
}

export function pfSim(a, b) {
  return similarity(titleForm(a), titleForm(b));
}

function unique(list) {
  return [...new Set(list)];
}

function entryPages(entry) {
  const pages = Array.isArray(entry.pages) ? entry.pages : [entry.page];
  return unique(pages.filter((p) => p !== null && p !== undefined && p !== "" && p !== 0));
}

export function chartId(page, sentenceIndex, terms) {
  return Number.isInteger(sentenceIndex) ? `${page}:${sentenceIndex}` : `${page}:${(terms ?? []).join("-")}`;
}

// Every narrated sentence saves a chart, and each save compares every pair
// of the history's titles: each title's form is made once per call, not
// once per pair, or each save leaves thousands of word sets behind.
export function pfDedupeCharts(entries) {
  const kept = [];
  const forms = new Map();
  const formOf = (title) => {
    let form = forms.get(title);
    if (!form) {
      form = titleForm(title);
      forms.set(title, form);
    }
    return form;
  };
  for (const entry of Array.isArray(entries) ? entries : []) {
    if (!entry || typeof entry !== "object" || !String(entry.title ?? "").trim()) continue;
    const form = formOf(entry.title);
    const into = kept.find((k) => similarity(formOf(k.title), form) >= 0.72);
    if (into) {
      into.pages = unique([...into.pages, ...entryPages(entry)]).sort((a, b) => a - b);
      into.terms = unique([...into.terms, ...(entry.terms ?? [])]).slice(0, kMergedTermLimit);
      if (!(Number(entry.savedAt) < Number(into.savedAt))) {
        into.savedAt = entry.savedAt;
        into.page = entry.page;
      }
    } else {
      kept.push({ ...entry, pages: entryPages(entry), terms: unique(Array.isArray(entry.terms) ? entry.terms : []) });
    }
  }
  return kept.map((entry, at) => ({ entry, at })).sort((a, b) => a.entry.savedAt - b.entry.savedAt || a.at - b.at).map(({ entry }) => entry);
}

// The history after one more save: merged, the last 100 kept.
export function addChart(history, { page, sentenceIndex, title, terms, savedAt }) {
  const list = Array.isArray(history) ? history : [];
  const entry = { id: chartId(page, sentenceIndex, terms ?? []), page, pages: [page], title, terms: terms ?? [], savedAt };
  return pfDedupeCharts([...list, entry]).slice(-kChartHistoryLimit);
}

export function pfPagesLabel(pages) {
  const sorted = unique((pages ?? []).map(Number).filter((p) => Number.isFinite(p) && p > 0)).sort((a, b) => a - b);
  if (!sorted.length) return "";
  const runs = [];
  for (const page of sorted) {
    const last = runs[runs.length - 1];
    if (last && page === last[1] + 1) last[1] = page;
    else runs.push([page, page]);
  }
  const text = runs.map(([a, b]) => (a === b ? String(a) : `${a}–${b}`)).join(", ");
  return (sorted.length > 1 ? "Pages " : "Page ") + text;
}

export function pfShort(text, n) {
  const clean = String(text ?? "").replace(/\s+/gu, " ").trim();
  if (clean.length <= n) return clean;
  let cut = cutText(clean, n - 1);
  if (clean[n - 1] !== " " && / /u.test(cut)) cut = cut.replace(/ \S*$/u, "");
  return cut.trimEnd() + "…";
}

function capitalise(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function node(label, children = [], sub) {
  const n = { label, children };
  if (sub) n.sub = sub;
  return n;
}

// --- taxonomy ----------------------------------------------------------------

const kRanks = [["kingdom"], ["phylum", "division"], ["class"], ["order"], ["family"], ["genus", "genera"], ["species"]];
const kRankSeparator = "[\\s,;:→>/\\-]+";

function rankPattern(group) {
  return `(?:${group.join("|")})(?:es|s)?`;
}

function anyCase(word) {
  return [...word].map((c) => `[${c.toLowerCase()}${c.toUpperCase()}]`).join("");
}

function taxonomyTree(text) {
  const groups = kRanks.map(rankPattern);
  const forward = new RegExp(`\\b${groups.join(kRankSeparator)}\\b`, "iu");
  const backward = new RegExp(`\\b${[...groups].reverse().join(kRankSeparator)}\\b`, "iu");
  if (!forward.test(text) && !backward.test(text)) return null;
  const levels = [];
  for (const names of kRanks) {
    const name = names.find((n) => new RegExp(`\\b${n}(?:es|s)?\\b`, "iu").test(text));
    if (!name) continue;
    let sub;
    for (const n of names) {
      const m = new RegExp(`\\b${anyCase(n)}\\s*[:=–-]\\s*([A-Za-z][a-z]{2,})`, "u").exec(text);
      if (m) {
        sub = m[1];
        break;
      }
    }
    levels.push(node(name === "genera" ? "Genus" : capitalise(name), [], sub));
  }
  for (let i = levels.length - 2; i >= 0; i -= 1) levels[i].children = [levels[i + 1]];
  const rootLabel = /hierarch|categor/iu.test(text) ? "Taxonomic hierarchy" : "Classification";
  return { root: node(rootLabel, levels.length ? [levels[0]] : [], "broadest → most specific"), kind: "Hierarchy" };
}

// --- numbered headings --------------------------------------------------------

function headingsTree(text, title) {
  const headings = [];
  for (const raw of String(text).split(/\n/u)) {
    const m = /^(\d+(?:\.\d+)+)\s+(.{2,60})$/u.exec(raw.trim());
    if (m) headings.push({ number: m[1], text: m[2], depth: m[1].split(".").length });
  }
  if (headings.length < 2) return null;
  const root = node(title ? pfShort(title, 46) : "This page");
  const stack = [];
  for (const h of headings) {
    const n = node(`${h.number} ${h.text}`);
    while (stack.length && stack[stack.length - 1].depth >= h.depth) stack.pop();
    (stack.length ? stack[stack.length - 1].node : root).children.push(n);
    stack.push({ depth: h.depth, node: n });
  }
  const only = root.children.length === 1 ? root.children[0] : null;
  return { root: only && only.children.length ? only : root, kind: "Sections" };
}

// --- relations -------------------------------------------------------------------

const kRelation = new RegExp(
  "([^.;:\\n]{3,80}?)\\s+(?:(?:is|are|can be)\\s+(?:classified|divided|grouped|categorised|categorized|separated)\\s+into|consists?\\s+of|comprises?|(?:is|are)\\s+of\\s+(?:two|three|four|five|several)\\s+(?:types|kinds)\\s*[:,-]?|includes?)\\b\\s*:?\\s*([^.;\\n]{4,220})",
  "giu",
);
const kExampleWords = /\b(?:for example|for instance|e\.g|such as|like)\b/iu;
const kPronouns = /\b(?:we|you|i|us|our|they|one)\b/iu;
const kVagueSubjects = new Set(["this", "that", "it", "which", "these", "those"]);

function relationBranches(text) {
  const branches = [];
  for (const m of String(text).matchAll(kRelation)) {
    if (branches.length >= 4) break;
    const rawSubject = m[1];
    const subjectEnd = m.index + rawSubject.length;
    const sentenceStart = text.lastIndexOf(".", m.index) + 1;
    if (kExampleWords.test(text.slice(sentenceStart, subjectEnd)) || kExampleWords.test(m[2])) continue;
    if (kPronouns.test(rawSubject)) continue;
    let subject = rawSubject.trim().replace(/^(?:the|a|an|these|this|they|it)\s+/iu, "");
    subject = subject.split(/,|\bwhich\b|\bthat\b/iu)[0].trim();
    subject = pfShort(subject.split(/\s+/u).slice(-5).join(" "), 40);
    if (!subject || kVagueSubjects.has(subject.toLowerCase())) continue;
    const items = m[2]
      .split(/,|\band\b|\bor\b|;/iu)
      .map((item) =>
        item
          .trim()
          .replace(/^(?:and|or|the|a|an)\s+/iu, "")
          .replace(/\([^)]*\)/gu, "")
          .replace(/\s+/gu, " ")
          .trim(),
      )
      .filter((item) => item && item.length <= 48 && item.split(" ").length <= 6);
    if (items.length < 2 || items.length > 8) continue;
    branches.push(node(capitalise(subject), items.map((item) => node(item))));
  }
  return branches;
}

export function pfTreeFromText(text, title, terms) {
  const source = String(text ?? "");
  const taxonomy = taxonomyTree(source);
  if (taxonomy) return taxonomy;
  const headings = headingsTree(source, title);
  if (headings) return headings;
  const branches = relationBranches(source);
  if (branches.length === 1) return { root: branches[0], kind: "Concept map" };
  if (branches.length > 1) return { root: node(title ? pfShort(title, 46) : "This page", branches), kind: "Concept map" };
  const list = Array.isArray(terms) ? terms : [];
  if (title && list.length >= 2) return { root: node(pfShort(title, 60), list.slice(0, 6).map((t) => node(String(t)))), kind: "Key terms" };
  return null;
}

// The tree's rows in depth-first pre-order: {node, depth, parent row}.
export function treeRows(root) {
  const rows = [];
  const walk = (n, depth, parent) => {
    const at = rows.length;
    rows.push({ node: n, depth, parent });
    for (const child of n.children ?? []) walk(child, depth + 1, at);
  };
  if (root) walk(root, 0, -1);
  return rows;
}

const kPitch = 44;
const kBoxHeight = 32;
const kPad = 6;
export const kLabelFont = "600 13px Inter, 'Segoe UI', system-ui, sans-serif";
export const kSubFont = "500 11px Inter, 'Segoe UI', system-ui, sans-serif";

// The indented tree as SVG markup, every text escaped. `measure(text, font)`
// answers a text's width in pixels.
export function pfTreeSvg(tree, width, measure) {
  const rows = treeRows(tree?.root);
  const deepest = rows.reduce((d, r) => Math.max(d, r.depth), 0);
  const indent = Math.min(26, Math.max(14, Math.trunc((width - 160) / Math.max(1, deepest))));
  const height = rows.length * kPitch + kPad;
  const placed = rows.map((row, i) => ({ ...row, x: kPad + row.depth * indent, y: kPad + kPitch * i }));
  const parts = [];
  for (const row of placed) {
    if (row.parent < 0) continue;
    const p = placed[row.parent];
    const middle = row.y + kBoxHeight / 2;
    parts.push(
      `<path class="cm-link" d="M${p.x + 12} ${p.y + kBoxHeight} V${middle - 8} Q${p.x + 12} ${middle} ${p.x + 20} ${middle} H${row.x}"/>`,
    );
  }
  for (const row of placed) {
    const room = width - row.x - kPad;
    let base = String(row.node.label ?? "");
    let label = base;
    while (label.length > 4 && measure(label, kLabelFont) + 24 > room) {
      base = base.slice(0, -2).trimEnd();
      label = base + "…";
    }
    const sub = row.node.sub ? pfShort(row.node.sub, 30) : "";
    const labelWidth = measure(label, kLabelFont);
    const subWidth = sub ? measure(sub, kSubFont) : 0;
    const boxWidth = Math.min(room, Math.max(labelWidth + 24 + (sub ? subWidth + 12 : 0), 64));
    const classes = `cm-node d${Math.min(row.depth, 3)}${row.depth === 0 ? " root" : ""}`;
    let g = `<g class="${classes}"><rect x="${row.x}" y="${row.y}" width="${boxWidth}" height="${kBoxHeight}" rx="9"/>`;
    g += `<text class="cm-l" x="${row.x + 12}" y="${row.y + 20.5}">${escapeHtml(label)}</text>`;
    if (sub) g += `<text class="cm-s" x="${row.x + 12 + labelWidth + 10}" y="${row.y + 20}">${escapeHtml(sub)}</text>`;
    parts.push(g + "</g>");
  }
  const described = rows
    .map((r) => "  ".repeat(r.depth) + r.node.label + (r.node.sub ? ` (${r.node.sub})` : ""))
    .join(", ");
  return (
    `<svg class="cm-svg" xmlns="http://www.w3.org/2000/svg" role="img" aria-label="${escapeHtml(described)}" ` +
    `viewBox="0 0 ${width} ${height}" width="${width}" height="${height}">${parts.join("")}</svg>`
  );
}
