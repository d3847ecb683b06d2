/*
 * Runs forms modally or not, and keeps their placement and chosen control properties in the
 * settings store. Show and ShowModal first restore the state, then grow the window to fit its
 * layout; the destructor saves it again. Button clicks, keys and closing meet in modalResult_,
 * which ShowModal returns after DoClose. When a script hook is set it answers in place of the
 * user, for forms and common dialogs alike. Two helpers size notes and grids to their contents.
 */
#include "ui/form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTableView>
#include <QTextDocument>

#include <algorithm>

#include "ui/help.h"
#include "ui/settings.h"

namespace ui {
namespace {

const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kState = QStringLiteral("State");

}  // namespace

TForm::TForm(QWidget* parent) : QDialog(parent) {}

// A form that was never shown has restored nothing, and saving it would overwrite the stored
// values with its initial ones.
TForm::~TForm() {
  // Child controls still live here: QObject deletes them after this body.
  if (restored_) SaveState();
}

// A name set explicitly wins; otherwise the Qt class name loses its namespace, so ui::TForm
// becomes TForm.
QString TForm::ClassName() const {
  if (!className_.isEmpty()) return className_;
  QString name = QString::fromLatin1(metaObject()->className());
  const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
  return colons < 0 ? name : name.mid(colons + 2);
}

TModalResult TForm::ShowModal() {
  RestoreState();
  FitToContents();
  // Clears the result of an earlier run, which would otherwise pass for an answer to this one.
  modalResult_ = mrNone;
  if (TModalScriptHook* hook = ModalScriptHook()) {
    // The window really appears (its show handlers run and its controls
    // get their sizes) but no event loop is entered: the script decides.
    inModal_ = true;
    scripted_ = true;
    setModal(true);
    show();
    ProcessMessages();
    TModalResult result = hook->Modal(*this);
    // The script's own answer comes first, then a result the form's handlers set meanwhile, and
    // with neither the form counts as cancelled.
    if (result == mrNone) result = modalResult_;
    if (result == mrNone) result = mrCancel;
    modalResult_ = result;
    hide();
    setModal(false);
    scripted_ = false;
    inModal_ = false;
    DoClose();
    return modalResult_;
  }
  // Without a screen or a live loop, exec() would wait for an answer that nobody can give.
  if (IsHeadless() && !LiveModalLoops()) FailUnanswerable(QStringLiteral("modal window %1").arg(ClassName()));
  inModal_ = true;
  // Comes after the restored geometry, so the window has a normal size to return to.
  if (maximizedAtRestore_) setWindowState(windowState() | Qt::WindowMaximized);
  exec();
  inModal_ = false;
  if (modalResult_ == mrNone) modalResult_ = mrCancel;
  DoClose();
  return modalResult_;
}

void TForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  // Only a real modal loop has to be ended here. In a scripted or non-modal window the result is
  // just recorded, and mrNone keeps the window open.
  if (result != mrNone && inModal_ && !scripted_) QDialog::done(result);
}

void TForm::Show() {
  RestoreState();
  FitToContents();
  if (maximizedAtRestore_) setWindowState(windowState() | Qt::WindowMaximized);
  show();
}

// Grows the window where its layout needs more than the present size, such as a stored one, and
// does not shrink it.
void TForm::FitToContents() {
  if (layout() == nullptr) return;
  layout()->activate();
  const QSize need = layout()->totalMinimumSize();
  const QSize now = size();
  if (need.width() <= now.width() && need.height() <= now.height()) return;
  const QSize grown = now.expandedTo(need);
  // Equal limits mean a fixed size, which has to be fixed anew at the larger one. Otherwise the
  // maximum is raised first, because resize() would stop at the old limit.
  if (minimumSize() == maximumSize())
    setFixedSize(grown);
  else {
    setMaximumSize(maximumSize().expandedTo(grown));
    resize(grown);
  }
}

void TForm::SetFreeOnClose(bool free) { setAttribute(Qt::WA_DeleteOnClose, free); }

void TForm::SetDefaultButton(QPushButton* button) {
  button->setDefault(true);
  button->setAutoDefault(true);
}

