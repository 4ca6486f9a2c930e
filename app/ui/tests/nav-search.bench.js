// Benchmark: a spoken "jump to" search over a 1,500-page book (each page 350
// words of text, a heading, six script sentences and a note), measured
// against the 50 ms poll interval. Building the index is timed apart: the
// navigation layer builds it once per book and reuses it while its data is
// unchanged. Run: node app/ui/tests/nav-search.bench.js
import { performance } from "node:perf_hooks";
import { buildSearchIndex, navSearchIndex } from "../lib/nav-search.js";
import { kPollIntervalMs } from "../lib/poll.js";

const kPages = 1500;
const kWordsPerPage = 350;
const kRuns = 60;
const vocabulary = (
  "water vapour rises cools clouds form rain falls rivers carry sediment oceans hold salt evaporation " +
  "condensation precipitation runoff groundwater aquifer glacier delta estuary tide current wind pressure " +
  "front storm climate season monsoon drought flood erosion deposition valley canyon plateau basin"
).split(" ");

function words(seed, count) {
  const out = [];
  let state = seed;
  for (let i = 0; i < count; i += 1) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    out.push(vocabulary[state % vocabulary.length] + (state % 7 === 0 ? "s" : ""));
  }
  return out.join(" ");
}

const book = [];
for (let page = 1; page <= kPages; page += 1) {
  book.push({
    page,
    text: words(page, kWordsPerPage) + (page === 1234 ? " the great osmosis experiment" : ""),
    heading: `Section ${page} ${words(page * 7, 3)}`,
    script: Array.from({ length: 6 }, (_, i) => words(page * 31 + i, 14) + "."),
    notes: [words(page * 97, 10)],
    sectionTitles: page % 25 === 1 ? [`Chapter ${(page - 1) / 25 + 1}`] : [],
  });
}
const trail = Array.from({ length: 40 }, (_, i) => ({ page: 1 + i * 30, kind: i % 2 ? "qa" : "stop", text: words(i, 8) }));

let start = performance.now();
const index = buildSearchIndex(book);
const buildMs = performance.now() - start;

const queries = ["the great osmosis experiment", "monsoon floods in the delta", "where glaciers carve valleys", "aquifer"];
const times = [];
for (let run = 0; run < kRuns; run += 1) {
  start = performance.now();
  const hit = navSearchIndex(index, queries[run % queries.length], { current: 700, behind: run % 2 === 0, talked: run % 3 === 0, trail });
  times.push(performance.now() - start);
  if (run % queries.length === 0 && (!hit || hit.page !== 1234)) throw new Error("the osmosis page was not found");
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
const p95 = times[Math.floor(times.length * 0.95)];
console.log(`${kPages} pages: index built in ${buildMs.toFixed(1)} ms; search median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms, poll interval ${kPollIntervalMs} ms`);
if (p95 > kPollIntervalMs) {
  console.log("slower than the poll interval");
  process.exitCode = 1;
}
