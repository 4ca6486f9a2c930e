// Interview Studio: job-interview practice in a modal dialog. The set-up
// (resume upload or paste, profile fields, count, difficulty and mode), the
// practice run (questions read aloud, answers by voice or typing, coaching,
// grading), the stored history with its tombstones, the unfinished session,
// and the interface-event layer for the run's speech and microphone.
import {
  coachingRequest,
  compileProfile,
  difficultyText,
  interviewActiveKey,
  interviewBestText,
  interviewCount,
  interviewHistoryKey,
  interviewProfileKey,
  interviewScore,
  isRepeatedBatch,
  kCoachingRequests,
  kInterviewDifficulties,
  kMaxInterviewAnswer,
  previousInterviewQuestions,
  questionKey,
  recommendationProfile,
  suggestedInterviewCount,
} from "../lib/interview-logic.js";
import { clearedHistory, historyList, isTombstone, liveResults, quizHistoryKey, tombstone } from "../lib/quiz-results.js";
import { eventVariant } from "../lib/ui-events.js";
import { interviewSpeechAction, isInterviewCoachingQuery } from "../lib/voice-answer.js";
import { el } from "./dom.js";
import { call } from "./bridge.js";
import { callLayerGuarded } from "./layers.js";
import { pageState } from "./shared-state.js";
import { Lifetime } from "../lib/lifetime.js";
import {
  bookKindOf,
  button,
  errorLine,
  hotkeyText,
  libraryBook,
  localDate,
  nextSpeechId,
  pauseForTool,
  quietCall,
  randomId,
  readScoped,
  requestSync,
  writeScoped,
} from "./study-tools.js";
import { confirmed, readQuizHistory, readQuizHistoryRaw, showQuizHistoryReview } from "./quiz-history.js";
import { cutText } from "../lib/text-cut.js";
import { extend } from "./hooks.js";
import { openModal } from "./modal.js";

const kResumeOnly = { id: null, title: "Resume & Experience", page_count: 0 };
const kSpokenModes = new Set(["voice", "mock", "study", "tutor"]);
const kMicPhases = new Set(["awaiting", "coaching-speaking", "feedback"]);

function session() {
  return pageState.interviewSession;
}

function live(s) {
  return s && s === session() && !s.closed;
}

// --- storage ------------------------------------------------------------------------

export function readInterviewHistoryRaw(bookId) {
  return historyList(readScoped(interviewHistoryKey(bookId), []));
}

export function readInterviewHistory(bookId) {
  return liveResults(readInterviewHistoryRaw(bookId));
}

function saveProfile(s) {
  if (s.book.id === null || s.book.id === undefined) return;
  writeScoped(interviewProfileKey(s.book.id), {
    resumeText: s.resumeText,
    resumeFileName: s.resumeFileName,
    role: s.role,
    seniority: s.seniority,
    technologies: s.technologies,
    qualifications: s.qualifications,
    summary: s.summary,
    jobDescription: s.jobDescription,
    savedAt: new Date().toISOString(),
  });
  requestSync();
}

function readActive(bookId) {
  const value = readScoped(interviewActiveKey(bookId), null);
  return value && !value.deleted && Array.isArray(value.items) && value.items.length ? value : null;
}

function saveActive(s) {
  if (!s.items.length) return;
  writeScoped(interviewActiveKey(s.book.id), {
    bookId: s.book.id,
    role: s.role,
    seniority: s.seniority,
    difficulty: s.difficulty,
    mode: s.mode,
    count: s.count,
    profile: s.profile,
    items: s.items,
    index: s.index,
    results: s.results,
    coachingHistory: s.coachingHistory,
    savedAt: new Date().toISOString(),
  });
  requestSync();
}

function clearActive(bookId) {
  writeScoped(interviewActiveKey(bookId), { deleted: true, savedAt: new Date().toISOString() });
  requestSync();
}

// --- opening and closing ---------------------------------------------------------------

