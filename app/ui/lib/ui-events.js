// Interface events as runtime_tick answers them: externally tagged JSON. A
// variant with data is an object with one member named after the variant;
// the variant without data is its bare name ("QuizListening").
export function eventVariant(event) {
  if (typeof event === "string") return { name: event, value: null };
  if (event && typeof event === "object" && !Array.isArray(event)) {
    const names = Object.keys(event);
    if (names.length === 1) return { name: names[0], value: event[names[0]] };
  }
  return { name: "", value: null };
}

// The identity of a spoken sentence, for ignoring a repeated report.
export function sentenceKey(started) {
  const s = started || {};
  return JSON.stringify([s.book ?? null, s.page ?? null, s.sentence_index ?? null, s.text ?? ""]);
}
