// The tutor model the learner chose in the window. It is kept for this
// computer under one key of its own, as the key it sits beside is: every
// session here asks the same tutor server for the same model.
import { readText, removeKey, writeText } from "./storage.js";

export const kTutorModelKey = "tessaline.tutor-model";

export function readTutorModel(storage) {
  return String(readText(storage, kTutorModelKey, "") ?? "").trim();
}

// Keeps the trimmed text, or forgets the choice when it is blank; answers
// what is kept.
export function writeTutorModel(storage, text) {
  const model = String(text ?? "").trim();
  if (model) writeText(storage, kTutorModelKey, model);
  else removeKey(storage, kTutorModelKey);
  return model;
}