export async function openInterview(bookId = null) {
  let book = kResumeOnly;
  if (bookId && typeof bookId === "object") book = bookId;
  else if (typeof bookId === "number") {
    book = libraryBook(bookId);
    if (!book) {
      // An unread library leaves the book unknown, which the next lines handle.
      await Promise.resolve(window.loadRecent?.()).catch(() => {});
      book = libraryBook(bookId);
    }
    if (!book) return window.toast("Choose a study book or resume for interview practice.");
  }
  if (book.id !== null && bookKindOf(book) === "fiction") return window.toast("Choose a study book or resume for interview practice.");
  closeInterview();
  callLayerGuarded("closeQuestionQuiz");
  callLayerGuarded("stopGuidedExercise");
  if (!(await pauseForTool())) return undefined;
  quietCall("stop_quiz_speech");
  const stored = book.id !== null ? readScoped(interviewProfileKey(book.id), null) : null;
  const profile = stored && typeof stored === "object" ? stored : {};
  const s = {
    book,
    phase: "setup",
    mode: "voice",
    difficulty: "mixed",
    count: 8,
    customCount: false,
    resumeText: String(profile.resumeText ?? ""),
    resumeFileName: String(profile.resumeFileName ?? ""),
    role: String(profile.role ?? ""),
    seniority: String(profile.seniority ?? ""),
    technologies: Array.isArray(profile.technologies) ? profile.technologies.map(String) : [],
    qualifications: Array.isArray(profile.qualifications) ? profile.qualifications.map(String) : [],
    summary: String(profile.summary ?? ""),
    jobDescription: String(profile.jobDescription ?? ""),
    profile: "",
    items: [],
    index: 0,
    results: [],
    coachingHistory: {},
    closed: false,
    finished: false,
    saved: false,
    savedId: null,
    hideActiveBanner: false,
    importing: false,
    speechId: null,
    countHint: "",
    showPaste: false,
    showJob: Boolean(profile.jobDescription),
    lifetime: new Lifetime(),
  };
  const { backdrop: overlay, panel } = openModal({ backdrop: "interview-overlay", panel: "interview-panel", label: "Interview Studio" });
  s.overlay = overlay;
  s.panel = panel;
  s.lifetime.listen(
    document,
    "keydown",
    (event) => {
      if (event.key !== "Escape" || session() !== s) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      closeInterview();
    },
    true,
  );
  pageState.interviewSession = s;
  renderInterviewSetup(s);
  return s;
}

export function openInterviewForBook(book) {
  return openInterview(book);
}

export function closeInterview() {
  const s = session();
  if (!s) return;
  s.closed = true;
  pageState.interviewSession = null;
  s.lifetime.dispose();
  s.overlay?.remove();
  callLayerGuarded("hideListening");
  quietCall("stop_quiz_speech");
  quietCall("set_quiz_input", { active: false });
}

function head(s, eyebrow, title) {
  const header = el("header", "quiz-head");
  const text = el("div");
  if (eyebrow) text.append(el("p", "eyebrow", eyebrow));
  text.append(el("h2", "quiz-title", title));
  const close = button("×", "icon-btn", { "aria-label": "Close interview practice", "data-interview": "close" });
  close.addEventListener("click", () => closeInterview());
  header.append(text, close);
  return header;
}

function field(label, control) {
  const wrap = el("label", "quiz-field");
  wrap.append(el("span", "quiz-field-label", label), control);
  return wrap;
}

function textInput(value, max, placeholder, onInput) {
  const input = el("input");
  input.type = "text";
  input.maxLength = max;
  input.placeholder = placeholder;
  input.value = value;
  input.addEventListener("input", () => onInput(input.value));
  return input;
}

function suggested(s) {
  return suggestedInterviewCount(s.role, s.technologies);
}

// --- set-up -----------------------------------------------------------------------------

