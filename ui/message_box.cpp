/*
 * Turns a message into a modal question and its answer. MessageDlg is the central path: it fills a
 * request, attaches the last sound played, then hands it to the script hook when there is one,
 * otherwise to a real box. The sound functions leave their sound in a shared variable that the
 * next MessageDlg takes and clears, so a sound must be played before its message. One table links
 * request buttons, Qt buttons and results, both to build the box and to read its answer.
 */
#include "ui/message_box.h"
#include <memory>
#include <algorithm>
#include <QLabel>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ui {
namespace {

TMsgSound pendingSound = TMsgSound::None;

void PlaySound(TMsgSound sound) {
  pendingSound = sound;
  // With a hook the sound is only reported, and the bell stays silent.
  if (TMessageScriptHook* hook = MessageScriptHook()) {
    hook->Sound(sound);
    return;
  }
  // No sound theme on most desktops; the bell is the system's sound there.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    QApplication::beep();
}

QString DefaultCaption(TMsgType type) {
  switch (type) {
    case TMsgType::Error: return QStringLiteral("Error");
    case TMsgType::Warning: return QStringLiteral("Warning");
    case TMsgType::Information: return QStringLiteral("Information");
    case TMsgType::Confirmation: return QStringLiteral("Confirm");
  }
  return {};
}

struct Map { TMsgButton button; QMessageBox::StandardButton qt; TModalResult result; };
const Map maps[] = {
      {mbYes, QMessageBox::Yes, mrYes},
      {mbNo, QMessageBox::No, mrNo},
      {mbOK, QMessageBox::Ok, mrOk},
      {mbCancel, QMessageBox::Cancel, mrCancel},
      {mbAbort, QMessageBox::Abort, mrAbort},
      {mbRetry, QMessageBox::Retry, mrRetry},
      {mbIgnore, QMessageBox::Ignore, mrIgnore},
      {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
      {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
};

TModalResult ShowOnScreen(const TMessageRequest& m) {
  // The box has no parent to delete it, so whoever calls MakeMessageBox owns it; here it is freed
  // once the result is known.
  std::unique_ptr<QMessageBox> shown(MakeMessageBox(m));
  QMessageBox& box = *shown;
  const int chosen = box.exec();
  for (const Map& map : maps)
    if (chosen == map.qt) return map.result;
  return (m.Buttons & mbCancel) ? mrCancel : (m.Buttons == mbOK ? mrOk : mrCancel);
}

}  // namespace

QMessageBox* MakeMessageBox(const TMessageRequest& m) {
  auto* box = new QMessageBox;
  box->setWindowTitle(m.Caption.isEmpty() ? DefaultCaption(m.Type) : m.Caption);
  // The texts break their lines with CR LF; the box keeps each line whole
  // where it fits the screen, rather than wrapping it into more lines.
  QString text = m.Text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box->setText(text);
  switch (m.Type) {
    case TMsgType::Error: box->setIcon(QMessageBox::Critical); break;
    case TMsgType::Warning: box->setIcon(QMessageBox::Warning); break;
    case TMsgType::Information: box->setIcon(QMessageBox::Information); break;
    case TMsgType::Confirmation: box->setIcon(QMessageBox::Question); break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Map& map : maps)
    if (m.Buttons & map.button) buttons |= map.qt;
  box->setStandardButtons(buttons);
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    // A widest line of 500 pixels turns wrapping off and sets a minimum width of 504; one of 800
    // leaves the label as Qt set it up. The label is found by Qt's internal object name, and
    // without a match this sizing is skipped.
    if (widest <= 720) {
      label->setWordWrap(false);
      label->setMinimumWidth(widest + 4);
    }
  }
  return box;
}

void ErrorSound() { PlaySound(TMsgSound::Error); }
void WarningSound() { PlaySound(TMsgSound::Warning); }

TModalResult MessageDlg(const QString& text, TMsgType type, TMsgButtons buttons,
                        const QString& caption, int helpContext) {
  TMessageRequest request;
  request.Text = text;
  request.Caption = caption.isEmpty() ? DefaultCaption(type) : caption;
  request.Type = type;
  // An empty button set would give no answer to choose, so it becomes OK.
  request.Buttons = buttons == 0 ? mbOK : buttons;
  request.HelpContext = helpContext;
  request.SoundBefore = pendingSound;
  // Cleared before any return, so one sound marks one message: after ErrorSound, the first request
  // carries Error and the next None.
  pendingSound = TMsgSound::None;
  if (TMessageScriptHook* hook = MessageScriptHook()) return hook->Message(request);
  // Comes after the hook, which can answer without a screen, and before exec, which blocks until
  // the box closes.
  if (IsHeadless() && !LiveModalLoops()) FailUnanswerable(QStringLiteral("message \"%1\"").arg(text));
  return ShowOnScreen(request);
}

void ShowError(const QString& text, const QString& caption) {
  ErrorSound();
  MessageDlg(text, TMsgType::Error, mbOK, caption);
}

void ShowWarning(const QString& text, const QString& caption) {
  WarningSound();
  MessageDlg(text, TMsgType::Warning, mbOK, caption);
}

void ShowInformation(const QString& text, const QString& caption) {
  MessageDlg(text, TMsgType::Information, mbOK, caption);
}

bool AskYesNo(const QString& text, TMsgType type, const QString& caption) {
  return MessageDlg(text, type, mbYesNo, caption) == mrYes;
}

}  // namespace ui