// Escape clicks this button through reject().
void TForm::SetCancelButton(QPushButton* button) { cancelButton_ = button; }

void TForm::SetButtonResult(QAbstractButton* button, TModalResult result) {
  connect(button, &QAbstractButton::clicked, this, [this, result] { SetModalResult(result); });
}

void TForm::SetHelpButton(QAbstractButton* button) {
  connect(button, &QAbstractButton::clicked, this, [this] { ShowHelpContext(helpContext_); });
}

QString TForm::StoreSection() const {
  return storeSection_.isEmpty() ? ClassName() : storeSection_;
}

// The key joins object name and property, as in Grid.width, so the control needs its final and
// unique name before this call.
void TForm::RememberProperty(QObject* control, const char* property) {
  remembered_.push_back({control, QByteArray(property),
                         control->objectName() + QLatin1Char('.') + QLatin1String(property)});
  if (restored_) {
    // Registered after the restore: take its stored value now.
    const TRemembered& r = remembered_.back();
    if (TSettingsStore::Contains(StoreSection(), r.Key)) {
      // The store holds text; the property's declared type tells FromText what to turn it back
      // into. An index of -1 means the control has no such declared property, and it is left
      // alone.
      const int index = control->metaObject()->indexOfProperty(property);
      if (index >= 0) {
        const QVariant value = TSettingsStore::FromText(
            TSettingsStore::ReadString(StoreSection(), r.Key),
            control->metaObject()->property(index).metaType());
        if (value.isValid()) control->setProperty(property, value);
      }
    }
  }
}

void TForm::RestoreState() {
  // Runs once per form, so showing it again keeps its present state instead of reading the store.
  if (restored_) return;
  restored_ = true;
  // Fixed now, while the derived class is alive: the destructor saves under
  // it after the derived part is gone.
  if (storeSection_.isEmpty()) storeSection_ = ClassName();
  const QString section = StoreSection();
  // A stored width stands for the whole placement; values missing beside it fall back to the
  // current ones.
  if (storePlacement_ && TSettingsStore::Contains(section, kWidth)) {
    const int w = TSettingsStore::ReadInteger(section, kWidth, width());
    const int h = TSettingsStore::ReadInteger(section, kHeight, height());
    const int left = TSettingsStore::ReadInteger(section, kLeft, x());
    const int top = TSettingsStore::ReadInteger(section, kTop, y());
    // A width or height of zero or less is ignored, and the form keeps its own geometry.
    if (w > 0 && h > 0) setGeometry(left, top, w, h);
    maximizedAtRestore_ =
        TSettingsStore::ReadString(section, kState) == QLatin1String("Maximized");
  }
  for (const TRemembered& r : remembered_) {
    if (r.Control == nullptr || !TSettingsStore::Contains(section, r.Key)) continue;
    const int index = r.Control->metaObject()->indexOfProperty(r.Property.constData());
    // Properties that are unknown, missing from the store or unreadable keep their current value.
    if (index < 0) continue;
    const QVariant value = TSettingsStore::FromText(
        TSettingsStore::ReadString(section, r.Key),
        r.Control->metaObject()->property(index).metaType());
    if (value.isValid()) r.Control->setProperty(r.Property.constData(), value);
  }
}

void TForm::SaveState() {
  const QString section = StoreSection();
  if (storePlacement_) {
    const bool maximized = isMaximized();
    // A maximized window saves the geometry it would return to, with the state beside it, so the
    // next run can restore both.
    const QRect g = maximized ? normalGeometry() : geometry();
    TSettingsStore::WriteInteger(section, kLeft, g.x());
    TSettingsStore::WriteInteger(section, kTop, g.y());
    TSettingsStore::WriteInteger(section, kWidth, g.width());
    TSettingsStore::WriteInteger(section, kHeight, g.height());
    TSettingsStore::WriteString(section, kState,
                                maximized ? QStringLiteral("Maximized") : QStringLiteral("Normal"));
  }
  SaveRememberedProperties();
}

