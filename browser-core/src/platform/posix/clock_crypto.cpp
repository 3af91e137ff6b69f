/*
 * Standalone helpers over POSIX calls and OpenSSL's low-level SHA-256: two clocks in whole
 * milliseconds, a sleep, kernel random bytes and a lowercase hex digest.
 */
#include <openssl/sha.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

uint64_t wall_clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // A time before the epoch reads as 0 rather than wrapping in the unsigned cast.
  if (ts.tv_sec < 0) return 0;
  // Nanoseconds are truncated: 2 s and 999999999 ns give 2999.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void sleep_ms(uint64_t ms) {
  struct timespec left;
  left.tv_sec = static_cast<time_t>(ms / 1000);
  left.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  // nanosleep stores the unslept time back into left, so an interrupted sleep resumes with only
  // the rest; 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Result<void> random_bytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(detail::errno_error(errno));
    }
    // getrandom may fill fewer bytes than asked, so the loop advances by what it got.
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string sha256_hex(std::string_view bytes) {
  // The low-level digest, not EVP (nor the one-shot SHA256(), which goes through it): the
  // first EVP fetch of a process loads the OpenSSL configuration and default provider.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, bytes.data(), bytes.size());
  SHA256_Final(digest, &ctx);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    // High nibble first, so byte 0xa5 becomes "a5" and the result is 64 characters.
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace vesk::platform
