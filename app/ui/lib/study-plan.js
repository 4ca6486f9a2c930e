// The study plan of a book and the time estimate made from it. A plan sets
// daily hours, a deadline or a "Mad Max" sprint, the share of time kept for
// questions and practice, whether to explain from the basics, and which
// chapters are left out or already known. The estimate is a rough planning
// range, not a measure of mastery.

import { kStyleIds } from "./modes.js";
import { offeredSections } from "./library.js";

const kDayMs = 86400000;

export function defaultBookPlan() {
  return {
    configured: true,
    madMax: false,
    hoursPerDay: 1,
    practicePercent: 30,
    fromZero: false,
    knownAction: "skip",
    deadline: "",
    excluded: {},
    known: {},
  };
}

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// A stored value as a plan: the stored members over the defaults.
export function acceptPlan(raw) {
  const plan = defaultBookPlan();
  if (!isObject(raw)) return plan;
  Object.assign(plan, raw);
  if (!isObject(plan.excluded)) plan.excluded = {};
  if (!isObject(plan.known)) plan.known = {};
  return plan;
}

export function sectionKey(section) {
  return `${section.start_page}-${section.end_page}`;
}

// Minutes of narration per source page for a style, before the speed.
export function modeMinutesPerPage(style, fromZero = false, speed = 1) {
  const id = String(style || "brief").toLowerCase();
  let rate;
  if (id.includes("brief") || id === "casual" || id === "key_points") rate = 1.4;
  else if (id.includes("detailed") || id === "deep") rate = 4.8;
  else if (id.includes("analogy") || id === "example") rate = 3.0;
  else if (id.includes("revision") || id === "exam" || id === "plain") rate = 2.2;
  else if (id.includes("story")) rate = 2.8;
  else rate = 2.6;
  if (fromZero) rate *= 1.35;
  return rate / narrationSpeed(speed);
}

// The stored narration speed as the estimate uses it: 1 when unreadable,
// never below 0.7.
export function narrationSpeed(value) {
  const speed = value === null || value === undefined || value === "" ? NaN : Number(value);
  return Number.isFinite(speed) ? Math.max(0.7, speed) : 1;
}

export function formatDurationMinutes(minutes) {
  const total = Math.max(0, Math.round(Number(minutes) || 0));
  if (total < 60) return `${total}m`;
  const h = Math.floor(total / 60);
  const m = total % 60;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

export function isJunkChapterTitle(title) {
  const text = String(title ?? "").trim();
  if (!text) return true;
  if (/\.(?:pdf|indd|pmd|qxd)$/i.test(text)) return true;
  if (/^[A-Za-z]{2,6}\d{2,4}$/.test(text)) return true;
  return /^\d+$/.test(text);
}

export function filterRealSections(sections) {
  return offeredSections(sections).filter((s) => !isJunkChapterTitle(s.title));
}

export function dedupeSectionsForPlan(sections) {
  const real = filterRealSections(sections);
  const kind = (s) => String(s.kind ?? "").toLowerCase();
  const chapters = real.filter((s) => kind(s) === "chapter");
  if (chapters.length) return chapters;
  const units = real.filter((s) => ["unit", "part", "module"].includes(kind(s)));
  return units.length ? units : real;
}

function positiveHours(value) {
  const hours = value === "" || value === null || value === undefined ? NaN : Number(value);
  return Number.isFinite(hours) && hours > 0 ? hours : null;
}

// End of the deadline day (23:59:59 local time), or null for no valid date.
export function deadlineEnd(deadline) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(deadline ?? ""));
  if (!match) return null;
  const end = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 23, 59, 59);
  return Number.isNaN(end.getTime()) ? null : end.getTime();
}

// Sums of fractional rates are kept to a micro-minute so that 140 ÷ 0.7
// reads as the 200 it is.
function tidy(value) {
  return Math.round(value * 1e6) / 1e6;
}

