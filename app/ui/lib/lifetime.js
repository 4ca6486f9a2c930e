// Ownership of listeners and timers: whatever a Lifetime adds, its dispose()
// removes, newest first. A child lifetime ends with its parent or on its own.
// Work added after dispose() is undone at once, so nothing outlives its owner.
export class Lifetime {
  #disposers = new Set();
  #disposed = false;

  get disposed() {
    return this.#disposed;
  }

  // Keeps `dispose` until the end; the returned function runs it early.
  add(dispose) {
    if (this.#disposed) {
      dispose();
      return () => {};
    }
    this.#disposers.add(dispose);
    return () => {
      if (this.#disposers.delete(dispose)) dispose();
    };
  }

  listen(target, type, handler, options) {
    target.addEventListener(type, handler, options);
    return this.add(() => target.removeEventListener(type, handler, options));
  }

  timeout(callback, ms) {
    let id = null;
    const entry = () => clearTimeout(id);
    id = setTimeout(() => {
      this.#disposers.delete(entry);
      callback();
    }, ms);
    const cancel = this.add(entry);
    return cancel;
  }

  interval(callback, ms) {
    const id = setInterval(callback, ms);
    return this.add(() => clearInterval(id));
  }

  child() {
    const child = new Lifetime();
    const detach = this.add(() => child.dispose());
    child.add(detach);
    return child;
  }

  dispose() {
    if (this.#disposed) return;
    this.#disposed = true;
    const all = [...this.#disposers].reverse();
    this.#disposers.clear();
    for (const dispose of all) {
      try {
        dispose();
      } catch (error) {
        console.error(error);
      }
    }
  }
}
