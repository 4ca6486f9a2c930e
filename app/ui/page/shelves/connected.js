// Connected books: a primary study book and its add-ons, stored by the study
// session. Marks the members' spines, draws a bracket over each group on a
// shelf row, and holds the connect and reference-chapter dialogs with
// "Make primary". The session's own checks come back as its error texts.
import {
  addOnsByCategory,
  connectedGroupIds as groupIds,
  connectedRemovalItems as removalItems,
  isMember,
  isPrimary,
  madePrimaryGroup,
  orderConnectedShelfBooks as orderGroups,
} from "../../lib/connected.js";
import { $, el, pageState, extend, provided, fire, callGuarded, fireGuarded, hideDialog, modalDialogElement, showDialog, queueCloudSync, commands } from "../base/base.js";
import { bookKind } from "../library/library.js";
import { openQuiz, chooseQuizBooks } from "../tools/tools.js";
import { dismissStage } from "../stage/stage.js";
import { formatSectionTitle } from "../../lib/library.js";
import { library, studySession } from "../models/models.js";

const kStageWideEnough = 1000;
const kFlyMs = 850;

let lifetime = null;
let links = new Map();
let refreshRevision = 0;

function listedBooks() {
  return library.books;
}

function bookById(id) {
  return listedBooks().find((b) => b.id === Number(id)) ?? null;
}

function titleOf(id) {
  return bookById(id)?.title ?? null;
}

function reducedMotion() {
  return (
    document.documentElement.classList.contains("reduce-motion") ||
    document.body.classList.contains("reduce-motion") ||
    Boolean(window.matchMedia?.("(prefers-reduced-motion: reduce)").matches)
  );
}

export function connectedBooks() {
  return links;
}

export async function refreshConnectedBooks() {
  const revision = ++refreshRevision;
  const books = listedBooks();
  const lists = await Promise.all(
    books.map((book) =>
      commands.getRelatedStudyBooks({ bookId: book.id }).then(
        (list) => (Array.isArray(list) ? list.map(Number) : []),
        () => [],
      ),
    ),
  );
  if (revision !== refreshRevision) return;
  links = new Map(books.map((book, i) => [book.id, lists[i]]));
  fire("renderLibraryBooks");
}

export function orderConnectedShelfBooks(books) {
  return orderGroups(links, books);
}

export function connectedGroupIds(book) {
  return groupIds(links, Number(book?.id ?? book));
}

export function connectedRemovalItems(book) {
  return removalItems(links, book.id, titleOf).map((item) => ({
    label: item.label,
    icon: "books",
    run: () => removeConnectedBook(item.primary, item.addOn),
  }));
}

export async function removeConnectedBook(primary, addOn) {
  try {
    const stored = await commands.getRelatedStudyBooks({ bookId: primary });
    const kept = (Array.isArray(stored) ? stored : []).map(Number).filter((id) => id !== Number(addOn));
    await commands.setRelatedStudyBooks({ bookId: primary, related: kept });
    await refreshConnectedBooks();
    callGuarded(queueCloudSync);
    fire("toast", "Book connection removed.");
  } catch (error) {
    fire("toast", String(error));
  }
}

// --- the shelves ------------------------------------------------------------------

function markSpines() {
  for (const spine of document.querySelectorAll(".spine.connected-member")) {
    spine.classList.remove("connected-member", "connected-member-primary", "connected-member-addon");
  }
  for (const spine of document.querySelectorAll(".spine[data-book-id]")) {
    const id = Number(spine.dataset.bookId);
    if (!isMember(links, id)) continue;
    spine.classList.add("connected-member", isPrimary(links, id) ? "connected-member-primary" : "connected-member-addon");
  }
}

