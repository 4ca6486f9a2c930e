// Start-up page until the full interface arrives: it reports through
// `debug_log` that it runs, the events it receives and its first calls.
(() => {
  "use strict";
  const shell = window.__SHELL__;
  const log = (msg) => shell.invoke("debug_log", { msg });
  const status = document.getElementById("status");
  shell.app.getVersion().then((v) => {
    status.textContent = "Version " + v;
    log("main page ready " + v + " " + window.innerWidth + "x" + window.innerHeight);
  });
  let launches = 0;
  try {
    launches = Number(localStorage.getItem("tessaline.placeholder.launches") || 0) + 1;
    localStorage.setItem("tessaline.placeholder.launches", String(launches));
  } catch (e) {}
  log("launch " + launches);
  shell.event.listen("study:window-closing", () => log("event study:window-closing"));
  shell.event.listen("deep-link://new-url", (e) => log("event deep-link " + JSON.stringify(e.payload)));
  shell.deepLink.getCurrent().then((urls) => log("deep-link current " + JSON.stringify(urls)),
                                   (error) => log("deep-link current failed: " + error));
  shell.invoke("voices").then((voices) => log("voices " + JSON.stringify(voices[0]) + " " +
                                              JSON.stringify(voices[voices.length - 1]) + " of " + voices.length),
                              (error) => log("voices failed: " + error));
  shell.invoke("pause").then(() => log("pause done"), (error) => log("pause failed: " + error));
  // Opening a path is not among the page's permissions.
  shell.invoke("plugin:opener|open_path", { path: "/" }).then(() => log("open_path allowed"),
                                                              (error) => log("open_path refused: " + error));
})();
