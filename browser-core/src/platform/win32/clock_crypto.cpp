/*
 * Win32 clocks, sleeping, random bytes and SHA-256, built on the system time, the performance
 * counter, Sleep and the BCrypt API.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace vesk::platform {
uint64_t wall_clock_ms() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  // Gives 0 when the time cannot be turned into Unix milliseconds.
  return detail::filetime_to_unix_ms(ft).value_or(0);
}

uint64_t monotonic_ms() {
  // The counter frequency does not change while the system runs, so it is asked for once.
  static const uint64_t freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  uint64_t count = static_cast<uint64_t>(c.QuadPart);
  // Splitting whole seconds from the remainder keeps count*1000 from overflowing; for freq
  // 10,000,000 and count 25,000,000 this gives 2*1000 + 5,000,000*1000/10,000,000 = 2500.
  return count / freq * 1000 + count % freq * 1000 / freq;
}

void sleep_ms(uint64_t ms) {
  while (ms > 0) {
    // Sleep takes a DWORD, and no chunk reaches 0xFFFFFFFF, which Sleep takes as INFINITE.
    DWORD part = static_cast<DWORD>(std::min<uint64_t>(ms, 0x7FFFFFFF));
    Sleep(part);
    ms -= part;
  }
}

Result<void> random_bytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // Each call takes at most 0x7FFFFFFF bytes, since its length is a ULONG.
    ULONG part = static_cast<ULONG>(std::min<size_t>(out.size() - done, 0x7FFFFFFF));
    NTSTATUS st = BCryptGenRandom(nullptr, out.data() + done, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(st)) {
      return fail(Error("BCryptGenRandom failed with status " + std::to_string(static_cast<uint32_t>(st))));
    }
    done += part;
  }
  return {};
}

std::string sha256_hex(std::string_view bytes) {
  // Opened once for the process and never closed: the provider is cheap to keep.
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return h;
  }();
  unsigned char digest[32] = {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (alg && BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
    size_t done = 0;
    // do-while, so empty input still gets one zero-length hash call before finishing.
    do {
      ULONG part = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 0x7FFFFFFF));
      BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), part, 0);
      done += part;
    } while (done < bytes.size());
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  // High nibble first, giving 64 digits for the 32-byte digest.
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace vesk::platform
