// A question quiz running: its questions fetched in batches, shown one at a
// time, answered by click, typing or voice, graded, and the result screen.
import {
  finishedScope,
  kChoiceLetters,
  lastTexts,
  nextBatchSize,
  pagesToRevisit,
  quizAnswerCorrect,
  quizTally,
  remainingSeconds,
  setupError,
  shuffled,
  sourceCounts,
  studyGoalText,
  timeLeftText,
} from "../../lib/quiz-logic.js";
import { bestComparisonText, liveResults, previousBest } from "../../lib/quiz-results.js";
import { el, fire, callGuarded, commands } from "../base/base.js";
import { library } from "../models/models.js";
import { button, errorLine, hotkeyText, quietCall } from "./study-tools.js";
import { readQuizHistory, saveQuestionQuizResult } from "./quiz-history.js";
import { bookTitle, closeQuestionQuiz, header, kListening, kTimerMs, live } from "./quiz.js";
import { checkbox, quizSelectedSources, renderQuestionQuizSetup } from "./quiz-setup.js";
import { navJump } from "../nav/nav.js";
import { sendQuizSpeech } from "./quiz-voice.js";

// --- starting and batches ---------------------------------------------------------------------------

export async function prepareQuestionQuiz(q) {
  if (!live(q) || q.loading || q.sectionsLoading) return;
  const sources = quizSelectedSources(q);
  const message = setupError({
    sources,
    continuous: q.continuous,
    countText: q.countMode === "recommended" ? String(q.count) : q.countText ?? String(q.count),
    minutesText: q.minutesText ?? String(q.minutes),
    marking: q.marking,
    marks: q.markTexts ?? [q.markCorrect, q.markWrong, q.markSkipped],
  });
  if (message) return renderQuestionQuizSetup(q, message);
  q.count = q.continuous ? 0 : Number(String(q.countMode === "recommended" ? q.count : q.countText ?? q.count).trim());
  q.minutes = Number(String(q.minutesText ?? q.minutes).trim() || "0");
  if (q.marking !== "standard" && q.markTexts) [q.markCorrect, q.markWrong, q.markSkipped] = q.markTexts.map(Number);
  q.ranges = sources.find((s) => s.bookId === q.bookId)?.ranges ?? [];
  q.loading = true;
  renderQuestionQuizSetup(q, "");
  try {
    q.items = [];
    const batch = await fetchQuestionQuizBatch(q);
    if (!live(q)) return;
    q.items = batch;
    q.answers = [];
    q.index = 0;
    q.selected = null;
    await commands.setQuizInput({ active: true });
    if (!live(q)) {
      quietCall(commands.setQuizInput, { active: false });
      return;
    }
    q.loading = false;
    startTimer(q);
    renderQuestionQuizItem(q, true);
  } catch (error) {
    if (!live(q)) return;
    q.loading = false;
    renderQuestionQuizSetup(q, String(error));
  }
}

export async function fetchQuestionQuizBatch(q) {
  const sources = quizSelectedSources(q);
  const prepared = q.items.length;
  const size = nextBatchSize({ continuous: q.continuous, count: q.count, prepared });
  const preferred = sources.findIndex((s) => s.bookId === q.preferredBookId);
  const shares = sourceCounts(sources.length, preferred >= 0 ? preferred : null, prepared, size);
  const previous = lastTexts([...q.previousQuestions, ...q.items.map((i) => i.question)]);
  const goal = studyGoalText({ goal: q.studyGoal, outcome: q.studyOutcome, region: q.studyRegion });
  const lists = await Promise.all(
    sources.map((source, i) => {
      if (!shares[i]) return Promise.resolve([]);
      return commands.generateQuiz({
        bookId: source.bookId,
        ranges: source.ranges,
        difficulty: q.level,
        questionCount: shares[i],
        choiceCount: q.format === "true_false" ? 2 : q.choiceCount,
        questionFormat: q.format,
        studyGoal: goal,
        studyLevel: q.studyLevel,
        studyInstitution: q.studyInstitution,
        previousQuestions: previous,
      }).then((questions) =>
        (Array.isArray(questions) ? questions : []).map((question) => ({
          ...question,
          sourceBook: bookTitle(source.bookId) ?? "Book",
          sourceBookId: source.bookId,
        })),
      );
    }),
  );
  return shuffled(lists.flat());
}

