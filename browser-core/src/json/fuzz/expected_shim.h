/*
 * Declares std::unexpected and std::expected, with a void specialization, only when
 * __cpp_lib_expected is undefined. The general expected keeps a std::variant whose index 0 is the
 * value and index 1 the error. The void form keeps an optional error, and an empty optional means
 * success. Accessors dereference get_if's pointer without checking, so callers must test
 * has_value() or the bool first.
 */
#pragma once
// Fuzz builds only: clang 14 cannot compile libstdc++ 12's std::expected, so this supplies the
// small part of it that the readers use. Force-included with -include; does nothing when the
// standard library already has std::expected.

#include <version>

#if !defined(__cpp_lib_expected)
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
 public:
  // The constraint leaves copying or moving an unexpected to its copy and move constructors
  // instead of wrapping it.
  template <class G = E>
    requires(!is_same_v<remove_cvref_t<G>, unexpected>)
  constexpr explicit unexpected(G&& e) : e_(std::forward<G>(e)) {}
  constexpr E& error() & { return e_; }
  constexpr const E& error() const& { return e_; }
  constexpr E&& error() && { return std::move(e_); }

 private:
  E e_;
};
// Lets std::unexpected(error_at(...)) deduce unexpected<Error>.
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  // A default expected is a success holding a value-initialized T.
  constexpr expected() : v_(in_place_index<0>) {}
  // Lets `return root;` build a success from anything T can be built from.
  template <class U = T>
    requires(!is_same_v<remove_cvref_t<U>, expected> && is_constructible_v<T, U>)
  constexpr expected(U&& u) : v_(in_place_index<0>, std::forward<U>(u)) {}
  // An unexpected<G> is turned into E at index 1.
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const { return v_.index() == 0; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr T& operator*() & { return *get_if<0>(&v_); }
  constexpr const T& operator*() const& { return *get_if<0>(&v_); }
  constexpr T&& operator*() && { return std::move(*get_if<0>(&v_)); }
  constexpr T* operator->() { return get_if<0>(&v_); }
  constexpr const T* operator->() const { return get_if<0>(&v_); }
  constexpr T& value() & { return *get_if<0>(&v_); }
  constexpr const T& value() const& { return *get_if<0>(&v_); }
  constexpr E& error() & { return *get_if<1>(&v_); }
  constexpr const E& error() const& { return *get_if<1>(&v_); }
  constexpr E&& error() && { return std::move(*get_if<1>(&v_)); }
  template <class U>
  constexpr T value_or(U&& u) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(u));
  }

 private:
  variant<T, E> v_;
};

template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // An empty optional is success, so `return {};` reports success.
  constexpr expected() = default;
  template <class G>
  constexpr expected(const unexpected<G>& u) : e_(u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : e_(std::move(u).error()) {}

  constexpr bool has_value() const { return !e_.has_value(); }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr void operator*() const {}
  constexpr void value() const {}
  constexpr E& error() & { return *e_; }
  constexpr const E& error() const& { return *e_; }
  constexpr E&& error() && { return std::move(*e_); }

 private:
  optional<E> e_;
};

}  // namespace std
#endif
