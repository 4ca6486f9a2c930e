// Reading settings: appearance, narrator voices, the pause key, focus mode
// and the reading popover; the tutor model.
export { pauseToggle } from "./pause-key.js";
export { applySyncedPreferences, installReadingSettings, readingUi, setTheme } from "./reading-settings.js";
export { buildVoiceGrid } from "./narrator-voices.js";
export {
  fillWelcomeModel,
  installTutorModel,
  keepWelcomeModel,
  showTutorModelSetting,
  storedTutorModel,
} from "./tutor-model.js";
