import { test } from "node:test";
import assert from "node:assert/strict";
import { Lifetime } from "../lib/lifetime.js";

test("disposing removes listeners and timers, newest first, children included", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout", "setInterval"] });
  const page = new Lifetime();
  const target = new EventTarget();
  let heard = 0;
  let ticks = 0;
  let fired = 0;
  page.listen(target, "ping", () => heard++);
  const session = page.child();
  session.interval(() => ticks++, 50);
  page.timeout(() => fired++, 1000);
  target.dispatchEvent(new Event("ping"));
  t.mock.timers.tick(120);
  assert.deepEqual([heard, ticks, fired], [1, 2, 0]);

  session.dispose();
  t.mock.timers.tick(120);
  assert.equal(ticks, 2, "the child's interval ended with it");

  page.dispose();
  target.dispatchEvent(new Event("ping"));
  t.mock.timers.tick(2000);
  assert.deepEqual([heard, fired], [1, 0]);
});

test("work added after the end is undone at once; an early cancel runs once", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const owner = new Lifetime();
  let runs = 0;
  const cancel = owner.add(() => runs++);
  cancel();
  cancel();
  assert.equal(runs, 1);
  owner.dispose();
  let late = 0;
  owner.add(() => late++);
  assert.equal(late, 1);
  let fired = false;
  owner.timeout(() => (fired = true), 10);
  t.mock.timers.tick(20);
  assert.equal(fired, false);
});
