// Test runs of a Debug build (the automation build) may point the model
// download at a loopback host. QUORINDEL_TEST_MODELS names a JSON file:
//
//   {"host": "https://127.0.0.1:PORT", "ca_file": "ca.pem",
//    "stand_ins": {"tts-morvane": {"sha256": "...", "bytes": 611}}}
//
// Every asset's address keeps its path but goes to "host", whose certificate
// "ca_file" vouches for; the assets named under "stand_ins" take the digest
// and size of the stand-in file the host serves in their place. Other builds
// never read it.
#pragma once

#include "models/context.h"

namespace models {

void apply_test_host(ModelsContext& context);

}  // namespace models
