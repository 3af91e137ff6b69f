/*
 * Seals and opens secrets with DPAPI under the current user's credentials: both calls wrap their
 * input in a blob and copy the system-allocated result out through take_blob.
 * CRYPTPROTECT_UI_FORBIDDEN makes either call fail rather than prompt.
 */
#include "platform/secret.h"

#include <windows.h>
// dpapi.h builds on windows.h.
#include <dpapi.h>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// The output is zeroed before LocalFree so that its plaintext does not stay in freed memory.
std::string take_blob(DATA_BLOB& blob) {
  std::string out(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return out;
}

}  // namespace

Result<std::string> protect_secret(std::string_view plain) {
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"vesk-browser", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out)) {
    return fail(last_os_error().context("CryptProtectData failed"));
  }
  return take_blob(out);
}

Result<std::string> unprotect_secret(std::string_view sealed) {
  DATA_BLOB in = blob_of(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return fail(last_os_error().context("CryptUnprotectData failed"));
  }
  return take_blob(out);
}

}  // namespace vesk::platform