export function renderInterviewSetup(s, error = "") {
  if (!live(s)) return;
  if (!s.customCount) s.count = suggested(s);
  const parts = [head(s, "Interview Studio", "Interview Studio")];
  parts.push(
    el(
      "p",
      "secondary",
      "Upload your resume to generate realistic interview questions tailored to your technologies and qualifications. The tutor breaks down every concept in simple layman language with real-world analogies.",
    ),
  );
  const active = readActive(s.book.id);
  if (active && !s.hideActiveBanner) parts.push(activeCard(s, active));

  const resume = el("div", "interview-card");
  const loaded = Boolean(s.resumeText);
  resume.append(el("h3", null, loaded ? `✓ Resume: ${s.resumeFileName || "Uploaded"}` : "Resume / CV"));
  const status = el("p", "secondary");
  status.setAttribute("aria-live", "polite");
  const upload = button(loaded ? "Change resume" : "Upload Resume (PDF or TXT)", "btn", { "data-interview": "upload" });
  upload.addEventListener("click", () => uploadResume(s, upload, status));
  resume.append(status, upload);
  if (!loaded) {
    const toggle = button(s.showPaste ? "Hide paste box" : "Or paste resume text", "btn ghost");
    toggle.addEventListener("click", () => {
      s.showPaste = !s.showPaste;
      renderInterviewSetup(s);
    });
    resume.append(toggle);
    if (s.showPaste) {
      const area = el("textarea");
      area.rows = 6;
      area.placeholder = "Paste your resume or CV text here…";
      const analyze = button("Analyze pasted resume", "btn");
      analyze.addEventListener("click", () => analyzePasted(s, area, analyze));
      resume.append(area, analyze);
    }
  }
  parts.push(resume);

  const profile = el("div", "quiz-settings");
  profile.append(
    field(
      "Target Role / Title",
      textInput(s.role, 150, "e.g. Senior Backend Engineer, React Developer", (v) => {
        s.role = v.trim();
        saveProfile(s);
        refreshCountHint(s);
      }),
    ),
    field(
      "Seniority Level",
      textInput(s.seniority, 50, "e.g. Senior, Mid-level, Lead, Entry-level", (v) => {
        s.seniority = v.trim();
        saveProfile(s);
      }),
    ),
  );
  parts.push(profile);

  const techs = el("div", "interview-card");
  techs.append(el("p", "quiz-field-label", "Technologies & tools to test:"));
  const chips = el("div", "interview-chip-row");
  for (const tech of s.technologies) {
    const chip = el("span", "chip", tech);
    const remove = button("×", "icon-btn", { "aria-label": `Remove ${tech}` });
    remove.addEventListener("click", () => {
      s.technologies = s.technologies.filter((t) => t !== tech);
      saveProfile(s);
      renderInterviewSetup(s);
    });
    chip.append(remove);
    chips.append(chip);
  }
  const add = textInput("", 80, "+ Add tech…", () => {});
  const addTech = () => {
    const text = add.value.trim();
    add.value = "";
    if (!text || s.technologies.includes(text)) return;
    s.technologies = [...s.technologies, text];
    saveProfile(s);
    renderInterviewSetup(s);
  };
  add.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      addTech();
    }
  });
  add.addEventListener("blur", addTech);
  chips.append(add);
  techs.append(chips);
  parts.push(techs);

  parts.push(
    field(
      "Qualifications & Education",
      textInput(s.qualifications.join(", "), 250, "e.g. B.S. Computer Science, AWS Certified Solutions Architect", (v) => {
        s.qualifications = v
          .split(",")
          .map((t) => t.trim())
          .filter(Boolean);
        saveProfile(s);
      }),
    ),
  );
  const jobToggle = button(s.showJob ? "Hide Job Description" : "+ Add Target Job Description (Optional)", "btn ghost");
  jobToggle.addEventListener("click", () => {
    s.showJob = !s.showJob;
    renderInterviewSetup(s);
  });
  parts.push(jobToggle);
  if (s.showJob) {
    if (s.jobDescription) parts.push(el("p", "quiz-field-label", "✓ Target Job Description included"));
    const job = el("textarea");
    job.rows = 4;
    job.placeholder = "Paste the job description or posting here to tailor questions to specific company requirements…";
    job.value = s.jobDescription;
    job.addEventListener("input", () => {
      s.jobDescription = job.value.trim();
      saveProfile(s);
    });
    parts.push(job);
  }

  const source = el("details", "interview-card");
  source.append(el("summary", null, "Or practice from a library study book"));
  const books = el("select");
  const none = el("option", null, "Use Resume & Tech Profile (Default)");
  none.value = "";
  books.append(none);
  for (const book of pageState.recentBooksCache.filter((b) => bookKindOf(b) !== "fiction")) {
    const option = el("option", null, book.title);
    option.value = String(book.id);
    books.append(option);
  }
  books.value = s.book.id === null ? "" : String(s.book.id);
  books.addEventListener("change", () => {
    s.book = books.value ? libraryBook(Number(books.value)) ?? kResumeOnly : kResumeOnly;
    renderInterviewSetup(s);
  });
  source.append(books);
  parts.push(source);

  const settings = el("div", "quiz-settings");
  const difficulty = el("select");
  for (const [id, label] of kInterviewDifficulties) {
    const option = el("option", null, label);
    option.value = id;
    difficulty.append(option);
  }
  difficulty.value = s.difficulty;
  difficulty.addEventListener("change", () => (s.difficulty = difficulty.value));
  settings.append(field("Difficulty", difficulty));
  const count = el("input");
  count.type = "number";
  count.min = "1";
  count.max = "15";
  count.value = String(s.count);
  count.setAttribute("data-interview", "count");
  const hint = el("p", "secondary interview-count-hint", s.countHint || (s.customCount ? "Using your chosen count." : `Suggested starting count: ${s.count}. Request a tailored recommendation below.`));
  count.addEventListener("input", () => {
    s.customCount = true;
    s.countText = count.value;
    s.countHint = "Using your chosen count.";
    hint.textContent = s.countHint;
  });
  s.countField = count;
  s.countHintLine = hint;
  settings.append(field("Number of questions", count));
  parts.push(settings, hint);
  const recommend = button("Recommend from my profile", "btn");
  recommend.addEventListener("click", () => recommendCount(s, recommend));
  parts.push(recommend);

  const modes = el("div", "interview-modes");
  modes.append(el("p", "quiz-field-label", "Practice Mode"));
  for (const [id, label] of [
    ["voice", "Interactive Voice Practice · Live Coaching (Hold to answer or ask follow-ups)"],
    ["study", "Study Mode (Pre-made questions & model answers visible upfront for learning)"],
    ["mock", "Real Mock Interview (Model answers hidden; questions you and records answers for final review)"],
    ["text", "Written Practice (Type answers)"],
  ]) {
    const row = el("label", "quiz-check");
    const radio = el("input");
    radio.type = "radio";
    radio.name = "interviewMode";
    radio.value = id;
    radio.checked = s.mode === id || (id === "study" && s.mode === "tutor");
    radio.addEventListener("change", () => (s.mode = id));
    row.append(radio, el("span", null, label));
    modes.append(row);
  }
  modes.append(
    el(
      "p",
      "secondary",
      "Questions are generated from your profile and selected material, not live internet research. Mock mode keeps model answers hidden until review; Study mode explains them upfront.",
    ),
  );
  parts.push(modes);
  let errorNode = null;
  if (error) {
    errorNode = errorLine(error);
    parts.push(errorNode);
  }
  const loading = s.phase === "loading";
  const start = button(loading ? "Preparing questions…" : "Start Interview Studio", "btn primary", { "data-interview": "start" });
  start.disabled = loading;
  start.addEventListener("click", () => startInterview(s));
  const foot = el("div", "interview-actions");
  foot.append(start);
  parts.push(foot);
  s.panel.replaceChildren(...parts);
  errorNode?.scrollIntoView?.({ block: "nearest" });
}

