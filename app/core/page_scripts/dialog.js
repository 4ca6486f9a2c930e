window.__SHELL__ && (() => {
  const invoke = window.__SHELL__.invoke;
  const box = (text, options, buttons) => {
    const extra = typeof options === "string" ? { title: options } : (options || {});
    return invoke("plugin:dialog|message", Object.assign({}, extra, { message: String(text), buttons }));
  };
  const dialog = {
    message: (text, options) => box(text, options, "Ok"),
    ask: (text, options) => box(text, options, "YesNo"),
    confirm: (text, options) => box(text, options, "OkCancel"),
    open: (options) => invoke("plugin:dialog|open", options || {}),
    save: (options) => invoke("plugin:dialog|save", options || {}),
  };
  window.__SHELL__.dialog = dialog;
  window.alert = (text) => { dialog.message(text).catch(() => {}); };
  window.confirm = (text) => dialog.confirm(text);
})();