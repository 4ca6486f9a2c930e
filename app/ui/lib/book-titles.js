// Names for a new book: the cleaned file name, a heading from its first
// pages, the case fix for shouted titles, the file-name test, the title
// suggestions and the subject guessed from the text.

const kSmallWords = new Set(["of", "and", "the", "for", "in", "on", "to", "a", "an"]);
const kAcronyms = new Set(["NCERT", "CBSE", "ICSE", "JEE", "NEET", "UPSC", "DNA", "RNA", "ATP", "USA", "UK", "AI"]);

function lastPart(path) {
  const parts = String(path ?? "").split(/[\\/]/u);
  return parts[parts.length - 1] ?? "";
}

export function fileStem(path) {
  return lastPart(path).replace(/\.[^.\s]+$/u, "");
}

function hasLetters(text) {
  return /\p{L}/u.test(text);
}

// Shouted text in title case: roman numerals and known acronyms stay, the
// small words go lower case except at the start. Other text is kept.
export function smartCase(text) {
  const value = String(text ?? "");
  if (!hasLetters(value) || value !== value.toUpperCase()) return value;
  let first = true;
  return value.replace(/\S+/gu, (token) => {
    const word = token.replace(/[^\p{L}\p{N}]/gu, "");
    const wasFirst = first;
    if (word) first = false;
    if (!word) return token;
    if (/^[IVX]+$/u.test(word) || kAcronyms.has(word)) return token;
    if (!wasFirst && kSmallWords.has(word.toLowerCase())) return token.toLowerCase();
    const at = token.search(/\p{L}/u);
    if (at < 0) return token;
    return token.slice(0, at + 1) + token.slice(at + 1).toLowerCase();
  });
}

// A file name as a readable title: "my_biology_notes_class10 (2).pdf" →
// "My Biology Notes Class 10".
export function cleanFileTitle(path) {
  let text = lastPart(path).replace(/\.(pdf|txt)$/iu, "");
  text = text.replace(/_/gu, " ");
  text = text.replace(/(?<=\S)[-.](?=\S)/gu, " ");
  text = text.replace(/\s*\(\d+\)\s*$/u, "");
  text = text.replace(/\s+/gu, " ").trim();
  text = text.replace(/\b(class|part|std|grade|vol|volume|unit|chapter)(\d+)/giu, "$1 $2");
  const words = text.split(" ").filter(Boolean);
  const mixed = (w) => w.length >= 5 && /^[\p{L}\p{N}]+$/u.test(w) && /\p{L}/u.test(w) && /\p{N}/u.test(w);
  const kept = words.filter((w) => !mixed(w));
  text = (kept.length ? kept : words).join(" ");
  if (hasLetters(text) && text === text.toLowerCase()) text = text.replace(/(^|\s)(\p{L})/gu, (m, space, letter) => space + letter.toUpperCase());
  text = smartCase(text);
  text = text.replace(/\b(ncert|cbse|jee|neet|iit)\b/giu, (w) => w.toUpperCase());
  text = text.replace(/\bClass(\d)/gu, "Class $1");
  return text;
}

export function looksLikeFileName(title, path) {
  const text = String(title ?? "").trim();
  if (!text) return true;
  if (text.toLowerCase() === fileStem(path).trim().toLowerCase()) return true;
  if (/\.(pdf|txt)$/iu.test(text)) return true;
  if (text.includes("_")) return true;
  if (!/\s/u.test(text) && text.length > 14) return true;
  return /^(untitled|document|scan|microsoft word)/iu.test(text);
}

const kSkippedStarts = /^(contents|index|preface|foreword|acknowledg|isbn|printed|published|reprint|first edition|all rights)/iu;

function headingLine(line) {
  if (line.length < 4 || line.length > 90) return false;
  if (line.split(" ").length > 12) return false;
  if (kSkippedStarts.test(line)) return false;
  if (/^(©|\(c\)\s|copyright\b)/iu.test(line)) return false;
  if (/^(https?:\/\/|www\.)/iu.test(line)) return false;
  if (/^page \d/iu.test(line)) return false;
  if (/^(chapter|unit|lesson|part)\s*([0-9]+|[ivxlc]+)\.?$/iu.test(line)) return false;
  if (/[.,;:]$/u.test(line)) return false;
  if (/^[\d.\s]+$/u.test(line)) return false;
  const letters = (line.match(/\p{L}/gu) ?? []).length;
  if (letters < 0.6 * line.length) return false;
  if (/^\p{Lu}{1,5}$/u.test(line)) return false;
  return true;
}

