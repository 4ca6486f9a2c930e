window.__SHELL__ && (window.__SHELL__.deepLink = {
  getCurrent: () => window.__SHELL__.invoke("plugin:deep-link|get_current"),
  onOpenUrl: (handler) => window.__SHELL__.event.listen("deep-link://new-url", (e) => handler(e.payload)),
});