#pragma once
// Child processes: start a program with arguments, environment changes, a working directory and
// redirected standard streams; talk to it through pipes; wait for it, poll it, end it.
// Win32: CreateProcessW with a command line quoted for CommandLineToArgvW, the child's handles
// inheritable only while it is created. POSIX: posix_spawn.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"

namespace vesk::platform {

struct OsFileState;  // backend-specific

/// An open file handle that a child's standard stream can be pointed at. Closed when destroyed.
class OsFile {
 public:
  OsFile();
  explicit OsFile(std::unique_ptr<OsFileState> state);
  ~OsFile();
  OsFile(OsFile&&) noexcept;
  OsFile& operator=(OsFile&&) noexcept;
  OsFileState* state() const { return state_.get(); }
  /// A second handle to the same open file (DuplicateHandle / dup).
  Result<OsFile> duplicate() const;

 private:
  std::unique_ptr<OsFileState> state_;
};

/// Opens a file for appending only, creating it when missing; shared for reading, writing and
/// deletion. The error is the OS error alone.
Result<OsFile> open_append_file(const std::filesystem::path& path);

/// Where one standard stream of the child goes.
struct Stdio {
  enum class Mode { kInherit, kPipe, kNull, kFile };
  Mode mode = Mode::kInherit;
  const OsFile* file = nullptr;  ///< for kFile; must stay open until the child is started

  static Stdio inherit() { return {Mode::kInherit, nullptr}; }
  static Stdio pipe() { return {Mode::kPipe, nullptr}; }
  static Stdio null() { return {Mode::kNull, nullptr}; }
  static Stdio to_file(const OsFile& f) { return {Mode::kFile, &f}; }
};

struct ProcessOptions {
  /// A path, or a bare name that the system looks up (the search path; on Windows also the
  /// program's folder and the system folders). On Windows a batch script (".cmd", ".bat") runs
  /// through the system folder's cmd.exe with "/d /e:ON /v:OFF /s /c", each argument quoted for
  /// cmd.exe ("%" kept from expanding), so no argument can end the command or start another; an
  /// argument holding a double quote, CR, LF or NUL, which cannot reach the script's program
  /// whole, is refused with an error beginning "invalid_args:".
  std::filesystem::path program;
  /// The arguments after the program name, as UTF-8.
  std::vector<std::string> args;
  /// Changes to the inherited environment: a value sets the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  /// The working directory; the parent's when absent.
  std::optional<std::filesystem::path> cwd;
  Stdio std_in, std_out, std_err;
  /// No console and a process group (session) of its own: DETACHED_PROCESS and
  /// CREATE_NEW_PROCESS_GROUP / setsid. Whether detached or not, the child inherits no handle or
  /// descriptor of ours but its three standard streams.
  bool detached = false;
  /// CREATE_NO_WINDOW (nothing on POSIX).
  bool no_window = false;
};

struct ProcessOutput {
  std::string out;
  std::string err;
};

struct ProcessState;  // backend-specific

/// A started child. Dropping it closes our handles and pipes and leaves the child running.
class Process {
 public:
  Process();
  explicit Process(std::unique_ptr<ProcessState> state);
  ~Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;

  uint32_t pid() const;
  /// Writes all bytes to the child's standard input (Stdio::pipe() only).
  Result<void> write_stdin(std::string_view bytes);
  /// Closes our end of the standard input pipe: the child reads the end of its input.
  void close_stdin();
  /// Reads at most `out.size()` bytes of the child's standard output / error; 0 at its end.
  Result<size_t> read_stdout(std::span<char> out);
  Result<size_t> read_stderr(std::span<char> out);
  /// Reads the piped standard output and error to their ends, both at once (a child that fills
  /// one while we read the other does not stall). Streams that are not piped read as empty.
  Result<ProcessOutput> read_output();
  /// Waits for the child to end and returns its exit code, or nullopt when `timeout_ms` passed
  /// first (0 only polls; nullopt waits without limit). On POSIX a child ended by signal N
  /// reports 128 + N.
  Result<std::optional<uint32_t>> wait(std::optional<uint64_t> timeout_ms);
  /// Ends the child at once (TerminateProcess with exit code 1 / SIGKILL).
  Result<void> terminate();

 private:
  std::unique_ptr<ProcessState> state_;
};

/// Starts the child. The error is the OS error alone (2 when the program is not found).
Result<Process> start_process(const ProcessOptions& options);

/// Runs the program with its standard streams at the null device and no window, and waits for
/// its end; returns its exit code. The error is the OS error of starting or waiting.
Result<uint32_t> run_quietly(const std::filesystem::path& program,
                             const std::vector<std::string>& args);

/// This process's id.
uint32_t current_process_id();
/// Whether the process runs: it can be opened for querying (a process of another user cannot)
/// and its exit code is STILL_ACTIVE (259; so a process that ended with 259 counts as running).
/// Process id 0 is never alive.
bool is_process_alive(uint32_t pid);
/// Ends the process with exit code 0 when it can be opened for that; every failure is ignored.
void terminate_process(uint32_t pid);
/// When the process was started, in ms since the Unix epoch (GetProcessTimes / the start time
/// in /proc, which is only as exact as the boot time, to the second); nullopt when the process
/// cannot be queried (gone, another user's, or pid 0).
std::optional<uint64_t> process_start_time_ms(uint32_t pid);

}  // namespace vesk::platform
