// The one way outside text (book, tutor, backend and feed text) becomes
// markup: the characters that could open a tag, an attribute or an entity are
// replaced. Everything else reaches the page as text nodes.
const kEntities = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(value) {
  return String(value ?? "").replace(/[&<>"']/g, (c) => kEntities[c]);
}
