// Readable text of machines and effect lists, for failure messages.
#pragma once

#include <string>
#include <vector>

#include "session/machine/machine.h"

namespace session_test {

std::string describe(const session::types::Position& p);
std::string describe(const session::machine::Effect& effect);
std::string describe(const std::vector<session::machine::Effect>& effects);
std::string describe(const session::machine::Machine& m);

}  // namespace session_test
