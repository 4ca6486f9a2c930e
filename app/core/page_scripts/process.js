window.__SHELL__ && (window.__SHELL__.process = {
  relaunch: () => window.__SHELL__.invoke("plugin:process|restart"),
  exit: (code) => window.__SHELL__.invoke("plugin:process|exit", { code: code || 0 }),
});