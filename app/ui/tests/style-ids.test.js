// The page's study styles against the native side's one table of style ids
// (components/answer/prompts/mode.h) and the texts it accepts (mode.cpp):
// the page's own table must hold the same ids, what the sheet sends must read
// as a style there, and the canonical id the library then stores must come
// back to the same sheet choice and label.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { coreStyleFor, kLiveTutorStyleId, kStyleIds, modeChoiceId, modeLabel, offeredModes } from "../lib/modes.js";

const promptsDir = fileURLToPath(new URL("../../../components/answer/prompts/", import.meta.url));

function nativeStyles() {
  const header = readFileSync(promptsDir + "mode.h", "utf8");
  const source = readFileSync(promptsDir + "mode.cpp", "utf8");
  const table = header.match(/kStyleIds = \{([^}]*)\}/);
  assert.ok(table, "mode.h has no kStyleIds table");
  const ids = [...table[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]);
  const variants = [...header.matchAll(/^\s*(\w+) = (\d+),$/gm)].map((m) => [m[1], Number(m[2])]);
  const indexOf = new Map(variants);
  assert.equal(ids.length, 12);
  assert.equal(indexOf.size, 12);
  const constants = new Map([...header.matchAll(/constexpr std::string_view (\w+) = "([^"]*)";/g)].map((m) => [m[1], m[2]]));
  const accepted = new Map();
  for (const [, text, constant, variantOfId, variant] of source.matchAll(
    /\{(?:"([^"]*)"|(k\w+)|style_id\(Mode::(\w+)\)), Mode::(\w+)\}/g,
  )) {
    const key = text ?? constants.get(constant) ?? ids[indexOf.get(variantOfId)];
    assert.ok(key !== undefined, `unreadable entry for ${variant}`);
    accepted.set(key, indexOf.get(variant));
  }
  assert.ok(accepted.size > ids.length, "mode.cpp's accepted texts were not found");
  const byVariant = Object.fromEntries(variants.map(([name, index]) => [name[0].toLowerCase() + name.slice(1), ids[index]]));
  return { ids, accepted, byVariant, liveTutor: constants.get("kLiveTutorStyleId") };
}

test("the page's style ids are the core's, style by style", () => {
  const { byVariant, liveTutor } = nativeStyles();
  assert.deepEqual({ ...kStyleIds }, byVariant);
  assert.equal(kLiveTutorStyleId, liveTutor);
});

test("every style the sheet offers reads as a native style and comes back to the same choice", () => {
  const { ids, accepted } = nativeStyles();
  for (const kind of ["textbook", "fiction"]) {
    for (const { id: choice } of offeredModes(kind)) {
      const sent = coreStyleFor(choice);
      assert.ok(accepted.has(sent), `"${sent}" (sent for ${choice}) is no native style`);
      const stored = ids[accepted.get(sent)];
      assert.equal(modeChoiceId(stored, kind), choice, `${kind}: stored "${stored}"`);
      if (kind !== "fiction") assert.equal(modeLabel(stored), modeLabel(choice), `label of "${stored}"`);
      else assert.equal(modeLabel(stored, { storyBook: true }), modeLabel(choice, { storyBook: true }));
    }
  }
});
