#pragma once
// The table's rows, formatted on demand from the measurement set: a million rows cost the
// set's compact bytes and nothing per cell.

#include <QAbstractTableModel>

class TMeasurementSet;

class TSampleTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TSampleTableModel(TMeasurementSet& set, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // After rows were appended one by one (recording, not an import).
  void RowAdded();

 private:
  void Reload();

  TMeasurementSet& FSet;
  // The rows the view knows of; the set announces appended rows after the fact.
  int FRows = 0;
};
