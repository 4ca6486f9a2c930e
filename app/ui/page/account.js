// The account layer: sign-in and devices, published under their global
// names (taking over the main script's pass-through gate) before the gates run.
import { dedupeDevices, originLabel } from "../lib/account-policy.js";
import { friendlyAuthError } from "../lib/auth-logic.js";
import * as signIn from "./auth.js";
import * as devices from "./devices.js";
import { replace } from "./hooks.js";

export function installAccount(lifetime) {
  signIn.installAuth(lifetime, devices);
  devices.installDevices(lifetime);
  replace("authGate", "account", signIn.authGate);
  Object.assign(window, {
    auth: signIn.auth,
    authConfigured: signIn.authConfigured,
    authClient: signIn.authClient,
    syncTutorSession: signIn.syncTutorSession,
    refreshTutorSession: signIn.refreshTutorSession,
    openExternal: signIn.openExternal,
    friendlyAuthError,
    finishAuthGate: signIn.finishAuthGate,
    showAuthScreenAfterSignOut: signIn.showAuthScreenAfterSignOut,
    showAuthForm: signIn.showAuthForm,
    showAuthWait: signIn.showAuthWait,
    setAuthError: signIn.setAuthError,
    setAuthBusy: signIn.setAuthBusy,
    syncAuthButtons: signIn.syncAuthButtons,
    authHandleUrl: signIn.authHandleUrl,
    accountAction: signIn.accountAction,
    deviceInfo: devices.deviceInfo,
    registerDevice: devices.registerDevice,
    stopHeartbeat: devices.stopHeartbeat,
    loadDevices: devices.loadDevices,
    renderDevices: devices.renderDevices,
    logoutDevice: devices.logoutDevice,
    markCurrentDeviceLoggedOut: devices.markCurrentDeviceLoggedOut,
    agoLabel: devices.agoLabel,
    profileDisplayName: devices.profileDisplayName,
    studyAccountPolicy: { dedupeDevices, originLabel },
  });
}
