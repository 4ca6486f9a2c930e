// The shelves view of the library: user-named shelves of spines with their
// menus, dialogs, dragging, themes, the shelf grid and connected books.
export { installConnectedBooks, refreshConnectedBooks } from "./connected.js";
export { deleteShelfDialog, installShelfDialogs } from "./shelf-dialogs.js";
export { moveBookToShelf } from "./shelf-drag.js";
export { closeShelfGrid, installShelfGrid, openShelfGrid, paintGrid } from "./shelf-grid.js";
export { applyShelfTheme } from "./shelf-themes.js";
export { createShelf, installShelves, loadShelves, replaceShelfData, roomForTitles, shelfUi, shelvesLoad } from "./shelf-view.js";
