import { test } from "node:test";
import assert from "node:assert/strict";
import { comboVk, eventVk, holdKeyRefusal, keyName, kModifierKeyRefusal, kNamedKeyRefusal } from "../lib/keys.js";

test("key names, codes of key events and of names agree", () => {
  const table = [
    // [code, name, a key event giving it]
    [0x10, "Shift", { code: "ShiftLeft", key: "Shift" }],
    [0x11, "Ctrl", { code: "ControlRight", key: "Control" }],
    [0x12, "Alt", { code: "AltLeft", key: "Alt" }],
    [0x5b, "Win", { code: "MetaLeft", key: "Meta" }],
    [0x20, "Space", { code: "Space", key: " " }],
    [0x41, "A", { code: "KeyA", key: "a" }],
    [0x5a, "Z", { code: "KeyZ", key: "Z" }],
    [0x30, "0", { code: "Digit0", key: ")" }],
    [0x39, "9", { code: "Digit9", key: "9" }],
    [0x70, "F1", { code: "F1", key: "F1" }],
    [0x78, "F9", { code: "F9", key: "F9" }],
    [0x83, "F20", { code: "F20", key: "F20" }],
  ];
  for (const [code, name, event] of table) {
    assert.equal(keyName(code), name, `keyName ${code}`);
    assert.equal(eventVk(event), code, `eventVk ${event.code}`);
    assert.equal(comboVk(name), code, `comboVk ${name}`);
  }
  assert.equal(keyName(0x5c), "Win");
  assert.equal(keyName(0x87), "F24");
  assert.equal(comboVk("F24"), 0x87);
  assert.equal(keyName(0x12, true), "Option");
  assert.equal(keyName(0x5b, true), "Command");
  assert.equal(keyName(0xba), "Key 186");
  // Physical keys win over the typed character; other keys fall back to the legacy code.
  assert.equal(eventVk({ code: "KeyQ", key: "a" }), 0x51);
  assert.equal(eventVk({ code: "Semicolon", key: ";", keyCode: 186 }), 186);
  assert.equal(eventVk({ code: "", key: "Unidentified" }), 0);
  for (const name of ["Key 186", "", "Tab", "a", "F25", "AB"]) assert.equal(comboVk(name), 0, name);
});

test("hold-key capture: where the core names the key only letters, digits and F1 to F12 pass", () => {
  const table = [
    ["Shift", kNamedKeyRefusal, null],
    ["Ctrl", kNamedKeyRefusal, null],
    ["Alt", kNamedKeyRefusal, null],
    ["Space", kNamedKeyRefusal, kModifierKeyRefusal],
    ["F9", null, null],
    ["F12", null, null],
    ["F13", kNamedKeyRefusal, kModifierKeyRefusal],
    ["K", null, kModifierKeyRefusal],
    ["7", null, kModifierKeyRefusal],
    ["Key 186", kNamedKeyRefusal, kModifierKeyRefusal],
  ];
  for (const [name, named, modifier] of table) {
    assert.equal(holdKeyRefusal(name, true), named, `${name} where the core names keys`);
    assert.equal(holdKeyRefusal(name, false), modifier, `${name} elsewhere`);
  }
  assert.equal(comboVk(keyName(eventVk({ code: "F9", key: "F9" }))), 120);
});
