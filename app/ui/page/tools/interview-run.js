// Interview Studio's practice run: questions read aloud, answers by voice
// or typing, coaching, grading and the final review.
import {
  coachingRequest,
  difficultyText,
  interviewBestText,
  interviewHistoryKey,
  interviewScore,
  kCoachingRequests,
  kMaxInterviewAnswer,
  questionKey,
} from "../../lib/interview-logic.js";
import { liveResults } from "../../lib/quiz-results.js";
import { interviewSpeechAction } from "../../lib/voice-answer.js";
import { el, fire, commands } from "../base/base.js";
import { button, errorLine, hotkeyText, localDate, nextSpeechId, quietCall, randomId, requestSync, writeScoped } from "./study-tools.js";
import { clearActive, closeInterview, head, kMicPhases, live, readInterviewHistoryRaw, saveActive, session } from "./interview.js";
import { renderInterviewSetup } from "./interview-setup.js";
import { cutText } from "../../lib/text-cut.js";

// --- the run -----------------------------------------------------------------------------

export function isStudy(s) {
  return s.mode === "study" || s.mode === "tutor";
}

function keyText() {
  return hotkeyText("X");
}

function metaLine(s, item) {
  const page = item.page ? `Source: PDF page ${item.page} · ` : "";
  return `${page}${difficultyText(s.difficulty)}${s.role ? ` · ${s.role}` : ""}`;
}

function techBadges(item) {
  const row = el("div", "interview-chip-row");
  for (const tech of Array.isArray(item.technologies) ? item.technologies : []) row.append(el("span", "chip", String(tech)));
  return row;
}

export function showInterviewQuestion(s = session()) {
  if (!live(s)) return;
  if (s.index >= s.items.length) return finishInterview(s);
  quietCall(commands.setQuizInput, { active: false });
  s.phase = "question-speaking";
  const item = s.items[s.index];
  const n = s.items.length;
  const progress = el("progress", "interview-progress");
  progress.max = 1;
  progress.value = s.index / n;
  s.message = el("p", "secondary interview-message");
  s.answerArea = el("div", "interview-answer");
  s.coachArea = el("div", "interview-coach");
  const foot = el("div", "interview-actions");
  const skip = button("Skip", "btn", { "data-interview": "skip" });
  skip.addEventListener("click", () => skipInterviewQuestion(s));
  const finish = button(isStudy(s) ? "Finish studying" : "Finish and review", "btn", { "data-interview": "finish" });
  finish.addEventListener("click", () => finishInterview(s));
  foot.append(skip, finish);
  s.panel.replaceChildren(
    head(s, null, `Question ${s.index + 1} of ${n}`),
    progress,
    techBadges(item),
    el("p", "interview-question", item.question),
    el("p", "secondary", metaLine(s, item)),
    s.message,
    s.answerArea,
    s.coachArea,
    foot,
  );
  saveActive(s);
  if (isStudy(s)) {
    s.phase = "awaiting";
    s.answerArea.append(interviewAnswerDetails(item));
    s.results[s.index] = { ...item, tutor: true };
    saveActive(s);
    s.answerArea.append(coachingButtons(s));
    const next = button(s.index === n - 1 ? "See results" : "Next question →", "btn primary", { "data-interview": "next" });
    next.addEventListener("click", () => nextInterviewQuestion(s));
    s.answerArea.append(next);
    const analogy = item.analogy ? ` For example: ${item.analogy}.` : "";
    speakInterview(s, `Question ${s.index + 1}. ${item.question}. In layman terms: ${item.layman_explanation}.${analogy} Professional answer: ${item.model_answer}`);
    return;
  }
  s.message.textContent = "Listen to the question…";
  speakInterview(s, `Question ${s.index + 1}. ${item.question}`);
  const done = s.results[s.index];
  if (done && done.answer) {
    s.phase = "feedback";
    if (s.mode === "mock") renderInterviewMockRecorded(s);
    else renderInterviewFeedback(s);
    return;
  }
  interviewQuestionSpoken(s);
}

