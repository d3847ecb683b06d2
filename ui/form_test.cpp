/*
 * Drives small forms through modal and modeless shows and checks the modal results, message
 * requests, stored settings and sizes that come out. In the script tests, ScriptModal and
 * ScriptMessages stand in for the user, so their answers must be queued before the code under test
 * shows anything. RenameFlow is the shared subject of the first two: it shows a form, reads its
 * field, then asks up to two questions. The later tests show forms modelessly, or only build and
 * measure them, and so need no script.
 */
#include "ui/form.h"

#include <gtest/gtest-spi.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <memory>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "ui/message_box.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace ui {
namespace {

// Scripts find this form by its class name, which is taken without the enclosing namespace. The
// form counts its show events so that a test can check it was really shown.
class TNamePromptForm : public TForm {
  Q_OBJECT

 public:
  // The form is the Qt parent of the field and both buttons and deletes them, so the raw pointers
  // are valid only while the form lives.
  TNamePromptForm() {
    Name = new QLineEdit(this);
    Name->setObjectName(QStringLiteral("Name"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    SetButtonResult(OkBtn, mrOk);
    SetButtonResult(CancelBtn, mrCancel);
    shows = 0;
  }
  QLineEdit* Name;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  int shows;

 protected:
  // Counts before the base class handles the event, so the count is already 1 when a script runs
  // on the first show.
  void showEvent(QShowEvent* e) override {
    ++shows;
    TForm::showEvent(e);
  }
};

// A small flow as the windows will write them: ask for a name, then two
// questions, and report what happened.
QString RenameFlow() {
  // The form stays alive after ShowModal returns, which is what lets the name be read from its
  // field once the window has closed.
  TNamePromptForm form;
  if (form.ShowModal() != mrOk) return QStringLiteral("cancelled");
  const QString name = form.Name->text();
  if (!AskYesNo(QStringLiteral("Rename The Catalog To \"%1\"?").arg(name))) return QStringLiteral("kept");
  // The sound must come just before the message: the request records it as SoundBefore, which is
  // Error for this question and None for the first one.
  ErrorSound();
  const TModalResult r = MessageDlg(QStringLiteral("Catalog Exists - Overwrite?"), TMsgType::Error,
                                    mbYesNoCancel, QStringLiteral("Tallory"));
  // No and Cancel end alike here: anything but mrYes reports "stopped".
  return r == mrYes ? QStringLiteral("renamed ") + name : QStringLiteral("stopped");
}

TEST(ScriptModal, DrivesAModalFormThroughItsControls) {
  ScriptModal windows;
  ScriptMessages messages;
  windows.Answer<TNamePromptForm>(QStringLiteral("TNamePromptForm"), [](TNamePromptForm& f) {
    EXPECT_TRUE(f.isVisible()) << "the form is on screen while the script runs";
    EXPECT_EQ(f.shows, 1);
    f.Name->setText(QStringLiteral("GAMES"));
    f.OkBtn->click();  // the button sets the modal result
    // mrNone leaves the result alone, so ShowModal returns the mrOk that the click has already
    // set.
    return mrNone;
  });
  messages.Answer(QStringLiteral("Rename The Catalog To \"GAMES\"?"), mrYes)
      .Answer(QStringLiteral("Catalog Exists - Overwrite?"), mrYes);

  EXPECT_EQ(RenameFlow(), QStringLiteral("renamed GAMES"));

  EXPECT_EQ(windows.Shown(), std::vector<QString>{QStringLiteral("TNamePromptForm")});
  ASSERT_EQ(messages.Shown().size(), 2u);
  const TMessageRequest& first = messages.Shown()[0];
  EXPECT_EQ(first.Type, TMsgType::Confirmation);
  EXPECT_EQ(first.Buttons, mbYesNo);
  EXPECT_EQ(first.Caption, QStringLiteral("Confirm"));
  EXPECT_EQ(first.SoundBefore, TMsgSound::None);
  const TMessageRequest& second = messages.Shown()[1];
  EXPECT_EQ(second.Type, TMsgType::Error);
  EXPECT_EQ(second.Buttons, mbYesNoCancel);
  EXPECT_EQ(second.Caption, QStringLiteral("Tallory"));
  EXPECT_EQ(second.SoundBefore, TMsgSound::Error);
}

TEST(ScriptModal, ResultsAndCancelPaths) {
  ScriptModal windows;
  ScriptMessages messages;
  // Two answers for the same class are used in the order given. The first RenameFlow gets
  // mrCancel; the second types X, returns mrOk and goes on to the question, where mrNo gives
  // "kept".
  windows.Answer(QStringLiteral("TNamePromptForm"), mrCancel)
      .Answer<TNamePromptForm>(QStringLiteral("TNamePromptForm"), [](TNamePromptForm& f) {
        f.Name->setText(QStringLiteral("X"));
        return mrOk;
      });
  messages.Answer(QStringLiteral("Rename The Catalog To \"X\"?"), mrNo);
  EXPECT_EQ(RenameFlow(), QStringLiteral("cancelled"));
  EXPECT_EQ(RenameFlow(), QStringLiteral("kept"));
  // Two flows ran but one question was asked, because the cancelled flow returns before its first
  // message.
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Rename The Catalog To \"X\"?"});
}

TEST(ScriptModal, EscapeOnlyPressesAnEnabledCancelButton) {
  ScriptModal windows;
  windows.Answer<TNamePromptForm>(QStringLiteral("TNamePromptForm"), [](TNamePromptForm& f) {
    auto pressEscape = [&f] {
      // sendEvent delivers the key before it returns, so the modal result can be checked straight
      // after.
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(&f, &escape);
    };
    // With the button disabled, Escape must neither set a result nor fall through to QDialog's own
    // handling, which would reject the dialog.
    f.CancelBtn->setEnabled(false);
    pressEscape();
    EXPECT_EQ(f.ModalResult(), mrNone);
    f.CancelBtn->setEnabled(true);
    pressEscape();
    EXPECT_EQ(f.ModalResult(), mrCancel);
    return mrNone;
  });
  TNamePromptForm form;
  EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST(ScriptMessages, UnscriptedMessageFailsNamingItsText) {
  // The macro passes only if the block raises exactly one non-fatal failure containing this text.
  // The script is created inside the block because the statement cannot use the test's local
  // variables.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptMessages messages;
        ShowError(QStringLiteral("Error Writing To Output File"));
      },
      "Unscripted message \"Error Writing To Output File\"");
}

