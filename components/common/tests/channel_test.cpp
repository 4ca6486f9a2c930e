/*
 * Checks a channel's sender and receiver: order across threads, sending to a destroyed receiver,
 * and how receiving ends.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/channel.h"

namespace channel_test {

TEST(Channel, DeliversInOrderAcrossThreads) {
    auto [tx, rx] = common::make_channel<int>();
    // The sender moves into the thread's lambda and is destroyed with it; that ends the receive
    // loop below without a call to close.
    std::thread producer([tx = std::move(tx)] {
        for (int i = 0; i < 1000; ++i) tx.send(i);
    });
    std::vector<int> got;
    while (auto v = rx.recv()) got.push_back(*v);
    producer.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[i], i);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = common::make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
}

TEST(Channel, ReceiveEndsWhenClosedOrTimedOut) {
    auto [tx, rx] = common::make_channel<int>();
    EXPECT_FALSE(rx.recv_for(std::chrono::milliseconds(5)).has_value());
    EXPECT_FALSE(rx.finished());
    tx.send(7);
    tx.close();
    // The 7 sent before the close still arrives; after it recv gives nothing.
    EXPECT_EQ(rx.recv().value(), 7);
    EXPECT_FALSE(rx.recv().has_value());
    EXPECT_TRUE(rx.finished());
}

}  // namespace channel_test
