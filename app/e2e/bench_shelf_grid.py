"""Benchmark (not a test; run by hand: `cmake --build build/test --target
ui_shelf_grid_bench`): painting the "See all" grid of a shelf of 5,000 books
in the real web view while it scrolls, one step of 90 px a frame from top to
bottom, each paint timed together with the layout it causes, against a 16 ms
frame."""
import json
import os

from conftest import wait_for_start_outcome

BOOKS = 5000
FRAME_MS = 16


def test_grid_paint_while_scrolling_against_a_frame(app, paths):
    # The start-up's own library load must not replace the seeded shelf midway.
    wait_for_start_outcome(app)
    app.driver.set_script_timeout(300)
    times = app.driver.execute_async_script("""
      const [count, done] = [arguments[0], arguments[arguments.length - 1]];
      const books = [];
      for (let i = 0; i < count; i += 1) {
        books.push({ id: 90000 + i, title: 'Bench book ' + i, category: ['Biology', 'Law', 'History'][i % 3],
                     page_count: 20 + (i % 400), imported_at: '2024-01-01' });
      }
      window.automation.recentBooksCache = books;
      window.automation.replaceShelfData({ v: 1, shelves: [{ id: 's-default', name: 'Bench' }], assign: {}, order: {} });
      document.getElementById('workspace').classList.remove('hidden');
      window.automation.showLibraryTab(false);
      window.automation.renderLibraryBooks();
      window.automation.openShelfGrid('s-default');
      const box = document.getElementById('sgScroll');
      const times = [];
      const step = () => {
        if (!window.automation.shelfUi.grid || box.scrollTop + box.clientHeight >= box.scrollHeight - 1) { done(times); return; }
        box.scrollTop += 90;
        const start = performance.now();
        window.automation.paintGrid(false);
        void document.getElementById('sgInner').offsetHeight;
        times.push(performance.now() - start);
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);""", BOOKS)
    times.sort()
    report = {
        "books": BOOKS,
        "frames": len(times),
        "mean_ms": sum(times) / len(times),
        "median_ms": times[len(times) // 2],
        "p95_ms": times[int(len(times) * 0.95)],
        "max_ms": times[-1],
        "frame_ms": FRAME_MS,
    }
    with open(os.path.join(paths.output, "shelf-grid-bench.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2)
    print("\nshelf grid paint: " + ", ".join(f"{k} {v}" if k in ("books", "frames") else f"{k} {float(v):.2f}"
                                           for k, v in report.items()))
