// The built-in "models.manifest.json". Each asset's url, sha256 and bytes
// describe one and the same file; recogniser and runtime downloads are
// pinned to one release or commit so that their bytes cannot change. An
// asset without a digest cannot be installed: it fails verification.
#include "models/manifest.h"

namespace models {

namespace {

constexpr std::string_view kManifest = R"json({
  "_comment": "Speech and recognition assets.",
  "version": 3,
  "assets": [
    {
      "id": "tts-morvane", "label": "Narrator voice", "detail": "Narrator voice",
      "url": "",
      "sha256": "",
      "bytes": 8462503, "kind": "file",
      "dest": "morvane/morvane_int8.onnx", "check": "morvane/morvane_int8.onnx"
    },
    {
      "id": "tts-runtime", "label": "Voice engine", "detail": "ONNX Runtime",
      "url": "https://api.nuget.org/v3-flatcontainer/microsoft.ml.onnxruntime/1.24.4/microsoft.ml.onnxruntime.1.24.4.nupkg",
      "sha256": "4b978d5065b85e7004b6c6f60ca494bd978fbe6836cbf0a0b52d82b61ab99638",
      "bytes": 125194303, "kind": "zip",
      "dest": "onnxruntime-1.24.4", "check": "onnxruntime-1.24.4", "platform": "standard"
    },
    {
      "id": "tts-runtime-intel", "label": "Voice engine", "detail": "ONNX Runtime · Intel Mac",
      "url": "https://github.com/k2-fsa/sherpa-onnx/releases/download/v1.13.3/sherpa-onnx-v1.13.3-osx-x64-shared-lib.tar.bz2",
      "sha256": "",
      "bytes": 16781067, "kind": "tar.bz2",
      "dest": "onnxruntime-intel",
      "check": "onnxruntime-intel/sherpa-onnx-v1.13.3-osx-x64-shared-lib/lib/libonnxruntime.1.24.4.dylib",
      "platform": "mac-intel"
    },
    {
      "id": "vad", "label": "Voice detection", "detail": "Silero · knows when you start and stop talking",
      "url": "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx",
      "sha256": "9e2449e1087496d8d4caba907f23e0bd3f78d91fa552479bb9c23ac09cbb1fd6",
      "bytes": 643854, "kind": "file",
      "dest": "silero_vad.onnx", "check": "silero_vad.onnx"
    },
    {
      "id": "stt-multilingual-0", "label": "Multilingual speech recognition",
      "detail": "Understands spoken questions in multiple languages",
      "url": "https://huggingface.co/csukuangfj/sherpa-onnx-whisper-small/resolve/8f3c18b358db4d1f2fc1eae49d75cd20989e4309/small-encoder.int8.onnx",
      "sha256": "4cbe7b22fa9026b843b60a68640c747de05bafb1a11b57edc0e66c232d9f33a9",
      "bytes": 112442483, "kind": "file",
      "dest": "whisper-multilingual/small-encoder.int8.onnx", "check": "whisper-multilingual/small-encoder.int8.onnx"
    },
    {
      "id": "stt-multilingual-1", "label": "Multilingual speech recognition",
      "detail": "Understands spoken questions in multiple languages",
      "url": "https://huggingface.co/csukuangfj/sherpa-onnx-whisper-small/resolve/8f3c18b358db4d1f2fc1eae49d75cd20989e4309/small-decoder.int8.onnx",
      "sha256": "acad50b5c782696e91b55914cc5ab4f756f1532f76e22aa6fc615f39fb69a8ee",
      "bytes": 262226114, "kind": "file",
      "dest": "whisper-multilingual/small-decoder.int8.onnx", "check": "whisper-multilingual/small-decoder.int8.onnx"
    },
    {
      "id": "stt-multilingual-2", "label": "Multilingual speech recognition",
      "detail": "Understands spoken questions in multiple languages",
      "url": "https://huggingface.co/csukuangfj/sherpa-onnx-whisper-small/resolve/8f3c18b358db4d1f2fc1eae49d75cd20989e4309/small-tokens.txt",
      "sha256": "b34b360dbb493e781e479794586d661700670d65564001f23024971d1f2fa126",
      "bytes": 816730, "kind": "file",
      "dest": "whisper-multilingual/small-tokens.txt", "check": "whisper-multilingual/small-tokens.txt"
    }
  ]
}
)json";

}  // namespace

std::string_view builtin_manifest_text() { return kManifest; }

}  // namespace models
