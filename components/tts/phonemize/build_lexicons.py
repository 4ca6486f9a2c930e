#!/usr/bin/python3
"""Builds the two built-in English lexicon texts from the voice family's
pronunciation dictionaries (components/tts/data/lexicons).

Each accent has a silver and a gold dictionary: a JSON object from a word as
written to its pronunciation in the voice's symbols, or to an object from
part-of-speech tag to pronunciation (or null) with a "DEFAULT" member. The
lexicon is silver with gold over it, keys lower-cased; where two keys meet in
lower case the lower-case key's own entry wins, else the first one met stays.
A key whose own case reads otherwise than its lower-case key (GNU, US) is
kept as written as well.

Output, one entry a line, each line ending with a line feed:
  word sym sym ...        the word's reading (an object's "DEFAULT")
  word/TAG sym sym ...    its reading in that part of speech (NOUN, VERB,
                          ADJ, ADV, the Penn tags VBD, VBN, VBP, DT, and
                          None: the word with no word after it)
  word/TAG _              that part of speech has no reading of its own
Every input file is checked against SHA256SUMS first.

usage: build_lexicons.py DATA_DIR OUT_US OUT_GB
"""
import hashlib
import json
import os
import sys


# The reading of a role that has none of its own (US as a noun is spelled).
NO_READING = "_"


def fail(message):
    sys.exit(f"build_lexicons: {message}")


def check_digests(data_dir):
    with open(os.path.join(data_dir, "SHA256SUMS"), encoding="utf-8") as sums:
        for line in sums:
            if not line.strip():
                continue
            digest, name = line.split()
            with open(os.path.join(data_dir, name), "rb") as data:
                actual = hashlib.sha256(data.read()).hexdigest()
            if actual != digest:
                fail(f"{name} has SHA-256 {actual}, expected {digest}")


def read_dictionary(path):
    with open(path, encoding="utf-8") as source:
        entries = json.load(source)
    if not isinstance(entries, dict):
        fail(f"{path} is not a JSON object")
    return entries


def readings(accent, word, pronunciation):
    """A dictionary value as (DEFAULT, [(tag, reading or None)...])."""
    roles = []
    if isinstance(pronunciation, dict):
        roles = [(tag, value) for tag, value in pronunciation.items() if tag != "DEFAULT"]
        pronunciation = pronunciation.get("DEFAULT")
    for value in [pronunciation] + [value for _, value in roles if value is not None]:
        if not isinstance(value, str) or not value or " " in value:
            fail(f"{accent}: no usable pronunciation for {word!r}")
    for tag, _ in roles:
        if not tag.isalpha():
            fail(f"{accent}: the tag {tag!r} of {word!r} cannot stand in a lexicon line")
    return pronunciation, roles


def flatten(data_dir, accent):
    merged = read_dictionary(os.path.join(data_dir, f"{accent}_silver.json"))
    merged.update(read_dictionary(os.path.join(data_dir, f"{accent}_gold.json")))
    lexicon = {}
    for word, pronunciation in merged.items():
        if not word or any(c.isspace() or c == "/" for c in word):
            fail(f"{accent}: the word {word!r} cannot stand in a lexicon line")
        entry = readings(accent, word, pronunciation)
        lower = word.lower()
        if lower != word and lower in lexicon:
            continue
        lexicon[lower] = entry
    # A word whose own case reads otherwise than its lower-case form keeps
    # its entry as written too: GNU beside gnu, US beside us.
    for word, pronunciation in merged.items():
        lower = word.lower()
        if lower != word and lexicon[lower] != readings(accent, word, pronunciation):
            lexicon[word] = readings(accent, word, pronunciation)
    return lexicon


def write_lexicon(path, lexicon):
    lines = []
    for word, (default, roles) in lexicon.items():
        lines.append(f"{word} {' '.join(default)}\n")
        for tag, value in roles:
            lines.append(f"{word}/{tag} {' '.join(value) if value is not None else NO_READING}\n")
    with open(path + ".part", "w", encoding="utf-8", newline="\n") as out:
        out.write("".join(lines))
    os.replace(path + ".part", path)


def main():
    if len(sys.argv) != 4:
        fail("usage: build_lexicons.py DATA_DIR OUT_US OUT_GB")
    data_dir, out_us, out_gb = sys.argv[1:]
    check_digests(data_dir)
    write_lexicon(out_us, flatten(data_dir, "us"))
    write_lexicon(out_gb, flatten(data_dir, "gb"))


if __name__ == "__main__":
    main()
