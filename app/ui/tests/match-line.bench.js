// Benchmark: splitting a dense page of 3,000 words into sentences and
// matching one spoken line against them, the work of one narration event,
// measured against the 50 ms poll interval. Run: node app/ui/tests/match-line.bench.js
import { performance } from "node:perf_hooks";
import { matchSpokenLine, sourceSentences } from "../lib/reader-text.js";
import { kPollIntervalMs } from "../lib/poll.js";

const kWords = 3000;
const kRuns = 200;
const vocabulary = (
  "water vapour rises cools clouds form rain falls rivers carry sediment oceans hold salt evaporation " +
  "condensation precipitation runoff groundwater aquifer Dr. Fig. 3 etc. and U.S.A. the of to in"
).split(" ");

function densePage(seed) {
  const words = [];
  let state = seed;
  for (let i = 0; i < kWords; i += 1) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    const word = vocabulary[state % vocabulary.length];
    // A sentence starts with a capital letter.
    words.push(i % 17 === 0 ? word[0].toUpperCase() + word.slice(1) : word);
    if (i % 17 === 16) words[words.length - 1] += ".";
    if (i % 90 === 89) words[words.length - 1] += "\n";
  }
  return words.join(" ");
}

const pages = [6, 7, 8].map((page) => ({ page, text: densePage(page) }));
const spoken = "As the water vapour rises it cools, and clouds form before the rain falls over the rivers.";

let sentences = 0;
const times = [];
for (let run = 0; run < kRuns; run += 1) {
  const start = performance.now();
  sentences = sourceSentences(pages[1].text).length;
  const { best } = matchSpokenLine({ pages, spoken, anchor: { page: 7, idx: 200 + (run % 40) } });
  times.push(performance.now() - start);
  if (!best) throw new Error("no match on the dense page");
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
const p95 = times[Math.floor(times.length * 0.95)];
console.log(`3 pages of ${kWords} words (${sentences} sentences on the page): median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms, poll interval ${kPollIntervalMs} ms`);
if (p95 > kPollIntervalMs) {
  console.log("slower than the poll interval");
  process.exitCode = 1;
}
