// The account: sign-in, this computer's devices and profile, and the
// account card with speed, volume and story music. Its layer takes over the
// main script's pass-through sign-in gate before the gates run.
import * as signIn from "./auth.js";
import * as devices from "./devices.js";
import { replace } from "../base/base.js";
export { applySpeed, applyVolume, installAccountCard, renderAccount, storyMusicState, updateStoryMusic } from "./account-card.js";
export { auth, authClient, openSignInForm, refreshTutorSession } from "./auth.js";
export { markCurrentDeviceLoggedOut, renderDevices, toggleProfileMenu } from "./devices.js";

export function installAccount(lifetime) {
  signIn.installAuth(lifetime, devices);
  devices.installDevices(lifetime);
  replace("authGate", "account", signIn.authGate);
}
