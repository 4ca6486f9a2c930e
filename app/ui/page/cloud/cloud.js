// Cloud sync: the signed-in account's copy of the library (books, their
// audio, preferences and the last-active place) kept in step with this
// computer's, and the transfer display. It answers the page's cloud
// requests (base/cloud-requests.js) once installed.
export { pullLastActiveNow } from "./cloud-position.js";
export { cloudSyncState, installCloudSync } from "./cloud-sync.js";
export { failTransfer, hideSyncProgress, showPending, transferStatus, updatePendingRow, updateSyncProgress } from "./sync-progress.js";