function coachingButtons(s) {
  const row = el("div", "interview-actions interview-coaching");
  for (const [label, query] of kCoachingRequests) {
    const b = button(label, "btn");
    b.addEventListener("click", () => handleInterviewCoaching(s, query));
    row.append(b);
  }
  return row;
}

function micButton(s, idle) {
  const mic = button(`🎤 ${idle} · ${keyText()}`, "btn interview-mic", { "data-interview": "mic" });
  mic.disabled = true;
  mic.dataset.idle = idle;
  let pointer = null;
  let pressing = null;
  mic.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || pointer !== null || !kMicPhases.has(s.phase)) return;
    pointer = event.pointerId;
    try {
      mic.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic press has nothing to capture.
    }
    mic.textContent = "Listening… release to send";
    pressing = commands.quizHold({ down: true }).catch((error) => {
      if (s.message) s.message.textContent = String(error);
      setMicIdle(s);
    });
  });
  const release = async (event) => {
    if (pointer === null || event.pointerId !== pointer) return;
    pointer = null;
    mic.textContent = `Recognizing what you said… ${s.mode === "mock" ? "Recording…" : "Coach is thinking…"}`;
    await pressing;
    commands.quizHold({ down: false }).catch((error) => {
      if (s.message) s.message.textContent = String(error);
      setMicIdle(s);
    });
  };
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) mic.addEventListener(type, release);
  s.mic = mic;
  return mic;
}

export function setMicIdle(s, enabled = null) {
  if (!s.mic) return;
  s.mic.textContent = `🎤 ${s.mic.dataset.idle} · ${keyText()}`;
  if (enabled !== null) s.mic.disabled = !enabled;
}

async function enableQuizInput(s) {
  try {
    await commands.setQuizInput({ active: true });
    if (live(s) && (s.phase === "awaiting" || s.phase === "feedback" || s.phase === "coaching-speaking")) setMicIdle(s, true);
  } catch (error) {
    if (s.message) s.message.textContent = `Could not activate the microphone: ${String(error)}`;
  }
}

// The answer controls of a question, built while it is read.
export function interviewQuestionSpoken(s = session()) {
  if (!live(s) || isStudy(s) || !(s.phase === "question-speaking" || s.phase === "awaiting")) return;
  s.phase = "awaiting";
  s.answerArea.replaceChildren();
  if (s.mode === "text") {
    const area = el("textarea", "interview-typed");
    area.rows = 5;
    area.maxLength = kMaxInterviewAnswer;
    area.placeholder = "Type your answer, or ask the coach a question…";
    const submit = button("Submit answer", "btn primary", { "data-interview": "submit" });
    submit.addEventListener("click", () => {
      const text = area.value.trim();
      if (!text) return fire("toast", "Say or type an answer first.");
      submitInterviewAnswer(s, text);
    });
    const ask = button("Ask coach", "btn");
    ask.addEventListener("click", () => {
      const text = area.value.trim();
      if (!text) return fire("toast", "Type your question first.");
      handleInterviewCoaching(s, text);
    });
    const layman = button("Explain in layman terms", "btn");
    layman.addEventListener("click", () => handleInterviewCoaching(s, kCoachingRequests[0][1]));
    const row = el("div", "interview-actions");
    row.append(ask, layman, submit);
    s.answerArea.append(area, row);
    s.message.textContent = "";
    area.focus();
    return;
  }
  const key = keyText();
  s.message.textContent =
    s.mode === "mock"
      ? `Hold ${key} or the button to record your answer. Model answers are hidden until the final review.`
      : `Hold ${key} or the button to answer. You can also ask: "What do you mean by that?" or "Explain simpler".`;
  const has = Boolean(s.results[s.index]?.answer);
  s.answerArea.append(micButton(s, has ? "Hold to re-answer" : s.mode === "mock" ? "Hold to record answer" : "Hold to answer or coach"));
  if (s.mode === "voice") s.answerArea.append(coachingButtons(s));
  enableQuizInput(s);
}

