#!/usr/bin/env python3
"""Clang's thread-safety analysis over the sources that take annotated locks.

The product builds with g++, which ignores the annotations. This check runs
clang++ -fsyntax-only -Wthread-safety over every product translation unit in
compile_commands.json that takes an annotated lock (each source of a unity
batch on its own), with thread-safety warnings as errors. It first
proves on a small wrong snippet that the analysis is switched on at all;
header code that no source need use in full (the channel's templates) is
used whole in a snippet of its own and checked beside the sources.

Usage: thread_safety_check.py <clang++> <compile_commands.json> <source root>
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

# Where annotated locks are taken: the mutex itself, and the narration
# pipeline's header template that locks its live script.
MARKERS = ("common/mutex.h", "MutexLock", "with_live_script")
SKIPPED_DIRS = ("/tests/", "/bench/", "/testing/", "/tools/")
ANALYSIS = [
    "-fsyntax-only",
    "-Wthread-safety",
    "-Wthread-safety-beta",
    "-Werror=thread-safety",
    "-Werror=thread-safety-beta",
    # clang 16 reports an older concepts level than libstdc++ 12 asks for
    # before it offers <expected>; the code needs nothing beyond clang 16.
    "-D__cpp_concepts=202002L",
    "-Wno-macro-redefined",
]

# Sources that clang 16 cannot compile at all, whatever their locks: their
# annotations are written as for the others and left out of the analysis.
CLANG_CANNOT_COMPILE = {
    # qpdf 11.3's JSON.hh holds a vector of its own class before the class is
    # complete, which clang 16 refuses once vector's destructor is constexpr.
    "components/figures/pdf_document_cache.cpp": "qpdf's headers",
    "components/ingest/pdf_reading.cpp": "qpdf's headers",
    # clang 16 cannot evaluate libstdc++ 12's std::string constructor as a
    # constant, which the process-wide transcript slot's constinit asks for.
    "components/runtime/controller/last_transcript.cpp": "libstdc++'s constant-initialised strings",
}

# Header code that no product source need use in full, checked beside the
# sources: the channel's templates instantiated whole, and a lock handed on
# to an owner that keeps it past its scope.
HEADER_USES = """
#include <mutex>
#include <string>
#include "common/channel.h"
#include "common/mutex.h"
template class common::Sender<std::string>;
template class common::Receiver<std::string>;
struct Slot {
    common::Mutex mutex;
    int kept QD_GUARDED_BY(mutex) = 0;
};
std::unique_lock<common::Mutex> keep(Slot& slot) {
    common::MutexLock turn(slot.mutex);
    slot.kept = 1;
    return turn.hand_over();
}
"""

WRONG_USE = """
#include "common/mutex.h"
struct Counter {
    common::Mutex mutex;
    int value QD_GUARDED_BY(mutex) = 0;
    void bump() { ++value; }
};
"""


def clang_arguments(clang, entry):
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    compiled = entry.get("compiled", entry["file"])
    kept = [clang]
    skip_next = False
    for word in words[1:]:
        if skip_next:
            skip_next = False
            continue
        if word == "-o":
            skip_next = True
            continue
        if word == "-c" or word.startswith("-W") or word.startswith("-fsanitize") or word in (entry["file"], compiled):
            continue
        kept.append("-std=c++2b" if word == "-std=c++23" else word)
    return kept + ANALYSIS + [entry["file"]]


def snippet_entry(entry, path):
    """`entry`'s flags for compiling the file at `path` instead of its own source."""
    return dict(entry, file=path, compiled=entry.get("compiled", entry["file"]))


def run(arguments, directory):
    done = subprocess.run(arguments, cwd=directory, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def uses_annotated_locks(path):
    try:
        with open(path, encoding="utf-8") as source:
            text = source.read()
    except OSError:
        return False
    return any(marker in text for marker in MARKERS)


UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"$', re.M)


def sources_of(entry, generated):
    """The sources an entry compiles: those a unity file of the build includes, or its own."""
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if not (path.startswith(generated) and os.path.basename(path).startswith("unity_")):
        return [(path, entry)]
    with open(path, encoding="utf-8") as unity:
        included = UNITY_INCLUDE.findall(unity.read())
    return [(os.path.realpath(source), dict(entry, file=source, compiled=entry["file"])) for source in included]


def main():
    clang, database, root = sys.argv[1:4]
    root = os.path.realpath(root)
    generated = os.path.dirname(os.path.realpath(database)) + os.sep
    with open(database, encoding="utf-8") as listing:
        entries = json.load(listing)
    chosen = []
    seen = set()
    for path, entry in (found for listed in entries for found in sources_of(listed, generated)):
        if not path.startswith(root + os.sep) or path.startswith(generated):
            continue
        inside = "/" + os.path.relpath(path, root) + "/"
        if any(part in inside for part in SKIPPED_DIRS):
            continue
        if path in seen or not uses_annotated_locks(path):
            continue
        if os.path.relpath(path, root) in CLANG_CANNOT_COMPILE:
            why = CLANG_CANNOT_COMPILE[os.path.relpath(path, root)]
            print(f"left out: {os.path.relpath(path, root)} ({why} do not compile with clang)")
            continue
        seen.add(path)
        chosen.append(dict(entry, file=path))
    if not chosen:
        print("no translation unit uses the annotated mutex", file=sys.stderr)
        return 1

    # The analysis must reject a guarded member read without its lock.
    with tempfile.TemporaryDirectory() as scratch:
        wrong = os.path.join(scratch, "wrong_use.cpp")
        with open(wrong, "w", encoding="utf-8") as snippet:
            snippet.write(WRONG_USE)
        probe = clang_arguments(clang, snippet_entry(chosen[0], wrong))
        code, output = run(probe, chosen[0]["directory"])
        if code == 0 or "-Wthread-safety" not in output:
            print("the analysis accepted a guarded member used without its lock:\n" + output, file=sys.stderr)
            return 1

    jobs = min(4, len(chosen))
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda e: (e["file"], *run(clang_arguments(clang, e), e["directory"])), chosen))
    with tempfile.TemporaryDirectory() as scratch:
        uses = os.path.join(scratch, "header_uses.cpp")
        with open(uses, "w", encoding="utf-8") as snippet:
            snippet.write(HEADER_USES)
        code, output = run(clang_arguments(clang, snippet_entry(chosen[0], uses)), chosen[0]["directory"])
        results.append(("header uses", code, output))
    failed = [(path, output) for path, code, output in results if code != 0]
    for path, output in failed:
        print(f"--- {os.path.relpath(path, root) if os.path.isabs(path) else path}\n{output}", file=sys.stderr)
    print(f"{len(results) - len(failed)} of {len(results)} translation units pass the thread-safety analysis")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
