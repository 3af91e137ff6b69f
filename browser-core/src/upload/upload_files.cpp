/*
 * Reads, limits and describes the local files of an upload. `read_upload_files` walks the paths in
 * order through `read_upload_file`, which checks kind, size and name and reads the bytes. The walk
 * keeps a running total via `add_upload_size` and passes each result to a callback.
 * `upload_file_identities` keeps only the identities, while `upload_file_payloads` keeps the
 * payloads, identities and total. Identities go to and from JSON metadata for a pending
 * confirmation, and a replay compares a fresh read against them with `verify_upload_identities`.
 */
#include "upload/upload_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/json_value_node.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace vesk {
namespace {

// One extension-to-type pair; the extensions are stored in lower case because lookups lower the
// name's extension first.
struct MimeRow {
  std::string_view extension;
  std::string_view mime_type;
};

// Searched linearly in row order; any extension not listed falls back to `kOctetStream`.
constexpr std::array<MimeRow, 11> kMimeTable = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"json", "application/json"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"csv", "text/csv"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"pdf", "application/pdf"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

// Reads the files in order under the total limit, handing each to `take`; an empty list and the
// first failure end it.
template <class Take>
Result<uint64_t> read_upload_files(std::span<const std::string> paths, Take take) {
  // An empty list is refused before any file is touched.
  if (paths.empty()) return fail("invalid_args: upload requires at least one file");
  uint64_t total = 0;
  for (const std::string& path : paths) {
    auto file = read_upload_file(path);
    if (!file) return fail(std::move(file.error()));
    // The total is checked after each file, so a file that pushes it past the limit fails before
    // `take` receives it.
    auto sum = add_upload_size(total, file->identity.size);
    if (!sum) return fail(std::move(sum.error()));
    total = *sum;
    take(std::move(*file));
  }
  return total;
}

// Keeps the reader's message as the cause under the fixed context, giving "... metadata is
// malformed: <cause>".
std::unexpected<Error> malformed_metadata(Error cause) {
  return fail(std::move(cause).context("invalid_args: pending upload confirmation metadata is malformed"));
}

}  // namespace

// Examples: ".hidden.txt" finds the second dot and gives "txt", then text/plain. ".profile" has
// its only dot first, and "trailing." leaves an empty extension. "archive.tar.gz" gives "gz",
// which is not listed. All three get octet-stream.
std::string_view upload_mime_type(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kOctetStream;
  const std::string_view extension = name.substr(dot + 1);
  // A non-UTF-8 extension is not lowered or looked up at all.
  if (!is_valid_utf8(extension)) return kOctetStream;
  const std::string lower = ascii_lower(extension);
  for (const MimeRow& row : kMimeTable) {
    if (row.extension == lower) return row.mime_type;
  }
  return kOctetStream;
}

Result<uint64_t> add_upload_size(uint64_t total, uint64_t size) {
  // Checking `size > max - total` finds overflow without performing the wrapping addition. For
  // example, total = max with size 1, or total 1 with size max, both fail here.
  if (size > std::numeric_limits<uint64_t>::max() - total) {
    return fail("invalid_args: upload file sizes overflowed");
  }
  total += size;
  // Exactly `kMaxUploadTotalBytes` passes. For example, 300000 + 300000 = 600000 fails with that
  // sum in the message.
  if (total > kMaxUploadTotalBytes) {
    return fail("invalid_args: upload file payload is too large (" + std::to_string(total) +
                " bytes; max " + std::to_string(kMaxUploadTotalBytes) + ")");
  }
  return total;
}

Result<UploadFileRead> read_upload_file(std::string_view path) {
  // The path exactly as given is used in every message and becomes the identity's `path`.
  const std::string shown(path);
  const std::filesystem::path file = platform::path_from_utf8(path);
  // A lookup failure keeps the platform error as its cause (for example its OS code) under the
  // not-found context.
  auto info = platform::file_info(file);
  if (!info) {
    return fail(std::move(info.error()).context("invalid_args: upload file not found: " + shown));
  }
  if (info->kind != platform::FileKind::kFile) {
    return fail("invalid_args: upload path is not a file: " + shown);
  }
  // The per-file limit is judged on the reported size, so an oversized file is refused without
  // reading it.
  if (info->size > kMaxUploadFileBytes) {
    return fail("invalid_args: upload file is too large (" + std::to_string(info->size) +
                " bytes; max " + std::to_string(kMaxUploadFileBytes) + ")");
  }
  // The resolved final path becomes `canonical_path`, so a replay notices when the given path now
  // leads elsewhere.
  auto canonical = platform::final_path(file);
  if (!canonical) {
    return fail(
        std::move(canonical.error()).context("invalid_args: failed to resolve upload file " + shown));
  }
  // The name comes from the given path, not the resolved one, so a link is sent under its own
  // name.
  const std::filesystem::path name = file.filename();
  if (name.empty() || name == "." || name == "..") {
    return fail("invalid_args: upload file path must have a basename");
  }
  // Read no more than the size seen above: a file that grew since fails as changed.
  auto bytes = platform::read_file(file, {.follow_links = true, .max_bytes = info->size});
  // Reading past the cap and a short read both mean the length no longer matches `info->size`.
  if ((!bytes && bytes.error().os_code() == platform::kFileTooLarge) ||
      (bytes && bytes->size() != info->size)) {
    return fail("invalid_args: upload file changed while reading: " + shown);
  }
  // Any other read failure keeps its platform error as the cause.
  if (!bytes) {
    return fail(std::move(bytes.error()).context("invalid_args: failed to read upload file " + shown));
  }
  // `size` and `sha256` describe the bytes actually read, which the checks above have tied to the
  // reported size.
  UploadFileIdentity identity{shown, platform::path_to_utf8(*canonical), platform::path_to_utf8(name),
                              bytes->size(), platform::sha256_hex(*bytes)};
  return UploadFileRead{std::move(identity), std::move(*bytes)};
}

