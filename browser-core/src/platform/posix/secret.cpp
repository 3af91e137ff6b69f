/*
 * Seals and opens small secrets with AES-256-GCM under one 32-byte key per user, kept in the file
 * key inside .vesk-browser-secret under HOME. user_key makes or checks that folder, which must be
 * a real folder owned by the effective user and closed to group and others. It then reads the key
 * with the same checks, and when the key is absent it creates one and reads it again.
 * protect_secret writes a format byte, a random 12-byte nonce, the ciphertext and a 16-byte tag;
 * unprotect_secret splits that same layout and checks the tag. Each copy of the key is zeroed once
 * it has been used.
 */
#include "platform/secret.h"

#include <fcntl.h>
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/modes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {
namespace {

using detail::Fd;

// 8 * kKeySize gives the 256 key bits that Gcm passes to AES_set_encrypt_key.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The first byte of every sealed string; unprotect_secret refuses any other value.
constexpr char kFormat = 1;
// Authenticated with each message but never stored in it, so data sealed with other text here
// fails its tag check.
constexpr std::string_view kAad = "vesk-browser secret v1";

using Key = std::array<unsigned char, kKeySize>;


Error errno_context(int err, const std::string& message) {
  return detail::errno_error(err).context(message);
}

// Like DPAPI's keys, ours must belong to this user and nobody else may reach it.
Result<void> check_private(const struct stat& st, const std::string& path, bool want_dir) {
  // Called after lstat on the folder, so a symlink is not a folder and fails here instead of being
  // followed.
  if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return fail("secret key path " + path + " is not a " + (want_dir ? "folder" : "file"));
  }
  if (st.st_uid != ::geteuid()) {
    return fail("secret key path " + path + " is not owned by the current user");
  }
  // Any group or other permission bit fails the check, even read alone.
  if ((st.st_mode & 077) != 0) {
    return fail("secret key path " + path + " is accessible by other users");
  }
  return {};
}

Result<std::filesystem::path> key_dir() {
  auto home = get_env("HOME");
  // A relative HOME is refused as well, so the key never depends on the working folder.
  if (!home || home->raw.empty() || !home->raw.is_absolute()) {
    return fail("HOME is not set; a per-user folder is required to protect secrets");
  }
  std::filesystem::path dir = home->raw / ".vesk-browser-secret";
  // The path stands in brackets: followed by the cause's ": ", its last word ("secret") would
  // read to the redactor as a key whose value is the cause.
  const std::string named = "the secret key folder (" + dir.string() + ")";
  // An existing folder is accepted here and is then judged by lstat and check_private, so a
  // symlink or another user's folder is still refused.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_context(errno, "failed to create " + named));
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_context(errno, "failed to read " + named));
  if (auto ok = check_private(st, dir.string(), true); !ok) return fail(std::move(ok.error()));
  return dir;
}

enum class ReadKey { found, missing };

Result<ReadKey> read_key(const std::filesystem::path& path, Key& key) {
  // O_NOFOLLOW makes a key file that is a symlink fail to open, and fstat below checks the file
  // that was actually opened.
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
  // The file must hold exactly 32 bytes: a short file, or one byte more, counts as damaged.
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
  // Each random byte gives only its low four bits, one hex digit, so the name holds 8 digits;
  // O_EXCL below refuses a name that is already taken.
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
    // Flushed before the link, so the final name never points at a key that was not written in
    // full.
    if (::fsync(fd.get()) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      return fail(errno_context(err, "failed to write " + temp.string()));
    }
  }
  // EEXIST means another process linked its key first; that counts as success, and user_key
  // rereads the winner's key. errno is saved before unlink can change it.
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
  // Read again whether this process's link won or another's did, so every caller uses the key that
  // is on disk.
  found = read_key(path, key);
  if (!found) return fail(std::move(found.error()));
  if (*found == ReadKey::missing) return fail("secret key " + path.string() + " disappeared");
  return key;
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// AES-256-GCM through libcrypto's block and mode functions, which need none of its provider,
// configuration or loader machinery: no start-up cost, and the user's OpenSSL configuration
// cannot take the cipher away.
class Gcm {
 public:
  // Any failed step leaves ok_ false, which makes both seal and open return false. The nonce and
  // AAD are set here, before any data, so each Gcm serves exactly one message.
  Gcm(const Key& key, std::string_view nonce) {
    if (AES_set_encrypt_key(key.data(), 8 * kKeySize, &aes_) != 0) return;
    gcm_ = CRYPTO_gcm128_new(&aes_, reinterpret_cast<block128_f>(AES_encrypt));
    if (!gcm_) return;
    CRYPTO_gcm128_setiv(gcm_, bytes_of(nonce), nonce.size());
    ok_ = CRYPTO_gcm128_aad(gcm_, bytes_of(kAad), kAad.size()) == 0;
  }
  ~Gcm() {
    if (gcm_) CRYPTO_gcm128_release(gcm_);
    OPENSSL_cleanse(&aes_, sizeof aes_);
  }
  Gcm(const Gcm&) = delete;
  Gcm& operator=(const Gcm&) = delete;