TEST(ScriptModal, UnscriptedWindowFailsNamingItsClass) {
  // The inner check has to hold as well, since a second failure would break the count of one: an
  // unscripted form still returns mrCancel.
  EXPECT_NONFATAL_FAILURE(
      {
        TNamePromptForm form;
        EXPECT_EQ(form.ShowModal(), mrCancel);
      },
      "Unscripted modal window TNamePromptForm");
  // The failure is raised when the script goes out of scope with its answer unused, so it must be
  // destroyed inside the block.
  EXPECT_NONFATAL_FAILURE(
      { ScriptModal windows; windows.Answer(QStringLiteral("TNeverShownForm"), mrOk); },
      "Scripted window TNeverShownForm was never shown");
}

TEST(ProcessMessages, LetsALongLoopSeeAClickOnCancel) {
  TNamePromptForm progress;
  progress.SetStorePlacement(false);
  bool cancelRequested = false;
  QObject::connect(progress.CancelBtn, &QPushButton::clicked, [&] { cancelRequested = true; });
  progress.Show();
  // The click is only queued here; it runs when ProcessMessages lets the event loop turn.
  QTimer::singleShot(0, progress.CancelBtn, &QPushButton::click);
  int steps = 0;
  // The limit of 1000 steps turns a click that never arrives into a failed check instead of an
  // endless loop.
  while (!cancelRequested && steps < 1000) {
    ++steps;
    ProcessMessages();
  }
  EXPECT_TRUE(cancelRequested);
  EXPECT_LT(steps, 1000);
}

