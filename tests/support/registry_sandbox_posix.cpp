// The stand-in registry's sandbox: a scratch folder as its store (see platform/registry.h).

#include "support/registry_sandbox.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "support/random_name.h"

namespace vesk::testing {

namespace fs = std::filesystem;

namespace {

constexpr char kStoreVariable[] = "VESK_BROWSER_REGISTRY_DIR";

Error failure(const std::error_code& ec) { return Error(ec.message()); }

}  // namespace

// Restores the variable only when create got as far as setting it, then removes the scratch
// folder.
struct RegistrySandboxState {
  fs::path dir;
  std::optional<std::string> saved;
  bool active = false;
  ~RegistrySandboxState() {
    if (active) platform::set_env(kStoreVariable, saved);
    std::error_code ec;
    if (dir.empty()) return;
    // Keys made read-only become removable again.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code perm_ec;
      if (it->is_directory(perm_ec)) {
        // Owner bits are added back to each folder so that remove_all can delete entries inside
        // folders that make_registry_key_read_only stripped of write bits.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, perm_ec);
      }
    }
    fs::remove_all(dir, ec);
  }
};

void RegistrySandboxStateDeleter::operator()(RegistrySandboxState* state) const { delete state; }

Result<RegistrySandbox> RegistrySandbox::create() {
  auto state = std::make_unique<RegistrySandboxState>();
  std::error_code ec;
  // Eight random bytes keep the stores of concurrent runs apart.
  state->dir = fs::temp_directory_path(ec) / ("vesk-registry-" + random_hex<8>());
  if (ec) return fail(failure(ec));
  if (auto made = platform::create_dirs(state->dir); !made) return fail(std::move(made.error()));
  // The old value, nullopt when unset, is saved before the change so the destructor can put it
  // back.
  state->saved = platform::get_env_text(kStoreVariable);
  platform::set_env(kStoreVariable, platform::path_to_utf8(state->dir));
  // Set only after the variable changed; an earlier failure leaves it alone, and the destructor
  // then just removes the folder.
  state->active = true;
  return RegistrySandbox(state.release());
}

Result<void> make_registry_key_read_only(platform::RegistryRoot root, std::string_view path) {
  auto store = platform::get_env(kStoreVariable);
  // Fails when no sandbox has set the variable, so nothing outside a sandbox is changed.
  if (!store) return fail("no registry sandbox");
  // The store keeps the key's folder under the root's name, one folder per name of its path.
  fs::path dir = store->raw /
                 (root == platform::RegistryRoot::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE");
  // Appends one folder per backslash-separated name: "Software\Policies" gives
  // .../HKEY_CURRENT_USER/Software/Policies; the <= lets the name after the last backslash be
  // appended too.
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = std::min(path.find('\\', start), path.size());
    dir /= std::string(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (!fs::is_directory(dir)) return fail(platform::os_error(platform::kFileNotFound));
  std::error_code ec;
  // Only the write bits go, for owner, group and others, so the key's folder can still be read and
  // entered.
  fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
  if (ec) return fail(failure(ec));
  return {};
}

}  // namespace vesk::testing
