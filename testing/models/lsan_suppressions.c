/* Third-party allocations the leak checker of sanitizer builds is told not to
   report:
   - ONNX Runtime (alone or under sherpa-onnx) keeps a few process-wide
     allocations (its CPU information) until exit.
   - espeak-ng copies the voice (1.3 KB) into its sound queue at every voice
     change and frees the copy only when it makes sound, which text-to-phoneme
     use never does. The fast unwinder cannot see past espeak-ng's frames,
     so only its library name can match. */
const char* __lsan_default_suppressions(void) {
    return "leak:libonnxruntime.so\n"
           "leak:libsherpa-onnx-c-api.so\n"
           "leak:libespeak-ng.so\n";
}
