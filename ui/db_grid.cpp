/*
 * Shows a dataset through a link that buffers about as many records as fit in the viewport, so a
 * table row is a position in that window, not a record number. Dataset events reach Refresh, which
 * updates the model, puts the current cell on the active record and adjusts the record bar. User
 * input goes the other way: keys, clicks and the bar act on the dataset inside Guard, and the
 * resulting events redraw the table. syncing_ keeps the two directions from feeding each other. A
 * post asks for UpdateData, which carries an open editor's text through delegate and model into
 * the field.
 */
#include "ui/db_grid.h"

#include <algorithm>

#include <QStyle>
#include <QTimer>
#include <QSignalBlocker>
#include <QScrollBar>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "ui/db_field_text.h"
#include "ui/message_box.h"

namespace ui {

// ---- the link: every change of the dataset redraws the window ----

class TDBGrid::TLink : public data::TDataLink {
 public:
  explicit TLink(TDBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_.Refresh(); }
  void DataSetChanged() override { grid_.Refresh(); }
  void DataSetScrolled(int) override { grid_.Refresh(); }
  void EditingChanged() override { grid_.Refresh(); }
  void LayoutChanged() override { grid_.Refresh(); }
  void RecordChanged(data::TField*) override { grid_.Refresh(); }
  void UpdateData() override { grid_.CommitEdit(); }

 private:
  TDBGrid& grid_;
};

// ---- the model: rows are the link's window ----

class TDBGrid::TModel : public QAbstractTableModel {
 public:
  explicit TModel(TDBGrid& grid) : grid_(grid) {}

  // A new window of rows rebuilds the model; changed values of the same
  // rows only repaint, so an open cell editor survives.
  void Reset() {
    // rows_ and columns_ hold what the view was last told, while the live counts come from the
    // link and the columns. A reset drops the current cell and persistent indexes, so it is done
    // only when a count differs.
    const int rows = rowCount({});
    const int columns = columnCount({});
    if (rows == rows_ && columns == columns_) {
      if (rows > 0 && columns > 0) emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
      return;
    }
    beginResetModel();
    rows_ = rows;
    columns_ = columns;
    endResetModel();
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_.link_->RecordCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    if (parent.isValid()) return 0;
    int n = 0;
    for (const TDBGridColumn& c : grid_.columns_) n += c.Visible ? 1 : 0;
    return n;
  }

  // Gives null when there is no dataset, the link is inactive, the view column doesn't exist or
  // the dataset lacks the named field. Callers turn that into an empty or uneditable cell.
  data::TField* FieldOf(int viewColumn) const {
    data::TDataSet* ds = grid_.DataSet();
    const int column = grid_.ColumnAt(viewColumn);
    if (ds == nullptr || column < 0 || !grid_.link_->Active()) return nullptr;
    return ds->FindField(grid_.columns_[static_cast<size_t>(column)].FieldName);
  }

