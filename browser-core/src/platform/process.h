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
#include "platform/backend_state.h"

namespace vesk::platform {

struct OsFileState;  // backend-specific

/// An open file handle that a child's standard stream can be pointed at. Closed when destroyed.
class OsFile {
 public:
  OsFile() = default;
  explicit OsFile(StatePtr<OsFileState> state) : state_(std::move(state)) {}
  OsFileState* state() const { return state_.get(); }
  /// A second handle to the same open file (DuplicateHandle / dup).
  Result<OsFile> duplicate() const;

 private:
  StatePtr<OsFileState> state_;
};

/// Opens a file for appending only, creating it when missing; shared for reading, writing and
/// deletion. A link at the path is refused (kCantResolveName), never followed. The error is the
/// OS error alone.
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
  /// Makes the child the head of a tree that `OpenedProcess::end_tree` ends whole, from this or
  /// a later program: on POSIX a process group that the child leads (a detached child leads its
  /// session anyway); on Windows the child is created suspended, put in a job object named after
  /// its id and start time, given a handle to it (so the name lasts as long as the child) and
  /// then resumed. What it starts stays in the group or job. When the job cannot be made, the
  /// child runs without one.
  bool launcher_tree = false;
};

struct ProcessOutput {
  std::string out;
  std::string err;
};

struct ProcessState;  // backend-specific

/// A started child. Dropping it closes our handles and pipes and leaves the child running.
class Process {
 public:
  Process() = default;
  explicit Process(StatePtr<ProcessState> state) : state_(std::move(state)) {}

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
  /// The child's start as the system keeps it (`OpenedProcess::start_stamp`); nullopt when it
  /// cannot be read.
  std::optional<std::string> start_stamp() const;

 private:
  StatePtr<ProcessState> state_;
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

struct OpenedProcessState;  // backend-specific

/// A running process opened once by its id, so that what is learnt about it and what is done to
/// it concern the same process even if the id is reused meanwhile (POSIX: a pidfd; Windows: one
/// handle with query and synchronize rights, and terminate rights where they are granted).
class OpenedProcess {
 public:
  explicit OpenedProcess(StatePtr<OpenedProcessState> state) : state_(std::move(state)) {}

  /// Whether it still runs (an ended child that was not waited for does not).
  bool running() const;
  /// When it was started, in ms since the Unix epoch, as exactly as the system keeps it (the
  /// clock tick; 100 ns on Windows); nullopt when that cannot be read. On POSIX it is worked out
  /// from the process's age, so a step of the wall clock since moves it.
  std::optional<uint64_t> start_time_ms() const;
  /// Its start as the system keeps it, unmoved by later steps of the wall clock and to the
  /// system's own resolution, as an opaque text that two reads of one process give alike
  /// (Windows: the creation time in 100 ns units; Linux: the boot's id and the clock ticks from
  /// boot to the start). nullopt when it cannot be read.
  std::optional<std::string> start_stamp() const;
  /// Ends it with whatever stayed in its tree: the process group it leads, or the job that
  /// `launcher_tree` made for it; otherwise the process alone. Failures are ignored.
  void end_tree();
  /// Waits at most `timeout_ms` for it to end; true when it has.
  bool wait_ended(uint64_t timeout_ms);

 private:
  StatePtr<OpenedProcessState> state_;
};

/// Opens the running process `pid`; nullopt when there is none, it has ended, it cannot be
/// opened to query it (another user's), or the id is 0 (or, on POSIX, above INT_MAX). A process
/// that may be queried but not ended (Windows: an elevated one) is opened: `end_tree` then
/// leaves it running, and `wait_ended` says so.
std::optional<OpenedProcess> open_process(uint32_t pid);

}  // namespace vesk::platform
