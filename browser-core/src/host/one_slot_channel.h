#pragma once
// A channel that carries at most one message from one sender to one receiver. Sending never
// blocks; the receiver waits with a time limit and also wakes when the sender is dropped.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk {

template <class T>
class OneSlotChannel {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> slot;
    bool sent = false;  // stays set after the receiver empties the slot
    bool sender_gone = false;
    bool receiver_gone = false;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { close(); }

    /// Puts the message into the slot; false (and the message dropped) when the receiver is gone
    /// or a message was already sent.
    bool send(T message) {
      if (!state_) return false;
      bool sent = false;
      {
        std::lock_guard guard(state_->mutex);
        if (!state_->receiver_gone && !state_->sent) {
          state_->slot.emplace(std::move(message));
          state_->sent = sent = true;
        }
      }
      state_->ready.notify_one();
      return sent;
    }

   private:
    friend class OneSlotChannel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void close() {
      if (!state_) return;
      {
        std::lock_guard guard(state_->mutex);
        state_->sender_gone = true;
      }
      state_->ready.notify_one();
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Receiver() { close(); }

    /// The message once it is there; nullopt when the time passes first or the sender was
    /// dropped without sending.
    template <class Rep, class Period>
    std::optional<T> receive_for(std::chrono::duration<Rep, Period> limit) {
      if (!state_) return std::nullopt;
      std::unique_lock lock(state_->mutex);
      state_->ready.wait_for(lock, limit, [&] { return state_->slot || state_->sender_gone; });
      std::optional<T> out = std::move(state_->slot);
      state_->slot.reset();
      return out;
    }

   private:
    friend class OneSlotChannel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void close() {
      if (!state_) return;
      std::lock_guard guard(state_->mutex);
      state_->receiver_gone = true;
      state_->slot.reset();
    }
    std::shared_ptr<State> state_;
  };

  /// A connected pair of ends.
  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace vesk
