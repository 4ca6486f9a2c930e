// The cancel flags of running answer jobs, by turn.
//
// Thread-safety: every call takes the table's own mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "common/mutex.h"
#include "runtime/controller/session_values.h"

namespace runtime::controller {

class JobFlags {
public:
    // Registers (or replaces) the flag of a turn.
    void put(std::uint64_t turn, CancelFlag flag);
    // Sets the turn's flag when it has one.
    void cancel(std::uint64_t turn);
    // Sets every flag; the entries stay.
    void cancel_all();
    void remove(std::uint64_t turn);
    void clear();
    std::optional<CancelFlag> find(std::uint64_t turn) const;
    std::size_t size() const;

private:
    mutable common::Mutex mutex_;
    std::map<std::uint64_t, CancelFlag> flags_ QD_GUARDED_BY(mutex_);
};

}  // namespace runtime::controller
