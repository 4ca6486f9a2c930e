// The account layer: sign-in and devices, published under their global
// names (taking over the main script's pass-through gate) before the gates run.
import * as signIn from "./auth.js";
import * as devices from "./devices.js";
import { replace } from "../base/base.js";
export { applySpeed, applyVolume, installAccountCard, renderAccount, storyMusicState, updateStoryMusic } from "./account-card.js";
export { accountAction, auth, authClient, refreshTutorSession } from "./auth.js";
export { markCurrentDeviceLoggedOut, renderDevices, toggleProfileMenu } from "./devices.js";

export function installAccount(lifetime) {
  signIn.installAuth(lifetime, devices);
  devices.installDevices(lifetime);
  replace("authGate", "account", signIn.authGate);
}
