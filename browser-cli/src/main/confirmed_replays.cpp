#include "confirmed_replays.h"

namespace vesk::handlers {
namespace {

std::unexpected<Error> not_available(std::string_view what) {
  return fail("replaying a confirmed " + std::string(what) + " is not available in this build yet");
}

}  // namespace

Result<int> UnavailableReplays::replay_confirmed_download(const PendingConfirmation&,
                                                          const PendingConfirmationTarget&,
                                                          const DomainPolicy&, const ActionPolicy&,
                                                          bool) {
  return not_available("download");
}

Result<int> UnavailableReplays::replay_confirmed_state_save(const PendingConfirmationTarget&, bool,
                                                            const DomainPolicy&,
                                                            const ActionPolicy&, std::string_view) {
  return not_available("state save");
}

Result<int> UnavailableReplays::replay_confirmed_state_load(const PendingConfirmationTarget&, bool,
                                                            const DomainPolicy&,
                                                            const ActionPolicy&, std::string_view) {
  return not_available("state load");
}

Result<int> UnavailableReplays::replay_confirmed_launch(std::span<const std::string>,
                                                        const DomainPolicy&, const ActionPolicy&) {
  return not_available("launch");
}

Result<int> UnavailableReplays::replay_confirmed_upload(const PendingConfirmation&,
                                                        const PendingConfirmationTarget&,
                                                        const DomainPolicy&, const ActionPolicy&,
                                                        bool) {
  return not_available("upload");
}

}  // namespace vesk::handlers