  // Reads from another row of the window and puts the active one back.
  template <class Fn>
  auto AtRow(int row, Fn fn) const {
    // Field reads follow the link's active record: reading row 2 while row 0 is current sets 2,
    // runs fn and sets 0 again. The destructor restores it even when fn throws, since a later
    // write must not land on another record.
    data::TDataLink& link = *grid_.link_;
    const int old = link.ActiveRecord();
    link.SetActiveRecord(row);
    struct Restore {
      data::TDataLink& link;
      int old;
      ~Restore() { link.SetActiveRecord(old); }
    } restore{link, old};
    return fn();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    data::TField* field = FieldOf(index.column());
    if (field == nullptr) return {};
    const TDBGridColumn& column = grid_.columns_[static_cast<size_t>(grid_.ColumnAt(index.column()))];
    try {
      switch (role) {
        case Qt::DisplayRole:
          if (column.CheckBox) return {};
          return AtRow(index.row(), [&] {
            QString text = QString::fromStdString(FieldDisplayText(*field, column.Picture));
            if (column.MaxChars > 0) text.truncate(column.MaxChars);
            return QVariant(text);
          });
        case Qt::EditRole:
          // The editor starts from the field's Text, without the column's picture or MaxChars, so
          // a shortened display can't cut the stored value.
          return AtRow(index.row(), [&] { return QVariant(QString::fromStdString(field->Text())); });
        case Qt::CheckStateRole:
          if (!column.CheckBox) return {};
          return AtRow(index.row(), [&] {
            return QVariant(data::SameName(field->Text(), column.CheckedValue) ? Qt::Checked : Qt::Unchecked);
          });
        case Qt::TextAlignmentRole: {
          Qt::Alignment a = column.Alignment;
          if (a == Qt::Alignment{})
            a = field->Alignment() == data::taRightJustify ? Qt::AlignRight
                : field->Alignment() == data::taCenter    ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
          return QVariant::fromValue(a | Qt::AlignVCenter);
        }
        default:
          return {};
      }
    } catch (const std::exception&) {
      // Exceptions must not pass through Qt's painting code. A cell that can't be read stays
      // blank, as an error box would return at each repaint.
      return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    const int column = grid_.ColumnAt(section);
    if (column < 0) return {};
    const TDBGridColumn& c = grid_.columns_[static_cast<size_t>(column)];
    if (role == Qt::DisplayRole) return c.Title;
    if (role == Qt::ForegroundRole && c.TitleColor.isValid()) return c.TitleColor;
    if (role == Qt::TextAlignmentRole && c.TitleAlignment != Qt::Alignment{}) return QVariant::fromValue(c.TitleAlignment);
    return {};
  }

  // The field test comes first: FieldOf gives null for a column of -1, so columns_ is indexed only
  // with a valid number. The grid, the column, the field and the link can each forbid editing.
  bool Editable(int viewColumn) const {
    data::TField* field = FieldOf(viewColumn);
    const int column = grid_.ColumnAt(viewColumn);
    return field != nullptr && !grid_.readOnly_ && !grid_.columns_[static_cast<size_t>(column)].ReadOnly &&
           field->CanModify() && !grid_.link_->ReadOnly();
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int column = grid_.ColumnAt(index.column());
    if (column >= 0 && Editable(index.column()) && !grid_.columns_[static_cast<size_t>(column)].CheckBox)
      f |= Qt::ItemIsEditable;
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !Editable(index.column())) return false;
    data::TField* field = FieldOf(index.column());
    bool written = false;
    grid_.Guard([&] {
      // The write goes to the active record, so text from an editor on another row is dropped
      // rather than stored in the wrong record.
      if (index.row() != grid_.link_->ActiveRecord()) return;
      const std::string text = value.toString().toStdString();
      // Unchanged text returns before Edit, so closing an untouched editor doesn't start an edit.
      if (text == field->Text()) return;
      if (!grid_.link_->Edit()) return;
      field->SetText(text);
      written = true;
    });
    return written;
  }

 private:
  TDBGrid& grid_;
  int rows_ = 0;
  int columns_ = 0;
};

// ---- the delegate: knows the open editor so a post can commit it ----

class TDBGrid::TDelegate : public QStyledItemDelegate {
 public:
  explicit TDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    editor_ = QStyledItemDelegate::createEditor(parent, option, index);
    index_ = index;
    // Typing in a cell puts the dataset into edit state, as typing in a
    // field does.
    if (auto* line = qobject_cast<QLineEdit*>(editor_))
      connect(line, &QLineEdit::textEdited, &grid_, [this] { grid_.Guard([this] { grid_.link_->Edit(); }); });
    return editor_;
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (editor == editor_) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }
  // A model reset makes index_ invalid, and the text then has no cell to go to, so nothing is
  // written. Without an open editor the call does nothing either.
  void Commit(QAbstractItemModel* model) const {
    if (editor_ != nullptr && index_.isValid()) setModelData(editor_, model, index_);
  }

 private:
  TDBGrid& grid_;
  mutable QWidget* editor_ = nullptr;
  mutable QPersistentModelIndex index_;
};

