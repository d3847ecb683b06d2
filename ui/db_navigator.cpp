/*
 * Builds a row of ten tool buttons and turns clicks on them into operations on the dataset behind
 * link_. One number ties it together: the row in kLooks, the case in ButtonIcon, the bit in a
 * button set, the slot in buttons_ and the TNavigateBtn value are the same. A click passes through
 * Clicked to BtnClick, which acts on the dataset and then calls OnClick. Notifications from the
 * link come back to UpdateButtons, which works out afresh what is enabled.
 */
#include "ui/db_navigator.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <QHBoxLayout>
#include <QToolButton>

#include "ui/db_field_text.h"
#include "ui/message_box.h"

namespace ui {

namespace {

struct TButtonLook {
  const char* name;
  const char* glyph;
  const char* hint;
};
// Must stay in the order of TNavigateBtn, because the constructor casts the row index to that
// type. The glyphs hold UTF-8, so they are read with fromUtf8 and the other strings with
// fromLatin1.
constexpr TButtonLook kLooks[] = {
    {"First", "|<", "First record"}, {"Prior", "<", "Prior record"},   {"Next", ">", "Next record"},
    {"Last", ">|", "Last record"},   {"Insert", "+", "Insert record"}, {"Delete", "-", "Delete record"},
    {"Edit", "^", "Edit record"},    {"Post", "\u2713", "Post edit"},  {"Cancel", "x", "Cancel edit"},
    {"Refresh", "\u21BB", "Refresh data"}};

// The usual navigator pictures, drawn so they look the same on every
// desktop: bars and triangles for moving, plus and minus, a caret for
// edit, a tick, a cross and a circular arrow.
QIcon ButtonIcon(int which) {
  constexpr int kSize = 16;
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0, 0, 0);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // x is the left edge whichever way the triangle points: with left set and x = 6 the tip is at 6
  // and the back at 12.
  auto triangle = [&p](bool left, qreal x) {
    const qreal tip = left ? x : x + 6, back = left ? x + 6 : x;
    const QPointF points[] = {{tip, 8}, {back, 3}, {back, 13}};
    p.drawPolygon(points, 3);
  };
  switch (which) {
    case 0: p.drawRect(QRectF(3, 3, 2, 10)); triangle(true, 6); break;       // first
    case 1: triangle(true, 5); break;                                         // prior
    case 2: triangle(false, 5); break;                                        // next
    case 3: triangle(false, 4); p.drawRect(QRectF(11, 3, 2, 10)); break;     // last
    case 4: p.drawRect(QRectF(3, 7, 10, 2)); p.drawRect(QRectF(7, 3, 2, 10)); break;  // insert
    case 5: p.drawRect(QRectF(3, 7, 10, 2)); break;                           // delete
    case 6: {                                                                 // edit
      const QPointF points[] = {{8, 3}, {13, 11}, {3, 11}};
      p.drawPolygon(points, 3);
      break;
    }
    case 7: {                                                                 // post
      p.setPen(QPen(QColor(0, 128, 0), 2.2));
      p.setBrush(Qt::NoBrush);
      const QPointF points[] = {{3, 8}, {7, 12}, {13, 4}};
      p.drawPolyline(points, 3);
      break;
    }
    case 8:                                                                   // cancel
      p.setPen(QPen(QColor(160, 0, 0), 2.2));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    default: {                                                                // refresh
      p.setPen(QPen(ink, 1.8));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. This
      // arc starts at twelve and runs 270 degrees, leaving the upper right quarter open for the
      // arrowhead.
      p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      const QPointF points[] = {{8, 0.5}, {12, 3}, {8, 5.5}};
      p.drawPolygon(points, 3);
      break;
    }
  }
  return QIcon(picture);
}

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 10; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kLooks[i].name));
    button->setText(QString::fromUtf8(kLooks[i].glyph));
    button->setIcon(ButtonIcon(i));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(QString::fromLatin1(kLooks[i].hint));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Copied into the lambda by value, since i has moved on by the time a click arrives.
    const auto which = static_cast<TNavigateBtn>(i);
    connect(button, &QToolButton::clicked, this, [this, which] { Clicked(which); });
    layout->addWidget(button);
    buttons_[static_cast<size_t>(i)] = button;
  }
  // Qt widgets start out enabled, so the state is set once here without waiting for a
  // notification.
  UpdateButtons();
}

// Hides buttons without removing them, so the indexes into buttons_ still hold. For nbLast, index
// 3, the bit tested is 8.
void TDBNavigator::SetVisibleButtons(TNavButtonSet set) {
  for (int i = 0; i < 10; ++i) buttons_[static_cast<size_t>(i)]->setVisible((set & (1u << i)) != 0);
}

// Each use of ds below is guarded by active, which is false for a null dataset; the short-circuit
// order matters.
void TDBNavigator::UpdateButtons() {
  data::TDataSet* ds = link_.DataSet();
  const bool active = link_.Active() && ds != nullptr;
  const bool up = active && !ds->Bof();
  const bool down = active && !ds->Eof();
  const bool canModify = active && ds->CanModify();
  const bool editing = active && link_.Editing();
  // In TNavigateBtn order. Bof and Eof both being true counts as having no row to delete.
  const bool enabled[10] = {up, up, down, down, canModify, canModify && !(ds->Bof() && ds->Eof()),
                            canModify && !editing, canModify && editing, canModify && editing, active};
  for (size_t i = 0; i < 10; ++i) buttons_[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  data::TDataSet* ds = link_.DataSet();
  // Without an active dataset the call does nothing, and OnClick is not called either.
  if (ds == nullptr || !link_.Active()) return;
  switch (button) {
    case nbFirst:
      ds->First();
      break;
    case nbPrior:
      ds->Prior();
      break;
    case nbNext:
      ds->Next();
      break;
    case nbLast:
      ds->Last();
      break;
    case nbInsert:
      ds->Insert();
      break;
    case nbDelete:
      // Declining leaves the function at once, which skips OnClick as well as the deletion.
      if (ConfirmDelete && MessageDlg(QString::fromUtf8(data::kDeleteRecordQuestion.data(),
                                                        static_cast<int>(data::kDeleteRecordQuestion.size())),
                                      TMsgType::Confirmation, mbOK | mbCancel) != mrOk)
        return;
      ds->Delete();
      break;
    case nbEdit:
      ds->Edit();
      break;
    case nbPost:
      ds->Post();
      break;
    case nbCancel:
      ds->Cancel();
      break;
    case nbRefresh:
      ds->Refresh();
      break;
  }
  // Reached only when the operation returned normally; an exception from the dataset bypasses it.
  if (OnClick) OnClick(button);
}

// The clicked signal lands here because an exception must not travel through Qt's event dispatch.
// BtnClick itself lets it through for callers in code.
void TDBNavigator::Clicked(TNavigateBtn button) {
  try {
    BtnClick(button);
  } catch (const std::exception& e) {
    HandleDataError(e);
  }
}

}  // namespace ui
