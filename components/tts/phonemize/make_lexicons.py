#!/usr/bin/python3
"""Builds the two built-in English lexicons from the CMU pronouncing
dictionary as Debian's festlex-cmu ships it (cmudict-0.4.out: one entry a
line, syllables with stress 0 or 1).

Output: one "word sym sym ..." entry a line, symbols of the model's set, a
stress mark before each stressed vowel (see stress_marks).

American: the CMU phones as they stand, with two plain rules of American
speech: "t" between a vowel and an unstressed vowel is the flap "ɾ", and the
unstressed vowel of a final "-ed" or "-es" ending is the reduced "ᵻ".
British: the same entries with the "go" vowel as "Q", "ae" as "a", no
post-vocalic "r" (the vowel before it lengthens or becomes a centring
diphthong), length marks on the long vowels, and "aa" not before "r" as the
"lot" vowel "ɒ".
Both: a few contractions ("don't", "you're") the dictionary spells without
their apostrophe are added with the apostrophe.

usage: make_lexicons.py CMUDICT OUT_US OUT_GB
"""
import re
import sys

ENTRY = re.compile(r'^\("([^"]+)" (\S+) \((.*)\)\)\s*$')
SYLLABLE = re.compile(r'\(\(([^()]*)\) ([0-9])\)')
WORD = re.compile(r"^[a-z'.-]+$")

VOWELS = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"}

CONSONANTS = {
    "b": "b", "ch": "ʧ", "d": "d", "dh": "ð", "f": "f", "g": "ɡ", "hh": "h", "jh": "ʤ", "k": "k",
    "l": "l", "m": "m", "n": "n", "ng": "ŋ", "p": "p", "r": "ɹ", "s": "s", "sh": "ʃ", "t": "t",
    "th": "θ", "v": "v", "w": "w", "y": "j", "z": "z", "zh": "ʒ",
}

US_SYMBOLS = set("AIOWYbdfhijklmnpstuvwzæðŋɑɔəɛɜɡɪɹɾʃʊʌʒʔʤʧˈˌθᵊᵻ")
GB_SYMBOLS = set("AIQWYabdfhijklmnpstuvwzðŋɑɒɔəɛɜɡɪɹʃʊʌʒʤʧˈˌːθᵊ")


def read_entries(path):
    """(word, [(phone, stress)]) in file order; the first entry of a word
    wins, except that single letters take their letter name (the noun)."""
    entries = {}
    order = []
    with open(path, encoding="utf-8") as source:
        for line in source:
            match = ENTRY.match(line)
            if not match:
                continue
            word = match.group(1).lower()
            pos = match.group(2)
            if not WORD.match(word):
                continue
            phones = []
            for syllable in SYLLABLE.finditer(match.group(3)):
                stress = int(syllable.group(2))
                phones.extend((phone, stress) for phone in syllable.group(1).split())
            if not phones or any(p not in VOWELS and p not in CONSONANTS for p, _ in phones):
                continue
            if word in entries:
                if len(word) == 1 and pos == "n":
                    entries[word] = phones
                continue
            entries[word] = phones
            order.append(word)
    return [(word, entries[word]) for word in order]


# Contractions the dictionary holds only without their apostrophe; its
# pronunciation of those spellings is the contraction's.
CONTRACTIONS = ["don't", "doesn't", "wasn't", "aren't", "weren't", "couldn't", "wouldn't", "shouldn't",
                "can't", "won't", "it's", "let's", "what's", "you're", "you've", "you'd", "it'll", "that'll"]


def add_contractions(entries):
    known = dict(entries)
    for contraction in CONTRACTIONS:
        plain = contraction.replace("'", "")
        if contraction not in known and plain in known:
            entries.append((contraction, known[plain]))
    return entries


# Verb endings that keep the primary stress before them ("demonstrate").
UNSTRESSED_ENDINGS = ("ate", "ize", "ise", "yze")


def stress_marks(word, phones):
    """Mark per phone index. The dictionary gives every stressed syllable the
    same stress; the primary one is taken to be the last of them, except
    that of two stressed syllables in a row (a compound, "sunflower") the
    first leads, and a final "-ate", "-ize" syllable gives way to the one
    before. The other stressed vowels get the secondary mark."""
    stressed = [i for i, (phone, stress) in enumerate(phones) if phone in VOWELS and stress > 0]
    if not stressed:
        return {}
    vowels = [i for i, (phone, _) in enumerate(phones) if phone in VOWELS]
    position = {index: n for n, index in enumerate(vowels)}
    primary = len(stressed) - 1
    if primary > 0 and stressed[primary] == vowels[-1] and word.endswith(UNSTRESSED_ENDINGS):
        primary -= 1
    while primary > 0 and position[stressed[primary - 1]] == position[stressed[primary]] - 1:
        primary -= 1
    return {index: "ˈ" if n == primary else "ˌ" for n, index in enumerate(stressed)}


