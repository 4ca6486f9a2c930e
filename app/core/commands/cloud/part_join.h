// The join that waits for the part transfers of one cloud upload or download.
// Every part starts at once on a thread of its own, with no limit on how many
// run together. The join ends when all parts have succeeded, giving their
// results in part order, or with the error of the first part to fail: that
// failure sets the cancel flag every other part was handed, and the join
// returns once they have all come back, so nothing of a failed transfer goes
// on after its command has answered. Results of the other parts are dropped.
// With no parts the join succeeds at once.
//
// A part transfer must look at its cancel flag between its reads or writes
// and return soon once it is set; what it returns then is ignored. An
// exception escaping a part counts as its failure.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace commands {

template <class T>
using PartTransfer = std::function<common::Result<T>(const std::atomic<bool>& cancel)>;

common::Status try_join_all_uploads(std::vector<PartTransfer<void>> uploads);
// The bytes of each part, in part order.
common::Result<std::vector<std::string>> try_join_all_downloads(std::vector<PartTransfer<std::string>> downloads);

}  // namespace commands