  bool seal(std::string_view plain, unsigned char* out, unsigned char* tag) {
    // The ciphertext has the plaintext's length; the tag is computed only after the whole message
    // is encrypted.
    if (!ok_ || CRYPTO_gcm128_encrypt(gcm_, bytes_of(plain), out, plain.size()) != 0) return false;
    CRYPTO_gcm128_tag(gcm_, tag, kTagSize);
    return true;
  }
  bool open(std::string_view body, std::string_view tag, unsigned char* out) {
    // Decryption writes the plaintext before finish checks the tag, so out holds unverified bytes
    // on failure; unprotect_secret clears them.
    return ok_ && CRYPTO_gcm128_decrypt(gcm_, bytes_of(body), out, body.size()) == 0 &&
           CRYPTO_gcm128_finish(gcm_, bytes_of(tag), tag.size()) == 0;
  }

 private:
  AES_KEY aes_;
  GCM128_CONTEXT* gcm_ = nullptr;
  bool ok_ = false;
};

}  // namespace

Result<std::string> protect_secret(std::string_view plain) {
  auto key = user_key();
  if (!key) return fail(std::move(key.error()).context("failed to protect secret data"));
  std::array<uint8_t, kNonceSize> nonce;
  if (auto ok = random_bytes(nonce); !ok) return fail(std::move(ok.error()));
  // For a 5-byte secret the result has 1 + 12 + 5 + 16 = 34 bytes.
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = kFormat;
  std::copy(nonce.begin(), nonce.end(), out.begin() + 1);
  auto* cipher_text = reinterpret_cast<unsigned char*>(out.data() + 1 + kNonceSize);
  // Points into out, which is not resized afterwards, so the view stays valid.
  const std::string_view nonce_bytes(out.data() + 1, kNonceSize);
  // The tag goes right after the ciphertext, which fills the last 16 bytes.
  const bool ok = Gcm(*key, nonce_bytes).seal(plain, cipher_text, cipher_text + plain.size());
  key->fill(0);
  if (!ok) return fail("failed to protect secret; encryption failed");
  return out;
}

Result<std::string> unprotect_secret(std::string_view sealed) {
  // At least 29 bytes are needed, which is what an empty secret seals to.
  if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kFormat) {
    return fail("failed to unprotect secret; the protected data is damaged");
  }
  auto key = user_key();
  if (!key) return fail(std::move(key.error()).context("failed to unprotect secret data"));
  const std::string_view nonce = sealed.substr(1, kNonceSize);
  // The body is everything between the nonce and the tag: 34 bytes leave 34 − 29 = 5.
  const std::string_view body =
      sealed.substr(1 + kNonceSize, sealed.size() - 1 - kNonceSize - kTagSize);
  const std::string_view tag = sealed.substr(sealed.size() - kTagSize);
  std::string plain(body.size(), '\0');
  const bool ok =
      Gcm(*key, nonce).open(body, tag, reinterpret_cast<unsigned char*>(plain.data()));
  key->fill(0);
  if (!ok) {
    std::fill(plain.begin(), plain.end(), '\0');
    return fail(
        "failed to unprotect secret; the protected data is damaged or was sealed by another key");
  }
  return plain;
}

}  // namespace vesk::platform
