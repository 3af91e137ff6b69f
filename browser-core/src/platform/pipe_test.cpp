/*
 * Exercises the named-pipe layer within one process. Each test makes a uniquely named pipe
 * instance whose DACL admits the current user, then drives the server and client ends either in
 * sequence or from separate threads. The helpers build on the primitives: write_all repeats
 * write_pipe until every byte is taken, read_line peeks before reading so it never consumes past a
 * line feed, and open_when_there retries while the name is not yet there. The tests pin down the
 * Windows error numbers that callers tell apart, the waiting behaviour of reads, writes and
 * flushes, and EchoServer's one-instance-at-a-time loop under many concurrent clients.
 */
#include "platform/pipe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

// Builds the name from 8 hex digits, each taken from the low four bits of one random byte, so each
// test object gets a pipe of its own.
std::string unique_pipe_name() {
  std::array<uint8_t, 8> r;
  EXPECT_TRUE(random_bytes(r));
  std::string name = "\\\\.\\pipe\\vesk-platform-test-";
  for (uint8_t b : r) name += "0123456789abcdef"[b & 15];
  return name;
}

// The SDDL is a protected DACL (no inherited entries) granting generic all access to LocalSystem,
// the Administrators and the SID of the user running the test, so the client end in this same
// process may open the instance.
PipeSecurity own_user_security() {
  auto sid = current_user_sid();
  EXPECT_TRUE(sid);
  auto sd = pipe_security_from_sddl("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + *sid + ")");
  EXPECT_TRUE(sd) << sd.error().to_string();
  return std::move(*sd);
}

// write_pipe may take fewer bytes than offered, so the view is advanced by the count taken and the
// loop repeats until the view is empty; empty input makes no call at all. The first failure is
// returned, and the bytes already written stay written.
Result<void> write_all(const PipeHandle& pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = write_pipe(pipe, bytes);
    if (!n) return fail(std::move(n.error()));
    bytes.remove_prefix(*n);
  }
  return {};
}

// Reads up to and including the first line feed, never past it.
Result<std::string> read_line(const PipeHandle& pipe) {
  std::string line;
  char buf[256];
  for (;;) {
    // Waits without a time limit; the end of the pipe also counts as readable, and it then
    // surfaces as the peek's error.
    auto ready = wait_pipe_readable(pipe, std::nullopt);
    if (!ready) return fail(std::move(ready.error()));
    // The peek copies up to 256 bytes without consuming them. Only the bytes up to and including
    // the first line feed are then read, so whatever follows stays queued for the next reader.
    // Example: a peek of "ab\ncd" gives lf 2 and want 3.
    auto peek = peek_pipe(pipe, buf);
    if (!peek) return fail(std::move(peek.error()));
    std::string_view seen(buf, peek->copied);
    size_t lf = seen.find('\n');
    size_t want = lf == std::string_view::npos ? seen.size() : lf + 1;
    // Readable but nothing copied: wait again rather than issue a zero-length read.
    if (want == 0) continue;
    auto n = read_pipe(pipe, std::span<char>(buf, want));
    if (!n) return fail(std::move(n.error()));
    line.append(buf, *n);
    // A short read has not yet taken the line feed, so the loop peeks again and appends the rest.
    if (line.ends_with('\n')) return line;
  }
}

// Opens the pipe, riding over the moment before the server's instance exists.
std::expected<PipeHandle, PipeOpenError> open_when_there(const std::string& name) {
  // Up to 201 attempts 10 ms apart, about two seconds in all. Only a not-found result is retried;
  // success or any other error, such as a busy pipe, returns at once.
  for (int i = 0;; ++i) {
    auto p = open_pipe(name);
    if (p || i == 200 || p.error().error.os_code() != kFileNotFound) return p;
    sleep_ms(10);
  }
}

class Pipes : public ::testing::Test {
 protected:
  std::string name_ = unique_pipe_name();
};