export async function handleInterviewCoaching(s, query) {
  if (!live(s)) return;
  const index = s.index;
  const item = s.items[index];
  s.phase = "coaching-thinking";
  quietCall(commands.stopQuizSpeech);
  setMicIdle(s, false);
  if (s.message) s.message.textContent = "Coach is thinking…";
  const bubble = el("div", "interview-bubble");
  const reply = el("p", null, s.mode === "mock" ? "Repeating the question without revealing the answer…" : "Thinking of a clear layman explanation…");
  bubble.append(el("strong", null, "Interview Coach"), el("p", "secondary", `“${query}”`), reply);
  s.coachArea.prepend(bubble);
  const turns = s.coachingHistory[index] || [];
  try {
    const text = await commands.coachInterview({
      question: item,
      query: coachingRequest(turns, query),
      profile: s.profile || "",
      assessmentOnly: s.mode === "mock",
    });
    if (!live(s) || s.index !== index) return;
    const answer = String(text ?? "");
    reply.textContent = s.mode === "mock" ? `${answer} No answer submitted. Hold the key to answer, or skip this question.` : answer;
    s.coachingHistory[index] = [...turns, { query: cutText(query, 500), reply: cutText(answer, 1000) }];
    saveActive(s);
    s.phase = "coaching-speaking";
    if (s.message) s.message.textContent = s.mode === "mock" ? "Listen to the question, then hold to answer." : "Coach is explaining…";
    speakInterview(s, answer);
  } catch (error) {
    if (!live(s) || s.index !== index) return;
    reply.textContent = `Could not get coaching: ${String(error)}`;
    s.phase = "awaiting";
    if (s.message) s.message.textContent = `Error: ${String(error)}. Hold to try again.`;
    setMicIdle(s, true);
    quietCall(commands.setQuizInput, { active: true });
  }
}

export async function submitInterviewAnswer(s, raw) {
  const text = String(raw ?? "").trim();
  if (text && interviewSpeechAction(s.mode, text) !== "answer") return handleInterviewCoaching(s, text);
  if (!live(s) || !kMicPhases.has(s.phase)) return;
  if (!text) return fire("toast", "Say or type an answer first.");
  if (text.length > kMaxInterviewAnswer) return fire("toast", "Keep your answer under 4,000 characters.");
  const index = s.index;
  const item = s.items[index];
  if (s.mode === "mock") {
    s.results[index] = { ...item, answer: text, score: null, feedback: "" };
    s.phase = "feedback";
    saveActive(s);
    renderInterviewMockRecorded(s);
    speakInterview(s, "Answer recorded.");
    return;
  }
  s.phase = "checking";
  quietCall(commands.stopQuizSpeech);
  if (s.mic) s.mic.textContent = "Evaluating your answer…";
  if (s.message) s.message.textContent = "Evaluating your answer against key concepts…";
  try {
    const graded = await commands.evaluateInterview({
      bookId: s.book.id ?? null,
      profile: s.profile,
      difficulty: s.difficulty,
      question: item,
      answer: text,
    });
    if (!live(s) || s.index !== index) return;
    const score = Number(graded?.score);
    const feedback = String(graded?.feedback ?? "");
    s.results[index] = { ...item, answer: text, score: Number.isFinite(score) ? score : null, feedback };
    s.phase = "feedback";
    saveActive(s);
    renderInterviewFeedback(s);
    speakInterview(s, `Score: ${score} out of 100. ${feedback}`);
  } catch (error) {
    if (!live(s) || s.index !== index) return;
    fire("toast", `Could not evaluate answer: ${String(error)}`);
    s.results[index] = { ...item, answer: text, score: null, feedback: "Saved answer for review." };
    s.phase = "feedback";
    saveActive(s);
    renderInterviewFeedback(s);
  }
}

