#pragma once

#include <QWidget>

#include <array>
#include <functional>

#include "data/data_source.h"

class QToolButton;

namespace ui {

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TNavButtonSet = unsigned;  // bit (1 << TNavigateBtn)
constexpr TNavButtonSet kAllNavButtons = (1u << 10) - 1;
constexpr TNavButtonSet NavButtons(std::initializer_list<TNavigateBtn> buttons) {
  TNavButtonSet set = 0;
  for (TNavigateBtn b : buttons) set |= 1u << b;
  return set;
}

// A row of buttons that moves through and edits its data source's dataset.
// Each button is enabled only where its action makes sense (no First at the
// beginning, no Post outside editing, ...). Delete asks "Delete record?"
// first while ConfirmDelete is on.
class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  void SetDataSource(data::TDataSource* source) { link_.SetDataSource(source); }
  void SetVisibleButtons(TNavButtonSet buttons);
  bool ConfirmDelete = true;
  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  // Carries out a button's action; failures are raised to the caller.
  void BtnClick(TNavigateBtn button);
  // After a button's action.
  std::function<void(TNavigateBtn)> OnClick;

 private:
  class TLink : public data::TDataLink {
   public:
    explicit TLink(TDBNavigator& owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_.UpdateButtons(); }
    void DataSetChanged() override { owner_.UpdateButtons(); }
    void EditingChanged() override { owner_.UpdateButtons(); }

   private:
    TDBNavigator& owner_;
  };
  void UpdateButtons();
  void Clicked(TNavigateBtn button);

  TLink link_{*this};
  std::array<QToolButton*, 10> buttons_{};
};

}  // namespace ui
