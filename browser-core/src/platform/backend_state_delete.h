#pragma once
// For a backend, where a state's type is complete: the deleter that `StatePtr` calls. The
// backend instantiates it once per state, after the state's definition:
//   template struct StateDeleter<ProcessState>;

#include "platform/backend_state.h"

namespace vesk::platform {

template <class State>
void StateDeleter<State>::operator()(State* state) const {
  delete state;
}

}  // namespace vesk::platform
