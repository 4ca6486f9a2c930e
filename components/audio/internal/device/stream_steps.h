// Steps that playback and capture streams share. Call them with the loop
// locked.
#pragma once

#include <pulse/pulseaudio.h>

#include "audio/device/server.h"
#include "common/result.h"

namespace audio::device {

// After pa_stream_connect_*: waits until the stream is ready or has failed.
common::Status wait_stream_ready(Server& server, pa_stream* stream);

// Starts a stream that was connected corked.
common::Status uncork_stream(Server& server, pa_stream* stream);

// Detaches every callback, disconnects and frees the stream; null after.
void release_stream(pa_stream*& stream);

// True once a stream that ran has failed or ended.
bool stream_lost(pa_stream* stream);

}  // namespace audio::device
