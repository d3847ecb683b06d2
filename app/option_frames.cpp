/*
 * Builds the big-button frames from static tables: for each kind a table lists the buttons, and
 * FrameLayout computes one rectangle per button in that same order. The constructor walks the
 * table once to fill buttons_, after which UpdateEnabled and FrameResize pair table entry, widget
 * and rectangle purely by index. A button added, removed or moved in a table therefore needs the
 * matching change in FrameLayout. Clicks and drop-down items go out through the run callback,
 * while availability comes from the command table.
 */
#include "app/option_frames.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "ui/gradient_panel.h"
#include "ui/menu_button.h"

namespace app {
namespace {

using C = TCommand;

// The first six entries fill the left column, the next six the right. The comments button drops
// down a submenu: its text must equal the Submenu text in the command table exactly, ampersand
// included. Its captions replace the menu's own by position, so reordering those menu rows would
// put captions on the wrong commands.
const std::vector<TFrameButtonDef> kCataloging = {
    {"CatalogRecatalogBtn", "Catalog/ReCatalog Disk(s)", C::CatalogDisks, nullptr, {}},
    {"UncatalogBtn", "UnCatalog Disk(s)", C::UnCatalogDisks, nullptr, {}},
    {"TextFileImportBtn", "Text File Import", C::TextFileImport, nullptr, {}},
    {"AddChangeFileCommentsBtn", "Add/Change File Comments", C::CommentByFileSpec, "&Add/Change File Comments",
     {"&A. By Filespec", "&B. By Volume ID", "&C. By Folder Name", "&D. By Archive ID", "&E. By File Size",
      "&F. By File Date", "&G. By Category", "&H. By Empty Category", " &I. By File Comment",
      "&J. By Empty File Comment"}},
    {"ModifyDiskCommentsBtn", "Modify Disk Comments", C::ModifyDiskComments, nullptr, {}},
    {"ImportFileCommentsBtn", "Import File Comments", C::ImportFileComments, nullptr, {}},
    {"LabelADiskBtn", "Label A Disk", C::LabelADisk, nullptr, {}},
    {"DirectoryOfADiskBtn", "Directory Of A Disk", C::DirectoryOfADisk, nullptr, {}},
    {"FileCategoryMaintenanceBtn", "File Category Maintenance", C::FileCategories, nullptr, {}},
    {"ViewPurgeCatalogActivityLogBtn", "View/Purge Catalog Activity Log", C::ViewPurgeLog, nullptr, {}},
    {"EraseFileEntriesBtn", "Erase Specific File Entries In This Catalog", C::EraseFileEntries, nullptr, {}},
    {"CloseBtn", "Exit Program", C::ExitProgram, nullptr, {}},
};

// Entries 0-1 stand top left, 2-3 top right, 4-9 in the rest of the left column and 10-14 in the
// rest of the right. The last one drops down a submenu without captions of its own, so its items
// show the command table's texts.
const std::vector<TFrameButtonDef> kReports = {
    {"SumAllByVolBtn", "Disk Summary - All Disks Sorted By Volume ID", C::SummaryByVolumeID, nullptr, {}},
    {"SumAllByFreeBtn", "Disk Summary - All Disks Sorted By Free Space", C::SummaryByFreeSpace, nullptr, {}},
    {"CustomSummaryBtn", "Custom Summary Reports", C::CustomSummaryReports, nullptr, {}},
    {"CustomFileBtn", "Custom File Reports", C::CustomFileReports, nullptr, {}},
    {"ByFileSpecBtn", "    Files For Wildcard Filespec", C::FilesForFileSpec, nullptr, {}},
    {"ByVolumeLabelBtn", "Files For Wildcard Volume Label", C::FilesForVolumeLabel, nullptr, {}},
    {"ByFolderNameBtn", "Files For Wildcard Folder Name", C::FilesForFolderName, nullptr, {}},
    {"ByArchiveIDBtn", "Files For Wildcard Archive ID", C::FilesForArchiveID, nullptr, {}},
    {"ByCategoryBtn", "Files By Category", C::FilesByCategory, nullptr, {}},
    {"ByCommentTextKeywordsBtn", "Files By Comment Text/Keywords", C::FilesByComment, nullptr, {}},
    {"ByFileNameCommentTextBtn", "Files By Filename/Comment Text", C::FilesByNameOrComment, nullptr, {}},
    {"DuplicateFilesBtn", "Duplicate Files In Catalog", C::DuplicateFiles, nullptr, {}},
    {"UniqueFilesBtn", "Unique Files In Catalog", C::UniqueFiles, nullptr, {}},
    {"VolSummaryFileContentsBtn", "Volume Summary/File Contents", C::VolumeSummaryFileContents, nullptr, {}},
    {"SortedListingsBtn", "Sorted Listings Of All Files", C::SortByFileName, "&N. Sorted Listings Of All Files", {}},
};

const std::vector<TFrameButtonDef> kTools = {
    {"ManageBtn", "Manage Catalogs", C::ManageCatalogs, nullptr, {}},
    {"CompareBtn", "Compare Catalogs", C::CompareCatalogs, nullptr, {}},
    {"OffloadBtn", "Offload Files To Removable Disks", C::OffloadFiles, nullptr, {}},
    {"DuplicateBtn", "Duplicate/Redundant File Cleanup", C::DuplicateCleanup, nullptr, {}},
    {"GeneralCleanupBtn", "General File Cleanup", C::GeneralCleanup, nullptr, {}},
    {"RetrieveBtn", "Retrieve Cataloged Files", C::RetrieveFiles, nullptr, {}},
};

const std::vector<TFrameButtonDef> kSettings = {
    {"SelectCreateBtn", "Select/Create/Configure Catalog", C::SelectCreateCatalog, nullptr, {}},
    {"FolderBtn", "Folder For Catalogs", C::FolderForCatalogs, nullptr, {}},
    {"MainWinBtn", "Main Window Appearance Options", C::AppearanceOptions, nullptr, {}},
    {"IncludeExcludeBtn", "Include/Exclude Specs", C::IncludeExcludeSpecs, nullptr, {}},
    {"ToolsSettingsBtn", "Offload And Cleanup Tools Settings", C::ToolsSettings, nullptr, {}},
};

const std::vector<TFrameButtonDef> kHelp = {
    {"ContentsBtn", "Contents", C::HelpContents, nullptr, {}},
    {"IndexBtn", "Index", C::HelpIndex, nullptr, {}},
    {"HowToBtn", "How To Use Help", C::HowToUseHelp, nullptr, {}},
    {"TipsBtn", "Tips And Tricks", C::TipsTricks, nullptr, {}},
    {"AboutWindowsBtn", "About Windows", C::AboutWindows, nullptr, {}},
    {"AboutBtn", "About Tallory", C::About, nullptr, {}},
};

// FrameButtons returns a reference, so an unknown kind needs an object that outlives the call.
const std::vector<TFrameButtonDef> kEmpty;

// A column of buttons from a top, each below the other.
void Column(std::vector<QRect>& out, int left, int width, int count, int height, int gap) {
  int top = 6;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(left, top, width, height);
    top += height + gap;
  }
}

// Matches come back in command table order, which ItemCaptions is lined up with. The pointers lead
// into the table itself, so they are good only while it lives.
std::vector<const TCommandRow*> SubmenuRows(const char* submenu) {
  std::vector<const TCommandRow*> rows;
  for (const TCommandRow& row : CommandTable())
    if (row.Submenu != nullptr && QLatin1String(row.Submenu) == QLatin1String(submenu)) rows.push_back(&row);
  return rows;
}

}  // namespace

