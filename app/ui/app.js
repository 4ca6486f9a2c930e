// The main page script: binds the command bridge, publishes the shared page
// state and functions on `window` (later scripts extend them by reassigning
// the same names), routes the page's controls to them, and runs the start-up
// gates.
import { accountDataKey as scopedKey } from "./lib/storage.js";
import { Lifetime } from "./lib/lifetime.js";
import { $, delegate, el, icon, isMacDesktop, isWindowsDesktop } from "./page/dom.js";
import { bindInvoke, dbg } from "./page/bridge.js";
import { publishState } from "./page/shared-state.js";
import { installBrandLayer, installToast, setStatus, toast } from "./page/status.js";
import * as session from "./page/session-events.js";
import * as boot from "./page/boot.js";

const page = new Lifetime();
window.addEventListener("pagehide", () => page.dispose(), { once: true });

publishState(window);
Object.assign(window, {
  invoke: bindInvoke(),
  $,
  el,
  icon,
  isMacDesktop,
  isWindowsDesktop,
  dbg,
  accountDataKey: (key) => scopedKey(window.activeLibraryScope, key),
  toast,
  setStatus,
  showEvent: session.showEvent,
  poll: session.poll,
  canAskQuestion: session.canAskQuestionNow,
  updateActivityBadge: session.updateActivityBadge,
  refreshCurrentBookLabel: session.refreshCurrentBookLabel,
  authGate: boot.authGate,
  modelSetupGate: boot.modelSetupGate,
  distStartBackgroundChecks: boot.distStartBackgroundChecks,
  checkStartup: boot.checkStartup,
  startRuntime: boot.startRuntime,
  updateProfileState: boot.updateProfileState,
  buildVoiceGrid: boot.buildVoiceGrid,
  applyScopedPreferences: boot.applyScopedPreferences,
  applySpeed: boot.applySpeed,
  applyVolume: boot.applyVolume,
  stopAndReloadAfterSignOut: boot.stopAndReloadAfterSignOut,
});
installBrandLayer(window);

installToast(page);
session.installSessionEvents(page);
boot.installBoot(page);

page.listen(window, "error", (event) => {
  dbg("WINDOW_ERROR: " + (event.error && event.error.stack ? event.error.stack : event.message));
});
page.listen(window, "unhandledrejection", (event) => {
  const reason = event.reason;
  dbg("UNHANDLED_REJECTION: " + (reason && reason.stack ? reason.stack : String(reason)));
});

// Controls name their action; one listener routes every press.
const actions = {
  "launch-retry": () => boot.retryLaunch(),
  "start-studying": () => window.startRuntime(false),
  "profile-toggle": () => boot.toggleProfileMenu(),
  "open-settings": () => boot.openSettings(),
  "sync-now": () => boot.syncNow(),
  "log-out": () => boot.logOut(),
  "delete-local-open": () => boot.openDeleteLocalData(),
  "delete-local-close": () => boot.closeDeleteLocalData(),
  "delete-local-confirm": () => boot.deleteLocalData(),
};
delegate(page, document, "click", "[data-action]", (event, control) => {
  if (!control.disabled) actions[control.dataset.action]?.(event, control);
});
// A press on a modal's backdrop (not inside the dialog) closes it.
delegate(page, document, "click", "[data-backdrop]", (event, backdrop) => {
  if (event.target === backdrop) actions[backdrop.dataset.backdrop]?.(event, backdrop);
});
// A press outside the profile area closes its menu.
page.listen(document, "pointerdown", (event) => {
  const area = $("profileArea");
  if (area && event.target instanceof Node && !area.contains(event.target)) boot.toggleProfileMenu(false);
});

dbg("main page script loaded");
boot.runGateSequence();