function refreshCountHint(s) {
  if (s.customCount || !s.countField) return;
  s.count = suggested(s);
  s.countField.value = String(s.count);
  s.countHintLine.textContent = `Suggested starting count: ${s.count}. Request a tailored recommendation below.`;
}

function activeCard(s, active) {
  const card = el("div", "interview-card");
  const n = active.items.length;
  const i = Math.min(n, (Number(active.index) || 0) + 1);
  card.append(el("span", "chip accent interview-pill", "In Progress"));
  card.append(el("h3", null, active.role ? `Resume your ${active.role} interview` : "Resume your interview"));
  card.append(el("p", "secondary", `${n} questions (${difficultyText(active.difficulty)}) · Paused at Question ${i} of ${n}.`));
  const row = el("div", "interview-actions");
  const restore = (fromStart) => {
    Object.assign(s, {
      items: active.items,
      index: fromStart ? 0 : Number(active.index) || 0,
      results: fromStart ? [] : Array.isArray(active.results) ? active.results : [],
      coachingHistory: fromStart ? {} : active.coachingHistory && typeof active.coachingHistory === "object" ? active.coachingHistory : {},
      difficulty: active.difficulty || s.difficulty,
      mode: active.mode === "tutor" ? "study" : active.mode || s.mode,
      profile: String(active.profile ?? ""),
      role: active.role ?? s.role,
      seniority: active.seniority ?? s.seniority,
      count: active.items.length,
      finished: false,
      saved: false,
    });
    if (fromStart) saveActive(s);
    showInterviewQuestion(s);
  };
  const cont = button(`▶ Continue (Question ${i} of ${n})`, "btn primary", { "data-interview": "continue" });
  cont.addEventListener("click", () => restore(false));
  const restart = button("↺ Restart from Question 1", "btn");
  restart.addEventListener("click", () => restore(true));
  const fresh = button("Prepare new questions…", "btn");
  fresh.addEventListener("click", () => {
    s.hideActiveBanner = true;
    renderInterviewSetup(s);
  });
  const discard = button("Discard saved session", "btn");
  discard.addEventListener("click", async () => {
    if (!(await confirmed("Discard this saved interview session?"))) return;
    clearActive(s.book.id);
    renderInterviewSetup(s);
  });
  row.append(cont, restart, fresh, discard);
  card.append(row);
  return card;
}

function withoutErrorPrefix(error) {
  return String(error).replace(/^Error: /, "");
}