function startTimer(q) {
  q.stopTimer?.();
  q.stopTimer = null;
  q.deadline = 0;
  if (!q.minutes) return;
  q.deadline = Date.now() + q.minutes * 60000;
  q.stopTimer = q.lifetime.interval(() => updateQuestionQuizTimer(q), kTimerMs);
}

function stopTimer(q) {
  q.stopTimer?.();
  q.stopTimer = null;
  q.deadline = 0;
}

export function updateQuestionQuizTimer(q) {
  if (!q.deadline || !live(q)) return;
  const left = remainingSeconds(q.deadline, Date.now());
  const line = q.panel.querySelector(".quiz-timer");
  if (line) line.textContent = timeLeftText(left);
  if (left === 0) finishQuestionQuiz(q, true);
}

// --- a question -----------------------------------------------------------------------------------

function isChoiceFormat(q) {
  return q.format !== "open";
}

export function renderQuestionQuizItem(q, readAloud = false) {
  if (!live(q) || q.finished) return;
  const item = q.items[q.index];
  if (!item) return;
  const counted = !q.continuous;
  const parts = [header(q, null, counted ? `Question ${q.index + 1} of ${q.count}` : `Question ${q.index + 1}`)];
  if (q.deadline) {
    const timer = el("p", "quiz-timer secondary", timeLeftText(remainingSeconds(q.deadline, Date.now())));
    timer.setAttribute("aria-hidden", "true");
    parts.push(timer);
  }
  const bar = el("progress", "quiz-progress");
  bar.max = 1;
  if (counted) bar.value = q.count ? q.index / q.count : 0;
  else bar.value = 0;
  parts.push(bar);
  parts.push(el("p", "quiz-question", item.question));
  if (q.extraBooks.length) parts.push(el("p", "secondary", `${item.sourceBook} · PDF page ${item.page}`));

  let typed = null;
  const next = button(counted && q.index === q.count - 1 ? "Finish quiz" : "Next", "btn primary", { "data-quiz": "next" });
  if (isChoiceFormat(q)) {
    const list = el("div", "quiz-choices");
    (item.choices || []).forEach((choice, i) => {
      const b = button(`${kChoiceLetters[i] ?? i + 1}. ${choice}`, q.selected === i ? "btn quiz-choice selected" : "btn quiz-choice", {
        "aria-pressed": String(q.selected === i),
        "data-quiz-choice": String(i),
      });
      b.addEventListener("click", () => {
        q.selected = i;
        renderQuestionQuizItem(q, false);
      });
      list.append(b);
    });
    parts.push(list);
    next.disabled = q.selected === null;
    next.addEventListener("click", () => {
      if (q.selected === null) return;
      advanceQuestionQuiz(q, q.selected);
    });
  } else {
    typed = el("textarea", "quiz-typed");
    typed.rows = 3;
    typed.maxLength = 4000;
    typed.placeholder = "Or type your answer";
    typed.setAttribute("aria-label", "Type your quiz answer");
    const given = q.answers[q.index];
    if (typeof given === "string") typed.value = given;
    const submit = button("Submit typed answer", "btn", { "data-quiz": "submit-typed" });
    submit.addEventListener("click", () => {
      const text = typed.value.trim();
      if (!text) return fire("toast", "Type an answer first.");
      advanceQuestionQuiz(q, text);
    });
    typed.addEventListener("input", () => (next.disabled = !typed.value.trim()));
    next.disabled = !typed.value.trim();
    next.addEventListener("click", () => {
      const text = typed.value.trim();
      if (!text) return fire("toast", "Type an answer or hold to speak.");
      advanceQuestionQuiz(q, text);
    });
    parts.push(typed, submit);
  }
  parts.push(talkButton(q));
  if (q.heard) parts.push(el("p", "quiz-heard secondary", q.heard));

  const foot = el("div", "quiz-foot");
  const aloud = checkbox("Read aloud", q.speak, (on) => {
    q.speak = on;
    if (on) speakQuestionQuiz(q);
    else quietCall(commands.stopQuizSpeech);
  });
  foot.append(aloud);
  if (q.index > 0) {
    const back = button("Back", "btn", { "data-quiz": "back" });
    back.addEventListener("click", () => {
      if (q.advancing) return;
      q.index -= 1;
      const answer = q.answers[q.index];
      q.selected = Number.isInteger(answer) ? answer : null;
      q.heard = "";
      renderQuestionQuizItem(q, false);
    });
    foot.append(back);
  }
  const skip = button("Skip", "btn", { "data-quiz": "skip" });
  skip.addEventListener("click", () => advanceQuestionQuiz(q, null));
  foot.append(skip);
  if (!counted) {
    const finish = button("Finish and see results", "btn");
    finish.addEventListener("click", () => finishQuestionQuiz(q, false));
    foot.append(finish);
  }
  foot.append(next);
  parts.push(foot);
  q.panel.replaceChildren(...parts);
  q.panel.classList.remove("is-setup", "is-result");
  q.panel.classList.add("is-question");
  if (readAloud && q.speak) speakQuestionQuiz(q);
}

