/*
 * Tests the directory scan and its text rendering on real files made by the fixture. It covers a
 * missing folder, the shape of one entry, which files are skipped, and newest-first ordering. It
 * also checks that links are not followed and how undecodable names are shown. The name matcher is
 * checked on plain JSON entries, with no disk involved.
 */
#include "state_dir/state_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "state_dir/state_names.h"
#include "support/state_dir_fixture.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using StateListing = testing::StateDirTest;

// Collects each entry's "fileName" in result order, so an ordering test compares a single list.
std::vector<std::string> names(const std::vector<StateListEntry>& entries) {
  std::vector<std::string> out;
  for (const StateListEntry& e : entries) out.push_back(e.value["fileName"].get<std::string>());
  return out;
}

TEST_F(StateListing, MissingFolderIsAnEmptyListAndAFileInItsPlaceAnError) {
  auto none = scan_state_directory();
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(state_list_text(*none), "No state files found in .vesk-state.");

  // A file where the folder should be passes the existence check but cannot be listed, so the scan
  // fails with the read-error prefix.
  put(".vesk-state", "not a folder");
  auto file = scan_state_directory();
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().to_string().starts_with("failed to read .vesk-state: ")) << file.error().to_string();
}

TEST_F(StateListing, EntryDescribesTheFileWithoutItsValues) {
  ActiveOriginStateFile file;
  file.createdAt = 1700000000000;
  // The URL carries a query and fragment, and the stored values carry recognisable texts;
  // comparing the whole entry shows that none of them appear in it.
  file.source = {"https://a.example/p?token=secret#f", "https://a.example", "s-9", "Work"};
  file.cookies = {json{{"value", "cookie-secret"}}, json::object()};
  file.localStorage = {{"k1", "storage-secret"}, {"k2", "v"}};
  file.sessionStorage = {{"s", "v"}};
  const std::string bytes = state_file_pretty_json(file);
  put(state_dir_path("Login.Page.json"), bytes);

  auto entries = scan_state_directory();
  ASSERT_TRUE(entries) << entries.error().to_string();
  ASSERT_EQ(entries->size(), 1u);
  json value = (*entries)[0].value;
  ASSERT_TRUE(value.contains("modifiedAt"));
  EXPECT_TRUE(value["modifiedAt"].is_number_unsigned());
  // "modifiedAt" depends on the clock of the write, so only its type is checked before it is
  // dropped from the comparison.
  value.erase("modifiedAt");
  // Only the final ".json" is stripped from the name, and "bytes" equals the size of the written
  // text.
  const json expected = {
      {"name", "Login.Page"},
      {"fileName", "Login.Page.json"},
      {"path", state_dir_path("Login.Page.json")},
      {"schemaVersion", 1},
      {"kind", "active-origin-state"},
      {"createdAt", 1700000000000},
      {"source",
       {{"origin", "https://a.example"},
        {"displayUrl", "https://a.example/p"},
        {"profileName", "Work"},
        {"sessionId", "s-9"}}},
      {"counts", {{"cookies", 2}, {"localStorageKeys", 2}, {"sessionStorageKeys", 1}}},
      {"bytes", bytes.size()},
  };
  EXPECT_EQ(value, expected);
  EXPECT_EQ((*entries)[0].file, fs::path(".vesk-state") / "Login.Page.json");
  EXPECT_EQ(state_list_text(*entries),
            "1 state file(s) in .vesk-state:\n- Login.Page profile=Work origin=https://a.example path=" +
                state_dir_path("Login.Page.json"));
}

