// Run under valgrind's memcheck: whichever end goes last frees the channel,
// and must not touch its mutex after that. The sanitizer build cannot see
// such a touch, since it happens inside the thread library.
#include <cstdio>
#include <string>
#include <thread>

#include "common/channel.h"

namespace {

void receiver_goes_last_with_a_value_queued() {
    auto [tx, rx] = common::make_channel<std::string>();
    tx.send(std::string(64, 'x'));
    { auto gone = std::move(tx); }
}

void receiver_goes_last_after_a_producer_thread() {
    auto [tx, rx] = common::make_channel<int>();
    std::thread producer([tx = std::move(tx)] {
        for (int i = 0; i < 100; ++i) tx.send(i);
    });
    producer.join();
    while (rx.try_recv()) {
    }
}

void sender_goes_last() {
    auto [tx, rx] = common::make_channel<int>();
    { auto gone = std::move(rx); }
    tx.send(1);
}

}  // namespace

int main() {
    for (int round = 0; round < 10; ++round) {
        receiver_goes_last_with_a_value_queued();
        receiver_goes_last_after_a_producer_thread();
        sender_goes_last();
    }
    std::puts("channel lifetimes: done");
    return 0;
}
