#pragma once
// A pending confirmation record that is live for the next minute.

#include <string>
#include <utility>
#include <vector>

#include "confirmations/pending_confirmation.h"
#include "session/data_dir.h"

namespace vesk::testing {

/// A record of `words` (command word first) with the id "c_0a1b2c3d" and the category "click",
/// made now and expiring 60 s later.
inline PendingConfirmation live_record(std::vector<std::string> words) {
  PendingConfirmation record;
  record.id = "c_0a1b2c3d";
  record.created_at = now_ms();
  record.expires_at = record.created_at + 60000;
  record.category = "click";
  record.command_root = words.front();
  record.args = std::move(words);
  return record;
}

}  // namespace vesk::testing
