#pragma once

#include <QColor>
#include <QString>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/data_source.h"

class QScrollBar;

namespace ui {

// One column of a data-aware grid.
struct TDBGridColumn {
  std::string FieldName;
  QString Title;
  int Width = 64;
  bool Visible = true;
  bool ReadOnly = false;
  // Empty: the field's own (numbers right, texts left).
  Qt::Alignment Alignment = {};
  // Of the heading; empty: the style's own.
  Qt::Alignment TitleAlignment = {};
  // Display picture; empty: the field's DisplayFormat.
  std::string Picture;
  // Shows a check box, checked when the field's text is CheckedValue; a
  // click writes CheckedValue or UncheckedValue.
  bool CheckBox = false;
  std::string CheckedValue = "True";
  std::string UncheckedValue = "False";
  // At most this many characters shown (0: all).
  int MaxChars = 0;
  QColor TitleColor;
};

// A grid over its data source's dataset: one row per record of the window
// the grid asks for (one per visible row), the current row being the
// dataset's active record. Moving the current row moves the dataset; typing
// in an editable cell puts the dataset into edit state; leaving the row
// posts it. Ctrl+Delete deletes the record after "Delete record?" when
// ConfirmDelete is on; Insert inserts one; Escape cancels an edit.
class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(data::TDataSource* source);
  data::TDataLink& DataLink();

  // Columns; call ApplyColumns after changing one.
  TDBGridColumn& AddColumn(std::string fieldName, const QString& title, int width = 64);
  // Replaces every column at once.
  void SetColumns(std::vector<TDBGridColumn> columns);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TDBGridColumn& Column(int index) { return columns_[static_cast<size_t>(index)]; }
  int ColumnIndex(std::string_view fieldName) const;
  void ApplyColumns();
  // Width that shows every column side by side, with the record bar's room.
  int ColumnsWidth() const;

  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return readOnly_; }
  // An editor stays open on the current cell.
  void SetAlwaysEditing(bool always);
  void SetRowSelect(bool wholeRow);
  void SetRowHeight(int pixels);
  bool ConfirmDelete = true;

  // The rows the grid shows now (its record window).
  int VisibleRowCount() const;
  // The text shown in a cell of the window (row from 0) and whether its
  // check box is ticked; for tests and measuring.
  QString CellText(int row, int column) const;
  bool CellChecked(int row, int column) const;
  // The visible column at a grid column position.
  int ColumnAt(int viewColumn) const;
  // Writes an open cell editor's text back.
  void CommitEdit();

  // A double click on a data cell.
  std::function<void()> OnCellDoubleClick;

  // The scroll bar of the whole dataset: shown while rows lie beyond the
  // record window; its thumb stands at the window's first record.
  QScrollBar* RecordScrollBar() const { return recordBar_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;

 private:
  class TModel;
  class TLink;
  class TDelegate;
  friend class TModel;
  friend class TLink;

  void Refresh();
  void UpdateBufferCount();
  void UpdateRecordBar();
  void PlaceRecordBar();
  void RecordBarAction(int action);
  void Guard(const std::function<void()>& action);
  void ToggleCheck(int column);
  data::TDataSet* DataSet() const;

  std::vector<TDBGridColumn> columns_;
  std::unique_ptr<TLink> link_;
  TModel* model_ = nullptr;
  TDelegate* delegate_ = nullptr;
  bool readOnly_ = false;
  bool syncing_ = false;
  int rowHeight_ = 0;
  QScrollBar* recordBar_ = nullptr;
  int barWidth_ = 0;
};

}  // namespace ui