function talkButton(q) {
  const keys = hotkeyText();
  const label = () => (q.listening ? kListening : keys ? `Hold to answer · ${keys}` : "Hold to answer");
  const talk = button(label(), "btn quiz-talk", { "data-quiz": "talk" });
  let pressing = null;
  let pointer = null;
  const release = async (event) => {
    if (pointer === null || (event && event.pointerId !== pointer)) return;
    pointer = null;
    talk.textContent = "Recognizing your answer…";
    await pressing;
    commands.quizHold({ down: false }).catch((error) => fire("toast", String(error)));
  };
  talk.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || pointer !== null) return;
    pointer = event.pointerId;
    try {
      talk.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic press has no pointer to capture.
    }
    talk.textContent = kListening;
    pressing = commands.quizHold({ down: true }).catch((error) => fire("toast", String(error)));
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) talk.addEventListener(type, release);
  return talk;
}

export function speakQuestionQuiz(q) {
  const item = q.items[q.index];
  if (!item) return;
  const text = isChoiceFormat(q)
    ? [item.question, ...(item.choices || []).map((c, i) => `Option ${kChoiceLetters[i] ?? i + 1}. ${c}.`)].join(" ")
    : item.question;
  q.speechId = sendQuizSpeech(text);
}

// --- answering --------------------------------------------------------------------------------------

export async function advanceQuestionQuiz(q, answer) {
  if (q.closed || q.finished || q.advancing) return;
  q.advancing = true;
  await Promise.all([quietCall(commands.stopQuizSpeech), quietCall(commands.setQuizInput, { active: false })]);
  if (q.closed || q.finished) {
    q.advancing = false;
    return;
  }
  q.answers[q.index] = answer;
  q.index += 1;
  q.selected = null;
  q.heard = "";
  q.listening = false;
  const more = q.continuous || q.index < q.count;
  if (q.index >= q.items.length && more) {
    const ok = await fetchMore(q);
    if (!ok) return;
  }
  if (q.items[q.index]) {
    try {
      await commands.setQuizInput({ active: true });
    } catch (error) {
      fire("toast", String(error));
    }
  }
  q.advancing = false;
  if (q.closed || q.finished) {
    quietCall(commands.setQuizInput, { active: false });
    return;
  }
  if (!q.items[q.index]) return finishQuestionQuiz(q, false);
  renderQuestionQuizItem(q, true);
}

async function fetchMore(q) {
  const finish = button("Finish and see results", "btn");
  finish.addEventListener("click", () => {
    q.advancing = false;
    finishQuestionQuiz(q, false);
  });
  q.panel.replaceChildren(
    header(q, null, "Preparing more questions…"),
    el("p", "secondary", "Your answers are saved in this quiz while the next questions are prepared."),
    finish,
  );
  try {
    const batch = await fetchQuestionQuizBatch(q);
    if (q.closed || q.finished) return false;
    q.items.push(...batch);
    return true;
  } catch (error) {
    if (q.closed || q.finished) return false;
    q.advancing = false;
    const retry = button("Try again", "btn primary");
    retry.addEventListener("click", async () => {
      retry.disabled = true;
      try {
        const batch = await fetchQuestionQuizBatch(q);
        if (q.closed || q.finished) return;
        q.items.push(...batch);
        await commands.setQuizInput({ active: true }).catch((e) => fire("toast", String(e)));
        renderQuestionQuizItem(q, true);
      } catch (again) {
        retry.disabled = false;
        fire("toast", String(again));
      }
    });
    q.panel.replaceChildren(header(q, null, "Preparing more questions…"), errorLine(String(error)), retry, finish);
    return false;
  }
}

