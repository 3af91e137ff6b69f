#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/file_util.h"
#include "platform/win32/wide.h"

namespace vesk::platform {
namespace {

using detail::OwnedHandle;

uint64_t size_of(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// What an entry is from its attributes and, when links are not followed, its reparse tag
// (nullopt when they are followed, so that a target is never taken for a link).
FileInfo info_from(DWORD attrs, std::optional<DWORD> reparse_tag, uint64_t size,
                   const FILETIME& written) {
  const bool reparse = reparse_tag && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
  FileInfo info;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = FileKind::kDir;
  } else if ((attrs & FILE_ATTRIBUTE_DEVICE) ||
             (reparse && *reparse_tag == IO_REPARSE_TAG_AF_UNIX)) {
    info.kind = FileKind::kOther;
  }
  // Windows reports every reparse point's tag; Wine shows a Unix link to a folder as a reparse
  // point with no tag (0, which no real reparse point has). Unknown counts as a link, so that a
  // walk never enters it.
  info.is_link = reparse && (*reparse_tag == 0 || IsReparseTagNameSurrogate(*reparse_tag));
  info.size = info.kind == FileKind::kDir ? 0 : size;
  info.modified_ms = detail::filetime_to_unix_ms(written);
  return info;
}

FileInfo info_from(const WIN32_FIND_DATAW& data, bool follow) {
  return info_from(data.dwFileAttributes, follow ? std::nullopt : std::optional(data.dwReserved0),
                   size_of(data.nFileSizeHigh, data.nFileSizeLow), data.ftLastWriteTime);
}

// The path's own entry as its folder's listing reports it; nullopt when the path names no
// entry that way (a drive root, a trailing separator, a wildcard) or it cannot be found.
std::optional<WIN32_FIND_DATAW> find_entry(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (!path.has_filename() || text.find_first_of(L"*?") != std::wstring::npos) return std::nullopt;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(text.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  return data;
}

Error last_error() { return last_os_error(); }

using detail::kReadShare;

}  // namespace

namespace detail {

Result<OwnedHandle> open_not_following(const std::filesystem::path& path, DWORD access,
                                       DWORD share, DWORD disposition,
                                       SECURITY_ATTRIBUTES* security) {
  // The reparse tag is read through the handle, which needs the right to read attributes (a
  // write or append access alone does not hold it).
  access |= FILE_READ_ATTRIBUTES;
  OwnedHandle h(CreateFileW(path.c_str(), access, share, security, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return fail(last_error());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return fail(last_error());
  }
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return h;
  if (IsReparseTagNameSurrogate(tag.ReparseTag)) return fail(os_error(kCantResolveName));
  // Other reparse points (dedup, cloud files) are opened through their filter as usual; the
  // entry exists, so the disposition creates nothing here.
  h.reset(CreateFileW(path.c_str(), access, share, security, disposition, FILE_ATTRIBUTE_NORMAL,
                      nullptr));
  if (!h.valid()) return fail(last_error());
  return h;
}

Result<OwnedHandle> open_for_read(const std::filesystem::path& path, bool follow_links) {
  if (!follow_links) {
    return open_not_following(path, GENERIC_READ, kReadShare, OPEN_EXISTING, nullptr);
  }
  OwnedHandle h(CreateFileW(path.c_str(), GENERIC_READ, kReadShare, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return fail(last_error());
  return h;
}

}  // namespace detail

namespace {

using detail::open_for_read;

Result<void> write_and_close(Result<OwnedHandle> opened, std::string_view bytes) {
  if (!opened) return fail(std::move(opened.error()));
  OwnedHandle h = std::move(*opened);
  while (!bytes.empty()) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h.get(), bytes.data(), part, &n, nullptr)) return fail(last_error());
    bytes.remove_prefix(n);
  }
  if (!CloseHandle(h.release())) return fail(last_error());
  return {};
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, ReadOptions options) {
  // CreateFileW does not wait on a device or a pipe, and nothing but a disk file is read from.
  // A folder fails to open (kAccessDenied) as it always does without backup semantics.
  auto h = open_for_read(path, options.follow_links);
  if (!h) return fail(std::move(h.error()));
  if (GetFileType(h->get()) != FILE_TYPE_DISK) return fail(os_error(kCantAccessFile));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h->get(), &info)) return fail(last_error());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(os_error(kAccessDenied));
  const uint64_t size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
  if (size > options.max_bytes) return fail(os_error(kFileTooLarge));
  std::string out;
  out.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h->get(), buf, sizeof buf, &n, nullptr)) return fail(last_error());
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + n > options.max_bytes) return fail(os_error(kFileTooLarge));
    out.append(buf, n);
  }
  return out;
}

// New files take the folder's inherited access list: in the data folder that of the user's
// private local app data.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  return detail::write_file_secured(path, bytes, nullptr);
}

Result<void> detail::write_file_secured(const std::filesystem::path& path, std::string_view bytes,
                                        SECURITY_ATTRIBUTES* security) {
  // Not CREATE_ALWAYS: that cannot be combined with opening a link itself, which is how a link
  // at the path is refused rather than written through.
  auto opened = detail::open_not_following(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                           OPEN_ALWAYS, security);
  if (opened && !SetEndOfFile(opened->get())) return fail(last_error());
  return write_and_close(std::move(opened), bytes);
}

