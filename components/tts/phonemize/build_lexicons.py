#!/usr/bin/python3
"""Builds the two built-in English lexicon texts from the voice family's
pronunciation dictionaries (components/tts/data/lexicons).

Each accent has a silver and a gold dictionary: a JSON object from a word as
written to its pronunciation in the voice's symbols, or to an object from
part-of-speech tag to pronunciation with a "DEFAULT" member. The lexicon is
silver with gold over it, an object giving its "DEFAULT", keys lower-cased;
where two keys meet in lower case the lower-case key's own entry wins, else
the first one met stays.

Output: one "word sym sym ..." entry a line, ending with a line feed.
Every input file is checked against SHA256SUMS first.

usage: build_lexicons.py DATA_DIR OUT_US OUT_GB
"""
import hashlib
import json
import os
import sys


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


def flatten(data_dir, accent):
    merged = read_dictionary(os.path.join(data_dir, f"{accent}_silver.json"))
    merged.update(read_dictionary(os.path.join(data_dir, f"{accent}_gold.json")))
    lexicon = {}
    for word, pronunciation in merged.items():
        if isinstance(pronunciation, dict):
            pronunciation = pronunciation.get("DEFAULT")
        if not isinstance(pronunciation, str) or not pronunciation or " " in pronunciation:
            fail(f"{accent}: no usable pronunciation for {word!r}")
        if not word or any(c.isspace() for c in word):
            fail(f"{accent}: the word {word!r} cannot stand in a lexicon line")
        lower = word.lower()
        if lower != word and lower in lexicon:
            continue
        lexicon[lower] = pronunciation
    return lexicon


def write_lexicon(path, lexicon):
    text = "".join(f"{word} {' '.join(pronunciation)}\n" for word, pronunciation in lexicon.items())
    with open(path + ".part", "w", encoding="utf-8", newline="\n") as out:
        out.write(text)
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
