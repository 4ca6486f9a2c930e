(async () => {
  const version = await (@VERSION_OF@)();
  // The self-tests' messages go out one after another, in the order they were
  // logged; the script itself does not wait for them.
  const send = () => fetch("http://127.0.0.1:4567/test-log?msg=REPORTED_VERSION:" + version);
  window.__testLogQueue = (window.__testLogQueue || Promise.resolve()).then(send).catch(() => {});
})();