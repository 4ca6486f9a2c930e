// Hold-to-ask and the mini player: the talk key and button, and the
// now-playing bar with its own ask.
export { installHoldToAsk } from "./hold-to-ask.js";
export { installMiniPlayer, updatePlayerUi } from "./mini-player.js";
