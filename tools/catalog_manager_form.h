#pragma once

#include <QString>

#include <string>

#include "data/data_source.h"
#include "tools/catalog_manager.h"
#include "ui/form.h"

class QLabel;
class QPushButton;

namespace ui {
class TDBGrid;
class TDBNavigator;
}  // namespace ui

namespace cataloging {
class TResizeWarningForm;
}

namespace tools {

// "Catalog Manager": the volumes of a source and a destination catalog side
// by side; tagging, deleting, relabelling and resequencing on the source,
// copying and moving volumes from the source to the destination.
class TCatalogManagerForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCatalogManagerForm(QWidget* parent = nullptr);
  ~TCatalogManagerForm() override;

  // The current catalog, when there is one, becomes the source (once; the
  // first show calls it).
  void FormShow();
  void LoadSourceBtnClick();
  void LoadDestBtnClick();
  // What the two load buttons do with the picked catalog.
  void LoadSource(const std::string& catalog);
  void LoadDestination(const std::string& catalog);
  enum TTagButton { TagSeveral, UntagSeveral, TagAll, ClearAll, InvertTags };
  void TagBtnClick(TTagButton button);
  // A click on the "Sel" cell of the current source row.
  void ToggleCurrentTag();
  void DeleteBtnClick();
  void ChgVolumeBtnClick();
  void ResequenceBtnClick();
  // Both copy buttons; move for "&Move".
  void CopyBtnClick(bool move);
  // True when the volumes were copied (or moved).
  bool CopyOrMoveVolumes(bool move);
  // The resize window as the copy shows it: its texts speak of the copy,
  // its table is the destination's file table.
  static void PrepareResizeWarning(cataloging::TResizeWarningForm& resize, const app::TNameFieldLengths& destination,
                                   const app::TNameFieldLengths& longest);
  // The progress event of the manager's query.
  void QueryProgress(int percentDone);

  TCatalogManager Manager;
  data::TDataSource SSummarySource;
  data::TDataSource DSummarySource;

  // 0: the gauge follows one statement; 1: a run of ProgressTotal of them.
  int QueryProgressMode = 0;
  int ProgressDone = 0;
  int ProgressTotal = 0;

  QLabel* SourceNamePanel;
  QLabel* SourceCountPanel;
  ui::TDBGrid* SourceGrid;
  ui::TDBNavigator* SourceNavigator;
  QLabel* DestNamePanel;
  QLabel* DestCountPanel;
  ui::TDBGrid* DestGrid;
  QPushButton* LoadSourceBtn;
  QPushButton* LoadDestBtn;
  QPushButton* CopyBtn;
  QPushButton* MoveBtn;
  QPushButton* DeleteBtn;
  QPushButton* ChgVolumeBtn;
  QPushButton* ResequenceBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  QPushButton* TagSeveralBtn;
  QPushButton* UntagSeveralBtn;
  QPushButton* TagAllBtn;
  QPushButton* ClearAllBtn;
  QPushButton* InvertTagsBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  bool CanClose() override { return ownJobs_ == 0; }

 private:
  // Operations under way (their progress window leaves this one taking input).
  int ownJobs_ = 0;
  // Points a list at a picked catalog; the panels and buttons follow.
  void LoadCatalog(bool source);
  void SourceLoaded();
  void SourceFailed(const char* message);
  void ShowCount(QLabel* panel, int count);
  void RefreshSource();
  void RefreshDestination();
  std::string CurrentLabel();
  void SetGauge(int percent);

  bool formShown_ = false;
};

void RegisterCatalogManagerForm();

}  // namespace tools
