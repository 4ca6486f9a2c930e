(async () => {
  try { return window.__SHELL__ && window.__SHELL__.app && window.__SHELL__.app.getVersion
      ? String(await window.__SHELL__.app.getVersion()) : "unknown"; } catch (e) { return "unknown"; }
})