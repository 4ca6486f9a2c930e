// Reading a fixed table by a key that came from outside (a book, the tutor,
// the learner's words): only the table's own entries count, never what every
// object inherits ("constructor", "toString", "__proto__").
export function ownValue(table, key) {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}
