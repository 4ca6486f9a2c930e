// The navigation script, loaded after the main page script: installs study
// navigation and spoken navigation, the outermost layer of the page's hooks.
import { Lifetime } from "./lib/lifetime.js";
import * as nav from "./page/nav/study-nav.js";
import * as voice from "./page/nav/nav-voice.js";

const page = new Lifetime();
window.addEventListener("pagehide", () => page.dispose(), { once: true });

nav.installNav(page, voice);
voice.installNavVoice(page);

