// The study plan of each book ("tessaline.plan.{id}") and its estimate:
// the three ETA pills (library, open-book stage, reader) and the
// "Study Plan & ETA" dialog. Choosing to explain from the basics is also
// sent to the study session, one write after another.
import { acceptPlan, clearEta, computeBookEta, deadlineShortcut, dedupeSectionsForPlan, defaultBookPlan, etaPillText, etaPillTitle, filterRealSections, firstStudySection, planHeadline, sectionKey, setDeadline, setHoursPerDay, setPracticePercent, toggleMadMax, toggleSectionFlag } from "../../lib/study-plan.js";
import { readJson, readText, writeJson } from "../../lib/storage.js";
import { $, el, show, closeOnEscape, hideDialog, showDialog, pageState, fire, accountDataKey, commands } from "../base/base.js";
import { sectionLabel } from "../../lib/library.js";
import { library, openBookStage, studySession } from "../models/models.js";

export { defaultBookPlan };

const kPills = ["libraryEtaPill", "detailEtaPill", "readerEtaPill"];
const kShortcuts = [
  ["14d", 14],
  ["30d", 30],
  ["3m", 90],
];

let lifetime = null;
let foundationWrites = Promise.resolve();
// The dialog: its book, sections and page, and a counter against stale loads.
const dialog = { book: null, sections: [], page: 1, rev: 0, built: false };

function planKey(bookId) {
  return accountDataKey("tessaline.plan." + bookId);
}

export function loadBookPlan(bookId) {
  if (bookId === null || bookId === undefined) return defaultBookPlan();
  return acceptPlan(readJson(localStorage, planKey(bookId), null));
}

function writePlan(bookId, plan) {
  writeJson(localStorage, planKey(bookId), plan);
}

// Writes the plan and queues its from-zero choice behind earlier writes.
export function saveBookPlan(bookId, plan) {
  if (bookId === null || bookId === undefined) return foundationWrites;
  writePlan(bookId, plan);
  const fromZero = Boolean(plan.fromZero);
  foundationWrites = foundationWrites
    .then(() => commands.setBookStudyFoundation({ bookId, fromZero }))
    .catch((error) => fire("toast", "Could not save study settings: " + String(error)));
  return foundationWrites;
}

// The study-style sheet waits for these before it applies a style.
export function studyPlanWrites() {
  return foundationWrites;
}

export function studyPlanFromZero(bookId) {
  return Boolean(loadBookPlan(bookId).fromZero);
}

// The style sheet already told the session; only the plan is updated.
export function storeStudyPlanFromZero(bookId, fromZero) {
  if (bookId === null || bookId === undefined) return;
  writePlan(bookId, { ...loadBookPlan(bookId), fromZero: Boolean(fromZero) });
}

function narrationSpeedSetting() {
  return readText(localStorage, accountDataKey("tessaline.speed"), null);
}

function estimate(book, sections, page, plan) {
  return computeBookEta(book, sections ?? [], page, plan, {
    activeStudyMode: studySession.mode,
    speed: narrationSpeedSetting(),
  });
}

function applyEtaPill(pill, eta, plan) {
  const text = $(pill.id + "Text") ?? pill;
  text.textContent = etaPillText(eta, plan.madMax);
  pill.title = etaPillTitle(eta);
  pill.classList.toggle("is-madmax", Boolean(plan.madMax));
  show(pill);
}

// What each book's estimate was last made from ({sections, page}): every
// pill of a book uses the same, so the library, the open book and the
// reader agree at any moment.
const estimateInputs = new Map();

function rememberInputs(bookId, sections, page) {
  const known = estimateInputs.get(bookId) ?? { sections: null, page: null };
  const inputs = {
    sections: Array.isArray(sections) ? sections : known.sections,
    page: Number(page) > 0 ? Number(page) : known.page,
  };
  estimateInputs.set(bookId, inputs);
  return inputs;
}

// Each pill shows the estimate of the book it opens the dialog for, so a
// refresh for one book leaves the pills of other books as they are. Missing
// sections or page are the ones the book's estimate was last made from.
export function refreshStudyPlanUi(book, sections, currentPage) {
  if (!book) return;
  const inputs = rememberInputs(book.id, sections, currentPage);
  const plan = loadBookPlan(book.id);
  const eta = estimate(book, inputs.sections, inputs.page, plan);
  for (const id of kPills) {
    const pill = $(id);
    const owner = pillBook(id);
    if (pill && (!owner || owner.id === book.id)) applyEtaPill(pill, eta, plan);
  }
}

