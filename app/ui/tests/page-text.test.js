import { test } from "node:test";
import assert from "node:assert/strict";
import { escapeHtml } from "../lib/escape.js";
import { brandText } from "../lib/brand.js";
import { eventVariant, sentenceKey } from "../lib/ui-events.js";
import { groupVoices } from "../lib/voices.js";
import { hotkeyNames, keyName } from "../lib/keys.js";
import { innermostSection, pageNumberText, progressFlags, sentenceLabelText } from "../lib/narration.js";

test("escaping leaves no markup", () => {
  assert.equal(escapeHtml(`<img src=x onerror="alert('1')">&`), "&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt;&amp;");
  assert.equal(escapeHtml(null), "");
});

test("the product's name replaces the project's", () => {
  assert.equal(brandText("Tessaline is ready. Tessaline!"), "Quorindel is ready. Quorindel!");
});

test("externally tagged events", () => {
  assert.deepEqual(eventVariant("QuizListening"), { name: "QuizListening", value: null });
  assert.deepEqual(eventVariant({ State: "Idle" }), { name: "State", value: "Idle" });
  assert.deepEqual(eventVariant({ PageDone: { book: 1, page: 2 } }), { name: "PageDone", value: { book: 1, page: 2 } });
  assert.deepEqual(eventVariant({ A: 1, B: 2 }), { name: "", value: null });
  assert.deepEqual(eventVariant(null), { name: "", value: null });
  const a = { book: 1, page: 7, sentence_index: 0, text: "" };
  assert.equal(sentenceKey(a), sentenceKey({ book: 1, page: 7, sentence_index: 0 }), "a missing text counts as empty");
  assert.notEqual(sentenceKey(a), sentenceKey({ ...a, sentence_index: 1 }));
});

test("narration captions", () => {
  assert.equal(pageNumberText(7), "07");
  assert.equal(pageNumberText(10), "10");
  assert.equal(pageNumberText(123), "123");
  assert.equal(sentenceLabelText("", 4), "Sentence 5");
  assert.equal(sentenceLabelText("Water evaporates.", 4), "Water evaporates.");
  const sections = [
    { title: "Unit 1", start_page: 1, end_page: 20 },
    { title: "Chapter 2", start_page: 5, end_page: 9 },
  ];
  assert.equal(innermostSection(sections, 7).title, "Chapter 2");
  assert.equal(innermostSection(sections, 12).title, "Unit 1");
  assert.equal(innermostSection(sections, 30), null);
});

test("preparation flags from Progress events", () => {
  const none = { pagePreparing: false, backgroundPrefetch: false };
  assert.deepEqual(progressFlags("Preparing the next 3 pages while you listen…", true, none, false), { pagePreparing: false, backgroundPrefetch: true });
  assert.deepEqual(progressFlags("Background preparation complete", false, { pagePreparing: false, backgroundPrefetch: true }, false), none);
  assert.deepEqual(progressFlags("Study preparation paused", false, { pagePreparing: true, backgroundPrefetch: true }, false), none);
  assert.deepEqual(progressFlags("Writing page 4", true, none, false), { pagePreparing: true, backgroundPrefetch: false });
  assert.equal(progressFlags("Writing page 4", true, none, true), null, "ignored while paused");
});

test("voices by group; a voice of no group is left out", () => {
  const groups = groupVoices([
    { id: "bm_fable", label: "Fable" },
    { id: "af_heart", label: "Heart" },
    { id: "zz_other", label: "Other" },
    { id: "em_alex", label: "Alex · Spanish" },
  ]);
  assert.deepEqual(groups.map((g) => [g.heading, g.voices.map((v) => v.id)]), [
    ["American English · Female", ["af_heart"]],
    ["British English · Male", ["bm_fable"]],
    ["Spanish", ["em_alex"]],
  ]);
});

test("hold key names", () => {
  const table = [[0x12, "Alt", "Option"], [0x11, "Ctrl", "Ctrl"], [0x5c, "Win", "Command"], [0x20, "Space", "Space"],
    [0x78, "F9", "F9"], [0x87, "F24", "F24"], [0x41, "A", "A"], [0x37, "7", "7"], [0xba, "Key 186", "Key 186"]];
  for (const [code, name, mac] of table) {
    assert.equal(keyName(code), name);
    assert.equal(keyName(code, true), mac);
  }
  assert.deepEqual(hotkeyNames([120, 0]), ["F9"]);
});
