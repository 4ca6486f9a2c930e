// Cutting text to a length limit. Limits count UTF-16 units, as the page's
// strings and `maxlength` do; a cut between the two halves of a surrogate
// pair (an emoji, a rare letter) would leave half a character, which the core
// can only read as U+FFFD. So the cut falls before the pair instead.
function isHighSurrogate(unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

// The longest start of `text` of at most `limit` UTF-16 units that does not
// end inside a surrogate pair.
export function cutText(text, limit) {
  const whole = String(text ?? "");
  let end = Math.max(0, Math.min(Math.floor(Number(limit) || 0), whole.length));
  if (end > 0 && end < whole.length && isHighSurrogate(whole.charCodeAt(end - 1)) && isLowSurrogate(whole.charCodeAt(end))) end -= 1;
  return whole.slice(0, end);
}