function applyAnalysis(s, analysis) {
  const a = analysis && typeof analysis === "object" ? analysis : {};
  if (String(a.role ?? "").trim()) s.role = String(a.role).trim();
  if (String(a.seniority ?? "").trim()) s.seniority = String(a.seniority).trim();
  if (String(a.summary ?? "").trim()) s.summary = String(a.summary).trim();
  const list = (v) => (Array.isArray(v) ? v.map((t) => String(t).trim()).filter(Boolean) : []);
  if (list(a.technologies).length) s.technologies = list(a.technologies);
  if (list(a.qualifications).length) s.qualifications = list(a.qualifications);
}

async function uploadResume(s, upload, status) {
  if (s.importing) return;
  s.importing = true;
  const label = upload.textContent;
  upload.textContent = "Selecting file…";
  upload.disabled = true;
  status.textContent = "Choose your resume file…";
  try {
    const path = await call("choose_document");
    if (!live(s)) return;
    if (!path) {
      status.textContent = "";
      return;
    }
    const name = String(path).split(/[\\/]/).pop();
    status.textContent = `Extracting text from ${name}…`;
    upload.textContent = "Reading…";
    const text = String((await call("extract_document_text", { path })) ?? "");
    if (!live(s)) return;
    if (text.trim().length < 20) {
      throw new Error("Could not extract readable text from this file. Ensure the PDF contains searchable text, or try a TXT file.");
    }
    status.textContent = `Analyzing technologies and qualifications from ${name}…`;
    upload.textContent = "Analyzing…";
    const analysis = await call("analyze_resume_text", { text });
    if (!live(s)) return;
    s.resumeText = text;
    s.resumeFileName = name;
    applyAnalysis(s, analysis);
    status.textContent = "Saving to your library…";
    try {
      const bookId = await call("import_document", { path });
      const id = typeof bookId === "number" ? bookId : Number(bookId?.id ?? bookId?.book_id);
      // The resume is interview material by the learner's own choice.
      if (typeof window.setBookType === "function") window.setBookType(id, "interview", { user: true });
      else {
        writeScoped("tessaline.book-type." + id, "interview");
        writeScoped("tessaline.book-type." + id + ".user", "1");
      }
      const title = s.role ? `Resume · ${s.role}` : name.replace(/\.[^.]*$/, "");
      // Without the title the resume keeps its file's name; the practice goes on.
      await call("save_book_metadata", { bookId: id, title, category: "Interviews", userTitle: true }).catch(() => {});
      // The library list is read again at its next change.
      await Promise.resolve(window.loadRecent?.()).catch(() => {});
      const book = libraryBook(id);
      if (live(s) && book) s.book = book;
      saveProfile(s);
      window.toast(`Saved to your library: “${book?.title ?? title}”`);
    } catch (error) {
      console.error("Could not save the resume to the library:", error);
      saveProfile(s);
    }
    if (live(s)) renderInterviewSetup(s);
  } catch (error) {
    const message = withoutErrorPrefix(error instanceof Error ? error.message : error);
    status.textContent = `Failed: ${message}`;
    window.toast(`Could not process resume: ${message}`);
  } finally {
    s.importing = false;
    if (upload.isConnected) {
      upload.textContent = label;
      upload.disabled = false;
    }
  }
}

async function analyzePasted(s, area, analyze) {
  const text = area.value;
  if (text.trim().length < 20) return window.toast("Please paste at least a paragraph of resume text.");
  analyze.textContent = "Analyzing…";
  analyze.disabled = true;
  try {
    const analysis = await call("analyze_resume_text", { text });
    if (!live(s)) return;
    s.resumeText = text;
    s.resumeFileName = "Pasted Resume";
    applyAnalysis(s, analysis);
    window.toast("Analyzed pasted resume");
    renderInterviewSetup(s);
  } catch (error) {
    window.toast(`Could not analyze resume text: ${String(error)}`);
    analyze.textContent = "Analyze pasted resume";
    analyze.disabled = false;
  }
}

async function recommendCount(s, recommend) {
  recommend.disabled = true;
  try {
    const n = await call("recommend_interview_count", { bookId: s.book.id ?? null, profile: recommendationProfile(s) });
    if (!live(s)) return;
    s.count = Number(n);
    s.customCount = true;
    s.countText = String(s.count);
    s.countHint = `Recommended ${s.count} questions for this session. You can change it.`;
  } catch (error) {
    if (!live(s)) return;
    s.countHint = `Recommendation unavailable: ${String(error)}. Choose your own count.`;
  }
  if (s.countField) s.countField.value = String(s.count);
  if (s.countHintLine) s.countHintLine.textContent = s.countHint;
  recommend.disabled = false;
}

