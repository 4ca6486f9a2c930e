// A link opened in the learner's browser, through the shell's opener.
export function openLinkInBrowser(url) {
  const opener = window.__SHELL__?.opener;
  if (!opener || typeof opener.openUrl !== "function") return;
  Promise.resolve(opener.openUrl(url)).catch((error) => console.warn("link", String(error)));
}
