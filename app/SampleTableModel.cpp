/*
 * Feeds a table view from the measurement set, formatting a cell only when the view asks for it.
 * The set's signals drive it: appended rows are passed on as insertions, clearing and reset as a
 * full reload. Between those signals the row count stays at what the view was last told.
 */
#include "SampleTableModel.h"

#include "MeasurementSet.h"

TSampleTableModel::TSampleTableModel(TMeasurementSet& set, QObject* parent)
    : QAbstractTableModel(parent), FSet(set), FRows(set.RowCount()) {
  connect(&FSet, &TMeasurementSet::RowsAppended, this, [this](int, int last) {
    // Rows already counted, by a reload for one, are not inserted twice. With 5 known rows and
    // last at 7, rows 5 to 7 are inserted and the count becomes 8.
    if (last < FRows) return;
    beginInsertRows({}, FRows, last);
    FRows = last + 1;
    endInsertRows();
    emit RowAdded();
  });
  connect(&FSet, &TMeasurementSet::Cleared, this, &TSampleTableModel::Reload);
  connect(&FSet, &TMeasurementSet::Reset, this, &TSampleTableModel::Reload);
}

void TSampleTableModel::Reload() {
  beginResetModel();
  FRows = FSet.RowCount();
  endResetModel();
}

int TSampleTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : FRows;
}

int TSampleTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowColumnCount;
}

QVariant TSampleTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    // A field's control characters show as the replacement glyph.
    QString cell = FSet.Cell(index.row(), index.column());
    for (QChar& c : cell)
      if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
    return cell;
  }
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
  return {};
}

QVariant TSampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= RowColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(RowColumnTitles[section]);
  if (role == Qt::TextAlignmentRole && section == 1)
    return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
  return {};
}
