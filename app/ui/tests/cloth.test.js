import { test } from "node:test";
import assert from "node:assert/strict";
import { clothAdvance, clothEnergy, clothShape, clothState, kRestEnergy, turnKick } from "../lib/cloth.js";

// A fixed sequence standing in for Math.random.
function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test("a kicked ribbon swings, stays within its limits and comes exactly to rest", () => {
  for (const gutter of [true, false]) {
    const state = clothState(gutter);
    assert.equal(state.n, gutter ? 12 : 4);
    turnKick(state, 1, 1.4, seeded(7));
    assert.equal(state.resting, false);
    let frames = 0;
    let peak = 0;
    // Uneven frames, and one long pause that the frame cap absorbs.
    while (clothAdvance([state], frames === 30 ? 2.0 : frames % 3 === 0 ? 1 / 30 : 1 / 60)) {
      frames += 1;
      peak = Math.max(peak, ...state.theta.map(Math.abs));
      assert.ok(state.theta.every((t) => Math.abs(t) <= 1.1), "angles are clamped");
      assert.ok(frames < 60 * 30, "comes to rest within half a minute");
    }
    assert.ok(peak > 0.01, "the kick moved the ribbon");
    assert.equal(state.resting, true);
    assert.deepEqual(state.theta, new Array(state.n).fill(0));
    assert.deepEqual(state.omega, new Array(state.n).fill(0));
    assert.ok(clothEnergy(state) < kRestEnergy);
    // A resting ribbon is not stepped again.
    assert.equal(clothAdvance([state], 1 / 60), false);
  }
});

test("the ribbon's shape: a straight strip with a notch, bends shaded only where it bends", () => {
  const straight = clothState(true);
  const flat = clothShape(straight, 20, 120);
  assert.equal(flat.bends.length, 0);
  assert.match(flat.outline, /^M0 0L/u);
  assert.match(flat.outline, /L10 111L/u); // notch 9 px deep at the free end
  const tab = clothState(false);
  tab.theta = [0, 0.2, 0.2, -0.1];
  const bent = clothShape(tab, 16, 60);
  assert.equal(bent.bends.length, 2);
  assert.equal(bent.bends[0].dark, true);
  assert.ok(Math.abs(bent.bends[0].opacity - 0.3) < 1e-9);
  assert.equal(bent.bends[1].dark, false);
  assert.ok(Math.abs(bent.bends[1].opacity - 0.3 * 0.6) < 1e-9);
});
