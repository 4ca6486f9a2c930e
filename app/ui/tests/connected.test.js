import { test } from "node:test";
import assert from "node:assert/strict";
import { connectedGroupIds, connectedRemovalItems, madePrimaryGroup, orderConnectedShelfBooks } from "../lib/connected.js";

const links = new Map([
  [1, []],
  [2, [4, 5]],
  [3, []],
  [4, []],
  [5, []],
]);
const list = (...ids) => ids.map((id) => ({ id }));

test("groups stand together where their first member stands", () => {
  const order = (ids) => orderConnectedShelfBooks(links, list(...ids)).map((b) => b.id);
  assert.deepEqual(order([4, 1, 2, 3, 5]), [4, 2, 5, 1, 3]);
  assert.deepEqual(order([1, 2, 3, 4]), [1, 2, 4, 3]);
  // The primary elsewhere: add-ons stand alone.
  assert.deepEqual(order([5, 1, 4]), [5, 1, 4]);
  const none = list(3, 1);
  assert.equal(orderConnectedShelfBooks(new Map([[1, []]]), none), none);
});

test("a book's group, the primary first", () => {
  assert.deepEqual(connectedGroupIds(links, 5), [2, 4, 5]);
  assert.deepEqual(connectedGroupIds(links, 2), [2, 4, 5]);
  assert.deepEqual(connectedGroupIds(links, 1), [1]);
});

test("removal entries name the other book", () => {
  const titles = { 2: "Botany", 4: "Soils" };
  const titleOf = (id) => titles[id] ?? null;
  assert.deepEqual(connectedRemovalItems(links, 2, titleOf).map((i) => i.label), ["Remove Soils as add-on"]);
  assert.deepEqual(connectedRemovalItems(links, 4, titleOf), [{ label: "Remove from Botany", primary: 2, addOn: 4 }]);
});

test("making an add-on primary keeps the old group and refuses more than 20", () => {
  assert.deepEqual(madePrimaryGroup(2, [4, 5], 4, [7, 5]), [2, 5, 7]);
  assert.deepEqual(madePrimaryGroup(2, [4], 4, []), [2]);
  const many = Array.from({ length: 20 }, (_, i) => 100 + i);
  assert.equal(madePrimaryGroup(2, [4, ...many], 4, []), null);
  assert.equal(madePrimaryGroup(2, [4, ...many.slice(1)], 4, []).length, 20);
});
