"""Planted for the watchdog's check, not a check of the program: a program
that never opens its window, so the driver never answers its new session."""
import os

from harness import Program

NEVER_OPENS = os.path.join(os.path.dirname(__file__), "never_opens_its_window")


def test_starts_a_program_that_never_opens_its_window(desktop, paths):
    Program(desktop, NEVER_OPENS, output_dir=paths.output)