def reduced_ending(phones, i):
    """The unstressed vowel of an "-ed" after t or d, or of an "-es" after a
    sibilant, at the end of the word."""
    last = len(phones) - 1
    if i != last - 1 or i == 0 or phones[i][0] not in ("ih", "ax") or phones[i][1]:
        return False
    before, final = phones[i - 1][0], phones[last][0]
    return (final == "d" and before in ("t", "d")) or (
        final == "z" and before in ("s", "z", "sh", "zh", "ch", "jh"))


def american(word, phones):
    marks = stress_marks(word, phones)
    out = []
    last = len(phones) - 1
    for i, (phone, stress) in enumerate(phones):
        mark = marks.get(i, "")
        if phone in VOWELS:
            if phone == "ah":
                sound = "ʌ" if stress else "ə"
            elif phone == "er":
                sound = "ɜɹ" if stress else "əɹ"
            elif reduced_ending(phones, i):
                sound = "ᵻ"
            else:
                sound = {"aa": "ɑ", "ae": "æ", "ao": "ɔ", "aw": "W", "ax": "ə", "ay": "I", "eh": "ɛ",
                         "ey": "A", "ih": "ɪ", "iy": "i", "ow": "O", "oy": "Y", "uh": "ʊ", "uw": "u"}[phone]
            out.append(mark + sound)
        elif phone == "t" and 0 < i < last and phones[i + 1][0] in VOWELS and phones[i + 1][1] == 0 and (
                phones[i - 1][0] in VOWELS or (phones[i - 1][0] == "r" and i > 1 and phones[i - 2][0] in VOWELS)):
            out.append("ɾ")
        else:
            out.append(CONSONANTS[phone])
    return "".join(out)


def british(word, phones):
    marks = stress_marks(word, phones)
    out = []
    n = len(phones)
    i = 0
    while i < n:
        phone, stress = phones[i]
        mark = marks.get(i, "")
        nxt = phones[i + 1][0] if i + 1 < n else None
        # An "r" before a consonant or at the end of the word is not said.
        r_follows = nxt == "r" and (i + 2 >= n or phones[i + 2][0] not in VOWELS)
        if phone in VOWELS:
            if phone == "er":
                before_vowel = nxt in VOWELS
                sound = ("ɜː" if stress else "ə") + ("ɹ" if before_vowel else "")
            elif r_follows:
                sound = {"aa": "ɑː", "ae": "ɑː", "ah": "ɜː" if stress else "ə", "ao": "ɔː", "aw": "Wə",
                         "ax": "ə", "ay": "Iə", "eh": "ɛː", "ey": "ɛː", "ih": "ɪə", "iy": "ɪə", "ow": "ɔː",
                         "oy": "Yə", "uh": "ʊə", "uw": "ʊə"}[phone]
                i += 1  # the silent "r"
            else:
                if phone == "ah":
                    sound = "ʌ" if stress else "ə"
                elif phone == "iy":
                    sound = "i" if not stress and i == n - 1 else "iː"
                else:
                    sound = {"aa": "ɒ", "ae": "a", "ao": "ɔː", "aw": "W", "ax": "ə", "ay": "I", "eh": "ɛ",
                             "ey": "A", "ih": "ɪ", "ow": "Q", "oy": "Y", "uh": "ʊ", "uw": "uː"}[phone]
            out.append(mark + sound)
        elif phone == "r" and (nxt is None or nxt not in VOWELS):
            pass
        else:
            out.append(CONSONANTS[phone])
        i += 1
    return "".join(out)


def write(path, entries, convert, symbols):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        for word, phones in entries:
            pronunciation = convert(word, phones)
            unknown = set(pronunciation) - symbols
            if unknown:
                raise SystemExit(f"{word}: symbols outside the model set: {sorted(unknown)}")
            out.write(word + " " + " ".join(pronunciation) + "\n")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    entries = add_contractions(read_entries(sys.argv[1]))
    letters = {word for word, _ in entries if len(word) == 1}
    missing = set("abcdefghijklmnopqrstuvwxyz") - letters
    if missing:
        raise SystemExit(f"no letter names for {sorted(missing)}")
    write(sys.argv[2], entries, american, US_SYMBOLS)
    write(sys.argv[3], entries, british, GB_SYMBOLS)


if __name__ == "__main__":
    main()
