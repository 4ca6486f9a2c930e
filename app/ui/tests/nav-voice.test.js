import { test } from "node:test";
import assert from "node:assert/strict";
import { isNavCommand, normCmd, sentenceQuery, toks } from "../lib/nav-words.js";
import { matchChapters, planNavCommand } from "../lib/nav-plan.js";

test("normCmd reads number words and drops leading fillers", () => {
  const table = [
    ["Please skip twenty five pages!", "skip 25 pages"],
    ["a hundred and five", "105"],
    ["go back a couple of pages", "go back a 2 pages"],
    ["skip a few pages", "skip a 3 pages"],
    ["skip a page", "skip 1 page"],
    ["so, can you go to page twelve?", "go to page 12"],
    ["okay please jump to page 40", "jump to page 40"],
    ["two hundred thirty", "230"],
    ["one hundred twenty five pages", "125 pages"],
    ["hundred pages", "100 pages"],
    ["twenty", "20"],
    ["a fact about water", "a fact about water"],
    ["page one two", "page 1 2"],
    ["What's the sea's role?", "what's the sea's role"],
  ];
  for (const [said, words] of table) assert.equal(normCmd(said), words, said);
});

test("isNavCommand tells moves from questions", () => {
  const commands = [
    "go to page 12", "skip five pages", "next chapter", "next topic", "skip this lesson",
    "read from where it says the heart pumps blood", "start reading from osmosis", "show me the table of contents",
    "go back to where we talked about osmosis", "take me to photosynthesis", "jump ahead tothe end",
    "where we discussed rivers",
  ];
  const questions = [
    "go to", "jump to", "skip to", "go back", "read from the top", "start from here", "what is evaporation",
    "why does the page say that", "how do rivers move sediment",
  ];
  for (const said of commands) assert.equal(isNavCommand(said), true, said);
  for (const said of questions) assert.equal(isNavCommand(said), false, said);
});

test("passage and read-from requests name the wanted words", () => {
  assert.equal(sentenceQuery("read from where it says the heart pumps blood"), "the heart pumps blood");
  assert.equal(sentenceQuery("start it from the water cycle"), "water cycle");
  assert.equal(sentenceQuery("read from the top"), null);
  assert.equal(sentenceQuery("go to the line with rainfall totals"), "rainfall totals");
  assert.deepEqual(toks("The rivers were carrying classes of pebbles, talked"), ["river", "carry", "class", "pebble"]);
});

const sections = [
  { title: "1 Forces", kind: "chapter", start_page: 1, end_page: 19 },
  { title: "1.1 Push", kind: "lesson", start_page: 2, end_page: 9 },
  { title: "1.2 Pull", kind: "lesson", start_page: 10, end_page: 19 },
  { title: "3 Motion", kind: "chapter", start_page: 20, end_page: 39 },
  { title: "Motion graphs", kind: "lesson", start_page: 20, end_page: 29 },
  { title: "Motion in circles", kind: "lesson", start_page: 20, end_page: 39 },
  { title: "4 Energy", kind: "chapter", start_page: 40, end_page: 60 },
];
const label = (s) => s.title;
const plan = (said, page, extra = {}) => planNavCommand(normCmd(said), { page, sections, ...extra }, label);

test("spoken commands plan the Part's moves and texts", () => {
  const table = [
    ["please skip twenty five pages", 10, { kind: "jump", page: 35, sub: "25 pages ahead · narration picks up here" }],
    ["go back a couple of pages", 10, { kind: "jump", page: 8, sub: "2 pages back · narration picks up here" }],
    ["skip one more page", 10, { kind: "jump", page: 11, sub: "1 page ahead · narration picks up here" }],
    ["go to page 12", 3, { kind: "jump", page: 12, verb: "Jumping to" }],
    ["next page", 3, { kind: "jump", page: 4 }],
    ["back a page", 3, { kind: "jump", page: 2, sub: "1 page back · narration picks up here" }],
    ["previous page", 3, { kind: "jump", page: 2 }],
    ["next chapter", 3, { kind: "jump", page: 20, say: "Skipping to 3 Motion." }],
    ["previous chapter", 45, { kind: "jump", page: 20, verb: "Going back to", say: "Going back to 3 Motion." }],
    ["previous chapter", 5, { kind: "say", text: "I could not find an earlier chapter in this book." }],
    ["next chapter", 50, { kind: "say", text: "I could not find a next chapter in this book." }],
    ["next topic", 3, { kind: "jump", page: 10, sub: "1.2 Pull", say: "Moving to 1.2 Pull." }],
    ["next topic", 20, { kind: "say", text: "There are multiple topics on this page. Please choose the next one in Contents." }],
    ["next topic", 15, { kind: "say", text: "I cannot locate the next topic in this chapter. Please choose it in Contents." }],
    ["take me to chapter 3", 1, { kind: "jump", page: 20, verb: "Jumping to", say: "Going to 3 Motion." }],
    ["go back to the chapter on forces", 45, { kind: "jump", page: 1, verb: "Going back to", say: "Going to 1 Forces." }],
    ["take me to the chapter on gravity", 1, { kind: "say", text: "I couldn't find a chapter called gravity. Please choose one in Contents." }],
    ["table of contents please", 1, { kind: "contents", say: "Here are the contents." }],
    ["go back", 9, { kind: "say", text: "There is no earlier spot to go back to yet." }],
    ["what now", 9, { kind: "say", text: "Try “skip 5 pages”, “go back 3 pages”, “go to page 40”, or “jump to” a topic." }],
  ];
  for (const [said, page, expected] of table) assert.deepEqual(plan(said, page), expected, said);
});

test("chapters, trail spots and searches", () => {
  const twoMotions = [...sections, { title: "5 Motion of planets", kind: "chapter", start_page: 61, end_page: 70 }];
  assert.equal(matchChapters(twoMotions, "motion").length, 2);
  assert.deepEqual(planNavCommand(normCmd("take me to the chapter on motion"), { page: 1, sections: twoMotions }, label), {
    kind: "say",
    text: "There are several chapters matching motion. Please choose one in Contents.",
  });
  const trail = [{ page: 4, kind: "stop", text: "", at: 1 }, { page: 9, kind: "qa", text: "why", at: 2 }];
  assert.deepEqual(plan("take me back to where i was", 9, { trail }), { kind: "jump", page: 4, verb: "Going back to" });
  assert.deepEqual(plan("go back to where we talked about osmosis", 9), {
    kind: "search", query: "osmosis", behind: true, talked: true,
    miss: "I couldn't find where we talked about osmosis in this book.", found: "talked",
  });
  assert.deepEqual(plan("jump back to the part about the water cycle please", 9), {
    kind: "search", query: "the water cycle", behind: true, talked: false,
    miss: "I couldn't find the water cycle in this book.", found: "generic",
  });
  assert.deepEqual(plan("read from where it says the heart pumps blood", 9), { kind: "passage", query: "the heart pumps blood" });
});
