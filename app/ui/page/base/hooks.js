// The page's extension points. A point starts from one function (its base)
// and layers stack over it: each layer's handler receives `inner`, the layers
// below it down to the base (null when nothing is below), and decides
// whether and when to call it. Firing a point runs its outermost layer.
//
// The stacking order is declared here once, innermost first, rather than
// following whichever module happened to install last. Whoever fires a point
// imports this registry and fires it by name; the automation checks may put
// a stand-in over a point.
export const kLayerOrder = Object.freeze([
  "brand",
  "quiz start",
  "model setup",
  "updates",
  "mini player",
  "notes",
  "page turns",
  "tutor notes",
  "diagrams",
  "captions",
  "stage",
  "shelves",
  "connected books",
  "book types",
  "story",
  "cloud sync",
  "quiz voice",
  "exercises",
  "interview",
  "book looks",
  "reading settings",
  "account",
  "nav",
]);

const points = new Map();

function pointNamed(name) {
  let point = points.get(name);
  if (!point) {
    point = { base: null, layers: [], chain: null, stand: null, fire: null, layered: null };
    point.layered = (...args) => run(point, args);
    point.fire = (...args) => (point.stand ? point.stand(...args) : run(point, args));
    points.set(name, point);
  }
  return point;
}

function run(point, args) {
  if (!point.chain) point.chain = build(point);
  return point.chain ? point.chain(...args) : undefined;
}

function build(point) {
  let chain = point.base;
  for (const { handler } of point.layers) {
    const inner = chain;
    chain = (...args) => handler(inner, ...args);
  }
  return chain;
}

// Gives a point its base; returns the function that fires the point, which
// is what the page publishes under the point's name.
export function provide(name, base) {
  if (typeof base !== "function") throw new TypeError(`${name}: the base of a hook must be a function`);
  const point = pointNamed(name);
  if (point.base) throw new Error(`${name} already has a base`);
  point.base = base;
  point.chain = null;
  return point.fire;
}

// Stacks `handler(inner, ...args)` over a point at the place its layer holds
// in kLayerOrder.
export function extend(name, layer, handler) {
  const order = kLayerOrder.indexOf(layer);
  if (order < 0) throw new Error(`${layer} is not a page layer`);
  if (typeof handler !== "function") throw new TypeError(`${name}: a layer's handler must be a function`);
  const point = pointNamed(name);
  if (point.layers.some((entry) => entry.order === order)) throw new Error(`${layer} already extends ${name}`);
  point.layers.push({ order, handler });
  point.layers.sort((a, b) => a.order - b.order);
  point.chain = null;
  return point.fire;
}

// A layer that takes a point over: what is below it no longer runs.
export function replace(name, layer, fn) {
  return extend(name, layer, (inner, ...args) => fn(...args));
}

// True once a point has a base or a layer, so a layer can extend only what is there.
export function provided(name) {
  const point = points.get(name);
  return Boolean(point && (point.base || point.layers.length));
}

export function fire(name, ...args) {
  return pointNamed(name).fire(...args);
}

// The function that fires a point, for passing the point on as a function.
export function firing(name) {
  return pointNamed(name).fire;
}

// As fire, for a point whose failure must not stop the caller.
export function fireGuarded(name, ...args) {
  return callGuarded(pointNamed(name).fire, ...args);
}

export function callGuarded(fn, ...args) {
  try {
    return fn(...args);
  } catch (error) {
    console.error(`${fn.name || "a page step"} failed:`, error);
    return undefined;
  }
}

// The automation checks stand a function in for a whole point (to record or
// stub it); null gives the point back to its layers. `layered` runs the
// layers whatever stands in, so a stand-in can call through.
export function standIn(name, fn) {
  pointNamed(name).stand = typeof fn === "function" ? fn : null;
}

export function standingIn(name) {
  const point = pointNamed(name);
  return point.stand ?? point.layered;
}