function drawBrackets() {
  for (const row of document.querySelectorAll("#shelves .shelf-row")) {
    for (const old of row.querySelectorAll(".shelf-connection")) old.remove();
    const spines = [...row.querySelectorAll(".spine[data-book-id]")];
    const byId = new Map(spines.map((s) => [Number(s.dataset.bookId), s]));
    const rowBox = row.getBoundingClientRect();
    for (const [primary, list] of links) {
      if (!list.length) continue;
      const members = [primary, ...list].filter((id) => byId.has(id));
      if (members.length < 2 || !byId.has(primary)) continue;
      const centre = (id) => {
        const r = byId.get(id).getBoundingClientRect();
        return r.left - rowBox.left + row.scrollLeft + r.width / 2;
      };
      const xs = members.map(centre);
      const left = Math.min(...xs);
      const width = Math.max(2, Math.max(...xs) - left);
      const title = titleOf(primary);
      const bracket = el("div", "shelf-connection");
      bracket.setAttribute("role", "img");
      bracket.setAttribute("aria-label", `Connected books. Primary: ${title ?? "Primary book"}.`);
      bracket.style.left = left + "px";
      bracket.style.width = width + "px";
      bracket.append(el("span", "shelf-connection-label", "INTERCONNECTED"), el("span", "shelf-connection-line"));
      for (const id of members) {
        const r = byId.get(id).getBoundingClientRect();
        const guide = el("span", "shelf-connection-guide");
        if (id === primary) guide.classList.add("is-primary");
        guide.style.left = centre(id) - left + "px";
        guide.style.height = Math.max(2, r.top - rowBox.top - 36) + "px";
        bracket.append(guide);
      }
      const mark = el("span", "shelf-connection-primary", "PRIMARY");
      mark.style.left = centre(primary) - left + "px";
      bracket.append(mark);
      row.append(bracket);
    }
  }
}

// --- dialogs ----------------------------------------------------------------------

function modal(title, className) {
  return modalDialogElement({ className: `modal ${className}`, label: title });
}

function button(text, className, run) {
  const b = el("button", className, text);
  b.type = "button";
  b.addEventListener("click", run);
  return b;
}

function isFiction(book) {
  const kind = bookKind(book);
  return kind === "fiction" || kind === "comic";
}

export async function chooseRelatedStudyBooks(book) {
  if (!book) return;
  let stored;
  try {
    stored = ((await commands.getRelatedStudyBooks({ bookId: book.id })) ?? []).map(Number);
  } catch (error) {
    fire("toast", String(error));
    return;
  }
  const dialog = modal("Connect study books", "connect-books");
  dialog.append(
    el("h2", null, "Connect study books"),
    el(
      "p",
      "secondary",
      "Select the books to connect, then choose one primary book. Narration follows the primary book; the others are add-ons for questions and references.",
    ),
  );
  const rows = [];
  const list = el("ul", "connect-list");
  for (const other of listedBooks().filter((b) => !isFiction(b))) {
    const row = el("li", "connect-row");
    const check = el("input");
    check.type = "checkbox";
    check.checked = other.id === book.id || stored.includes(other.id);
    const label = el("label");
    label.append(check, el("span", null, other.title));
    const radio = el("input");
    radio.type = "radio";
    radio.name = "connectPrimary";
    radio.checked = other.id === book.id;
    radio.disabled = !check.checked;
    const primary = el("label", "connect-primary");
    primary.append(radio, el("span", null, "Primary"));
    rows.push({ book: other, check, radio });
    check.addEventListener("change", () => {
      radio.disabled = !check.checked;
      if (!check.checked && radio.checked) {
        radio.checked = false;
        const next = rows.find((r) => r.check.checked);
        if (next) next.radio.checked = true;
      }
    });
    row.append(label, primary);
    list.append(row);
  }
  dialog.append(list);
  if (rows.length < 2) dialog.append(el("p", "secondary", "Import another study book to link it here."));
  const save = button("Save connection", "btn primary", async () => {
    const chosen = rows.find((r) => r.radio.checked && r.check.checked);
    if (!chosen) {
      fire("toast", "Choose one primary book.");
      return;
    }
    const others = rows.filter((r) => r.check.checked && r !== chosen).map((r) => r.book.id);
    try {
      await commands.setRelatedStudyBooks({ bookId: chosen.book.id, related: others });
      if (chosen.book.id !== book.id) await commands.setRelatedStudyBooks({ bookId: book.id, related: [] });
    } catch (error) {
      fire("toast", String(error));
      return;
    }
    await refreshConnectedBooks();
    callGuarded(queueCloudSync);
    hideDialog(dialog);
    fire("toast", `${chosen.book.title ?? "Book"} is primary.`);
  });
  const actions = el("div", "modal-actions");
  actions.append(button("Cancel", "btn", () => hideDialog(dialog)), save);
  dialog.append(actions);
  showDialog(dialog);
}

function sectionRange(section) {
  return { start: Number(section.start_page), end: Number(section.end_page) };
}