function nextButton(s, lastLabel, otherLabel) {
  const last = s.index === s.items.length - 1;
  const b = button(last ? lastLabel : otherLabel, "btn primary", { "data-interview": "next" });
  b.addEventListener("click", () => (last ? finishInterview(s) : nextInterviewQuestion(s)));
  return b;
}

function recordedCard(s, result, pill) {
  const card = el("div", "interview-card interview-recorded");
  card.append(el("strong", null, "Your recorded answer:"));
  if (pill) card.append(el("span", "chip accent interview-pill", pill));
  card.append(el("p", null, `“${result.answer}”`));
  return card;
}

export function renderInterviewFeedback(s) {
  if (!live(s)) return;
  const item = s.items[s.index];
  const result = s.results[s.index] || {};
  s.answerArea.replaceChildren();
  const card = recordedCard(s, result, Number.isFinite(result.score) ? `${result.score} / 100` : null);
  if (result.feedback) card.append(el("p", "interview-feedback", `Coach Feedback: ${result.feedback}`));
  s.answerArea.append(card, interviewAnswerDetails(item));
  if (s.mode === "text") {
    const area = el("textarea", "interview-typed");
    area.rows = 4;
    area.maxLength = kMaxInterviewAnswer;
    area.placeholder = "Revise your answer";
    area.value = result.answer ?? "";
    const revise = button("Submit revised answer", "btn");
    revise.addEventListener("click", () => submitInterviewAnswer(s, area.value));
    const row = el("div", "interview-actions");
    row.append(revise, nextButton(s, "Finish and review", "Next question"));
    s.answerArea.append(area, row);
    if (s.message) s.message.textContent = "";
    return;
  }
  if (s.message) {
    s.message.textContent = `Satisfied with your answer? Click Next Question. Or hold ${keyText()} (or the button) to re-answer or ask a follow-up.`;
  }
  s.answerArea.append(micButton(s, "Hold to re-answer or coach"), coachingButtons(s), nextButton(s, "Finish and review", "Next question →"));
  setMicIdle(s, true);
  quietCall(commands.setQuizInput, { active: true });
}

export function renderInterviewMockRecorded(s) {
  if (!live(s)) return;
  const result = s.results[s.index] || {};
  s.answerArea.replaceChildren();
  const card = recordedCard(s, result, "✓ Recorded");
  card.append(el("p", "secondary", "Answer saved. Model answers and full scores will be revealed in the final review."));
  if (s.message) s.message.textContent = `Ready for next question? Click Next Question. Or hold ${keyText()} (or the button) to re-record your answer.`;
  s.answerArea.append(card, micButton(s, "Hold to re-record answer"), nextButton(s, "Finish and review", "Next question →"));
  setMicIdle(s, true);
  quietCall(commands.setQuizInput, { active: true });
}

export function interviewAnswerDetails(item) {
  const box = el("div", "interview-details");
  if (item.layman_explanation || item.analogy) {
    const layman = el("div", "interview-card");
    layman.append(el("strong", null, "Layman Breakdown (Plain English)"));
    if (item.layman_explanation) layman.append(el("p", null, item.layman_explanation));
    if (item.analogy) layman.append(el("p", null, `Real-World Analogy: ${item.analogy}`));
    const points = (Array.isArray(item.key_points) ? item.key_points : []).filter((p) => typeof p === "string");
    if (points.length) {
      layman.append(el("strong", null, "Key Concepts:"));
      const list = el("ul");
      for (const point of points) list.append(el("li", null, point));
      layman.append(list);
    }
    box.append(layman);
  }
  box.append(techBadges(item));
  box.append(el("strong", null, "Professional Model Answer"), el("p", null, item.model_answer ?? ""));
  if (String(item.code_example ?? "").trim()) {
    box.append(el("strong", null, "Illustrative Code Example"), el("pre", "interview-code", item.code_example));
  }
  const steps = Array.isArray(item.diagram_steps) ? item.diagram_steps : [];
  if (steps.length >= 2 && steps.length <= 6) {
    const kept = steps.filter((t) => typeof t === "string" && t.trim()).map((t) => cutText(t, 100));
    if (kept.length >= 2) {
      box.append(el("strong", null, "Steps"));
      const list = el("ol", "interview-steps");
      list.setAttribute("aria-label", "Steps in the explanation");
      for (const step of kept) {
        const li = el("li", null, step);
        li.addEventListener("click", () => {
          for (const other of list.children) other.classList.toggle("is-current", other === li);
        });
        list.append(li);
      }
      box.append(list);
    }
  }
  box.append(el("p", "secondary", item.page ? `Based on PDF page ${item.page}.` : "Tailored to your resume technologies and qualifications."));
  return box;
}

