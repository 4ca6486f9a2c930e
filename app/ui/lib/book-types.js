// Book kinds: study, fiction (a story or novel), interview material, and
// comic, which is kept as chosen at import but read back as fiction. The
// guesses below look at a book's title and subject, or at the text of its
// first pages; each answers {type, why} or null when it cannot tell.
import { ownValue } from "./own-key.js";

export const kBookTypes = ["study", "fiction", "interview", "comic"];

function wordsPattern(words) {
  const body = words.map((w) => w.replace(/ /g, "\\s+")).join("|");
  return new RegExp(`\\b(?:${body})\\b`, "i");
}

function countMatches(text, pattern) {
  const flags = pattern.flags.includes("g") ? pattern.flags : pattern.flags + "g";
  const global = new RegExp(pattern.source, flags);
  let count = 0;
  while (global.exec(text) !== null) count += 1;
  return count;
}

const kInterviewWords = wordsPattern([
  "resume", "cv", "curriculum vitae", "interview", "interviews", "interviewing", "job description", "behavioral",
  "coding interview", "system design", "mock interview", "candidate", "portfolio", "work experience", "qualifications",
]);

const kStoryWords = wordsPattern([
  "novel", "novels", "stories", "story", "tale", "tales", "fiction", "romance", "mystery", "thriller", "fantasy", "saga",
  "poem", "poems", "poetry", "fairy", "adventure", "adventures", "love", "murder", "prejudice", "wuthering", "gatsby",
  "hobbit", "alice",
]);

const kStudyWordList = [
  "class", "grade", "textbook", "handbook", "manual", "guide", "edition", "unit", "chapter", "exercise", "exercises",
  "question", "questions", "summary", "biology", "chemistry", "physics", "math", "mathematics", "algebra", "calculus",
  "statistics", "economics", "history", "geography", "civics", "account", "accounts", "accountancy", "law", "legal",
  "constitution", "tort", "torts", "contract", "contracts", "medicine", "anatomy", "physiology", "pharmacology",
  "engineering", "programming", "computer", "science", "management", "finance", "marketing", "psychology", "sociology",
  "philosophy", "exam", "prep", "preparation", "notes", "lecture", "syllabus", "course", "introduction to",
  "principles of", "fundamentals",
];
const kStudyWords = wordsPattern(kStudyWordList);
// "part II", "part 3", "vol. 2", "volume 4"
const kStudyNumbered = /\bpart\s+(?:[ivxlcdm]+|\d+)\b|\bvol(?:ume)?\.?\s*\d/i;

// Title and category joined, with separators turned into spaces and digit
// runs set apart, so "Physics_Class12" reads as "Physics Class 12".
export function metaText(book) {
  const joined = `${book?.title ?? ""} ${book?.category ?? ""}`;
  return joined.replace(/[_.-]+/g, " ").replace(/\d+/g, " $& ");
}

export function guessTypeFromMeta(book) {
  const text = metaText(book);
  if (kInterviewWords.test(text)) return { type: "interview", why: "the title or subject indicates a resume or interview" };
  const study = kStudyWords.test(text) || kStudyNumbered.test(text);
  if (kStoryWords.test(text) && !study) return { type: "fiction", why: "the title sounds like a story" };
  if (study) {
    const category = String(book?.category ?? "").trim();
    return { type: "study", why: category ? `the subject is ${category}` : "the title sounds like a study book" };
  }
  return null;
}

const kResumeHeadings =
  /\b(?:resume|curriculum vitae|work experience|employment history|technical skills|qualifications|interview questions?|candidate profile)\b|education\s*&\s*experience/gi;
