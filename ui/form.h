#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <vector>

#include "ui/application.h"
#include "ui/modal_result.h"

class QAbstractButton;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace ui {

// The base of every window of the program. A window is shown modally with
// ShowModal, which returns its modal result, or modelessly with Show. Its
// section in the settings store (its class name unless told otherwise)
// keeps its placement and the control properties it remembers: they are
// restored before it is first shown and saved when it is destroyed.
class TForm : public QDialog {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  // The window class, e.g. "TGetStringForm": the most derived class's name
  // without its namespace. Scripts answer windows by it.
  QString ClassName() const;
  void SetClassName(const QString& name) { className_ = name; }

  // Shows the window modally and returns how it was closed. In tests a
  // script answers instead of a user; headless without one it fails loudly.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  // Any value but mrNone closes a modal window.
  void SetModalResult(TModalResult result);
  bool InModalShow() const { return inModal_; }

  // Shows the window modelessly; with FreeOnClose it deletes itself when
  // closed.
  void Show();
  void SetFreeOnClose(bool free);

  // Enter presses the default button; Escape presses the cancel button
  // when it is enabled and visible, and does nothing otherwise.
  void SetDefaultButton(QPushButton* button);
  void SetCancelButton(QPushButton* button);
  // A click on the button sets the modal result.
  void SetButtonResult(QAbstractButton* button, TModalResult result);
  // A click on the button (and F1) shows the window's help topic.
  void SetHelpButton(QAbstractButton* button);

  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int context) { helpContext_ = context; }

  // Settings-store persistence. The section defaults to ClassName().
  QString StoreSection() const;
  void SetStoreSection(const QString& section) { storeSection_ = section; }
  void SetStorePlacement(bool store) { storePlacement_ = store; }
  // Remembers control->property under "<objectName>.<property>".
  void RememberProperty(QObject* control, const char* property);
  // Restores what the section holds; runs once, before the first show at
  // the latest. Safe to call from a derived constructor.
  void RestoreState();
  void SaveState();
  // Writes only the remembered control properties, for a window whose
  // remembered values are settings that must outlive a killed program.
  void SaveRememberedProperties();

  // A window whose content needs more room than its designed size grows to
  // it (a fixed size stays fixed, at the larger size) rather than cutting
  // it. Runs before every show.
  void FitToContents();

 protected:
  // Asked before the window closes by its title bar; false keeps it open.
  virtual bool CanClose() { return true; }
  // Runs once a modal show has ended, however the window was closed;
  // ModalResult() tells how.
  virtual void DoClose() {}

  void done(int result) override;
  void reject() override;
  void accept() override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct TRemembered {
    QPointer<QObject> Control;
    QByteArray Property;
    QString Key;
  };

  QString className_;
  QString storeSection_;
  TModalResult modalResult_ = mrNone;
  bool inModal_ = false;
  bool scripted_ = false;
  bool restored_ = false;
  bool storePlacement_ = true;
  bool maximizedAtRestore_ = false;
  int helpContext_ = 0;
  QPointer<QPushButton> cancelButton_;
  std::vector<TRemembered> remembered_;
};

// Sizes a read-only note so its lines show as written: no second wrap in
// mid-sentence and no scroll bars.
void FitNoteToLines(QPlainTextEdit& note);

// Makes a window tall enough for its grid to show `rows` rows at its
// first show, as far as the screen's free height allows; a size the
// settings store keeps for the window still wins when it is restored.
void GrowToShowRows(TForm& form, QTableView& grid, int rows);

// Base of the common dialogs (open, save, font, printer setup, print
// preview): not windows of ours, but scripts answer them by class name too.
class TCommonDialog {
 public:
  virtual ~TCommonDialog() = default;
  virtual QString ClassName() const = 0;
  // Shows the dialog; true when the user confirmed it.
  bool Execute();

 protected:
  virtual bool ExecuteOnScreen() = 0;
};

}  // namespace ui
