window.__SHELL__ && (window.__SHELL__.opener = {
  openUrl: (url) => window.__SHELL__.invoke("plugin:opener|open_url", { url: String(url) }),
});