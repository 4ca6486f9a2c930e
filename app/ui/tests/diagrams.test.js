import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { asText, compileExpr, drawSpec, figureHtml, labelMatches, parseSmiles, resolvePart, specTitle, tex } from "../lib/diagrams.js";
import { wrap } from "../lib/diagrams/draw.js";
import { niceMax, fmt } from "../lib/diagrams/charts.js";
import { rayImage } from "../lib/diagrams/physics.js";
import { layoutColumn, spokenParts } from "../lib/diagrams/templates.js";

const manifest = JSON.parse(readFileSync(new URL("../assets/diagrams/manifest.json", import.meta.url), "utf8"));
const quiet = { error() {} };
const count = (text, re) => (text.match(re) ?? []).length;
const leaf = (label) => ({ label });

test("wrapping cuts long words and keeps lines within the limit", () => {
  assert.deepEqual(wrap("", 10), [""]);
  assert.deepEqual(wrap("one two three four", 9), ["one two", "three", "four"]);
  assert.deepEqual(wrap("photosynthesis", 6), ["photo-", "synth-", "esis"]);
});

test("trees: columns, stacked leaves and the side tree beyond six columns", () => {
  const stacked = drawSpec({ type: "tree", root: { label: "Cell", children: [{ label: "Parts", children: [leaf("A"), leaf("B"), leaf("C")] }, leaf("Other")] } });
  assert.equal(count(stacked, /class="dg-node leaf"/g), 3);
  assert.ok(!stacked.includes("dg-side"));
  const seven = drawSpec({ type: "tree", root: { label: "Root", children: "ABCDEFG".split("").map(leaf) } });
  assert.ok(seven.includes("dg-tree dg-side"));
  assert.equal(count(seven, /class="dg-node/g), 8);
  const six = drawSpec({ type: "tree", root: { label: "Root", children: "ABCDEF".split("").map(leaf) } });
  assert.ok(!six.includes("dg-side"));
});

test("a cycle closes its loop with one accent arrow per step", () => {
  for (const n of [3, 8]) {
    const out = drawSpec({ type: "cycle", steps: Array.from({ length: n }, (_, i) => `Step ${i}`) });
    assert.equal(count(out, /marker-end="url\(#dgArrA\)"/g), n, `${n} steps`);
  }
});

test("charts: a negative bar hangs below zero, a zero-sum pie keeps its legend", () => {
  const bars = drawSpec({ type: "chart", kind: "bar", labels: ["a", "b"], values: [5, -3] });
  const zero = Number(/class="dg-axis" d="M44 ([\d.]+)H/.exec(bars)[1]);
  const rects = [...bars.matchAll(/class="dg-bar" x="[\d.]+" y="([\d.]+)" width="[\d.]+" height="([\d.]+)"/g)].map((m) => [Number(m[1]), Number(m[2])]);
  assert.ok(zero > 14 && zero < 224 - 46, "zero line inside the plot");
  assert.ok(Math.abs(rects[0][0] + rects[0][1] - zero) < 0.2, "positive bar ends on the zero line");
  assert.ok(Math.abs(rects[1][0] - zero) < 0.2, "negative bar starts on the zero line");
  // Every value label stays clear of its bar and of the category names under the plot (text about 10 high).
  for (const values of [[5, -3, 8], [-3, -7], [-120, 4]]) {
    const chart = drawSpec({ type: "chart", kind: "bar", labels: values.map((_, i) => `c${i}`), values });
    const boxes = [...chart.matchAll(/class="dg-bar" x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)"/g)].map((m) => m.slice(1).map(Number));
    const valueYs = [...chart.matchAll(/<text class="dg-tick" x="[\d.]+" y="([\d.-]+)" text-anchor="middle" font-weight="700">/g)].map((m) => Number(m[1]));
    const nameYs = [...chart.matchAll(/<text class="dg-tick" x="[\d.]+" y="([\d.]+)" text-anchor="middle">c\d/g)].map((m) => Number(m[1]));
    assert.equal(valueYs.length, values.length);
    values.forEach((v, i) => {
      const [, top, , h] = boxes[i];
      const label = [valueYs[i] - 10, valueYs[i]];
      assert.ok(label[1] <= top || label[0] >= top + h, `value ${v} outside its bar`);
      assert.ok(label[1] <= nameYs[i] - 10, `value ${v} above its category name`);
      assert.ok(label[0] >= 0, `value ${v} inside the drawing`);
    });
  }
  const pie = drawSpec({ type: "chart", kind: "pie", labels: ["x", "y"], values: [0, 0] });
  assert.equal(count(pie, /<path d="M110 112/g), 0);
  assert.ok(pie.includes(">x<") && pie.includes(">y<"));
  assert.deepEqual([0, 0.4, 7, 20, 51].map(niceMax), [1, 0.5, 10, 20, 100]);
  assert.deepEqual([12, 12345, 2.5e6, 3e9, 1.234].map(fmt), ["12", "12.3k", "2.5M", "3.0B", "1.23"]);
});

test("plots: 1/x has a gap at 0 and an unclosed bracket draws nothing", () => {
  const out = drawSpec({ type: "plot", functions: ["1/x"], x: [-5, 5] });
  const d = /class="dg-series" d="([^"]+)"/.exec(out)[1];
  assert.equal(count(d, /M/g), 2);
  assert.equal(drawSpec({ type: "plot", functions: ["(x+1"] }), "");
  const cases = [["2^-x", 2, 0.25], ["-x^2", 3, -9], ["2x", 4, 8], ["sin(pi x)", 0.5, 1], ["log 100", 0, 2], ["3(x+1)", 1, 6], ["2^3^2", 0, 512]];
  for (const [text, x, y] of cases) assert.ok(Math.abs(compileExpr(text)(x) - y) < 1e-9, text);
  for (const text of ["(x+1", "x,2", "foo(x)", "", "alert(1)"]) assert.equal(compileExpr(text), null, text);
});

test("ray diagrams name the image", () => {
  const cases = [
    ["convex_lens", 10, 10, "Convex lens: image at infinity"],
    ["convex_lens", 10, 5, "Convex lens: virtual, upright, magnified"],
    ["convex_lens", 10, 30, "Convex lens: real, inverted, diminished"],
    ["plane_mirror", 10, 7, "Plane mirror: virtual, upright, same size"],
    ["concave_lens", 10, 20, "Concave lens: virtual, upright, diminished"],
  ];
  for (const [optic, f, u, caption] of cases) assert.equal(rayImage(optic, f, u).caption, caption);
  const infinite = drawSpec({ type: "rays", optic: "convex_lens", f: 10, u: 10 });
  assert.ok(infinite.includes("image at infinity") && !infinite.includes("dg-image"));
  assert.ok(drawSpec({ type: "rays", optic: "convex_lens", f: 10, u: 5 }).includes('class="dg-image virtual"'));
});

test("molecules: benzene is a ring without carbon labels, methane is CH4", () => {
  const benzene = drawSpec({ type: "molecule", smiles: "c1ccccc1" });
  assert.equal(count(benzene, /class="dg-atom"/g), 0);
  assert.equal(count(benzene, /<path d=/g) - 2, 6, "six bonds besides the two arrowheads");
  assert.ok(/<circle cx="[\d.]+" cy="[\d.]+" r="[\d.]+" fill="none"\/>/.test(benzene));
  const methane = drawSpec({ type: "molecule", smiles: "C" });
  assert.match(methane, />CH<tspan[^>]*>4<\/tspan>/);
  const ethanol = parseSmiles("CC(=O)[O-].[Na+]");
  assert.deepEqual(ethanol.atoms.map((a) => a.el), ["C", "C", "O", "O", "Na"]);
  assert.deepEqual(ethanol.bonds.map((b) => b.order), [1, 2, 1]);
  assert.equal(drawSpec({ type: "molecule", smiles: "C".repeat(71) }), "");
  assert.equal(drawSpec({ type: "molecule", smiles: "xyz" }), "");
});

test("template parts resolve loose names", () => {
  const cases = [
    ["heart", "left atrium", "left_atrium"], ["heart", "Mitral (bicuspid) valve", "mitral_valve"],
    ["heart", "vena cava", "superior_vena_cava"], ["heart", "Aortic", "aortic_valve"], ["heart", "ventricles", null],
    ["nephron", "Renal vein branch", "vein"], ["nephron", "capsule", "bowmans_capsule"],
    ["neuron", "axons", "axon"], ["neuron", "nuc", null], ["eye", "Optic disc", "optic_disc"], ["eye", "", null],
  ];
  for (const [id, name, part] of cases) assert.equal(resolvePart(manifest[id], name), part, `${id}: ${name}`);
});

test("templates: every label without a selection, only the named ones with it", () => {
  const ids = ["heart", "animal_cell", "eye", "flower", "nephron", "plant_cell", "neuron"];
  assert.deepEqual(Object.keys(manifest), ids);
  for (const id of ids) {
    const all = drawSpec({ type: "template", id }, {}, manifest);
    assert.equal(count(all, /class="dg-call/g), Object.keys(manifest[id].parts).length, id);
    assert.ok(all.includes(`href="assets/diagrams/${id}.svg"`));
  }
  const lit = drawSpec({ type: "template", id: "heart", highlight: ["atria", "aorta"] }, { activeParts: ["septum"] }, manifest);
  assert.equal(count(lit, /class="dg-call/g), 2);
  assert.equal(count(lit, /class="dg-glow"/g), 1);
  assert.ok(lit.includes('data-part="septum"'));
  const everything = drawSpec({ type: "template", id: "heart", highlight: ["aorta"] }, { all: true }, manifest);
  assert.equal(count(everything, /class="dg-call/g), 16);
  assert.equal(count(everything, /class="dg-call hl/g), 1);
  assert.equal(drawSpec({ type: "template", id: "kidney" }, {}, manifest), "");
  assert.equal(drawSpec({ type: "template", id: "heart" }, {}, {}), "");
  assert.equal(asText({ type: "template", id: "flower", highlight: ["petal"] }, manifest).split("\n").slice(0, 3).join("|"), "Flower|• Pedicel|• Nectary");
  assert.ok(asText({ type: "template", id: "flower", highlight: ["petal"] }, manifest).includes("★ Petal"));
  assert.deepEqual(spokenParts(manifest.heart, new Set(["left", "atrium", "ventricle"])), ["left_atrium", "left_ventricle", "right_atrium", "right_ventricle"]);
});

test("a crowded label column is packed up from the drawing's bottom", () => {
  const entries = Array.from({ length: 6 }, (_, i) => ({ y: 80 + i, h: 20 }));
  layoutColumn(entries, 10, 100);
  assert.ok(entries.at(-1).top + 20 <= 100);
  for (let i = 1; i < entries.length; i++) assert.ok(entries[i].top >= entries[i - 1].top + 20 + 5 - 1e-9);
});

test("labels light up by their content words", () => {
  const cases = [
    ["ATP", ["atp"], false], ["DNA", ["dna"], true], ["Nucleus", ["nucleus"], true],
    ["Cell wall", ["cell"], false], ["Cell wall", ["cell", "wall"], true], ["Left ventricle", ["ventricle"], true],
    ["Mitral (bicuspid) valve", ["bicuspid"], false], ["Proximal convoluted tubule", ["tubule"], false], ["Proximal convoluted tubule", ["proximal", "tubule"], true], ["", ["x"], false],
  ];
  for (const [label, words, lit] of cases) assert.equal(labelMatches(label, new Set(words)), lit, label);
});

test("text versions", () => {
  const cases = [
    [{ type: "tree", root: { label: "A", children: [{ label: "B", note: "n", children: [leaf("D")] }, leaf("C")] } }, "A\n├── B: n\n│   └── D\n└── C"],
    [{ type: "flowchart", steps: ["a", "b"] }, "[ a ]\n   ↓\n[ b ]"],
    [{ type: "cycle", steps: ["a", "b", "c"] }, "[ a ]\n   ↓\n[ b ]\n   ↓\n[ c ]\n   ↻ back to the start"],
    [{ type: "timeline", events: [{ date: "1066", label: "Hastings" }] }, "1066       ● Hastings"],
    [{ type: "timeline", events: [{ date: "12 March 1905", label: "Event" }, { date: "1906", label: "Next" }] },
      "12 March 1905 ● Event\n1906       ● Next"],
    [{ type: "table", cols: ["k", "value"], rows: [["a", "bb"]] }, "│ k │ value │\n├───┼───────┤\n│ a │ bb    │"],
    [{ type: "venn", sets: [{ label: "A", items: ["x"] }, { label: "B", items: ["y", "z"] }], both: ["w"] }, "○ A: x\n○ B: y, z\n◎ Both: w"],
    [{ type: "chart", labels: ["a", "b"], values: [10, 5] }, "a            ██████████████████ 10\nb            █████████ 5"],
    [{ type: "econ", shift: "demand_right" }, "Supply (S) slopes up, demand (D) slopes down; they cross at the market price.\ndemand shifts right → new equilibrium."],
    [{ type: "forces", body: "Box", forces: [{ label: "Weight", angle: 270 }] }, "Box\n  → Weight at 270°"],
    [{ type: "circuit", items: [{ kind: "cell" }, { kind: "resistor", label: "R1" }, { parallel: [{ kind: "bulb" }, { kind: "resistor", label: "R2" }] }] }, "Loop: cell — R1 — [ bulb ∥ R2 ]"],
    [{ type: "molecule", smiles: "O" }, "Molecule: O"],
    [{ type: "plot", functions: ["x"] }, ""], [{ type: "svg", svg: "<svg></svg>" }, ""],
  ];
  for (const [spec, text] of cases) assert.equal(asText(spec), text, spec.type);
});

test("TeX subset", () => {
  const cases = [
    ["a=b", "<i>a</i> = <i>b</i>"],
    ["x^2", "<i>x</i><sup>2</sup>"],
    ["\\frac{1}{2}", '<span class="tx-frac"><span>1</span><span>2</span></span>'],
    ["\\alpha \\to \\beta", "α → β"],
    ["\\sin x", '<span class="tx-rm">sin</span> <i>x</i>'],
    ["a-b", "<i>a</i> − <i>b</i>"],
    ["\\foo", "foo"],
    ["v = \\text{speed} \\times t", '<i>v</i> = <span class="tx-rm">speed</span> × <i>t</i>'],
    ["\\mathrm{d}x", '<span class="tx-rm">d</span><i>x</i>'],
    ["\\operatorname{Var}(X)", '<span class="tx-rm">Var</span>(<i>X</i>)'],
    ["\\text{mass of } m", '<span class="tx-rm">mass of </span> <i>m</i>'],
  ];
  for (const [source, markup] of cases) assert.equal(tex(source), markup, source);
});

test("nothing drawable gives empty markup", () => {
  for (const spec of [null, { type: "model3d", id: "x" }, { type: "figure", query: "cat" }, { type: "nope" },
    { type: "plot", functions: ["foo"] }, { type: "svg", svg: "<svg><g></svg>" }]) {
    assert.equal(drawSpec(spec, {}, manifest, quiet), "", JSON.stringify(spec));
  }
  assert.equal(drawSpec({ type: "tree", root: { get label() { throw new Error("x"); } } }, {}, manifest, quiet), "");
});

test("card titles", () => {
  const cases = [
    [{ type: "tree", root: { label: "Cells" } }, "Cells"], [{ type: "template", id: "eye" }, "Human eye"],
    [{ type: "figure", query: "volcano" }, "Volcano"], [{ type: "chart" }, "Chart"], [{ type: "weird" }, "Diagram"],
    [{ type: "molecule" }, "Structure"], [{ type: "parts", center: "Liver" }, "Liver"], [{ type: "cycle", title: "T" }, "T"],
  ];
  for (const [spec, title] of cases) assert.equal(specTitle(spec, manifest), title);
});

const kHostile = '<img src=x onerror="alert(1)"><script>alert(2)</script>';

test("text holding markup is shown as text in every kind, in TeX and in figures", () => {
  const h = kHostile;
  const specs = [
    { type: "tree", root: { label: h, note: h, children: [{ label: h, note: h }] } },
    { type: "tree", root: { label: h, note: h, children: Array.from({ length: 7 }, () => ({ label: h, note: h })) } },
    { type: "mindmap", root: { label: h, children: [{ label: h, note: h, children: [{ label: h }] }] } },
    { type: "parts", center: h, parts: [{ label: h, note: h }] },
    { type: "flowchart", steps: [h, h] }, { type: "cycle", steps: [h, h, h] },
    { type: "timeline", events: [{ date: h, label: h }] },
    { type: "table", cols: [h], rows: [[h]] }, { type: "matrix", x: h, y: h, quadrants: [{ title: h, items: [h] }] },
    { type: "venn", sets: [{ label: h, items: [h] }, { label: h, items: [h] }], both: [h] },
    { type: "chart", kind: "bar", labels: [h, h], values: [1, 2], unit: h, xlabel: h, ylabel: h },
    { type: "chart", kind: "pie", labels: [h, h], values: [1, 2] },
    { type: "econ", xlabel: h, ylabel: h }, { type: "equation", tex: h },
    { type: "plot", functions: ["x"], xlabel: h, ylabel: h },
    { type: "forces", body: h, forces: [{ label: h, angle: 90 }] },
    { type: "circuit", items: [{ kind: "cell", label: h }, { kind: "bulb", label: h }, { parallel: [{ kind: "bulb", label: h }, { kind: "bulb" }] }] },
    { type: "molecule", smiles: "CCO", name: h },
    { type: "svg", svg: `<svg><text x="1" y="2">${h.replace(/</g, "&lt;")}</text></svg>` },
    { type: "svg", title: h, svg: "<svg><text>a</text><text>b</text></svg>" },
  ];
  for (const spec of specs) {
    const out = drawSpec(spec, {}, manifest, quiet);
    assert.ok(out, spec.type);
    assert.ok(!/<(img|script)\b|<[^>]*\sonerror=/i.test(out), spec.type);
    assert.ok(out.includes("&lt;"), spec.type);
  }
  const fig = figureHtml({ src: "data:image/png;base64,AAAA", caption: h, credit: h, license: h, link: "https://example.org/a?b=1&c=\"2\"" });
  assert.equal(count(fig, /<img/g), 1);
  assert.ok(!fig.includes("<script") && fig.includes("&lt;script&gt;"));
  assert.ok(fig.includes('href="https://example.org/a?b=1&amp;c=&quot;2&quot;"'));
  for (const link of ["javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "//evil.example", ""]) {
    assert.ok(!figureHtml({ src: "data:image/png;base64,AA", credit: "c", link }).includes("<a"), link);
  }
  assert.equal(figureHtml({ src: "javascript:alert(1)" }), "");
  assert.equal(figureHtml({ src: "https://example.org/x.png" }), "");
});

test("the tutor's SVG keeps its drawing and loses everything active or outside", () => {
  const hostile = `<svg onload="alert(1)" viewBox="0 0 100 100"><script>alert(2)</script>
    <a href="javascript:alert(3)"><rect width="5" height="5"/></a><use href="https://evil.example/x.svg#a"/><use xlink:href="#ok"/>
    <set attributeName="href" to="javascript:alert(4)"/><animate attributeName="x" to="9"/>
    <rect id="ok" style="fill:url(https://evil.example/x);stroke:red" fill="url(#g)" stroke="url('http://x/y')" width="9" height="9"/>
    <foreignObject><div>x</div></foreignObject><image href="http://x/y.png"/><style>rect{fill:url(http://x)}</style>
    <circle cx="50" cy="50" r="10" onclick="x()" filter="url(#f)"/><path d="M0 0L10 10" href="&#106;avascript:alert(5)"/>
    <text x="10" y="20">Label one</text><text x="60" y="80">Label two</text></svg>`;
  const out = drawSpec({ type: "svg", svg: "```svg\n" + hostile + "\n```" }, {}, manifest, quiet);
  for (const bad of ["script", "onload", "onclick", "javascript", "evil", "http:", "foreignObject", "<set", "<animate", "<image", "<style", "<a "]) {
    assert.ok(!out.includes(bad), bad);
  }
  for (const good of ['<use xlink:href="#ok">', 'style="stroke:red"', 'fill="url(#g)"', 'filter="url(#f)"', "<circle", "Label one", "Label two", 'viewBox="0 0 100 100"']) {
    assert.ok(out.includes(good), good);
  }
  const plain = drawSpec({ type: "svg", svg: '<svg><rect x="1" y="1" width="5" height="5"/><text x="3" y="4">Hi</text></svg>' });
  assert.ok(plain.startsWith('<div class="dg-custom-svg">') && plain.includes('viewBox="0 0 380 260"') && plain.includes("<rect"));
  const stacked = drawSpec({ type: "svg", svg: '<svg><text x="12" y="14">Alpha</text><text x="14" y="12">Beta</text></svg>' });
  assert.ok(stacked.includes("dg-mind") && stacked.includes("Key concepts") && stacked.includes("Alpha"));
});
