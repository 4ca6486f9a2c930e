// Keys typed just before a click. The web view hands the page a key only
// once the page has taken the one before, and a click on a road of its own,
// so a click can overtake keys still on their way; each event keeps the time
// it was made at. Two rules keep every letter where it was typed:
// - a key that arrives after a press though typed before it goes into the
//   text field that held the focus at that press, not into what the press
//   focused;
// - a click on a button pressed soon after typing waits until keys have
//   stopped arriving, so whatever it does reads the fields' final values.
const kRecentMs = 1000; // a click this soon after a key arrived may have keys behind it
const kQuietMs = 200; // no key for this long: the keys typed before the press are in
const kLongestWaitMs = 1500;
const kEditableTypes = new Set(["text", "search", "url", "tel", "password"]);

let lastKeyArrived = -Infinity;
let lastPress = { made: -Infinity, field: null };

function editableField(node) {
  if (node instanceof HTMLTextAreaElement) return !node.readOnly && !node.disabled;
  return node instanceof HTMLInputElement && kEditableTypes.has(node.type) && !node.readOnly && !node.disabled;
}

function onPress(event) {
  const focused = document.activeElement;
  lastPress = { made: event.timeStamp, field: editableField(focused) ? focused : null };
}

// Writes one typed key into `field` as typing there would have.
function typeInto(field, event) {
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  if (event.key === "Backspace") {
    if (start === end && start === 0) return;
    field.setRangeText("", start === end ? start - 1 : start, end, "end");
    field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "deleteContentBackward" }));
    return;
  }
  if (field.maxLength >= 0 && field.value.length - (end - start) >= field.maxLength) return;
  field.setRangeText(event.key, start, end, "end");
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: event.key }));
}

function onKeyDown(event) {
  lastKeyArrived = performance.now();
  // The next key is handed over once this one has been handled, listeners
  // and all: the quiet is counted from then.
  setTimeout(() => {
    lastKeyArrived = Math.max(lastKeyArrived, performance.now());
  }, 0);
  const field = lastPress.field;
  if (!field || event.timeStamp >= lastPress.made || event.target === field || !field.isConnected) return;
  if (event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key.length !== 1 && event.key !== "Backspace") return;
  event.preventDefault();
  event.stopImmediatePropagation();
  typeInto(field, event);
}

// Resolves once no key has arrived for kQuietMs, or kLongestWaitMs on.
export function typedKeysIn() {
  const began = performance.now();
  return new Promise((resolve) => {
    const check = () => {
      const now = performance.now();
      const quiet = now - lastKeyArrived;
      if (quiet >= kQuietMs || now - began >= kLongestWaitMs) resolve();
      else setTimeout(check, kQuietMs - quiet);
    };
    check();
  });
}

function onClick(event) {
  // A click made again below passes, as does one that comes long after the
  // last key arrived (keys held up behind a busy page arrive all along).
  if (!event.isTrusted || !lastPress.field || performance.now() - lastKeyArrived > kRecentMs) return;
  const button = event.target instanceof Element ? event.target.closest("button, input[type='submit']") : null;
  if (!button || button.disabled) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  typedKeysIn().then(() => {
    if (button.isConnected && !button.disabled) button.click();
  });
}

// Capture on the window: these run before any other listener of the page.
export function installTypedKeys(lifetime) {
  lifetime.listen(window, "pointerdown", onPress, true);
  lifetime.listen(window, "keydown", onKeyDown, true);
  lifetime.listen(window, "click", onClick, true);
}
