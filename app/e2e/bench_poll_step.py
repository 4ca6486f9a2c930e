"""Benchmark (not a test; run by hand: `cmake --build build/test --target
ui_poll_bench`): one poll step in the real web view, a `runtime_tick` through
the bridge and `showEvent` of its answer (a `State` report), 1000 times,
against the poll's 50 ms interval. Without a session the core answers the
tick at once, so this measures the bridge and the state mapping."""
import json
import os

STEPS = 1000
INTERVAL_MS = 50


def test_poll_step_against_the_interval(app, paths):
    app.driver.set_script_timeout(300)
    times = app.driver.execute_async_script("""
      const [steps, done] = [arguments[0], arguments[arguments.length - 1]];
      (async () => {
        const times = [];
        for (let i = 0; i < steps; i++) {
          const start = performance.now();
          let events;
          try { events = await window.automation.invoke("runtime_tick"); } catch (e) { events = null; }
          const last = Array.isArray(events) && events.length ? events[events.length - 1] : { State: "Idle" };
          window.automation.showEvent(last);
          times.push(performance.now() - start);
        }
        done(times);
      })();""", STEPS)
    times.sort()
    report = {
        "steps": STEPS,
        "mean_ms": sum(times) / len(times),
        "median_ms": times[len(times) // 2],
        "p95_ms": times[int(len(times) * 0.95)],
        "p99_ms": times[int(len(times) * 0.99)],
        "max_ms": times[-1],
        "interval_ms": INTERVAL_MS,
    }
    with open(os.path.join(paths.output, "poll-step-bench.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2)
    print("\npoll step: " + ", ".join(f"{k} {v}" if k == "steps" else f"{k} {float(v):.2f}"
                                      for k, v in report.items()))