// context: {activeStudyMode, speed, now}
export function computeBookEta(book, sections, currentPage, plan, context = {}) {
  const p = acceptPlan(plan);
  const now = context.now ?? Date.now();
  const speed = context.speed ?? 1;
  const planSections = dedupeSectionsForPlan(sections);
  const totalPages = Math.max(1, Number(book?.page_count) || 0);
  const style = book?.mode || context.activeStudyMode || "casual";
  const fullRate = modeMinutesPerPage(style, Boolean(p.fromZero), speed);
  const briefRate = modeMinutesPerPage(kStyleIds.brief, false, speed);
  const current = Math.max(1, Number(currentPage) || Number(book?.progress_page) || 1);

  let listening = 0;
  if (planSections.length) {
    for (const s of planSections) {
      const key = sectionKey(s);
      if (p.excluded[key]) continue;
      const start = Number(s.start_page);
      const end = Number(s.end_page);
      const pages = Math.max(1, end - start + 1);
      let left = pages;
      if (current > end) left = 0;
      else if (current > start) left = end - current + 1;
      if (p.known[key]) {
        if (p.knownAction !== "skip") listening += left * briefRate;
      } else listening += left * fullRate;
    }
  } else {
    listening = Math.max(0, totalPages - current + 1) * fullRate;
  }
  listening = tidy(listening);
  const practiceValue = Number(p.practicePercent ?? 30);
  const practice = Math.min(80, Math.max(0, Number.isFinite(practiceValue) ? practiceValue : 30));
  const remaining = tidy(listening / (1 - practice / 100));

  const hours = positiveHours(p.hoursPerDay);
  const deadline = deadlineEnd(p.deadline);
  const hasPlan = Boolean(p.configured) && Boolean(p.madMax || deadline !== null || hours !== null);
  let daily = 0;
  let revisionDays = 0;
  if (hasPlan && remaining > 0) {
    if (p.madMax) {
      daily = Math.max(300, Math.round(60 * (hours ?? 5)));
    } else if (deadline !== null && hours === null) {
      const available = Math.max(1, Math.ceil((deadline - now) / kDayMs));
      const needed = Math.max(1, Math.ceil(remaining / 60));
      if (needed <= available) {
        daily = 60;
        revisionDays = available - needed;
      } else daily = Math.max(60, Math.ceil(remaining / available));
    } else {
      daily = Math.round(Math.min(14, Math.max(0.25, hours ?? 1)) * 60);
    }
  }
  const donePct = Math.min(100, Math.max(0, Math.round((100 * Math.max(0, current - 1)) / totalPages)));
  return {
    hasPlan,
    donePct,
    estDaysAt1h: remaining <= 0 ? 0 : Math.max(1, Math.ceil(remaining / 60)),
    remainingMinutes: remaining,
    listeningMinutes: listening,
    practicePercent: practice,
    totalHoursText: formatDurationMinutes(remaining),
    dailyText: formatDurationMinutes(daily),
    dailyMinutes: daily,
    revisionDays,
    minDays: daily > 0 ? Math.ceil((0.7 * remaining) / daily) : 0,
    maxDays: daily > 0 ? Math.ceil((1.3 * remaining) / daily) : 0,
    deadlineDays: deadline === null ? null : Math.max(0, Math.ceil((deadline - now) / kDayMs)),
  };
}

// --- the pills and the dialog's texts ------------------------------------------------

// "3–5", or "1" when both ends are the same day.
export function dayRangeText(minDays, maxDays) {
  return minDays === maxDays ? `${minDays}` : `${minDays}–${maxDays}`;
}

export function etaPillText(eta, madMax) {
  if (!eta.hasPlan) return eta.donePct === 0 ? "Set ETA" : `Set ETA · ${eta.donePct}%`;
  const bolt = madMax ? "⚡ " : "";
  if (eta.remainingMinutes <= 0) return bolt + "ETA · Done";
  return `${bolt}Est. ${dayRangeText(eta.minDays, eta.maxDays)}d · ${eta.dailyText}/day`;
}