TEST(TForm, ModelessWindowFreesItselfOnClose) {
  // The QPointer becomes null when the form is deleted, which is how the test sees that the form
  // freed itself.
  QPointer<TForm> form = new TForm;
  form->SetStorePlacement(false);
  form->SetFreeOnClose(true);
  form->Show();
  EXPECT_TRUE(form->isVisible());
  form->close();
  ProcessMessages();
  // Processing events without a running event loop can leave deferred deletions waiting, so they
  // are sent explicitly; nullptr means for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

class TRememberingForm : public TForm {
  Q_OBJECT

 public:
  TRememberingForm() {
    Folder = new QLineEdit(this);
    // The settings key is built from this object name, not from the member's name, giving
    // "DDirname.text".
    Folder->setObjectName(QStringLiteral("DDirname"));
    RememberProperty(Folder, "text");
  }
  QLineEdit* Folder;
};

TEST(TForm, PlacementAndRememberedPropertySurviveRecreation) {
  // Declared first so that it outlives both forms: the second one also saves its state when it is
  // destroyed, at the end of the test.
  TScopedConfigHome config;
  {
    // The inner scope destroys the form, which writes its section before the file is read below.
    TRememberingForm form;
    form.Show();
    form.setGeometry(40, 50, 420, 260);
    form.Folder->setText(QStringLiteral("/data/catalogs"));
  }
  QFile ini(config.IniFile());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(ini.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("[TRememberingForm]"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Width=420"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Left=40"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("DDirname.text=/data/catalogs"))) << text.toStdString();

  TRememberingForm again;
  // Restores without showing the form, so the values compared come from the store alone.
  again.RestoreState();
  EXPECT_EQ(again.Folder->text(), QStringLiteral("/data/catalogs"));
  EXPECT_EQ(again.geometry(), QRect(40, 50, 420, 260));
}

}  // namespace
}  // namespace ui

#include "form_test.moc"

namespace ui {
namespace {

TEST(FormFit, AWindowGrowsToItsContentRatherThanCuttingIt) {
  TForm form;
  auto* layout = new QVBoxLayout(&form);
  // 120 wide letters need far more than the 200 pixels fixed below, so the form has to grow.
  auto* label = new QLabel(QString(120, QLatin1Char('W')), &form);
  layout->addWidget(label);
  form.setFixedSize(200, 60);
  form.FitToContents();
  EXPECT_GE(form.width(), label->sizeHint().width());
  EXPECT_EQ(form.minimumSize(), form.maximumSize());  // still fixed, only larger

  // An empty layout needs less than 400 by 300, so a window that is already large enough must keep
  // its size.
  TForm roomy;
  new QVBoxLayout(&roomy);
  roomy.resize(400, 300);
  roomy.FitToContents();
  EXPECT_EQ(roomy.size(), QSize(400, 300));
}

TEST(FormFit, MessageLinesStayWhole) {
  TMessageRequest request;
  request.Text = QStringLiteral(
      "A Catalog Must Be Selected Before This Operation Can Take Place.\r\n\r\n"
      "You May Select A Catalog By Using The \"Select/Create/Configure Catalog\"\r\n"
      "Feature Found In The \"Settings\" Menu.");
  // The box is built but never shown, so no script is needed; the pointer takes ownership of it.
  std::unique_ptr<QMessageBox> box(MakeMessageBox(request));
  // This is the object name Qt itself gives the text label of a QMessageBox. The lookup yields
  // null if the label is missing, hence the ASSERT before it is used.
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->wordWrap());
  // The text holds three CR LF pairs, two of them around the blank line, and each must survive as
  // one line break.
  EXPECT_EQ(label->text().count(QLatin1Char('\n')), 3);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Information"));
}

}  // namespace
}  // namespace ui