// ---- the grid ----

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), link_(std::make_unique<TLink>(*this)) {
  // The model has no parent, so the destructor deletes it; the delegate belongs to the grid
  // through its parent.
  model_ = new TModel(*this);
  delegate_ = new TDelegate(*this);
  setModel(model_);
  setItemDelegate(delegate_);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The table holds only the window's rows, so its own scroll bar would cover the wrong range;
  // recordBar_ stands for the whole dataset.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->setVisible(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  rowHeight_ = verticalHeader()->defaultSectionSize();
  recordBar_ = new QScrollBar(Qt::Vertical, this);
  recordBar_->setObjectName(QStringLiteral("RecordScrollBar"));
  recordBar_->hide();
  connect(recordBar_, &QScrollBar::actionTriggered, this, &TDBGrid::RecordBarAction);
}

TDBGrid::~TDBGrid() {
  // Detaching comes first, so events sent meanwhile still find the model alive. The view then lets
  // go of the model before it is deleted.
  link_->SetDataSource(nullptr);
  setModel(nullptr);
  delete model_;
}

void TDBGrid::SetDataSource(data::TDataSource* source) {
  link_->SetDataSource(source);
  UpdateBufferCount();
  Refresh();
}

data::TDataLink& TDBGrid::DataLink() { return *link_; }

data::TDataSet* TDBGrid::DataSet() const { return link_->DataSet(); }

TDBGridColumn& TDBGrid::AddColumn(std::string fieldName, const QString& title, int width) {
  TDBGridColumn column;
  column.FieldName = std::move(fieldName);
  column.Title = title;
  column.Width = width;
  columns_.push_back(std::move(column));
  // The returned reference lasts until the next column is added, since the vector may move its
  // elements. Widths are set here already, so changing Width, Title or Visible through it needs
  // another ApplyColumns; Picture and CheckBox are read whenever a cell is drawn.
  ApplyColumns();
  return columns_.back();
}

void TDBGrid::SetColumns(std::vector<TDBGridColumn> columns) {
  columns_ = std::move(columns);
  ApplyColumns();
}

int TDBGrid::ColumnIndex(std::string_view fieldName) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (data::SameName(columns_[i].FieldName, fieldName)) return static_cast<int>(i);
  return -1;
}

// Maps a table column, which counts visible columns only, to an index in columns_. With column 0
// hidden and the rest visible, view column 0 gives 1 and view column 1 gives 2; a position past
// the last visible column gives -1.
int TDBGrid::ColumnAt(int viewColumn) const {
  int seen = -1;
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].Visible && ++seen == viewColumn) return static_cast<int>(i);
  return -1;
}

void TDBGrid::ApplyColumns() {
  // Refresh tells the view the new column count, which must stand before widths can be set on
  // those columns.
  Refresh();
  // A column is never narrower than its heading.
  // Headings of the current row's columns are drawn bold: measure them so.
  QFont headerFont = horizontalHeader()->font();
  headerFont.setBold(true);
  const QFontMetrics header(headerFont);
  const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
  for (int view = 0; view < model_->columnCount({}); ++view) {
    const TDBGridColumn& column = columns_[static_cast<size_t>(ColumnAt(view))];
    setColumnWidth(view, std::max(column.Width, header.horizontalAdvance(column.Title) + margins));
  }
}

// The scroll bar's width is counted even while the bar is hidden, so the size still fits when it
// appears.
int TDBGrid::ColumnsWidth() const {
  return horizontalHeader()->length() + 2 * frameWidth() +
         style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void TDBGrid::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  Refresh();
}

