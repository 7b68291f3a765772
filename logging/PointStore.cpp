#include "PointStore.h"

#include <QVector>

namespace {

class TArrayPointStore final : public TPointStore {
 public:
  qsizetype Size() const override { return FPoints.size(); }
  qsizetype Capacity() const override { return FPoints.capacity(); }
  TPoint* Data() override { return FPoints.data(); }
  const TPoint* Data() const override { return FPoints.constData(); }
  void Resize(qsizetype size) override { FPoints.resize(size); }
  void Reserve(qsizetype capacity) override { FPoints.reserve(capacity); }
  void Insert(qsizetype at, const TPoint& point) override { FPoints.insert(at, point); }
  void Squeeze() override { FPoints.squeeze(); }

 private:
  QVector<TPoint> FPoints;
};

}  // namespace

std::unique_ptr<TPointStore> MakeArrayPointStore() {
  return std::make_unique<TArrayPointStore>();
}
