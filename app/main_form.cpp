/*
 * Builds the main window and carries out the program's commands. Menu items and the buttons of the
 * sub-option frame both end in RunCommand, which asks DecideDispatch for a frame to show or a
 * refusal, calls OpenFeature, and refreshes the status panels as the command's row demands.
 * Windows of the other layers are made by class name through factories and used through contract
 * classes. ProgramState holds the current folder and catalog, while the labels DDirname and
 * ActiveCatalogName hold the copies kept in the settings store. The constructor restores the
 * settings, and FormShow finishes start-up from them.
 */
#include "app/main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>

#include "app/about_form.h"
#include "app/appearance_options_form.h"
#include "app/catalog_folder_form.h"
#include "app/catalog_store.h"
#include "app/cataloged_volumes.h"
#include "app/get_string_form.h"
#include "app/include_exclude_form.h"
#include "app/option_frames.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "app/report_commands.h"
#include "app/report_windows.h"
#include "app/select_catalog_form.h"
#include "app/select_one_volume_form.h"
#include "app/status_panels.h"
#include "app/tool_windows.h"
#include "app/tools_settings_form.h"
#include "app/window_factory.h"
#include "platform/date_time.h"
#include "query/isam_table.h"
#include "ui/color_combo.h"
#include "ui/gradient_panel.h"
#include "ui/help.h"
#include "ui/message_box.h"
#include "ui/tips_dialog.h"

namespace app {
namespace {

// What MainForm() returns: set by the constructor and reset by the destructor, so it is null while
// no main window exists.
TMainForm* theMainForm = nullptr;

const QColor kTeal(0, 128, 128);
const QColor kNavy(0, 0, 128);

QString Year() { return QString::fromUtf8(ProgramYearText.data(), ProgramYearText.size()); }
QString VersionNumber() {
  return QString::fromUtf8(ProgramVersionNumberText.data(), ProgramVersionNumberText.size());
}
QString Q(const std::string& text) { return QString::fromStdString(text); }

double Today() {
  const QDate today = QDate::currentDate();
  return platform::EncodeDate(today.year(), today.month(), today.day());
}

// Indexed by option kind: 0 is the state without a frame, and 1 to 5 follow the order of the
// option buttons. Kind 6, the exit button, has no frame and therefore no entry.
const char* const kFrameHeaders[] = {"Sub-Options", "Cataloging Sub-Options", "Report Sub-Options",
                                     "Tools Sub-Options", "Settings Sub-Options", "Help Sub-Options"};

constexpr int kHeaderHeight = 31;

// Gives null for Shell, whose windows this file constructs directly. The callers use the result
// without a test, so they must pass one of the other three layers.
TWindowFactory* Factory(TWindowLayer layer) {
  switch (layer) {
    case TWindowLayer::Cataloging: return &CatalogingWindows();
    case TWindowLayer::Reports: return &ReportWindows();
    case TWindowLayer::Tools: return &ToolWindows();
    case TWindowLayer::Shell: break;
  }
  return nullptr;
}

// A window of another layer with the contract class the caller needs; the
// window goes when the holder does unless released.
template <class TContract>
struct TMadeWindow {
  // Owns the window that Contract points into. After Form.reset() the contract must not be used,
  // so values needed later are read from it first.
  std::unique_ptr<ui::TForm> Form;
  TContract* Contract = nullptr;
  explicit operator bool() const { return Contract != nullptr; }
};

// Creates the window by class name and looks for the contract with dynamic_cast. A null from the
// factory gives a null contract, and a window without the contract is destroyed at once, so
// testing the result with ! covers both failures.
template <class TContract>
TMadeWindow<TContract> Make(TWindowLayer layer, const char* windowClass, QWidget* owner) {
  TMadeWindow<TContract> made;
  made.Form.reset(Factory(layer)->Create(QLatin1String(windowClass), owner));
  made.Contract = dynamic_cast<TContract*>(made.Form.get());
  if (made.Contract == nullptr) made.Form.reset();
  return made;
}

}  // namespace

TMainForm* MainForm() { return theMainForm; }

QStringList TipTexts() {
  return {
      QStringLiteral("That Tallory's behaviour while cataloging a disk may be customized to suit your needs either from the \"Settings\" menu or via the \"Catalog Options\" button on the \"Catalog Disk - Criteria\" window."),
      QStringLiteral("That you can have Tallory catalog a specific folder from a disk and ignore the rest by setting the \"Start Cataloging From This Folder\" item in the \"Catalog Disk - Criteria\" window."),
      QStringLiteral("That you can catalog a disk under a name different than that of its actual volume label by using the \"alias\" feature, which may be turned on and off via the catalog settings window."),
      QStringLiteral("That you may select the font in which Tallory displays its reports by clicking the \"Font\" button on the report screen.  The selected font is also used in the printed report as well."),
      QStringLiteral("That if you change the volume label of a disk that already exists in the current catalog, Tallory can optionally update the catalog to reflect the volume label change."),
      QStringLiteral("That Tallory's summary report is designed to show you information related to the disks themselves, such as capacity, free space, etc., while the file reports are designed to show you information on the files in your disk collection."),
      QStringLiteral("That information from backup tapes may be cataloged by using the tape backup software to produce a text file listing of the tape contents and then using Tallory's \"Text File Import\" feature to bring the listing information into your catalog."),
      QStringLiteral("That you may have multiple catalogs under different names in your catalog folder.  Use the \"Select/Create/Configure Catalog\" item in the \"Settings\" menu option to maintain your catalogs and to set the currently active catalog."),
      QStringLiteral("That while viewing a file-based report, you may double click on any file entry that is not contained in an archive to have Tallory launch the appropriate application in order to view the file."),
      QStringLiteral("That you may split or merge catalogs, as well as perform maintenance on them via the \"Manage Catalogs\" item in the \"Settings\" menu."),
      QStringLiteral("That most of Tallory's windows have context-sensitive help available by clicking on the \"Help\" button or by pressing <F1>."),
      QStringLiteral("That Tallory's help file may be browsed like a user manual."),
  };
}

QString NoCatalogMessage() {
  return QStringLiteral(
      "A Catalog Must Be Selected Before This Operation Can Take Place.\r\n\r\n"
      "You May Select A Catalog By Using The \"Select/Create/Configure Catalog\"\r\n"
      "Feature Found In The \"Settings\" Menu.");
}

QString MissingFolderMessage(const QString& folder) {
  return QStringLiteral("The Folder Currently Set For The Location Of Your Catalog Data\r\n\r\n(") + folder +
         QStringLiteral(")\r\n\r\nDoes Not Exist.  You Will Need To Select Another Location After You Close "
                        "This Dialog Box.");
}

// A child widget fills its background from the palette only when this is switched on; without it
// SetColor would change the palette but nothing on the screen.
TOptionPanel::TOptionPanel(QWidget* parent) : QFrame(parent) { setAutoFillBackground(true); }

QColor TOptionPanel::Color() const { return palette().color(QPalette::Window); }

// The colour lives in the palette alone, where Color() reads it back, so there is no second copy
// to keep in step.
void TOptionPanel::SetColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
}

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent) {}

