#pragma once
// A state file: the cookies and web storage of one page origin with the page and session they
// came from. The record, its JSON forms, the rules every state file satisfies, and the mapping
// from the extension's export result.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace vesk {

/// The largest state file accepted, in bytes (50 MiB).
inline constexpr uint64_t MAX_STATE_FILE_BYTES = 52428800;

/// The page and session a state file came from.
struct ActiveOriginStateSource {
  std::string url;     ///< the page URL without query and fragment
  std::string origin;  ///< scheme, "://" and authority of `url`
  std::optional<std::string> sessionId;
  std::optional<std::string> profileName;

  bool operator==(const ActiveOriginStateSource&) const = default;
};

/// The content of one state file, fields in the key order of every form written.
struct ActiveOriginStateFile {
  uint8_t schemaVersion = 1;
  std::string tool = "vesk-browser";
  std::string kind = "active-origin-state";
  uint64_t createdAt = 0;  ///< ms since the Unix epoch
  ActiveOriginStateSource source;
  std::vector<nlohmann::json> cookies;  ///< as the extension exported them; never looked into
  std::map<std::string, std::string> localStorage;
  std::map<std::string, std::string> sessionStorage;
};

/// Reads a state file's text: object form, or array form of its fields in order (the first five
/// required). Unknown keys are skipped; a repeated or missing key, a wrong type, a number out of
/// its field's range, or a null `cookies`, `localStorage` or `sessionStorage` fails with the
/// reader's error. Nothing is validated beyond the types. Only the record is built: the value of
/// an unknown key, or of a member that a later one of its key replaces, costs no memory once
/// it is read.
Result<ActiveOriginStateFile> parse_state_file(std::string_view text);

/// How many cookies and storage keys a state file holds.
struct StateFileCounts {
  uint64_t cookies = 0;
  uint64_t localStorageKeys = 0;    ///< distinct keys: of two equal ones the later counts
  uint64_t sessionStorageKeys = 0;

  bool operator==(const StateFileCounts&) const = default;
};
/// The counts of a whole record.
StateFileCounts state_file_counts(const ActiveOriginStateFile& file);

/// A state file read for its metadata only: the record without cookies and storage, which are
/// counted instead.
struct StateFileSummary {
  ActiveOriginStateFile file;  ///< `cookies`, `localStorage` and `sessionStorage` left empty
  StateFileCounts counts;
};
/// parse_state_file, with the same errors for every text, keeping no value of the cookies and
/// storage maps (nor of unknown keys): a file of many small values costs little more memory than
/// its text.
Result<StateFileSummary> parse_state_file_summary(std::string_view text);

/// The bytes that the cookies and the two storage maps of a state file add to its compact form
/// when that form is carried inside a JSON string, as a state import carries it: the record so
/// carried takes the bytes of the same record with the three empty, and these. `text` is the
/// file's text, which parse_state_file_summary read without error. It is walked once, keeping
/// none of its values: only a hash and a size for each member of the objects it is inside.
uint64_t embedded_collection_bytes(std::string_view text);

/// An `ActiveOriginStateSource` in object or four-element array form.
Result<ActiveOriginStateSource> parse_state_source(const json::Node& node);

/// Writes the record as JSON into `sink`, with `source` in place of its own: keys in declared
/// order, absent source fields left out, storage maps in key order, cookie objects with their
/// keys ascending; pretty (two-space indentation, no line break after the closing brace) or
/// compact (no white space at all).
void write_state_file_json(json::TextSink& sink, const ActiveOriginStateFile& file,
                           const ActiveOriginStateSource& source, bool pretty);
/// The file's bytes: the pretty form.
std::string state_file_pretty_json(const ActiveOriginStateFile& file);
/// The compact form (what a state import sends).
std::string state_file_compact_json(const ActiveOriginStateFile& file);

/// Scheme + "://" + authority of an http or https URL; nullopt when the scheme is another, the
/// authority is empty or holds white space. Byte for byte: no case folding, ports kept.
std::optional<std::string> url_origin(std::string_view url);

/// The first broken rule, in order: schemaVersion 1, tool, kind, an http(s) source URL, an
/// http(s) source origin, the origin derived from the URL equal to source.origin. Each error
/// text starts "invalid_args: ".
Result<void> validate_state_file(const ActiveOriginStateFile& file);

/// Builds a state file from the result of the extension's ["state","export"] (taken over): its
/// `source` (URL reduced by display_url; session id and profile name from the caller, the
/// reply's own dropped), `cookies` when it is an array, and the two storage maps; createdAt is
/// now. Errors: "state export omitted source", "state export source was invalid",
/// "state export localStorage was invalid", "state export sessionStorage was invalid" (over the
/// reader's error), or validate_state_file's.
Result<ActiveOriginStateFile> state_file_from_export(nlohmann::json reply, std::string session_id,
                                                     std::optional<std::string> profile_name);

}  // namespace vesk
