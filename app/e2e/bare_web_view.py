"""A web view with nothing of the program in it, for the web-view floor
benchmark: one window, one 900 x 700 box that a pattern changes on every
frame, and the web process's resident memory sampled every few seconds.

    bare_web_view.py PATTERN SECONDS WARM_UP_SECONDS

Prints one JSON line: the pattern, the frames drawn in the soak, the samples
and the growth per hour (the slope of a least-squares line through them).
Patterns: still (nothing changes), colour (the box's colour), text (its
colour and a new text node), text-data (its colour and new text written into
its one text node)."""
import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

from harness import web_processes  # noqa: E402
from memory_growth import per_hour, rss_mb  # noqa: E402

SAMPLE_S = 5
CHANGES = {
    "still": None,
    "colour": "",
    "text": "box.textContent = 'frame ' + n;",
    "text-data": "box.firstChild.data = 'frame ' + n;",
}


def page(pattern):
    change = CHANGES[pattern]
    frames = "" if change is None else (
        "let n = 0; const step = () => { n += 1; box.style.background = `hsl(${n % 360} 60% 50%)`; "
        + change + " requestAnimationFrame(step); }; requestAnimationFrame(step);")
    return ("<!doctype html><html><body style='margin:0'>"
            "<div id='box' style='width:900px;height:700px;font:16px sans-serif'>start</div>"
            "<script>const box = document.getElementById('box'); window.frames_drawn = () => "
            + ("0" if change is None else "n") + "; " + frames + "</script></body></html>")


def main():
    pattern, soak_s, warm_up_s = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    window = Gtk.Window()
    window.set_default_size(900, 700)
    view = WebKit2.WebView()
    # As the program's own window draws where there is only software GL, as
    # on this private desktop.
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window.add(view)
    window.show_all()
    view.load_html(page(pattern), "about:blank")
    started = time.monotonic()
    samples, frames = [], []

    def count_frames(then):
        view.evaluate_javascript("frames_drawn()", -1, None, None, None,
                                 lambda v, result: then(v.evaluate_javascript_finish(result).to_int32()))

    def finish(last_frame):
        print(json.dumps({"pattern": pattern, "frames": last_frame - frames[0], "samples": samples,
                          "mb_per_hour": round(per_hour(samples), 1)}), flush=True)
        Gtk.main_quit()

    def sample():
        now = time.monotonic() - started
        if now < warm_up_s:
            return True
        if not frames:
            count_frames(frames.append)
        samples.append((round(now, 1), round(sum(rss_mb(p) for p in web_processes(os.getpid())), 1)))
        if now < warm_up_s + soak_s:
            return True
        count_frames(finish)
        return False

    GLib.timeout_add(SAMPLE_S * 1000, sample)
    Gtk.main()


if __name__ == "__main__":
    main()
