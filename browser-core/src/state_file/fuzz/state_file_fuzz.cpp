// libFuzzer target: any bytes as a state file's content, as an inspection receipt and as the
// extension's export result. What is accepted must write and read back to the same bytes;
// reading only the counts, and reading the counts first to check before building, must agree
// with reading everything, errors included; what is built must be what the generic reading of
// the text holds; and the size that the walk over the text gives the cookies and storage must
// be what they take in the built record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "state_file/receipts.h"
#include "state_file/state_file.h"
#include "state_file/state_file_io.h"

namespace {

// The record's compact form carried inside a JSON string, as an import carries it.
uint64_t carried_bytes(const vesk::ActiveOriginStateFile& file) {
  vesk::json::TextSink sink;
  sink.begin_embedded();
  vesk::write_state_file_json(sink, file, file.source, false);
  sink.end_embedded();
  return sink.size();
}

std::string outcome(const vesk::Result<vesk::LoadedStateFile>& loaded) {
  return loaded ? vesk::state_file_pretty_json(loaded->file) : loaded.error().to_string();
}

// Whether the record's cookies and storage are what the generic reading of the whole text holds
// (of two equal keys the later).
bool built_as_generic(const vesk::ActiveOriginStateFile& file, const std::string& bytes) {
  auto whole = vesk::json::parse_value(bytes);
  if (!whole) return false;
  const auto member = [&](const std::string& key, size_t index, nlohmann::json absent) {
    if (whole->is_array()) return index < whole->size() ? (*whole)[index] : absent;
    return whole->value(key, absent);
  };
  return nlohmann::json(file.cookies) == member("cookies", 5, nlohmann::json::array()) &&
         nlohmann::json(file.localStorage) == member("localStorage", 6, nlohmann::json::object()) &&
         nlohmann::json(file.sessionStorage) ==
             member("sessionStorage", 7, nlohmann::json::object());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  if (auto loaded = vesk::load_state_file_bytes(bytes, "//?/c:/s.json", "s.json")) {
    const std::string pretty = vesk::state_file_pretty_json(loaded->file);
    auto again = vesk::load_state_file_bytes(pretty, "//?/c:/s.json", "s.json");
    if (!again || vesk::state_file_pretty_json(again->file) != pretty) __builtin_trap();
    auto compact = vesk::parse_state_file(vesk::state_file_compact_json(loaded->file));
    if (!compact || vesk::state_file_pretty_json(*compact) != pretty) __builtin_trap();
    auto receipt = vesk::new_inspection_receipt(*loaded, 1, vesk::TOOL_VERSION);
    auto read_back = vesk::parse_inspection_receipt(vesk::inspection_receipt_pretty_json(receipt));
    if (!read_back || !(*read_back == receipt)) __builtin_trap();
  }

  auto whole = vesk::parse_state_file(bytes);
  auto summary = vesk::parse_state_file_summary(bytes);
  if (whole.has_value() != summary.has_value()) __builtin_trap();
  if (whole && (vesk::state_file_counts(*whole) != summary->counts ||
                !(whole->source == summary->file.source) || whole->createdAt != summary->file.createdAt)) {
    __builtin_trap();
  }
  if (!whole && whole.error().to_string() != summary.error().to_string()) __builtin_trap();
  if (whole && !built_as_generic(*whole, bytes)) __builtin_trap();
  if (whole) {
    vesk::ActiveOriginStateFile empty = *whole;
    empty.cookies.clear();
    empty.localStorage.clear();
    empty.sessionStorage.clear();
    if (vesk::embedded_collection_bytes(bytes) != carried_bytes(*whole) - carried_bytes(empty)) {
      __builtin_trap();
    }
  }
  const auto passes = [](const vesk::LoadedStateFile&, std::string_view) -> vesk::Result<void> {
    return {};
  };
  if (outcome(vesk::load_state_file_bytes(bytes, "c", "s.json")) !=
      outcome(vesk::load_state_file_bytes(bytes, "c", "s.json", vesk::StateFileContents::kAll,
                                          passes))) {
    __builtin_trap();
  }

  if (auto receipt = vesk::parse_inspection_receipt(bytes)) {
    auto back = vesk::parse_inspection_receipt(vesk::inspection_receipt_pretty_json(*receipt));
    if (!back || !(*back == *receipt)) __builtin_trap();
  }

  if (auto reply = vesk::json::parse_value(bytes)) {
    if (auto built = vesk::state_file_from_export(std::move(*reply), "s", std::nullopt)) {
      if (!vesk::validate_state_file(*built)) __builtin_trap();
    }
  }
  return 0;
}
