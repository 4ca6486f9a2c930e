// The toast: one message at a time; the newest replaces the shown one and the
// toast hides 3800 ms after the latest call. `view` draws it, `timers` holds
// setTimeout and clearTimeout (the page's own, or a test's).
export const kToastMs = 3800;

export class Toaster {
  #view;
  #timers;
  #duration;
  #timer = null;

  constructor(view, timers = globalThis, duration = kToastMs) {
    this.#view = view;
    this.#timers = timers;
    this.#duration = duration;
  }

  // The pending hide timer, or null.
  get timer() {
    return this.#timer;
  }

  show(text) {
    this.#view.show(String(text ?? ""));
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = this.#timers.setTimeout(() => {
      this.#timer = null;
      this.#view.hide();
    }, this.#duration);
  }

  dispose() {
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = null;
  }
}
