// The page's one road to the core: the shell's page API. `invoke` resolves to
// the command's JSON result or rejects with its error text. Every page call
// goes through the current binding, so a check that swaps it sees every call.
import { commands } from "./commands.js";

function shellInvoke() {
  const shell = window.__SHELL__;
  if (shell && typeof shell.invoke === "function") return (command, args = {}) => shell.invoke(command, args);
  return () => Promise.reject("The shell bridge is unavailable");
}

let boundInvoke = null;

export function invoke(command, args) {
  return currentInvoke()(command, args);
}

export function currentInvoke() {
  if (!boundInvoke) boundInvoke = shellInvoke();
  return boundInvoke;
}

export function setInvoke(fn) {
  boundInvoke = fn;
}

export function call(command, args = {}) {
  return currentInvoke()(command, args);
}

// How many key presses the window's view has taken for this page, or null
// where nobody counts them. The shell's window answers it, not the core, so
// it goes past the binding a check swaps to see the core's calls.
export async function keysTakenByView() {
  try {
    const count = await shellInvoke()("window:keys_handed_over", {});
    return Number.isInteger(count) ? count : null;
  } catch {
    return null;
  }
}

// Listens to a core event for as long as `lifetime` lasts. An absent bridge
// or a refused listener is only logged; the result says whether it listens.
export function listenCore(lifetime, name, handler) {
  const events = window.__SHELL__ && window.__SHELL__.event;
  if (!events || typeof events.listen !== "function") {
    console.warn("Core events are unavailable:", name);
    return Promise.resolve(false);
  }
  return Promise.resolve()
    .then(() => events.listen(name, handler))
    .then((unlisten) => {
      if (typeof unlisten === "function") lifetime.add(unlisten);
      return true;
    })
    .catch((error) => {
      console.warn("Could not listen to", name, error);
      return false;
    });
}

// Start-up diagnostics: to the console and, through `debug_log`, to the
// program's error stream.
export function dbg(message) {
  const text = String(message);
  console.log("[BOOT]", text);
  try {
    // Diagnostics never fail the page; the console has the line already.
    Promise.resolve(commands.debugLog({ msg: text })).catch(() => {});
  } catch {
    // The bridge is gone; the console line stays.
  }
}
