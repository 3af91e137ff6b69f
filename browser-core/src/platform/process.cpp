#include "platform/process.h"

#include <thread>

#include "platform/platform.h"
#include "platform/read_to_end.h"

namespace vesk::platform {

Result<ProcessOutput> Process::read_output() {
  if (!state_) return fail(os_error(6));
  // Standard error drains on its own thread so a child that fills it while we read standard
  // output cannot stall; a stream that is not piped reads as empty at once.
  Result<std::string> err_text = std::string();
  std::thread err_reader([&] {
    err_text = detail::read_to_end([this](std::span<char> buf) { return read_stderr(buf); });
  });
  auto out_text = detail::read_to_end([this](std::span<char> buf) { return read_stdout(buf); });
  err_reader.join();
  if (!out_text) return fail(std::move(out_text.error()));
  if (!err_text) return fail(std::move(err_text.error()));
  return ProcessOutput{std::move(*out_text), std::move(*err_text)};
}

Result<uint32_t> run_quietly(const std::filesystem::path& program,
                             const std::vector<std::string>& args) {
  ProcessOptions o;
  o.program = program;
  o.args = args;
  o.std_in = o.std_out = o.std_err = Stdio::null();
  o.no_window = true;
  auto child = start_process(o);
  if (!child) return fail(std::move(child.error()));
  auto code = child->wait(std::nullopt);
  if (!code) return fail(std::move(code.error()));
  return code->value_or(0);
}

}  // namespace vesk::platform