TEST_F(StateListing, OnlyValidJsonStateFilesAreListedNewestFirst) {
  put(state_dir_path("b.json"), state_text(5));
  // "a" and "b" share createdAt 5, so they keep listing order; "new" (9) comes first and "zero"
  // (0) last.
  put(state_dir_path("a.json"), state_text(5));  // same age: listing order (by name)
  put(state_dir_path("new.json"), state_text(9, "Work"));
  put(state_dir_path("zero.json"), state_text(0));
  // Skipped without a word:
  put(state_dir_path("notes.txt"), state_text(1));
  // Upper-case ".JSON" fails the case-sensitive extension test, and ".json" alone has no extension
  // at all.
  put(state_dir_path("upper.JSON"), state_text(1));
  put(state_dir_path(".json"), state_text(1));
  put(state_dir_path("broken.json"), "{");
  // A state whose source URL uses ftp does not open, so it is skipped like the malformed and
  // binary files.
  put(state_dir_path("ftp.json"), state_text(1, std::nullopt, "ftp://a.example"));
  put(state_dir_path("bom.json"), "\xEF\xBB\xBF" + state_text(1));
  put(state_dir_path("binary.json"), std::string("\x00\xff\xfe", 3));
  // A folder whose name ends in ".json" is not a regular file, so it is skipped as well.
  ASSERT_TRUE(platform::create_dirs(".vesk-state/folder.json"));
  put(".vesk-state/sub/deep.json", state_text(1));  // sub-folders are not entered

  auto entries = scan_state_directory();
  ASSERT_TRUE(entries) << entries.error().to_string();
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"new.json", "a.json", "b.json", "zero.json"}));
  EXPECT_EQ(state_list_text(*entries),
            "4 state file(s) in .vesk-state:\n"
            "- new profile=Work origin=https://a.example path=" + state_dir_path("new.json") + "\n"
            "- a origin=https://a.example path=" + state_dir_path("a.json") + "\n"
            "- b origin=https://a.example path=" + state_dir_path("b.json") + "\n"
            "- zero origin=https://a.example path=" + state_dir_path("zero.json"));
}

TEST_F(StateListing, LinksAreNeverFollowedAndOddNamesListEmpty) {
  if (native_path_syntax() == PathSyntax::kWindows) {
    GTEST_SKIP() << "links and undecodable names are made with POSIX calls here";
  }
  put("outside/real.json", state_text(3));
  put("outside/inner/x.json", state_text(3));
  ASSERT_TRUE(platform::create_dirs(".vesk-state"));
  fs::create_symlink(fs::absolute("outside/real.json"), ".vesk-state/link.json");
  fs::create_directory_symlink(fs::absolute("outside/inner"), ".vesk-state/dirlink.json");
  // Links to a file, to a folder and to nothing are all skipped because they are links, whatever
  // their targets hold.
  fs::create_symlink("missing", ".vesk-state/dangling.json");
  put(".vesk-state/odd\xff.json", state_text(4));

  auto entries = scan_state_directory();
  ASSERT_TRUE(entries) << entries.error().to_string();
  ASSERT_EQ(entries->size(), 1u);
  const json& odd = (*entries)[0].value;
  // The undecodable name yields empty "name" and "fileName", while "path" is still text with the
  // bad byte shown in another form.
  EXPECT_EQ(odd["name"], "");
  EXPECT_EQ(odd["fileName"], "");
  EXPECT_EQ(odd["path"], ".vesk-state/odd\xEF\xBF\xBD.json");
  // The entry's raw path keeps the original byte, so the file can still be opened or removed.
  EXPECT_EQ((*entries)[0].file, fs::path(".vesk-state/odd\xff.json"));
}

TEST(StateEntryMatches, NameFileNameOrProfileExactly) {
  const json entry = {{"name", "login"}, {"fileName", "login.json"},
                      {"source", {{"profileName", "Work"}}}};
  for (std::string_view name : {"login", "login.json", "Work"}) {
    EXPECT_TRUE(state_entry_matches(entry, name)) << name;
  }
  // Matching is exact: case differs, a directory path is not a name, and "login." keeps its dot.
  for (std::string_view name : {"Login", "work", ".vesk-state/login.json", "login.", ""}) {
    EXPECT_FALSE(state_entry_matches(entry, name)) << name;
  }
  // A non-text "name" and a "source" that is not an object both fail to match.
  EXPECT_FALSE(state_entry_matches(json{{"name", 1}, {"source", "Work"}}, "Work"));
  // An empty argument matches an entry whose name is empty, as undecodable file names produce.
  EXPECT_TRUE(state_entry_matches(json{{"name", ""}}, ""));
}

}  // namespace
}  // namespace vesk
