// Keys typed just before a click. The web view hands the page a key only
// once the page has taken the one before, and a click on a road of its own,
// so a click can overtake keys still on their way; each event keeps the time
// it was made at. Two rules keep every letter where it was typed:
// - a key that arrives after a press though typed before it goes into the
//   text field that held the focus at that press, not into what the press
//   focused;
// - a click on a button pressed soon after typing waits until every key the
//   shell handed the web view before it has reached the page, so whatever it
//   does reads the fields' final values. No wait the page measures alone can
//   tell keys still held back by a busy machine from no more keys.
import { keysTakenByView } from "./bridge.js";

const kRecentMs = 3000; // a click this soon after a key arrived may have keys behind it
const kQuietMs = 200; // without the shell's count: no key for this long and the keys are in
const kLongestWaitMs = 6000;
const kEditableTypes = new Set(["text", "search", "url", "tel", "password"]);

let lastKeyArrived = -Infinity;
let keysArrived = 0;
// Keys the view counts that never reach this page as a keydown (those typed
// before it listened, say), learnt when a wait runs out or the page is ahead.
let keysNeverComing = 0;
const waiters = new Set();
let waitsRunOut = 0;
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
  // and all: the quiet is counted from then, and a waiting click goes on.
  afterThisKey(() => {
    lastKeyArrived = Math.max(lastKeyArrived, performance.now());
    if (event.isTrusted) keysArrived += 1;
    wakeWaiters();
  });
  const field = lastPress.field;
  if (!field || event.timeStamp >= lastPress.made || event.target === field || !field.isConnected) return;
  if (event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key.length !== 1 && event.key !== "Backspace") return;
  event.preventDefault();
  event.stopImmediatePropagation();
  typeInto(field, event);
}

const afterThisKey = (run) => setTimeout(run, 0);

// Resolves once no key has arrived for kQuietMs, or kLongestWaitMs on.
function quietAfterKeys(began) {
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

// Resolves once the page has taken every key the view took before now
// (their listeners and text included), or kLongestWaitMs on.
export async function typedKeysIn() {
  const began = performance.now();
  const taken = await keysTakenByView();
  if (taken === null) return quietAfterKeys(began);
  // The page is ahead after a reload the view counted from later.
  if (keysArrived + keysNeverComing > taken) keysNeverComing = taken - keysArrived;
  if (keysArrived + keysNeverComing >= taken) return new Promise(afterThisKey);
  return new Promise((resolve) => {
    const waiter = { target: taken, resolve };
    waiter.timer = setTimeout(() => {
      waiters.delete(waiter);
      console.warn(`A click waited for ${taken - keysArrived - keysNeverComing} typed keys that never reached the page`);
      waitsRunOut += 1;
      keysNeverComing = taken - keysArrived;
      resolve();
    }, kLongestWaitMs - (performance.now() - began));
    waiters.add(waiter);
  });
}

function wakeWaiters() {
  for (const waiter of waiters) {
    if (keysArrived + keysNeverComing < waiter.target) continue;
    waiters.delete(waiter);
    clearTimeout(waiter.timer);
    waiter.resolve();
  }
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

// How many clicks have waited the longest wait for keys the view counted and
// the page never got: a count the two sides disagree on.
export function typedKeyWaitsRunOut() {
  return waitsRunOut;
}

// Capture on the window: these run before any other listener of the page.
// Keys the view took before the page listened never come.
export function installTypedKeys(lifetime) {
  keysTakenByView().then((taken) => {
    if (taken !== null) keysNeverComing = taken - keysArrived;
  });
  lifetime.listen(window, "pointerdown", onPress, true);
  lifetime.listen(window, "keydown", onKeyDown, true);
  lifetime.listen(window, "click", onClick, true);
}
