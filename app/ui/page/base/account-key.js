// Whose storage key: every per-account key goes through `accountDataKey`,
// which puts the scope of the library the page shows in front of it.
import { accountDataKey as scopedKey } from "../../lib/storage.js";
import { pageState } from "./shared-state.js";

export function accountDataKey(key) {
  return scopedKey(pageState.activeLibraryScope, key);
}