TEST_F(Pipes, RequestAndResponseRoundTrip) {
  PipeSecurity sd = own_user_security();
  // The server end runs on its own thread because connect_pipe waits for a client, while the
  // client below may open before the instance exists. The server hands back the line it read, so
  // the request is checked once both ends have finished.
  auto server = std::async(std::launch::async, [&]() -> Result<std::string> {
    auto inst = create_pipe_instance(name_, sd);
    if (!inst) return fail(std::move(inst.error()));
    if (auto r = connect_pipe(*inst); !r) return fail(std::move(r.error()));
    auto line = read_line(*inst);
    if (!line) return line;
    if (auto r = write_all(*inst, "{\"ok\":true}\n"); !r) return fail(std::move(r.error()));
    // The flush waits until the client has read the reply, so the disconnect comes only after
    // delivery.
    if (auto r = flush_pipe(*inst); !r) return fail(std::move(r.error()));
    if (auto r = disconnect_pipe(*inst); !r) return fail(std::move(r.error()));
    return line;
  });

  auto client = open_when_there(name_);
  ASSERT_TRUE(client) << client.error().error.to_string();
  std::string request = "{\"id\":\"x\",\"method\":\"command\"}";
  // The request and its line feed go out in two writes, so the server's read_line may see the line
  // in two pieces and join them.
  ASSERT_TRUE(write_all(*client, request));
  ASSERT_TRUE(write_all(*client, "\n"));

  auto line = read_line(*client);
  ASSERT_TRUE(line) << line.error().to_string();
  EXPECT_EQ(*line, "{\"ok\":true}\n");
  auto served = server.get();
  ASSERT_TRUE(served) << served.error().to_string();
  EXPECT_EQ(*served, request + "\n");
}

TEST_F(Pipes, BlockReadLeavesTheRestAndPeekSeesIt) {
  PipeSecurity sd = own_user_security();
  auto inst = create_pipe_instance(name_, sd);
  ASSERT_TRUE(inst) << inst.error().to_string();
  std::promise<void> read_done;
  std::thread server([&] {
    ASSERT_TRUE(connect_pipe(*inst));
    ASSERT_TRUE(write_all(*inst, "abc\ndef"));
    // Holds the server thread here until the client has checked its peek.
    read_done.get_future().wait();
  });
  auto client = open_pipe(name_);
  ASSERT_TRUE(client) << client.error().error.to_string();
  while (peek_pipe(*client).value().available < 7) sleep_ms(1);
  char buf[4];
  // A 4-byte buffer takes exactly "abc\n" and leaves "def" queued: 7 available minus 4 read gives
  // the 3 that the peek then reports.
  ASSERT_EQ(read_pipe(*client, buf).value(), 4u);
  EXPECT_EQ(std::string_view(buf, 4), "abc\n");
  char rest[16];
  auto peek = peek_pipe(*client, rest);
  ASSERT_TRUE(peek);
  EXPECT_EQ(peek->available, 3u);
  EXPECT_EQ(std::string_view(rest, peek->copied), "def");
  read_done.set_value();
  server.join();
}

TEST_F(Pipes, ClientReadsAndWritesWaitForTheServer) {
  PipeSecurity sd = own_user_security();
  auto inst = create_pipe_instance(name_, sd);
  ASSERT_TRUE(inst);
  // Opening before connect_pipe succeeds; the early client counts as connected, so connect_pipe on
  // this thread does not wait.
  auto client = open_pipe(name_);
  ASSERT_TRUE(client) << client.error().error.to_string();
  ASSERT_TRUE(connect_pipe(*inst));
  // 4 MiB, far more than the pipe holds, so the client's write_all must wait for room while the
  // server drains it in 64 KiB reads.
  const std::string big(4u << 20, 'b');
  auto server = std::async(std::launch::async, [&]() -> Result<size_t> {
    // The delay lets the client's read start before any bytes exist, so the read has to wait for
    // them.
    sleep_ms(50);
    if (auto r = write_all(*inst, "late\n"); !r) return fail(std::move(r.error()));
    std::vector<char> buf(1 << 16);
    size_t got = 0;
    while (got < big.size()) {
      auto n = read_pipe(*inst, buf);
      if (!n) return fail(std::move(n.error()));
      got += *n;
    }
    return got;
  });
  // A read before the bytes are there waits for them; a write of more than the pipe holds waits
  // for room.
  char buf[5];
  auto n = read_pipe(*client, buf);
  // The big write runs only if the read succeeded. The read itself may return fewer than five
  // bytes, which is why the check below compares only the prefix it got.
  const bool wrote = n && write_all(*client, big);
  client->close();  // so the server never waits for bytes that will not come
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(std::string_view(buf, *n), std::string_view("late\n").substr(0, *n));
  EXPECT_TRUE(wrote);
  auto served = server.get();
  ASSERT_TRUE(served) << served.error().to_string();
  EXPECT_EQ(*served, big.size());
}

