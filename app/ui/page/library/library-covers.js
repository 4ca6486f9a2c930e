// Book covers and spines in the library's colours.
import { bookColors as colorsOf, formatDate } from "../../lib/library.js";
import { el, icon, pageState, fire } from "../base/base.js";
import { cutText } from "../../lib/text-cut.js";
import { savedSubject } from "../../lib/book-titles.js";
import { originLabel } from "../../lib/account-policy.js";
import { studySession } from "../models/models.js";

// --- covers and spines ---------------------------------------------------------


export function bookColors(book) {
  return colorsOf(book);
}

export function paint(node, book) {
  const colors = fire("bookColors", book);
  node.style.setProperty("--c1", colors.c1);
  node.style.setProperty("--c2", colors.c2);
  return node;
}

export function makeCover(book) {
  const cover = paint(el("div", "cover"), book);
  cover.innerHTML = `<span class="cover-ornament" aria-hidden="true">${icon("leaf")}</span>`;
  cover.append(el("span", "eyebrow cover-cat", book.category || "Study"));
  const title = el("span", "cover-title", book.title);
  title.title = String(book.title ?? "");
  cover.append(title, el("span", "cover-pages", `${book.page_count ?? 0} PAGES`));
  return cover;
}

export function makeSpine(book) {
  const spine = paint(el("button", "spine"), book);
  spine.type = "button";
  spine.setAttribute("role", "listitem");
  spine.dataset.bookId = String(book.id);
  spine.dataset.action = "open-book";
  if (book.id === studySession.bookId) spine.classList.add("active");
  // "Uncategorized" is no subject: the spine shows no letters for it.
  spine.append(el("span", "spine-title", book.title), el("span", "spine-cat", cutText(savedSubject(book.category), 3)));
  if (book.last_studied_at) spine.append(el("span", "spine-ribbon", "Studied"));
  const card = el("span", "spine-card");
  card.append(el("strong", null, book.title));
  card.append(el("span", "secondary", `${book.category || "Uncategorized"} · ${book.page_count} pages`));
  card.append(el("span", "secondary", originLabel(book)));
  card.append(
    el(
      "span",
      "secondary",
      book.last_studied_at ? "Last studied " + formatDate(book.last_studied_at) : `Imported ${formatDate(book.imported_at)} · not started`,
    ),
  );
  card.append(el("span", "eyebrow", "Click to open"));
  spine.append(card);
  spine.setAttribute("aria-label", `${book.title}, ${book.category}, ${book.page_count} pages. Open book.`);
  return spine;
}
