// Functions of later layers (library, reader, notes, sign-in, cloud sync...)
// are reached by their global names; a layer that is not loaded is skipped.
export function layer(name) {
  const fn = window[name];
  return typeof fn === "function" ? fn : null;
}

export function callLayer(name, ...args) {
  const fn = layer(name);
  return fn ? fn(...args) : undefined;
}

// As callLayer, for hooks whose failure must not stop the caller.
export function callLayerGuarded(name, ...args) {
  try {
    return callLayer(name, ...args);
  } catch (error) {
    console.error(`${name} failed:`, error);
    return undefined;
  }
}