TEST_F(Pipes, FlushWaitsUntilTheClientHasReadOrItsTimeLimit) {
  PipeSecurity sd = own_user_security();
  auto inst = create_pipe_instance(name_, sd);
  ASSERT_TRUE(inst);
  auto client = open_pipe(name_);
  ASSERT_TRUE(client);
  ASSERT_TRUE(connect_pipe(*inst));
  ASSERT_TRUE(write_all(*inst, "reply\n"));
  // With nothing read, a flush limited to 100 ms gives up with kPipeTimeout while the six bytes
  // stay queued.
  auto gave_up = flush_pipe(*inst, 100);
  ASSERT_FALSE(gave_up);
  EXPECT_EQ(gave_up.error().os_code(), kPipeTimeout);

  // Without a limit, the flush is still pending after 100 ms and finishes only once the client has
  // read all six bytes.
  auto flushed = std::async(std::launch::async, [&] { return flush_pipe(*inst); });
  EXPECT_EQ(flushed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  char buf[6];
  ASSERT_EQ(read_pipe(*client, buf).value(), 6u);
  ASSERT_EQ(flushed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(flushed.get());

  // Writing more than the pipe holds to a client that does not read: some write call finds no
  // room in time.
  const std::string block(256 * 1024, 'x');
  Result<size_t> written = size_t{0};
  // Up to 64 writes of 256 KiB, 16 MiB in all, each with a 100 ms limit. The loop stops at the
  // first failure, which must be a timeout because the client never reads.
  for (int i = 0; i < 64 && written; ++i) written = write_pipe(*inst, block, 100);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().os_code(), kPipeTimeout) << written.error().to_string();
}

TEST_F(Pipes, AbsentBusyAndGone) {
  // No instance: 2.
  auto absent = open_pipe(name_);
  ASSERT_FALSE(absent);
  EXPECT_FALSE(absent.error().null_handle);
  EXPECT_EQ(absent.error().error.os_code(), kFileNotFound);
  EXPECT_EQ(absent.error().error.to_string(), "The system cannot find the file specified. (os error 2)");

  PipeSecurity sd = own_user_security();
  auto inst = create_pipe_instance(name_, sd);
  ASSERT_TRUE(inst) << inst.error().to_string();
  // A client that comes before the server waits for one counts as connected.
  auto first = open_pipe(name_);
  ASSERT_TRUE(first) << first.error().error.to_string();
  auto busy_before_connect = open_pipe(name_);
  ASSERT_FALSE(busy_before_connect);
  EXPECT_EQ(busy_before_connect.error().error.os_code(), kPipeBusy);
  ASSERT_TRUE(connect_pipe(*inst));
  auto busy = open_pipe(name_);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().error.to_string(), "All pipe instances are busy. (os error 231)");

  // The client closes without writing: the server's peek and read see the end of the pipe.
  first->close();
  // The ended pipe counts as readable within the 5 s limit; the error appears only on the peek and
  // the read that follow.
  auto ready = wait_pipe_readable(*inst, 5000);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(*ready);
  EXPECT_EQ(peek_pipe(*inst).error().os_code(), kBrokenPipe);
  char c;
  EXPECT_EQ(read_pipe(*inst, std::span<char>(&c, 1)).error().os_code(), kBrokenPipe);
  ASSERT_TRUE(disconnect_pipe(*inst));
  inst->close();
  // With its only instance disconnected and closed, the name is not found again.
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kFileNotFound);
}

TEST_F(Pipes, ServerThatClosesWithoutAnswering) {
  PipeSecurity sd = own_user_security();
  auto inst = create_pipe_instance(name_, sd);
  ASSERT_TRUE(inst);
  auto client = open_pipe(name_);
  ASSERT_TRUE(client);
  ASSERT_TRUE(connect_pipe(*inst));
  ASSERT_TRUE(write_all(*client, "request\n"));
  // Nothing arrives within the limit.
  uint64_t t0 = monotonic_ms();
  // With no reply, the 60 ms wait returns false rather than an error, and it must have lasted at
  // least 55 ms.
  auto idle = wait_pipe_readable(*client, 60);
  ASSERT_TRUE(idle);
  EXPECT_FALSE(*idle);
  EXPECT_GE(monotonic_ms() - t0, 55u);

  ASSERT_TRUE(disconnect_pipe(*inst));
  inst->close();
  auto ready = wait_pipe_readable(*client, 5000);
  ASSERT_TRUE(ready && *ready);
  auto peek = peek_pipe(*client);
  ASSERT_FALSE(peek);
  // Windows reports a server that disconnected as 233 and one that closed as 109.
  EXPECT_TRUE(peek.error().os_code() == kBrokenPipe || peek.error().os_code() == 233)
      << peek.error().to_string();
  // A write to the ended pipe fails as well; its error number is not checked.
  auto write = write_pipe(*client, "more");
  ASSERT_FALSE(write);
}

