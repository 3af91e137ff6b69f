/*
 * Exercises OneSlotChannel across threads: one delivery per channel, a time-out, an early wake
 * when the sender end is destroyed, and a refused send once the receiver end is gone.
 */
#include "host/one_slot_channel.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Channel = OneSlotChannel<std::string>;

TEST(OneSlotChannel, CarriesOneMessageAcrossThreads) {
  auto [sender, receiver] = Channel::make();
  std::thread t([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(s.send("answer"));
    EXPECT_FALSE(s.send("second"));  // one message per channel, even once it was taken
  });
  EXPECT_EQ(receiver.receive_for(5s), "answer");
  t.join();
}

TEST(OneSlotChannel, TimesOutOrWakesWhenTheSenderIsDropped) {
  auto [sender, receiver] = Channel::make();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.receive_for(30ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  std::thread t([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    // Moving into a local destroys the sender at the end of this scope. That marks it gone and
    // notifies the waiting receiver.
    Channel::Sender gone = std::move(s);
  });
  // Woken before its limit, so by the drop.
  constexpr auto kLimit = 60s;
  const auto woke = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.receive_for(kLimit), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - woke, kLimit);
  t.join();
}

TEST(OneSlotChannel, SendToADroppedReceiverFails) {
  auto [sender, receiver] = Channel::make();
  { Channel::Receiver gone = std::move(receiver); }
  // Destroying the receiver marked it gone, so this message is dropped.
  EXPECT_FALSE(sender.send("late"));
}

}  // namespace
}  // namespace vesk
