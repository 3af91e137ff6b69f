/*
 * Makes and checks pending-confirmation ids; the checker accepts every id the maker returns, and
 * also accepts capital hex digits.
 */
#include "confirmation_policy/confirmation_id.h"

#include "encoding/uuid.h"

namespace vesk {

Result<std::string> new_confirmation_id() {
  auto uuid = new_uuid_v4();
  if (!uuid) return fail(std::move(uuid.error()));
  return "c_" + uuid->substr(0, 8);
}

bool is_valid_confirmation_id(std::string_view id) {
  // The length and prefix tests come first, so the loop always sees exactly eight characters.
  if (id.size() != 10 || !id.starts_with("c_")) return false;
  for (char ch : id.substr(2)) {
    const bool hex =
        (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace vesk
