"""The runtime poll in the real web view: at most one runtime_tick outstanding."""
from harness import wait_until

HELD_MS = 200


def test_no_second_tick_starts_while_an_answer_is_held_back(app):
    # Every runtime_tick answer (whatever the core says) reaches the page 200 ms late.
    app.js("""const held = arguments[0];
              window.__ticks = [];
              const inner = window.automation.invoke;
              window.automation.invoke = (command, args) => {
                if (command !== "runtime_tick") return inner(command, args);
                const entry = { start: performance.now() };
                window.__ticks.push(entry);
                const late = (settle) => (value) => setTimeout(() => { entry.end = performance.now(); settle(value); }, held);
                return new Promise((resolve, reject) => inner(command, args).then(late(resolve), (e) => {
                  entry.err = String(e);
                  late(reject)(e);
                }));
              };
              window.automation.runtimeReady = true;
              if (!window.automation.pollingTimer) window.__pollTimer = setInterval(() => window.automation.poll(), 50);""", HELD_MS)
    wait_until(lambda: app.js("return window.__ticks.filter((t) => 'end' in t).length >= 5"), timeout=20,
               message="five held-back ticks")
    app.js("clearInterval(window.__pollTimer); window.automation.runtimeReady = false;")
    ticks = app.js("return window.__ticks")
    done = [t for t in ticks if "end" in t]
    for before, after in zip(done, done[1:]):
        assert after["start"] >= before["end"], "a tick started while another was outstanding"
    span = done[-1]["end"] - done[0]["start"]
    assert len(done) <= span / HELD_MS + 1
    failed = [t["err"] for t in done if "err" in t]
    if failed:
        assert app.text("toast") == failed[-1], "a failed tick shows its error text"