// The host's loop: one instance at a time, each answering one line with that line.
class EchoServer {
 public:
  // sd_ is built in the initializer list, before the loop thread that reads it is started in the
  // body.
  explicit EchoServer(const std::string& name) : name_(name), sd_(own_user_security()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto inst = create_pipe_instance(name_, sd_);
        // A failed create ends the thread without setting stop_. The destructor then spends its
        // 200 tries failing to open before it joins.
        if (!inst) return;
        (void)connect_pipe(*inst);
        if (auto line = read_line(*inst); line && *line != "stop\n") {
          open_next_instance_early(*inst);
          (void)write_all(*inst, *line);
          (void)flush_pipe(*inst, 10'000);
        } else {
          stop_ = true;
        }
        (void)disconnect_pipe(*inst);
      }
    });
  }
  ~EchoServer() {
    // Up to 200 tries 10 ms apart. The loop ends early once the thread has stopped by itself, and
    // the join then returns.
    for (int i = 0; i < 200 && !stop_; ++i) {  // a stop line from a client of our own
      if (auto p = open_pipe(name_)) {
        (void)write_all(*p, "stop\n");
        break;
      }
      sleep_ms(10);
    }
    thread_.join();
  }

 private:
  std::string name_;
  PipeSecurity sd_;
  // Atomic because the destructor reads it on another thread while the loop sets it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(Pipes, EveryOpenThatSucceedsIsServed) {
  // Clients that come back at once, many at a time: an open either fails with 2 or 231 (and the
  // client tries again) or is answered, never dropped.
  constexpr int kClients = 8, kExchanges = 40;
  // refused counts the not-found and busy opens that were retried; no expectation checks it.
  std::atomic<int> answered{0}, dropped{0}, refused{0};
  std::vector<std::string> faults(kClients);
  {
    // The server is destroyed at the end of this block, after every client has joined, so its stop
    // line comes when no client is waiting.
    EchoServer server(name_);
    std::vector<std::thread> clients;
    for (size_t c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; i < kExchanges; ++i) {
          const std::string line = "client " + std::to_string(c) + " line " + std::to_string(i) + "\n";
          std::optional<PipeHandle> pipe;
          // Up to 2000 opens 1 ms apart. A code other than not found or busy is recorded as a
          // fault but still retried.
          for (int attempt = 0; attempt < 2000 && !pipe; ++attempt) {
            auto opened = open_pipe(name_);
            if (opened) {
              pipe.emplace(std::move(*opened));
            } else {
              const uint32_t code = opened.error().error.os_code();
              if (code != kFileNotFound && code != kPipeBusy) faults[c] = opened.error().error.to_string();
              ++refused;
              sleep_ms(1);
            }
          }
          // A client that never got a pipe stops early; the exchanges it skipped show up as a
          // shortfall in answered.
          if (!pipe) return;
          auto sent = write_all(*pipe, line);
          // A failed write skips the read and carries its error into the answer.
          auto answer = sent ? read_line(*pipe) : Result<std::string>(fail(std::move(sent.error())));
          if (answer && *answer == line) {
            ++answered;
          } else {
            ++dropped;
            faults[c] = answer ? "wrong answer " + *answer : answer.error().to_string();
          }
        }
      });
    }
    for (auto& t : clients) t.join();
  }
  // 8 clients times 40 exchanges: all 320 echoes must come back.
  EXPECT_EQ(answered, kClients * kExchanges);
  EXPECT_EQ(dropped, 0);
  for (const auto& fault : faults) EXPECT_EQ(fault, "");
}

TEST_F(Pipes, RetiredNameGetsNoInstance) {
  PipeSecurity sd = own_user_security();
  auto inst = create_pipe_instance(name_, sd);
  ASSERT_TRUE(inst);
  retire_pipe_name(name_);
  inst->close();
  // Once the name is retired, closing its last instance leaves the name not found, and a new
  // instance under it fails with kNoData.
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kFileNotFound);
  auto again = create_pipe_instance(name_, sd);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_code(), kNoData);
}

TEST_F(Pipes, NotAPipeName) {
  auto r = open_pipe("\\\\.\\pipe\\");
  ASSERT_FALSE(r);
  // Only a nonzero OS code is required for a pipe path without a name; the exact number is not
  // fixed.
  EXPECT_NE(r.error().error.os_code(), 0u);
}

}  // namespace
}  // namespace vesk::platform
