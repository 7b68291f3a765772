#pragma once
// A curve's points, held once: the measurement set writes them and the chart draws them from
// the same memory. The set knows them only through TPointStore; whoever draws them may hand
// the set a factory whose stores keep the points in the container it draws from.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <new>
#include <span>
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

// One point as the chart's key/value pair: x in seconds, then the value.
struct TPoint {
  double Key;
  double Value;
};

class TPointStore {
 public:
  virtual ~TPointStore() = default;
  virtual qsizetype Size() const = 0;
  virtual qsizetype Capacity() const = 0;
  // Valid until the size or capacity changes.
  virtual TPoint* Data() = 0;
  virtual const TPoint* Data() const = 0;
  // New points are left for the caller to write.
  virtual void Resize(qsizetype size) = 0;
  virtual void Reserve(qsizetype capacity) = 0;
  virtual void Insert(qsizetype at, const TPoint& point) = 0;
  // Gives back the capacity beyond the size.
  virtual void Squeeze() = 0;

  std::span<const TPoint> Points() const { return {Data(), static_cast<std::size_t>(Size())}; }
};

using TPointStoreFactory = std::function<std::unique_ptr<TPointStore>()>;

// Points in a plain array, for a set that nothing draws.
std::unique_ptr<TPointStore> MakeArrayPointStore();