void TDBGrid::SetAlwaysEditing(bool always) {
  setEditTriggers(always ? QAbstractItemView::AllEditTriggers
                         : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
}

void TDBGrid::SetRowSelect(bool wholeRow) {
  setSelectionBehavior(wholeRow ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TDBGrid::SetRowHeight(int pixels) {
  // Zero and negative heights become 1. The minimum section size is lowered first, because the
  // style's own minimum could otherwise keep rows taller than asked.
  rowHeight_ = std::max(pixels, 1);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(rowHeight_);
  UpdateBufferCount();
}

int TDBGrid::VisibleRowCount() const { return link_->RecordCount(); }

QString TDBGrid::CellText(int row, int column) const { return model_->index(row, column).data().toString(); }

bool TDBGrid::CellChecked(int row, int column) const {
  return model_->index(row, column).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// Only whole rows count: a viewport of 64 pixels at 21 per row gives 3. One row is kept even in a
// tiny viewport, so the active record has a place.
void TDBGrid::UpdateBufferCount() {
  const int rows = std::max(1, viewport()->height() / std::max(rowHeight_, 1));
  link_->SetBufferCount(rows);
  Refresh();
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  UpdateBufferCount();
}

void TDBGrid::UpdateRecordBar() {
  data::TDataSet* ds = DataSet();
  int total = 0;
  int recNo = -1;
  if (ds != nullptr && link_->Active()) {
    total = ds->RecordCount();
    recNo = ds->RecNo();
  }
  const int window = std::max(link_->BufferCount(), 1);
  const bool needed = recNo > 0 && total > link_->RecordCount();
  const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  barWidth_ = needed ? barWidth : 0;
  // isVisibleTo gives the bar's own state even while the grid itself is not shown yet, where
  // isVisible would be false.
  if (recordBar_->isVisibleTo(this) != needed) recordBar_->setVisible(needed);
  PlaceRecordBar();
  if (!needed) return;
  QSignalBlocker quiet(recordBar_);
  // Values are the window's first record, counted from 0. Five records in a window of 3 give a
  // range of 0 to 2, and record 5 at window row 2 gives 5 - 1 - 2 = 2.
  recordBar_->setRange(0, std::max(total - window, 0));
  recordBar_->setPageStep(window);
  recordBar_->setValue(std::max(recNo - 1 - link_->ActiveRecord(), 0));
}

// The table sets the viewport's margins for its headers whenever its
// geometry changes; the bar's room on the right is added after it.
void TDBGrid::updateGeometries() {
  QTableView::updateGeometries();
  PlaceRecordBar();
}

void TDBGrid::PlaceRecordBar() {
  // Setting margins lays the viewport out again, so it is done only when the right one differs. It
  // must also happen for a width of 0, to give the room back.
  const QMargins margins = viewportMargins();
  if (margins.right() != barWidth_)
    setViewportMargins(margins.left(), margins.top(), barWidth_, margins.bottom());
  if (barWidth_ == 0) return;
  const QRect inner = contentsRect();
  recordBar_->setGeometry(inner.right() - barWidth_ + 1, inner.top(), barWidth_, inner.height());
}

void TDBGrid::RecordBarAction(int action) {
  data::TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  // A page keeps one row in common with the last: a window of 3 moves by 2.
  const int page = std::max(link_->BufferCount() - 1, 1);
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: Guard([&] { ds->MoveBy(1); }); break;
    case QAbstractSlider::SliderSingleStepSub: Guard([&] { ds->MoveBy(-1); }); break;
    case QAbstractSlider::SliderPageStepAdd: Guard([&] { ds->MoveBy(page); }); break;
    case QAbstractSlider::SliderPageStepSub: Guard([&] { ds->MoveBy(-page); }); break;
    case QAbstractSlider::SliderToMinimum: Guard([&] { ds->First(); }); break;
    case QAbstractSlider::SliderToMaximum: Guard([&] { ds->Last(); }); break;
    case QAbstractSlider::SliderMove:
      Guard([&] { ds->SetRecNo(recordBar_->sliderPosition() + 1); });
      break;
    default: break;
  }
  // The bar follows the dataset, not the mouse.
  QTimer::singleShot(0, this, [this] { UpdateRecordBar(); });
}

// Dataset events that arrive during a refresh are ignored. currentChanged tests the same flag, so
// placing the current cell here doesn't move the dataset.
void TDBGrid::Refresh() {
  if (model_ == nullptr || syncing_) return;
  syncing_ = true;
  // The column is read before Reset, which can clear the current cell; without a current cell,
  // column 0 is used.
  const int column = std::max(currentIndex().column(), 0);
  model_->Reset();
  if (link_->Active() && link_->RecordCount() > 0) {
    const QModelIndex current = model_->index(link_->ActiveRecord(), column);
    setCurrentIndex(current);
  }
  UpdateRecordBar();
  syncing_ = false;
}

void TDBGrid::CommitEdit() { delegate_->Commit(model_); }

// Runs an action on the dataset and reports a failure instead of letting it escape into Qt's event
// handling. Refresh then takes the current cell back to the active record, for example when a
// failed post kept the dataset on its row.
void TDBGrid::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    HandleDataError(e);
    Refresh();
  }
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_ || !current.isValid() || !link_->Active()) return;
  const int distance = current.row() - link_->ActiveRecord();
  if (distance != 0) Guard([&] { DataSet()->MoveBy(distance); });
}

