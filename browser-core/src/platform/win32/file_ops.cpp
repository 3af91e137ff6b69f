#include "platform/file_ops.h"

#include <windows.h>
#include <sddl.h>

#include <string>

#include "platform/platform.h"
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

// Copies what is left to read of `src` to `dst`.
Result<uint64_t> copy_contents(HANDLE src, HANDLE dst) {
  uint64_t total = 0;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(src, buf, sizeof buf, &n, nullptr)) return fail(last_os_error());
    if (n == 0) break;
    for (DWORD done = 0; done < n;) {
      DWORD w = 0;
      if (!WriteFile(dst, buf + done, n - done, &w, nullptr)) return fail(last_os_error());
      done += w;
    }
    total += n;
  }
  return total;
}

}  // namespace

Result<uint64_t> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A folder fails to open here, as it does without backup semantics.
  auto src = detail::open_for_read(from, true);
  if (!src) return fail(std::move(src.error()));
  if (GetFileType(src->get()) != FILE_TYPE_DISK) return fail(os_error(kCantAccessFile));
  OwnedHandle dst(CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!dst.valid()) {
    DWORD err = GetLastError();
    return fail(os_error(err == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : err));
  }
  auto copied = copy_contents(src->get(), dst.get());
  if (!CloseHandle(dst.release()) && copied) copied = fail(last_os_error());
  if (!copied) DeleteFileW(to.c_str());  // only ever the file this call created
  return copied;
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
