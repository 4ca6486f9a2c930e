// The question quiz's set-up: the books and chapters, the count, the
// level, the format and the spoken questions.
import { kLevelDescriptions, kLevelLabels, kLevels, recommendedCount } from "../../lib/quiz-logic.js";
import { formatSectionTitle } from "../../lib/library.js";
import { writeText } from "../../lib/storage.js";
import { ownValue } from "../../lib/own-key.js";
import { el, accountDataKey } from "../base/base.js";
import { button, errorLine, fillSetupPanel, requestSync, writeScoped } from "./study-tools.js";
import { bookTitle, chooseQuizBooks, header, kGoalKey, kSilentKey, live } from "./quiz.js";
import { prepareQuestionQuiz } from "./quiz-run.js";
import { cutText } from "../../lib/text-cut.js";

// --- set-up ---------------------------------------------------------------------

export function quizSelectedSources(q) {
  if (q.quizSources) return q.quizSources;
  let ranges;
  if (q.scope === "all") ranges = [{ start: 1, end: q.total }];
  else if (q.scope === "chapters") {
    ranges = [...q.chosenChapters].sort((a, b) => a - b).map((i) => ({ start: q.chapters[i].start_page, end: q.chapters[i].end_page }));
  } else ranges = [{ start: q.start, end: q.end }];
  return [{ bookId: q.bookId, ranges }, ...q.extraBooks];
}

function scopeEyebrow(q) {
  if (q.quizSources) {
    const n = q.quizSources.length;
    return `QUIZ · ${n} SELECTED ${n === 1 ? "BOOK" : "BOOKS"}`;
  }
  if (q.scope === "all") return "QUIZ · ENTIRE BOOK";
  if (q.scope === "chapters") {
    const n = q.chosenChapters.size;
    return `QUIZ · ${n} SELECTED ${n === 1 ? "CHAPTER" : "CHAPTERS"}`;
  }
  return `QUIZ · PAGES ${q.start}–${q.end}`;
}

function recommended(q) {
  return recommendedCount(quizSelectedSources(q));
}

function saveGoal(q) {
  writeScoped(kGoalKey, {
    goal: q.studyGoal,
    level: q.studyLevel,
    outcome: q.studyOutcome,
    region: q.studyRegion,
    institution: q.studyInstitution,
  });
  requestSync();
}

function labelled(label, control) {
  const wrap = el("label", "quiz-field");
  wrap.append(el("span", "quiz-field-label", label), control);
  return wrap;
}

function select(options, value, onChange) {
  const s = el("select");
  for (const [id, label] of options) {
    const o = el("option", null, label);
    o.value = id;
    s.append(o);
  }
  s.value = value;
  s.addEventListener("change", () => onChange(s.value));
  return s;
}

function numberInput(value, attrs, onInput) {
  const input = el("input");
  input.type = "number";
  for (const [name, v] of Object.entries(attrs)) input.setAttribute(name, v);
  input.value = String(value);
  input.addEventListener("input", () => onInput(input.value));
  return input;
}

export function checkbox(label, checked, onChange) {
  const wrap = el("label", "quiz-check");
  const box = el("input");
  box.type = "checkbox";
  box.checked = checked;
  box.addEventListener("change", () => onChange(box.checked));
  wrap.append(box, el("span", null, label));
  return wrap;
}