// Works on the active record, so the caller must have moved there first. Text that doesn't match
// CheckedValue counts as unchecked and becomes CheckedValue.
void TDBGrid::ToggleCheck(int viewColumn) {
  const int column = ColumnAt(viewColumn);
  if (column < 0 || !model_->Editable(viewColumn)) return;
  const TDBGridColumn& c = columns_[static_cast<size_t>(column)];
  Guard([&] {
    data::TField* field = DataSet()->FindField(c.FieldName);
    if (field == nullptr || !link_->Edit()) return;
    const bool checked = data::SameName(field->Text(), c.CheckedValue);
    field->SetText(checked ? c.UncheckedValue : c.CheckedValue);
  });
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  // The cell is looked up before the base class handles the press, which may move the dataset and
  // shift the window.
  const QModelIndex index = indexAt(event->position().toPoint());
  QTableView::mousePressEvent(event);
  // A click on a check box cell moves to its row and ticks it at once.
  if (index.isValid() && event->button() == Qt::LeftButton) {
    const int column = ColumnAt(index.column());
    // If the move failed, the clicked row isn't the active one and nothing is ticked.
    if (column >= 0 && columns_[static_cast<size_t>(column)].CheckBox && index.row() == link_->ActiveRecord())
      ToggleCheck(index.column());
  }
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  QTableView::mouseDoubleClickEvent(event);
  if (index.isValid() && OnCellDoubleClick) OnCellDoubleClick();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  data::TDataSet* ds = DataSet();
  if (ds == nullptr || !link_->Active()) {
    QTableView::keyPressEvent(event);
    return;
  }
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  const int row = link_->ActiveRecord();
  switch (event->key()) {
    // Row keys go to the dataset, since the table knows only the window and couldn't move past its
    // edge.
    case Qt::Key_Down:
      Guard([&] { ds->Next(); });
      return;
    case Qt::Key_Up:
      Guard([&] { ds->Prior(); });
      return;
    case Qt::Key_PageDown:
      Guard([&] { ds->MoveBy(std::max(link_->BufferCount() - 1, 1)); });
      return;
    case Qt::Key_PageUp:
      Guard([&] { ds->MoveBy(-std::max(link_->BufferCount() - 1, 1)); });
      return;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!ctrl) break;
      Guard([&] { event->key() == Qt::Key_Home ? ds->First() : ds->Last(); });
      return;
    case Qt::Key_Insert:
      if (readOnly_) break;
      Guard([&] { ds->Insert(); });
      return;
    case Qt::Key_Delete:
      if (!ctrl || readOnly_) break;
      Guard([&] {
        if (ds->IsEmpty()) return;
        if (ConfirmDelete && MessageDlg(QString::fromUtf8(data::kDeleteRecordQuestion.data(),
                                                          static_cast<int>(data::kDeleteRecordQuestion.size())),
                                        TMsgType::Confirmation, mbOK | mbCancel) != mrOk)
          return;
        ds->Delete();
      });
      return;
    case Qt::Key_Escape:
      if (ds->State() == data::dsEdit || ds->State() == data::dsInsert) {
        Guard([&] { ds->Cancel(); });
        return;
      }
      break;
    case Qt::Key_Space: {
      const int column = ColumnAt(currentIndex().column());
      // The key is consumed even when the cell can't be edited; ToggleCheck then changes nothing.
      if (column >= 0 && columns_[static_cast<size_t>(column)].CheckBox) {
        ToggleCheck(currentIndex().column());
        return;
      }
      break;
    }
    default:
      break;
  }
  (void)row;
  QTableView::keyPressEvent(event);
}

}  // namespace ui
