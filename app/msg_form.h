#pragma once

#include <QString>

#include "ui/form.h"

class QLabel;

namespace app {

// The borderless wait window: one line of text while something takes time.
// Callers pair show_msg and remove_msg around a long step, failure paths
// included. The program has one, Msg().
class TMsg : public ui::TForm {
  Q_OBJECT

 public:
  explicit TMsg(QWidget* parent = nullptr);

  // Shows the text at once; while shown, only the text changes.
  void show_msg(const QString& text);
  void remove_msg();

  bool MessageShown() const { return messageShown_; }
  QString Text() const;

  QLabel* MsgText;

 private:
  bool messageShown_ = false;
};

// The program's wait window, made on first use and kept until exit.
TMsg& Msg();

}  // namespace app
