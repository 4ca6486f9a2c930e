// ONNX Runtime, under sherpa-onnx, keeps a few process-wide allocations until
// exit; the leak checker of sanitizer builds is told not to report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libonnxruntime.so\nleak:libsherpa-onnx-c-api.so\n";
}
