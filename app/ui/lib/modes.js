// Study styles: the sheet's list, the label of every style id, the sheet's
// short ids and what each choice sends to the core.

// The canonical style ids the library keeps, by style: the core's own table
// (components/answer/prompts/mode.h), which a page test checks this against.
export const kStyleIds = Object.freeze({
  brief: "brief_page_v3",
  story: "story_retelling_v2",
  detailed: "detailed_page_v1",
  casual: "casual",
  keyPoints: "key_points",
  deep: "deep",
  example: "example",
  plain: "plain",
  exam: "exam",
  revision: "revision_v1",
  quiz: "quiz",
  analogy: "analogy_breakdown_v1",
});
// The brief id older versions stored; still a teaching style.
export const kLiveTutorStyleId = "live_tutor_v1";
export const modeData = [
  {
    id: "brief",
    label: "Learn naturally · Recommended",
    description:
      "Understand new ideas step by step, in a friendly conversational lesson. Clear connections and helpful examples, with the essential facts kept intact.",
    icon: "walk",
  },
  {
    id: "detailed",
    label: "Detailed · understand why",
    description:
      "Explore how and why ideas work, with mechanisms, worked steps, useful examples and important exceptions. Essential details without textbook repetition.",
    icon: "books",
  },
  {
    id: "analogy",
    label: "Story analogy · with breakdown",
    description: "Translates dense concepts into an intuitive story, followed by an exact factual breakdown.",
    icon: "spark",
  },
  {
    id: "revision",
    label: "Revision · exam essentials",
    description:
      "Review definitions, rules, relationships, exceptions and useful examples for recall. No exam predictions; choose Quiz me to test yourself.",
    icon: "books",
  },
  { id: "plain", label: "Simple explanations", description: "Simple wording with technical terms explained.", icon: "aa" },
  { id: "quiz", label: "Quiz me", description: "Answer questions one at a time and see your score.", icon: "quiz" },
];

export const storyModeData = [
  {
    id: "story",
    label: "Storytelling mode",
    description: "A continuous retelling of the story in engaging spoken prose, preserving characters, dialogue, and chronology.",
    icon: "books",
  },
  {
    id: "pages",
    label: "Page by page",
    description: "Explains each page in order, covering substantive details and scenes as they appear.",
    icon: "list",
  },
];

const kStudyChoices = ["brief", "detailed", "analogy", "revision", "quiz"];
const kStoryChoices = ["story", "pages"];

const kLabels = new Map();
for (const [ids, label] of [
  [["story", "story_retelling_v1", kStyleIds.story], "Storytelling mode"],
  [["pages"], "Page by page"],
  [["brief", "brief_document_v1", kStyleIds.brief, "casual"], "Learn naturally"],
  [["detailed", kStyleIds.detailed], "Detailed · understand why"],
  [["analogy", kStyleIds.analogy, "story_analogy"], "Story analogy · with breakdown"],
  [["revision", kStyleIds.revision], "Revision · exam essentials"],
  [["exam"], "Exam revision · narrated"],
  [["plain"], "Simple explanations"],
  [["quiz"], "Quiz me"],
]) {
  for (const id of ids) kLabels.set(id, label);
}

function entryOf(id) {
  return modeData.find((m) => m.id === id) ?? storyModeData.find((m) => m.id === id) ?? null;
}

// The core style a sheet choice sends: story choices name the story styles.
export function coreStyleFor(choice) {
  if (choice === "story") return "story";
  if (choice === "pages") return "detailed";
  return choice;
}

// The label of a style id in headers, cards and chips. `storyBook` reads every
// id as one of the two story styles; `storedChoice` is the sheet id the
// learner chose for that book.
export function modeLabel(id, { storyBook = false, storedChoice = null } = {}) {
  const key = String(id ?? "");
  if (storyBook) {
    if (storedChoice && kStoryChoices.includes(storedChoice) && coreStyleFor(storedChoice) === key) {
      return kLabels.get(storedChoice);
    }
    if (["detailed", kStyleIds.detailed, "plain", "pages"].includes(key)) return "Page by page";
    return "Storytelling mode";
  }
  if (kLabels.has(key)) return kLabels.get(key);
  return entryOf(key)?.label ?? "";
}

