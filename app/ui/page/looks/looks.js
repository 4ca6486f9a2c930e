// Book looks: each book's colours, cloth and ribbons, the look picker and
// the reflow of the reader's pages after a change of look.
export { appendBookStyleList, bookLook, dropBookLook, installBookLooks, reflowSoon, syncBookStyleControls } from "./book-looks.js";