// The library's pill: the book's sections and place are read first when no
// estimate of the book was made yet, so it never shows a whole-book guess
// beside the open book's figure.
export async function refreshLibraryEstimate(book) {
  if (!book) return;
  if (!estimateInputs.get(book.id)?.sections) {
    const { sections, page } = await bookPlace(book);
    if (estimateInputs.get(book.id)?.sections) {
      refreshStudyPlanUi(book, null, null);
      return;
    }
    refreshStudyPlanUi(book, sections, page);
    return;
  }
  refreshStudyPlanUi(book, null, null);
}

function listedBook(bookId) {
  return library.books.find((b) => b.id === Number(bookId)) ?? null;
}

// Narration moved, or the stage was filled: the book's estimate with the
// sections last read for it.
export function refreshStudyPlanEstimate(bookId, page) {
  const book = listedBook(bookId);
  if (!book) return;
  const known = studySession.bookId === book.id || studySession.picked?.id === book.id;
  refreshStudyPlanUi(book, known && studySession.sections?.length ? studySession.sections : null, page);
}

// --- the dialog ------------------------------------------------------------------------------

function stageBook() {
  return studySession.picked ? listedBook(studySession.picked.id) ?? studySession.picked : null;
}

function stageIsUp() {
  const stage = $("detailOverlay");
  return Boolean(stage && !stage.classList.contains("hidden"));
}

// A book's sections and place as the session knows them: the narrated
// page while it is studied, else its saved page.
async function bookPlace(book) {
  const studying = studySession.bookId === book.id;
  let sections = studying && studySession.sections?.length ? studySession.sections : null;
  if (!sections) {
    try {
      sections = await commands.bookSections({ bookId: book.id });
    } catch {
      sections = [];
    }
  }
  let page = studying && studySession.page > 0 ? studySession.page : 0;
  if (!page) {
    try {
      page = Number((await commands.bookProgress({ bookId: book.id }))?.page) || 1;
    } catch {
      page = 1;
    }
  }
  return { sections: Array.isArray(sections) ? sections : [], page };
}

async function sectionsAndPage(book) {
  const { sections, page } = await bookPlace(book);
  return { sections: filterRealSections(sections), page };
}

export async function openStudyPlanModal(bookOrNone) {
  const book =
    bookOrNone ??
    (stageIsUp() ? stageBook() : null) ??
    listedBook(studySession.bookId ?? studySession.pickedId) ??
    library.books[0] ??
    null;
  if (!book) {
    fire("toast", "Import or select a book first to set an ETA.");
    return;
  }
  await loadDialogBook(book);
  showDialog("studyPlanOverlay");
  $("spClose")?.focus();
}

async function loadDialogBook(book) {
  const rev = ++dialog.rev;
  const { sections, page } = await sectionsAndPage(book);
  if (rev !== dialog.rev) return;
  Object.assign(dialog, { book, sections, page });
  buildDialog();
  renderStudyPlanModal();
}

function closeStudyPlanModal() {
  hideDialog("studyPlanOverlay");
  dialog.rev += 1;
  const book = dialog.book;
  if (book && stageIsUp() && studySession.picked?.id === book.id) openBookStage.fill(stageBook() ?? book);
}

function labelled(text, control) {
  const label = el("label", "sp-field");
  label.append(el("span", "sp-label", text), control);
  return label;
}

function button(text, action, className = "btn") {
  const node = el("button", className, text);
  node.type = "button";
  node.dataset.sp = action;
  return node;
}

