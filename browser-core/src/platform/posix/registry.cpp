// The registry stand-in: a folder per key, values in the key's values.json (see registry.h).

#include "platform/registry.h"

#include <algorithm>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_reader.h"
#include "platform/backend_state_delete.h"
#include "platform/platform.h"
#include "platform/posix/posix_util.h"
#include "text/ascii.h"

namespace vesk::platform {

namespace fs = std::filesystem;

struct RegistryKeyState {
  fs::path dir;
  bool writable = false;
};

namespace {

constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInvalidData = 13;  // a values.json that is not the store's format
constexpr char kStoreVariable[] = "VESK_BROWSER_REGISTRY_DIR";
constexpr char kValuesFile[] = "values.json";

struct NamedType {
  uint32_t type;
  const char* name;
};
constexpr NamedType kTypeNames[] = {
    {kRegNone, "REG_NONE"},   {kRegSz, "REG_SZ"},       {kRegExpandSz, "REG_EXPAND_SZ"},
    {kRegBinary, "REG_BINARY"}, {kRegDword, "REG_DWORD"}, {kRegDwordBigEndian, "REG_DWORD_BIG_ENDIAN"},
    {kRegMultiSz, "REG_MULTI_SZ"}, {kRegQword, "REG_QWORD"},
};

struct StoredValue {
  std::string name;
  RegistryValue value;
};

Result<fs::path> store_dir() {
  if (auto dir = get_env(kStoreVariable); dir && !dir->raw.empty()) return dir->raw;
  if (auto home = get_env("HOME"); home && !home->raw.empty()) {
    return home->raw / ".vesk-browser-registry";
  }
  return fail(os_error(kPathNotFound));
}

const char* root_name(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

bool same_name(std::string_view a, std::string_view b) { return equals_ignoring_ascii_case(a, b); }

// The key path's names; nullopt when one cannot be a folder of the store (empty, "." or "..",
// or holding "/" or NUL).
std::optional<std::vector<std::string>> key_names(std::string_view path) {
  std::vector<std::string> names;
  if (path.empty()) return names;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find('\\', start), path.size());
    std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
      return std::nullopt;
    }
    names.emplace_back(name);
    if (end == path.size()) return names;
    start = end + 1;
  }
}