QColor TStatusLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TStatusLabel::SetFontColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

TMainForm::TMainForm(QWidget* parent) : ui::TForm(parent), DataTable(std::make_unique<query::TIsamTable>()) {
  theMainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Tallory"));
  SetHelpContext(18);
  terminate_ = [] { QCoreApplication::quit(); };

  // Never shown: the label carries the path of the catalog data folder as its text, so that the
  // folder can be remembered like the other widget properties. FormShow reads it after the
  // restore.
  DDirname = new QLabel(this);
  DDirname->setObjectName(QStringLiteral("DDirname"));
  DDirname->hide();

  // The three build steps come first because the layouts, the RememberProperty calls and
  // UpdateCommandStates below all use the widgets they create.
  BuildMenu();
  BuildOptionPanels();
  BuildStatusPanels();

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(MainOptPanel);
  body->addWidget(SubOptPanel, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu1);
  layout->addLayout(body, 1);
  layout->addWidget(StatPanel);

  Tips = new ui::TTipsDialog(this);
  Tips->setObjectName(QStringLiteral("Tips"));
  Tips->SetTips(TipTexts());

  setMinimumSize(590, 375);
  resize(590, 375);

  // What the settings store keeps for this window.
  RememberProperty(DDirname, "text");
  RememberProperty(ActiveCatalogName, "text");
  RememberProperty(MainOptPanel, "Visible");
  RememberProperty(SubOptPanel, "Visible");
  RememberProperty(SubOptPanel, "Color");
  for (ui::TGradientPanel* g : {MainOptGradient, SubOptGradient, ACGradient, DCGradient, FCGradient}) {
    RememberProperty(g, "FromColor");
    RememberProperty(g, "ToColor");
    RememberProperty(g, "Direction");
  }
  for (TStatusLabel* l : {ACHeader, ActiveCatalogName, DCHeader, DisksInCatalog, FCHeader, FilesInCatalog}) {
    RememberProperty(l, "font");
    RememberProperty(l, "FontColor");
  }
  RememberProperty(Tips->ShowAtStartBox, "checked");
  // Has to follow the RememberProperty calls, which name what is to be restored. The colours and
  // texts set while building are the defaults that stored values replace.
  RestoreState();
  UpdateCommandStates();
}

TMainForm::~TMainForm() {
  // The pointer is reset only if it still names this window, so a main window constructed later
  // stays registered.
  if (theMainForm == this) theMainForm = nullptr;
}

// Builds the menus in one pass, so the order of the command table is the order on the screen. A
// top menu is created when its name first appears. Rows of one submenu must stand together: with
// rows X, X, none, X the third row closes the submenu, and the fourth opens a second one with the
// same name.
void TMainForm::BuildMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  std::map<QString, QMenu*> menus;
  QMenu* submenu = nullptr;
  QString submenuName;
  for (const TCommandRow& row : CommandTable()) {
    const QString menuName = QString::fromUtf8(row.Menu);
    QMenu*& menu = menus[menuName];
    if (menu == nullptr) menu = MainMenu1->addMenu(menuName);
    QMenu* target = menu;
    if (row.Submenu != nullptr) {
      if (submenu == nullptr || submenuName != QLatin1String(row.Submenu)) {
        // The separator goes into the top menu, ahead of the submenu's own entry. Only the row
        // that opens the submenu is asked for it.
        if (row.SeparatorBefore) menu->addSeparator();
        submenuName = QString::fromUtf8(row.Submenu);
        submenu = menu->addMenu(submenuName);
      }
      target = submenu;
    } else {
      submenu = nullptr;
      if (row.SeparatorBefore) menu->addSeparator();
    }
    QAction* action = target->addAction(QString::fromUtf8(row.Caption));
    action->setObjectName(QLatin1String(row.Handler));
    // An empty string means no shortcut; the pointer itself must not be null, since its first
    // character is read.
    if (row.Shortcut[0] != '\0') action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
    const TCommand id = row.Id;
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    actions_[id] = action;
  }
  // Shortcuts work while the menu bar is part of the window.
  for (auto& [id, action] : actions_) addAction(action);
}

// Maps kinds 1 to 6 to the buttons in the order in which BuildOptionPanels creates them. Any other
// number, 0 included, gives null, so callers stay within 1 to 6 before they use the result.
QToolButton* TMainForm::OptionButton(int kind) const {
  switch (kind) {
    case 1: return CatalogingBtn;
    case 2: return ReportsBtn;
    case 3: return ToolsBtn;
    case 4: return SettingsBtn;
    case 5: return HelpBtn;
    case 6: return CloseBtn;
    default: return nullptr;
  }
}

void TMainForm::BuildOptionPanels() {
  MainOptPanel = new TOptionPanel(this);
  MainOptPanel->setObjectName(QStringLiteral("MainOptPanel"));
  MainOptPanel->SetColor(kTeal);
  MainOptPanel->setFixedWidth(112);
  MainOptGradient = new ui::TGradientPanel(MainOptPanel);
  MainOptGradient->setObjectName(QStringLiteral("MainOptGradient"));
  MainOptGradient->SetColors(kTeal, QColor(0, 40, 40));
  MainOptGradient->SetDirection(ui::TGradientPanel::Vertical);
  MainOptHeader = new QLabel(QStringLiteral("Main Options"), MainOptPanel);
  MainOptHeader->setObjectName(QStringLiteral("MainOptHeader"));
  MainOptHeader->setAlignment(Qt::AlignCenter);
  MainOptHeader->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  // The children of this panel have no layout and are placed by hand, so the main window watches
  // the panel for resize events.
  MainOptPanel->installEventFilter(this);

  const char* const captions[] = {"Cataloging", "Reports", "Tools", "Settings", "Help", "Exit Program"};
  const char* const names[] = {"CatalogingBtn", "ReportsBtn", "ToolsBtn", "SettingsBtn", "HelpBtn", "CloseBtn"};
  // Runs parallel to the two arrays above: index i is the button of kind i + 1. A new button needs
  // an entry in all three, and the loops up to 6 and OptionButton must follow.
  QToolButton** buttonSlots[] = {&CatalogingBtn, &ReportsBtn, &ToolsBtn, &SettingsBtn, &HelpBtn, &CloseBtn};
  for (int i = 0; i < 6; ++i) {
    auto* button = new QToolButton(MainOptPanel);
    button->setObjectName(QLatin1String(names[i]));
    button->setText(QLatin1String(captions[i]));
    // A checkable button changes its state before it sends clicked, so OptionButtonClicked already
    // sees the new state.
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const int kind = i + 1;
    connect(button, &QToolButton::clicked, this, [this, kind] { OptionButtonClicked(kind); });
    *buttonSlots[i] = button;
  }

  SubOptPanel = new TOptionPanel(this);
  SubOptPanel->setObjectName(QStringLiteral("SubOptPanel"));
  SubOptPanel->SetColor(kNavy);
  SubOptGradient = new ui::TGradientPanel(SubOptPanel);
  SubOptGradient->setObjectName(QStringLiteral("SubOptGradient"));
  SubOptGradient->SetColors(kNavy, QColor(0, 0, 30));
  SubOptGradient->SetDirection(ui::TGradientPanel::Vertical);
  SubOptHeaderPanel = new QLabel(QString::fromUtf8(kFrameHeaders[0]), SubOptPanel);
  SubOptHeaderPanel->setObjectName(QStringLiteral("SubOptHeaderPanel"));
  SubOptHeaderPanel->setAlignment(Qt::AlignCenter);
  SubOptHeaderPanel->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  SubOptPanel->installEventFilter(this);
}