// The style list's own label of an id (with its "· Recommended"), else null.
export function listLabel(id) {
  return entryOf(id)?.label ?? null;
}

export function modeIconFor(id) {
  const entry = entryOf(id);
  if (entry) return entry.icon;
  if (id === "exam") return "target";
  return "books";
}

// The sheet's short id of a stored or versioned style id, for a book kind.
export function modeChoiceId(id, kind) {
  const key = String(id ?? "");
  if (kind === "fiction") {
    if (["story", "story_retelling_v1", kStyleIds.story].includes(key)) return "story";
    if (["pages", "detailed", kStyleIds.detailed].includes(key)) return "pages";
  }
  if (["casual", kLiveTutorStyleId, "brief", "brief_v2", "brief_document_v1", kStyleIds.brief, "recap", "plain"].includes(key)) {
    return "brief";
  }
  if (["detailed", kStyleIds.detailed, "pages"].includes(key)) return "detailed";
  if (["analogy", kStyleIds.analogy, "story_analogy"].includes(key)) return "analogy";
  if (["revision", kStyleIds.revision].includes(key)) return "revision";
  return key;
}

// The styles the sheet offers for a book kind, in order.
export function offeredModes(kind) {
  if (kind === "fiction") return storyModeData;
  return kStudyChoices.map((id) => modeData.find((m) => m.id === id));
}

// The draft's style: `candidates` in order of preference (short ids or
// null); the first one offered for the kind, else the kind's default.
export function draftStyle(candidates, kind) {
  const offered = offeredModes(kind).map((m) => m.id);
  for (const candidate of candidates) {
    if (!candidate) continue;
    const choice = modeChoiceId(candidate, kind);
    if (offered.includes(choice)) return choice;
  }
  return kind === "fiction" ? "story" : "brief";
}

const kBasics = new Set(["brief", kStyleIds.brief, "casual", "detailed", kStyleIds.detailed, "analogy", kStyleIds.analogy]);

export function supportsBasics(id) {
  return kBasics.has(String(id ?? ""));
}

export const kLanguages = [
  ["auto", "Automatic · match each page"],
  ["en", "English"],
  ["hi", "हिन्दी · Hindi"],
  ["es", "Español · Spanish"],
  ["fr", "Français · French"],
];

export function sourceLanguageName(code) {
  const c = String(code ?? "").toLowerCase();
  if (!c) return "language not detected";
  if (c === "en" || c === "eng") return "English";
  if (c === "hi" || c === "hin") return "Hindi";
  if (c === "es" || c === "spa") return "Spanish";
  if (c === "fr" || c === "fra") return "French";
  return "another language";
}

export function languageNote(source) {
  return `Book: ${sourceLanguageName(source)}. Automatic follows each readable page; unclear pages use nearby or book language. You can ask questions in another language; replies use the current narration language.`;
}

// The sheet's eyebrow for what opened it: a start that waits for a style
// names its pages, the session's question after an analysis says so, and a
// change of style during a study says what the sheet is.
export function sheetEyebrow({ pendingStart = null, afterAnalysis = false } = {}) {
  if (pendingStart) {
    const { startPage, endPage } = pendingStart;
    if (startPage === null || startPage === undefined) return "The whole book";
    const end = endPage ?? startPage;
    return end === startPage ? `Page ${startPage}` : `Pages ${startPage}–${end}`;
  }
  return afterAnalysis ? "Analysis complete" : "Study style";
}

const kSoundingStates = new Set(["Narrating", "Resuming", "Ducked", "Listening", "Answering"]);

// The chip beside the style of the book's study: what its narration is
// doing now, or nothing while it neither plays nor waits paused.
export function playingChip(state) {
  if (kSoundingStates.has(state)) return "Currently playing";
  if (state === "Paused(Narration)") return "Paused";
  return "";
}
