(async () => {
  const endpoint = "http://127.0.0.1:4567/test-log?msg=";
  // Each message goes out once the one before it was answered, so that the
  // listener receives them in the order they were logged; the script itself
  // does not wait for them.
  const log = (m) => {
    console.log("[AUTO_TEST]", m);
    const send = () => fetch(endpoint + encodeURIComponent(m));
    window.__testLogQueue = (window.__testLogQueue || Promise.resolve()).then(send).catch(() => {});
  };
  const version = await (@VERSION_OF@)();
  log("APP_READY:" + version);
  try {
    log("CHECKING_UPDATE");
    const updater = window.__SHELL__ && window.__SHELL__.updater;
    if (!updater) throw new Error("the updater is unavailable");
    const update = await updater.check({ timeout: 15000 });
    if (!update) { log("NO_UPDATE_AVAILABLE"); return; }
    log("UPDATE_AVAILABLE:" + update.version);
    if (window.DIST) window.DIST.update = update;
    log("STARTING_INSTALL");
    await update.downloadAndInstall((e) => { if (e && e.event) log("EVENT:" + e.event); });
    log("INSTALL_FINISHED");
  } catch (e) {
    log("UPDATE_FAILED:" + (e && e.message ? e.message : String(e)));
  }
})();