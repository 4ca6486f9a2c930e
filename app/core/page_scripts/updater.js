window.__SHELL__ && (() => {
  // The self-updater's page API. `check` answers an update (version, date,
  // body and its download-and-install) or null; a check that does not answer
  // within `timeout` ms fails with a time-out. `downloadAndInstall` reports
  // "Started" (data.contentLength), "Progress" (data.chunkLength) and
  // "Finished" through the handler while the shell works.
  const shell = window.__SHELL__;
  let nextDownload = 1;
  function withTimeout(answer, ms) {
    if (!(ms > 0)) return answer;
    let timer = null;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error("The update check timed out after " + ms + " ms")), ms);
    });
    return Promise.race([answer, late]).finally(() => clearTimeout(timer));
  }
  function update(found) {
    if (!found || typeof found !== "object") return null;
    return {
      version: String(found.version ?? ""),
      currentVersion: String(found.currentVersion ?? ""),
      date: found.date ?? null,
      body: found.body ?? "",
      downloadAndInstall(onEvent) {
        const channel = "updater://download/" + nextDownload++;
        let stop = null;
        return shell.event
          .listen(channel, (e) => { if (typeof onEvent === "function") onEvent(e.payload); })
          .then((unlisten) => { stop = unlisten; })
          .then(() => shell.invoke("plugin:updater|download_and_install", { rid: found.rid, channel }))
          .finally(() => { if (stop) stop(); });
      },
    };
  }
  shell.updater = {
    check: (options) => {
      const timeout = options && Number(options.timeout);
      return withTimeout(shell.invoke("plugin:updater|check", options || {}), timeout).then(update);
    },
  };
})();