export async function chooseReferenceChapters(primary, addOn, spine = null) {
  let sections;
  let ranges;
  try {
    [sections, ranges] = await Promise.all([
      commands.bookSections({ bookId: addOn.id }),
      commands.relatedBookRanges({ bookId: primary.id, relatedId: addOn.id, ranges: null }),
    ]);
  } catch (error) {
    fire("toast", String(error));
    return;
  }
  const pages = Number(addOn.page_count) || Infinity;
  const usable = (Array.isArray(sections) ? sections : []).filter(
    (s) => Number(s.start_page) >= 1 && Number(s.end_page) >= Number(s.start_page) && Number(s.end_page) <= pages,
  );
  const stored = Array.isArray(ranges) ? ranges : [];
  const dialog = modal(addOn.title, "reference-chapters");
  dialog.append(
    el("h2", null, addOn.title),
    el("p", "secondary", `Add-on for ${primary.title}. Choose the entire book or select chapters to use as references.`),
  );
  const whole = el("input");
  whole.type = "checkbox";
  whole.checked = stored.length === 0;
  const wholeLabel = el("label", "reference-whole");
  wholeLabel.append(whole, el("span", null, "Use the entire book"));
  dialog.append(wholeLabel);
  const boxes = [];
  if (usable.length) {
    const all = button("Select all chapters", "btn small", () => {
      whole.checked = false;
      for (const { box } of boxes) box.checked = true;
    });
    dialog.append(all);
    const list = el("ul", "reference-list");
    for (const section of usable) {
      const range = sectionRange(section);
      const box = el("input");
      box.type = "checkbox";
      box.checked = stored.some((r) => Number(r.start) === range.start && Number(r.end) === range.end);
      box.addEventListener("change", () => {
        if (box.checked) whole.checked = false;
      });
      const label = el("label");
      label.append(box, el("span", null, `${formatSectionTitle(section.title)} · pages ${range.start}–${range.end}`));
      const item = el("li");
      item.append(label);
      list.append(item);
      boxes.push({ box, range });
    }
    dialog.append(list);
  } else dialog.append(el("p", "secondary", "No chapters were detected; the whole book will be used."));
  whole.addEventListener("change", () => {
    if (whole.checked) for (const { box } of boxes) box.checked = false;
  });
  const use = button("Use selection", "btn primary", async () => {
    const chosen = boxes.filter(({ box }) => box.checked).map(({ range }) => range);
    if (usable.length && !whole.checked && !chosen.length) {
      fire("toast", "Choose the whole book or at least one chapter.");
      return;
    }
    const value = whole.checked || !usable.length ? [] : chosen;
    try {
      await commands.relatedBookRanges({ bookId: primary.id, relatedId: addOn.id, ranges: value });
    } catch (error) {
      fire("toast", String(error));
      return;
    }
    hideDialog(dialog);
    fire("toast", value.length ? "Reference chapters saved on this device." : "The entire book will be used as a reference.");
  });
  const makePrimary = button("Make primary", "btn", () => makeAddOnPrimary(primary, addOn, spine, dialog));
  const actions = el("div", "modal-actions");
  actions.append(button("Cancel", "btn", () => hideDialog(dialog)), makePrimary, use);
  dialog.append(actions);
  showDialog(dialog);
}

// Hands the primary role to `addOn`: its list becomes the old group, the old
// primary's chapter choices follow, and the old primary's list is emptied.
export async function makeAddOnPrimary(primary, addOn, spine, dialog) {
  try {
    const [oldList, ownList] = await Promise.all([
      commands.getRelatedStudyBooks({ bookId: primary.id }),
      commands.getRelatedStudyBooks({ bookId: addOn.id }),
    ]);
    const group = madePrimaryGroup(primary.id, (oldList ?? []).map(Number), addOn.id, (ownList ?? []).map(Number));
    if (!group) {
      fire("toast", "This group has more than 20 add-on books. Remove some first.");
      return false;
    }
    const carried = group.filter((id) => id !== primary.id && (oldList ?? []).map(Number).includes(id));
    const ranges = await Promise.all(
      carried.map((id) => commands.relatedBookRanges({ bookId: primary.id, relatedId: id, ranges: null })),
    );
    await commands.setRelatedStudyBooks({ bookId: addOn.id, related: group });
    for (const [i, id] of carried.entries()) {
      await commands.relatedBookRanges({ bookId: addOn.id, relatedId: id, ranges: Array.isArray(ranges[i]) ? ranges[i] : [] });
    }
    await commands.setRelatedStudyBooks({ bookId: primary.id, related: [] });
  } catch (error) {
    fire("toast", String(error));
    return false;
  }
  callGuarded(queueCloudSync);
  hideDialog(dialog);
  await refreshConnectedBooks();
  callGuarded(dismissStage);
  fireGuarded("openBookDetail", bookById(addOn.id) ?? addOn);
  return true;
}

// --- the open-book stage's add-on shelf -----------------------------------------------