const kSaidWords = /\b(?:said|asked|replied|cried|whispered)\b/gi;
const kTitledNames = /\b(?:Mr|Mrs|Miss|Ms|Dr|Lady|Sir)\.? [A-Z][A-Za-z'-]*/g;
const kStudyMarks = new RegExp(
  [
    "\\b(?:unit|exercises?|questions?|summary|definition|key terms|learning objectives|theorem|equation|problems?|proof|lemma)\\b",
    "\\bchapter\\s*\\d+",
    "\\bexample\\s*\\d",
    "\\bfig(?:ure)?\\.?\\s?\\d",
    "\\btable\\s*\\d",
    "\\bsection\\s*\\d",
    "\\beq\\.",
    "\\b\\d+\\.\\d+ [a-z]",
  ].join("|"),
  "gi",
);
const kMathSymbols = /[=∑∫∂√±≈≠≤≥αβγδθλμπσψφω⟨⟩|]/g;

// The measures behind the text guess, apart so the thresholds can be seen.
export function textSignals(text) {
  const words = Math.max(1, text.split(/\s+/).filter(Boolean).length);
  const quotes = (text.match(/[“”"]/g) || []).length;
  const said = countMatches(text, kSaidWords);
  const names = new Set((text.match(kTitledNames) || []).map((m) => m.replace(".", ""))).size;
  const marks = countMatches(text, kStudyMarks) + Math.floor((text.match(kMathSymbols) || []).length / 8);
  return {
    resumeHits: countMatches(text, kResumeHeadings),
    words,
    quotes,
    said,
    names,
    study: marks,
    fictionScore: (quotes / words) * 400 + said * 2 + names * 2,
    studyScore: marks * 3,
  };
}

export function guessTypeFromText(texts) {
  const text = (Array.isArray(texts) ? texts : [texts]).map((t) => String(t ?? "")).join("\n");
  if (!text.trim()) return null;
  const s = textSignals(text);
  if (s.resumeHits >= 3) return { type: "interview", why: "it has resume headings, technologies, and work experience" };
  if (s.fictionScore > 6 && s.fictionScore > 1.3 * s.studyScore && (s.said >= 3 || s.names >= 2)) {
    return { type: "fiction", why: "lots of dialogue and character names" };
  }
  if (s.studyScore > 4) return { type: "study", why: "it has units, exercises or summaries" };
  return null;
}

const kInterviewPhrases =
  "curriculum vitae|mock interview|job description|work experience|employment history|technical skills|" +
  "interview\\s+(?:preparation|prep|questions?|guide|practice)|" +
  "(?:preparation|prep|questions?|guide|practice)\\s+(?:for\\s+)?(?:(?:a|an)\\s+)?interview";
// A title or file name may say "resume", "CV", "candidate" or
// "qualifications" on its own; in running text these words have other uses
// ("resume playback", "the candidate version"), so the text needs a phrase.
const kImportInterviewTitle = new RegExp(`\\b(?:resume|cv|candidate|qualifications|${kInterviewPhrases})\\b`, "i");
const kImportInterviewText = new RegExp(`\\b(?:${kInterviewPhrases})\\b`, "i");
const kImportComic = /\b(?:comic book|comic strip|graphic novel|manga|comics)\b/i;

function pageTextsOf(pages) {
  return (Array.isArray(pages) ? pages : []).map((p) => (typeof p === "string" ? p : String(p?.text ?? "")));
}

// The guess the import title dialog starts from: file name and title first,
// then the first pages, then the title again.
export function classifyImport(book, pages, path) {
  const title = `${book?.title ?? ""} ${path ?? ""}`.replace(/[_-]+/g, " ");
  const texts = pageTextsOf(pages);
  const sample = (title + "\n" + texts.join("\n")).slice(0, 40000);
  if (kImportInterviewTitle.test(title) || kImportInterviewText.test(sample)) return { type: "interview", why: "Looks like a resume or interview preparation document." };
  if (kImportComic.test(sample)) return { type: "comic", why: "Looks like a comic. You can change this." };
  const guess = guessTypeFromText(texts) ?? guessTypeFromMeta({ title, category: book?.category ?? "" });
  if (guess?.type === "interview") return { type: "interview", why: "Looks like a resume or interview document." };
  if (guess?.type === "fiction") return { type: "fiction", why: "Looks like a novel or story. You can change this." };
  return { type: "study", why: "Suggested: study material. Change this if needed." };
}

// The kind read back from storage: comic reads as fiction; anything else
// that is not a kind counts as nothing stored.
export function storedKindAsRead(stored) {
  if (stored === "comic") return "fiction";
  return stored === "study" || stored === "fiction" || stored === "interview" ? stored : null;
}

export function resolveBookType(stored, book) {
  const kind = storedKindAsRead(stored);
  if (kind) return kind;
  return (book && guessTypeFromMeta(book)?.type) || "study";
}

// A book without a stored kind: the text guess wins when it agrees with the
// title guess or the title says nothing.
export function combineGuesses(titleGuess, textGuess) {
  if (textGuess && (!titleGuess || titleGuess.type === textGuess.type)) return textGuess;
  return titleGuess ?? textGuess ?? { type: "study", why: "" };
}

// The first pages read to guess a kind or fill missing metadata.
export function samplePageRange(book) {
  const count = Number(book?.page_count) || 6;
  return { startPage: 1, endPage: Math.max(1, Math.min(count, 8)) };
}

// A title that asks for interview practice ("Java Interview Questions").
export function isInterviewTitle(title) {
  const text = String(title ?? "");
  return /\binterview\b/i.test(text) && /\b(?:preparation|prep|questions?|guide)\b/i.test(text);
}

const kMissingTitles = new Set(["", "untitled", "untitled book", "document", "imported book"]);

export function isMissingTitle(title) {
  return kMissingTitles.has(String(title ?? "").trim().toLowerCase());
}

export function isMissingCategory(category) {
  const text = String(category ?? "").trim().toLowerCase();
  return text === "" || text === "uncategorized";
}

// The import dialog's kind control: the line under it and the category it
// proposes for an empty (or still automatic) subject field.
export const kImportKindHints = {
  study: "Study and quiz modes.",
  fiction: "Novel and story reading modes.",
  comic: "Comic reading modes.",
  interview: "Opens interview practice.",
};

export const kKindCategories = { study: "", fiction: "Fiction", comic: "Comics", interview: "Interviews" };

// The subject field after the learner picks a kind: filled only when empty
// or still showing the previous automatic suggestion.
export function categoryAfterKindChoice(current, lastSuggestion, kind) {
  const typed = String(current ?? "");
  const proposed = ownValue(kKindCategories, kind) ?? "";
  if (typed.trim() === "" || typed === lastSuggestion) return { category: proposed, suggestion: proposed };
  return { category: typed, suggestion: lastSuggestion };
}