function speakInterview(s, text) {
  const speechId = nextSpeechId();
  s.speechId = speechId;
  Promise.resolve()
    .then(() => commands.quizSpeech({ text: String(text ?? ""), speechId }))
    .catch((error) => {
      if (!live(s) || s.speechId !== speechId) return;
      fire("toast", "Voice unavailable: " + String(error));
      speechEnded(s, true);
    });
}

// After a speech (or its failure): the next step of the phase.
export function speechEnded(s, failed = false) {
  if (s.phase === "question-speaking") return interviewQuestionSpoken(s);
  if (s.phase === "coaching-speaking") {
    if (failed) {
      s.phase = "awaiting";
      if (s.message) s.message.textContent = "Hold to answer or ask another question.";
    }
    setMicIdle(s, true);
    quietCall(commands.setQuizInput, { active: true });
    return undefined;
  }
  if (s.phase === "feedback") {
    if (failed && s.mode !== "text" && s.answerArea && !s.answerArea.querySelector("[data-interview='next']")) {
      s.answerArea.append(nextButton(s, "See results", "Next question"));
    }
    setMicIdle(s, true);
    quietCall(commands.setQuizInput, { active: true });
  }
  return undefined;
}

export function skipInterviewQuestion(s = session()) {
  if (!live(s) || s.phase === "checking") return;
  if (!s.results[s.index]?.answer) {
    s.results[s.index] = { ...s.items[s.index], skipped: true };
    saveActive(s);
  }
  nextInterviewQuestion(s);
}

export function nextInterviewQuestion(s = session()) {
  if (!live(s)) return;
  clearTimeout(s.nextTimer);
  quietCall(commands.stopQuizSpeech);
  quietCall(commands.setQuizInput, { active: false });
  s.index += 1;
  saveActive(s);
  showInterviewQuestion(s);
}

export async function finishInterview(s = session()) {
  if (!live(s) || s.finished || s.phase === "checking") return;
  if (!isStudy(s)) {
    s.phase = "checking";
    quietCall(commands.stopQuizSpeech);
    quietCall(commands.setQuizInput, { active: false });
    s.panel.replaceChildren(head(s, null, "Preparing your review"), el("p", "secondary", "Checking your answers…"));
    for (let i = 0; i < s.results.length; i += 1) {
      const result = s.results[i];
      if (!result || !result.answer || Number.isFinite(result.score)) continue;
      try {
        const question = { ...result };
        const graded = await commands.evaluateInterview({
          bookId: s.book.id ?? null,
          profile: s.profile,
          difficulty: s.difficulty,
          question,
          answer: result.answer,
        });
        if (!live(s)) return;
        result.score = Number(graded?.score);
        result.feedback = String(graded?.feedback ?? "");
      } catch (error) {
        if (!live(s)) return;
        s.phase = "review-error";
        const retry = button("Try again", "btn primary");
        retry.addEventListener("click", () => finishInterview(s));
        s.panel.replaceChildren(head(s, null, "Preparing your review"), errorLine(`Could not prepare your review: ${String(error)}`), retry);
        return;
      }
    }
  }
  s.finished = true;
  s.phase = "finished";
  quietCall(commands.stopQuizSpeech);
  quietCall(commands.setQuizInput, { active: false });
  clearActive(s.book.id);
  const result = saveInterviewResult(s);
  renderFinished(s, result);
}

