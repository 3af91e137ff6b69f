/*
 * Builds a successful command's JSON result, attaches warnings to it and renders it as text or as
 * the success envelope. Every warning goes through push_warning, which first turns a non-object
 * result into {"text": compact JSON} so that it can hold a "warnings" key; in text mode a policy
 * warning also extends a string "text". print_result_with_warnings adds the domain-policy
 * warnings, then the ignored-flag warnings, then prints, so a failing policy serialization prints
 * nothing.
 */
#include <nlohmann/json.hpp>

#include "output/result.h"

#include "output/json_text.h"
#include "output/print.h"

namespace vesk {

namespace {

template <class Serialize>
Result<void> add_policy_warnings(nlohmann::json& result, std::span<const PolicyWarning> warnings,
                                 bool text_mode, Serialize serialize) {
  // A failing serialize returns at once, leaving the earlier warnings and this warning's text line
  // already in the result.
  for (const PolicyWarning& w : warnings) {
    if (text_mode) append_warning_text(result, w.code, w.message);
    auto value = serialize(w);
    if (!value) return std::unexpected(std::move(value.error()));
    push_warning(result, std::move(*value));
  }
  return {};
}

}  // namespace

nlohmann::json ok_result() { return nlohmann::json{{"text", "ok"}}; }

Result<std::string> render_result(const nlohmann::json& result, bool json) {
  if (!json) {
    if (result.is_object()) {
      auto text = result.find("text");
      if (text != result.end() && text->is_string()) return text->get<std::string>();
    }
    // Reached for a non-object result or a non-string "text": {"text": 5} prints as the whole
    // pretty object, and the JSON string "plain" prints with its quotes.
    return pretty_json(result);
  }
  nlohmann::json warnings = nlohmann::json::array();
  if (result.is_object()) {
    auto found = result.find("warnings");
    // Taken whatever its type, so a null "warnings" gives a null envelope "warnings"; the data
    // keeps its own copy too.
    if (found != result.end()) warnings = *found;
  }
  nlohmann::json envelope = nlohmann::json::object();
  envelope["data"] = result;
  envelope["success"] = true;
  envelope["warnings"] = std::move(warnings);
  return pretty_json(envelope);
}

Result<int> print_result(const nlohmann::json& result, bool json) {
  auto text = render_result(result, json);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto ok = print_stdout(*text + "\n"); !ok) return std::unexpected(std::move(ok.error()));
  return 0;
}

void make_result_object(nlohmann::json& result) {
  if (result.is_object()) return;
  // Invalid UTF-8 in the old value becomes U+FFFD rather than a failure.
  nlohmann::json replaced = nlohmann::json::object();
  // Indent -1 gives compact JSON: the array [1,"x"] becomes the text "[1,\"x\"]" and null becomes
  // "null".
  replaced["text"] = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  result = std::move(replaced);
}

void push_warning(nlohmann::json& result, nlohmann::json warning) {
  make_result_object(result);
  auto found = result.find("warnings");
  if (found != result.end() && found->is_array()) {
    found->push_back(std::move(warning));
  } else {
    result["warnings"] = nlohmann::json::array({std::move(warning)});
  }
}

void append_warning_text(nlohmann::json& result, std::string_view code, std::string_view message) {
  if (!result.is_object()) return;
  auto text = result.find("text");
  // A non-string "text" such as 3 gets no line, while push_warning still adds the warning object.
  if (text == result.end() || !text->is_string()) return;
  std::string& s = text->get_ref<std::string&>();
  s += "\nWarning [";
  s += code;
  s += "]: ";
  s += message;
}

Result<void> add_domain_policy_warnings(nlohmann::json& result,
                                        std::span<const PolicyWarning> warnings, bool text_mode) {
  return add_policy_warnings(result, warnings, text_mode, serialize_domain_policy_warning);
}

Result<void> add_state_policy_warnings(nlohmann::json& result,
                                       std::span<const PolicyWarning> warnings, bool text_mode) {
  return add_policy_warnings(result, warnings, text_mode, serialize_state_policy_warning);
}

void add_ignored_flag_warnings(nlohmann::json& result, std::span<const std::string> flags) {
  std::vector<nlohmann::json> built;
  built.reserve(flags.size());
  for (const std::string& flag : flags) built.push_back(ignored_flag_warning(flag));
  for (nlohmann::json& w : built) push_warning(result, std::move(w));
}

Result<int> print_result_with_warnings(nlohmann::json result, const OutputMode& mode) {
  if (auto added = add_domain_policy_warnings(result, mode.domain_warnings, !mode.json); !added) {
    return std::unexpected(std::move(added.error()));
  }
  add_ignored_flag_warnings(result, mode.ignored_flags);
  return print_result(result, mode.json);
}

}  // namespace vesk