async function startInterview(s) {
  if (!live(s) || s.phase === "loading") return;
  const count = interviewCount(s.countField ? s.countField.value : s.count);
  if (count === null) return renderInterviewSetup(s, "Choose between 1 and 15 questions.");
  s.profile = compileProfile(s);
  if (s.book.id === null && !s.profile.trim()) {
    return renderInterviewSetup(s, "Please upload your resume, add your skills/technologies, or choose a book to start.");
  }
  s.count = count;
  s.phase = "loading";
  renderInterviewSetup(s);
  try {
    let previous = previousInterviewQuestions(readInterviewHistory(s.book.id));
    let items = null;
    for (let attempt = 0; attempt < 2 && !items; attempt += 1) {
      const batch = await call("generate_interview", {
        bookId: s.book.id ?? null,
        profile: s.profile,
        difficulty: s.difficulty,
        questionCount: count,
        previousQuestions: previous,
      });
      if (!live(s)) return;
      const list = Array.isArray(batch) ? batch : [];
      if (!isRepeatedBatch(list, previous)) items = list;
      else if (attempt === 0) previous = [...previous, ...list.map((q) => String(q.question ?? ""))];
    }
    if (!items) throw new Error("The tutor returned repeated questions or answers. Please try again.");
    Object.assign(s, { items, index: 0, results: [], coachingHistory: {}, finished: false, saved: false, savedId: null });
    saveActive(s);
    showInterviewQuestion(s);
  } catch (error) {
    if (!live(s)) return;
    s.phase = "setup";
    renderInterviewSetup(s, error instanceof Error ? error.message : String(error));
  }
}

// --- the run -----------------------------------------------------------------------------

function isStudy(s) {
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
  quietCall("set_quiz_input", { active: false });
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
    pressing = call("quiz_hold", { down: true }).catch((error) => {
      if (s.message) s.message.textContent = String(error);
      setMicIdle(s);
    });
  });
  const release = async (event) => {
    if (pointer === null || event.pointerId !== pointer) return;
    pointer = null;
    mic.textContent = `Recognizing what you said… ${s.mode === "mock" ? "Recording…" : "Coach is thinking…"}`;
    await pressing;
    call("quiz_hold", { down: false }).catch((error) => {
      if (s.message) s.message.textContent = String(error);
      setMicIdle(s);
    });
  };
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) mic.addEventListener(type, release);
  s.mic = mic;
  return mic;
}

function setMicIdle(s, enabled = null) {
  if (!s.mic) return;
  s.mic.textContent = `🎤 ${s.mic.dataset.idle} · ${keyText()}`;
  if (enabled !== null) s.mic.disabled = !enabled;
}

