// Whether a diagram label is being spoken about: its content words against
// the spoken words.
import { visualWords } from "../reader-text.js";

export function labelMatches(text, spoken) {
  const said = spoken instanceof Set ? spoken : new Set(spoken ?? []);
  const words = [...new Set(visualWords(String(text ?? "").replace(/\([^)]*\)/g, " ")))];
  if (!words.length) return false;
  const hits = words.filter((w) => said.has(w));
  if (words.length === 1) return hits.length === 1 && (words[0].length >= 4 || words[0] === "dna" || words[0] === "rna");
  if (words.length === 2) return hits.length === 2 || hits.some((w) => w.length >= 5);
  return hits.length >= 2 || (hits.length >= 1 && hits.length / words.length >= 0.35);
}
