// Notes leaving the program: the Markdown text, a safe file name, the two
// print documents (every outside text escaped), the page runs the Study PDF
// reads, and the material and signature of generated study notes.
import { escapeHtml } from "./escape.js";
import { isPlaceholder, noteOrder, noteText } from "./page-notes.js";
import { ownValue } from "./own-key.js";
import { cutText } from "./text-cut.js";

export const kStudyPdfPageLimit = 150;
const kRunSpan = 30;

// A file name from a title: no \ / : * ? " < > |, white space collapsed, at
// most 80 characters, "notes" when nothing is left.
export function safeName(title) {
  const clean = String(title ?? "")
    .replace(/[\\/:*?"<>|]/gu, "")
    .replace(/\s+/gu, " ")
    .trim();
  const name = cutText(clean, 80).trim();
  return name || "notes";
}

const oneLine = (text) => String(text ?? "").replace(/\r?\n/gu, " ");

// The Markdown export, line by line.
export function notesMarkdown({ title, category, scope, date, groups }) {
  const lines = [`# ${title} — study notes`, "", `${category || "Notes"} · ${scope} · exported ${date} from Quorindel`, ""];
  for (const group of groups) {
    lines.push(group.range ? `## ${group.title} (${group.range})` : `## ${group.title}`, "");
    for (const note of group.notes) {
      const where = note.own ? ` _(p. ${note.page}, my note)_` : ` _(p. ${note.page})_`;
      lines.push(`- ${note.starred ? "★ " : ""}${oneLine(noteText(note))}${where}`);
      if (note.own && note.source && note.source.text) lines.push(`  > ${oneLine(note.source.text)}`);
      for (const qa of note.qa ?? []) lines.push(`  - **Q:** ${oneLine(qa.q)}`, `    **A:** ${oneLine(qa.a)}`);
    }
    lines.push("");
  }
  return lines.join("\n");
}

// The export popover's summary.
export function exportSummary(scopeLabel, groups) {
  const notes = groups.reduce((n, g) => n + g.notes.length, 0);
  if (!notes) return "No notes in this selection yet.";
  const qa = groups.reduce((n, g) => n + g.notes.reduce((m, note) => m + (note.qa?.length ?? 0), 0), 0);
  let text = `${scopeLabel} · ${notes} ${notes === 1 ? "note" : "notes"}`;
  if (qa) text += ` · ${qa} Q&A`;
  if (groups.length > 1) text += ` across ${groups.length} chapters`;
  return text;
}

const kPrintStyle =
  "@page{size:A4;margin:18mm}body{font:12pt/1.55 Georgia,'Times New Roman',serif;color:#1c1b19}" +
  "h1{font-size:22pt;margin:0 0 4pt}h2{font-size:14pt;margin:18pt 0 6pt}" +
  ".meta,.where,.range{font:9pt system-ui,sans-serif;color:#6b675f}.star{color:#E07A2F}" +
  "blockquote{border-left:3px solid #E07A2F;margin:6pt 0;padding-left:8pt;color:#4a463f}" +
  ".qa{background:#f6efe6;border-radius:4pt;padding:6pt 8pt;margin:6pt 0}li{margin:0 0 8pt}";

function noteItemHtml(note) {
  const star = note.starred ? '<span class="star">★ </span>' : "";
  const where = `<span class="where">${note.own ? `p. ${note.page}, my note` : `p. ${note.page}`}</span>`;
  let html = `<li>${star}${escapeHtml(noteText(note))} ${where}`;
  if (note.own && note.source && note.source.text) html += `<blockquote>${escapeHtml(note.source.text)}</blockquote>`;
  for (const qa of note.qa ?? []) {
    html += `<div class="qa"><p><strong>Q</strong> ${escapeHtml(qa.q)}</p><p><strong>A</strong> ${escapeHtml(qa.a)}</p></div>`;
  }
  return html + "</li>";
}

// The notes print document.
export function notesPrintHtml({ title, scope, date, groups }) {
  let body = `<h1>${escapeHtml(title)}</h1><p class="meta">Study notes · ${escapeHtml(scope)} · exported ${escapeHtml(date)} from Quorindel</p>`;
  for (const group of groups) {
    body += `<h2>${escapeHtml(group.title)} <span class="range">${escapeHtml(group.range)}</span></h2><ul>`;
    for (const note of group.notes) body += noteItemHtml(note);
    body += "</ul>";
  }
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)} — notes</title><style>${kPrintStyle}</style></head><body>${body}</body></html>`;
}

// --- the Study PDF ---------------------------------------------------------------------

// The noted pages in order, at most 150: {pages, limited}.
export function studyPdfPages(notes) {
  const pages = [...new Set((notes ?? []).map((n) => Number(n.page)).filter((p) => p > 0))].sort((a, b) => a - b);
  return { pages: pages.slice(0, kStudyPdfPageLimit), limited: pages.length > kStudyPdfPageLimit };
}

// The `source_pages` calls for the pages: runs [first, last] where each run
// starts at the first unread page and takes the pages less than 30 after it.
export function studyPdfRuns(pages) {
  const runs = [];
  for (const page of pages) {
    const last = runs[runs.length - 1];
    if (last && page - last[0] < kRunSpan) last[1] = page;
    else runs.push([page, page]);
  }
  return runs;
}

// Which sentence of a page each note marks: [{note, number, mark}] where
// mark is a sentence index or -1.
export function studyPdfMarks(page, sentences, notes, matchSentence) {
  return notes
    .filter((n) => n.page === page)
    .sort(noteOrder)
    .map((note, i) => {
      let mark = -1;
      if (note.source && note.source.page === page && note.source.text) {
        mark = sentences.findIndex((s) => s.trim() === String(note.source.text).trim());
        if (mark < 0) mark = sentences.findIndex((s) => s.includes(String(note.source.text).trim()));
      }
      if (mark < 0) {
        const best = matchSentence([{ page, sentences }], noteText(note));
        if (best) mark = sentences.indexOf(best.sentence);
      }
      return { note, number: i + 1, mark };
    });
}

const kStudyStyle =
  "@page{size:A4 landscape;margin:10mm}body{margin:0;font:10.5pt/1.5 Georgia,serif;color:#1c1b19}" +
  ".sheet{height:186mm;display:grid;grid-template-columns:1fr 1fr;gap:8mm;page-break-after:always;break-after:page}" +
  ".half{display:flex;flex-direction:column;overflow:hidden}.half h2{font:600 10pt system-ui,sans-serif;margin:0 0 4mm}" +
  ".half .body{flex:1}.foot{font:8pt system-ui,sans-serif;color:#6b675f}mark{background:#fbe3cf}" +
  "sup{color:#E07A2F;font:700 7pt system-ui,sans-serif}.cover{height:186mm;display:flex;flex-direction:column;" +
  "justify-content:center;page-break-after:always;break-after:page}.cover h1{font-size:24pt}.star{color:#E07A2F}" +
  ".qa{background:#f6efe6;padding:3pt 6pt;margin:3pt 0}";

// The Study PDF document: `sheets` [{page, sentences, marks, section}].
export function studyPdfHtml({ title, scope, date, sheets }) {
  const count = sheets.length;
  let body = `<section class="cover"><h1>${escapeHtml(title)}</h1><p class="foot">Study PDF · ${escapeHtml(scope || "Notes")} · ${count} ${count === 1 ? "page" : "pages"} · exported ${escapeHtml(date)} from Quorindel</p></section>`;
  for (const sheet of sheets) {
    let left = "";
    if (!sheet.sentences.length) left = "<p>This page has no extractable text.</p>";
    sheet.sentences.forEach((sentence, i) => {
      const numbers = sheet.marks.filter((m) => m.mark === i).map((m) => m.number);
      left += numbers.length
        ? `<mark>${escapeHtml(sentence)}</mark><sup>${numbers.join(",")}</sup> `
        : `${escapeHtml(sentence)} `;
    });
    let right = "<ol>";
    for (const { note } of sheet.marks) {
      right += `<li>${note.starred ? '<span class="star">★ </span>' : ""}${escapeHtml(noteText(note))}${note.own ? ' <span class="foot">my note</span>' : ""}`;
      for (const qa of note.qa ?? []) right += `<div class="qa"><strong>Q</strong> ${escapeHtml(qa.q)}<br><strong>A</strong> ${escapeHtml(qa.a)}</div>`;
      right += "</li>";
    }
    right += "</ol>";
    const foot = escapeHtml(title) + (sheet.section ? ` · ${escapeHtml(sheet.section)}` : "");
    body +=
      `<section class="sheet"><div class="half"><h2>PDF page ${sheet.page}</h2><div class="body">${left}</div><p class="foot">${foot}</p></div>` +
      `<div class="half"><h2>Notes · page ${sheet.page}</h2><div class="body">${right}</div><p class="foot">${sheet.page}</p></div></section>`;
  }
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)} — study PDF</title><style>${kStudyStyle}</style></head><body>${body}</body></html>`;
}

