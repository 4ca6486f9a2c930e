window.__SHELL__ && (window.__SHELL__.secureStorage = {
  getItem: (key) => window.__SHELL__.invoke("plugin:secure-storage|get", { key: String(key) }),
  setItem: (key, value) => window.__SHELL__.invoke("plugin:secure-storage|set", { key: String(key), value: String(value) }),
  removeItem: (key) => window.__SHELL__.invoke("plugin:secure-storage|remove", { key: String(key) }),
});
