// Book spines in the library's colours.
import { formatDate } from "../../lib/library.js";
import { el, paintInBookColors } from "../base/base.js";
import { cutText } from "../../lib/text-cut.js";
import { savedSubject } from "../../lib/book-titles.js";
import { originLabel } from "../../lib/account-policy.js";
import { studySession } from "../models/models.js";

// --- spines ---------------------------------------------------------

export function makeSpine(book) {
  const spine = paintInBookColors(el("button", "spine"), book);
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
