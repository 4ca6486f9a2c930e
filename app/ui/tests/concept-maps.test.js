import { test } from "node:test";
import assert from "node:assert/strict";
import { addChart, pfDedupeCharts, pfPagesLabel, pfShort, pfSim, pfTreeFromText, pfTreeSvg, treeRows } from "../lib/concept-maps.js";

const chain = (root) => {
  const labels = [];
  for (let n = root; n; n = n.children?.[0]) labels.push(n.label);
  return labels;
};

test("history: repeats merge across pages, the last 100 are kept", () => {
  assert.equal(pfSim("Photosynthesis in green plants", "photosynthesis in green plants."), 1);
  assert.equal(pfSim("The water cycle moves water between sea and sky", "The water cycle moves water between sea and sky all year"), 0.95);
  assert.equal(pfSim("", "x"), 0);
  let history = [];
  history = addChart(history, { page: 3, sentenceIndex: 0, title: "photosynthesis in green plants.", terms: ["light", "leaf"], savedAt: 1 });
  history = addChart(history, { page: 5, sentenceIndex: 2, title: "Photosynthesis in green plants", terms: ["leaf", "sugar"], savedAt: 2 });
  assert.equal(history.length, 1);
  assert.deepEqual(history[0].pages, [3, 5]);
  assert.equal(history[0].page, 5);
  assert.equal(history[0].id, "3:0");
  assert.deepEqual(history[0].terms, ["light", "leaf", "sugar"]);
  assert.equal(pfPagesLabel(history[0].pages), "Pages 3, 5");
  assert.equal(addChart([], { page: 4, sentenceIndex: null, title: "T", terms: ["a", "b"], savedAt: 1 })[0].id, "4:a-b");

  for (let i = 0; i < 100; i += 1) {
    history = addChart(history, { page: i + 10, sentenceIndex: 0, title: `Idea ${"x".repeat(0)}q${i}w${i}e${i}`, terms: [], savedAt: 10 + i });
  }
  assert.equal(history.length, 100);
  assert.ok(!history.some((e) => e.id === "3:0"), "the 101st distinct entry drops the oldest");

  // Older entries without `pages`, untitled ones dropped, order by time.
  const merged = pfDedupeCharts([{ title: "B", page: 2, savedAt: 5 }, { title: "", page: 1, savedAt: 1 }, { title: "A", page: 1, savedAt: 3 }]);
  assert.deepEqual(merged.map((e) => [e.title, e.pages]), [["A", [1]], ["B", [2]]]);
});

test("page labels and shortening", () => {
  assert.equal(pfPagesLabel([9, 3, 4, 5]), "Pages 3–5, 9");
  assert.equal(pfPagesLabel([7]), "Page 7");
  assert.equal(pfPagesLabel([1, 2]), "Pages 1–2");
  assert.equal(pfShort("  The   water cycle  ", 40), "The water cycle");
  assert.equal(pfShort("The water cycle explained slowly", 14), "The water…");
  assert.equal(pfShort("Photosynthesis", 6), "Photo…");
});

test("trees from page text", () => {
  const taxonomy = pfTreeFromText("The hierarchy of ranks: Kingdom, Phylum, Class, Order, Family, Genus, Species.\nKingdom: Animalia", "", []);
  assert.equal(taxonomy.kind, "Hierarchy");
  assert.deepEqual(chain(taxonomy.root), ["Taxonomic hierarchy", "Kingdom", "Phylum", "Class", "Order", "Family", "Genus", "Species"]);
  assert.equal(taxonomy.root.children[0].sub, "Animalia");
  const reversed = pfTreeFromText("Species → genera → family → order → class → division → kingdom", "", []);
  assert.deepEqual(chain(reversed.root).slice(1), ["Kingdom", "Division", "Class", "Order", "Family", "Genus", "Species"]);
  assert.equal(reversed.root.label, "Classification");
  assert.equal(pfTreeFromText("Each class of animals has many species living in it.", "", []), null, "prose only");

  const sections = pfTreeFromText("8.5 Cells\nSome text here.\n8.5.1 Nucleus\n8.5.2 Membrane", "Cells", []);
  assert.equal(sections.kind, "Sections");
  assert.equal(sections.root.label, "8.5 Cells");
  assert.deepEqual(sections.root.children.map((c) => c.label), ["8.5.1 Nucleus", "8.5.2 Membrane"]);
  const two = pfTreeFromText("8.5 Cells\n8.6 Tissues", "A long title that goes well beyond forty six characters here", []);
  assert.equal(two.root.label, "A long title that goes well beyond forty six…");

  const relation = pfTreeFromText("Rocks are classified into igneous, sedimentary and metamorphic (changed) rocks.", "", []);
  assert.equal(relation.kind, "Concept map");
  assert.equal(relation.root.label, "Rocks");
  assert.deepEqual(relation.root.children.map((c) => c.label), ["igneous", "sedimentary", "metamorphic rocks"]);
  const several = pfTreeFromText("Matter consists of solids, liquids and gases. The blood includes plasma, cells and platelets.", "States", []);
  assert.equal(several.root.label, "States");
  assert.deepEqual(several.root.children.map((c) => c.label), ["Matter", "Blood"]);

  assert.equal(pfTreeFromText("For example, animals such as dogs, cats and cows", "", []), null);
  assert.equal(pfTreeFromText("For example, animals such as dogs include cats, cows and goats.", "", []), null);
  assert.equal(pfTreeFromText("We are divided into teams, groups and pairs.", "", []), null, "a pronoun subject");

  const terms = pfTreeFromText("Plain prose.", "The water cycle", ["vapour", "cloud", "rain", "river", "sea", "sun", "ice"]);
  assert.equal(terms.kind, "Key terms");
  assert.equal(terms.root.children.length, 6);
  assert.equal(pfTreeFromText("Plain prose.", "The water cycle", ["vapour"]), null);
});

test("the tree drawing escapes its texts and fits the width", () => {
  const tree = { root: { label: "<b>Root</b> & co", sub: "x\"y", children: [{ label: "A child with a very long label that cannot fit in the narrow page", children: [{ label: "Leaf", children: [] }] }] }, kind: "Key terms" };
  const measure = (text) => text.length * 7;
  const svg = pfTreeSvg(tree, 240, measure);
  assert.ok(!svg.includes("<b>"), "labels are escaped");
  assert.ok(svg.includes("&lt;b&gt;Root&lt;/b&gt; &amp; co"));
  assert.ok(svg.includes('height="138"'), "three rows of 44 plus padding");
  assert.equal((svg.match(/class="cm-link"/g) || []).length, 2);
  assert.ok(svg.includes('class="cm-node d0 root"') && svg.includes('class="cm-node d2"'));
  for (const [, x, width] of svg.matchAll(/<rect x="([\d.]+)" y="[\d.]+" width="([\d.]+)"/g)) {
    assert.ok(Number(x) + Number(width) <= 240 - 6 + 1e-9, "every box stays inside the page");
  }
  assert.ok(/A child with a ve[^"]*…<\/text>/.test(svg), "a long label is cut");
  assert.deepEqual(treeRows(tree.root).map((r) => r.depth), [0, 1, 2]);
});
