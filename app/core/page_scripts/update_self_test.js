(async () => {
  const endpoint = "http://127.0.0.1:4567/test-log?msg=";
  const log = (m) => { console.log("[AUTO_TEST]", m); fetch(endpoint + encodeURIComponent(m)).catch(() => {}); };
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