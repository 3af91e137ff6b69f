#pragma once
// The operating-system interface that the rest of the code sees. Two backends implement it:
// win32/ (the real Windows calls) and posix/ (a stand-in that emulates the Windows behaviour,
// error numbers and texts that callers rely on). Nothing above this layer knows which one runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace vesk::platform {

// ---- Operating-system errors ---------------------------------------------------------------

/// Windows error numbers that callers tell apart. The POSIX stand-in maps its errno values to
/// these numbers and uses the Windows texts for them.
enum OsCode : uint32_t {
  kFileNotFound = 2,       // "The system cannot find the file specified."
  kPathNotFound = 3,       // "The system cannot find the path specified."
  kAccessDenied = 5,       // "Access is denied."
  kWriteProtect = 19,      // "The media is write protected."
  kSharingViolation = 32,  // "The process cannot access the file because it is being used by another process."
  kFileExists = 80,        // "The file exists."
  kBrokenPipe = 109,       // "The pipe has been ended."
  kDirNotEmpty = 145,      // "The directory is not empty."
  kAlreadyExists = 183,    // "Cannot create a file when that file already exists."
  kFileTooLarge = 223,     // "The file size exceeds the limit allowed and cannot be saved."
  kPipeBusy = 231,         // "All pipe instances are busy."
  kNoData = 232,           // "The pipe is being closed."
  kPipeConnected = 535,    // "There is a process on other end of the pipe."
  kCantAccessFile = 1920,  // "The file cannot be accessed by the system."
  kCantResolveName = 1921,  // "The name of the file cannot be resolved by the system."
};

/// "<system message> (os error N)", trailing blanks and line breaks removed from the message;
/// the Error's os_code() is N.
Error os_error(uint32_t code);
/// os_error of the calling thread's last error (GetLastError / errno mapped to Windows numbers).
/// The POSIX stand-in reports an errno without a Windows counterpart as 0x20000000 | errno (the
/// bit Windows leaves to applications, so it never collides) with strerror's text.
Error last_os_error();
/// True when the error says the file or a folder of its path does not exist (kFileNotFound or
/// kPathNotFound).
inline bool is_not_found(const Error& error) {
  return error.os_code() == kFileNotFound || error.os_code() == kPathNotFound;
}

// ---- Environment -----------------------------------------------------------------------------

struct EnvValue {
  std::filesystem::path raw;        ///< the value as the OS holds it; usable as a path
  std::optional<std::string> utf8;  ///< the value as UTF-8, absent when it is not valid Unicode
};
/// The raw value of an environment variable; nullopt when unset (an empty value is a value).
std::optional<EnvValue> get_env(std::string_view name);
/// The variable as UTF-8 text; nullopt when it is unset or not valid Unicode.
inline std::optional<std::string> get_env_text(std::string_view name) {
  auto value = get_env(name);
  return value ? value->utf8 : std::nullopt;
}
/// Sets (value present) or removes (nullopt) a variable of this process; children inherit it.
void set_env(std::string_view name, std::optional<std::string_view> value);

// ---- Files -----------------------------------------------------------------------------------

/// The largest file `read_file` reads unless the caller names another bound.
inline constexpr uint64_t kDefaultMaxReadBytes = 64u << 20;

struct ReadOptions {
  /// False: a symbolic link (on Windows a reparse point that names another file) as the last
  /// component is refused rather than followed. For files of our own folders, where a link is
  /// never ours.
  bool follow_links = true;
  uint64_t max_bytes = kDefaultMaxReadBytes;
};

