#include "platform/secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {
namespace {

using detail::Fd;

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kFormat = 1;
constexpr std::string_view kAad = "vesk-browser secret v1";

using Key = std::array<unsigned char, kKeySize>;


Error errno_context(int err, const std::string& message) {
  return detail::errno_error(err).context(message);
}

// Like DPAPI's keys, ours must belong to this user and nobody else may reach it.
Result<void> check_private(const struct stat& st, const std::string& path, bool want_dir) {
  if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return fail("secret key path " + path + " is not a " + (want_dir ? "folder" : "file"));
  }
  if (st.st_uid != ::geteuid()) {
    return fail("secret key path " + path + " is not owned by the current user");
  }
  if ((st.st_mode & 077) != 0) {
    return fail("secret key path " + path + " is accessible by other users");
  }
  return {};
}

Result<std::filesystem::path> key_dir() {
  auto home = get_env("HOME");
  if (!home || home->raw.empty() || !home->raw.is_absolute()) {
    return fail("HOME is not set; a per-user folder is required to protect secrets");
  }
  std::filesystem::path dir = home->raw / ".vesk-browser-secret";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_context(errno, "failed to create " + dir.string()));
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0)
    return fail(errno_context(errno, "failed to read " + dir.string()));
  if (auto ok = check_private(st, dir.string(), true); !ok) return fail(std::move(ok.error()));
  return dir;
}

enum class ReadKey { found, missing };

Result<ReadKey> read_key(const std::filesystem::path& path, Key& key) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ReadKey::missing;
    return fail(errno_context(errno, "failed to read secret key " + path.string()));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return fail(errno_context(errno, "failed to read secret key " + path.string()));
  }
  if (auto ok = check_private(st, path.string(), false); !ok) return fail(std::move(ok.error()));
  size_t done = 0;
  while (done < kKeySize) {
    ssize_t n = ::read(fd.get(), key.data() + done, kKeySize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_context(errno, "failed to read secret key " + path.string()));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  char extra;
  if (done != kKeySize || ::read(fd.get(), &extra, 1) != 0) {
    return fail("secret key " + path.string() + " is damaged");
  }
  return ReadKey::found;
}

// Several processes may make the key at once: each writes a private temporary file and links
// it to the final name, so the first one wins and every reader sees a whole key.
Result<void> create_key(const std::filesystem::path& dir, const std::filesystem::path& path) {
  Key fresh;
  if (auto ok = random_bytes(fresh); !ok) return ok;
  std::array<uint8_t, 8> tag;
  if (auto ok = random_bytes(tag); !ok) return ok;
  std::string suffix;
  for (uint8_t b : tag) suffix += "0123456789abcdef"[b & 15];
  const std::filesystem::path temp = dir / ("key." + suffix + ".tmp");
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(errno_context(errno, "failed to write " + temp.string()));
    size_t done = 0;
    while (done < kKeySize) {
      ssize_t n = ::write(fd.get(), fresh.data() + done, kKeySize - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(errno_context(err, "failed to write " + temp.string()));
      }
      done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      return fail(errno_context(err, "failed to write " + temp.string()));
    }
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  const int err = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && err != EEXIST)
    return fail(errno_context(err, "failed to write " + path.string()));
  return {};
}

Result<Key> user_key() {
  auto dir = key_dir();
  if (!dir) return fail(std::move(dir.error()));
  const std::filesystem::path path = *dir / "key";
  Key key;
  auto found = read_key(path, key);
  if (!found) return fail(std::move(found.error()));
  if (*found == ReadKey::found) return key;
  if (auto made = create_key(*dir, path); !made) return fail(std::move(made.error()));
  found = read_key(path, key);
  if (!found) return fail(std::move(found.error()));
  if (*found == ReadKey::missing) return fail("secret key " + path.string() + " disappeared");
  return key;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<std::string> protect_secret(std::string_view plain) {
  auto key = user_key();
  if (!key) return fail(std::move(key.error()).context("failed to protect secret"));
  std::array<uint8_t, kNonceSize> nonce;
  if (auto ok = random_bytes(nonce); !ok) return fail(std::move(ok.error()));
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = kFormat;
  std::copy(nonce.begin(), nonce.end(), out.begin() + 1);
  auto* cipher_text = reinterpret_cast<unsigned char*>(out.data() + 1 + kNonceSize);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  const bool ok =
      ctx &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(kAad), static_cast<int>(kAad.size())) ==
          1 &&
      EVP_EncryptUpdate(ctx.get(), cipher_text, &len, bytes_of(plain),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher_text + len, &final_len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher_text + plain.size()) ==
          1;
  key->fill(0);
  if (!ok) return fail("failed to protect secret: encryption failed");
  return out;
}

Result<std::string> unprotect_secret(std::string_view sealed) {
  if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kFormat) {
    return fail("failed to unprotect secret: the protected data is damaged");
  }
  auto key = user_key();
  if (!key) return fail(std::move(key.error()).context("failed to unprotect secret"));
  const std::string_view nonce = sealed.substr(1, kNonceSize);
  const std::string_view body =
      sealed.substr(1 + kNonceSize, sealed.size() - 1 - kNonceSize - kTagSize);
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string plain(body.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), bytes_of(nonce)) ==
          1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(kAad), static_cast<int>(kAad.size())) ==
          1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, bytes_of(body), static_cast<int>(body.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &final_len) == 1;
  key->fill(0);
  if (!ok) {
    std::fill(plain.begin(), plain.end(), '\0');
    return fail(
        "failed to unprotect secret: the protected data is damaged or was sealed by another key");
  }
  return plain;
}

}  // namespace vesk::platform
