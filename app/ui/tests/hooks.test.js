import { test } from "node:test";
import assert from "node:assert/strict";
import { extend, fire, fireGuarded, firing, kLayerOrder, provide, provided, replace, standIn, standingIn } from "../page/base/base.js";

// The registry is one per page, so each case uses points of its own.

test("layers stack by their declared place, whatever order they register in", () => {
  const calls = [];
  const fires = provide("stackPoint", (x) => {
    calls.push("base");
    return x;
  });
  extend("stackPoint", "nav", (inner, x) => {
    calls.push("nav");
    return inner(x + 1);
  });
  extend("stackPoint", "brand", (inner, x) => {
    calls.push("brand");
    return inner(x * 10);
  });
  assert.equal(fires(1), 20);
  assert.deepEqual(calls, ["nav", "brand", "base"]);
  assert.ok(kLayerOrder.indexOf("brand") < kLayerOrder.indexOf("nav"));
});

test("a layer may stop the call, and one that replaces never reaches below", () => {
  const seen = [];
  provide("stopPoint", (event) => seen.push(`base ${event}`));
  extend("stopPoint", "quiz voice", (inner, event) => (event === "mine" ? "taken" : inner(event)));
  assert.equal(fire("stopPoint", "mine"), "taken");
  fire("stopPoint", "other");
  assert.deepEqual(seen, ["base other"]);

  provide("replacedPoint", () => "base");
  replace("replacedPoint", "account", () => "account");
  assert.equal(fire("replacedPoint"), "account");
});

test("a point without a base hands its innermost layer null", () => {
  assert.equal(provided("barePoint"), false);
  assert.equal(fire("barePoint", 1), undefined);
  extend("barePoint", "nav", (inner, x) => (inner ? "inner" : `none ${x}`));
  assert.equal(provided("barePoint"), true);
  assert.equal(fire("barePoint", 1), "none 1");
});

test("a layer added after the first fire takes its place from then on", () => {
  const fires = provide("latePoint", () => ["base"]);
  assert.deepEqual(fires(), ["base"]);
  extend("latePoint", "story", (inner) => ["story", ...inner()]);
  assert.deepEqual(fires(), ["story", "base"]);
});

test("mistakes in registering are refused with the point's name", () => {
  provide("strictPoint", () => {});
  assert.throws(() => provide("strictPoint", () => {}), /strictPoint already has a base/);
  assert.throws(() => provide("otherPoint", null), /otherPoint: the base of a hook must be a function/);
  assert.throws(() => extend("strictPoint", "nowhere", () => {}), /nowhere is not a page layer/);
  extend("strictPoint", "shelves", (inner) => inner());
  assert.throws(() => extend("strictPoint", "shelves", (inner) => inner()), /shelves already extends strictPoint/);
});

test("a stand-in takes every firing and can call through to the layers; null gives the point back", () => {
  const seen = [];
  provide("stoodPoint", (x) => `base ${x}`);
  extend("stoodPoint", "brand", (inner, x) => `brand ${inner(x)}`);
  const fires = firing("stoodPoint");
  const layered = standingIn("stoodPoint");
  standIn("stoodPoint", (x) => {
    seen.push(x);
    return layered(x);
  });
  // a caller that took the firing function before the stand-in came sees it too
  assert.equal(fires(1), "brand base 1");
  assert.equal(fire("stoodPoint", 2), "brand base 2");
  assert.deepEqual(seen, [1, 2]);
  standIn("stoodPoint", null);
  assert.equal(fire("stoodPoint", 3), "brand base 3");
  assert.deepEqual(seen, [1, 2]);
  assert.equal(standingIn("stoodPoint"), layered);
});

test("a guarded firing logs a failing point and returns nothing", (t) => {
  const logged = t.mock.method(console, "error", () => {});
  provide("failingPoint", () => {
    throw new Error("broken");
  });
  assert.equal(fireGuarded("failingPoint"), undefined);
  assert.equal(logged.mock.callCount(), 1);
  assert.throws(() => fire("failingPoint"), /broken/);
});
