// The built-in "models.manifest.json". Each asset's url, sha256 and bytes
// describe one and the same file; every download is pinned to one release
// or commit so that its bytes cannot change, and every asset has a source
// and a digest. The narrator voice is one model file and, in "voices" beside
// it, one style file per voice of the engine's voice table.
#include "models/manifest.h"

namespace models {

namespace {

// Destinations are relative paths, and "check" repeats "dest" in every asset here. The runtime is
// the one zip and the one asset with a "platform"; its "dest" is a folder, while the others name a
// single file. That folder name, with its version, also appears in `kInferenceLibrary`, so moving
// to another runtime version means changing both, or the library will not be found. Assets may
// share a label: the model and its eight voice files all carry "Narrator voice", and the three
// recognition files share theirs, so the "id" is what tells them apart. The declared sizes add up
// to 597862520 bytes.
constexpr std::string_view kManifest = R"json({
  "_comment": "Speech and recognition assets.",
  "version": 3,
  "assets": [
    {
      "id": "tts-morvane", "label": "Narrator voice", "detail": "Narrator voice",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/onnx/model_quantized.onnx",
      "sha256": "fbae9257e1e05ffc727e951ef9b9c98418e6d79f1c9b6b13bd59f5c9028a1478",
      "bytes": 92361116, "kind": "file",
      "dest": "morvane/morvane_int8.onnx", "check": "morvane/morvane_int8.onnx"
    },
    {
      "id": "tts-voice-af_heart", "label": "Narrator voice", "detail": "Voice af_heart",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/af_heart.bin",
      "sha256": "d583ccff3cdca2f7fae535cb998ac07e9fcb90f09737b9a41fa2734ec44a8f0b",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/af_heart.bin", "check": "morvane/voices/af_heart.bin"
    },
    {
      "id": "tts-voice-bf_isabella", "label": "Narrator voice", "detail": "Voice bf_isabella",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/bf_isabella.bin",
      "sha256": "3754352c4aaa46d17f27654ab7518d65b62ad6163a0f55a5f4330c2da2c4e94f",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/bf_isabella.bin", "check": "morvane/voices/bf_isabella.bin"
    },
    {
      "id": "tts-voice-am_puck", "label": "Narrator voice", "detail": "Voice am_puck",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/am_puck.bin",
      "sha256": "fcf73c989033e9233e0b98713eca600c8c74dcc1614b37009d5450ff4a2274a0",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/am_puck.bin", "check": "morvane/voices/am_puck.bin"
    },
    {
      "id": "tts-voice-bm_fable", "label": "Narrator voice", "detail": "Voice bm_fable",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/bm_fable.bin",
      "sha256": "f889083196807b4adb15e9204252165f503b8d33d3982e681c52443c49d798f1",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/bm_fable.bin", "check": "morvane/voices/bm_fable.bin"
    },
    {
      "id": "tts-voice-hf_alpha", "label": "Narrator voice", "detail": "Voice hf_alpha",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/hf_alpha.bin",
      "sha256": "040be6a4425411cc01fda5fd06693c76bfa78572632852bc8cda9c99232ffb56",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/hf_alpha.bin", "check": "morvane/voices/hf_alpha.bin"
    },
    {
      "id": "tts-voice-hm_omega", "label": "Narrator voice", "detail": "Voice hm_omega",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/hm_omega.bin",
      "sha256": "b02d9222d9ed00ce26b302173a862c2c93f96cc40b5c422b8d14910b9ff34137",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/hm_omega.bin", "check": "morvane/voices/hm_omega.bin"
    },
    {
      "id": "tts-voice-ff_siwis", "label": "Narrator voice", "detail": "Voice ff_siwis",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/ff_siwis.bin",
      "sha256": "a35f5675ad08948e326ae75fd0ea16ba5d0042e4f76b5f3d1df77d0a48c54861",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/ff_siwis.bin", "check": "morvane/voices/ff_siwis.bin"
    },
    {
      "id": "tts-voice-em_alex", "label": "Narrator voice", "detail": "Voice em_alex",
      "url": "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/em_alex.bin",
      "sha256": "27809e9eafdcbcfff90a3016c697568676531de2a2c39cee29c96c7bd6b83e95",
      "bytes": 522240, "kind": "file",
      "dest": "morvane/voices/em_alex.bin", "check": "morvane/voices/em_alex.bin"
    },
    {
      "id": "tts-runtime", "label": "Voice engine", "detail": "ONNX Runtime",
      "url": "https://api.nuget.org/v3-flatcontainer/microsoft.ml.onnxruntime/1.24.4/microsoft.ml.onnxruntime.1.24.4.nupkg",
      "sha256": "4b978d5065b85e7004b6c6f60ca494bd978fbe6836cbf0a0b52d82b61ab99638",
      "bytes": 125194303, "kind": "zip",
      "dest": "onnxruntime-1.24.4", "check": "onnxruntime-1.24.4", "platform": "standard"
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

// Returns the text unparsed, as a view of a string literal, so it stays valid for the whole run
// and costs no copy. The compiler sees just characters in a raw string: a missing comma or a
// misspelt key in the JSON still builds, and shows up no earlier than when the text is parsed.
// Quotes and backslashes in it need no C++ escaping, but the sequence that closes the raw string
// must not occur inside.
std::string_view builtin_manifest_text() { return kManifest; }

}  // namespace models
