// Plain descriptor helpers shared by the model download and installation:
// the owned descriptor, whose close can be checked, and the last system error.
#pragma once

#include <cerrno>
#include <system_error>

#include "common/descriptor.h"

namespace models::file_io {

inline std::error_code last_error() { return {errno, std::generic_category()}; }

// The model files' descriptors are closed with their errors checked.
using Fd = common::Descriptor;

}  // namespace models::file_io
