/* ONNX Runtime (alone or under sherpa-onnx) keeps a few process-wide
   allocations (its CPU information) until exit; the leak checker of sanitizer
   builds is told not to report them. */
const char* __lsan_default_suppressions(void) { return "leak:libonnxruntime.so\nleak:libsherpa-onnx-c-api.so\n"; }
