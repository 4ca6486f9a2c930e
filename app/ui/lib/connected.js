// Connected books' pure logic over `links`, a Map from every library book id
// (in library order) to its add-on ids: groups, their shelf order, removal
// entries and the group after handing the primary role to an add-on.
export const kMaxAddOns = 20;

function primariesOf(links, id) {
  const found = [];
  for (const [primary, list] of links) if (list.length && list.includes(id)) found.push(primary);
  return found;
}

export function isPrimary(links, id) {
  return (links.get(id) ?? []).length > 0;
}

export function isMember(links, id) {
  return isPrimary(links, id) || primariesOf(links, id).length > 0;
}

// The ids of a book's group, the primary first, or the book alone.
export function connectedGroupIds(links, id) {
  if (isPrimary(links, id)) return [id, ...links.get(id).filter((other) => other !== id)];
  const primary = primariesOf(links, id)[0];
  if (primary === undefined) return [id];
  return [primary, ...links.get(primary).filter((other) => other !== primary)];
}

// The list with each connected group standing together where its first
// member stands.
export function orderConnectedShelfBooks(links, books) {
  if (![...links.values()].some((list) => list.length)) return books;
  const present = new Set(books.map((b) => b.id));
  const placed = new Set();
  const out = [];
  for (const book of books) {
    if (placed.has(book.id)) continue;
    let primary = null;
    if (isPrimary(links, book.id)) primary = book.id;
    else {
      const all = primariesOf(links, book.id);
      if (all.length) primary = all[all.length - 1];
    }
    if (primary === null || !present.has(primary)) {
      placed.add(book.id);
      out.push(book);
      continue;
    }
    const members = new Set([primary, ...links.get(primary).filter((id) => present.has(id))]);
    if (members.size < 2) {
      placed.add(book.id);
      out.push(book);
      continue;
    }
    for (const other of books) {
      if (members.has(other.id) && !placed.has(other.id)) {
        placed.add(other.id);
        out.push(other);
      }
    }
  }
  return out;
}

// The book-menu entries that remove a connection: {label, primary, addOn}.
export function connectedRemovalItems(links, id, titleOf) {
  const items = [];
  if (isPrimary(links, id)) {
    for (const addOn of links.get(id)) {
      const title = titleOf(addOn);
      if (title !== null) items.push({ label: `Remove ${title} as add-on`, primary: id, addOn });
    }
  }
  for (const primary of primariesOf(links, id)) {
    const title = titleOf(primary);
    if (title !== null) items.push({ label: `Remove from ${title}`, primary, addOn: id });
  }
  return items;
}

// The add-on list of `addOn` once it becomes primary: the old primary, the
// old primary's other add-ons and the add-on's own, each once, never itself.
// Null when it would exceed the limit.
export function madePrimaryGroup(oldPrimary, oldList, addOn, addOnList) {
  const group = [];
  for (const id of [oldPrimary, ...oldList, ...addOnList]) if (id !== addOn && !group.includes(id)) group.push(id);
  return group.length > kMaxAddOns ? null : group;
}

// Add-on groups for the stage's side shelf: by trimmed category, first seen
// first, "Uncategorized" for none.
export function addOnsByCategory(books) {
  const groups = new Map();
  for (const book of books) {
    const name = String(book.category ?? "").trim() || "Uncategorized";
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(book);
  }
  return [...groups].map(([category, list]) => ({ category, books: list }));
}
