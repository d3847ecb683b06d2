// The selective cataloging window: the entries a run found, in a grid over
// New with a check box each, tagged one by one or in bulk before anything
// goes into the catalog. "&Proceed" continues the run with the tagged
// entries; Cancel stops it.
#pragma once

#include <string>

#include "cataloging/selective_tagging.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QFrame;
class QPushButton;

namespace ui {
class TDBGrid;
}

namespace cataloging {

class TSelectiveCatalogForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TSelectiveCatalogForm(QWidget* parent = nullptr);
  ~TSelectiveCatalogForm() override;

  // The grid's name columns get the widest texts measured for them, plus a
  // margin, where those are wider than the default.
  void WidenNameColumns(int fileNamePixels, int folderNamePixels, int archiveIdPixels);

  void FormShow();
  void FormResize();
  void TagAllBtnClick();
  void ClearTagsBtnClick();
  void InvertTagsBtnClick();
  void TagSeveralBtnClick();
  void UntagSeveralBtnClick();
  void ProceedBtnClick();

  // The routines behind the buttons; each shows the shared progress window
  // with the caption while it walks New.
  void TagByFileSpec(const std::string& spec, TTagAction action, const QString& caption);
  void TagInCatalog(TTagAction action, const QString& caption);

  query::TIsamTable NewDataTable;
  data::TDataSource DataSource1{&NewDataTable};
  // <catalog>_CAT, for the in-catalog test.
  query::TIsamTable CatalogTable;
  // The label the volume is cataloged under, at most 11 characters.
  std::string CatalogLabel;

  ui::TDBGrid* SelectionTable;
  QFrame* Panel1;
  QPushButton* TagAllBtn;
  QPushButton* ClearTagsBtn;
  QPushButton* TagSeveralBtn;
  QPushButton* UntagSeveralBtn;
  QPushButton* InvertTagsBtn;
  QPushButton* ProceedBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BulkTag(const QString& caption, const std::function<void(TSelectiveTagger&)>& walk);
  void TagSeveral(bool untag);
};

}  // namespace cataloging
