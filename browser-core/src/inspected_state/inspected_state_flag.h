#pragma once
// The choice one `state load` command line makes about inspection receipts.

namespace vesk {

enum class InspectedStateChoice { None, Require, NoRequire };

/// The choice one `state load` command line makes.
using InspectedStateFlag = InspectedStateChoice;

}  // namespace vesk