function smallSpine(book, label) {
  const spine = el("button", "spine small-spine");
  spine.type = "button";
  spine.dataset.bookId = String(book.id);
  const colors = fire("bookColors", book);
  spine.style.setProperty("--c1", colors.c1);
  spine.style.setProperty("--c2", colors.c2);
  spine.append(el("span", "spine-title", book.title));
  spine.setAttribute("aria-label", label);
  return spine;
}

// Builds the notice and the add-on shelf beside the open book on `stage`.
export async function buildStageAddOns(book, stage, animate = true) {
  if (!stage || !book) return;
  for (const old of stage.querySelectorAll(".addon-shelf, .addon-notice")) old.remove();
  stage.classList.remove("has-addons");
  let stored = [];
  try {
    stored = ((await commands.getRelatedStudyBooks({ bookId: book.id })) ?? []).map(Number);
  } catch {
    stored = [];
  }
  const addOns = stored.map(bookById).filter(Boolean);
  const primaries = [...links].filter(([, list]) => list.includes(book.id)).map(([id]) => titleOf(id)).filter(Boolean);
  if (primaries.length) {
    const notice = el("div", "addon-notice");
    notice.setAttribute("role", "status");
    notice.append(
      el("strong", null, "Connected as an add-on"),
      el(
        "span",
        null,
        `Part of ${primaries.join(", ")}. You can study this book on its own; its other book’s add-ons do not automatically follow it.`,
      ),
    );
    stage.append(notice);
  }
  if (!addOns.length || window.innerWidth < kStageWideEnough) return;
  stage.classList.add("has-addons");
  const side = el("aside", "addon-shelf");
  side.setAttribute("aria-label", `Connected add-on books for primary book ${book.title}`);
  const quiz = button("Quiz me · choose books", "btn small", () => {
    callGuarded(dismissStage);
    callGuarded(openQuiz, book.id, null, null);
    callGuarded(chooseQuizBooks);
  });
  const row = el("div", "addon-row");
  row.tabIndex = 0;
  row.setAttribute("aria-label", "Connected add-on books; use the mouse wheel or arrow keys to browse");
  row.addEventListener("wheel", (event) => {
    if (!event.deltaY) return;
    event.preventDefault();
    row.scrollLeft += event.deltaY;
  });
  for (const group of addOnsByCategory(addOns)) {
    const holder = el("div", "addon-group");
    holder.append(el("span", "eyebrow", group.category));
    for (const addOn of group.books) {
      const spine = smallSpine(addOn, `Secondary add-on book: ${addOn.title}. Choose reference chapters`);
      spine.title = `Secondary add-on book · ${addOn.title}`;
      spine.addEventListener("click", () => chooseReferenceChapters(book, addOn, spine));
      holder.append(spine);
    }
    row.append(holder);
  }
  side.append(el("span", "eyebrow", "PRIMARY BOOK"), el("strong", null, book.title), el("span", "eyebrow", "CONNECTED ADD-ONS"), quiz, row);
  stage.append(side);
  if (!animate || reducedMotion()) return;
  for (const spine of side.querySelectorAll(".small-spine")) {
    const from = document.querySelector(`#shelves .shelf-row .spine[data-book-id="${spine.dataset.bookId}"]`);
    if (!from) continue;
    const a = from.getBoundingClientRect();
    const b = spine.getBoundingClientRect();
    spine.animate([{ transform: `translate(${a.left - b.left}px, ${a.top - b.top}px)` }, { transform: "none" }], {
      duration: kFlyMs,
      easing: "cubic-bezier(.3,.55,.25,1)",
    });
  }
}

export function installConnectedBooks(pageLifetime) {
  lifetime = pageLifetime;
  extend("libraryListed", "connected books", async (inner, ...args) => {
    const result = await inner(...args);
    await refreshConnectedBooks();
    return result;
  });
  extend("renderLibraryBooks", "connected books", (inner, ...args) => {
    inner(...args);
    markSpines();
    drawBrackets();
  });
  // The stage, when present, builds its add-on shelf before opening.
  if (provided("presentBook")) {
    // The base builds the stage's markup before its first wait, so the
    // add-on shelf goes in right after the opening has begun.
    extend("presentBook", "connected books", async (inner, book, ...rest) => {
      const opening = inner(book, ...rest);
      await buildStageAddOns(book, $("detailOverlay"), true);
      return opening;
    });
  }
  lifetime.listen(window, "resize", () => drawBrackets());
  lifetime.listen(document, "click", (event) => {
    const control = event.target instanceof Element ? event.target.closest("#relatedStudyBooks") : null;
    if (control && studySession.picked) chooseRelatedStudyBooks(studySession.picked);
  });
}