Result<void> detail::write_new_file_secured(const std::filesystem::path& path,
                                            std::string_view bytes,
                                            SECURITY_ATTRIBUTES* security) {
  OwnedHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) {
    const DWORD err = GetLastError();
    return fail(os_error(err == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : err));
  }
  auto wrote = write_and_close(std::move(h), bytes);
  if (!wrote) DeleteFileW(path.c_str());  // only ever the file this call created
  return wrote;
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_and_close(detail::open_not_following(path, FILE_APPEND_DATA, kReadShare,
                                                    OPEN_ALWAYS, nullptr),
                         bytes);
}

// POSIX-style replace (Windows 10 1607+ on NTFS): the old target may still be open elsewhere
// with delete sharing; its readers keep the old content. False when the system cannot do it.
bool posix_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  wchar_t full[32768];
  DWORD len = GetFullPathNameW(to.c_str(), 32768, full, nullptr);
  if (len == 0 || len >= 32768) return false;
  std::wstring nt = L"\\??\\";
  nt.append(full, len);
  OwnedHandle h(CreateFileW(from.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
  if (!h.valid()) return false;
  std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + nt.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  // The flags share the first field with ReplaceIfExists (older headers only name that one).
  const DWORD flags = kReplaceIfExists | kPosixSemantics;
  std::memcpy(buf.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(wchar_t));
  std::copy(nt.begin(), nt.end(), info->FileName);
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  return SetFileInformationByHandle(h.get(), kFileRenameInfoEx, info, static_cast<DWORD>(buf.size()));
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (posix_rename(from, to)) return {};
  // Without POSIX semantics a target that a reader holds open cannot be replaced; readers hold
  // these files for a moment, so the rename is tried again for up to about a second.
  for (DWORD wait_ms = 5;; wait_ms *= 2) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD code = GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || wait_ms > 320) {
      SetLastError(code);
      return fail(last_error());
    }
    Sleep(wait_ms);
  }
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (!DeleteFileW(path.c_str())) return fail(last_error());
  return {};
}

Result<void> remove_empty_dir(const std::filesystem::path& path) {
  // On a junction this removes the junction itself, never what it points to; callers that walk
  // skip links before they get here.
  if (!RemoveDirectoryW(path.c_str())) return fail(last_error());
  return {};
}

Result<void> create_dirs(const std::filesystem::path& path) {
  return detail::create_dirs_secured(path, nullptr);
}

Result<void> detail::create_dirs_secured(const std::filesystem::path& path,
                                         SECURITY_ATTRIBUTES* security) {
  if (path.empty()) return fail(os_error(kPathNotFound));
  if (CreateDirectoryW(path.c_str(), security)) return {};
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return fail(os_error(err));
  }
  if (err == ERROR_PATH_NOT_FOUND) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) return fail(os_error(err));
    if (auto r = create_dirs_secured(parent, security); !r) return r;
    if (CreateDirectoryW(path.c_str(), security)) return {};
    err = GetLastError();
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      return {};
    }
  }
  // A drive root ("C:\") cannot be created but exists.
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return fail(os_error(err));
}

Result<DirListing> list_dir(const std::filesystem::path& path) {
  std::wstring pattern = path.native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, 0);
  DirListing listing;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return listing;  // no entries at all
    return fail(os_error(err));
  }
  std::vector<std::pair<std::wstring, DirEntry>> named;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry entry{info_from(data, false), path / name, detail::from_wide_strict(name)};
    named.emplace_back(std::move(name), std::move(entry));
  } while (FindNextFileW(find, &data));
  DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) listing.entry_error = os_error(err);
  // NTFS enumerates in this order already; other file systems (and Wine) need the sort.
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    int c = CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                 static_cast<int>(b.first.size()), TRUE);
    return c == CSTR_EQUAL ? a.first < b.first : c == CSTR_LESS_THAN;
  });
  listing.entries.reserve(named.size());
  for (auto& [name, entry] : named) listing.entries.push_back(std::move(entry));
  return listing;
}

Result<FileInfo> file_info(const std::filesystem::path& path, Links links) {
  const bool follow = links == Links::kFollow;
  // Without following, the entry as its folder lists it, so file_info and list_dir agree on
  // what is a link.
  if (!follow) {
    if (auto entry = find_entry(path)) return info_from(*entry, false);
  }
  // Opening the path (rather than reading its attributes) follows links to their target, unless
  // the reparse point itself is asked for.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  OwnedHandle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr));
  if (h.valid()) {
    BY_HANDLE_FILE_INFORMATION bh;
    if (!GetFileInformationByHandle(h.get(), &bh)) return fail(last_error());
    std::optional<DWORD> tag;
    if (!follow) {
      FILE_ATTRIBUTE_TAG_INFO tag_info{};
      const bool reparse = bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if (reparse && !GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag_info,
                                                   sizeof tag_info)) {
        return fail(last_error());
      }
      tag = tag_info.ReparseTag;
    }
    return info_from(bh.dwFileAttributes, tag, size_of(bh.nFileSizeHigh, bh.nFileSizeLow),
                     bh.ftLastWriteTime);
  }
  // A file held open without sharing still shows in its folder's listing.
  const DWORD err = GetLastError();
  if (err == ERROR_SHARING_VIOLATION) {
    if (auto entry = find_entry(path)) return info_from(*entry, follow);
  }
  return fail(os_error(err));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  std::wstring text = path.native();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  return detail::from_wide_lossy(text);
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(detail::to_wide(text));
}

Result<std::filesystem::path> current_exe_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fail(last_error());
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(std::move(buf));
    }
    buf.resize(buf.size() * 2);
  }
}

Result<std::filesystem::path> current_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return fail(last_error());
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(std::move(buf));
    }
    buf.resize(n);  // n counts the terminating NUL here
  }
}

}  // namespace vesk::platform
