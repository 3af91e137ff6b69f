/*
 * Reads, writes, counts and checks state files, and builds them from an extension's export reply.
 * Reading goes through json::parse_outline, which keeps only what an outline names.
 * read_state_record then fills the scalar and source fields and hands the cookies and the two
 * storage maps to decoders. parse_state_file's decoders take the values over, while
 * parse_state_file_summary's only count them, so both accept and refuse the same texts. Writing
 * walks the record through Layout, which builds dump()'s compact or two-space layout member by
 * member, and validate_state_file holds the rules that loading, saving and state_file_from_export
 * all apply.
 */
#include "state_file/state_file.h"

#include <algorithm>
#include <utility>

#include "json/json_value_node.h"
#include "text/white_space.h"
#include "session/data_dir.h"
#include "state_file/display_url.h"

namespace vesk {
namespace {

// The cookies from their generic value `taken`, read straight beside the tree in whose place
// `node` keeps only the value's kind and end.
Result<void> take_cookie_list(const json::Node& node, nlohmann::json& taken,
                              std::vector<nlohmann::json>& out) {
  // The outline hands the cookies over twice: `node` gives only the kind and the end, while
  // `taken` holds the actual value. Only an array is accepted.
  if (node.kind != json::Kind::kArray) {
    // What the error names of a text or a number is in the generic value.
    json::Node found = taken.is_primitive() ? json_node_from_value(taken) : node;
    // The end always comes from the outline node, whichever node names the value in the error.
    found.end = node.end;
    return std::unexpected(json::invalid_type(found, "a sequence"));
  }
  // Elements are moved out of `taken`, which parse_state_file drops afterwards. Any earlier
  // contents of `out` are replaced.
  out.assign(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  return {};
}

// Text values only; of two equal keys the later wins. The node tree is the caller's own and is
// dropped after reading, so its texts are taken rather than copied.
Result<void> take_storage_map(const json::Node& node, std::map<std::string, std::string>& out) {
  // Any kind but an object fails before `out` is touched.
  if (node.kind != json::Kind::kObject) return std::unexpected(json::invalid_type(node, "a map"));
  out.clear();
  for (json::Member& m : const_cast<json::Node&>(node).members) {
    if (m.value.kind != json::Kind::kString) {
      // read_string on a value that is not text gives the reader's usual type error, so a wrong
      // storage value is reported as a plain string field would be.
      return std::unexpected(std::move(json::read_string(m.value).error()));
    }
    // With repeated keys, as in {"a":"1","a":"2"}, insert_or_assign leaves a → "2".
    out.insert_or_assign(std::move(m.key), std::move(m.value.text));
  }
  return {};
}

// The same rules for a generic value the extension sent, taken over.
Result<void> take_storage_map(nlohmann::json& value, std::map<std::string, std::string>& out) {
  // Any kind but an object fails before `out` is cleared.
  if (!value.is_object()) {
    return std::unexpected(json::invalid_type(json_node_from_value(value), "a map"));
  }
  out.clear();
  // A nlohmann::json object iterates in ascending key order with no duplicates, so each key
  // belongs at the end of `out` and the hint makes each insertion constant time.
  for (auto& [key, item] : value.items()) {
    auto* text = item.get_ptr<std::string*>();
    if (!text) {
      // The item becomes a node only so that read_string reports the error for its kind.
      return std::unexpected(std::move(json::read_string(json_node_from_value(item)).error()));
    }
    out.emplace_hint(out.end(), key, std::move(*text));
  }
  return {};
}

// Binds a reader function and its output into a RecordReader decoder. `out` is captured by
// reference, so it must outlive reader.read.
template <class Out>
json::RecordReader::Decode with(Result<void> (*read)(const json::Node&, Out&), Out& out) {
  return [read, &out](const json::Node& n) { return read(n, out); };
}

// Writes objects and arrays member by member in the layout of dump(): compact, or two spaces a
// level with one member or element a line and empty ones as "{}" and "[]".
class Layout {
 public:
  Layout(json::TextSink& sink, bool pretty) : sink_(sink), pretty_(pretty) {}

  // depth_ rises before any newline is written, so the children are indented one level deeper.
  // first_ is reset so the first entry gets no comma.
  void open(char bracket) {
    sink_.write(bracket);
    ++depth_;
    first_ = true;
  }
  // depth_ drops first so the closing bracket lines up with its opener. A newline comes only if
  // the container received an entry, so an empty one stays "{}" or "[]". first_ then becomes
  // false, because the closed container is itself an entry of its parent and the parent's next
  // entry needs a comma.
  void close(char bracket) {
    --depth_;
    if (!first_) newline();
    sink_.write(bracket);
    first_ = false;
  }
  // Starts an array element.
  void item() {
    if (!first_) sink_.write(',');
    first_ = false;
    newline();
  }
  // Starts an object member: its key and the separator.
  void key(std::string_view key) {
    item();
    json::write_string(sink_, key);
    sink_.write(pretty_ ? ": " : ":");
  }
  void string(std::string_view key, std::string_view text) {
    this->key(key);
    json::write_string(sink_, text);
  }
  void number(std::string_view key, uint64_t n) {
    this->key(key);
    sink_.write(std::to_string(n));
  }
  // A generic value at the current depth.
  void value(const nlohmann::json& v) { json::write_value(sink_, v, pretty_ ? 2 : -1, depth_); }
  // Entries come out in std::map's ascending key order.
  void map(std::string_view key, const std::map<std::string, std::string>& map) {
    this->key(key);
    open('{');
    for (const auto& [k, v] : map) string(k, v);
    close('}');
  }

 private:
  void newline() {
    if (!pretty_) return;
    static constexpr std::string_view kSpaces = "                                ";
    sink_.write('\n');
    // Writes 2 × depth_ spaces in slices of kSpaces, with no buffer built. For example, depth 3
    // gives 6 spaces in one slice.
    for (size_t n = 2 * depth_; n > 0;) {
      const size_t step = std::min(n, kSpaces.size());
      sink_.write(kSpaces.substr(0, step));
      n -= step;
    }
  }

  json::TextSink& sink_;
  bool pretty_;
  // The number of containers opened and not yet closed.
  unsigned depth_ = 0;
  // True until the innermost open container has an entry.
  bool first_ = true;
};

}  // namespace

// url and origin must be present. An absent sessionId or profileName leaves its optional empty.
Result<ActiveOriginStateSource> parse_state_source(const json::Node& node) {
  ActiveOriginStateSource source;
  json::RecordReader reader("struct ActiveOriginStateSource");
  reader.required("url", source.url)
      .required("origin", source.origin)
      .optional("sessionId", source.sessionId)
      .optional("profileName", source.profileName);
  if (auto r = reader.read(node); !r) return std::unexpected(std::move(r.error()));
  return source;
}

namespace {

// Reads the record's fields onto `file`; the three collections go through the given decoders.
Result<void> read_state_record(const json::Node& node, ActiveOriginStateFile& file,
                               json::RecordReader::Decode cookies,
                               json::RecordReader::Decode local_storage,
                               json::RecordReader::Decode session_storage) {
  json::RecordReader reader("struct ActiveOriginStateFile");
  reader.required("schemaVersion", file.schemaVersion)
      .required("tool", file.tool)
      .required("kind", file.kind)
      .required("createdAt", file.createdAt)
      .required("source",
                [&file](const json::Node& n) -> Result<void> {
                  auto source = parse_state_source(n);
                  if (!source) return std::unexpected(std::move(source.error()));
                  file.source = std::move(*source);
                  return {};
                })
      .defaulted("cookies", std::move(cookies))
      .defaulted("localStorage", std::move(local_storage))
      .defaulted("sessionStorage", std::move(session_storage))
      .min_elements(5);
  return reader.read(node);
}

// The counting forms of take_cookie_list and take_storage_map, on the summaries that
// parse_outline makes of them: the same checks, the same errors.
Result<void> count_cookies(const json::Node& node, uint64_t& out) {
  // The count is read off the summary node's length; no element is kept.
  if (node.kind != json::Kind::kArray) return std::unexpected(json::invalid_type(node, "a sequence"));
  out = node.length();
  return {};
}

Result<void> count_storage_keys(const json::Node& node, uint64_t& out) {
  if (node.kind != json::Kind::kObject) return std::unexpected(json::invalid_type(node, "a map"));
  for (const json::Member& m : node.members) {  // the first value that is not text, if any
    if (auto value = json::read_string(m.value); !value) return std::unexpected(std::move(value.error()));
  }
  // The number comes from node.count, not from the members walked above; the header defines it as
  // distinct keys.
  out = node.count;
  return {};
}

// All four source fields are scalars, so no nested outline is given, whether by key or by array
// position.
const json::Outline kSourceOutline{
    {{"url", nullptr}, {"origin", nullptr}, {"sessionId", nullptr}, {"profileName", nullptr}},
    {nullptr, nullptr, nullptr, nullptr}};
// The record's outline: the source's four fields and the record's scalars are kept, the storage
// maps as `storage` outlines them, and the cookies are summarized unless taken straight as
// generic values (element 5 of the array form); the rest is dropped.
json::Outline state_record_outline(const json::Outline* storage) {
  // The second list follows the keys by position. Source is element 4 and cookies element 5, the
  // index parse_state_file passes for taking the cookies whole.
  return {{{"schemaVersion", nullptr},
           {"tool", nullptr},
           {"kind", nullptr},
           {"createdAt", nullptr},
           {"source", &kSourceOutline},
           {"cookies", nullptr},
           {"localStorage", storage},
           {"sessionStorage", storage}},
          {nullptr, nullptr, nullptr, nullptr, &kSourceOutline, nullptr, storage, storage}};
}
// What the counts need, and what an import needs.
const json::Outline kStateFileOutline = state_record_outline(nullptr);
const json::Outline kStateRecordOutline = state_record_outline(&json::kMapOfTexts);

}  // namespace

Result<ActiveOriginStateFile> parse_state_file(std::string_view text) {
  nlohmann::json cookies;
  // The cookies, under their key or as array element 5, land whole in `cookies` as generic values
  // rather than in the node tree.
  auto node = json::parse_outline(text, kStateRecordOutline, {"cookies", 5, &cookies});
  if (!node) return std::unexpected(std::move(node.error()));
  ActiveOriginStateFile file;
  // Captures `cookies` and `file` by reference; both outlive read_state_record.
  auto take_cookies = [&](const json::Node& n) {
    return take_cookie_list(n, cookies, file.cookies);
  };
  if (auto r = read_state_record(*node, file, take_cookies,
                                 with(take_storage_map, file.localStorage),
                                 with(take_storage_map, file.sessionStorage));
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  return file;
}

StateFileCounts state_file_counts(const ActiveOriginStateFile& file) {
  return {file.cookies.size(), file.localStorage.size(), file.sessionStorage.size()};
}

Result<StateFileSummary> parse_state_file_summary(std::string_view text) {
  // With no storage outline, the storage maps reach the decoders only as summaries, so their
  // values are never held.
  auto node = json::parse_outline(text, kStateFileOutline);
  if (!node) return std::unexpected(std::move(node.error()));
  StateFileSummary out;
  StateFileCounts& n = out.counts;
  // The decoders write only into `n`, so out.file keeps its three collections empty.
  if (auto r = read_state_record(*node, out.file, with(count_cookies, n.cookies),
                                 with(count_storage_keys, n.localStorageKeys),
                                 with(count_storage_keys, n.sessionStorageKeys));
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  return out;
}

void write_state_file_json(json::TextSink& sink, const ActiveOriginStateFile& file,
                           const ActiveOriginStateSource& source, bool pretty) {
  // Keys are written in the struct's declared order, the same order the array form's positions
  // follow.
  Layout out(sink, pretty);
  out.open('{');
  out.number("schemaVersion", file.schemaVersion);
  out.string("tool", file.tool);
  out.string("kind", file.kind);
  out.number("createdAt", file.createdAt);
  out.key("source");
  out.open('{');
  out.string("url", source.url);
  out.string("origin", source.origin);
  // Absent optionals are left out, not written as null.
  if (source.sessionId) out.string("sessionId", *source.sessionId);
  if (source.profileName) out.string("profileName", *source.profileName);
  out.close('}');
  out.key("cookies");
  out.open('[');
  for (const nlohmann::json& cookie : file.cookies) {
    // item() places the comma and the newline. value() writes the cookie at the current depth.
    out.item();
    out.value(cookie);
  }
  out.close(']');
  out.map("localStorage", file.localStorage);
  out.map("sessionStorage", file.sessionStorage);
  // The final close writes no newline after the brace.
  out.close('}');
}

std::string state_file_pretty_json(const ActiveOriginStateFile& file) {
  return json::sized_text(
      [&](json::TextSink& sink) { write_state_file_json(sink, file, file.source, true); });
}

std::string state_file_compact_json(const ActiveOriginStateFile& file) {
  return json::sized_text(
      [&](json::TextSink& sink) { write_state_file_json(sink, file, file.source, false); });
}

std::optional<std::string> url_origin(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, sep);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string_view rest = url.substr(sep + 3);
  // When none of /?# occurs, find_first_of returns npos and substr keeps the whole rest.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || contains_white_space(authority)) return std::nullopt;
  // The result is a prefix of `url`, so ports and user info stay as written.
  return std::string(url.substr(0, sep + 3 + authority.size()));
}

Result<void> validate_state_file(const ActiveOriginStateFile& file) {
  auto is_http = [](std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); };
  // Checks run in the header's order and stop at the first failure.
  if (file.schemaVersion != 1) {
    return fail("invalid_args: unsupported state file schemaVersion " +
                std::to_string(file.schemaVersion) + "; expected 1");
  }
  if (file.tool != "vesk-browser") return fail("invalid_args: state file tool must be `vesk-browser`");
  if (file.kind != "active-origin-state") {
    return fail("invalid_args: state file kind must be `active-origin-state`");
  }
  if (!is_http(file.source.url)) return fail("invalid_args: state files require an http(s) source URL");
  if (!is_http(file.source.origin)) {
    return fail("invalid_args: state files require an http(s) source origin");
  }
  if (url_origin(file.source.url) != file.source.origin) {
    return fail("invalid_args: state file source.origin must match source.url");
  }
  return {};
}

Result<ActiveOriginStateFile> state_file_from_export(nlohmann::json reply, std::string session_id,
                                                     std::optional<std::string> profile_name) {
  // A reply that is not an object, or that has no `source`, fails before anything is built.
  if (!reply.is_object() || !reply.contains("source")) return fail("state export omitted source");
  auto source = parse_state_source(json_node_from_value(reply["source"]));
  if (!source) return fail(std::move(source.error()).context("state export source was invalid"));

  ActiveOriginStateFile file;
  // Only the URL is reduced by display_url. The origin is kept as sent and must still match the
  // reduced URL in validate_state_file.
  file.source.url = display_url(source->url);
  file.source.origin = std::move(source->origin);
  // The reply's own sessionId and profileName are ignored.
  file.source.sessionId = std::move(session_id);
  file.source.profileName = std::move(profile_name);

  // Cookies that are absent or not an array leave the list empty instead of failing, unlike the
  // storage maps.
  if (auto cookies = reply.find("cookies"); cookies != reply.end() && cookies->is_array()) {
    file.cookies.assign(std::make_move_iterator(cookies->begin()),
                        std::make_move_iterator(cookies->end()));
  }
  // An absent map stays empty. A present one that is not an object of texts fails, with its key
  // named in the context.
  for (auto [key, out] : {std::pair{"localStorage", &file.localStorage},
                          std::pair{"sessionStorage", &file.sessionStorage}}) {
    auto value = reply.find(key);
    if (value == reply.end()) continue;
    if (auto r = take_storage_map(*value, *out); !r) {
      return fail(std::move(r.error()).context("state export " + std::string(key) + " was invalid"));
    }
  }

  file.createdAt = now_ms();
  if (auto valid = validate_state_file(file); !valid) return std::unexpected(std::move(valid.error()));
  return file;
}

}  // namespace vesk
