// Interview Studio's set-up: the resume upload or paste, the profile
// fields, the count, difficulty and mode, and the start of a practice run.
import {
  compileProfile,
  difficultyText,
  interviewCount,
  isRepeatedBatch,
  kInterviewDifficulties,
  previousInterviewQuestions,
  recommendationProfile,
} from "../../lib/interview-logic.js";
import { el, pageState, fire, commands } from "../base/base.js";
import { bookKindOf, button, errorLine, fillSetupPanel, libraryBook } from "./study-tools.js";
import { confirmed } from "./quiz-history.js";
import {
  clearActive,
  field,
  head,
  kResumeOnly,
  live,
  readActive,
  readInterviewHistory,
  saveActive,
  saveProfile,
  suggested,
  textInput,
} from "./interview.js";
import { showInterviewQuestion } from "./interview-run.js";
import { library, setBookType } from "../models/models.js";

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
  for (const book of library.books.filter((b) => bookKindOf(b) !== "fiction")) {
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
  const loading = s.phase === "loading";
  const start = button(loading ? "Preparing questions…" : "Start Interview Studio", "btn primary", { "data-interview": "start" });
  start.disabled = loading;
  start.addEventListener("click", () => startInterview(s));
  const foot = el("div", "interview-actions setup-foot");
  if (error) foot.append(errorLine(error));
  foot.append(start);
  fillSetupPanel(s.panel, parts, foot);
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
    const path = await commands.chooseDocument();
    if (!live(s)) return;
    if (!path) {
      status.textContent = "";
      return;
    }
    const name = String(path).split(/[\\/]/).pop();
    status.textContent = `Extracting text from ${name}…`;
    upload.textContent = "Reading…";
    const text = String((await commands.extractDocumentText({ path })) ?? "");
    if (!live(s)) return;
    if (text.trim().length < 20) {
      throw new Error("Could not extract readable text from this file. Ensure the PDF contains searchable text, or try a TXT file.");
    }
    status.textContent = `Analyzing technologies and qualifications from ${name}…`;
    upload.textContent = "Analyzing…";
    const analysis = await commands.analyzeResumeText({ text });
    if (!live(s)) return;
    s.resumeText = text;
    s.resumeFileName = name;
    applyAnalysis(s, analysis);
    status.textContent = "Saving to your library…";
    try {
      const bookId = await commands.importDocument({ path });
      const id = typeof bookId === "number" ? bookId : Number(bookId?.id ?? bookId?.book_id);
      // The resume is interview material by the learner's own choice.
      setBookType(id, "interview", { user: true });
      const title = s.role ? `Resume · ${s.role}` : name.replace(/\.[^.]*$/, "");
      // Without the title the resume keeps its file's name; the practice goes on.
      await commands.saveBookMetadata({ bookId: id, title, category: "Interviews", userTitle: true }).catch(() => {});
      // The library list is read again at its next change.
      await library.reload();
      const book = libraryBook(id);
      if (live(s) && book) s.book = book;
      saveProfile(s);
      fire("toast", `Saved to your library: “${book?.title ?? title}”`);
    } catch (error) {
      console.error("Could not save the resume to the library:", error);
      saveProfile(s);
    }
    if (live(s)) renderInterviewSetup(s);
  } catch (error) {
    const message = withoutErrorPrefix(error instanceof Error ? error.message : error);
    status.textContent = `Failed: ${message}`;
    fire("toast", `Could not process resume: ${message}`);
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
  if (text.trim().length < 20) return fire("toast", "Please paste at least a paragraph of resume text.");
  analyze.textContent = "Analyzing…";
  analyze.disabled = true;
  try {
    const analysis = await commands.analyzeResumeText({ text });
    if (!live(s)) return;
    s.resumeText = text;
    s.resumeFileName = "Pasted Resume";
    applyAnalysis(s, analysis);
    fire("toast", "Analyzed pasted resume");
    renderInterviewSetup(s);
  } catch (error) {
    fire("toast", `Could not analyze resume text: ${String(error)}`);
    analyze.textContent = "Analyze pasted resume";
    analyze.disabled = false;
  }
}

async function recommendCount(s, recommend) {
  recommend.disabled = true;
  try {
    const n = await commands.recommendInterviewCount({ bookId: s.book.id ?? null, profile: recommendationProfile(s) });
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
      const batch = await commands.generateInterview({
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
