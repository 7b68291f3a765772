/*
 * Keeps a curve's points in one contiguous array behind the TPointStore interface, forwarding each
 * call to the array with sizes cast between signed and unsigned.
 */
#include "PointStore.h"

namespace {

class TArrayPointStore final : public TPointStore {
 public:
  qsizetype Size() const override { return static_cast<qsizetype>(FPoints.size()); }
  qsizetype Capacity() const override { return static_cast<qsizetype>(FPoints.capacity()); }
  TPoint* Data() override { return FPoints.data(); }
  const TPoint* Data() const override { return FPoints.data(); }
  void Resize(qsizetype size) override { FPoints.resize(static_cast<std::size_t>(size)); }
  void Reserve(qsizetype capacity) override { FPoints.reserve(static_cast<std::size_t>(capacity)); }
  // The index must lie in 0 to Size(); Size() itself appends, while a smaller one shifts the later
  // points up.
  void Insert(qsizetype at, const TPoint& point) override {
    FPoints.insert(FPoints.begin() + at, point);
  }
  void Squeeze() override { FPoints.shrink_to_fit(); }

 private:
  TPlainArray<TPoint> FPoints;  // grows without a zero fill
};

}  // namespace

// The measurement set's default factory: each call gives the caller a separate, empty store to
// own.
std::unique_ptr<TPointStore> MakeArrayPointStore() {
  return std::make_unique<TArrayPointStore>();
}
