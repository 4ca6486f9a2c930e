"""Planted for the watchdog's check, not a check of the program: a wait for
a bus name that nobody takes, with a limit far past the watchdog's."""
from harness import wait_until

NAME = "org.example.PlantedNobodyTakesThis"


def test_waits_for_a_bus_name_nobody_takes(desktop):
    wait_until(lambda: desktop.bus_name_owned(NAME), timeout=3600, message="a planted bus name nobody takes")