const std::vector<TFrameButtonDef>& FrameButtons(int kind) {
  switch (kind) {
    case kFrameCataloging: return kCataloging;
    case kFrameReports: return kReports;
    case kFrameTools: return kTools;
    case kFrameSettings: return kSettings;
    case kFrameHelp: return kHelp;
    default: return kEmpty;
  }
}

// H is the option panel's height and C the client width; inside this function C hides the alias
// for TCommand. Divisions drop their fractions, and an unknown kind gives an empty list.
std::vector<QRect> FrameLayout(int kind, int H, int C) {
  std::vector<QRect> rects;
  // Sets aside 6 pixels at the left, 5 between two columns and 4 at the right: a width of 466
  // leaves 451.
  const int W = C - 15;
  switch (kind) {
    case kFrameCataloging: {
      // A 256 by 466 area gives h = 193 / 6 = 32, lw = 213 and rw = 237, so the right column
      // starts at 224 and the last row at 186.
      const int h = (H - 63) / 6;
      const int lw = W * 211 / 446;
      const int rw = W * 235 / 446;
      Column(rects, 6, lw, 6, h, 4);
      Column(rects, 6 + lw + 5, rw, 6, h, 4);
      break;
    }
    case kFrameReports: {
      // Eight rows with gaps of 2: 256 gives (256 - 57) / 8 = 24, so rows start 26 apart, from 6
      // down to 188.
      const int h = (H - 57) / 8;
      // Layout order: two summary rows on the left, the two custom buttons
      // on the right, then the rest of the left column, then the right.
      auto row = [&](int index) { return 6 + index * (h + 2); };
      // Only the first two rows use this uneven split, 267 and 183 at width 466; the rows below
      // are halves of 225.
      const int wideLeft = W * 265 / 446;
      const int narrowRight = W * 181 / 446;
      const int half = W / 2;
      for (int i = 0; i < 2; ++i) rects.emplace_back(6, row(i), wideLeft, h);
      for (int i = 0; i < 2; ++i) rects.emplace_back(6 + wideLeft + 5, row(i), narrowRight, h);
      for (int i = 2; i < 8; ++i) rects.emplace_back(6, row(i), half, h);
      for (int i = 2; i < 7; ++i) rects.emplace_back(6 + half + 5, row(i), half, h);
      break;
    }
    case kFrameTools: Column(rects, C / 4 + 1, C / 2, 6, (H - 63) / 6, 4); break;
    case kFrameSettings: Column(rects, C / 4 + 1, C / 2, 5, (H - 59) / 5, 4); break;
    // The height is shared out as for seven rows though six are placed: 256 gives rows of 27, and
    // the last one ends at 188.
    case kFrameHelp: Column(rects, C / 4 + 1, C / 2, 6, (H - 67) / 7, 4); break;
    default: break;
  }
  return rects;
}

