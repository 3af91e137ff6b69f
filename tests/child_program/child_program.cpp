// Child program for the process tests. Its first argument picks what it does:
//   echo            copies standard input to standard output, then writes "done" to stderr
//   args            writes each further argument on its own line (as process_args reads them)
//   tty             writes whether standard input and error are terminals
//   env NAME        writes the variable's value, or "<unset>"
//   cwd             writes the working directory
//   exit N          exits with code N
//   sleep MS        sleeps, then exits 0
//   spawn MS        starts "sleep MS" as a child of its own, writes that child's pid on a line,
//                   then sleeps MS
//   profile-lock DIR MS  takes Firefox's lock of the profile folder DIR as Firefox does, writes
//                   "held" on a line, then sleeps MS (exits 3 when another holds it)
//   pipe-exit NAME  serves pipe NAME on a thread blocked waiting for a client, then returns
//                   from main while it waits (the host ends its pipe thread that way)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/profile_lock_holder.h"

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string mode = argv[1];
  vesk::platform::init_stdio();  // binary standard streams, as the real programs use them
  if (mode == "echo") {
    auto all = vesk::platform::read_stdin_all();
    if (!all) return 3;
    (void)vesk::platform::write_stdout(*all);
    std::fputs("done", stderr);
    return 0;
  }
  if (mode == "args") {
    auto args = vesk::platform::process_args(argc, argv);
    if (!args) {
      (void)vesk::platform::write_stderr(args.error().to_string());
      return 2;
    }
    for (size_t i = 2; i < args->size(); ++i) (void)vesk::platform::write_stdout((*args)[i] + "\n");
    return 0;
  }
  if (mode == "tty") {
    std::printf("%d %d", vesk::platform::stdin_is_terminal(), vesk::platform::stderr_is_terminal());
    return 0;
  }
  if (mode == "env" && argc > 2) {
    const char* v = std::getenv(argv[2]);
    std::printf("%s", v ? v : "<unset>");
    return 0;
  }
  if (mode == "cwd") {
    std::printf("%s", std::filesystem::current_path().string().c_str());
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "sleep" && argc > 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "spawn" && argc > 2) {
    vesk::platform::ProcessOptions o;
    o.program = vesk::platform::current_exe_path().value();
    o.args = {"sleep", argv[2]};
    o.std_in = o.std_out = o.std_err = vesk::platform::Stdio::null();
    auto child = vesk::platform::start_process(o);
    if (!child) return 4;
    std::printf("%u\n", child->pid());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "profile-lock" && argc > 3) {
    auto held = vesk::testing::hold_profile_lock(vesk::platform::path_from_utf8(argv[2]));
    if (!held) return 4;
    if (!*held) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    return 0;
  }
  if (mode == "pipe-exit" && argc > 2) {
    std::string name = argv[2];
    std::promise<bool> made;
    std::thread([name, &made] {
      namespace p = vesk::platform;
      auto sd = p::pipe_security_from_sddl("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" +
                                          p::current_user_sid().value() + ")");
      auto inst = p::create_pipe_instance(name, sd.value());
      made.set_value(inst.has_value());
      if (inst) (void)p::connect_pipe(*inst);
    }).detach();
    if (!made.get_future().get()) return 3;
    std::printf("listening\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  }
  return 100;
}
