#pragma once
// A curve's points, held once: the measurement set writes them and the chart draws them from
// the same memory. The set knows them only through TPointStore; whoever draws them may hand
// the set a factory whose stores keep the points in the container it draws from.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "PlainArray.h"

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
