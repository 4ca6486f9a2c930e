// What a model announces: listeners subscribe to an event by name and get
// back the function that ends the subscription. A listener that throws is
// logged and the others still hear the event; `announce` resolves once every
// listener, and whatever promise it returned, has settled.
export function announcer() {
  const listeners = new Map();
  return {
    on(event, listener) {
      if (typeof listener !== "function") throw new TypeError(`${event}: a listener must be a function`);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(listener);
      return () => listeners.get(event)?.delete(listener);
    },
    announce(event, detail) {
      const heard = [...(listeners.get(event) ?? [])].map((listener) => {
        try {
          return Promise.resolve(listener(detail)).catch((error) => console.error(`A listener to "${event}" failed:`, error));
        } catch (error) {
          console.error(`A listener to "${event}" failed:`, error);
          return undefined;
        }
      });
      return Promise.all(heard).then(() => undefined);
    },
  };
}