void TMainForm::BuildStatusPanels() {
  StatPanel = new QFrame(this);
  StatPanel->setObjectName(QStringLiteral("StatPanel"));
  StatPanel->setFixedHeight(43);
  // Builds one status panel: a sunken frame, a gradient inside it, and the header and value labels
  // as children of the gradient, so that its colours lie behind them. The gradient and both labels
  // are handed back through the reference parameters into the members.
  auto makePanel = [this](const char* panel, const char* gradient, const char* header, const char* headerText,
                          const char* value, ui::TGradientPanel*& g, TStatusLabel*& h, TStatusLabel*& v) {
    auto* frame = new QFrame(StatPanel);
    frame->setObjectName(QLatin1String(panel));
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    g = new ui::TGradientPanel(frame);
    g->setObjectName(QLatin1String(gradient));
    g->SetColors(QColor(0, 0, 128), QColor(0, 0, 0));
    h = new TStatusLabel(g);
    h->setObjectName(QLatin1String(header));
    h->setText(QLatin1String(headerText));
    h->setAlignment(Qt::AlignCenter);
    h->SetFontColor(QColor(255, 255, 0));
    v = new TStatusLabel(g);
    v->setObjectName(QLatin1String(value));
    v->setAlignment(Qt::AlignCenter);
    v->SetFontColor(QColor(255, 255, 255));
    QFont bold = v->font();
    bold.setBold(true);
    v->setFont(bold);
    auto* inner = new QVBoxLayout(g);
    inner->setContentsMargins(2, 1, 2, 1);
    inner->setSpacing(0);
    inner->addWidget(h);
    inner->addWidget(v);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addWidget(g);
    return frame;
  };
  ACPanel = makePanel("ACPanel", "ACGradient", "ACHeader", "Active Catalog", "ActiveCatalogName", ACGradient,
                      ACHeader, ActiveCatalogName);
  DCPanel = makePanel("DCPanel", "DCGradient", "DCHeader", "Disks Cataloged", "DisksInCatalog", DCGradient,
                      DCHeader, DisksInCatalog);
  FCPanel = makePanel("FCPanel", "FCGradient", "FCHeader", "Files Cataloged", "FilesInCatalog", FCGradient,
                      FCHeader, FilesInCatalog);
  DCPanel->setFixedWidth(139);
  FCPanel->setFixedWidth(170);
  auto* row = new QHBoxLayout(StatPanel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Only this panel stretches. At the starting width of 590 it gets 590 - 139 - 170 = 281 pixels.
  row->addWidget(ACPanel, 1);
  row->addWidget(DCPanel);
  row->addWidget(FCPanel);
}

// Repeats the manual placement when one of the two panels changes size. The event is only watched,
// not consumed: it still goes on to the base class.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == MainOptPanel) MainOptPanelResize();
    if (watched == SubOptPanel) LayoutSubOptions();
  }
  return ui::TForm::eventFilter(watched, event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  MainOptPanelResize();
  LayoutSubOptions();
}

void TMainForm::MainOptPanelResize() {
  MainOptGradient->setGeometry(MainOptPanel->rect());
  MainOptHeader->setGeometry(0, 0, MainOptPanel->width(), kHeaderHeight);
  // The 60 pixels are the 37 above the first button, five gaps of 4 and 3 at the bottom. With a
  // panel 300 high, h is 240 / 6 = 40, the buttons start at 37, 81 and so on to 257, and the last
  // one ends at 297. The division rounds down, so up to 5 more pixels may stay free.
  const int h = (MainOptPanel->height() - 60) / 6;
  int top = 37;
  for (int kind = 1; kind <= 6; ++kind) {
    OptionButton(kind)->setGeometry(6, top, 100, h);
    top += h + 4;
  }
  // The frame asks for this panel's height through the callback given to it in ActivateFrame, so
  // it has to be laid out again when that height changes.
  if (frame_ != nullptr) frame_->FrameResize();
}

void TMainForm::LayoutSubOptions() {
  SubOptGradient->setGeometry(SubOptPanel->rect());
  SubOptHeaderPanel->setGeometry(0, 0, SubOptPanel->width(), kHeaderHeight);
  // The frame fills what the header leaves: in a panel 300 high it gets 300 - 31 = 269 pixels.
  if (frame_ != nullptr)
    frame_->setGeometry(0, kHeaderHeight, SubOptPanel->width(), SubOptPanel->height() - kHeaderHeight);
}

