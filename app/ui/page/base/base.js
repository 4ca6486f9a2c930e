// The base layer, the one every folder of the page stands on: the bridge to
// the core, the DOM helpers, the hooks, the page's state, dialogs and
// popovers, the toast and status line, a book's colours and cover, links
// opened in the browser, and the small calls every feature shares (the account's storage key and the
// requests to cloud sync, which the cloud folder answers).
export * from "./account-key.js";
export * from "./book-covers.js";
export * from "./browser-links.js";
export * from "./bridge.js";
export * from "./covers.js";
export * from "./cloud-requests.js";
export * from "./dom.js";
export * from "./hooks.js";
export * from "./modal.js";
export * from "./shared-state.js";
export * from "./shelf-pops.js";
export * from "./status.js";
export * from "./typed-keys.js";
export * from "./commands.js";
