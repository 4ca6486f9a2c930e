// The tutor model field beside the key on the first-run screen and in the
// settings. The choice is kept in this computer's storage, never in the
// secret store, and given to the session when it starts; changed in the
// settings it applies to the running session at once, and the note under the
// field says which model the tutor's server is asked for now.
import { readTutorModel, writeTutorModel } from "../../lib/tutor-model.js";
import { $, pageState, setText, show, commands } from "../base/base.js";
import { auth } from "../account/account.js";

let applying = Promise.resolve();
// The text last given to the session, so that Enter and the field losing
// focus after it apply it once.
let applied = null;

export function storedTutorModel() {
  return readTutorModel(localStorage);
}

export function installTutorModel(lifetime) {
  const field = $("tutorModelSetting");
  if (!field) return;
  const apply = () => {
    const text = field.value.trim();
    if (text === applied) return;
    applied = text;
    applying = applying.then(() => applyTutorModel(text));
  };
  lifetime.listen(field, "change", apply);
  lifetime.listen(field, "keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    apply();
  });
}

// The first-run field shows the kept choice.
export function fillWelcomeModel() {
  const input = $("tutorModelInput");
  if (input && !input.value) input.value = storedTutorModel();
}

// Kept once the key beside it has been saved.
export function keepWelcomeModel() {
  const input = $("tutorModelInput");
  if (input) writeTutorModel(localStorage, input.value);
}

// Signed in, the hosted tutor chooses its model: the card is for a key of one's own.
export function showTutorModelSetting() {
  show("tutorModelGroup", !auth.session);
  const field = $("tutorModelSetting");
  if (field && document.activeElement !== field) {
    field.value = storedTutorModel();
    applied = field.value;
  }
}

async function applyTutorModel(text) {
  const model = writeTutorModel(localStorage, text);
  setText("tutorModelNote", "");
  if (!pageState.runtimeReady || auth.session) return;
  setText("tutorModelNote", "Checking the tutor’s server…");
  try {
    const used = await commands.setTutorModel({ model });
    setText("tutorModelNote", `Your tutor’s server is asked for “${used}”.`);
  } catch (error) {
    setText("tutorModelNote", String(error));
  }
}