/// Reads a whole regular file as bytes, safe for files that someone else may have placed: the
/// open never waits (on a FIFO, a pipe or a device) and nothing but a regular file of at most
/// `max_bytes` bytes is read. Errors, in the standard form: the open's own (kFileNotFound, a
/// folder kAccessDenied, ...); kCantAccessFile for anything else that is no regular file;
/// kCantResolveName for a link refused by `follow_links`; kFileTooLarge above `max_bytes`.
/// On Windows it opens with read, write and delete sharing, so a writer may rename over the file
/// while it is read.
Result<std::string> read_file(const std::filesystem::path& path, ReadOptions options = {});
/// Creates or truncates the file and writes the bytes. A file this creates is private to the
/// user: on Windows it inherits its folder's access list (the private app-data folder's for our
/// data), the POSIX stand-in makes it 0600 whatever the umask. A file that exists keeps its
/// access rights. A link at the path is refused (kCantResolveName), never followed. For a file
/// whose old content must survive a failed write, see `replace_file`.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);
/// Creates `path` and writes the bytes, the file readable and writable by its owner only (POSIX:
/// mode 0600; Windows: a protected DACL granting full access to the user, SYSTEM and
/// Administrators). Something that exists at `path`, a link included, is never
/// replaced or followed (kAlreadyExists). When the write fails the partial file is removed again.
Result<void> write_new_owner_only_file(const std::filesystem::path& path, std::string_view bytes);
/// Replaces the whole content of `path`: the bytes go to a new temporary file beside it (a name
/// no other writer picks), which is then moved over `path`. A killed or failed write therefore
/// leaves the old file whole, and the temporary file is removed again when a step fails. The new
/// file is its owner's only (as `write_new_owner_only_file` makes it) whatever the old one
/// allowed or whoever owned it; a link at `path` is replaced, never followed.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);
/// A name for a new temporary file beside `target` that no other writer picks: its folder
/// joined with "." and 16 random lower-case hex digits and ".tmp", the name `replace_file` and
/// `copy_file` write to. A writer killed before its move leaves such a file behind.
std::filesystem::path scratch_sibling_path(const std::filesystem::path& target);
/// Appends the bytes to the file in one write, creating it (private, as `write_file` does) when
/// it is missing; the file is closed again before this returns, and concurrent appenders never
/// overwrite each other. A link at the path is refused (kCantResolveName), never followed.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes);
/// Moves `from` over `to`, replacing an existing file atomically.
Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
/// Moves a file or folder to `to` unless something exists there, which fails with
/// kAlreadyExists; an entry appearing at `to` during the call is never replaced.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
/// Copies the bytes of the file `from` to `to`, replacing a file there the way `replace_file`
/// does: through a temporary sibling moved over it, so a failed copy leaves the old file whole.
/// The copy is private, as `write_file` makes a file.
Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
/// Copies the regular file `from` to a new file `to`. Something that exists at `to` is never
/// replaced (kAlreadyExists). Returns the number of bytes copied. When the copy fails after `to`
/// was created, the partial file is removed again. Windows: CopyFileExW, so the alternate data
/// streams (a download's Zone.Identifier) and attributes come along.
Result<uint64_t> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to);
/// Deletes one file (never a folder, never recursively). A missing file is an error with
/// os_code() == kFileNotFound (or kPathNotFound).
Result<void> remove_file(const std::filesystem::path& path);
/// Deletes one empty folder; a folder that is not empty is an error (kDirNotEmpty), and so is a
/// link (it is never followed).
Result<void> remove_empty_dir(const std::filesystem::path& path);
/// Creates the folder and every missing parent; an existing folder is no error. Folders this
/// creates are private like the files of `write_file` (POSIX stand-in: 0700); existing ones are
/// left as they are.
Result<void> create_dirs(const std::filesystem::path& path);
/// create_dirs, except that each folder it creates is its owner's only (POSIX: mode 0700;
/// Windows: the same protected DACL, inherited by what is created inside). Folders that exist
/// already are left as they are.
Result<void> create_owner_only_dirs(const std::filesystem::path& path);

/// What a file-system entry is.
enum class FileKind : uint8_t {
  kFile,
  kDir,
  kOther,  ///< neither: a FIFO, device or socket (and, on the POSIX stand-in, a link itself)
};

/// Whether metadata describes what a link points to or the link itself.
enum class Links : uint8_t { kFollow, kNoFollow };

struct FileInfo {
  /// The entry's kind. For a link read without following (`is_link`), the link entry's own
  /// kind: a folder for a Windows junction or folder link, a file for a Windows file link,
  /// kOther for a POSIX link. Test `is_link` before trusting it.
  FileKind kind = FileKind::kFile;
  /// A symbolic link or junction (on Windows a reparse point whose tag is a name surrogate),
  /// whatever it points to; only ever set when links are not followed.
  bool is_link = false;
  uint64_t size = 0;  ///< bytes of a file; 0 for a folder
  /// Last write in ms since the Unix epoch; nullopt when it lies before the epoch.
  std::optional<uint64_t> modified_ms;
};
/// Metadata of a file or folder, or with Links::kNoFollow of a link itself. A missing path is an
/// error (kFileNotFound or kPathNotFound).
Result<FileInfo> file_info(const std::filesystem::path& path, Links links = Links::kFollow);
/// The final absolute path of an existing file or folder, every link and relative step resolved.
/// Windows: the extended-length form that GetFinalPathNameByHandleW reports for the open file
/// ("\\?\C:\Dir\File.json", "\\?\UNC\server\share\...", letter case as stored). The POSIX
/// stand-in: realpath's answer. A missing path is an error (kFileNotFound or kPathNotFound).
Result<std::filesystem::path> final_path(const std::filesystem::path& path);
/// Opens the file for reading and closes it again: fails with the open's error, as when another
/// program holds the file without letting others read it (Windows).
Result<void> check_readable(const std::filesystem::path& path);
/// Whether the file or folder at `path` counts as owned by the user running this process; a link
/// is judged itself, never followed. Windows: the owner SID of its security descriptor is the
/// process user's SID or the token's default owner (BUILTIN\Administrators for an elevated
/// process); on a volume that keeps no security descriptors (FAT, exFAT) any regular file counts
/// and nothing else does. POSIX: its uid is the effective uid.
Result<bool> owned_by_current_user(const std::filesystem::path& path);

