// The print frame's own script (a classic script: the frame has no origin of
// its own, so it could not fetch a module). The frame is sandboxed apart from
// the page, which keeps the page's bridge to the core out of its reach, and
// so the page cannot print it from outside: it prints itself once loaded,
// after the delay its script tag names, and tells the page how that went.
(() => {
  const delay = Number(document.currentScript?.dataset.delay) || 0;
  window.addEventListener("load", () => {
    setTimeout(() => {
      try {
        window.focus();
        window.print();
        parent.postMessage({ printFrame: "printed" }, "*");
      } catch (error) {
        parent.postMessage({ printFrame: "failed", error: String(error) }, "*");
      }
    }, delay);
  }, { once: true });
})();
