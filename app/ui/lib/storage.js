// Local-storage keys and guarded access. Every key begins "tessaline."; keys
// that belong to one account pass through `accountDataKey`. A storage that
// throws, or a value that does not parse, gives the caller's fallback: a
// storage failure never stops an operation.
export const kKeyPrefix = "tessaline.";

// The key inside a storage scope: the scope, a colon and the key when the
// scope is a non-empty text, the bare key otherwise (no scope yet, or the
// single library that predates accounts).
export function accountDataKey(scope, key) {
  return typeof scope === "string" && scope !== "" ? `${scope}:${key}` : key;
}

// The scope of a session: empty for the legacy library, else "account."
// followed by the signed-in user's id, or by "local" without a sign-in.
export function libraryScope(legacyLibrary, userId) {
  if (legacyLibrary) return "";
  return "account." + (userId ? String(userId) : "local");
}

export function readText(storage, key, fallback = null) {
  try {
    const value = storage.getItem(key);
    return value === null || value === undefined ? fallback : value;
  } catch {
    return fallback;
  }
}

export function writeText(storage, key, value) {
  try {
    storage.setItem(key, String(value));
    return true;
  } catch {
    return false;
  }
}

export function removeKey(storage, key) {
  try {
    storage.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

export function readJson(storage, key, fallback = null) {
  const text = readText(storage, key, null);
  if (text === null) return fallback;
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

export function writeJson(storage, key, value) {
  let text;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeText(storage, key, text);
}
