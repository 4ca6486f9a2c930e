"""Benchmark (not a test; run by hand: `make soak-bench` runs it before the
narration soak): what the web view grows on its own, with none of the
program in it. Four bare web views side by side on one private desktop, each
changing one large box on every frame in its own way (bare_web_view.py), for
QD_FLOOR_SECONDS (180) after QD_FLOOR_WARM_UP_SECONDS (30). The report gives
each one's web process growth per hour and per frame drawn.

The narration soak renders on nearly every frame at its pace, so the web
process there cannot grow less than these views do with the same kind of
change; the difference is the program's own share."""
import json
import os
import subprocess
import sys

PATTERNS = ("still", "colour", "text", "text-data")
SOAK_S = float(os.environ.get("QD_FLOOR_SECONDS", 180))
WARM_UP_S = float(os.environ.get("QD_FLOOR_WARM_UP_SECONDS", 30))


def test_web_view_floor(desktop, paths):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_web_view.py")
    views = {pattern: subprocess.Popen([sys.executable, script, pattern, str(SOAK_S), str(WARM_UP_S)],
                                       env=desktop.environment(), stdout=subprocess.PIPE, text=True)
             for pattern in PATTERNS}
    reports = {}
    for pattern, view in views.items():
        out, _ = view.communicate(timeout=SOAK_S + WARM_UP_S + 120)
        assert view.returncode == 0, (pattern, view.returncode)
        reports[pattern] = json.loads(out.strip().splitlines()[-1])
    with open(os.path.join(paths.output, "web-view-floor-bench.json"), "w", encoding="utf-8") as f:
        json.dump(reports, f, indent=2)
    print(f"\nbare web view, {SOAK_S:.0f} s after {WARM_UP_S:.0f} s of warm-up:")
    for pattern, r in reports.items():
        per_frame = f", {r['mb_per_hour'] / 3600.0 * SOAK_S * 1024 / r['frames']:.2f} KB a frame" if r["frames"] else ""
        print(f"  {pattern}: {r['samples'][0][1]} → {r['samples'][-1][1]} MB, {r['mb_per_hour']} MB an hour, "
              f"{r['frames']} frames{per_frame}")
    assert all(r["frames"] > 0 for p, r in reports.items() if p != "still"), reports