async function enableQuizInput(s) {
  try {
    await call("set_quiz_input", { active: true });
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
      if (!text) return window.toast("Say or type an answer first.");
      submitInterviewAnswer(s, text);
    });
    const ask = button("Ask coach", "btn");
    ask.addEventListener("click", () => {
      const text = area.value.trim();
      if (!text) return window.toast("Type your question first.");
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
  quietCall("stop_quiz_speech");
  setMicIdle(s, false);
  if (s.message) s.message.textContent = "Coach is thinking…";
  const bubble = el("div", "interview-bubble");
  const reply = el("p", null, s.mode === "mock" ? "Repeating the question without revealing the answer…" : "Thinking of a clear layman explanation…");
  bubble.append(el("strong", null, "Interview Coach"), el("p", "secondary", `“${query}”`), reply);
  s.coachArea.prepend(bubble);
  const turns = s.coachingHistory[index] || [];
  try {
    const text = await call("coach_interview", {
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
    quietCall("set_quiz_input", { active: true });
  }
}

export async function submitInterviewAnswer(s, raw) {
  const text = String(raw ?? "").trim();
  if (text && interviewSpeechAction(s.mode, text) !== "answer") return handleInterviewCoaching(s, text);
  if (!live(s) || !kMicPhases.has(s.phase)) return;
  if (!text) return window.toast("Say or type an answer first.");
  if (text.length > kMaxInterviewAnswer) return window.toast("Keep your answer under 4,000 characters.");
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
  quietCall("stop_quiz_speech");
  if (s.mic) s.mic.textContent = "Evaluating your answer…";
  if (s.message) s.message.textContent = "Evaluating your answer against key concepts…";
  try {
    const graded = await call("evaluate_interview", {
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
    window.toast(`Could not evaluate answer: ${String(error)}`);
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
  quietCall("set_quiz_input", { active: true });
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
  quietCall("set_quiz_input", { active: true });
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
    .then(() => call("quiz_speech", { text: String(text ?? ""), speechId }))
    .catch((error) => {
      if (!live(s) || s.speechId !== speechId) return;
      window.toast("Voice unavailable: " + String(error));
      speechEnded(s, true);
    });
}

// After a speech (or its failure): the next step of the phase.
function speechEnded(s, failed = false) {
  if (s.phase === "question-speaking") return interviewQuestionSpoken(s);
  if (s.phase === "coaching-speaking") {
    if (failed) {
      s.phase = "awaiting";
      if (s.message) s.message.textContent = "Hold to answer or ask another question.";
    }
    setMicIdle(s, true);
    quietCall("set_quiz_input", { active: true });
    return undefined;
  }
  if (s.phase === "feedback") {
    if (failed && s.mode !== "text" && s.answerArea && !s.answerArea.querySelector("[data-interview='next']")) {
      s.answerArea.append(nextButton(s, "See results", "Next question"));
    }
    setMicIdle(s, true);
    quietCall("set_quiz_input", { active: true });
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
  quietCall("stop_quiz_speech");
  quietCall("set_quiz_input", { active: false });
  s.index += 1;
  saveActive(s);
  showInterviewQuestion(s);
}

export async function finishInterview(s = session()) {
  if (!live(s) || s.finished || s.phase === "checking") return;
  if (!isStudy(s)) {
    s.phase = "checking";
    quietCall("stop_quiz_speech");
    quietCall("set_quiz_input", { active: false });
    s.panel.replaceChildren(head(s, null, "Preparing your review"), el("p", "secondary", "Checking your answers…"));
    for (let i = 0; i < s.results.length; i += 1) {
      const result = s.results[i];
      if (!result || !result.answer || Number.isFinite(result.score)) continue;
      try {
        const question = { ...result };
        const graded = await call("evaluate_interview", {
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
  quietCall("stop_quiz_speech");
  quietCall("set_quiz_input", { active: false });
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
    window.toast("Could not save this interview result on this device.");
  } else requestSync();
  s.saved = true;
  s.savedId = result.id;
  s.savedResult = result;
  s.previousResults = previous;
  return result;
}

function resultContent(result) {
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

// --- history views -------------------------------------------------------------------------

function reviewDialog(title, content) {
  const { backdrop: overlay, panel, remove } = openModal({ backdrop: "interview-overlay", panel: "interview-panel", label: title });
  const header = el("header", "quiz-head");
  header.append(el("h2", "quiz-title", title));
  const done = button("Done", "btn primary");
  done.addEventListener("click", remove);
  panel.append(header, content, done);
  return { overlay, panel, remove };
}

function showInterviewReview(result) {
  const title = Number.isFinite(result.score) ? `Score: ${result.score} / 100` : "Practice review";
  return reviewDialog(title, resultContent(result));
}

export function showBookAssessmentHistory(book) {
  const quizzes = [];
  for (const other of pageState.recentBooksCache) {
    for (const result of readQuizHistory(other.id)) {
      const names = (result.review || []).some((q) => q && q.sourceBookId === book.id);
      if (other.id === book.id || names) quizzes.push({ kind: "Quiz", result, owner: other.id });
    }
  }
  const interviews = readInterviewHistory(book.id).map((result) => ({ kind: "Interview", result }));
  const entries = [...quizzes, ...interviews].sort((a, b) => (a.result.at < b.result.at ? 1 : -1));
  const list = el("div", "interview-history-list");
  if (!entries.length) list.append(el("p", "secondary", "No quiz or interview results for this book yet."));
  for (const entry of entries) {
    const score = Number.isFinite(entry.result.score) ? `${entry.result.score} / 100` : "Listening practice";
    const card = button(`${entry.kind} · ${score} · ${localDate(entry.result.at)}`, "card quiz-result-card");
    card.addEventListener("click", () => (entry.kind === "Quiz" ? showQuizHistoryReview(entry.result) : showInterviewReview(entry.result)));
    list.append(card);
  }
  const clear = button("Clear this book’s history", "btn");
  clear.disabled = !entries.length;
  const dialog = reviewDialog(`${book.title} · history`, list);
  dialog.panel.insertBefore(clear, dialog.panel.lastChild);
  clear.addEventListener("click", async () => {
    const ask = `Clear all quiz and interview history for “${book.title}”? Combined quiz results will also disappear from the other books in those quizzes. This cannot be undone.`;
    if (!(await confirmed(ask))) return;
    let ok = true;
    const ids = new Set(quizzes.map((q) => q.result.id));
    for (const other of pageState.recentBooksCache) {
      const raw = readQuizHistoryRaw(other.id);
      if (!raw.some((r) => ids.has(r.id) && !isTombstone(r))) continue;
      if (!writeScoped(quizHistoryKey(other.id), raw.map((r) => (ids.has(r.id) && !isTombstone(r) ? tombstone(r) : r)))) ok = false;
    }
    if (!writeScoped(interviewHistoryKey(book.id), clearedHistory(readInterviewHistoryRaw(book.id)))) ok = false;
    if (!ok) window.toast("Could not clear this book’s history.");
    requestSync();
    dialog.remove();
    showBookAssessmentHistory(book);
  });
  return dialog;
}

function allInterviewHistories() {
  return [null, ...pageState.recentBooksCache.map((b) => b.id)];
}

export function interviewHistorySection() {
  const section = el("section", "history-section interview-results");
  const header = el("div", "history-head");
  header.append(el("h3", null, "Interview practice"));
  const clear = button("Clear interview history", "btn");
  header.append(clear);
  const list = el("div", "interview-history-list");
  section.append(header, list);
  const render = () => {
    const rows = [];
    for (const bookId of allInterviewHistories()) for (const result of readInterviewHistory(bookId)) rows.push({ bookId, result });
    rows.sort((a, b) => (a.result.at < b.result.at ? 1 : -1));
    list.replaceChildren();
    if (!rows.length) return void list.append(el("p", "secondary", "No completed interview results yet."));
    for (const { bookId, result } of rows) {
      const row = el("div", "interview-history-row");
      const score = Number.isFinite(result.score) ? `${result.score} / 100` : "Practice review";
      const date = localDate(result.at);
      const open = button(`${result.role ? `${result.role} · ` : ""}${result.bookTitle} · ${score} · ${date}`, "card quiz-result-card");
      open.addEventListener("click", () => showInterviewReview(result));
      const remove = button("Delete", "btn small", { "aria-label": `Delete interview result from ${date}` });
      remove.addEventListener("click", async () => {
        if (!(await confirmed("Delete this interview result?"))) return;
        const raw = readInterviewHistoryRaw(bookId).map((r) => (r.id === result.id ? tombstone(r) : r));
        if (!writeScoped(interviewHistoryKey(bookId), raw)) window.toast("Could not delete this interview result.");
        requestSync();
        render();
      });
      row.append(open, remove);
      list.append(row);
    }
  };
  clear.addEventListener("click", async () => {
    if (!(await confirmed("Delete all saved interview results? You will no longer be able to review or compare them."))) return;
    let ok = true;
    for (const bookId of allInterviewHistories()) {
      const raw = readInterviewHistoryRaw(bookId);
      if (raw.length && !writeScoped(interviewHistoryKey(bookId), clearedHistory(raw))) ok = false;
    }
    if (!ok) window.toast("Could not clear interview history on this device.");
    requestSync();
    render();
  });
  render();
  return section;
}

export function renderInterviewResults(host) {
  host.append(interviewHistorySection());
}

// --- the interface-event layer --------------------------------------------------------------

export function installInterviewEvents() {
  extend("showEvent", "interview", (inner, event) => {
    if (interviewEvent(event)) return undefined;
    return inner(event);
  });
}

function interviewEvent(event) {
  const s = session();
  if (!live(s) || s.phase === "setup" || s.phase === "loading") return false;
  const { name, value } = eventVariant(event);
  if (name === "QuizSpeechFailed" && value && value.speech_id === s.speechId) {
    window.toast("Voice unavailable: " + String(value.error ?? ""));
    speechEnded(s, true);
    return true;
  }
  if (name === "QuizSpeechFinished" && value && value.speech_id === s.speechId) {
    speechEnded(s);
    return true;
  }
  if (!kMicPhases.has(s.phase) || !kSpokenModes.has(s.mode)) return false;
  if (name === "QuizListening") {
    if (s.message) s.message.textContent = "Listening… release to finish.";
    if (s.mic) s.mic.textContent = "Listening… release to send";
    return true;
  }
  if (name === "QuizTranscript") {
    setMicIdle(s);
    const text = String(value?.text ?? "").trim();
    if (!text) {
      if (s.message) s.message.textContent = "I didn’t catch that. Hold the key and try again.";
    } else if (isInterviewCoachingQuery(text) || isStudy(s)) handleInterviewCoaching(s, text);
    else submitInterviewAnswer(s, text);
    return true;
  }
  if (name === "QuizInputError") {
    setMicIdle(s);
    if (s.message) s.message.textContent = String(value ?? "");
    return true;
  }
  return false;
}

export { isInterviewCoachingQuery, interviewSpeechAction };