void TForm::SaveRememberedProperties() {
  const QString section = StoreSection();
  for (const TRemembered& r : remembered_) {
    if (r.Control == nullptr) continue;
    TSettingsStore::WriteString(section, r.Key,
                                TSettingsStore::ToText(r.Control->property(r.Property.constData())));
  }
}

void TForm::done(int result) {
  modalResult_ = static_cast<TModalResult>(result);
  // A scripted run has no event loop to leave, and ShowModal hides the window itself, so recording
  // the result is enough.
  if (scripted_) return;
  QDialog::done(result);
}

// Outside a modal run this records mrOk and leaves the window open.
void TForm::accept() { SetModalResult(mrOk); }

// QDialog::reject is not called, so without a usable Cancel button Escape does nothing.
void TForm::reject() {
  // Escape: only an enabled, visible Cancel button answers it.
  if (cancelButton_ != nullptr && cancelButton_->isEnabled() && cancelButton_->isVisible())
    cancelButton_->click();
}

void TForm::keyPressEvent(QKeyEvent* event) {
  // Only plain F1 asks for help; other keys, Enter and Escape among them, go on to QDialog.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelpContext(helpContext_);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  if (!CanClose()) {
    event->ignore();
    return;
  }
  if (inModal_) {
    // Closing the window without an answer counts as Cancel, while a result already set stands.
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    if (!scripted_) QDialog::done(modalResult_);
  }
  event->accept();
  // Passes over QDialog's own handler, which would call reject() and so depend on the Cancel
  // button.
  QWidget::closeEvent(event);
}

// Asks in the same order as ShowModal: a script answers first, a headless run without live loops
// fails, and only then does the real dialog appear.
bool TCommonDialog::Execute() {
  if (TModalScriptHook* hook = ModalScriptHook()) return hook->CommonDialog(*this);
  if (IsHeadless() && !LiveModalLoops()) FailUnanswerable(QStringLiteral("dialog %1").arg(ClassName()));
  return ExecuteOnScreen();
}

// With wrapping and scroll bars off, the note has to be large enough for all its lines. Its height
// is fixed and its width a minimum, so a layout can still widen it.
void FitNoteToLines(QPlainTextEdit& note) {
  note.setLineWrapMode(QPlainTextEdit::NoWrap);
  note.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  note.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QFontMetrics metrics(note.font());
  QStringList lines = note.toPlainText().split(QLatin1Char('\n'));
  // A final newline leaves an empty last piece: "a\nb\n" splits into three but counts as two
  // lines.
  if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // Frame and document margin occur on both sides: a frame of 1 and a margin of 4 add 10 pixels.
  const int margins = 2 * (note.frameWidth() + static_cast<int>(note.document()->documentMargin()));
  note.setMinimumWidth(widest + margins + note.cursorWidth() + 2);
  note.setFixedHeight(static_cast<int>(lines.size()) * metrics.lineSpacing() + margins + 2);
}

void GrowToShowRows(TForm& form, QTableView& grid, int rows) {
  // A stored height is the user's choice and goes before the wanted number of rows.
  if (form.layout() == nullptr || TSettingsStore::Contains(form.StoreSection(), kHeight)) return;
  form.layout()->activate();
  // What the form needs around the grid, measured after the layout has settled: a form of 400 with
  // a grid of 250 gives 150.
  const int chrome = form.height() - grid.height();
  const int header = grid.horizontalHeader()->isHidden() ? 0 : grid.horizontalHeader()->sizeHint().height();
  // With 150 around the grid, a header of 25, ten rows of 30, a frame of 1 and a scroll bar of 15,
  // this comes to 492.
  const int wanted = chrome + header + rows * grid.verticalHeader()->defaultSectionSize() + 2 * grid.frameWidth() +
                     grid.horizontalScrollBar()->sizeHint().height();
  // Without a screen there is no limit but the form's own maximum; with 1000 pixels available the
  // limit is 850.
  int room = wanted;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    room = screen->availableGeometry().height() * 85 / 100;
  const int height = std::min(wanted, room);
  // Only ever makes the form taller, and not beyond its maximum height.
  if (height > form.height()) form.resize(form.width(), std::min(height, form.maximumHeight()));
}

}  // namespace ui