// The same walk as the payloads, with the same limits, but the bytes of each file are dropped
// after hashing.
Result<std::vector<UploadFileIdentity>> upload_file_identities(std::span<const std::string> paths) {
  std::vector<UploadFileIdentity> identities;
  auto total = read_upload_files(
      paths, [&](UploadFileRead file) { identities.push_back(std::move(file.identity)); });
  if (!total) return fail(std::move(total.error()));
  return identities;
}

Result<UploadPayloads> upload_file_payloads(std::span<const std::string> paths) {
  UploadPayloads out;
  // The payload copies name, size and hash out of `file.identity` before that identity is moved.
  // Reversing the two push_backs would copy from a moved-from identity.
  auto total = read_upload_files(paths, [&](UploadFileRead file) {
    const UploadFileIdentity& id = file.identity;
    out.payloads.push_back(UploadFilePayload{id.name, std::string(upload_mime_type(id.name)),
                                             id.size, id.sha256, std::move(file.bytes)});
    out.identities.push_back(std::move(file.identity));
  });
  if (!total) return fail(std::move(total.error()));
  // The total is set only after every file has been read within the limits.
  out.total = *total;
  return out;
}

Result<void> verify_upload_identities(std::span<const UploadFileIdentity> recorded,
                                      std::span<const UploadFileIdentity> fresh) {
  // `std::ranges::equal` also compares lengths, and the defaulted `==` compares all five fields. A
  // reordered, shorter, longer or altered list fails alike.
  if (!std::ranges::equal(recorded, fresh)) {
    return fail("invalid_args: upload file changed since confirmation; rerun the upload command");
  }
  return {};
}

// nlohmann::json's default object keeps keys sorted, so the dump order is canonicalPath, name,
// path, sha256, size whatever the order here.
nlohmann::json upload_file_identity_to_value(const UploadFileIdentity& identity) {
  return nlohmann::json{{"path", identity.path},
                        {"canonicalPath", identity.canonical_path},
                        {"name", identity.name},
                        {"size", identity.size},
                        {"sha256", identity.sha256}};
}

// The order of the `required` calls is the order of an array record's elements, as the array-form
// test shows.
Result<UploadFileIdentity> read_upload_file_identity(const json::Node& node) {
  UploadFileIdentity identity;
  json::RecordReader reader("struct UploadFileIdentity");
  reader.required("path", identity.path)
      .required("canonicalPath", identity.canonical_path)
      .required("name", identity.name)
      .required("size", identity.size)
      .required("sha256", identity.sha256);
  if (auto ok = reader.read(node); !ok) return fail(std::move(ok.error()));
  return identity;
}

nlohmann::json upload_metadata(std::span<const UploadFileIdentity> identities) {
  nlohmann::json files = nlohmann::json::array();
  for (const UploadFileIdentity& identity : identities) {
    files.push_back(upload_file_identity_to_value(identity));
  }
  return nlohmann::json{{"uploadFiles", std::move(files)}};
}

Result<std::vector<UploadFileIdentity>> upload_identities_from_metadata(
    const std::optional<nlohmann::json>& metadata) {
  // An absent record, a non-object and an object without the key each get their own message.
  if (!metadata) return fail("invalid_args: pending upload confirmation is missing file metadata");
  if (!metadata->is_object() || !metadata->contains("uploadFiles")) {
    return fail("invalid_args: pending upload confirmation is missing uploadFiles metadata");
  }
  // The value is converted to a reader node so that type errors carry the reader's wording.
  const json::Node files = json_node_from_value(metadata->at("uploadFiles"));
  if (files.kind != json::Kind::kArray) {
    return malformed_metadata(json::invalid_type(files, "a sequence"));
  }
  std::vector<UploadFileIdentity> identities;
  // The first malformed entry ends the parse. An empty array yields an empty list without error.
  for (const json::Node& item : files.items) {
    auto identity = read_upload_file_identity(item);
    if (!identity) return malformed_metadata(std::move(identity.error()));
    identities.push_back(std::move(*identity));
  }
  return identities;
}

}  // namespace vesk
