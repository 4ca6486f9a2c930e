/*
 * Pins the exact output of `stt::clean_transcript`, mostly through one table of input and output
 * pairs. The rows cover white space, misspelled terms, capitals, and punctuation or digits
 * attached to a word; a separate test covers bytes that are not UTF-8.
 */
#include "stt/clean_transcript.h"

#include <gtest/gtest.h>

#include <string>

namespace clean_transcript_test {

struct Case {
    std::string in;
    std::string out;
};

TEST(CleanTranscript, Table) {
    // Rows often come in pairs that differ in one detail. "explain the dyagram, please" gains a
    // capital E along with its correction, while the same sentence already spelled "diagram" keeps
    // its small e, so raising the first letter is not unconditional.
    const Case cases[] = {
        {"", ""},
        {" \t\n\u00a0\u3000 ", ""},
        {"what  is\tentropy ", "What is entropy"},
        {"\u2028 why\u00a0\u00a0\u205fnot \u0085", "why not"},
        {"explain the dyagram, please", "Explain the diagram, please"},
        {"explain the diagram, please", "explain the diagram, please"},
        {"is shrodinger's cat alive", "is shrodinger's cat alive"},
        {"Schrodingers cat", "Schrödinger cat"},
        {"ENTROPY and eigenvalues", "Entropy and eigenvalues"},
        {"so what is Entropy?", "So what is entropy?"},
        {"the Eigenvalue", "The Eigenvalue"},
        {"an EIGENSTATE!", "An EIGENSTATE!"},
        {"(lagrangean)", "(Lagrangian)"},
        {"\"hamiltonean,\" he said", "\"Hamiltonian,\" he said"},
        {"the heisenburg principle", "The Heisenberg principle"},
        {"heisenberg was right", "heisenberg was right"},
        {"3.14 + 2", "3.14 + 2"},
        {"3.14 + stoykiometry", "3.14 + stoichiometry"},
        {"2nthalpy", "2enthalpy"},
        {"ntropy2", "Entropy2"},
        {"polymorphisum.", "Polymorphism."},
        {"asimptotic logrithm daigram diagarm diagrum diogram dadgram",
         "Asymptotic logarithm diagram diagram diagram diagram diagram"},
        {"shroedinger schrodinger superposition entanglement diagrams eigen eigenvector",
         "Schrödinger Schrödinger superposition entanglement diagrams eigen eigenvector"},
        {"ßtoichometry", "ßtoichometry"},
        // Only ASCII capitals are lowered: a capital Ö keeps the core off the table.
        {"SCHRÖDINGER", "SCHRÖDINGER"},
        // The first letter is raised with its full mapping.
        {"ß and entropy", "SS and entropy"},
        {"ǆ entropy", "Ǆ entropy"},
        // Not a lower-case letter first: nothing to raise.
        {"¿entropy", "¿entropy"},
        {"'entropy'", "'entropy'"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists each failing row, with its
    // input to identify it.
    for (const Case& c : cases) EXPECT_EQ(stt::clean_transcript(c.in), c.out) << "input: " << c.in;
}

TEST(CleanTranscript, KeepsBytesThatAreNotUtf8) {
    // The bytes 0xff and 0xfe occur in no UTF-8 text. They must come through unchanged while the
    // two spaces still shrink to one. The space after \xff also ends the escape, which would
    // otherwise take in the "e" of "entropy".
    EXPECT_EQ(stt::clean_transcript("\xff  entropy\xfe"), "\xff entropy\xfe");
}

}  // namespace clean_transcript_test