export function etaPillTitle(eta) {
  return (
    "Rough planning range (±30%, not a statistical confidence interval) for this book, based on source pages and style. " +
    `${eta.practicePercent}% of study time reserved for questions, notes and practice. Not a measure of mastery or exam readiness.`
  );
}

// The dialog's headline and the line under it.
export function planHeadline(eta, plan) {
  if (!eta.hasPlan) {
    return {
      days: eta.remainingMinutes <= 0 ? "Completed (100%)" : `Est. ${eta.totalHoursText} left (~${eta.estDaysAt1h}d at 1h/day)`,
      date: `${eta.donePct}% done · Pick a deadline, daily hours, or Mad Max sprint below.`,
    };
  }
  if (eta.remainingMinutes <= 0) {
    return { days: "All selected chapters covered", date: "Include chapters below to calculate a new ETA." };
  }
  const unit = eta.maxDays === 1 ? "day" : "days";
  let days = `${eta.dailyText}/day · approximately ${dayRangeText(eta.minDays, eta.maxDays)} ${unit}`;
  if (eta.revisionDays > 0) days += ` + ${eta.revisionDays}d revision`;
  let date =
    `Rough estimate for this book: ${formatDurationMinutes(eta.listeningMinutes)} listening, with ${eta.practicePercent}% ` +
    "of study time reserved for questions, notes and practice. Recalculate as you progress.";
  if (eta.deadlineDays !== null && deadlineEnd(plan?.deadline) !== null) {
    date += eta.maxDays > eta.deadlineDays ? " Your target date may need more study time." : " Current estimate fits your target date.";
  }
  return { days, date };
}

// --- the dialog's controls, as changes of a plan ------------------------------------------

export function clampHours(value) {
  const hours = Number(value);
  return Math.min(14, Math.max(0.25, Number.isFinite(hours) ? hours : 1));
}

export function toggleMadMax(plan) {
  const next = { ...plan, madMax: !plan.madMax };
  if (next.madMax) {
    Object.assign(next, { fromZero: true, deadline: "", hoursPerDay: 5, configured: true });
  } else {
    next.hoursPerDay = "";
    next.configured = deadlineEnd(next.deadline) !== null;
  }
  return next;
}

// "14d", "30d", "3m": the calendar date (universal time) that many days on.
export function deadlineShortcut(plan, days, now = Date.now()) {
  const deadline = new Date(now + days * kDayMs).toISOString().slice(0, 10);
  return { ...plan, deadline, madMax: false, configured: true };
}

export function setHoursPerDay(plan, text) {
  const value = String(text ?? "").trim();
  return { ...plan, hoursPerDay: value === "" ? 1 : clampHours(value), madMax: false, configured: true };
}

export function setPracticePercent(plan, text) {
  const value = Number(text);
  return { ...plan, practicePercent: Math.min(80, Math.max(0, Number.isFinite(value) ? value : 0)) };
}

export function setDeadline(plan, date) {
  const deadline = String(date ?? "");
  if (deadline) return { ...plan, deadline, madMax: false, configured: true };
  return { ...plan, deadline: "", configured: positiveHours(plan.hoursPerDay) !== null };
}

export function clearEta(plan) {
  return { ...plan, deadline: "", hoursPerDay: "", madMax: false, configured: false };
}

export function toggleSectionFlag(plan, field, section) {
  const key = sectionKey(section);
  const flags = { ...(plan[field] ?? {}) };
  if (flags[key]) delete flags[key];
  else flags[key] = true;
  return { ...plan, [field]: flags };
}

// Where "Start studying" begins: the first listed section neither left out
// nor known-and-skipped, or null for the whole book.
export function firstStudySection(sections, plan) {
  const p = acceptPlan(plan);
  for (const s of dedupeSectionsForPlan(sections)) {
    const key = sectionKey(s);
    if (p.excluded[key]) continue;
    if (p.known[key] && p.knownAction === "skip") continue;
    return s;
  }
  return null;
}