// The sub-folder of `dir` that `name` names, ignoring ASCII case (the first in byte order when
// several differ only in case).
std::optional<fs::path> find_child(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  if (fs::is_directory(dir / std::string(name), ec)) return dir / std::string(name);
  std::optional<std::string> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().native();
    std::error_code kind_ec;
    if (same_name(entry, name) && it->is_directory(kind_ec) && (!best || entry < *best)) {
      best = entry;
    }
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

// A key this user may only read: its folder without the owner's write bit. Checked here, as the
// system would let root write anyway.
bool read_only_key(const fs::path& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// Earlier builds made key folders open to everyone to read: a key opened to be written is made
// the owner's alone, the owner's own bits kept.
Result<void> make_key_private(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return fail(detail::errno_error(errno));
  if ((st.st_mode & 077) == 0) return {};
  if (::chmod(dir.c_str(), st.st_mode & 0700) != 0) return fail(detail::errno_error(errno));
  return {};
}

Result<fs::path> walk(RegistryRoot root, std::string_view path, bool create) {
  auto names = key_names(path);
  if (!names) return fail(os_error(create ? kInvalidParameter : kFileNotFound));
  auto dir = store_dir();
  if (!dir) return dir;
  names->insert(names->begin(), root_name(root));
  fs::path current = *dir;
  if (create) {
    if (auto made = create_dirs(current); !made) return fail(std::move(made.error()));
  }
  for (const std::string& name : *names) {
    if (auto child = find_child(current, name)) {
      current = std::move(*child);
      continue;
    }
    if (!create) return fail(os_error(kFileNotFound));
    if (read_only_key(current)) return fail(os_error(kAccessDenied));
    current /= name;
    // Owner-only like everything else the stand-in makes, whatever the umask.
    if (auto made = create_dirs(current); !made) return fail(std::move(made.error()));
  }
  // Opened with full access, as RegCreateKeyExW opens it.
  if (create && read_only_key(current)) return fail(os_error(kAccessDenied));
  if (create) {
    if (auto tightened = make_key_private(current); !tightened) {
      return fail(std::move(tightened.error()));
    }
  }
  return current;
}

nlohmann::ordered_json type_json(uint32_t type) {
  for (const NamedType& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  return type;
}

std::optional<uint32_t> type_of(const json::Node& node) {
  if (node.kind == json::Kind::kString) {
    for (const NamedType& t : kTypeNames) {
      if (node.text == t.name) return t.type;
    }
    return std::nullopt;
  }
  auto number = json::read_u32(node);
  return number ? std::optional<uint32_t>(*number) : std::nullopt;
}

std::optional<std::string> bytes_of(const json::Node& node) {
  if (node.kind != json::Kind::kString || node.text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(node.text.size() / 2);
  for (size_t i = 0; i < node.text.size(); i += 2) {
    const int hi = hex_digit_value(node.text[i]), lo = hex_digit_value(node.text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string hex_of(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

// Names the file, so that one damaged by hand can be found; the code stays Windows' own for
// data that is not what the value should hold.
Error damaged(const fs::path& file, std::string why) {
  return Error(std::move(why), kInvalidData)
      .context("registry stand-in file " + path_to_utf8(file) + " is damaged");
}

// The key's values in file order; a missing file holds none.
Result<std::vector<StoredValue>> load_values(const fs::path& dir) {
  const fs::path file = dir / kValuesFile;
  auto text = read_file(file);
  if (!text) {
    const uint32_t code = text.error().os_code();
    if (code == kFileNotFound || code == kPathNotFound) return std::vector<StoredValue>();
    return fail(std::move(text.error()));
  }
  auto doc = json::parse_document(*text);
  if (!doc) return fail(damaged(file, doc.error().to_string()));
  if (doc->kind != json::Kind::kObject) return fail(damaged(file, "not a JSON object"));
  std::vector<StoredValue> values;
  for (const json::Member& member : doc->members) {
    const json::Node* type = member.value.find("type");
    const json::Node* hex = member.value.find("hex");
    std::optional<uint32_t> type_number = type ? type_of(*type) : std::nullopt;
    std::optional<std::string> bytes = hex ? bytes_of(*hex) : std::nullopt;
    if (!type_number || !bytes) {
      return fail(damaged(file, "value \"" + member.key +
                                    "\" needs \"type\" (a type name or number) and \"hex\" "
                                    "(pairs of hex digits)"));
    }
    values.push_back({member.key, {*type_number, std::move(*bytes)}});
  }
  return values;
}

Result<void> save_values(const fs::path& dir, const std::vector<StoredValue>& values) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const StoredValue& v : values) {
    out[v.name] = {{"type", type_json(v.value.type)}, {"hex", hex_of(v.value.bytes)}};
  }
  return replace_file(dir / kValuesFile, json::dump_pretty(out));
}

}  // namespace

template struct StateDeleter<RegistryKeyState>;

Result<RegistryValue> RegistryKey::get_value(std::string_view name) const {
  if (!state_) return fail(os_error(6));
  auto values = load_values(state_->dir);
  if (!values) return fail(std::move(values.error()));
  for (StoredValue& v : *values) {
    if (same_name(v.name, name)) return std::move(v.value);
  }
  return fail(os_error(kFileNotFound));
}

Result<void> RegistryKey::set_value(std::string_view name, const RegistryValue& value) const {
  if (!state_) return fail(os_error(6));
  if (!state_->writable) return fail(os_error(kAccessDenied));
  auto values = load_values(state_->dir);
  if (!values) return fail(std::move(values.error()));
  auto it = std::find_if(values->begin(), values->end(),
                         [&](const StoredValue& v) { return same_name(v.name, name); });
  if (it != values->end()) {
    it->value = value;  // the stored name keeps its case, as Windows does
  } else {
    values->push_back({std::string(name), value});
  }
  return save_values(state_->dir, *values);
}

Result<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path) {
  auto dir = walk(root, path, false);
  if (!dir) return fail(std::move(dir.error()));
  return RegistryKey(RegistryKeyStatePtr(new RegistryKeyState{std::move(*dir), false}));
}

Result<RegistryKey> create_registry_key(RegistryRoot root, std::string_view path) {
  auto dir = walk(root, path, true);
  if (!dir) return fail(std::move(dir.error()));
  return RegistryKey(RegistryKeyStatePtr(new RegistryKeyState{std::move(*dir), true}));
}

Result<void> check_registry_key_writable(RegistryRoot root, std::string_view path) {
  std::string key(path);
  for (;;) {
    auto dir = walk(root, key, false);
    if (dir) {
      if (read_only_key(*dir)) return fail(os_error(kAccessDenied));
      return {};
    }
    if (dir.error().os_code() != kFileNotFound) return fail(std::move(dir.error()));
    if (key.empty()) return {};  // no store yet: making the key makes it
    const size_t slash = key.rfind('\\');
    key.resize(slash == std::string::npos ? 0 : slash);
  }
}

}  // namespace vesk::platform
