import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { asText, drawSpec, specTitle, tex } from "../lib/diagrams.js";
import { normCmd } from "../lib/nav-words.js";
import { chooserSummary } from "../lib/study-start.js";
import { contentsSummary } from "../lib/toc-pages.js";
import { statePillWord } from "../lib/book-look.js";
import { categoryAfterKindChoice } from "../lib/book-types.js";
import { filterCutoff } from "../lib/quiz-results.js";
import { extractionMaterial } from "../lib/notes-export.js";

const manifest = JSON.parse(readFileSync(new URL("../assets/diagrams/manifest.json", import.meta.url), "utf8"));
const quiet = { error() {} };

// Names every object inherits: text from a book, the tutor or the learner's
// words may hold them, and no table of the page may answer them.
const kInherited = ["constructor", "toString", "hasOwnProperty", "valueOf", "isPrototypeOf", "__proto__"];
const native = /native code|\[object /;

test("inherited names are no entries of the page's tables", () => {
  for (const name of kInherited) {
    const outputs = {
      tex: tex(`a \\${name} b`),
      specText: asText({ type: name }),
      templateDrawing: drawSpec({ type: "template", id: name }, {}, manifest, quiet),
      templateText: asText({ type: "template", id: name }, manifest),
      title: specTitle({ type: "template", id: name }, manifest),
      svgEntity: drawSpec({ type: "svg", svg: `<svg><text x="10" y="20">a &${name}; b</text></svg>` }, {}, manifest, quiet),
      spoken: normCmd(`go to ${name} page`),
      chooser: chooserSummary([{ kind: name }, { kind: name }]),
      contents: contentsSummary([{ kind: name }, { kind: name }]),
      category: categoryAfterKindChoice("", "", name).category,
      export: extractionMaterial({ transcript: [{ k: name, page: 1, text: "Rain falls." }], notes: [] }, 1, 1),
    };
    for (const [where, out] of Object.entries(outputs)) {
      assert.equal(typeof out, "string", `${where} of ${name}`);
      assert.doesNotMatch(out, native, `${where} of ${name}: ${out}`);
    }
    assert.equal(outputs.specText, "", name);
    assert.equal(outputs.templateDrawing, "", name);
    assert.equal(outputs.templateText, "", name);
    assert.equal(outputs.title, "Diagram", name);
    assert.equal(outputs.category, "", name);
    assert.equal(outputs.export, "", name);
    assert.equal(statePillWord(name), null, name);
    assert.equal(filterCutoff(name, 1e12), null, name);
  }
  // A command name that is an inherited one prints its own name, as any unknown command does.
  assert.equal(tex("\\constructor"), "constructor");
  assert.equal(tex("\\toString"), "toString");
  assert.equal(normCmd("go to constructor page"), "go to constructor page");
});
