// The core's messages carry the project name; the learner sees the product's.
export function brandText(text) {
  return String(text ?? "").replaceAll("Tessaline", "Quorindel");
}
