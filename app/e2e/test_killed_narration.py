"""A kill during narration (the out-of-memory killer, a power cut) leaves no
partly written sentence audio once the program starts again: the program is
killed while it narrates, as soon as it is seen writing a sentence's audio,
and beside the sentences it finished lies what a kill in the middle of a
write leaves (the writer's temporary file, named with the killed process's
id), in case the kill fell between two writes. The next start removes the
partial files and keeps the finished ones."""
import os
import signal
import time

import pytest

from conftest import BOOK_PAGES, wait_for_start_outcome
from harness import Program, stop_service, wait_until

LIBRARY = "book"


def audio_files(root, suffix):
    return sorted(os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names
                  if name.endswith(suffix) and ".wav" in name)


def start(desktop, paths, tutor):
    return Program(desktop, paths.app, output_dir=paths.output,
                   extra_env={"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"})


def kill(program):
    pid = program.pid()
    os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z",
               timeout=15, message="the killed program to end")
    try:
        program.driver.quit()
    except Exception:
        pass  # the driver ended with the program
    finally:
        stop_service(program.driver.service)
    return pid


def test_a_kill_during_narration_leaves_no_partial_audio_after_the_next_start(desktop, library, paths, tutor):
    first = start(desktop, paths, tutor)
    try:
        outcome = wait_for_start_outcome(first)
        if outcome != "workspace":
            first.quit()
            pytest.skip("waits for the study session (start_runtime): " + outcome)
        assert first.call("open_book", {"bookId": library, "startPage": 1, "endPage": BOOK_PAGES}) == ["ok", None]
        wait_until(lambda: first.shown("modeOverlay"), timeout=60, message="the style choice")
        first.js("window.automation.chooseMode('detailed');")
        finished = wait_until(lambda: audio_files(desktop.data_dir, ".wav"), timeout=90,
                              message="the first sentence's audio")
        # The stand-in voice speaks a sentence in a moment: the next write
        # comes soon, and the kill follows the moment its file is seen.
        until = time.monotonic() + 10
        while time.monotonic() < until and not audio_files(desktop.data_dir, ".tmp"):
            time.sleep(0.001)
    except BaseException:
        first.quit()
        raise
    killed = kill(first)
    finished = audio_files(desktop.data_dir, ".wav")
    with open(f"{finished[0]}.{killed}-999.tmp", "wb") as f:
        f.write(b"RIFF")
    assert audio_files(desktop.data_dir, ".tmp")

    second = start(desktop, paths, tutor)
    try:
        assert wait_for_start_outcome(second) == "workspace"
        wait_until(lambda: not audio_files(desktop.data_dir, ".tmp"), timeout=30,
                   message="the partial audio files to go", seen=lambda: audio_files(desktop.data_dir, ".tmp"))
        for path in finished:
            assert os.path.exists(path), path
    finally:
        second.quit()