function interviewBookTitle(s) {
  if (s.book.id !== null && s.book.id !== undefined) return s.book.title;
  return s.role ? `${s.role} Interview` : "Interview Studio";
}

export function saveInterviewResult(s) {
  if (s.saved) return s.savedResult ?? null;
  const review = s.results.filter(Boolean);
  if (!review.length) return null;
  const result = {
    id: randomId(),
    at: new Date().toISOString(),
    bookTitle: interviewBookTitle(s),
    role: s.role,
    difficulty: s.difficulty,
    mode: s.mode,
    score: interviewScore(review, s.mode),
    answered: review.filter((r) => Number.isFinite(r.score)).length,
    skipped: review.filter((r) => r.skipped).length,
    review,
  };
  const history = readInterviewHistoryRaw(s.book.id);
  const previous = liveResults(history);
  if (!writeScoped(interviewHistoryKey(s.book.id), [result, ...history])) {
    fire("toast", "Could not save this interview result on this device.");
  } else requestSync();
  s.saved = true;
  s.savedId = result.id;
  s.savedResult = result;
  s.previousResults = previous;
  return result;
}

export function resultContent(result) {
  const box = el("div", "interview-result");
  box.append(el("p", "secondary", `${result.bookTitle} · ${difficultyText(result.difficulty)} · ${localDate(result.at, true)}`));
  if (result.score !== null && result.score !== undefined) {
    box.append(el("p", null, `${result.answered} answered · ${result.skipped} skipped · Skipped questions count as zero.`));
  }
  const list = el("ol", "quiz-review-list");
  for (const entry of result.review || []) {
    const li = el("li", "quiz-review");
    li.append(el("p", "quiz-review-q", entry.question));
    li.append(el("p", null, entry.skipped ? "Skipped" : `Your answer: ${entry.answer ?? ""}`));
    if (Number.isFinite(entry.score)) li.append(el("p", null, `Score: ${entry.score} / 100 · ${entry.feedback ?? ""}`));
    li.append(interviewAnswerDetails(entry));
    list.append(li);
  }
  box.append(list);
  return box;
}

function renderFinished(s, result) {
  if (!live(s)) return;
  const score = result ? result.score : null;
  const title = isStudy(s) ? "Finished studying" : score === null || score === undefined ? "Interview practice complete" : `Your score: ${score} / 100`;
  const parts = [head(s, null, title)];
  if (isStudy(s)) parts.push(el("p", null, "You reviewed the questions, layman breakdowns, analogies, and model answers."));
  if (result) {
    if (Number.isFinite(score)) {
      const role = questionKey(s.role);
      const earlier = (s.previousResults || []).filter((r) => Number.isFinite(r.score) && questionKey(r.role) === role);
      if (earlier.length) {
        const best = Math.max(...earlier.map((r) => r.score));
        parts.push(el("p", "secondary interview-best", interviewBestText(best, score)));
      }
    }
    parts.push(resultContent(result));
  } else {
    parts.push(el("p", null, "No questions were completed."));
  }
  const foot = el("div", "interview-actions");
  if (s.items.length) {
    const again = button("↺ Practice these questions again", "btn");
    again.addEventListener("click", () => {
      Object.assign(s, { results: [], index: 0, finished: false, saved: false, savedResult: null });
      saveActive(s);
      showInterviewQuestion(s);
    });
    foot.append(again);
  }
  const fresh = button("⚡ New batch / Max questions", "btn");
  fresh.addEventListener("click", () => {
    Object.assign(s, { items: [], results: [], coachingHistory: {}, index: 0, finished: false, saved: false, phase: "setup" });
    renderInterviewSetup(s);
  });
  const done = button("Done", "btn primary", { "data-interview": "done" });
  done.addEventListener("click", () => closeInterview());
  foot.append(fresh, done);
  parts.push(foot);
  s.panel.replaceChildren(...parts);
}
