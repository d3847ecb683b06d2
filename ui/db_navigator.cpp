#include "ui/db_navigator.h"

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
constexpr TButtonLook kLooks[] = {
    {"First", "|<", "First record"}, {"Prior", "<", "Prior record"},   {"Next", ">", "Next record"},
    {"Last", ">|", "Last record"},   {"Insert", "+", "Insert record"}, {"Delete", "-", "Delete record"},
    {"Edit", "^", "Edit record"},    {"Post", "\u2713", "Post edit"},  {"Cancel", "x", "Cancel edit"},
    {"Refresh", "\u21BB", "Refresh data"}};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 10; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kLooks[i].name));
    button->setText(QString::fromUtf8(kLooks[i].glyph));
    button->setToolTip(QString::fromLatin1(kLooks[i].hint));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const auto which = static_cast<TNavigateBtn>(i);
    connect(button, &QToolButton::clicked, this, [this, which] { Clicked(which); });
    layout->addWidget(button);
    buttons_[static_cast<size_t>(i)] = button;
  }
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TNavButtonSet set) {
  for (int i = 0; i < 10; ++i) buttons_[static_cast<size_t>(i)]->setVisible((set & (1u << i)) != 0);
}

void TDBNavigator::UpdateButtons() {
  data::TDataSet* ds = link_.DataSet();
  const bool active = link_.Active() && ds != nullptr;
  const bool up = active && !ds->Bof();
  const bool down = active && !ds->Eof();
  const bool canModify = active && ds->CanModify();
  const bool editing = active && link_.Editing();
  const bool enabled[10] = {up, up, down, down, canModify, canModify && !(ds->Bof() && ds->Eof()),
                            canModify && !editing, canModify && editing, canModify && editing, active};
  for (size_t i = 0; i < 10; ++i) buttons_[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  data::TDataSet* ds = link_.DataSet();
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
  if (OnClick) OnClick(button);
}

void TDBNavigator::Clicked(TNavigateBtn button) {
  try {
    BtnClick(button);
  } catch (const std::exception& e) {
    HandleDataError(e);
  }
}

}  // namespace ui
