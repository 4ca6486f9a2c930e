// Texts of the narration captions and the activity badge.
export function pageNumberText(page) {
  const n = Math.trunc(Number(page));
  return n >= 0 && n < 10 ? "0" + n : String(n);
}

export function sentenceLabelText(text, index) {
  const spoken = String(text ?? "");
  return spoken !== "" ? spoken : "Sentence " + (Number(index) + 1);
}

// The innermost (smallest) section whose range holds the page, or null.
export function innermostSection(sections, page) {
  let best = null;
  for (const section of Array.isArray(sections) ? sections : []) {
    if (!(section.start_page <= page && page <= section.end_page)) continue;
    if (!best || section.end_page - section.start_page < best.end_page - best.start_page) best = section;
  }
  return best;
}

export function badgeTitle(page, pageCount, phase) {
  const where = page > 0 && pageCount > 0 ? `Current page ${page} of ${pageCount}. ` : "";
  return `${where}${phase} Preparation percentage is not available.`;
}

// How a Progress event changes the two preparation flags; null: ignored.
export function progressFlags(phase, active, flags, paused) {
  if (paused && active) return null;
  const text = String(phase ?? "");
  if (text === "Study preparation paused") return { pagePreparing: false, backgroundPrefetch: false };
  if (text === "Background preparation complete") return { ...flags, backgroundPrefetch: false };
  if (text.includes("while you listen")) return { ...flags, backgroundPrefetch: Boolean(active) };
  return { ...flags, pagePreparing: Boolean(active) };
}