/// One entry of a folder's listing, as the listing reports it (links never followed).
struct DirEntry : FileInfo {
  /// The folder joined with the entry's raw name: usable as a path even when the name is not
  /// valid Unicode.
  std::filesystem::path path;
  /// The name as UTF-8; nullopt when it is not valid Unicode.
  std::optional<std::string> name_utf8;
};

/// A folder's entries.
struct DirListing {
  /// Without "." and "..", in name order ignoring case, as NTFS keeps them (both backends sort,
  /// so other file systems and Wine give the same order).
  std::vector<DirEntry> entries;
  /// The first failure to read an entry once the listing was open; the entries it cost are
  /// missing from `entries`. A walk that must see every entry fails with it; one that may skip
  /// what it cannot read ignores it. An entry removed while it is listed is simply left out.
  std::optional<Error> entry_error;
};
/// Lists a folder. An error means the listing could not be opened (a missing folder, a file, no
/// access); failures to read single entries are in `entry_error`.
Result<DirListing> list_dir(const std::filesystem::path& path);

/// UTF-8 text of a path as the user would see it (Windows separators on Windows).
std::string path_to_utf8(const std::filesystem::path& path);
/// The path of a UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);
/// The path of the running program's executable.
Result<std::filesystem::path> current_exe_path();
/// The process's current folder.
Result<std::filesystem::path> current_dir();

// ---- Clocks, randomness, digests ---------------------------------------------------------

/// Wall clock: ms since the Unix epoch, 0 when the clock is before the epoch.
uint64_t wall_clock_ms();
/// Monotonic clock in ms from an arbitrary start.
uint64_t monotonic_ms();
/// Sleeps the calling thread.
void sleep_ms(uint64_t ms);
/// Fills the buffer from the operating system's random generator.
Result<void> random_bytes(std::span<uint8_t> out);
/// SHA-256 of the bytes as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);

// ---- Standard streams and console ----------------------------------------------------------

/// Puts standard input, output and error in binary mode (no CRLF translation). Call once at start.
void init_stdio();
/// Writes all bytes to standard output / error. On a Windows console the UTF-8 text is shown
/// through the console's wide-character API.
Result<void> write_stdout(std::string_view bytes);
Result<void> write_stderr(std::string_view bytes);
/// Reads up to `out.size()` bytes from standard input; 0 at end of input.
Result<size_t> read_stdin(std::span<char> out);
/// Reads standard input to its end.
Result<std::string> read_stdin_all();
bool stdin_is_terminal();
bool stderr_is_terminal();
/// The process's arguments as UTF-8 (from the UTF-16 command line on Windows); an argument that
/// is not valid Unicode is an error.
Result<std::vector<std::string>> process_args(int argc, char** argv);

// ---- Requests to end the process -----------------------------------------------------------

/// Runs `handler` on a thread of its own each time the process is asked to end: SIGTERM, SIGINT
/// or SIGHUP on POSIX; Ctrl+C, Ctrl+Break or the closing of its console on Windows (where only a
/// process that has a console gets these). The handler is to end the process; until it does,
/// the request has no other effect. Install it once, before the process starts other threads.
Result<void> on_end_request(std::function<void()> handler);

// ---- Security ------------------------------------------------------------------------------

/// The SID of the user running the process, as ConvertSidToStringSidW writes it (the POSIX
/// stand-in: "S-1-22-1-<uid>").
Result<std::string> current_user_sid();

/// Lets only the user `user_sid`, LocalSystem and the Administrators into the folder and what is
/// made in it (Win32: icacls.exe from the system folder removes inheritance and grants the three
/// full control, inherited by files and folders; it runs without a window, its output goes to
/// the null device and it is waited for; an exit code other than 0 is an error). The POSIX
/// stand-in sets mode 0700.
Result<void> restrict_folder_to_user(const std::filesystem::path& dir, std::string_view user_sid);

}  // namespace vesk::platform
