import { test } from "node:test";
import assert from "node:assert/strict";
import { Toaster, kToastMs } from "../lib/toast-timer.js";

function view() {
  return {
    text: "",
    shown: false,
    show(text) { this.text = text; this.shown = true; },
    hide() { this.shown = false; },
  };
}

test("a toast hides 3800 ms after the latest call; the newest text replaces the shown one", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const shown = view();
  const toaster = new Toaster(shown, globalThis);
  toaster.show("Saved");
  t.mock.timers.tick(2000);
  toaster.show("Second");
  assert.equal(shown.text, "Second");
  t.mock.timers.tick(kToastMs - 1);
  assert.equal(shown.shown, true, "the second toast keeps its own 3800 ms");
  t.mock.timers.tick(1);
  assert.equal(shown.shown, false);
  assert.equal(toaster.timer, null);
});

test("disposing the toast cancels its timer", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const shown = view();
  const toaster = new Toaster(shown, globalThis);
  toaster.show("Bye");
  toaster.dispose();
  t.mock.timers.tick(kToastMs * 2);
  assert.equal(shown.shown, true, "no hide ran after the owner ended");
  assert.equal(toaster.timer, null);
});