// --- finishing ----------------------------------------------------------------------------------------

export async function finishQuestionQuiz(q, timedOut = false) {
  if (q.closed && !q.closingWithAnswers) return;
  if (q.finished || q.grading) return;
  q.grading = true;
  stopTimer(q);
  const scope = finishedScope({ itemCount: q.items.length, index: q.index, count: q.count, continuous: q.continuous, timedOut });
  if (q.selected !== null && q.answers[q.index] === undefined && q.index < q.items.length) q.answers[q.index] = q.selected;
  if (scope.kept < q.items.length) {
    q.items = q.items.slice(0, scope.kept);
    q.answers = q.answers.slice(0, scope.kept);
  }
  q.quizTotal = scope.total;
  q.unprepared = scope.unprepared;
  q.timedOut = timedOut;
  quietCall(commands.stopQuizSpeech);
  quietCall(commands.setQuizInput, { active: false });
  const needsGrade = q.items.some((item, i) => typeof q.answers[i] === "string" && !item.grade);
  if (needsGrade && !q.closed) {
    q.panel.replaceChildren(header(q, null, "Preparing your review"), el("p", "secondary", "Checking your answers against the selected material…"));
  }
  for (let i = 0; i < q.items.length; i += 1) {
    const item = q.items[i];
    const answer = q.answers[i];
    if (typeof answer !== "string" || item.grade) continue;
    try {
      const question = { ...item };
      delete question.grade;
      item.grade = await commands.evaluateQuizAnswer({ bookId: item.sourceBookId ?? q.bookId, question, answer });
    } catch (error) {
      q.grading = false;
      if (q.closed) {
        fire("toast", "Could not save quiz review. Please try again.");
        return;
      }
      const retry = button("Try again", "btn primary");
      retry.addEventListener("click", () => finishQuestionQuiz(q, timedOut));
      q.panel.replaceChildren(header(q, null, "Preparing your review"), errorLine(`Could not prepare your review: ${String(error)}`), retry);
      return;
    }
  }
  q.grading = false;
  q.finished = true;
  if (q.items.length) saveQuestionQuizResult(q);
  if (!q.closed) renderQuestionQuizResult(q);
}

export function marks(q) {
  return { correct: q.markCorrect, wrong: q.markWrong, skipped: q.markSkipped };
}

export function quizScoreBar(score) {
  const bar = el("div", "quiz-score-bar");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-label", "Quiz score");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  bar.setAttribute("aria-valuenow", String(score));
  const fill = el("span", "quiz-score-fill");
  fill.style.width = `${Math.max(0, Math.min(100, score))}%`;
  bar.append(fill);
  return bar;
}

// One reviewed question, as the result screen and the history review show it.
export function quizReviewEntry(item, answer, n, { fromHistory = false } = {}) {
  const correct = quizAnswerCorrect(item, answer);
  const unanswered = answer === null || answer === undefined;
  const entry = el("li", unanswered ? "quiz-review is-unanswered" : correct ? "quiz-review is-correct" : "quiz-review is-incorrect");
  entry.append(el("p", "quiz-review-q", `${n}. ${item.question}`));
  entry.append(el("p", "quiz-review-label", unanswered ? "Unanswered" : correct ? "Correct" : "Incorrect"));
  const choices = Array.isArray(item.choices) ? item.choices : [];
  if (unanswered) {
    if (!fromHistory) entry.append(el("p", null, "Skipped"));
  } else {
    entry.append(el("p", null, `Your answer: ${typeof answer === "string" ? answer : choices[answer] ?? ""}`));
  }
  const suggested = fromHistory ? typeof answer === "string" : item.choicesAreKey;
  entry.append(el("p", null, `${suggested ? "Suggested answer" : "Correct answer"}: ${choices[item.answer] ?? ""}`));
  if (item.grade) entry.append(el("p", null, `Score: ${item.grade.score} / 100 · ${item.grade.feedback ?? ""}`));
  const source = item.sourceBook ? ` · ${item.sourceBook}` : "";
  entry.append(el("p", "secondary", `${item.explanation ?? ""}${source} · Page ${item.page}`));
  return entry;
}

