// libFuzzer target: any bytes as a pending confirmation file. A record that reads must write
// and read back to the same record, and its recorded policies are rebuilt as `confirm` does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "action_policy/action_policy.h"
#include "confirmations/pending_confirmation.h"
#include "domain_policy/domain_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = vesk::read_pending_confirmation(text);
  if (!record) return 0;
  (void)vesk::validate_pending_confirmation(*record);
  auto written = vesk::write_pending_confirmation(*record);
  if (!written) __builtin_trap();  // the reader accepts only valid UTF-8
  auto back = vesk::read_pending_confirmation(*written);
  if (!back || !(*back == *record)) __builtin_trap();
  (void)vesk::domain_policy_from_record(record->domain_policy);
  (void)vesk::action_policy_from_record(record->action_policy);
  return 0;
}
