/*
 * Tests for starting child processes, driven through a helper program whose first argument picks a
 * behaviour. The helpers child and run build the usual options, with standard input at the null
 * device and piped output, and run the child to its end. The tests cover pipe round trips,
 * argument quoting, environment changes and the working directory, exit codes, waiting with
 * timeouts, termination, process trees, appended output files and a missing program.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "support/child_program.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

using vesk::testing::child_program;

// Only the low four bits of each of the 8 random bytes are used, giving 8 hex characters; for
// example, byte 0x3A gives 'a'.
std::string random_hex() {
  std::array<uint8_t, 8> r;
  EXPECT_TRUE(random_bytes(r));
  std::string s;
  for (uint8_t b : r) s += "0123456789abcdef"[b & 15];
  return s;
}

// Standard input at the null device means a child that reads it sees the end at once.
ProcessOptions child(std::vector<std::string> args) {
  ProcessOptions o;
  o.program = child_program();
  o.args = std::move(args);
  o.std_in = Stdio::null();
  o.std_out = Stdio::pipe();
  o.std_err = Stdio::pipe();
  return o;
}

// Runs the child to its end and returns its output and exit code.
std::pair<ProcessOutput, uint32_t> run(const ProcessOptions& o) {
  auto p = start_process(o);
  EXPECT_TRUE(p) << p.error().to_string();
  if (!p) return {};
  auto out = p->read_output();
  EXPECT_TRUE(out);
  auto code = p->wait(std::nullopt);
  EXPECT_TRUE(code && *code);
  // 999 stands for a wait that failed or gave no exit code.
  return {out.value_or(ProcessOutput{}), code && *code ? **code : 999u};
}

// The input is written on its own thread because 300000 bytes exceed a pipe buffer: writing it all
// before reading would stall once the echoed output filled the child's stdout pipe.
TEST(Process, PipedStdinStdoutStderrRoundTrip) {
  ProcessOptions o = child({"echo"});
  o.std_in = Stdio::pipe();
  auto p = start_process(o);
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_NE(p->pid(), 0u);
  std::string input = "line one\nline two\r\n" + std::string(300000, 'x');  // more than a pipe buffer
  std::thread writer([&] {
    EXPECT_TRUE(p->write_stdin(input));
    p->close_stdin();
  });
  auto out = p->read_output();
  writer.join();
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->out.size(), input.size());
  EXPECT_TRUE(out->out == input);  // byte for byte, no line-end translation
  // The echo behaviour reports "done" on standard error after copying its input.
  EXPECT_EQ(out->err, "done");
  auto code = p->wait(30000);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, std::optional<uint32_t>(0));
}

// Each argument probes a quoting case: spaces, the empty string, embedded and surrounding quotes,
// trailing backslashes, a backslash run before a quote, and multibyte UTF-8.
TEST(Process, ArgumentsArriveUnchanged) {
  const std::vector<std::string> args = {
      "plain", "with space", "", "tab\there", "quote\"inside", "\"quoted\"",
      "back\\slash", "trailing\\", "trailing space\\", "two\\\\\"x", "-profile", "C:\\Program Files\\x", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"};
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  auto [out, code] = run(child(all));
  EXPECT_EQ(code, 0u);
  std::string expected;
  // The child prints each argument on its own line, so the expected text is the arguments joined
  // with "\n".
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(out.out, expected);
}

// With both standard input and standard output piped, neither is a terminal, and the child reports
// "0 0".
TEST(Process, PipesAreNotTerminals) {
  ProcessOptions o = child({"tty"});
  o.std_in = Stdio::pipe();
  EXPECT_EQ(run(o).first.out, "0 0");
}

using ProcessInFolder = vesk::testing::TempFolder;

// VESK_CHILD_REMOVED is set in our own environment, so that its removal can be seen in one child
// while the next child still inherits it.
TEST_F(ProcessInFolder, EnvironmentChangesAndWorkingDirectory) {
  set_env("VESK_CHILD_REMOVED", "still here");
  ProcessOptions set = child({"env", "VESK_CHILD_SET"});
  set.env = {{"VESK_CHILD_SET", "value with spaces"}};
  EXPECT_EQ(run(set).first.out, "value with spaces");

  ProcessOptions removed = child({"env", "VESK_CHILD_REMOVED"});
  removed.env = {{"VESK_CHILD_REMOVED", std::nullopt}};
  EXPECT_EQ(run(removed).first.out, "<unset>");
  EXPECT_EQ(run(child({"env", "VESK_CHILD_REMOVED"})).first.out, "still here");
  set_env("VESK_CHILD_REMOVED", std::nullopt);

  ProcessOptions in_dir = child({"cwd"});
  in_dir.cwd = dir_;
  auto printed = run(in_dir).first.out;
  // The path is compared with equivalent rather than as text, because the child may print another
  // spelling of the same folder.
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(printed), dir_)) << printed;
}

// The sleeper is detached so that ending it cannot reach the test process's own group.
TEST(Process, ExitCodesWaitingAndTermination) {
  EXPECT_EQ(run(child({"exit", "7"})).second, 7u);

  ProcessOptions sleeper = child({"sleep", "20000"});
  sleeper.std_out = Stdio::null();
  sleeper.std_err = Stdio::null();
  sleeper.detached = true;
  sleeper.no_window = true;
  auto p = start_process(sleeper);
  ASSERT_TRUE(p) << p.error().to_string();
  uint64_t t0 = monotonic_ms();
  auto early = p->wait(50);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());
  // At least 45 ms rather than 50 allows for the resolution of the monotonic clock.
  EXPECT_GE(monotonic_ms() - t0, 45u);
  // A timeout of 0 only polls, so the still-running sleeper gives nullopt without blocking.
  EXPECT_EQ(p->wait(0).value(), std::nullopt);
  EXPECT_TRUE(is_process_alive(p->pid()));

  terminate_process(p->pid());
  auto ended = p->wait(10000);
  ASSERT_TRUE(ended && ended->has_value());
  EXPECT_FALSE(is_process_alive(p->pid()));
  EXPECT_FALSE(is_process_alive(0));
  terminate_process(0);  // must not end anything (on POSIX it would mean our process group)
}

// Starting a program that does not exist must surface as an error carrying kFileNotFound, not as
// an exit code.
TEST(Process, RunQuietlyWaitsAndGivesTheExitCode) {
  EXPECT_EQ(run_quietly(child_program(), {"exit", "7"}).value(), 7u);
  EXPECT_EQ(run_quietly(child_program(), {"echo"}).value(), 0u);  // null input, output dropped
  EXPECT_EQ(run_quietly(child_program().parent_path() / "no-such-program", {}).error().os_code(),
            kFileNotFound);
}

// The launcher prints its grandchild's id on a line; a missing newline means that no grandchild
// was started.
TEST(Process, AnOpenedProcessKnowsItsStartAndEndsWithItsTree) {
  // The child starts a grandchild, as npx starts web-ext and web-ext Firefox.
  ProcessOptions o = child({"spawn", "30000"});
  o.std_err = Stdio::null();
  o.detached = true;
  o.launcher_tree = true;
  const uint64_t before = wall_clock_ms();
  auto launcher = start_process(o);
  const uint64_t after = wall_clock_ms();
  ASSERT_TRUE(launcher) << launcher.error().to_string();
  const std::string line = vesk::testing::read_stdout_line(*launcher);
  ASSERT_TRUE(line.ends_with('\n')) << "no grandchild";
  const uint32_t grandchild = static_cast<uint32_t>(std::stoul(line));
  ASSERT_TRUE(is_process_alive(grandchild));

  auto opened = open_process(launcher->pid());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->running());
  auto started = opened->start_time_ms();
  ASSERT_TRUE(started.has_value());
  // To the clock tick, not to the second.
  EXPECT_GE(*started + 50, before);
  EXPECT_LE(*started, after + 50);

  opened->end_tree();
  EXPECT_TRUE(opened->wait_ended(10000));
  // running() must turn false as soon as the tree has ended, before the launcher is reaped by its
  // wait.
  EXPECT_FALSE(opened->running());  // also before it is waited for
  EXPECT_FALSE(open_process(launcher->pid()).has_value());
  EXPECT_TRUE(launcher->wait(10000).value().has_value());
  const uint64_t deadline = monotonic_ms() + 10000;
  while (is_process_alive(grandchild) && monotonic_ms() < deadline) sleep_ms(20);
  EXPECT_FALSE(is_process_alive(grandchild)) << "the grandchild outlived its tree";
  EXPECT_FALSE(open_process(0).has_value());
}

// Standard output and standard error go to two handles of one append-mode file, and the inner
// scope closes both before the log is read.
TEST_F(ProcessInFolder, OutputToAnAppendedFileAndMissingProgram) {
  auto log = dir_ / "launch.log";
  ASSERT_TRUE(write_file(log, "earlier\n"));
  {
    auto file = open_append_file(log);
    ASSERT_TRUE(file) << file.error().to_string();
    auto second = file->duplicate();
    ASSERT_TRUE(second);
    ProcessOptions o = child({"echo"});
    o.std_out = Stdio::to_file(*file);
    o.std_err = Stdio::to_file(*second);
    auto p = start_process(o);
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->wait(10000).value(), std::optional<uint32_t>(0));
  }
  // With standard input at the null device, echo writes nothing to stdout and "done" to stderr,
  // which lands after the existing "earlier\n".
  EXPECT_EQ(read_file(log).value(), "earlier\ndone");

  ProcessOptions missing = child({});
  missing.program = dir_ / "no-such-program";
  auto r = start_process(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code(), kFileNotFound);
}

// The child exits while one of its threads waits for a client on the named pipe; after the exit,
// no server may answer on that name.
TEST(Process, ExitWhileAThreadWaitsForAPipeClient) {
  std::string name = "\\\\.\\pipe\\vesk-exit-test-" + random_hex();
  auto [out, code] = run(child({"pipe-exit", name}));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(out.out, "listening\n");
  EXPECT_EQ(out.err, "");

  // The pipe went with the process (on POSIX its socket file may stay, but is no server).
  auto client = open_pipe(name);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().error.os_code(), kFileNotFound);
}

}  // namespace
}  // namespace vesk::platform
