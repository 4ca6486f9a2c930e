// The recognition tests draw scanned pages with Pango, which keeps
// fontconfig's parsed configuration for the life of the process; the leak
// checker of sanitizer builds is told not to report it. (The default
// suppressions of this program already name ONNX Runtime's allocations.)
extern "C" const char* __lsan_default_options() {
    return "suppressions=" QD_SOURCE_DIR "/components/runtime/tests/support/fontconfig.supp";
}
