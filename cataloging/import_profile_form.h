// What the two import windows share: the profiles grid and navigator on
// the left, the profile's fields (name, input file, lines to skip, the
// column table) and the profile table's handlers.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "cataloging/import_profiles.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QGridLayout;
class QPushButton;
class QWidget;

namespace ui {
class TDBEdit;
class TDBGrid;
class TDBNavigator;
class TDBSpinEdit;
}  // namespace ui

namespace cataloging {

class TImportProfileForm : public ui::TForm {
  Q_OBJECT

 public:
  // The profile table, its data source and the grid's items.
  query::TIsamTable ProfileTable;
  data::TDataSource ProfileSource;

  ui::TDBGrid* ProfileGrid;
  ui::TDBNavigator* Navigator;
  ui::TDBEdit* ProfileName;
  ui::TDBEdit* ImportFrom;
  QPushButton* BrowseBtn;
  ui::TDBSpinEdit* SkipLines;
  // Starting and ending column of each item, in the items' order.
  std::vector<ui::TDBSpinEdit*> StartCols;
  std::vector<ui::TDBSpinEdit*> EndCols;
  QPushButton* BitBtn1;  // "&View Sample"
  QPushButton* BitBtn3;  // the import
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

  void ProfileTableBeforePost();
  void ProfileTablePostError(const std::exception& error, data::TDataAction& action);
  // The file button: the chosen file becomes the profile's ImportFrom.
  void OvcAttachedButton2Click();
  // "&View Sample".
  void BitBtn1Click();

  // The current profile's input file, trimmed (also while edited).
  std::string ImportPath();
  // The current profile's columns (also unsaved edits).
  std::vector<TColumnSpan> Columns();

 protected:
  TImportProfileForm(const std::vector<TProfileItem>& items, const QString& importCaption, QWidget* parent);
  // Opens the profile table, made first when missing; a failure is shown.
  void OpenProfiles(void (*prepare)(query::TIsamTable&), void (*defaults)(query::TIsamTable&));
  void CloseProfiles();

  QWidget* ProfilesPanel();           // left side
  QWidget* GeneralFields();           // name, file, lines to skip
  QGridLayout* ColumnTable();         // "Item" / "Starting Column" / "Ending Column"

 private:
  const std::vector<TProfileItem>& items_;
  QWidget* profilesPanel_ = nullptr;
  QWidget* generalFields_ = nullptr;
  QGridLayout* columnTable_ = nullptr;
};

}  // namespace cataloging
