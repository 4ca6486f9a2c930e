(() => {
  "use strict";
  const TOKEN = @TOKEN@;
  const APP = @APP@;
  const AUTOMATION = @AUTOMATION@;
  const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell;
  function invoke(cmd, args) {
    if (!bridge) return Promise.reject("The shell bridge is unavailable");
    const message = JSON.stringify({ token: TOKEN, cmd: String(cmd), args: args === undefined ? {} : args });
    return bridge.postMessage(message).then((text) => {
      const answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
      return answer.ok;
    });
  }
  const listeners = new Map();
  let nextId = 1;
  function unlisten(event, id) {
    const byId = listeners.get(event);
    if (byId) byId.delete(id);
  }
  function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => unlisten(event, id));
  }
  function once(event, handler) {
    let stop = null;
    return listen(event, (e) => { if (stop) stop(); handler(e); }).then((u) => (stop = u));
  }
  function deliver(event, payload) {
    const byId = listeners.get(event);
    if (!byId) return;
    for (const [id, handler] of [...byId]) {
      try { handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }
  const api = {
    automation: AUTOMATION,
    invoke,
    core: { invoke },
    event: { listen, once, emit: (event, payload) => { deliver(event, payload); return Promise.resolve(); } },
    app: {
      getVersion: () => Promise.resolve(APP.version),
      getName: () => Promise.resolve(APP.name),
      getIdentifier: () => Promise.resolve(APP.identifier),
    },
  };
  Object.defineProperty(window, "__SHELL__", { value: api, writable: false, configurable: false });
  Object.defineProperty(window, "__SHELL_DELIVER__", { value: deliver, writable: false, configurable: false });
})();
