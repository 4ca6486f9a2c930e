// The navigation script, loaded after the main page script: installs study
// navigation and spoken navigation, the outermost layer of the page's hooks.
import { Lifetime } from "./lib/lifetime.js";
import { installNav } from "./page/nav/nav.js";

const page = new Lifetime();
window.addEventListener("pagehide", () => page.dispose(), { once: true });

installNav(page);
