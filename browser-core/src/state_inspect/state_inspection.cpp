/*
 * Builds the inspection result for a loaded state file: the metadata value from
 * state_metadata_value plus the shown path, and, in text mode, a summary of schema, source, size
 * and counts, one line each. add_inspection_receipt is meant to run on that result afterwards. Its
 * receipt line then follows the last summary line, and its "receipt" object joins the JSON.
 */
#include "state_inspect/state_inspection.h"

#include <string>

#include "platform/platform.h"
#include "state_dir/state_listing.h"
#include "state_file/display_url.h"

namespace vesk {

nlohmann::json state_inspection_result(const LoadedStateFile& loaded, std::string_view shown,
                                       bool text_mode) {
  const ActiveOriginStateFile& f = loaded.file;
  nlohmann::json result = state_metadata_value(loaded);
  result["path"] = std::string(shown);
  // JSON mode stops here without a "text" member. A receipt added later then gets only its
  // "receipt" object and no text line.
  if (!text_mode) return result;
  std::string text = "State file: " + std::string(shown);
  text += "\nSchema: " + std::to_string(f.schemaVersion) + " " + f.kind;
  text += "\nCreated: " + std::to_string(f.createdAt);
  text += "\nOrigin: " + f.source.origin;
  text += "\nURL: " + display_url(f.source.url);
  if (f.source.profileName) text += "\nProfile: " + *f.source.profileName;
  if (f.source.sessionId) text += "\nSession: " + *f.source.sessionId;
  text += "\nSize: " + std::to_string(loaded.bytes) + " bytes";
  const StateFileCounts& n = loaded.counts;
  text += "\nCounts: " + std::to_string(n.cookies) + " cookie(s), " +
          std::to_string(n.localStorageKeys) + " localStorage key(s), " +
          std::to_string(n.sessionStorageKeys) + " sessionStorage key(s)";
  text += "\nValues: not shown by metadata-only inspect";
  result["text"] = std::move(text);
  return result;
}

void add_inspection_receipt(nlohmann::json& result, const RecordedReceipt& recorded) {
  const std::string path = platform::path_to_utf8(recorded.path);
  // The line is appended only when "text" exists and is a string, which happens only in text mode.
  // This keeps a JSON-mode result free of a text member.
  if (auto text = result.find("text"); text != result.end() && text->is_string()) {
    *text = text->get<std::string>() + "\nReceipt: recorded at " + path + " until " +
            std::to_string(recorded.receipt.expiresAt);
  }
  result["receipt"] = {
      {"expiresAt", recorded.receipt.expiresAt}, {"path", path}, {"recorded", true}};
}

}  // namespace vesk