export function renderQuestionQuizResult(q) {
  if (!live(q)) return;
  const tally = quizTally(q.items, q.answers, q.quizTotal, marks(q));
  const parts = [header(q, null, `Your score: ${tally.score} / 100`), quizScoreBar(tally.score)];
  if (q.resultSaved && q.savedResult) {
    const best = previousBest(liveResults(readQuizHistory(q.bookId)), q.savedResult);
    parts.push(el("p", "secondary quiz-best", bestComparisonText(best, tally.score)));
  }
  parts.push(el("p", null, `${q.timedOut ? "Time is up. " : ""}Review your answers and explanations below.`));
  parts.push(
    el(
      "p",
      "quiz-tally",
      `${tally.correct} correct · ${tally.wrong} incorrect · ${tally.unanswered} unanswered · ${q.quizTotal} questions · ${q.level.replace("_", " ")} difficulty`,
    ),
  );
  if (q.marking !== "standard") {
    parts.push(
      el(
        "p",
        null,
        `Practice marks: ${tally.marks} / ${tally.maximum} · correct ${q.markCorrect}, incorrect ${q.markWrong}, unanswered ${q.markSkipped}`,
      ),
    );
  }
  const revisit = pagesToRevisit(q.items, q.answers);
  if (revisit.length) parts.push(el("p", null, `Pages to revisit from missed or skipped questions: ${revisit.join(" · ")}`));
  if (q.format === "open") parts.push(el("p", "secondary", "Answers scored 70 or higher count as correct."));
  parts.push(el("p", "secondary", q.resultSaved ? "Saved to Study history → Quiz results." : "This result has not been saved."));
  if (q.timedOut && q.unprepared > 0) {
    parts.push(el("p", "secondary", `${q.unprepared} questions were not prepared before time ran out and count as unanswered.`));
  }
  const review = el("ol", "quiz-review-list");
  q.items.forEach((item, i) => review.append(quizReviewEntry({ ...item, choicesAreKey: q.format === "open" }, q.answers[i] ?? null, i + 1)));
  parts.push(review);

  const foot = el("div", "quiz-foot");
  if (q.chapterCheck) {
    const missed = q.items.findIndex((item, i) => !quizAnswerCorrect(item, q.answers[i]) && item.sourceBookId === q.bookId && item.page);
    if (missed >= 0) {
      const page = q.items[missed].page;
      const learn = button(`Learn the missed material · page ${page}`, "btn primary");
      learn.addEventListener("click", () => {
        closeQuestionQuiz();
        callGuarded(navJump, page, "Let’s revisit the material from this question.");
      });
      foot.append(learn);
    }
    const nextPage = q.chapterCheck.next_page;
    if (nextPage) {
      const go = button("Go to next chapter", "btn");
      go.addEventListener("click", () => {
        closeQuestionQuiz();
        callGuarded(navJump, nextPage, "Let’s move on to the next chapter.");
      });
      foot.append(go);
    }
  }
  if (q.items.length) {
    const retry = button("Retry same questions", "btn");
    retry.addEventListener("click", async () => {
      if (!q.finished) return;
      retry.disabled = true;
      try {
        await commands.setQuizInput({ active: true });
      } catch (error) {
        retry.disabled = false;
        fire("toast", String(error));
        return;
      }
      for (const item of q.items) delete item.grade;
      Object.assign(q, { answers: [], index: 0, selected: null, timedOut: false, resultSaved: false, savedResult: null, finished: false });
      q.continuous = false;
      q.count = q.items.length;
      startTimer(q);
      renderQuestionQuizItem(q, true);
    });
    const different = button("Generate different questions", "btn");
    different.addEventListener("click", () => {
      if (!q.finished) return;
      q.previousQuestions = lastTexts([...q.previousQuestions, ...q.items.map((i) => i.question)]);
      Object.assign(q, { items: [], answers: [], index: 0, selected: null, finished: false, timedOut: false, resultSaved: false, savedResult: null });
      prepareQuestionQuiz(q);
    });
    foot.append(retry, different);
  }
  const done = button("Done", "btn primary", { "data-quiz": "done" });
  done.addEventListener("click", () => closeQuestionQuiz());
  foot.append(done);
  if (q.resultSaved) {
    const history = button("View study history", "btn", { "data-quiz": "history" });
    history.addEventListener("click", () => {
      closeQuestionQuiz();
      library.showHistory();
    });
    foot.append(history);
  }
  parts.push(foot);
  q.panel.replaceChildren(...parts);
  q.panel.classList.remove("is-setup", "is-question");
  q.panel.classList.add("is-result");
}
