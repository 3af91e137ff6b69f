#pragma once
// What the state end-to-end tests share: a saved state file, the extension's scripted answers to
// "state export" and "state import", and a host under the fake extension that plays them.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_extension_driver.h"
#include "support/program_run.h"

namespace vesk::state_test {

/// A state file as stored: a page URL with a query and fragment, a cookie whose keys are out of
/// order, and a top-level key that the record does not declare.
inline const std::string kStateFile = R"({
  "schemaVersion": 1, "tool": "vesk-browser", "kind": "active-origin-state",
  "createdAt": 1700000000000,
  "source": {"url": "https://app.test/dash?tab=2#top", "origin": "https://app.test",
             "sessionId": "old-session", "profileName": null},
  "cookies": [{"name": "sid", "domain": "app.test", "value": "s1"}],
  "localStorage": {"theme": "dark"},
  "extra": true
})";

/// What the import sends for `kStateFile`.
inline const std::string kCompactStateFile =
    R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state",)"
    R"("createdAt":1700000000000,"source":{"url":"https://app.test/dash","origin":"https://app.test",)"
    R"("sessionId":"old-session"},"cookies":[{"domain":"app.test","name":"sid","value":"s1"}],)"
    R"("localStorage":{"theme":"dark"},"sessionStorage":{}})";

/// Two warning objects that the extension adds to its import result.
inline nlohmann::json extension_warnings() {
  return nlohmann::json::array({{{"code", "EXT_A"}, {"feature", "import"}, {"message", "a"}},
                                {{"code", "EXT_B"}, {"feature", "import"}, {"message", "b"}}});
}

/// A reply rule of the fake extension's script: requests whose first word is `command`.
inline nlohmann::json reply(const std::string& command, nlohmann::json respond) {
  return {{"match", {{"command", command}}},
          {"actions", nlohmann::json::array({{{"respond", std::move(respond)}}})}};
}

/// The import's answer: one cookie set, the page reloaded, the two warnings.
inline nlohmann::json import_reply() {
  return reply("state", {{"ok", true},
                         {"result",
                          {{"cookiesSet", 1}, {"reloaded", true}, {"warnings", extension_warnings()}}}});
}

/// A script of reply rules, with heartbeats that keep the session live however slowly a test runs.
inline nlohmann::json script(nlohmann::json replies) {
  return {{"heartbeat_ms", 2000}, {"replies", std::move(replies)}};
}

/// One host under the fake extension playing `script`; the session is live once it is built.
class Browser : public testing::FakeExtension {
 public:
  Browser(const std::filesystem::path& root, const nlohmann::json& script)
      : FakeExtension({.script = script, .script_dir = root, .env = testing::isolated_env(root)}) {}
};

}  // namespace vesk::state_test
