#!/usr/bin/python3
"""Builds the built-in part-of-speech model from the trained tables of
Debian's liblingua-en-tagger-perl (a bigram model trained on the Penn
Treebank): words.yml (how often each word carried each tag), tags.yml (how
likely each tag is after each tag) and unknown.yml (the tag counts of the
classes of words the table lacks: "-ing-", "-cap-" and the rest).

Tags are written in capitals, with the determiner as DT (the tables call it
"det"). Every input file is checked against its SHA-256 first.

Output, one line each:
  tags T1 T2 ... Tn          the tag names, in index order
  prior c1 ... cn            how often each tag was seen
  n lines of n numbers       P(next tag | previous tag), previous tag by line
  word t:c t:c ...           a word (or unknown-word class) and its tag counts

usage: build_tagger.py TABLES_DIR OUT
"""
import hashlib
import os
import re
import sys

DIGESTS = {
    "words.yml": "3acc1e10db58faad8c3eaacb049732e9dea86376fdf451745ca90457c6f5f0aa",
    "tags.yml": "86c3d2a0921d889c4ca598ab80f83f4a82487936e77ae61e0ebad57d9aa2f4cf",
    "unknown.yml": "dc85c99cbb984ef141dcf8cfe508dc8b7fe2b13b4dbfa5b5edb7879810baab37",
}
# One entry a line: key: { tag: number, tag: number }
ENTRY = re.compile(r'^"?([^{"]+)"?: \{ (.*) \}\s*$')


def fail(message):
    sys.exit(f"build_tagger: {message}")


def read_table(tables, name):
    path = os.path.join(tables, name)
    try:
        with open(path, "rb") as source:
            data = source.read()
    except OSError as error:
        fail(f"cannot read {path}: {error.strerror}")
    digest = hashlib.sha256(data).hexdigest()
    if digest != DIGESTS[name]:
        fail(f"{name} has SHA-256 {digest}, expected {DIGESTS[name]}")
    table = {}
    for line in data.decode("utf-8").splitlines():
        match = ENTRY.match(line)
        if not match:
            continue
        values = {}
        for pair in match.group(2).split(", "):
            tag, value = pair.split(": ")
            values["DT" if tag == "det" else tag.upper()] = float(value)
        key = match.group(1)
        if any(c.isspace() for c in key):
            fail(f"{name}: the key {key!r} cannot stand in a model line")
        table[key] = values
    if not table:
        fail(f"{name} holds no entries")
    return table


def number(value):
    return str(int(value)) if value == int(value) else repr(value)


def main():
    if len(sys.argv) != 3:
        fail("usage: build_tagger.py TABLES_DIR OUT")
    tables, out = sys.argv[1:]
    words = read_table(tables, "words.yml")
    prior = {}
    for counts in words.values():
        for tag, count in counts.items():
            prior[tag] = prior.get(tag, 0) + count
    words.update(read_table(tables, "unknown.yml"))
    transitions = {("DT" if k == "det" else k.upper()): v for k, v in read_table(tables, "tags.yml").items()}
    tags = sorted(set(prior) | set(transitions) | {t for row in transitions.values() for t in row})
    lines = ["tags " + " ".join(tags), "prior " + " ".join(number(prior.get(t, 0)) for t in tags)]
    for previous in tags:
        row = transitions.get(previous, {})
        lines.append(" ".join(number(row.get(t, 0)) for t in tags))
    for word, counts in words.items():
        lines.append(word + " " + " ".join(f"{t}:{number(c)}" for t, c in counts.items()))
    with open(out + ".part", "w", encoding="utf-8", newline="\n") as target:
        target.write("\n".join(lines) + "\n")
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
