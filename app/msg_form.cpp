/*
 * Builds a fixed-size frameless window around one label and switches it on and off, with
 * messageShown_ deciding whether a new text also needs a Show().
 */
#include "app/msg_form.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

TMsg::TMsg(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("Msg"));
  setWindowTitle(QStringLiteral("Message"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  SetStorePlacement(false);
  setFixedSize(506, 67);
  MsgText = new QLabel(this);
  MsgText->setObjectName(QStringLiteral("MsgText"));
  MsgText->setFrameStyle(QFrame::Panel | QFrame::Raised);
  MsgText->setLineWidth(4);
  MsgText->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(MsgText);
}

QString TMsg::Text() const { return MsgText->text(); }

void TMsg::show_msg(const QString& text) {
  MsgText->setText(text);
  // Skipped while the window is up, so a second call just swaps the text.
  if (!messageShown_) Show();
  // Painted now: the caller's long step keeps the loop busy.
  ui::ProcessMessages();
  messageShown_ = true;
}

void TMsg::remove_msg() {
  hide();
  messageShown_ = false;
}

TMsg& Msg() {
  // Held by pointer and never deleted, so no widget destructor runs during static destruction.
  static TMsg* const instance = new TMsg;
  return *instance;
}

}  // namespace app
