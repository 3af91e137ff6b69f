#pragma once
// The state a platform object keeps for its backend. The state's type is complete only inside
// win32/ or posix/; owning it through `StatePtr` lets the object be made, moved and destroyed by
// the compiler's defaults everywhere else.

#include <memory>

namespace vesk::platform {

template <class State>
struct StateDeleter {
  StateDeleter() = default;
  /// A state made by std::make_unique is handed over as it is.
  StateDeleter(std::default_delete<State>) {}  // NOLINT(google-explicit-constructor)
  /// Defined once per state by its backend (backend_state_delete.h).
  void operator()(State* state) const;
};

template <class State>
using StatePtr = std::unique_ptr<State, StateDeleter<State>>;

}  // namespace vesk::platform
