import { test } from "node:test";
import assert from "node:assert/strict";
import {
  autoThemeAt,
  captionsFrom,
  comboFromEvent,
  fontFrom,
  fontStack,
  hotkeyConflict,
  isPauseCombo,
  lhFrom,
  motionReduced,
  pageTurnFrom,
  pauseHint,
  pauseKeysFrom,
  sameCombo,
  sizeFrom,
  themeClass,
  themeFrom,
} from "../lib/reading-prefs.js";

const at = (h, m) => new Date(2026, 0, 15, h, m, 0);

test("Automatic is Night from 19:00 until 06:30 and Light otherwise", () => {
  const table = [
    [0, 0, "night"],
    [6, 29, "night"],
    [6, 30, "light"],
    [12, 0, "light"],
    [18, 59, "light"],
    [19, 0, "night"],
    [23, 59, "night"],
  ];
  for (const [h, m, theme] of table) assert.equal(autoThemeAt(at(h, m)), theme, `${h}:${m}`);
  assert.equal(themeClass("auto", at(6, 29)), "theme-night");
  assert.equal(themeClass("auto", at(6, 30)), "theme-paper");
  assert.equal(themeClass("sepia", at(23, 0)), "theme-sepia");
  assert.equal(themeClass("dark", at(12, 0)), "theme-paper");
});

test("stored values fall back to their defaults", () => {
  const table = [
    [sizeFrom, "0", 16],
    [sizeFrom, null, 16],
    [sizeFrom, "abc", 16],
    [sizeFrom, "-3", 16],
    [sizeFrom, "22", 22],
    [sizeFrom, "40", 28],
    [sizeFrom, "9", 14],
    [lhFrom, "2.5", 1.7],
    [lhFrom, "1.2", 1.7],
    [lhFrom, "2.1", 2.1],
    [lhFrom, "1.3", 1.3],
    [lhFrom, null, 1.7],
    [fontFrom, "dyslexic", "dyslexic"],
    [fontFrom, "comic", "book"],
    [themeFrom, "night", "night"],
    [themeFrom, undefined, "paper"],
    [pageTurnFrom, null, true],
    [pageTurnFrom, "off", false],
    [pageTurnFrom, "no", true],
    [captionsFrom, "on", true],
    [captionsFrom, "yes", false],
  ];
  for (const [read, stored, expected] of table) assert.equal(read(stored), expected, `${read.name}(${stored})`);
  assert.equal(fontStack("nonsense"), "'Literata',Georgia,'Times New Roman',serif");
  assert.equal(motionReduced("system", true), true);
  assert.equal(motionReduced("system", false), false);
  assert.equal(motionReduced("reduced", false), true);
  assert.equal(motionReduced("bogus", true), false);
});

test("the stored pause key is one of Space and F1 to F12, else Space written back", () => {
  const table = [
    [["Space"], ["Space"], false],
    [["F12"], ["F12"], false],
    [["Ctrl", "P"], ["Space"], true],
    [["F13"], ["Space"], true],
    [["P"], ["Space"], true],
    [[], ["Space"], true],
    ["Space", ["Space"], true],
    [null, ["Space"], true],
  ];
  for (const [stored, keys, rewrite] of table) assert.deepEqual(pauseKeysFrom(stored), { keys, rewrite }, JSON.stringify(stored));
});

test("key names of a press, in modifier order, and the pause checks", () => {
  const table = [
    [{ key: "Control", ctrlKey: true }, null],
    [{ key: "Shift", shiftKey: true }, null],
    [{ key: " " }, ["Space"]],
    [{ key: "F5" }, ["F5"]],
    [{ key: "p", ctrlKey: true, shiftKey: true }, ["Ctrl", "Shift", "P"]],
    [{ key: "x", metaKey: true, altKey: true }, ["Alt", "Win", "X"]],
    [{ key: "ArrowLeft" }, ["ArrowLeft"]],
  ];
  for (const [event, combo] of table) assert.deepEqual(comboFromEvent(event), combo, JSON.stringify(event));
  assert.equal(sameCombo(["Ctrl", "P"], ["P", "Ctrl"]), true);
  assert.equal(sameCombo(["Ctrl"], ["Ctrl", "P"]), false);
  assert.equal(isPauseCombo(["F5"]), true);
  assert.equal(isPauseCombo(["Ctrl", "F5"]), false);

  assert.equal(hotkeyConflict(["F5"], ["F5"]), "That’s already your hold-to-ask shortcut (F5).");
  assert.equal(hotkeyConflict(["F5"], ["Alt"]), null);
  assert.equal(hotkeyConflict(["Ctrl", "C"], ["Alt"]), "Ctrl + C is used by the system or text editing. Pick another.");
  assert.equal(hotkeyConflict(["Alt", "F4"], ["F5"]), "Alt + F4 is used by the system or text editing. Pick another.");
  assert.match(hotkeyConflict(["Q"], ["Alt"]), /^Use Space, a modifier/u);
  assert.equal(hotkeyConflict(["Ctrl", "Q"], ["Alt"]), null);
  assert.equal(pauseHint(["Space"]), "Space");
  assert.equal(pauseHint(["F8"]), "Space or F8");
});