// --- generated study notes ----------------------------------------------------------------

const kLineLabel = { n: "Lesson", q: "Learner question", a: "Tutor answer" };

// The material of pages lo..hi: the distinct transcript entries, then the
// learner's own notes with their questions.
export function extractionMaterial(record, lo, hi) {
  const lines = [];
  const seen = new Set();
  for (const entry of record?.transcript ?? []) {
    if (!entry || !(entry.page >= lo && entry.page <= hi) || !String(entry.text ?? "").trim()) continue;
    const id = `${entry.k}|${entry.page}|${entry.key}|${entry.text}`;
    const label = ownValue(kLineLabel, entry.k);
    if (seen.has(id) || !label) continue;
    seen.add(id);
    lines.push(`${label} (page ${entry.page}): ${entry.text}`);
  }
  for (const note of (record?.notes ?? []).slice().sort(noteOrder)) {
    if (!note.own || note.deleted || isPlaceholder(note) || !(note.page >= lo && note.page <= hi)) continue;
    let line = `Saved note (page ${note.page}): ${noteText(note)}`;
    for (const qa of note.qa ?? []) line += `\nLearner question: ${qa.q}\nTutor answer: ${qa.a}`;
    lines.push(line);
  }
  return lines.join("\n");
}

// Lower-case hex SHA-256 of the text's UTF-8 bytes (Web Crypto).
export async function signatureOf(text) {
  const bytes = new TextEncoder().encode(String(text));
  const digest = await globalThis.crypto.subtle.digest("SHA-256", bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// The parts to extract for a range: the chosen chapter, or every chapter
// overlapping the whole book, or one "Studied material" part.
export function extractionParts({ scope, chapter, sections, lo, hi }) {
  if (scope === "chapter") return chapter ? [{ title: chapter.title, lo: Math.max(lo, chapter.start_page), hi: Math.min(hi, chapter.end_page) }] : [];
  const chapters = (sections ?? [])
    .filter((s) => String(s.kind ?? "").toLowerCase().includes("chapter") && s.end_page >= lo && s.start_page <= hi)
    .sort((a, b) => a.start_page - b.start_page);
  if (!chapters.length) return [{ title: "Studied material", lo, hi }];
  return chapters.map((s) => ({ title: s.title, lo: Math.max(lo, s.start_page), hi: Math.min(hi, s.end_page) }));
}
