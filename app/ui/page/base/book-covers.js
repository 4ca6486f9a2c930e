// A book's colours and its cover, which every folder that shows a book
// draws; book looks, the story layer and study navigation extend both.
import { bookColors as colorsOf } from "../../lib/library.js";
import { el, icon } from "./dom.js";
import { fire } from "./hooks.js";

export function bookColors(book) {
  return colorsOf(book);
}

export function paintInBookColors(node, book) {
  const colors = fire("bookColors", book);
  node.style.setProperty("--c1", colors.c1);
  node.style.setProperty("--c2", colors.c2);
  return node;
}

export function makeCover(book) {
  const cover = paintInBookColors(el("div", "cover"), book);
  cover.innerHTML = `<span class="cover-ornament" aria-hidden="true">${icon("leaf")}</span>`;
  cover.append(el("span", "eyebrow cover-cat", book.category || "Study"));
  const title = el("span", "cover-title", book.title);
  title.title = String(book.title ?? "");
  cover.append(title, el("span", "cover-pages", `${book.page_count ?? 0} PAGES`));
  return cover;
}
