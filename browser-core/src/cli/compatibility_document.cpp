/*
 * Embeds the compatibility JSON as a constant and reads the unavailable command words out of its
 * "unsupportedRoots" array at compile time. read_unsupported_roots runs twice: a first call with
 * no room gives the word count and total byte length, which size the second call that stores the
 * words. The static_asserts stop the build when the document is not JSON, lacks the array, or
 * holds an entry that is not a string. The words are sorted once, so is_unavailable_word is a
 * binary search with no parsing at run time.
 */
#include "cli/compatibility_document.h"

#include <algorithm>

namespace vesk::cli {
namespace {

// Only the top-level "unsupportedRoots" array is read here; the "roots" entries are not checked
// against it. So adding a word to that array alone is enough to make is_unavailable_word refuse
// it.
constexpr std::string_view kDocument = R"json({
  "schemaVersion": 1,
  "source": {
    "compatibilityMatrix": "docs/command-compatibility.md",
    "package": "corvane",
    "version": "0.12.14",
    "sourceCommit": "4f1c2a9d7e3b5c6a8d0e1f2a3b4c5d6e7f8a9b0c"
  },
  "unsupportedRoots": [
    "connect",
    "console",
    "dashboard",
    "device",
    "diff",
    "errors",
    "highlight",
    "install",
    "network",
    "pdf",
    "profiler",
    "pushstate",
    "react",
    "record",
    "stream",
    "swipe",
    "tap",
    "trace",
    "upgrade",
    "vitals"
  ],
  "roots": [
    {
      "root": "connect",
      "itemIds": [
        "connect"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/connect.md"
      ]
    },
    {
      "root": "console",
      "itemIds": [
        "console"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/console.md"
      ]
    },
    {
      "root": "dashboard",
      "itemIds": [
        "dashboard"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/dashboard.md"
      ]
    },
    {
      "root": "device",
      "itemIds": [
        "device"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/device.md"
      ]
    },
    {
      "root": "diff",
      "itemIds": [
        "diff"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/diff.md"
      ]
    },
    {
      "root": "errors",
      "itemIds": [
        "errors"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/errors.md"
      ]
    },
    {
      "root": "highlight",
      "itemIds": [
        "highlight"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/highlight.md"
      ]
    },
    {
      "root": "install",
      "itemIds": [
        "install"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/install.md"
      ]
    },
    {
      "root": "network",
      "itemIds": [
        "network"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/network.md"
      ]
    },
    {
      "root": "pdf",
      "itemIds": [
        "pdf"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/pdf.md"
      ]
    },
    {
      "root": "profiler",
      "itemIds": [
        "profiler"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/profiler.md"
      ]
    },
    {
      "root": "pushstate",
      "itemIds": [
        "pushstate"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/pushstate.md"
      ]
    },
    {
      "root": "react",
      "itemIds": [
        "react"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/react.md"
      ]
    },
    {
      "root": "record",
      "itemIds": [
        "record"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/record.md"
      ]
    },
    {
      "root": "stream",
      "itemIds": [
        "stream"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/stream.md"
      ]
    },
    {
      "root": "swipe",
      "itemIds": [
        "swipe"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/swipe.md"
      ]
    },
    {
      "root": "tap",
      "itemIds": [
        "tap"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/tap.md"
      ]
    },
    {
      "root": "trace",
      "itemIds": [
        "trace"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/trace.md"
      ]
    },
    {
      "root": "upgrade",
      "itemIds": [
        "upgrade"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/upgrade.md"
      ]
    },
    {
      "root": "vitals",
      "itemIds": [
        "vitals"
      ],
      "ownerEpics": [
        "firefox-webextension-parity"
      ],
      "dispositions": [
        "not_available"
      ],
      "sourcePaths": [
        "docs/commands/vitals.md"
      ]
    }
  ]
})json";

// The document is read here, when the program is built; a broken one stops the build.
constexpr auto kSizes = read_unsupported_roots(kDocument);
// There is one assert per error kind so that a failed build names the problem; kNone passes all
// three.
static_assert(kSizes.error != RootsError::kInvalidJson, "invalid unsupported roots json");
static_assert(kSizes.error != RootsError::kNoRootsArray,
              "unsupported roots json must contain unsupportedRoots array");
static_assert(kSizes.error != RootsError::kEntryNotString,
              "unsupportedRoots entries must be strings");
// The sizes come from the first read of the same text, so the second read has room for every word
// and none is cut short. With the 20 words listed, count is 20 and bytes is the sum of their
// lengths, with "connect" and "console" adding 7 each.
constexpr auto kRoots = read_unsupported_roots<kSizes.count, kSizes.bytes>(kDocument);

// Sorted, for a binary search.
constexpr auto kUnavailableWords = [] {
  // The views point into kRoots.text, an object with static storage, so they stay valid for the
  // whole run.
  std::array<std::string_view, kRoots.count> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = kRoots.word(i);
  // Sorting is needed because document order does not have to be sorted; string_view compares
  // bytes, so the order, and any lookup, is case-sensitive.
  std::ranges::sort(words);
  return words;
}();

}  // namespace

// Returns the whole embedded text, including the members this file never reads.
std::string_view compatibility_document() { return kDocument; }

// Only an exact byte match counts, so "PDF" or "pdf " is not found while "pdf" is.
bool is_unavailable_word(std::string_view word) {
  return std::ranges::binary_search(kUnavailableWords, word);
}

}  // namespace vesk::cli