// The dialog's fixed parts are built once; every redraw only sets values.
function buildDialog() {
  if (dialog.built) return;
  const overlay = $("studyPlanOverlay");
  const box = overlay?.querySelector(".modal");
  if (!overlay || !box) return;
  dialog.built = true;
  overlay.setAttribute("aria-labelledby", "spHeading");
  box.classList.add("study-plan");
  box.replaceChildren();
  const head = el("div", "sp-head");
  const heading = el("h2", null, "Study Plan & ETA");
  heading.id = "spHeading";
  const close = button("×", "close", "icon-btn sp-close");
  close.id = "spClose";
  close.setAttribute("aria-label", "Close study plan");
  head.append(heading, close);

  const bookSelect = el("select");
  bookSelect.id = "spBook";
  const position = el("p", "secondary sp-position");
  position.id = "spPosition";

  const fromZero = el("input");
  fromZero.type = "checkbox";
  fromZero.id = "spFromZero";
  const fromZeroLabel = el("label", "sp-check");
  fromZeroLabel.append(fromZero, el("span", null, "Start from zero (No basics needed)"));

  const madMax = button("⚡ Mad Max Mode (5h/day)", "madmax", "btn sp-madmax");
  madMax.id = "spMadMax";
  const shortcuts = el("div", "sp-shortcuts");
  for (const [label, days] of kShortcuts) {
    const shortcut = button(label, "shortcut", "chip-btn");
    shortcut.dataset.days = String(days);
    shortcuts.append(shortcut);
  }
  const hours = el("input");
  Object.assign(hours, { type: "number", id: "spHours", min: "0.25", max: "14", step: "0.25", placeholder: "1" });
  const practice = el("input");
  Object.assign(practice, { type: "number", id: "spPractice", min: "0", max: "80", step: "5" });
  const deadline = el("input");
  Object.assign(deadline, { type: "date", id: "spDeadline" });
  const knownAction = el("select");
  knownAction.id = "spKnownAction";
  for (const [value, text] of [
    ["skip", "Skip known"],
    ["brief", "Fast Brief only"],
  ]) {
    const option = el("option", null, text);
    option.value = value;
    knownAction.append(option);
  }
  const controls = el("div", "sp-controls");
  controls.append(
    fromZeroLabel,
    madMax,
    labelled("Deadline shortcuts", shortcuts),
    labelled("Study hours per day", hours),
    labelled("Practice share (%)", practice),
    labelled("Target deadline", deadline),
    button("No ETA", "no-eta"),
    labelled("Known chapters", knownAction),
  );

  const days = el("p", "sp-eta-days");
  days.id = "spEtaDays";
  const date = el("p", "secondary sp-eta-date");
  date.id = "spEtaDate";
  const chapterTools = el("div", "sp-chapter-tools");
  chapterTools.append(button("Include all", "include-all"), button("Reset known", "reset-known"));
  const chapters = el("div", "sp-chapters");
  chapters.id = "spChapters";
  const foot = el("div", "modal-actions");
  foot.append(button("Done", "close"), button("Start studying", "start", "btn primary"));
  box.append(head, labelled("Book", bookSelect), position, controls, days, date, chapterTools, chapters, foot);

  lifetime.listen(box, "click", onDialogClick);
  lifetime.listen(box, "change", onDialogChange);
  lifetime.listen(box, "input", (event) => {
    if (event.target.id === "spHours") updatePlan((plan) => setHoursPerDay(plan, event.target.value));
  });
}

function updatePlan(change) {
  const book = dialog.book;
  if (!book) return;
  const plan = change(loadBookPlan(book.id));
  saveBookPlan(book.id, plan);
  renderStudyPlanModal();
  refreshStudyPlanUi(book, dialog.sections, dialog.page);
}

function onDialogClick(event) {
  const control = event.target.closest("[data-sp]");
  if (!control || control.disabled) return;
  const action = control.dataset.sp;
  if (action === "close") closeStudyPlanModal();
  else if (action === "madmax") updatePlan(toggleMadMax);
  else if (action === "shortcut") updatePlan((plan) => deadlineShortcut(plan, Number(control.dataset.days)));
  else if (action === "no-eta") updatePlan(clearEta);
  else if (action === "include-all") updatePlan((plan) => ({ ...plan, excluded: {} }));
  else if (action === "reset-known") updatePlan((plan) => ({ ...plan, known: {} }));
  else if (action === "know") updatePlan((plan) => toggleSectionFlag(plan, "known", sectionOf(control)));
  else if (action === "start") startStudying();
}

function onDialogChange(event) {
  const target = event.target;
  if (target.id === "spBook") {
    const book = listedBook(target.value);
    if (book) loadDialogBook(book);
  } else if (target.id === "spFromZero") updatePlan((plan) => ({ ...plan, fromZero: target.checked }));
  else if (target.id === "spPractice") updatePlan((plan) => setPracticePercent(plan, target.value));
  else if (target.id === "spDeadline") updatePlan((plan) => setDeadline(plan, target.value));
  else if (target.id === "spKnownAction") updatePlan((plan) => ({ ...plan, knownAction: target.value === "brief" ? "brief" : "skip" }));
  else if (target.dataset.sp === "include") updatePlan((plan) => toggleSectionFlag(plan, "excluded", sectionOf(target)));
}

