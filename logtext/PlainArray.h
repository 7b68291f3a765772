#pragma once
// Arrays that grow without a zero fill, for the reader's parts and the set's curves.

#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// An allocator that leaves elements constructed without a value as they are: a vector of plain
// values then grows by resize() without writing zeros over what its caller writes next. An
// import writes its new points on several threads, and those writes take the page faults of
// the fresh memory in parallel; a zero fill would take them all on one thread first.
template <typename T>
class TUninitialisedAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <typename U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* at, TArgs&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
  }
};

// A vector whose resize() leaves the new elements for the caller to write.
template <typename T>
using TPlainArray = std::vector<T, TUninitialisedAllocator<T>>;