export function renderQuestionQuizSetup(q, message = q.error) {
  if (!live(q)) return;
  q.error = message || "";
  const panel = q.panel;
  const sources = quizSelectedSources(q);
  if (q.countMode === "recommended") q.count = recommended(q);
  const busy = q.loading;
  const parts = [];
  const eyebrow = el("p", "eyebrow", scopeEyebrow(q));
  const head = header(q, null, "Set up your quiz");
  head.firstChild.prepend(eyebrow);
  parts.push(head);
  parts.push(el("p", "secondary", "Choose what to quiz and a difficulty. Questions are made from excerpts across your selection."));

  const goals = el("div", "quiz-goals");
  const goalField = (label, field, max, placeholder) => {
    const input = el("input");
    input.type = "text";
    input.maxLength = max;
    input.placeholder = placeholder;
    input.value = q[field];
    input.disabled = busy;
    input.addEventListener("input", () => {
      q[field] = cutText(input.value, max);
      saveGoal(q);
    });
    goals.append(labelled(label, input));
  };
  goalField("What exam or subject? · optional", "studyGoal", 120, "e.g. NEET, SAT, law exams");
  goalField("Grade or qualification · optional", "studyLevel", 150, "e.g. Grade 12, medical student");
  goalField("What is your goal? · optional", "studyOutcome", 90, "e.g. master the basics or prepare for admission");
  goalField("Country or exam region · optional", "studyRegion", 80, "e.g. Russia, India, United States");
  goalField("School, college or university · optional", "studyInstitution", 150, "e.g. your college or school");
  parts.push(goals);
  parts.push(
    el("p", "secondary", "Questions use your selected material and adapt to your goal. Add syllabus or past papers as study material when relevant."),
  );

  const more = button("Add books and chapters" + (q.extraBooks.length ? ` · ${q.extraBooks.length} selected` : ""), "btn");
  more.disabled = busy;
  more.addEventListener("click", () => chooseQuizBooks(q));
  parts.push(more);

  if (!q.quizSources) {
    const scopes = el("div", "quiz-seg");
    const scopeButton = (id, label) => {
      const b = button(label, q.scope === id ? "btn primary" : "btn", { "aria-pressed": String(q.scope === id), "data-quiz-scope": id });
      b.disabled = busy;
      b.addEventListener("click", () => {
        q.scope = id;
        renderQuestionQuizSetup(q);
      });
      scopes.append(b);
    };
    scopeButton("all", "Entire book");
    if (!(q.start === 1 && q.end === q.total)) scopeButton("range", `Selected pages ${q.start}–${q.end}`);
    if (q.chapters.length) scopeButton("chapters", "Choose chapters");
    parts.push(scopes);
  } else {
    const line = q.quizSources
      .map((s) => `${bookTitle(s.bookId) ?? "Book"}: ${s.ranges.map((r) => `pages ${r.start}–${r.end}`).join(", ")}`)
      .join(" · ");
    parts.push(el("p", "secondary", line));
  }
  const status = q.sectionsLoading ? "Loading chapters…" : q.sectionError || (q.chapters.length ? "" : "No chapter headings were detected in this book.");
  if (status) parts.push(el("p", "secondary quiz-status", status));

  const recommendLine = el("p", "secondary", `Recommended: ${recommended(q)} questions for your selection.`);
  // Typing a number is choosing one's own length.
  let lengthField = null;
  const countField = numberInput(q.count, { min: "1", step: "1" }, (value) => {
    q.countText = value;
    const n = Number(value);
    if (Number.isSafeInteger(n) && n >= 1) q.count = n;
    if (q.countMode === "recommended") {
      q.countMode = "custom";
      if (lengthField) lengthField.value = "custom";
    }
  });
  q.countText = String(q.count);
  countField.disabled = busy || q.continuous;
  const start = button(busy ? "Preparing questions…" : "Start quiz", "btn primary", { "data-quiz": "start" });

  const updateCounts = () => {
    if (q.countMode === "recommended") {
      q.count = recommended(q);
      countField.value = String(q.count);
      q.countText = countField.value;
    }
    recommendLine.textContent = `Recommended: ${recommended(q)} questions for your selection.`;
    eyebrow.textContent = scopeEyebrow(q);
    start.disabled = startDisabled(q);
  };

  if (q.scope === "chapters" && !q.quizSources) {
    const list = el("div", "quiz-chapters");
    q.chapters.forEach((chapter, index) => {
      const row = checkbox(formatSectionTitle(chapter.title || chapter.kind || ""), q.chosenChapters.has(index), (on) => {
        if (on) q.chosenChapters.add(index);
        else q.chosenChapters.delete(index);
        updateCounts();
      });
      row.append(el("span", "secondary", `Pages ${chapter.start_page}–${chapter.end_page}`));
      row.querySelector("input").disabled = busy;
      list.append(row);
    });
    parts.push(list);
  }

  const levels = el("div", "quiz-seg");
  for (const id of kLevels) {
    const b = button(kLevelLabels[id], q.level === id ? "btn primary" : "btn", { "aria-pressed": String(q.level === id) });
    b.disabled = busy;
    b.addEventListener("click", () => {
      q.level = id;
      renderQuestionQuizSetup(q);
    });
    levels.append(b);
  }
  parts.push(levels, el("p", "secondary", ownValue(kLevelDescriptions, q.level) ?? ""));

  if (sources.length > 1) {
    parts.push(
      el(
        "p",
        "secondary",
        "Balanced mix gives books equal shares over successive batches. A preferred book gets twice the share of each other book. Question order is shuffled; short quizzes may not include every book.",
      ),
    );
  }
  if (q.marking !== "standard") {
    parts.push(el("p", "secondary", "Practice marking is editable. Check the current rules for your exam; this is not an official mock exam."));
  }
  const continuous = checkbox("Keep asking until I finish", q.continuous, (on) => {
    q.continuous = on;
    renderQuestionQuizSetup(q);
  });
  continuous.querySelector("input").disabled = busy;
  parts.push(continuous);

  const settings = el("div", "quiz-settings");
  if (sources.length > 1) {
    const options = [["", "Balanced mix · no primary preference"], ...sources.map((s) => [String(s.bookId), `Prefer ${bookTitle(s.bookId) ?? "Book"}`])];
    settings.append(
      labelled(
        "Book preference",
        select(options, q.preferredBookId === null ? "" : String(q.preferredBookId), (v) => {
          q.preferredBookId = v === "" ? null : Number(v);
        }),
      ),
    );
  }
  settings.append(
    labelled(
      "Question type",
      select(
        [
          ["open", "Answer in your own words"],
          ["multiple_choice", "Multiple choice"],
          ["true_false", "True or false"],
        ],
        q.format,
        (v) => {
          q.format = v;
          renderQuestionQuizSetup(q);
        },
      ),
    ),
  );
  settings.append(
    labelled(
      "Marking",
      select(
        [
          ["standard", "Standard · percentage"],
          ["neet", "NEET-style · +4 / −1 / 0"],
          ["custom", "Custom marks"],
        ],
        q.marking,
        (v) => {
          q.marking = v;
          if (v === "neet") Object.assign(q, { markCorrect: 4, markWrong: -1, markSkipped: 0, format: "multiple_choice", choiceCount: 4 });
          renderQuestionQuizSetup(q);
        },
      ),
    ),
  );
  if (q.marking !== "standard") {
    q.markTexts = [String(q.markCorrect), String(q.markWrong), String(q.markSkipped)];
    const mark = (label, i) =>
      labelled(
        label,
        numberInput(q.markTexts[i], { min: "-100", max: "100", step: "any" }, (v) => {
          q.markTexts[i] = v;
          const n = Number(v);
          if (String(v).trim() !== "" && Number.isFinite(n) && Math.abs(n) <= 100) q[["markCorrect", "markWrong", "markSkipped"][i]] = n;
        }),
      );
    settings.append(mark("Correct marks", 0), mark("Incorrect marks", 1), mark("Unanswered marks", 2));
  }
  lengthField = select(
    [
      ["recommended", "Recommended"],
      ["custom", "Choose my own"],
    ],
    q.countMode,
    (v) => {
      q.countMode = v;
      renderQuestionQuizSetup(q);
    },
  );
  settings.append(labelled("Quiz length", lengthField));
  settings.append(labelled("Number of questions", countField));
  if (q.format === "multiple_choice") {
    settings.append(
      labelled(
        "Answer choices per question",
        select(
          [
            ["2", "2 choices"],
            ["3", "3 choices"],
            ["4", "4 choices"],
          ],
          String(q.choiceCount),
          (v) => (q.choiceCount = Number(v)),
        ),
      ),
    );
  }
  q.minutesText = String(q.minutes);
  settings.append(
    labelled(
      "Time limit in minutes (0 = no limit)",
      numberInput(q.minutes, { min: "0", max: "360", step: "1" }, (v) => {
        q.minutesText = v;
        const n = Number(v);
        if (Number.isInteger(n) && n >= 0 && n <= 360) q.minutes = n;
      }),
    ),
  );
  for (const control of settings.querySelectorAll("select, input")) if (busy) control.disabled = true;
  parts.push(settings);

  parts.push(recommendLine);
  parts.push(
    el(
      "p",
      "secondary",
      "Questions sample the selected material. To practise with past papers or a syllabus, import and select them. Exam style is an approximation and rules can change.",
    ),
  );
  const aloud = checkbox("Read questions aloud", q.speak, (on) => {
    q.speak = on;
    writeText(localStorage, accountDataKey(kSilentKey), on ? "0" : "1");
    requestSync();
  });
  aloud.querySelector("input").disabled = busy;
  parts.push(aloud);
  parts.push(
    el(
      "p",
      "secondary",
      q.format === "open"
        ? "Hold your talk key to answer, or type your answer. Feedback appears at the end."
        : "Select an answer or hold your talk key and say an option. Feedback appears at the end.",
    ),
  );
  start.disabled = startDisabled(q);
  start.addEventListener("click", () => prepareQuestionQuiz(q));
  const foot = el("div", "quiz-foot setup-foot");
  if (q.error) foot.append(errorLine(q.error));
  foot.append(start);
  fillSetupPanel(panel, parts, foot);
  panel.classList.remove("is-question", "is-result");
  panel.classList.add("is-setup");
}

function startDisabled(q) {
  return q.loading || q.sectionsLoading || (q.scope === "chapters" && !q.quizSources && q.chosenChapters.size === 0);
}
