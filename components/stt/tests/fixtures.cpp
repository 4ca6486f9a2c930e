#include "fixtures.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/child_process.h"

namespace stt::test {

namespace {

std::filesystem::path find_program(const std::string& name) {
    // A name with a slash is already a path and is not searched for.
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // `<=` lets an empty last entry count: for "/bin:" the final round starts at 5, the string's
    // length, and tries the bare name in the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    throw std::runtime_error("program not found: " + name);
}

}  // namespace

void run(const std::string& program, const std::vector<std::string>& args) {
    auto child = common::spawn_child({find_program(program), args, {}, {}});
    if (!child) throw std::runtime_error(child.error().display());
    auto done = child->finish_within(std::chrono::seconds(60));
    if (!done) throw std::runtime_error(done.error().display());
    // Running past the 60 seconds counts as a failure just as a bad exit status does.
    if (done->timed_out || !done->status.success())
        throw std::runtime_error(program + " failed: " + done->err.bytes);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void make_standin(const std::filesystem::path& folder, const std::vector<std::string>& words) {
    std::vector<std::string> args{QD_STANDIN_SCRIPT, folder.string()};
    args.insert(args.end(), words.begin(), words.end());
    run("/usr/bin/python3", args);
}

const std::vector<std::string>& standin_words() {
    static const std::vector<std::string> words{"what", "is", "entropy"};
    return words;
}

const std::filesystem::path& shared_standin() {
    // Left for the process's end: the folder outlives every test.
    static ScratchDir* dir = [] {
        auto* made = new ScratchDir();
        make_standin(made->path(), standin_words());
        return made;
    }();
    // A copy of the path, made before the exit handler is registered. Handlers and static
    // destructors run in reverse order, so the folder is deleted while this copy still exists.
    static const std::filesystem::path path = dir->path();
    static const int cleanup = std::atexit([] { delete dir; });
    (void)cleanup;
    return path;
}

std::filesystem::path silero_model() { return QD_SILERO_VAD_MODEL; }

std::vector<float> speak(const std::string& text) {
    ScratchDir dir;
    const auto wav = dir.path() / "speech.wav";
    const auto raw = dir.path() / "speech.f32";
    run("espeak-ng", {"-v", "en-us", "-s", "160", "-w", wav.string(), text});
    // The raw output has no header, only 32-bit floats, so the file can be read straight into the
    // sample vector.
    run("sox", {wav.string(), "-t", "f32", "-e", "floating-point", "-r", "16000", "-c", "1", raw.string()});
    std::ifstream in(raw, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Four bytes per sample: 64000 bytes give 16000 samples, one second. Division drops an
    // incomplete last sample.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace stt::test
