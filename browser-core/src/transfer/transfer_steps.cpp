/*
 * Applies finished chunked transfers to an extension response. Each step reads a TransferMeta,
 * takes the named transfer from the table (the take checks it and removes it) and then uses the
 * bytes. replace_large_result takes the lock itself, parses the bytes as JSON and swaps in the
 * whole result. materialize_screenshots walks the tree and writes each screenshot to its path,
 * with the lock held by the caller.
 */
#include "transfer/transfer_steps.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "json/json_reader.h"
#include "platform/platform.h"
#include "json/json_value_node.h"

namespace vesk {

Result<TransferMeta> read_transfer_meta(const nlohmann::json& value) {
  TransferMeta meta;
  json::RecordReader reader("struct TransferMeta");
  reader.required("transferId", meta.transferId)
      .required("mimeType", meta.mimeType)
      .required("byteLength", meta.byteLength)
      .required("sha256", meta.sha256);
  if (auto r = reader.read(json_node_from_value(value)); !r) return fail(std::move(r.error()));
  return meta;
}

Result<void> replace_large_result(nlohmann::json& result, LockedTransfers& transfers) {
  // Only the top level is examined; a nested "largeResult" is left alone.
  if (!result.is_object()) return {};
  auto it = result.find("largeResult");
  if (it == result.end()) return {};
  auto meta = read_transfer_meta(*it);
  if (!meta) {
    return fail(std::move(meta.error()).context("invalid large result transfer metadata from extension"));
  }
  Result<std::string> bytes;
  {
    // The lock covers only the take, so parsing runs after other threads can reach the table
    // again.
    std::lock_guard guard(transfers.lock);
    bytes = take_transfer(transfers.table, *meta);
  }
  if (!bytes) return fail(std::move(bytes.error()));
  auto value = json::parse_value(*bytes, json::kReplaceLoneSurrogates);
  if (!value) return fail(std::move(value.error()).context("large result was not valid JSON"));
  result = std::move(*value);
  return {};
}

namespace {

Result<void> write_screenshot(nlohmann::json& object, TransferTable& transfers) {
  // The caller found the key, so operator[] adds nothing here; a null or malformed value fails the
  // read.
  auto meta = read_transfer_meta(object["screenshot"]);
  if (!meta) {
    return fail(std::move(meta.error()).context("invalid screenshot transfer metadata from extension"));
  }
  // The transfer is taken before the path is checked, so a missing path still consumes it.
  auto bytes = take_transfer(transfers, *meta);
  if (!bytes) return fail(std::move(bytes.error()));
  auto path_it = object.find("screenshotPath");
  if (path_it == object.end() || !path_it->is_string()) {
    return fail("extension response omitted screenshotPath");
  }
  const std::string path_text = path_it->get<std::string>();
  const auto path = platform::path_from_utf8(path_text);
  if (path.has_parent_path()) {
    if (auto r = platform::create_dirs(path.parent_path()); !r) return r;
  }
  if (auto r = platform::replace_file(path, *bytes); !r) return r;
  // The "screenshot" key stays in the object.
  object["text"] = "Screenshot written to " + path_text;
  return {};
}

}  // namespace

Result<void> materialize_screenshots(nlohmann::json& value, TransferTable& transfers) {
  if (value.is_object()) {
    if (value.contains("screenshot")) {
      if (auto r = write_screenshot(value, transfers); !r) return r;
    }
    for (auto& [key, child] : value.items()) {
      if (auto r = materialize_screenshots(child, transfers); !r) return r;
    }
  } else if (value.is_array()) {
    for (auto& child : value) {
      if (auto r = materialize_screenshots(child, transfers); !r) return r;
    }
  }
  return {};
}

}  // namespace vesk