// Gives null for a command that has no row in the command table, so callers test the result.
QAction* TMainForm::MenuAction(TCommand command) const {
  auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

// Works from the bottom up: first each action gets its own state from CommandAvailable, then each
// submenu entry is enabled if at least one action in it is. The second step reads the results of
// the first, so the two cannot be swapped. An empty submenu ends up disabled.
void TMainForm::UpdateCommandStates() {
  for (auto& [id, action] : actions_) action->setEnabled(CommandAvailable(CommandRow(id)));
  // A submenu with nothing to run is disabled as a whole.
  for (QAction* top : MainMenu1->actions()) {
    if (top->menu() == nullptr) continue;
    for (QAction* item : top->menu()->actions()) {
      QMenu* sub = item->menu();
      if (sub == nullptr) continue;
      bool any = false;
      for (QAction* a : sub->actions()) any = any || a->isEnabled();
      item->setEnabled(any);
    }
  }
  if (frame_ != nullptr) frame_->UpdateEnabled();
}

// Makes the option buttons behave as a group that may also be empty. The clicked button has
// already toggled: if it is down now, the others are released and its frame is shown; if the click
// released it, ActivateFrame(0) removes the frame.
void TMainForm::OptionButtonClicked(int kind) {
  QToolButton* button = OptionButton(kind);
  if (kind == 6) {
    // Pressed like the others, but the frame stays.
    for (int k = 1; k <= 5; ++k) OptionButton(k)->setChecked(false);
    // A click on an exit button that was already down has just released it, so it is pressed again
    // explicitly.
    CloseBtn->setChecked(true);
    RunCommand(TCommand::ExitProgram);
    return;
  }
  if (button->isChecked()) {
    for (int k = 1; k <= 6; ++k)
      if (k != kind) OptionButton(k)->setChecked(false);
    ActivateFrame(kind);
  } else {
    ActivateFrame(0);
  }
}

// Kind 0 matches no button and releases them all. setChecked does not send clicked, so this does
// not lead back into OptionButtonClicked.
void TMainForm::SetOptionButtonDown(int kind) {
  for (int k = 1; k <= 6; ++k) OptionButton(k)->setChecked(k == kind);
}

// Shows an option group as if its button had been clicked, for commands that come from elsewhere.
// A real click on a pressed button would release it and drop the frame, which is why a pressed
// button is left alone here. Kind 6 is refused because it has no frame.
void TMainForm::SimulateBtnClick(int kind) {
  if (kind < 1 || kind > 5) return;
  if (OptionButton(kind)->isChecked()) return;
  SetOptionButtonDown(kind);
  ActivateFrame(kind);
}

void TMainForm::ActivateFrame(int kind) {
  // Asking for the frame that is already active must do nothing, or it would be torn down and
  // built again.
  if (kind == activeOptionKind_) return;
  if (frame_ != nullptr) {
    // A frame button may be the one asking; the frame goes once it returns.
    frame_->hide();
    frame_->deleteLater();
    // The old frame lives on until the event loop deletes it. Clearing the pointer now keeps the
    // layout and enabling code from reaching it in the meantime.
    frame_ = nullptr;
  }
  SubOptHeaderPanel->setText(QString::fromUtf8(kFrameHeaders[kind >= 0 && kind <= 5 ? kind : 0]));
  if (kind >= 1 && kind <= 5) {
    // The frame knows nothing of the main window except two callbacks: one sends its commands to
    // RunCommand, the other returns the current height of the main option panel.
    frame_ = new TOptionFrame(
        kind, SubOptPanel, [this](TCommand c) { RunCommand(c); }, [this] { return MainOptPanel->height(); });
    // Colours and direction are copied when the frame is made, so a frame opened after a change of
    // appearance has the new look, while one already on the screen has to be updated by
    // AppearanceOptions.
    frame_->Gradient->SetColors(SubOptGradient->StartColor(), SubOptGradient->EndColor());
    frame_->Gradient->SetDirection(SubOptGradient->Direction());
    if (kind == kFrameHelp)
      if (QAbstractButton* about = frame_->Button(QStringLiteral("AboutBtn")))
        about->setText(QStringLiteral("About Tallory ") + Year());
    LayoutSubOptions();
    frame_->show();
  }
  activeOptionKind_ = kind;
}

void TMainForm::SetStatPanels() {
  ++statRefreshes_;
  const TProgramState& s = ProgramState();
  const TStatusTexts texts = ReadStatusTexts(s.CatalogFolder, s.CurrentCatalogName);
  // This label is also the stored copy of the current catalog's name. What is set here goes to the
  // store with the save below, and FormShow takes it as the current catalog at the next start.
  ActiveCatalogName->setText(Q(texts.CatalogName));
  DisksInCatalog->setText(Q(texts.Disks));
  FilesInCatalog->setText(Q(texts.Files));
  // The data folder and the current catalog are settings: they reach the
  // store as they change, so a program that is killed keeps them.
  SaveRememberedProperties();
}

QString TMainForm::TipsTitle() const { return QStringLiteral("Tallory ") + Year() + QStringLiteral(" Tips & Tricks"); }

void TMainForm::RunTips() {
  Tips->setWindowTitle(TipsTitle());
  Tips->Execute();
  // The dialog's box for showing tips at start is a remembered property, so a change made there is
  // stored right away.
  SaveRememberedProperties();
}

void TMainForm::ReportNoCatalog() {
  ui::ErrorSound();
  ui::MessageDlg(NoCatalogMessage(), ui::TMsgType::Information, ui::mbOK);
}

// The one way from a command to its feature. The frame is shown before the refusals are handled,
// so a refused command can still bring up its option group. The refresh comes last because the
// feature may have changed the current catalog or its contents.
void TMainForm::RunCommand(TCommand command) {
  const TCommandRow& row = CommandRow(command);
  if (!CommandAvailable(row)) return;
  TProgramState& s = ProgramState();
  const TDispatchDecision d = DecideDispatch(row, activeOptionKind_, s.CurrentCatalogName, s.OpenReportCount);
  if (d.ShowFrame != 0) SimulateBtnClick(d.ShowFrame);
  if (d.Stop == TDispatchStop::NoCatalog) {
    ReportNoCatalog();
    return;
  }
  if (d.Stop == TDispatchStop::OpenReports) {
    ui::ErrorSound();
    ui::MessageDlg(QString::fromUtf8(kReportsOpenRefusal), ui::TMsgType::Error, ui::mbOK);
    return;
  }
  // The result matters only for PanelsOnOk; the other refresh kinds act even when the user
  // cancelled the feature.
  const bool ok = OpenFeature(command);
  switch (row.After) {
    case TRefresh::None: break;
    case TRefresh::Panels: SetStatPanels(); break;
    case TRefresh::NameAndPanels:
      // s refers to the live program state, so this is the name as the feature left it, not the
      // one that DecideDispatch was given.
      ActiveCatalogName->setText(Q(s.CurrentCatalogName));
      SetStatPanels();
      break;
    case TRefresh::PanelsOnOk:
      if (ok) SetStatPanels();
      break;
  }
}

// For windows that need no preparation. The window is destroyed on return, and false means either
// that it was not left with OK or that the factory could not make it.
bool TMainForm::ShowModalFrom(TWindowLayer layer, const char* windowClass) {
  std::unique_ptr<ui::TForm> form(Factory(layer)->Create(QLatin1String(windowClass), this));
  if (form == nullptr) return false;
  return form->ShowModal() == ui::mrOk;
}

// Returns whether the feature was completed, as far as that is known. Commands answered with a
// plain true have no outcome to report, even if the user cancels a prompt inside them, so giving
// such a row PanelsOnOk would refresh the panels after a cancel too.
bool TMainForm::OpenFeature(TCommand command) {
  using C = TCommand;
  using L = TWindowLayer;
  switch (command) {
    case C::CatalogDisks: return ShowModalFrom(L::Cataloging, "TCatalogDiskSpecForm");
    case C::UnCatalogDisks: {
      auto w = Make<TSelectVolumeIDWindow>(L::Cataloging, "TSelectVolumeIDForm", this);
      if (!w) return false;
      // The same window serves the comment editor, where CommentEditorCommand sets this to true,
      // so each caller states its purpose before showing it.
      w.Contract->ForCommentEditor = false;
      return w.Form->ShowModal() == ui::mrOk;
    }
    case C::TextFileImport: return ShowModalFrom(L::Cataloging, "TImportFilesForm");
    case C::CommentByFileSpec:
    case C::CommentByVolumeID:
    case C::CommentByFolderName:
    case C::CommentByArchiveID:
    case C::CommentByFileSize:
    case C::CommentByFileDate:
    case C::CommentByCategory:
    case C::CommentByEmptyCategory:
    case C::CommentByFileComment:
    case C::CommentByEmptyComment:
      CommentEditorCommand(command);
      return true;
    case C::ModifyDiskComments: ModifyDiskComments(); return true;
    case C::ImportFileComments: return ShowModalFrom(L::Cataloging, "TImportFileCommentForm");
    case C::LabelADisk: {
      auto w = Make<TDiskLabelWindow>(L::Cataloging, "TDiskLabelForm", this);
      if (!w) return false;
      w.Contract->FromCatalogRun = false;
      return w.Form->ShowModal() == ui::mrOk;
    }
    case C::DirectoryOfADisk: return ShowModalFrom(L::Reports, "TShowDirectoryForm");
    case C::FileCategories: {
      auto w = Make<TCategoryWindow>(L::Reports, "TCategoryForm", this);
      if (!w) return false;
      // Here the categories are only maintained, not chosen. CommentByCategory opens the same
      // window with the button left in place and reads the current code after OK.
      w.Contract->HideSelectButton();
      return w.Form->ShowModal() == ui::mrOk;
    }
    case C::ViewPurgeLog: return ShowModalFrom(L::Reports, "TViewCatalogActivityLogForm");
    case C::EraseFileEntries: return ShowModalFrom(L::Tools, "TEraseSpecificFileEntriesForm");
    case C::ExitProgram: ExitProgram(); return true;

    case C::SummaryByVolumeID:
      ShowSummaryReport(DiskSummarySpec(siCatalogVolumeLabel, kSortAscending,
                                        "Disk Summary Report - All Disks Sorted By Cataloged Volume ID"));
      return true;
    case C::SummaryByFreeSpace:
      ShowSummaryReport(DiskSummarySpec(siDiskFree, kSortDescending,
                                        "Disk Summary Report - All Disks Sorted By Descending Free Space"));
      return true;
    case C::CustomSummaryReports:
      ShowDefinitionsWindow("TCustomSummaryReportForm", customSummaryForm_, ProgramState().CustomSummaryDefsOpen);
      return true;
    case C::CustomFileReports:
      ShowDefinitionsWindow("TCustomFileReportForm", customFileForm_, ProgramState().CustomFileDefsOpen);
      return true;
    case C::FilesForFileSpec:
    case C::FilesForFolderName:
    case C::FilesForArchiveID:
    case C::FilesByNameOrComment:
      WildcardReport(command);
      return true;
    case C::FilesForVolumeLabel: VolumeLabelReport(); return true;
    case C::FilesByCategory: CategoryReport(); return true;
    case C::FilesByComment: CommentReport(); return true;
    case C::DuplicateFiles: DupUniqueReport(true); return true;
    case C::UniqueFiles: DupUniqueReport(false); return true;
    case C::VolumeSummaryFileContents: {
      // Made without an owner and shown modelessly; no pointer to it is kept here, so this command
      // can open several of these windows side by side.
      ui::TForm* form = ReportWindows().Create(QStringLiteral("TVolSummaryFileContentsScreenForm"), nullptr);
      if (form != nullptr) form->Show();
      return true;
    }
    case C::SortByFileName:
    case C::SortByExtension:
    case C::SortByVolumeLabel:
    case C::SortByFolderName:
    case C::SortByArchiveID:
    case C::SortByFileSize:
    case C::SortByDateTime:
    case C::SortByCategoryCode:
      ShowFileReport(SortedListingSpec(command));
      return true;

    case C::ManageCatalogs: return ShowModalFrom(L::Tools, "TCatalogManagerForm");
    case C::CompareCatalogs: return ShowModalFrom(L::Tools, "TCompareCatalogsForm");
    case C::OffloadFiles: return ShowModalFrom(L::Tools, "TDiskFillForm");
    case C::DuplicateCleanup: CleanupWindow(0); return true;
    case C::GeneralCleanup: CleanupWindow(1); return true;
    case C::RetrieveFiles: CleanupWindow(2); return true;

    case C::SelectCreateCatalog: {
      TSelectCatalogForm form(this);
      form.FullMode = true;
      return form.ShowModal() == ui::mrOk;
    }
    case C::FolderForCatalogs: return FolderForCatalogs();
    case C::AppearanceOptions: AppearanceOptions(); return true;
    case C::IncludeExcludeSpecs: {
      TIncludeExcludeForm form(this);
      return form.ShowModal() == ui::mrOk;
    }
    case C::ToolsSettings: {
      TToolsSettingsForm form(this);
      return form.ShowModal() == ui::mrOk;
    }
    case C::ConvertOldCatalogs: return ShowModalFrom(L::Tools, "TConvertForm");
    case C::DiagnoseRepair: return ShowModalFrom(L::Tools, "TRepairForm");

    case C::HelpContents: ui::ShowHelpContents(); return true;
    case C::HelpIndex: ui::ShowHelpIndex(); return true;
    case C::HowToUseHelp: ui::ShowHelpOnHelp(); return true;
    case C::TipsTricks: RunTips(); return true;
    case C::AboutWindows: {
      TShellAboutForm form(this);
      form.ShowModal();
      return true;
    }
    case C::About: {
      TAboutForm form(this);
      form.ShowModal();
      return true;
    }
  }
  // Reached by a command that has no case above. The switch has no default label, so compilers can
  // warn when a new command is not handled.
  return false;
}

void TMainForm::ExitProgram() {
  // Open reports call for a confirmation. Any answer but Yes, such as closing the message box,
  // keeps the program running.
  if (ProgramState().OpenReportCount > 0) {
    if (ui::MessageDlg(QString::fromUtf8(kReportsOpenExitQuestion), ui::TMsgType::Confirmation, ui::mbYesNo) !=
        ui::mrYes)
      return;
  }
  if (terminate_) terminate_();
}

// Reports ------------------------------------------------------------------

namespace {

// Makes the report window the factory knows by that class name, gives it the
// spec and shows it when the report could be made.
template <class TWindow, class TSpec>
void ShowReportWindow(const QString& className, const TSpec& spec) {
  // The window has no owner, so it belongs to this function until it is shown. It is deleted if it
  // has the wrong class or if CreateReport fails; deleting a null form does nothing.
  ui::TForm* form = ReportWindows().Create(className, nullptr);
  auto* report = dynamic_cast<TWindow*>(form);
  if (report == nullptr) {
    delete form;
    return;
  }
  // CreateReport takes no arguments, so the spec has to be in place before it is called.
  report->ReportSpec = spec;
  if (report->CreateReport())
    form->Show();
  else
    delete form;
}

}  // namespace

void TMainForm::ShowFileReport(const TFileReportSpec& spec) {
  ShowReportWindow<TFileReportWindow>(QStringLiteral("TFileReportScreenForm"), spec);
}

void TMainForm::ShowSummaryReport(const TSummaryReportSpec& spec) {
  ShowReportWindow<TSummaryReportWindow>(QStringLiteral("TSummaryReportScreenForm"), spec);
}

// Asks for one line in upper case. False means the prompt was not left with OK, and answer is then
// untouched. An empty line confirmed with OK returns true, so a caller that cannot work with an
// empty text has to check for it, as VolumeLabelReport does.
bool TMainForm::AskText(const QString& prompt, const QString& defaultText, QString& answer) {
  TGetStringForm form(this);
  form.SetPrompt(prompt);
  form.SetUpperCase(true);
  form.SetText(defaultText);
  if (form.ShowModal() != ui::mrOk) return false;
  answer = form.ResultText();
  return true;
}

void TMainForm::WildcardReport(TCommand command) {
  QString answer;
  switch (command) {
    case TCommand::FilesForFileSpec:
      if (AskText(QStringLiteral("Enter FileSpec To Match"), QStringLiteral("*"), answer))
        ShowFileReport(WildcardFileReportSpec(fiFileName, answer.toStdString()));
      break;
    case TCommand::FilesForFolderName:
      if (AskText(QStringLiteral("Enter Wildcard Folder Name To Match"), QStringLiteral("*"), answer))
        ShowFileReport(WildcardFileReportSpec(fiFolderName, answer.toStdString()));
      break;
    case TCommand::FilesForArchiveID:
      if (AskText(QStringLiteral("Enter Wildcard Archive ID To Match"), QStringLiteral("*"), answer))
        ShowFileReport(WildcardFileReportSpec(fiArchiveID, answer.toStdString()));
      break;
    case TCommand::FilesByNameOrComment:
      // The default is empty and not "*", because this prompt asks for a text to find and not for
      // a wildcard.
      if (AskText(QStringLiteral("Enter Text To Find In The FileName or Comment"), QString(), answer))
        ShowFileReport(NameOrCommentReportSpec(answer.toStdString()));
      break;
    default: break;
  }
}

void TMainForm::VolumeLabelReport() {
  QString answer;
  if (!AskText(QStringLiteral("Enter Wildcard Volume Label To Match (Leave Blank For List)"), QStringLiteral("*"),
               answer))
    return;
  // A blank answer confirmed with OK asks for the list of volumes. The chosen label then takes the
  // way of a typed one, as the text of the wildcard spec.
  if (answer.trimmed().isEmpty()) {
    TCatalogSummaryVolumes volumes;
    TSelectOneVolumeForm picker(volumes, this);
    if (picker.ShowModal() == ui::mrOk) answer = picker.CatalogVolumeLabel();
  }
  // Still blank means that the list was cancelled or gave no label, so no report is made.
  if (answer.trimmed().isEmpty()) return;
  ShowFileReport(WildcardFileReportSpec(fiVolumeLabel, answer.toStdString()));
}

void TMainForm::CategoryReport() {
  auto w = Make<TGetCategoryWindow>(TWindowLayer::Reports, "TGetCategoryForm", this);
  if (!w || w.Form->ShowModal() != ui::mrOk) return;
  ShowFileReport(CategoryReportSpec(w.Contract->Code().toStdString(), w.Contract->Description().toStdString()));
}

void TMainForm::CommentReport() {
  auto w = Make<TGetCommentWindow>(TWindowLayer::Reports, "TGetCommentForm", this);
  if (!w) return;
  w.Form->setWindowTitle(QStringLiteral("Comment Specification For Report"));
  w.Form->SetHelpContext(49);
  if (w.Form->ShowModal() != ui::mrOk) return;
  // The members are filled by position, so this order has to follow the declaration of
  // TCommentChoice. CommentEditorCommand fills one in the same way.
  TCommentChoice choice{w.Contract->MatchText(), w.Contract->KeywordSome(), w.Contract->KeywordAll(),
                        w.Contract->MatchesRequired()};
  ShowFileReport(CommentReportSpec(w.Contract->MemoLines(), choice));
}

void TMainForm::DupUniqueReport(bool duplicates) {
  auto w = Make<TGetDupUniqueWindow>(TWindowLayer::Reports, "TGetDupUniqueFileReportSpecsForm", this);
  if (!w) return;
  // The window's own title is kept for duplicates; only the unique report needs another.
  if (!duplicates) w.Form->setWindowTitle(QStringLiteral("Unique File Report Specifications"));
  if (w.Form->ShowModal() != ui::mrOk) return;
  ShowFileReport(DupUniqueReportSpec(duplicates, w.Contract->UseVersions(), w.Contract->UseFileSize()));
}

void TMainForm::ShowDefinitionsWindow(const char* windowClass, QPointer<ui::TForm>& kept, bool open) {
  // An earlier window is brought to the front only if the program state says it is open and the
  // object still exists. QPointer turns null by itself when the form is destroyed, so kept never
  // points to a deleted window. In all other cases a new window is made and remembered.
  if (open && kept != nullptr) {
    kept->show();
    kept->raise();
    kept->activateWindow();
    return;
  }
  ui::TForm* form = ReportWindows().Create(QLatin1String(windowClass), nullptr);
  if (form == nullptr) return;
  kept = form;
  form->Show();
}

// Comment editors ----------------------------------------------------------

void TMainForm::OpenFileCommentEditor(const TFileCommentFilter& filter) {
  auto w = Make<TEditFileCommentWindow>(TWindowLayer::Tools, "TEditFileCommentForm", this);
  if (!w) return;
  const TProgramState& s = ProgramState();
  try {
    w.Contract->SetUp(s.SystemFolder, s.CatalogFolder, CatalogTableName(s.CurrentCatalogName), filter);
    // The busy cursor lasts until the end of the try block. It is therefore gone before the editor
    // is shown and, after an exception, before the error message.
    ui::TBusyCursor busy;
    ui::ProcessMessages();
    w.Contract->OpenCatalogTable();
  } catch (const std::exception&) {
    // The half-prepared editor is destroyed first, so the message stands alone.
    w.Form.reset();
    ui::ShowError(QStringLiteral("An Error Occurred While Trying To Set Up To Edit The File Comments"));
    return;
  }
  w.Contract->CalculateColumnWidths();
  w.Form->ShowModal();
}

// Collects the criteria for one kind of filter and opens the file comment editor with it. The
// first argument of SimpleEditorFilter goes with the kind: 2 for a file spec, 3 for a folder, 4
// for an archive, 5 for a size, 6 for a date, 7 for a category and 10 for an empty comment. A
// cancelled prompt or criteria window ends the command without an editor.
void TMainForm::CommentEditorCommand(TCommand command) {
  QString answer;
  switch (command) {
    case TCommand::CommentByFileSpec:
      if (AskText(QStringLiteral("Enter FileSpec For File Comment Editor"), QStringLiteral("*"), answer))
        OpenFileCommentEditor(SimpleEditorFilter(2, answer.toStdString()));
      return;
    case TCommand::CommentByFolderName:
      if (AskText(QStringLiteral("Enter FolderSpec For File Comment Editor"), QStringLiteral("*"), answer))
        OpenFileCommentEditor(SimpleEditorFilter(3, answer.toStdString()));
      return;
    case TCommand::CommentByArchiveID:
      if (AskText(QStringLiteral("Enter ArchiveSpec For File Comment Editor"), QStringLiteral("*"), answer))
        OpenFileCommentEditor(SimpleEditorFilter(4, answer.toStdString()));
      return;
    case TCommand::CommentByVolumeID: {
      auto w = Make<TSelectVolumeIDWindow>(TWindowLayer::Cataloging, "TSelectVolumeIDForm", this);
      if (!w) return;
      // The flag tells the window which task it serves. What follows from the choice is left to
      // it, and its modal result is not used here.
      w.Contract->ForCommentEditor = true;
      w.Form->ShowModal();
      return;
    }
    case TCommand::CommentByFileSize:
    case TCommand::CommentByFileDate: {
      auto w = Make<TGetFileSizeDateWindow>(TWindowLayer::Reports, "TGetFileSizeDateForm", this);
      if (!w) return;
      const bool byDate = command == TCommand::CommentByFileDate;
      // One window serves both sizes and dates. It comes ready for a size, so only the date case
      // changes its title and prompts and fills in today's date.
      if (byDate) {
        w.Form->setWindowTitle(QStringLiteral("File Date Criteria For File Comment Editor"));
        w.Contract->PrepareForDate(QStringLiteral("Enter File Date Here"),
                                   QStringLiteral("Include File In List If File Date"), Today());
      }
      if (w.Form->ShowModal() != ui::mrOk) return;
      const uint8_t op = SizeDateOperator(w.Contract->Choices());
      if (byDate) {
        // The function's number argument is of no use for a date, so 0 is passed and the date is
        // set on the finished filter, together with the flag that says there is one.
        TFileCommentFilter filter = SimpleEditorFilter(6, std::string(), 0, op);
        filter.HasFilterDate = true;
        filter.FilterDate = w.Contract->FileDate();
        w.Form.reset();
        OpenFileCommentEditor(filter);
      } else {
        // Read before the window is destroyed, because the contract is part of it. The reset
        // closes the criteria window before the editor opens.
        const int64_t size = w.Contract->FileSize();
        w.Form.reset();
        OpenFileCommentEditor(SimpleEditorFilter(5, std::string(), size, op));
      }
      return;
    }
    case TCommand::CommentByCategory: {
      auto w = Make<TCategoryWindow>(TWindowLayer::Reports, "TCategoryForm", this);
      if (!w) return;
      w.Form->setWindowTitle(QStringLiteral("File Category Criteria For File Comment Editor"));
      if (w.Form->ShowModal() != ui::mrOk) return;
      const std::string code = w.Contract->CurrentCode().toStdString();
      w.Form.reset();
      OpenFileCommentEditor(SimpleEditorFilter(7, code));
      return;
    }
    // The same kind of filter as for a chosen category, but with an empty code.
    case TCommand::CommentByEmptyCategory: OpenFileCommentEditor(SimpleEditorFilter(7, std::string())); return;
    case TCommand::CommentByFileComment: {
      auto w = Make<TGetCommentWindow>(TWindowLayer::Reports, "TGetCommentForm", this);
      if (!w || w.Form->ShowModal() != ui::mrOk) return;
      const std::string text = CommentPromptText(w.Contract->MemoLines());
      TCommentChoice choice{w.Contract->MatchText(), w.Contract->KeywordSome(), w.Contract->KeywordAll(),
                            w.Contract->MatchesRequired()};
      w.Form.reset();
      // An empty text is refused here; files without a comment have their own command,
      // CommentByEmptyComment.
      if (text.empty()) {
        ui::ShowError(QStringLiteral("No Comment Text Was Specified"));
        return;
      }
      OpenFileCommentEditor(CommentEditorFilter(text, choice));
      return;
    }
    case TCommand::CommentByEmptyComment: OpenFileCommentEditor(SimpleEditorFilter(10, std::string())); return;
    default: return;
  }
}

void TMainForm::ModifyDiskComments() {
  auto w = Make<TEditDiskCommentWindow>(TWindowLayer::Tools, "TEditDiskCommentForm", this);
  if (!w) return;
  const TProgramState& s = ProgramState();
  try {
    // The table is opened before the window is shown, so if that fails the user sees only the
    // message and never an empty editor.
    w.Contract->OpenSummaryTable(s.CatalogFolder, SummaryTableName(s.CurrentCatalogName));
  } catch (const std::exception&) {
    w.Form.reset();
    ui::ShowError(QStringLiteral("An Error Occurred While Trying To Set Up To Initialize The Disk Comment Editor"));
    return;
  }
  w.Form->ShowModal();
}

// One window does three jobs, chosen by mode: 0 is the duplicate cleanup and uses the window as it
// comes, 1 is the general cleanup, and 2 retrieves files. Modes 1 and 2 disable and hide the
// options that do not apply and set their own title and help context.
void TMainForm::CleanupWindow(int mode) {
  auto w = Make<TDupCleanWindow>(TWindowLayer::Tools, "TDupCleanForm", this);
  if (!w) return;
  w.Contract->CleanupMode = mode;
  if (mode == 1) {
    w.Form->setWindowTitle(QStringLiteral("General File Cleanup"));
    w.Contract->UseVersions()->setEnabled(false);
    w.Contract->UseVersions()->hide();
    // With the versions option hidden, the two remaining controls get new heights of 12 and 10
    // pixels from the top; their x positions stay.
    w.Contract->IgnoreSquelched()->move(w.Contract->IgnoreSquelched()->x(), 12);
    w.Contract->SquelchManagementBtn()->move(w.Contract->SquelchManagementBtn()->x(), 10);
    w.Form->SetHelpContext(83);
  } else if (mode == 2) {
    w.Form->setWindowTitle(QStringLiteral("Retrieve Cataloged Files"));
    w.Contract->UseVersions()->setEnabled(false);
    w.Contract->UseVersions()->hide();
    w.Contract->IgnoreSquelched()->setEnabled(false);
    w.Contract->IgnoreSquelched()->hide();
    w.Contract->VersionsPanel()->hide();
    w.Form->SetHelpContext(84);
  }
  w.Form->ShowModal();
}

// Settings -----------------------------------------------------------------

bool TMainForm::FolderForCatalogs() {
  TCatalogFolderForm form(this);
  // With no folder set, the dialog starts from the program's own folder. The label keeps that text
  // even if the dialog is cancelled.
  if (DDirname->text().trimmed().isEmpty()) DDirname->setText(Q(ProgramState().SystemFolder));
  form.SetFolder(DDirname->text().toStdString());
  if (form.ShowModal() != ui::mrOk) return false;
  TProgramState& s = ProgramState();
  // The label and CatalogFolder are two copies of one setting, stored and live, and must change
  // together. The label reaches the store with the next SaveRememberedProperties, for instance the
  // one in SetStatPanels.
  DDirname->setText(Q(form.ChosenFolder()));
  s.CatalogFolder = form.ChosenFolder();
  // No catalog is current in a new folder.
  s.CurrentCatalogName.clear();
  return true;
}

void TMainForm::AppearanceOptions() {
  TAppearanceOptionsForm form(this);
  // Translates a direction into the index of the combo box: 1 is vertical, 0 is horizontal. The
  // lambda apply below turns it back and must use the same numbers.
  auto direction = [](const ui::TGradientPanel* g) { return g->Direction() == ui::TGradientPanel::Vertical ? 1 : 0; };
  form.MainFromColor->SetSelectedColor(MainOptGradient->StartColor());
  form.MainToColor->SetSelectedColor(MainOptGradient->EndColor());
  form.MainDirection->setCurrentIndex(direction(MainOptGradient));
  form.SubFromColor->SetSelectedColor(SubOptGradient->StartColor());
  form.SubToColor->SetSelectedColor(SubOptGradient->EndColor());
  form.SubDirection->setCurrentIndex(direction(SubOptGradient));
  // The three status panels are edited as one. ACGradient, DCHeader and DisksInCatalog supply the
  // values shown in the dialog, and after OK the choice is written to all three panels.
  form.StatusFromColor->SetSelectedColor(ACGradient->StartColor());
  form.StatusToColor->SetSelectedColor(ACGradient->EndColor());
  form.StatusDirection->setCurrentIndex(direction(ACGradient));
  form.StatusHeaderColor->SetSelectedColor(DCHeader->FontColor());
  form.StatusInfoColor->SetSelectedColor(DisksInCatalog->FontColor());
  form.ShowPanels->setChecked(MainOptPanel->Shown());
  if (form.ShowModal() != ui::mrOk) return;

  const bool show = form.ShowPanels->isChecked();
  // Without the option panels the window may be made much lower, so its minimum height depends on
  // whether they are shown.
  setMinimumHeight(show ? 375 : 170);
  auto apply = [](ui::TGradientPanel* g, const QColor& from, const QColor& to, int dir) {
    g->SetColors(from, to);
    // A combo box without a selection gives -1, which leaves the direction as it is.
    if (dir >= 0) g->SetDirection(dir == 1 ? ui::TGradientPanel::Vertical : ui::TGradientPanel::Horizontal);
  };
  apply(MainOptGradient, form.MainFromColor->SelectedColor(), form.MainToColor->SelectedColor(), form.MainDirection->currentIndex());
  apply(SubOptGradient, form.SubFromColor->SelectedColor(), form.SubToColor->SelectedColor(), form.SubDirection->currentIndex());
  // An open frame has its own copy of the colours. Only the settings frame is updated in place;
  // other frames copy the new colours when they are next made.
  if (frame_ != nullptr && frame_->Kind() == kFrameSettings)
    apply(frame_->Gradient, form.SubFromColor->SelectedColor(), form.SubToColor->SelectedColor(), form.SubDirection->currentIndex());
  MainOptPanel->SetShown(show);
  SubOptPanel->SetShown(show);
  for (ui::TGradientPanel* g : {ACGradient, DCGradient, FCGradient})
    apply(g, form.StatusFromColor->SelectedColor(), form.StatusToColor->SelectedColor(), form.StatusDirection->currentIndex());
  for (TStatusLabel* l : {ACHeader, DCHeader, FCHeader}) l->SetFontColor(form.StatusHeaderColor->SelectedColor());
  for (TStatusLabel* l : {ActiveCatalogName, DisksInCatalog, FilesInCatalog})
    l->SetFontColor(form.StatusInfoColor->SelectedColor());
  SaveRememberedProperties();
}

// Start-up -----------------------------------------------------------------

bool TMainForm::ChooseDataFolder() {
  TCatalogFolderForm form(this);
  form.SetFolder(DDirname->text().toStdString());
  // After a cancel the label keeps the folder it had on entry. FormShow ignores the result for
  // that reason: it has put the program's own folder there as a fallback.
  if (form.ShowModal() != ui::mrOk) return false;
  DDirname->setText(Q(form.ChosenFolder()));
  SaveRememberedProperties();
  return true;
}

// Completes start-up in a fixed order. The counters and flags are reset, the program folder is
// created, the data folder is settled, and only then are the program tables created and the
// catalog activated. The folder and catalog name come from labels that the constructor restored.
void TMainForm::FormShow() {
  TProgramState& s = ProgramState();
  Randomize();
  s.OpenReportCount = 0;
  ActivateFrame(0);
  SetOptionButtonDown(0);
  s.CustomSummaryDefsOpen = false;
  s.CustomFileDefsOpen = false;

  setWindowTitle(QStringLiteral("Tallory ") + Year() + QStringLiteral(" Version ") + VersionNumber() +
                 QStringLiteral("  (Created 7 October 2003)"));
  if (QAction* about = MenuAction(TCommand::About)) about->setText(QStringLiteral("About Tallory ") + Year());
  setMinimumHeight(MainOptPanel->Shown() ? 375 : 110);

  s.SystemFolder = ProgramFolderPath();
  // The overload with an error code does not throw, so a failure does not stop start-up at this
  // point. A folder that already exists is no error.
  std::error_code ignored;
  std::filesystem::create_directories(s.SystemFolder, ignored);

  const QString stored = DDirname->text().trimmed();
  if (stored.isEmpty()) {
    DDirname->setText(Q(s.SystemFolder));
    ChooseDataFolder();
  } else if (!std::filesystem::is_directory(stored.toStdString(), ignored)) {
    ui::ErrorSound();
    ui::MessageDlg(MissingFolderMessage(DDirname->text()), ui::TMsgType::Error, ui::mbOK);
    // The fallback goes into the label before the dialog opens, so a cancelled dialog does not
    // leave the missing folder as the setting.
    DDirname->setText(Q(s.SystemFolder));
    ChooseDataFolder();
  }
  // The live state is filled only after the folder is settled, because the label may have changed
  // twice above.
  s.CatalogFolder = DDirname->text().toStdString();
  s.CurrentCatalogName = ActiveCatalogName->text().toStdString();

  // A catalog that never passed activation must not stay current: an engine
  // failure here ends the step with its message, and the panels still show
  // where the program stands.
  try {
    CreateProgramTables(*DataTable);
    ActivateCatalog(false);
  } catch (const std::exception& e) {
    DataTable->Close();
    // With an empty name the program stands as it does when no catalog has been selected.
    s.CurrentCatalogName.clear();
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  // Runs after success and failure alike, and also saves the settings, so a fallback folder is
  // stored even if its dialog was cancelled.
  SetStatPanels();
  Tips->setWindowTitle(TipsTitle());
}

}  // namespace app
