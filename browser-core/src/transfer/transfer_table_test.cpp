/*
 * Exercises the table with a fake clock: slot order and replacement, refused chunks, sparse huge
 * totals, failed takes that still consume, and purging at the thirty-second edge.
 */
#include "transfer/transfer_table.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "platform/platform.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
};

class TransferTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table reads the fixture's fake time, which the tests move by hand.
    table.clock = [this] { return clock.now; };
  }
  TransferMeta meta_for(const std::string& id, const std::string& bytes) {
    return TransferMeta{id, "image/png", bytes.size(), platform::sha256_hex(bytes)};
  }
  std::string error_of(const Result<void>& r) { return r ? "" : r.error().to_string(); }

  FakeClock clock;
  TransferTable table;
};

TEST_F(TransferTableTest, JoinsPiecesInSlotOrderWithTheLaterOfTwoPieces) {
  const std::string bytes = "hello, chunked world";
  // 20 bytes make 7 quanta, or 28 characters; the 9/11/8 split cuts mid-quantum.
  const std::string text = base64_encode(bytes);  // 28 characters, split mid-quantum
  ASSERT_TRUE(accept_chunk(table, "t", 2, 3, text.substr(20)));
  // This placeholder in slot 0 is replaced by the next call's piece.
  ASSERT_TRUE(accept_chunk(table, "t", 0, 3, "AAAA"));
  ASSERT_TRUE(accept_chunk(table, "t", 0, 3, text.substr(0, 9)));
  ASSERT_TRUE(accept_chunk(table, "t", 1, 3, text.substr(9, 11)));
  auto got = take_transfer(table, meta_for("t", bytes));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, bytes);
  EXPECT_TRUE(table.entries.empty());
}

TEST_F(TransferTableTest, RefusedChunksLeaveTheTableAsItWas) {
  EXPECT_EQ(error_of(accept_chunk(table, "t", 3, 3, "x")), "invalid screenshot chunk index 3 for total 3");
  // Index 0 is not below total 0, so an empty total is refused.
  EXPECT_EQ(error_of(accept_chunk(table, "t", 0, 0, "x")), "invalid screenshot chunk index 0 for total 0");
  EXPECT_TRUE(table.entries.empty());

  ASSERT_TRUE(accept_chunk(table, "t", 0, 2, "AA=="));
  EXPECT_EQ(error_of(accept_chunk(table, "t", 1, 5, "zz")), "screenshot transfer total changed");
  // The refused chunk left the first total and its one piece in place.
  ASSERT_EQ(table.entries.at("t").total, 2u);
  EXPECT_EQ(table.entries.at("t").chunks.size(), 1u);
}

TEST_F(TransferTableTest, HugeTotalCostsOnlyTheReceivedPieces) {
  ASSERT_TRUE(accept_chunk(table, "big", 4294967294u, 4294967295u, "AAAA"));
  EXPECT_EQ(table.entries.at("big").chunks.size(), 1u);
  // Slot 0 was never sent, so the join stops at once and the length 3 is never reached.
  auto got = take_transfer(table, TransferMeta{"big", "x", 3, ""});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "missing screenshot chunk 0");
}

TEST_F(TransferTableTest, FailedTakesConsumeTheTransfer) {
  const std::string bytes(99, 'x');
  const std::string text = base64_encode(bytes);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // empty text: slot left empty
    TransferMeta meta;
    std::string want;
  };
  const TransferMeta good = meta_for("t", bytes);
  TransferMeta upper = good;
  // A digest in capital letters no longer matches the text form the table compares.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TransferMeta longer = good;
  longer.byteLength = 100;
  // The joined pieces "YQ==Yg==" hold padding mid-text, and "YWJj\n" ends with a newline. The
  // decoder refuses both, so these errors carry the decode context.
  const Case cases[] = {
      {"gap", {text.substr(0, 8), "", text.substr(8)}, good, "missing screenshot chunk 1"},
      {"upper-case digest", {text}, upper, "screenshot checksum mismatch"},
      {"length", {text}, longer, "screenshot byte length mismatch: expected 100, got 99"},
      {"padding inside", {"YQ==", "Yg=="}, meta_for("t", "ab"), "failed to decode screenshot base64"},
      {"whitespace", {"YWJj\n"}, meta_for("t", "abc"), "failed to decode screenshot base64"},
  };
  for (const auto& c : cases) {
    table.entries.clear();
    const auto total = static_cast<uint32_t>(c.pieces.size());
    for (uint32_t i = 0; i < total; ++i) {
      if (!c.pieces[i].empty()) {
        ASSERT_TRUE(accept_chunk(table, "t", i, total, c.pieces[i]));
      }
    }
    auto got = take_transfer(table, c.meta);
    ASSERT_FALSE(got) << c.name;
    // The chain's front holds the decode context for the decode cases and the sole message for the
    // others.
    EXPECT_EQ(got.error().chain().front(), c.want) << c.name;
    // A second take of the same id finds nothing, because the failed take removed it.
    auto again = take_transfer(table, c.meta);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "missing screenshot transfer t") << c.name;
  }
}

TEST_F(TransferTableTest, PurgesEntriesOlderThanThirtySecondsOnEveryChunkAndTake) {
  ASSERT_TRUE(accept_chunk(table, "old", 0, 2, "AA=="));
  clock.now += 1s;
  ASSERT_TRUE(accept_chunk(table, "edge", 0, 2, "AA=="));
  clock.now += 1s;
  ASSERT_TRUE(accept_chunk(table, "young", 0, 2, "AA=="));
  clock.now += 29s;  // old: 31 s, edge: 30 s exactly, young: 29 s
  // Accepting an unrelated id runs the purge.
  ASSERT_TRUE(accept_chunk(table, "other", 0, 1, "AA=="));
  EXPECT_FALSE(table.entries.contains("old"));
  EXPECT_TRUE(table.entries.contains("edge"));
  EXPECT_TRUE(table.entries.contains("young"));

  clock.now += 1ns;  // edge is now just over 30 s; a take of another id purges it
  (void)take_transfer(table, TransferMeta{"nothing", "", 0, ""});
  EXPECT_FALSE(table.entries.contains("edge"));
  EXPECT_TRUE(table.entries.contains("young"));
}

}  // namespace
}  // namespace vesk
