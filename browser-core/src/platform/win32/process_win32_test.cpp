// Batch scripts and folder access lists, which only the Win32 backend meets for real.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/temp_folder_fixture.h"
#include "platform/win32/cmd_line.h"
#include "platform/win32/wide.h"
#include "platform/testdata/child_program.h"

namespace vesk::platform {
namespace {

using Win32Process = testing::TempFolder;

// Starts `script` with `args` and returns what the child program it runs printed.
Result<std::string> run_script(const std::filesystem::path& script,
                               const std::vector<std::string>& args) {
  ProcessOptions o;
  o.program = script;
  o.args = args;
  o.std_in = Stdio::null();
  o.std_out = Stdio::pipe();
  o.std_err = Stdio::pipe();
  auto child = start_process(o);
  if (!child) return fail(std::move(child.error()));
  auto out = child->read_output();
  if (!out) return fail(std::move(out.error()));
  (void)child->wait(30000);
  return out->out;
}

std::string lines(const std::vector<std::string>& args) {
  std::string all;
  for (const auto& a : args) all += a + "\n";
  return all;
}

TEST_F(Win32Process, BatchScriptArgumentsArriveWhole) {
  // A script that hands its arguments on, as npx.cmd does, to a program that prints them.
  const auto script = dir_ / "hand on.cmd";
  ASSERT_TRUE(write_file(script, "@\"" + path_to_utf8(vesk::testing::child_program()) +
                                     "\" args %*\r\n"));
  // No "%" here: Wine's cmd.exe expands variables once more in the text that %* stands for,
  // which Windows does not (the next test checks "%" where cmd.exe reads it first).
  const std::vector<std::string> args = {
      "https://x.example/a&calc.exe", "a|b", "<in>", "c^d", "!OS!",
      "with space", "", "trailing\\", "-", "caf\xC3\xA9"};
  auto printed = run_script(script, args);
  ASSERT_TRUE(printed) << printed.error().to_string();
  EXPECT_EQ(*printed, lines(args));

  // A quote and a later blank would reach the program as several arguments.
  for (const std::string& bad :
       std::vector<std::string>{"say \"hi there\"", "a\rb", "a\nb", std::string("a\0b", 3)}) {
    auto refused = run_script(script, {"fine", bad});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string().rfind("invalid_args:", 0), 0u)
        << refused.error().to_string();
  }
  EXPECT_EQ(native_script_name("npx.cmd"), "npx.cmd");
}

TEST_F(Win32Process, PercentSignsExpandNothingInTheCmdLine) {
  // The line that runs a batch script, given the child program in its place: cmd.exe parses it
  // the same way and runs the program, whose output goes to a file.
  const std::vector<std::string> args = {"args", "%PATH%", "100%", "%", "a&b %OS% x"};
  auto command = detail::cmd_command_line(vesk::testing::child_program(), args);
  ASSERT_TRUE(command) << command.error().to_string();
  // AutoRun off, extensions (which the "%" guard needs) on and delayed expansion off, whatever
  // the registry says.
  EXPECT_EQ(command->line.rfind(L"cmd.exe /d /e:ON /v:OFF /s /c \"", 0), 0u);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto out_path = dir_ / "out.txt";
  detail::OwnedHandle out(CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                      CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(out.valid());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = out.get();
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(command->application.c_str(), command->line.data(), nullptr, nullptr,
                             TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  out.reset();
  EXPECT_EQ(read_file(out_path).value(), lines({args.begin() + 1, args.end()}));
}

TEST_F(Win32Process, FolderRestrictedByTheSystemIcacls) {
  EXPECT_TRUE(restrict_folder_to_user(dir_, current_user_sid().value()));
  EXPECT_TRUE(write_file(dir_ / "still usable", "x"));
}

}  // namespace
}  // namespace vesk::platform