function sectionOf(control) {
  const row = control.closest("[data-key]");
  const [start, end] = String(row?.dataset.key ?? "").split("-").map(Number);
  return { start_page: start, end_page: end };
}

function setValue(id, value) {
  const node = $(id);
  if (node && document.activeElement !== node) node.value = value;
}

export function renderStudyPlanModal() {
  const book = dialog.book;
  if (!book || !dialog.built) return;
  const plan = loadBookPlan(book.id);
  const eta = estimate(book, dialog.sections, dialog.page, plan);

  const select = $("spBook");
  if (select) {
    select.replaceChildren();
    const books = library.books.length ? library.books : [book];
    for (const entry of books) {
      const option = el("option", null, entry.title);
      option.value = String(entry.id);
      option.selected = entry.id === book.id;
      select.append(option);
    }
  }
  $("spPosition").textContent = `Current position: ${dialog.page}/${book.page_count ?? 0} source pages · position is not mastery`;
  $("spFromZero").checked = Boolean(plan.fromZero);
  $("spMadMax").setAttribute("aria-pressed", String(Boolean(plan.madMax)));
  $("spMadMax").classList.toggle("is-on", Boolean(plan.madMax));
  setValue("spHours", plan.hoursPerDay === "" || plan.hoursPerDay === null ? "" : String(plan.hoursPerDay));
  setValue("spPractice", String(plan.practicePercent ?? 30));
  setValue("spDeadline", plan.deadline || "");
  setValue("spKnownAction", plan.knownAction === "brief" ? "brief" : "skip");

  const headline = planHeadline(eta, plan);
  $("spEtaDays").textContent = headline.days;
  $("spEtaDate").textContent = headline.date;

  const host = $("spChapters");
  host.replaceChildren();
  const listed = dedupeSectionsForPlan(dialog.sections);
  if (!listed.length) {
    host.append(el("p", "secondary", `Full book (${book.page_count ?? 0} pages) — no separate chapters detected.`));
    return;
  }
  for (const section of listed) {
    const key = sectionKey(section);
    const excluded = Boolean(plan.excluded[key]);
    const known = Boolean(plan.known[key]);
    const row = el("div", "sp-ch-row");
    row.dataset.key = key;
    row.classList.toggle("is-excluded", excluded);
    const include = el("input");
    include.type = "checkbox";
    include.checked = !excluded;
    include.dataset.sp = "include";
    const label = sectionLabel(section);
    include.setAttribute("aria-label", "Include " + label);
    const know = button(known ? "Known ✓" : "Know", "know", "chip-btn");
    know.classList.toggle("is-known", known);
    know.setAttribute("aria-pressed", String(known));
    row.append(include, el("span", "sp-ch-title", label), el("span", "secondary", `pp. ${section.start_page}–${section.end_page}`), know);
    host.append(row);
  }
}

function startStudying() {
  const book = dialog.book;
  if (!book) return;
  const plan = loadBookPlan(book.id);
  saveBookPlan(book.id, plan);
  hideDialog("studyPlanOverlay");
  dialog.rev += 1;
  const section = firstStudySection(dialog.sections, plan);
  openBookStage.dismiss();
  studySession.pick(book);
  pageState.chosenMode = book.mode ?? null;
  Promise.resolve(fire("startStudy", section?.start_page ?? null, section?.end_page ?? null)).catch((error) =>
    fire("toast", String(error)),
  );
}

// --- the pills --------------------------------------------------------------------------------

function pillBook(id) {
  if (id === "detailEtaPill") return stageBook();
  if (id === "readerEtaPill") return listedBook(studySession.bookId) ?? stageBook();
  return listedBook(studySession.bookId ?? studySession.pickedId) ?? library.books[0] ?? null;
}

export function installStudyPlan(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.add(studySession.on("changed", ({ what }) => (what === "position" ? refreshStudyPlanEstimate(studySession.bookId, studySession.page) : undefined)));
  pageLifetime.listen(document, "click", (event) => {
    const pill = event.target instanceof Element ? event.target.closest(kPills.map((id) => "#" + id).join(",")) : null;
    if (pill) openStudyPlanModal(pillBook(pill.id));
  });
  closeOnEscape(pageLifetime, "studyPlanOverlay", () => closeStudyPlanModal(), { backdrop: true });
}
