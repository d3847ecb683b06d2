// Stand-ins for the criteria windows of the reports layer that the main
// window's comment-editor commands ask first; each answers what the test
// put into Criteria.
#pragma once

#include <QString>
#include <QStringList>

#include "app/report_windows.h"
#include "app/window_factory.h"
#include "ui/form.h"

namespace tools::testing {

// The answers of all three windows in one place. The defaults give zero sizes and dates, no lines,
// and text matching switched on.
struct TCriteria {
  int32_t Size = 0;
  double Date = 0;
  app::TGetFileSizeDateWindow::TChoices Choices;
  QString Code;
  QStringList Lines;
  bool MatchText = true, Some = false, All = false;
  int32_t Required = 0;
};

// The static in an inline function is one object for the whole program, so a test and the windows
// share it even from different source files.
inline TCriteria& Criteria() {
  static TCriteria criteria;
  return criteria;
}

// One class plays all three windows by implementing their interfaces together. The getters read
// Criteria at the moment of the call, so a test may change an answer while the window is open.
class TFakeCriteriaWindow : public ui::TForm,
                            public app::TGetFileSizeDateWindow,
                            public app::TCategoryWindow,
                            public app::TGetCommentWindow {
 public:
  TFakeCriteriaWindow(const QString& name, QWidget* parent) : ui::TForm(parent) {
    SetClassName(name);
    SetStorePlacement(false);
  }
  void PrepareForDate(const QString&, const QString&, double) override {}
  int32_t FileSize() const override { return Criteria().Size; }
  double FileDate() const override { return Criteria().Date; }
  TChoices Choices() const override { return Criteria().Choices; }
  void HideSelectButton() override {}
  QString CurrentCode() const override { return Criteria().Code; }
  QStringList MemoLines() const override { return Criteria().Lines; }
  bool MatchText() const override { return Criteria().MatchText; }
  bool KeywordSome() const override { return Criteria().Some; }
  bool KeywordAll() const override { return Criteria().All; }
  int32_t MatchesRequired() const override { return Criteria().Required; }
};

// Registers the stand-ins for the life of the object.
class TFakeCriteriaWindows {
 public:
  TFakeCriteriaWindows() {
    // Resets the answers an earlier test left behind, so Criteria has to be filled after this
    // object is made.
    Criteria() = TCriteria{};
    for (const char* name : kNames) {
      const QString n = QLatin1String(name);
      // The name is captured by value because the factory runs long after the loop variable is
      // gone.
      app::ReportWindows().Register(n, [n](QWidget* owner) { return new TFakeCriteriaWindow(n, owner); });
    }
  }
  ~TFakeCriteriaWindows() {
    for (const char* name : kNames) app::ReportWindows().Unregister(QLatin1String(name));
  }

 private:
  static constexpr const char* kNames[] = {"TGetFileSizeDateForm", "TCategoryForm", "TGetCommentForm"};
};

}  // namespace tools::testing
