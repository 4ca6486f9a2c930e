"""Quitting from the tray and starting again: the page's local storage is
kept, and a URL given to the first launch reaches the page."""
from harness import Program

URL = "tessaline://auth-callback?code=first"


def test_local_storage_survives_a_quit_and_the_next_start(desktop, library, paths):
    first = Program(desktop, paths.app, output_dir=paths.output)
    try:
        first.js("localStorage.setItem('tessaline.e2e-probe', 'kept');")
    finally:
        first.quit()
    assert not first.alive()

    second = Program(desktop, paths.app, output_dir=paths.output, arguments=[URL])
    try:
        assert second.js("return localStorage.getItem('tessaline.e2e-probe')") == "kept"
        assert second.call("plugin:deep-link|get_current") == ["ok", [URL]]
    finally:
        second.quit()
