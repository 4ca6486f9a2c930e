import { test } from "node:test";
import assert from "node:assert/strict";
import { pollStep } from "../lib/poll.js";

// A tick whose answer the test releases.
function heldTick() {
  const calls = [];
  return {
    calls,
    tick: () =>
      new Promise((resolve, reject) => {
        calls.push({ resolve, reject });
      }),
  };
}

test("no second runtime_tick while one is outstanding; the next step after the answer calls again", async () => {
  const state = { runtimeReady: true, pollInFlight: false };
  const held = heldTick();
  const applied = [];
  const steps = { tick: held.tick, apply: (e) => applied.push(e), report: assert.fail };
  const first = pollStep(state, steps);
  // Timer steps that fall due while the answer is held back.
  for (let i = 0; i < 4; i++) assert.equal(await pollStep(state, steps), false);
  assert.equal(held.calls.length, 1);
  held.calls[0].resolve([{ Notice: "a" }, { State: "Idle" }]);
  assert.equal(await first, true);
  assert.deepEqual(applied, [{ Notice: "a" }, { State: "Idle" }]);
  assert.equal(state.pollInFlight, false);
  const second = pollStep(state, steps);
  assert.equal(held.calls.length, 2);
  held.calls[1].resolve([]);
  await second;
});

test("a failed tick is reported once and the next step polls again", async () => {
  const state = { runtimeReady: true, pollInFlight: false };
  const reports = [];
  let calls = 0;
  const steps = {
    tick: async () => {
      calls += 1;
      if (calls === 1) throw "Start the runtime first.";
      return [{ State: "Idle" }];
    },
    apply: () => {},
    report: (text) => reports.push(text),
  };
  await pollStep(state, steps);
  await pollStep(state, steps);
  assert.deepEqual(reports, ["Start the runtime first."]);
  assert.equal(calls, 2);
});

test("an event that fails stops the rest of its answer", async () => {
  const state = { runtimeReady: true, pollInFlight: false };
  const applied = [];
  const reports = [];
  await pollStep(state, {
    tick: async () => [{ Notice: "1" }, { Bad: true }, { State: "Idle" }],
    apply: (event) => {
      if (event.Bad) throw new Error("bad event");
      applied.push(event);
    },
    report: (text) => reports.push(text),
  });
  assert.deepEqual(applied, [{ Notice: "1" }]);
  assert.deepEqual(reports, ["Error: bad event"]);
});

test("no tick without a session, and nothing drawn after the session ended", async () => {
  const state = { runtimeReady: false, pollInFlight: false };
  let calls = 0;
  assert.equal(await pollStep(state, { tick: async () => { calls++; return []; }, apply: assert.fail, report: assert.fail }), false);
  assert.equal(calls, 0);
  state.runtimeReady = true;
  await pollStep(state, {
    tick: async () => {
      state.runtimeReady = false;
      return [{ State: "Narrating" }];
    },
    apply: assert.fail,
    report: assert.fail,
  });
  assert.equal(state.pollInFlight, false);
});
