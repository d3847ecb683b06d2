#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

#include "app/command_table.h"
#include "ui/form.h"

class QAction;
class QMenuBar;
class QToolButton;

namespace query {
class TIsamTable;
}

namespace ui {
class TGradientPanel;
class TTipsDialog;
}  // namespace ui

namespace app {

class TOptionFrame;

// A panel of the main window whose shown state and colour the settings
// store keeps; Visible is what the user chose, not whether the window is
// on screen at the moment.
class TOptionPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool Visible READ Shown WRITE SetShown)
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)

 public:
  explicit TOptionPanel(QWidget* parent = nullptr);
  bool Shown() const { return !isHidden(); }
  void SetShown(bool shown) { setVisible(shown); }
  QColor Color() const;
  void SetColor(const QColor& color);
};

// A label whose font and colour the settings store keeps.
class TStatusLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)

 public:
  explicit TStatusLabel(QWidget* parent = nullptr);
  QColor FontColor() const;
  void SetFontColor(const QColor& color);
};

// The main window: the menu, the column of main option buttons, the
// sub-option area with one option frame at a time, and the status panels.
// Every menu item and frame button runs RunCommand.
class TMainForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The show handler: folders, program tables, options, the current
  // catalog and the status panels.
  void FormShow();

  void RunCommand(TCommand command);
  void SetStatPanels();
  void ActivateFrame(int kind);
  void SimulateBtnClick(int kind);
  void MainOptPanelResize();
  // Enables the menu items and frame buttons whose windows exist.
  void UpdateCommandStates();
  void RunTips();

  int ActiveOptionKind() const { return activeOptionKind_; }
  TOptionFrame* ActiveFrame() const { return frame_; }
  QAction* MenuAction(TCommand command) const;
  QString TipsTitle() const;

  // How the program ends on "Exit Program" (the application's quit by
  // default); tests watch it.
  void SetTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }
  // Counts SetStatPanels calls, for tests of the refresh rules.
  int StatPanelRefreshes() const { return statRefreshes_; }

  QMenuBar* MainMenu1;
  TOptionPanel* MainOptPanel;
  ui::TGradientPanel* MainOptGradient;
  QLabel* MainOptHeader;
  QToolButton* CatalogingBtn;
  QToolButton* ReportsBtn;
  QToolButton* ToolsBtn;
  QToolButton* SettingsBtn;
  QToolButton* HelpBtn;
  QToolButton* CloseBtn;
  TOptionPanel* SubOptPanel;
  ui::TGradientPanel* SubOptGradient;
  QLabel* SubOptHeaderPanel;
  QFrame* StatPanel;
  QFrame* ACPanel;
  QFrame* DCPanel;
  QFrame* FCPanel;
  ui::TGradientPanel* ACGradient;
  ui::TGradientPanel* DCGradient;
  ui::TGradientPanel* FCGradient;
  TStatusLabel* ACHeader;
  TStatusLabel* DCHeader;
  TStatusLabel* FCHeader;
  TStatusLabel* ActiveCatalogName;
  TStatusLabel* DisksInCatalog;
  TStatusLabel* FilesInCatalog;
  QLabel* DDirname;
  ui::TTipsDialog* Tips;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenu();
  void BuildOptionPanels();
  void BuildStatusPanels();
  void OptionButtonClicked(int kind);
  void SetOptionButtonDown(int kind);
  QToolButton* OptionButton(int kind) const;
  void LayoutSubOptions();

  // Step 4 of the dispatch; false when the command ended without OK.
  bool OpenFeature(TCommand command);
  bool ShowModalFrom(TWindowLayer layer, const char* windowClass);
  void ExitProgram();
  void ReportNoCatalog();

  // Report and comment-editor commands.
  void ShowFileReport(const struct TFileReportSpec& spec);
  void ShowSummaryReport(const struct TSummaryReportSpec& spec);
  bool AskText(const QString& prompt, const QString& defaultText, QString& answer);
  void WildcardReport(TCommand command);
  void VolumeLabelReport();
  void CategoryReport();
  void CommentReport();
  void DupUniqueReport(bool duplicates);
  void ShowDefinitionsWindow(const char* windowClass, QPointer<ui::TForm>& kept, bool open);
  void OpenFileCommentEditor(const struct TFileCommentFilter& filter);
  void CommentEditorCommand(TCommand command);
  void ModifyDiskComments();
  void CleanupWindow(int mode);

  // Settings commands and the start-up's folder step.
  bool FolderForCatalogs();
  void AppearanceOptions();
  bool ChooseDataFolder();

  int activeOptionKind_ = 0;
  TOptionFrame* frame_ = nullptr;
  std::map<TCommand, QAction*> actions_;
  std::function<void()> terminate_;
  int statRefreshes_ = 0;
  QPointer<ui::TForm> customSummaryForm_;
  QPointer<ui::TForm> customFileForm_;
  std::unique_ptr<query::TIsamTable> DataTable;
};

// The main window of the running program (null before it exists); the
// windows of the layers above refresh its status panels through it.
TMainForm* MainForm();

// The twelve tips of the tips dialog.
QStringList TipTexts();

constexpr const char* kReportsOpenRefusal = "Please Close All Open Reports First";
constexpr const char* kReportsOpenExitQuestion =
    "You Have Reports Open - Are You Sure You Want To Close This Program?";
QString NoCatalogMessage();
QString MissingFolderMessage(const QString& folder);

}  // namespace app
