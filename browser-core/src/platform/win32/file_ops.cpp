#include "platform/platform.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/win32/file_util.h"
#include "platform/win32/security_util.h"
#include "platform/win32/wide.h"

namespace vesk::platform {
namespace {

using detail::OwnedHandle;

// A self-relative security descriptor from SDDL text, freed with the object.
class SecurityDescriptor {
 public:
  SecurityDescriptor() = default;
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  ~SecurityDescriptor() {
    if (descriptor_) LocalFree(descriptor_);
  }
  Result<void> parse(const std::wstring& sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
      return fail(last_os_error());
    }
    return {};
  }
  SECURITY_ATTRIBUTES attributes() const { return {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE}; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Protected (nothing inherited from the parent): full access for the user, SYSTEM and the
// Administrators group; `inherit` passes the entries on to what a folder comes to hold.
Result<void> owner_only_descriptor(SecurityDescriptor& out, bool inherit) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(last_os_error());
  OwnedHandle owned(token);
  auto sid = detail::token_user_sid(token);
  if (!sid) return fail(std::move(sid.error()));
  const std::wstring ace_flags = inherit ? L"OICI" : L"";
  std::wstring sddl = L"D:P";
  for (const std::wstring& who : {detail::to_wide(*sid), std::wstring(L"SY"), std::wstring(L"BA")}) {
    sddl += L"(A;" + ace_flags + L";FA;;;" + who + L")";
  }
  return out.parse(sddl);
}

// What CopyFileExW's progress calls tell of the copy under way.
struct CopyProgress {
  bool created = false;               ///< the destination exists, made by this copy
  BY_HANDLE_FILE_INFORMATION made{};  ///< which file that is
  uint64_t data_bytes = 0;            ///< the size of the unnamed data stream
};

DWORD CALLBACK note_copy_progress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER stream_size,
                                  LARGE_INTEGER, DWORD stream, DWORD, HANDLE, HANDLE destination,
                                  LPVOID data) {
  auto* progress = static_cast<CopyProgress*>(data);
  if (!progress->created && GetFileInformationByHandle(destination, &progress->made)) {
    progress->created = true;
  }
  if (stream == 1) progress->data_bytes = static_cast<uint64_t>(stream_size.QuadPart);
  return PROGRESS_CONTINUE;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Deletes what is at `path` only while it is still the file `made`: a name taken over by someone
// else since is left alone.
void remove_made_file(const std::filesystem::path& path, const BY_HANDLE_FILE_INFORMATION& made) {
  OwnedHandle h(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, detail::kReadShare,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION now;
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &now) || !same_file(now, made)) return;
  FILE_DISPOSITION_INFO dispose{TRUE};
  SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

}  // namespace

Result<uint64_t> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  {
    // Only a disk file is copied; a folder fails to open here, as it does without backup semantics.
    auto src = detail::open_for_read(from, true);
    if (!src) return fail(std::move(src.error()));
    if (GetFileType(src->get()) != FILE_TYPE_DISK) return fail(os_error(kCantAccessFile));
  }
  CopyProgress progress;
  if (CopyFileExW(from.c_str(), to.c_str(), note_copy_progress, &progress, nullptr,
                  COPY_FILE_FAIL_IF_EXISTS)) {
    if (progress.created) return progress.data_bytes;
    // Wine calls no progress routine.
    auto copy = file_info(to, Links::kNoFollow);
    if (!copy) return fail(std::move(copy.error()));
    return copy->size;
  }
  const DWORD err = GetLastError();
  // Windows may already have deleted what it made of a failed copy; Wine would leave it, but
  // tells nothing of it either.
  if (progress.created) remove_made_file(to, progress.made);
  return fail(os_error(err == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : err));
}

Result<void> check_readable(const std::filesystem::path& path) {
  auto opened = detail::open_for_read(path, true);
  if (!opened) return fail(std::move(opened.error()));
  return {};
}

Result<std::filesystem::path> final_path(const std::filesystem::path& path) {
  // No access rights asked: only the name is wanted, and any sharing mode of others allows that.
  OwnedHandle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return fail(last_os_error());
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fail(last_os_error());
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(std::move(buf));
    }
    buf.resize(n);  // n is the size needed, terminating NUL included
  }
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  DWORD err = GetLastError();
  return fail(os_error(err == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : err));
}

Result<bool> owned_by_current_user(const std::filesystem::path& path) {
  // READ_CONTROL is no data access, so no sharing mode of the browser's own handle stands in
  // the way.
  OwnedHandle h(CreateFileW(path.c_str(), READ_CONTROL, detail::kReadShare, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return fail(last_os_error());
  // A volume that does not tell its flags is asked for the owner all the same.
  DWORD volume_flags = 0;
  const bool told = GetVolumeInformationByHandleW(h.get(), nullptr, 0, nullptr, nullptr,
                                                  &volume_flags, nullptr, 0);
  detail::OwnerFacts facts;
  facts.persistent_acls = !told || (volume_flags & FILE_PERSISTENT_ACLS) != 0;
  if (facts.persistent_acls) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD err = GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                      nullptr, nullptr, nullptr, &descriptor);
    if (err != ERROR_SUCCESS) return fail(os_error(err));
    auto owner_sid = detail::sid_text(owner);
    LocalFree(descriptor);
    if (!owner_sid) return fail(std::move(owner_sid.error()));
    facts.owner_sid = std::move(*owner_sid);
  } else {
    // No owner to ask for: what kind of entry it is decides.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info)) return fail(last_os_error());
    constexpr DWORD kNotPlain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    facts.regular_file =
        GetFileType(h.get()) == FILE_TYPE_DISK && (info.dwFileAttributes & kNotPlain) == 0;
  }
  auto user_sid = current_user_sid();
  if (!user_sid) return fail(std::move(user_sid.error()));
  auto default_owner = detail::current_default_owner_sid();
  if (!default_owner) return fail(std::move(default_owner.error()));
  return detail::counts_as_users(facts, *user_sid, *default_owner);
}

Result<void> write_new_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
  SecurityDescriptor descriptor;
  if (auto made = owner_only_descriptor(descriptor, false); !made) return made;
  SECURITY_ATTRIBUTES security = descriptor.attributes();
  return detail::write_new_file_secured(path, bytes, &security);
}

Result<void> create_owner_only_dirs(const std::filesystem::path& path) {
  SecurityDescriptor descriptor;
  if (auto made = owner_only_descriptor(descriptor, true); !made) return made;
  SECURITY_ATTRIBUTES security = descriptor.attributes();
  return detail::create_dirs_secured(path, &security);
}

}  // namespace vesk::platform
