// Diagram layout cost against the 50 ms poll interval (node; not a test; run
// by hand): a 70-atom molecule and a plot of three functions.
import { performance } from "node:perf_hooks";
import { drawSpec } from "../lib/diagrams.js";

const kPollMs = 50;
const cases = [
  ["70-atom molecule", { type: "molecule", smiles: "CC(C)(C)" + "c1ccc(cc1)".repeat(9) + "CCCCCCCCCCCC" }],
  ["three-function plot", { type: "plot", functions: ["sin(x)", "x^2/10", "1/x"], x: [-10, 10], points: [[0, 1], [1, 2]] }],
];
for (const [name, spec] of cases) {
  drawSpec(spec);
  const runs = 20;
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    if (!drawSpec(spec)) throw new Error(`${name} drew nothing`);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[runs >> 1], worst = times.at(-1);
  console.log(`${name}: median ${median.toFixed(2)} ms, worst ${worst.toFixed(2)} ms (poll interval ${kPollMs} ms)`);
}
