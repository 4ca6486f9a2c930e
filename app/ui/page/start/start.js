// The start of the page: the gates (sign-in, model setup, update checks),
// the study session's start and the ways it ends from the page.
export {
  accountAction,
  applyScopedPreferences,
  authGate,
  closeDeleteLocalData,
  deleteLocalData,
  distStartBackgroundChecks,
  installBoot,
  logOut,
  modelSetupGate,
  openDeleteLocalData,
  openSettings,
  retryLaunch,
  runGateSequence,
  syncNow,
} from "./boot.js";
export { installModelSetup, MS, msProblem } from "./model-setup.js";
export { DIST, distInstall, distOpenSheet, distPills, installUpdates } from "./updates.js";