QString FrameClassName(int kind) {
  switch (kind) {
    case kFrameCataloging: return QStringLiteral("TFrameCataloging");
    case kFrameReports: return QStringLiteral("TFrameReports");
    case kFrameTools: return QStringLiteral("TFrameTools");
    case kFrameSettings: return QStringLiteral("TFrameSettings");
    case kFrameHelp: return QStringLiteral("TFrameHelp");
    default: return {};
  }
}

// run must hold a callable, since a click invokes it unchecked; optionPanelHeight may be empty,
// and then the frame's own height is used. The widgets are children of the frame, so Qt deletes
// them with it and buttons_ only borrows them.
TOptionFrame::TOptionFrame(int kind, QWidget* parent, TRun run, THeight optionPanelHeight)
    : QFrame(parent), kind_(kind), run_(std::move(run)), optionPanelHeight_(std::move(optionPanelHeight)) {
  // Drops the leading T: TFrameCataloging becomes FrameCataloging.
  setObjectName(FrameClassName(kind).mid(1));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0, 0, 128));
  setPalette(p);
  // Made before the buttons so that it lies beneath them: Qt stacks later siblings on top.
  Gradient = new ui::TGradientPanel(this);
  Gradient->setObjectName(QStringLiteral("Gradient"));
  for (const TFrameButtonDef& def : FrameButtons(kind)) {
    QAbstractButton* button = nullptr;
    const QString caption = QString::fromUtf8(def.Caption);
    if (def.Submenu != nullptr) {
      auto* menuButton = new ui::TMenuButton(caption, this);
      const std::vector<const TCommandRow*> rows = SubmenuRows(def.Submenu);
      for (size_t i = 0; i < rows.size(); ++i) {
        // Captions go by position, with the menu's own text once the list runs out.
        const char* text = i < def.ItemCaptions.size() ? def.ItemCaptions[i] : rows[i]->Caption;
        const TCommand command = rows[i]->Id;
        QAction* item = menuButton->AddItem(QString::fromUtf8(text), [this, command] { run_(command); });
        // UpdateEnabled finds the item's command row again through this name.
        item->setObjectName(QLatin1String(rows[i]->Handler));
      }
      button = menuButton;
    } else {
      auto* push = new QPushButton(caption, this);
      const TCommand command = def.Command;
      connect(push, &QPushButton::clicked, this, [this, command] { run_(command); });
      button = push;
    }
    button->setObjectName(QLatin1String(def.Name));
    button->setFocusPolicy(Qt::NoFocus);
    buttons_.push_back(button);
  }
  // Must come last, because it indexes buttons_ by every entry of the table.
  UpdateEnabled();
}

QAbstractButton* TOptionFrame::Button(const QString& name) const {
  for (QAbstractButton* b : buttons_)
    if (b->objectName() == name) return b;
  return nullptr;
}

void TOptionFrame::UpdateEnabled() {
  const std::vector<TFrameButtonDef>& defs = FrameButtons(kind_);
  for (size_t i = 0; i < defs.size(); ++i) {
    if (defs[i].Submenu == nullptr) {
      buttons_[i]->setEnabled(CommandAvailable(CommandRow(defs[i].Command)));
      continue;
    }
    // The cast holds because the constructor makes a TMenuButton for exactly the entries with a
    // submenu.
    auto* menuButton = static_cast<ui::TMenuButton*>(buttons_[i]);
    bool any = false;
    for (QAction* item : menuButton->Menu()->actions()) {
      // An item whose name matches no handler is disabled.
      const TCommandRow* row = FindCommandByHandler(item->objectName());
      const bool available = row != nullptr && CommandAvailable(*row);
      item->setEnabled(available);
      any = any || available;
    }
    // One available item is enough to keep the button usable; with none it is disabled as a whole.
    menuButton->setEnabled(any);
  }
}

// Has to be called directly when only the option panel's height changes, since that sends this
// frame no resize event.
void TOptionFrame::FrameResize() {
  Gradient->setGeometry(rect());
  const int height = optionPanelHeight_ ? optionPanelHeight_() : this->height();
  const std::vector<QRect> rects = FrameLayout(kind_, height, contentsRect().width());
  // The shorter list bounds the loop, so an unknown kind places nothing.
  for (size_t i = 0; i < rects.size() && i < buttons_.size(); ++i) buttons_[i]->setGeometry(rects[i]);
}

void TOptionFrame::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FrameResize();
}

}  // namespace app
