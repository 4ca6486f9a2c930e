// Reading settings: appearance, narrator voices, the pause key, focus mode
// and the reading popover.
export { pauseToggle } from "./pause-key.js";
export { applySyncedPreferences, installReadingSettings, readingUi, setTheme } from "./reading-settings.js";
