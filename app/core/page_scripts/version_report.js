(async () => {
  const version = await (@VERSION_OF@)();
  fetch("http://127.0.0.1:4567/test-log?msg=REPORTED_VERSION:" + version).catch(() => {});
})();