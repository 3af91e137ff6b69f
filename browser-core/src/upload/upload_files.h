#pragma once
// The local files of an upload: read within fixed limits, described by their identities (which a
// pending confirmation keeps and its replay compares), and turned into the payloads that travel
// inside the request.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "json/json_reader.h"

namespace vesk {

/// The largest upload file, by the size the file system reports before reading.
inline constexpr uint64_t kMaxUploadFileBytes = 524'288;
/// The most bytes all files of one upload may hold together.
inline constexpr uint64_t kMaxUploadTotalBytes = 524'288;

/// What one file was when it was read.
struct UploadFileIdentity {
  std::string path;            ///< as the user gave it
  std::string canonical_path;  ///< the opened file's final path, links resolved
  std::string name;            ///< the last component of `path`
  uint64_t size = 0;           ///< bytes read
  std::string sha256;          ///< of the bytes read, lowercase hex
  bool operator==(const UploadFileIdentity&) const = default;
};

/// One file as sent. Its bytes go into the request as Base64 text when the request's line is
/// written, so they are never held as Base64 on their own.
struct UploadFilePayload {
  std::string name;
  std::string mime_type;
  uint64_t size = 0;
  std::string sha256;
  std::string bytes;
};

/// A file read for upload: its identity and its bytes.
struct UploadFileRead {
  UploadFileIdentity identity;
  std::string bytes;
};

/// The files of one upload as sent, with their identities and their total size.
struct UploadPayloads {
  std::vector<UploadFilePayload> payloads;
  std::vector<UploadFileIdentity> identities;
  uint64_t total = 0;
};

/// The MIME type sent for a file name, by its extension (after the last dot, unless that dot is
/// the name's first character), compared in ASCII lower case; "application/octet-stream" for
/// any other extension or none.
std::string_view upload_mime_type(std::string_view name);

/// The running total with one more file's size; fails when the sum overflows or passes
/// `kMaxUploadTotalBytes`.
Result<uint64_t> add_upload_size(uint64_t total, uint64_t size);

/// Reads one upload file: a regular file (links followed) of at most `kMaxUploadFileBytes`, whose
/// length must not change while it is read. Every error is "invalid_args: ..." naming the path.
Result<UploadFileRead> read_upload_file(std::string_view path);

/// The identities of the files, with every check and limit of `upload_file_payloads`.
Result<std::vector<UploadFileIdentity>> upload_file_identities(std::span<const std::string> paths);

/// Reads every file in order into its payload; the first failure ends the whole call.
Result<UploadPayloads> upload_file_payloads(std::span<const std::string> paths);

/// Nothing when both lists hold the same identities in the same order; otherwise "invalid_args:
/// upload file changed since confirmation; rerun the upload command".
Result<void> verify_upload_identities(std::span<const UploadFileIdentity> recorded,
                                      std::span<const UploadFileIdentity> fresh);

/// {"canonicalPath", "name", "path", "sha256", "size"}.
nlohmann::json upload_file_identity_to_value(const UploadFileIdentity& identity);
/// An identity as an object of its five keys, or an array of the five in order.
Result<UploadFileIdentity> read_upload_file_identity(const json::Node& node);

/// The metadata of a pending upload confirmation: {"uploadFiles": [identity, ...]}.
nlohmann::json upload_metadata(std::span<const UploadFileIdentity> identities);
/// The identities that a pending upload's metadata recorded. Errors: "invalid_args: pending
/// upload confirmation is missing file metadata" / "... missing uploadFiles metadata" / "...
/// metadata is malformed" over the reader's message.
Result<std::vector<UploadFileIdentity>> upload_identities_from_metadata(
    const std::optional<nlohmann::json>& metadata);

}  // namespace vesk
