/*
 * Checks the built-in compatibility document and the reader of its top-level "unsupportedRoots"
 * array. The first test parses the document with nlohmann::json and checks that every root it
 * lists passes is_unavailable_word, while near misses fail. The second test feeds a table of
 * documents to read_unsupported_roots<4, 32>. It checks which error wins when several faults meet:
 * invalid JSON first, then a missing array, then a non-string element. On success it compares the
 * words read and checks that the unsized call reports the same count and byte total.
 */
#include "cli/compatibility_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vesk::cli {
namespace {

using Words = std::vector<std::string>;

// The words the build took from the built-in document are those a JSON parser finds there.
TEST(CompatibilityDocument, ItsUnsupportedRootsAreTheUnavailableWords) {
  const auto document = nlohmann::json::parse(compatibility_document());
  const auto& roots = document.at("unsupportedRoots");
  // The exact count pins the document's size, so adding or removing a root means changing this
  // number.
  ASSERT_EQ(roots.size(), 20u);
  for (const auto& word : roots) EXPECT_TRUE(is_unavailable_word(word.get<std::string>())) << word;
  // These near misses fail: a case change, a prefix, an extra letter, a leading space, the empty
  // word, the member's own name and unrelated words. The match is therefore exact and
  // case-sensitive.
  for (const char* word : {"", "PDF", "pd", "pdfx", " pdf", "get", "batch", "unsupportedRoots",
                           "roots", "connectx", "zzz", "a"}) {
    EXPECT_FALSE(is_unavailable_word(word)) << word;
  }
}

TEST(CompatibilityDocument, TheReaderTakesTheTopLevelArrayAndRefusesABrokenDocument) {
  struct Case {
    std::string document;
    RootsError error;
    Words words;
  };
  // 128 nested arrays count as invalid JSON, while 127 parse and fail only for lacking the member,
  // so the reader's depth limit lies between them. A duplicated member name, a lone surrogate, a
  // raw tab and a bad escape are all invalid JSON, not other errors.
  const std::vector<Case> cases = {
      {R"({"unsupportedRoots": ["tap", "pdf"]})", RootsError::kNone, {"tap", "pdf"}},
      {R"( {"n": -1.5e+3, "z": 0, "b": [true, false, null, {}], "unsupportedRoots": []} )",
       RootsError::kNone,
       {}},
      // Only the top-level member counts, as the JSON reader reads its name.
      {R"({"a": {"unsupportedRoots": [1]}, "unsupported\u0052oots": ["x"]})", RootsError::kNone,
       {"x"}},
      {R"({"unsupportedRoots": ["t\u0061p", "\"q\"\\\/", "\ud83d\ude00\u00e9"]})",
       RootsError::kNone,
       {"tap", "\"q\"\\/", "\xF0\x9F\x98\x80\xC3\xA9"}},
      // Invalid JSON comes first, whatever else is wrong.
      {"", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": ["x"],})", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": ["x"]} x)", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": [1], "n": 01})", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": [5], "n": -})", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": ["\ud83d"]})", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": ["\x"]})", RootsError::kInvalidJson, {}},
      {"{\"unsupportedRoots\": [\"a\tb\"]}", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": ["x"], "unsupportedRoots": ["y"]})", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": ["x")", RootsError::kInvalidJson, {}},
      {R"({"unsupportedRoots": tru})", RootsError::kInvalidJson, {}},
      {std::string(128, '[') + std::string(128, ']'), RootsError::kInvalidJson, {}},
      // Then a missing array.
      {std::string(127, '[') + std::string(127, ']'), RootsError::kNoRootsArray, {}},
      {R"({"roots": [1]})", RootsError::kNoRootsArray, {}},
      {R"({"unsupportedRoots": "pdf"})", RootsError::kNoRootsArray, {}},
      {R"(["unsupportedRoots"])", RootsError::kNoRootsArray, {}},
      // Then an element that is no string.
      {R"({"unsupportedRoots": ["pdf", 5]})", RootsError::kEntryNotString, {}},
      {R"({"unsupportedRoots": [["pdf"]]})", RootsError::kEntryNotString, {}},
  };
  for (const Case& c : cases) {
    const auto read = read_unsupported_roots<4, 32>(c.document);
    EXPECT_EQ(read.error, c.error) << c.document;
    // Words and sizes mean something only when the read succeeded, so failing cases stop after the
    // error check.
    if (read.error != RootsError::kNone) continue;
    Words words;
    // Indices below read.count are the only ones compared; word(i) gives the i-th string in
    // document order.
    for (size_t i = 0; i < read.count; ++i) words.emplace_back(read.word(i));
    EXPECT_EQ(words, c.words) << c.document;
    // A read with no room gives the sizes that hold the words.
    const auto sizes = read_unsupported_roots(c.document);
    EXPECT_EQ(sizes.count, read.count) << c.document;
    EXPECT_EQ(sizes.bytes, read.bytes) << c.document;
  }
}

}  // namespace
}  // namespace vesk::cli
