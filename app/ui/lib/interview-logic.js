// Interview practice without the DOM: the suggested question count, the
// compiled profile within its budget, repeat detection over generated
// batches, the coaching request text and the score of a finished run.
export const kProfileBudget = 24000;
export const kMaxInterviewAnswer = 4000;
const kTechRoleWords = /\b(?:coding|programming|developer|software|engineer|architect|lead|devops|sre|qa|automation)\b/i;

export const kInterviewDifficulties = [
  ["mixed", "Mixed · easy to hard"],
  ["easy", "Easy"],
  ["medium", "Medium"],
  ["hard", "Hard"],
  ["very_hard", "Very hard"],
  ["max", "Max"],
  ["madman", "Madman · extreme"],
];

export const kCoachingRequests = [
  ["💡 Layman explanation", "Can you explain this question in simple layman terms with an analogy?"],
  ["🌟 Real-world example", "Can you give a concrete real-world example of how this is used?"],
  ["❓ What if they ask follow-up?", "What tricky follow-up questions might an interviewer ask about this, and how should I respond?"],
];

export function interviewHistoryKey(bookId) {
  return "tessaline.interview-history." + (bookId ?? "null");
}

export function interviewActiveKey(bookId) {
  return "tessaline.interview-active." + (bookId ?? "nobook");
}

export function interviewProfileKey(bookId) {
  return "tessaline.interview-profile." + bookId;
}

export function suggestedInterviewCount(role, technologies) {
  const n = (technologies || []).length;
  if (n >= 6) return 8;
  if (n >= 3) return 6;
  return kTechRoleWords.test(String(role ?? "")) ? 6 : 8;
}

// A whole number from 1 to 15, else null.
export function interviewCount(text) {
  const raw = String(text ?? "").trim();
  const value = Number(raw);
  return raw !== "" && Number.isInteger(value) && value >= 1 && value <= 15 ? value : null;
}

function profileParts(p) {
  const parts = [];
  const add = (label, value) => {
    const text = String(value ?? "").trim();
    if (text) parts.push(`${label}: ${text}`);
  };
  add("Target Role", p.role);
  add("Seniority Level", p.seniority);
  add("Core Technologies & Skills", (p.technologies || []).join(", "));
  add("Qualifications / Education", (p.qualifications || []).join(", "));
  add("Candidate Summary", p.summary);
  const job = String(p.jobDescription ?? "").trim();
  if (job) parts.push(`Target Job Description / Requirements:\n${job}`);
  return parts;
}

// The profile text sent to the tutor; the resume fills what room is left.
export function compileProfile(p) {
  const parts = profileParts(p);
  const resume = String(p.resumeText ?? "");
  if (resume.trim()) {
    const room = kProfileBudget - parts.join("\n\n").length;
    if (room > 100) parts.push(`Resume Excerpt:\n${resume.slice(0, room)}`);
  }
  return parts.join("\n\n");
}

// What `recommend_interview_count` gets: the non-empty fields, one a line.
export function recommendationProfile(p) {
  const lines = [p.role, p.seniority, (p.technologies || []).join(", "), (p.qualifications || []).join(", "), p.summary, p.jobDescription, p.resumeText]
    .map((v) => String(v ?? "").trim())
    .filter(Boolean);
  return lines.join("\n").slice(0, kProfileBudget);
}

export function questionKey(text) {
  return String(text ?? "")
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();
}

// The questions asked in the ten newest results, at most 40.
export function previousInterviewQuestions(history) {
  const out = [];
  for (const result of (history || []).filter((r) => r && !r.deleted).slice(0, 10)) {
    for (const entry of result.review || []) {
      if (out.length >= 40) return out;
      if (entry && entry.question) out.push(String(entry.question));
    }
  }
  return out;
}

// A batch repeats when a question equals an earlier one (of the history or
// the batch) or a non-empty model answer equals an earlier one of the batch.
export function isRepeatedBatch(batch, previous) {
  const seen = new Set((previous || []).map(questionKey));
  const answers = new Set();
  for (const item of batch || []) {
    const q = questionKey(item.question);
    if (seen.has(q)) return true;
    seen.add(q);
    const a = questionKey(item.model_answer);
    if (a) {
      if (answers.has(a)) return true;
      answers.add(a);
    }
  }
  return false;
}

// The request for the coach: the last three turns of this question as
// context, then the current request, all within 2,000 characters.
export function coachingRequest(turns, query) {
  const earlier = (turns || []).slice(-3);
  if (!earlier.length) return String(query).slice(0, 2000);
  const lines = earlier.map((t) => `Learner: ${t.query}\nCoach: ${t.reply}`).join("\n");
  const text = `Earlier discussion:\n${lines.slice(-1200)}\n\nCurrent request: ${query}`;
  return text.slice(0, 2000);
}

// The run's score: null in study mode or when nothing was graded, else the
// rounded mean over every result with a missing score counted as 0.
export function interviewScore(results, mode) {
  const kept = (results || []).filter(Boolean);
  const graded = kept.filter((r) => Number.isFinite(r.score));
  if (mode === "tutor" || mode === "study" || !graded.length) return null;
  const sum = kept.reduce((total, r) => total + (Number.isFinite(r.score) ? r.score : 0), 0);
  return Math.round(sum / kept.length);
}

export function interviewBestText(best, score) {
  const difference = score - best;
  const sign = difference > 0 ? "+" : "";
  const tail =
    difference > 0 ? "New personal best!" : difference === 0 ? "You matched your best." : "Keep practising; you can improve on your next attempt.";
  return `Previous best: ${best} / 100 · ${sign}${difference} points. ${tail}`;
}

export function difficultyText(difficulty) {
  return String(difficulty ?? "").replace("_", " ");
}
