// The captions layer's rules: the C key and the height kept under the book.
// Whether a key press toggles the captions: C (either case) when it is not the
// hold key (0x43), not a repeat, without Ctrl, Alt or Meta, the reader shown,
// no text field focused and no key being rebound.
export function captionKeyToggles(event, { holdKeys = [], readerShown, typing, rebinding }) {
  if (event.key !== "c" && event.key !== "C") return false;
  if ((holdKeys ?? []).map(Number).includes(0x43)) return false;
  if (event.repeat || event.ctrlKey || event.altKey || event.metaKey) return false;
  return Boolean(readerShown) && !typing && !rebinding;
}

// The height reserved under the book: the sum of the shown rows, at least 198.
export function bookBottomTarget(heights) {
  const sum = (heights ?? []).reduce((a, b) => a + (Number(b) || 0), 0);
  return Math.max(198, Math.round(sum));
}