// A front-matter page number ("i", "xii") that page cleaning left before the
// page's first words.
const kLeadingFolio = /^[ivxlc]{1,6} (?=\p{Lu})/u;

// The first plausible heading of the first pages ({page, text} records).
export function headingFromPages(pages) {
  const sorted = [...(Array.isArray(pages) ? pages : [])].sort((a, b) => Number(a.page) - Number(b.page));
  for (const page of sorted) {
    const lines = String(page?.text ?? "")
      .split(/\r?\n/u)
      .map((l) => l.replace(/\s+/gu, " ").trim().replace(kLeadingFolio, ""))
      .filter(Boolean)
      .slice(0, 14);
    for (let i = 0; i < lines.length; i += 1) {
      if (!headingLine(lines[i])) continue;
      let heading = lines[i];
      const next = lines[i + 1];
      if (next && next.length < 40 && /\b(class|part|grade|standard|volume|vol)\b/iu.test(next)) heading += " " + next;
      return smartCase(heading);
    }
  }
  return "";
}

// The dialog's title chips, best first; `suggested` is the first. The
// import names a PDF by its document information or the largest type of
// its title page; a heading guessed from the stored page texts, which have
// lost their lines and running heads (and with them the title, leaving the
// author's name), is offered only where the import found no title.
export function titleSuggestions({ importTitle = "", heading = "", path = "" }) {
  const list = [];
  const add = (text, why) => {
    const value = String(text ?? "").trim();
    if (!value || list.some((s) => s.text.toLowerCase() === value.toLowerCase())) return;
    list.push({ text: value, why });
  };
  if (!looksLikeFileName(importTitle, path)) add(importTitle, "From the PDF");
  else add(heading, "First page heading");
  add(cleanFileTitle(path), "From the file name");
  if (!list.length) add(String(importTitle ?? "").trim() || "Untitled book", "Imported as");
  return { suggestions: list, suggested: list[0].text };
}

function phrase(words) {
  return words.map((w) => w.replace(/\(s\)$/u, "s?").replace(/ /gu, "\\s+")).join("|");
}

function countWhole(text, words) {
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}])(?:${phrase(words)})(?![\\p{L}\\p{N}])`, "giu");
  return (text.match(pattern) ?? []).length;
}

const kSubjects = [
  ["Biology", ["biology", "organism(s)", "taxonomy", "taxonomic", "photosynthesis", "ecology", "cell biology", "species", "genetics"]],
  ["Chemistry", ["chemistry", "chemical reaction(s)", "molecule(s)", "stoichiometry", "periodic table"]],
  ["Physics", ["physics", "mechanics", "electromagnetism", "thermodynamics", "quantum"]],
  ["Mathematics", ["mathematics", "algebra", "calculus", "geometry", "trigonometry"]],
  ["Computer Science", ["computer science", "programming", "software engineering", "algorithm(s)"]],
  ["History", ["history", "historical", "civilization(s)", "century", "dynasty"]],
  ["Law", ["constitutional law", "legal studies", "jurisprudence", "statutory", "court of law"]],
  ["Economics", ["economics", "macroeconomics", "microeconomics", "economic policy"]],
];

// The subject of a book from its kind, title, overview and first pages;
// "" when no subject clearly leads.
export function inferBookCategory(book, pages, type) {
  if (type === "fiction") return "Fiction";
  if (type === "comic") return "Comics";
  if (type === "interview") return "Interviews";
  const head = `${book?.title ?? ""}\n${book?.overview ?? ""}`;
  const body = (Array.isArray(pages) ? pages : []).map((p) => String(p?.text ?? "")).join("\n");
  const text = `${head}\n${body}`.slice(0, 60000);
  if (countWhole(head, ["interview preparation", "interview questions", "technical interview", "mock interview", "job interview"]) > 0) return "Interview Preparation";
  if (countWhole(text, ["interview question(s)", "technical interview", "mock interview", "job interview"]) >= 2) return "Interview Preparation";
  if (countWhole(head, ["workplace training", "office work", "office procedures", "employee handbook", "professional development"]) > 0) return "Professional Development";
  const scores = kSubjects.map(([name, words]) => [name, countWhole(text, words)]).sort((a, b) => b[1] - a[1]);
  const [top, second] = scores;
  return top[1] >= 2 && top[1] > second[1] ? top[0] : "";
}

// A saved subject, unless it is empty or "uncategorized".
export function savedSubject(category) {
  const text = String(category ?? "").trim();
  return text && text.toLowerCase() !== "uncategorized" ? text : "";
}
