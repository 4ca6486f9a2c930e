import { test } from "node:test";
import assert from "node:assert/strict";
import { bestSentence, bestSourceMatch, buildSearchIndex, matchScriptIndex, navSearchIndex, sentenceSearchScopes } from "../lib/nav-search.js";

// A small book: water on 1-3, rocks on 4-5, a question about osmosis asked on 2.
const book = [
  { page: 1, text: "The water cycle\nWater moves between the sea, the air and the land.", heading: "The water cycle" },
  { page: 2, text: "Evaporation turns sea water into vapour. Plants lose water too.", script: ["Plants pull water up through osmosis."] },
  { page: 3, text: "Clouds form when vapour cools. Rain falls from clouds.", notes: ["Condensation makes clouds"] },
  { page: 4, text: "Rocks wear down slowly. Rivers carry the pieces.", sectionTitles: ["Weathering and erosion"] },
  { page: 5, text: "Sediment settles at the bottom of lakes and seas." },
];
const index = buildSearchIndex(book);

test("navSearch weighs headings, titles, scripts, notes and the trail", () => {
  const table = [
    ["the water cycle", {}, 1],
    ["erosion", {}, 4],
    ["condensation", {}, 3],
    ["osmosis", {}, 2],
    ["sediment in lakes", {}, 5],
    ["volcanoes", {}, null],
  ];
  for (const [query, options, page] of table) {
    const hit = navSearchIndex(index, query, { current: 1, ...options });
    assert.equal(hit ? hit.page : null, page, query);
  }
  // "clouds" is on page 3 only; the score is the full share of the query.
  const clouds = navSearchIndex(index, "clouds", { current: 5 });
  assert.equal(clouds.page, 3);
  assert.ok(clouds.score >= 0.42 && clouds.score <= 1.2, String(clouds.score));
  // A trail question makes its page findable only with its words.
  const trail = [{ page: 5, kind: "qa", text: "why do glaciers move" }];
  assert.equal(navSearchIndex(index, "glaciers", { current: 1 }), null);
  assert.equal(navSearchIndex(index, "glaciers", { current: 1, trail }).page, 5);
  // Ties go to the page nearer the current one; behind prefers earlier pages.
  const twins = buildSearchIndex([
    { page: 1, text: "delta" },
    { page: 9, text: "delta" },
    { page: 20, text: "other" },
  ]);
  assert.equal(navSearchIndex(twins, "delta", { current: 12 }).page, 9);
  assert.equal(navSearchIndex(twins, "delta", { current: 4 }).page, 1);
  assert.equal(navSearchIndex(twins, "delta", { current: 8, behind: true }).page, 1);
  assert.equal(navSearchIndex(index, "the of and", {}), null);
});

test("sentenceSearch takes the current page first, then wider scopes with a higher bar", () => {
  const onPage = [
    { page: 2, kind: "script", idx: 0, text: "Plants pull water up through osmosis." },
    { page: 2, kind: "pdf", rel: 0, text: "Evaporation turns sea water into vapour." },
  ];
  const book = [
    { page: 3, kind: "pdf", rel: 0, text: "Clouds form when vapour cools." },
    { page: 3, kind: "pdf", rel: 1, text: "Rain falls from clouds." },
  ];
  const hit = sentenceSearchScopes([onPage, [], book], "sea water into vapour");
  assert.deepEqual([hit.page, hit.kind, hit.text], [2, "pdf", "Evaporation turns sea water into vapour."]);
  // Half the words are enough on the current page, not elsewhere.
  assert.equal(bestSentence(onPage, "osmosis magnets", true).idx, 0);
  assert.equal(bestSentence(book, "rain magnets", false), null);
  assert.equal(sentenceSearchScopes([onPage, [], book], "rain falls from clouds").text, "Rain falls from clouds.");
  // A script sentence beats the same PDF sentence by 0.01.
  const same = [{ kind: "pdf", text: "Rain falls." }, { kind: "script", text: "Rain falls." }];
  assert.equal(bestSentence(same, "rain falls", true).kind, "script");
});

test("matchScriptIndex and bestSourceMatch", () => {
  const script = ["Water evaporates from the sea.", "Vapour rises and cools.", "Clouds then form over land."];
  assert.equal(matchScriptIndex("  vapour RISES and cools. ", script), 1);
  assert.equal(matchScriptIndex("clouds form over the land", script), 2);
  // Position breaks a tie between equal overlaps.
  assert.equal(matchScriptIndex("something else", ["alpha beta", "gamma delta"], 1), 1);
  const pages = [{ page: 7, sentences: ["Warm seas lose water to the air.", "The vapour rises and cools."] }];
  assert.deepEqual(bestSourceMatch(pages, "vapour rises"), { page: 7, sentence: "The vapour rises and cools.", score: 2 / 3 });
  assert.equal(bestSourceMatch(pages, "magnets attract iron"), null);
});
