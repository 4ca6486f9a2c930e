#!/usr/bin/python3
"""The lexicon builder on small generated dictionaries: gold over silver, a
part-of-speech object as its "DEFAULT" and its readings by role, keys
lower-cased with the lower-case key's own entry winning, a key whose own case
reads otherwise kept as written too, the text form, and the digest check that
refuses a changed file.

usage: build_lexicons_test.py BUILD_LEXICONS_PY
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

BUILDER = sys.argv.pop(1) if len(sys.argv) > 1 else None

SILVER = {
    "cat": "kˈæt",
    "read": "ɹˈɛd",
    "Polish": "pˈOlɪʃ",
    "Nice": "nˈis",
    "colour": "kˈʌləɹ",
}
GOLD = {
    "read": {"DEFAULT": "ɹˈid", "VBD": "ɹˈɛd", "NOUN": None},
    "polish": "pˈɑlɪʃ",
    "July": "ʤəlˈI",
    "NICE": "nˈIs",
    "don't": "dˈOnt",
}


def write_dictionaries(folder, accent, silver, gold):
    for kind, entries in (("silver", silver), ("gold", gold)):
        with open(os.path.join(folder, f"{accent}_{kind}.json"), "w", encoding="utf-8") as out:
            json.dump(entries, out, ensure_ascii=False)


def write_sums(folder):
    lines = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".json"):
            with open(os.path.join(folder, name), "rb") as data:
                lines.append(f"{hashlib.sha256(data.read()).hexdigest()}  {name}\n")
    with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="utf-8") as sums:
        sums.writelines(lines)


class BuildLexicons(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        write_dictionaries(self.dir, "us", SILVER, GOLD)
        write_dictionaries(self.dir, "gb", {"cat": "kˈat"}, {"car": "kˈɑː"})
        write_sums(self.dir)
        self.us = os.path.join(self.dir, "en_us.txt")
        self.gb = os.path.join(self.dir, "en_gb.txt")

    def tearDown(self):
        self.folder.cleanup()

    def build(self):
        return subprocess.run([sys.executable, BUILDER, self.dir, self.us, self.gb], capture_output=True, text=True)

    def test_gold_over_silver_in_the_text_form(self):
        result = self.build()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.us, encoding="utf-8") as text:
            us = text.read()
        self.assertTrue(us.endswith("\n"))
        self.assertEqual(us.splitlines(), [
            "cat k ˈ æ t",
            "read ɹ ˈ i d",              # gold's DEFAULT over silver
            "read/VBD ɹ ˈ ɛ d",          # and its readings by role
            "read/NOUN _",               # a role without a reading of its own
            "polish p ˈ ɑ l ɪ ʃ",        # the lower-case key's own entry wins, wherever it stands
            "nice n ˈ i s",              # two capitalised keys: the first one met stays
            "colour k ˈ ʌ l ə ɹ",
            "july ʤ ə l ˈ I",
            "don't d ˈ O n t",
            "Polish p ˈ O l ɪ ʃ",        # reads otherwise than its lower case: kept as written
            "NICE n ˈ I s",
        ])
        with open(self.gb, encoding="utf-8") as text:
            self.assertEqual(text.read(), "cat k ˈ a t\ncar k ˈ ɑ ː\n")

    def test_a_changed_dictionary_is_refused(self):
        with open(os.path.join(self.dir, "gb_gold.json"), "a", encoding="utf-8") as data:
            data.write(" ")
        result = self.build()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("gb_gold.json has SHA-256", result.stderr)
        self.assertFalse(os.path.exists(self.us))

    def test_an_entry_without_a_pronunciation_is_refused(self):
        write_dictionaries(self.dir, "us", SILVER, {"wind": {"VERB": "wˈInd"}})
        write_sums(self.dir)
        result = self.build()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no usable pronunciation for 'wind'", result.stderr)


if __name__ == "__main__":
    unittest.main()
