#pragma once

// The five option frames of the main window's sub-option area: big buttons
// that repeat the items of one menu and run the same commands. A frame
// holds no state; on every resize it places its buttons from the height of
// the main window's option panel and its own width.

#include <QFrame>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

#include "app/command_table.h"

class QAbstractButton;

namespace ui {
class TGradientPanel;
}

namespace app {

constexpr int kFrameCataloging = 1;
constexpr int kFrameReports = 2;
constexpr int kFrameTools = 3;
constexpr int kFrameSettings = 4;
constexpr int kFrameHelp = 5;

// One button of a frame: its command, or the submenu of the command table
// it drops down.
struct TFrameButtonDef {
  const char* Name;
  const char* Caption;
  TCommand Command;
  const char* Submenu;  // nullptr: a plain button
  // Drop-down item texts where they differ from the menu's, in order.
  std::vector<const char*> ItemCaptions;
};

// The buttons of a frame kind (1..5) in their layout order.
const std::vector<TFrameButtonDef>& FrameButtons(int kind);

// Where each button of the kind stands, in FrameButtons order, for the
// option panel's height and the frame's client width.
std::vector<QRect> FrameLayout(int kind, int optionPanelHeight, int clientWidth);

// The frame class name of a kind ("TFrameCataloging" ..).
QString FrameClassName(int kind);

class TOptionFrame : public QFrame {
  Q_OBJECT

 public:
  using TRun = std::function<void(TCommand)>;
  using THeight = std::function<int()>;
  TOptionFrame(int kind, QWidget* parent, TRun run, THeight optionPanelHeight);

  int Kind() const { return kind_; }
  QString ClassName() const { return FrameClassName(kind_); }
  QAbstractButton* Button(const QString& name) const;
  const std::vector<QAbstractButton*>& Buttons() const { return buttons_; }
  // Enables each button whose commands have their windows.
  void UpdateEnabled();
  void FrameResize();

  ui::TGradientPanel* Gradient;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int kind_;
  TRun run_;
  THeight optionPanelHeight_;
  std::vector<QAbstractButton*> buttons_;
};

}  // namespace app
