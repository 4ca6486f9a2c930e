// The shelf a new book goes onto: the choice in the import's title dialog.
import { newShelfId } from "../../lib/shelves.js";
import { $, el, pageState, extend, provided, fire, openMiniForm } from "../base/base.js";
import { books, lifetime, renderShelfNav, replaceData, shelfById, shelfData, shelfUi } from "./shelf-view.js";
import { studySession } from "../models/models.js";

// --- the import shelf choice ----------------------------------------------------------

const kNewShelfOption = "__new__";

// Fills the import dialog's "Put it on shelf" select for a new book.
export function fillImportShelf(book) {
  const select = $("importShelf");
  if (!select) return;
  select.replaceChildren();
  const first = el("option", null, `Default: ${shelfData.shelves[0].name}`);
  first.value = "";
  select.append(first);
  for (const shelf of shelfData.shelves) {
    const option = el("option", null, shelf.name);
    option.value = shelf.id;
    select.append(option);
  }
  const add = el("option", null, "＋ New shelf…");
  add.value = kNewShelfOption;
  select.append(add);
  const assigned = book ? shelfData.assign[String(book.id)] : null;
  const start = shelfUi.importTarget && shelfById(shelfUi.importTarget) ? shelfUi.importTarget : assigned && shelfById(assigned) ? assigned : "";
  select.value = start;
  select.dataset.previous = start;
  select.onchange = () => {
    if (select.value !== kNewShelfOption) {
      select.dataset.previous = select.value;
      return;
    }
    select.value = select.dataset.previous ?? "";
    openMiniForm({
      anchor: select,
      title: "New shelf",
      value: $("titleSubject")?.value ?? "",
      placeholder: "e.g. Law school, Novels",
      confirm: "Create",
      onSave: (name) => {
        const shelf = { id: newShelfId(), name };
        replaceData({ ...shelfData, shelves: [...shelfData.shelves, shelf] });
        const option = el("option", null, name);
        option.value = shelf.id;
        select.insertBefore(option, select.lastElementChild);
        select.value = shelf.id;
        select.dataset.previous = shelf.id;
        renderShelfNav();
      },
    });
  };
}

// Puts the imported book on the shelf chosen in the import dialog.
export function finishImportShelf(bookId) {
  const chosen = $("importShelf")?.value ?? "";
  const shelf = chosen && shelfById(chosen) ? chosen : shelfUi.importTarget && shelfById(shelfUi.importTarget) ? shelfUi.importTarget : shelfData.shelves[0].id;
  shelfUi.importTarget = null;
  replaceData({ ...shelfData, assign: { ...shelfData.assign, [String(bookId)]: shelf } });
  fire("renderLibraryBooks");
}

// The title dialog of an import gains the shelf choice once it shows; when it
// is finished the book goes onto the chosen shelf.
export function extendTitleDialog() {
  if (!provided("askBookTitle")) return;
  const overlay = $("titleOverlay");
  if (overlay) {
    const observer = new MutationObserver(() => {
      if (overlay.classList.contains("hidden") || $("importShelf")) return;
      const modal = overlay.querySelector(".modal");
      if (!modal) return;
      const label = el("label", "field import-shelf");
      label.append(el("span", "eyebrow", "Put it on shelf"));
      const select = el("select");
      select.id = "importShelf";
      label.append(select);
      // The actions sit inside the dialog's form: the field goes just above them.
      const actions = modal.querySelector(".modal-actions");
      if (actions) actions.before(label);
      else modal.append(label);
      fillImportShelf(books().find((b) => b.id === studySession.pickedId) ?? null);
    });
    observer.observe(overlay, { attributes: true, attributeFilter: ["class"] });
    lifetime.add(() => observer.disconnect());
  }
  extend("askBookTitle", "shelves", async (inner, bookId, ...rest) => {
    await inner(bookId, ...rest);
    finishImportShelf(bookId);
  });
}
