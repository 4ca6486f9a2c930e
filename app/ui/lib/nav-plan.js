// What a spoken navigation command means, decided from its command words and
// the book's outline: a jump, something to say, the contents, a book search
// or a passage search. The navigation layer carries the plan out.
import { sentenceQuery } from "./nav-words.js";

const kBackWords = /\b(?:back|backward|backwards|before|earlier|previous|behind|rewind)\b/u;
export const kHelpText = "Try “skip 5 pages”, “go back 3 pages”, “go to page 40”, or “jump to” a topic.";

function kindHas(section, word) {
  return String(section?.kind ?? "").toLowerCase().includes(word);
}

function smallest(sections, page, accept = () => true) {
  let best = null;
  for (const s of sections) {
    if (!accept(s) || !(s.start_page <= page && page <= s.end_page)) continue;
    if (!best || s.end_page - s.start_page < best.end_page - best.start_page) best = s;
  }
  return best;
}

function chapters(sections) {
  return sections.filter((s) => kindHas(s, "chapter")).sort((a, b) => a.start_page - b.start_page);
}

// A chapter title reduced for comparison: lower-case letters, digits and
// spaces, without "chapter" and "the".
export function cleanChapterTitle(title) {
  return String(title ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9 ]+/gu, " ")
    .split(/\s+/u)
    .filter((w) => w && w !== "chapter" && w !== "the")
    .join(" ");
}

// The chapters whose title matches the spoken words X.
export function matchChapters(sections, wanted) {
  const x = cleanChapterTitle(wanted);
  if (!x) return [];
  return chapters(sections).filter((s) => {
    const title = cleanChapterTitle(s.title);
    const lead = /^(\d+)\s*(.*)$/u.exec(title);
    const bare = lead ? lead[2] : title;
    if (title === x || bare === x) return true;
    if (/^\d+$/u.test(x) && lead && lead[1] === x) return true;
    return x.length >= 4 && bare.includes(x);
  });
}

function topicPlan(ctx, label) {
  const { sections, page } = ctx;
  const chapter = smallest(sections, page, (s) => kindHas(s, "chapter"));
  const lessons = sections
    .filter((s) => ["lesson", "section", "topic"].some((w) => kindHas(s, w)))
    .filter((s) => !chapter || (s.start_page >= chapter.start_page && s.start_page <= chapter.end_page))
    .sort((a, b) => a.start_page - b.start_page);
  const containing = lessons.filter((s) => s.start_page <= page && page <= s.end_page).length;
  const startingHere = lessons.filter((s) => s.start_page === page).length;
  if (containing > 1 || startingHere > 1) {
    return { kind: "say", text: "There are multiple topics on this page. Please choose the next one in Contents." };
  }
  const next = lessons.find((s) => s.start_page > page);
  if (!next) return { kind: "say", text: "I cannot locate the next topic in this chapter. Please choose it in Contents." };
  const name = label(next);
  return { kind: "jump", page: next.start_page, sub: name, say: `Moving to ${name}.` };
}

function previousChapterPlan(ctx, label) {
  const list = chapters(ctx.sections);
  let current = null;
  for (const s of list) if (s.start_page <= ctx.page && ctx.page <= s.end_page && (!current || s.start_page > current.start_page)) current = s;
  const before = current ? current.start_page : ctx.page;
  const earlier = list.filter((s) => s.start_page < before);
  const target = earlier[earlier.length - 1];
  if (!target) return { kind: "say", text: "I could not find an earlier chapter in this book." };
  return { kind: "jump", page: target.start_page, verb: "Going back to", say: `Going back to ${label(target)}.` };
}

function nextChapterPlan(ctx, label) {
  const target = chapters(ctx.sections).find((s) => s.start_page > ctx.page);
  if (!target) return { kind: "say", text: "I could not find a next chapter in this book." };
  return { kind: "jump", page: target.start_page, say: `Skipping to ${label(target)}.` };
}

const kPageMoves = /\b(?:go|jump|turn|flip|open|take|skip|move|show)\b/u;
const kTalked =
  /\bwhere (?:we|you|i)(?: were| was)? (?:talked|talking|discussed|discussing|spoke|speaking|explained|explaining|covered|learned|read) about (.+)$/u;
const kExplained = /\bwhere (?:you|we) (?:explained|discussed|covered) (.+)$/u;
const kGeneric =
  /^(?:skip|jump|go|take me|turn|flip|move|head)(?: (back|ahead|forward|straight|right))? to(?: the)?(?: (?:part|section|chapter|topic|bit))?(?: (?:about|on|where|with))? (.+)$/u;

