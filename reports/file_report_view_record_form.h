#pragma once

#include <array>

#include "data/data_source.h"
#include "ui/form.h"

class QPushButton;

namespace ui {
class TDBEdit;
class TDBMemo;
class TDBNavigator;
}  // namespace ui

namespace reports {

// "View Full Record": one row of a file report in full, moving with the
// report's grid. Modeless; it frees itself when closed and clears its
// report's flag then.
class TFileReportViewRecordForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TFileReportViewRecordForm(bool* openFlag, QWidget* parent = nullptr);
  ~TFileReportViewRecordForm() override;

  // Binds the navigator and the fields to the report's query.
  void Bind(data::TDataSource* source);

  // FileName, Folder Name, Archive ID, Volume ID, File Size, Date Modified,
  // Time Modified, Attribute, Category Code, Category.
  std::array<ui::TDBEdit*, 10> Fields{};
  ui::TDBMemo* Comment;
  ui::TDBNavigator* Navigator;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 private:
  bool* openFlag_;
};

}  // namespace reports
