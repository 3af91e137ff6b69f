#include "cli/compatibility_document.h"

namespace vesk::cli {

std::string_view compatibility_document() {
  return R"json({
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
}

}  // namespace vesk::cli