function backToSpotPlan(words, ctx) {
  const starts = /^(?:go back|take me back)\b/u.test(words) || /^(?:go )?back to where i (?:was|left off|stopped)\b/u.test(words);
  if (!starts || / to (?!where\b)/u.test(words)) return null;
  const trail = Array.isArray(ctx.trail) ? ctx.trail : [];
  for (let i = trail.length - 1; i >= 0; i -= 1) {
    const entry = trail[i];
    if (entry && Number(entry.page) > 0 && Number(entry.page) !== ctx.page) {
      return { kind: "jump", page: Number(entry.page), verb: "Going back to" };
    }
  }
  return { kind: "say", text: "There is no earlier spot to go back to yet." };
}

function genericPlan(words, ctx, label) {
  const match = kGeneric.exec(words);
  if (!match) return null;
  const back = match[1] === "back";
  const wanted = match[2]
    .split(" ")
    .filter((w) => w !== "please" && w !== "now" && w !== "again")
    .join(" ")
    .trim();
  if (!wanted) return { kind: "say", text: kHelpText };
  if (/\bchapter\b/u.test(words)) {
    const found = matchChapters(ctx.sections, wanted);
    const x = cleanChapterTitle(wanted);
    if (found.length === 1) {
      return { kind: "jump", page: found[0].start_page, verb: back ? "Going back to" : "Jumping to", say: `Going to ${label(found[0])}.` };
    }
    if (found.length > 1) return { kind: "say", text: `There are several chapters matching ${x}. Please choose one in Contents.` };
    return { kind: "say", text: `I couldn't find a chapter called ${x}. Please choose one in Contents.` };
  }
  return { kind: "search", query: wanted, behind: back, talked: false, miss: `I couldn't find ${wanted} in this book.`, found: "generic" };
}

// The plan of one spoken command. `ctx`: {page (current), sections, trail};
// `label` names a section.
export function planNavCommand(words, ctx, label = (s) => String(s.title ?? "")) {
  const text = String(words ?? "");
  const context = { page: Math.max(1, Number(ctx?.page) || 1), sections: Array.isArray(ctx?.sections) ? ctx.sections : [], trail: ctx?.trail };
  if (/\b(?:next (?:topic|section|lesson)|skip (?:this |the )?topic)\b/u.test(text)) return topicPlan(context, label);
  if (/\b(?:previous|last|preceding) chapter\b/u.test(text)) return previousChapterPlan(context, label);
  if (/\b(?:next chapter|skip (?:this |the )?chapter)\b/u.test(text)) return nextChapterPlan(context, label);
  const passage = sentenceQuery(text);
  if (passage !== null) return { kind: "passage", query: passage };
  if (/\bcontents\b/u.test(text)) return { kind: "contents", say: "Here are the contents." };
  const pageNumber = /\bpage (?:number )?(\d+)\b/u.exec(text);
  if (pageNumber && !/\bpages\b/u.test(text) && kPageMoves.test(text)) {
    return { kind: "jump", page: Number(pageNumber[1]), verb: "Jumping to" };
  }
  const count = /\b(\d+) (?:more )?pages?\b/u.exec(text);
  if (count) {
    const n = Number(count[1]);
    const back = kBackWords.test(text);
    const dir = back ? "back" : "ahead";
    return {
      kind: "jump",
      page: context.page + (back ? -n : n),
      sub: `${n} ${n === 1 ? "page" : "pages"} ${dir} · narration picks up here`,
    };
  }
  if (/\b(?:next page|page forward|forward a page|skip page|skip (?:the|this) page)\b/u.test(text)) {
    return { kind: "jump", page: context.page + 1 };
  }
  if (/\b(?:previous page|last page|page back|back a page)\b/u.test(text)) return { kind: "jump", page: context.page - 1 };
  const talked = kTalked.exec(text) || kExplained.exec(text);
  if (talked) {
    const x = talked[1].trim();
    return { kind: "search", query: x, behind: true, talked: true, miss: `I couldn't find where we talked about ${x} in this book.`, found: "talked" };
  }
  const spot = backToSpotPlan(text, context);
  if (spot) return spot;
  const generic = genericPlan(text, context, label);
  if (generic) return generic;
  return { kind: "say", text: kHelpText };
}

// The jump options of a search hit on `page`.
export function searchHitJump(plan, page) {
  if (plan.found === "talked") {
    return { verb: "Going back to", say: `Going back to page ${page}, where we talked about ${plan.query}.`, sub: `Where we talked about “${plan.query}”` };
  }
  return { sub: `Found “${plan.query}” on page ${page}` };
}
