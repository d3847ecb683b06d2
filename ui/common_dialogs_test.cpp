#include "ui/common_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "ui/script_testing.h"

namespace ui {
namespace {

// The save dialog as the user meets it, not as scripts answer it.
class TOnScreenSaveDialog : public TSaveDialog {
 public:
  using TSaveDialog::ExecuteOnScreen;
};

// Waits in the modal loop for a modal widget of the type and acts on it.
template <class TWidget>
void WhenShown(std::function<void(TWidget&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* shown = qobject_cast<TWidget*>(QApplication::activeModalWidget());
    if (shown == nullptr || !shown->isVisible() || shown->windowHandle() == nullptr ||
        !shown->windowHandle()->isExposed())
      return;
    timer->stop();
    timer->deleteLater();
    act(*shown);
  });
  timer->start();
}

void Type(QWidget& window, const QString& text, Qt::Key finish) {
  QWindow* handle = window.windowHandle();
  for (const QChar c : text) QTest::keyClick(handle, c.toLatin1());
  QTest::keyClick(handle, finish);
}

TEST(SaveDialog, AddsTheExtensionBeforeAskingAboutAnExistingFile) {
  QTemporaryDir folder;
  const QString existing = folder.filePath(QStringLiteral("report.pdf"));
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  TOnScreenSaveDialog save;
  save.Title = QStringLiteral("Save Printout As");
  save.Filter = QStringLiteral("PDF Files (*.pdf)");
  save.InitialDir = folder.path();
  save.DefaultExt = QStringLiteral("pdf");

  // "report" and Enter: the dialog asks about report.pdf; No keeps the
  // dialog open, and Escape leaves it.
  QString question;
  WhenShown<QFileDialog>([&](QFileDialog& dialog) {
    WhenShown<QMessageBox>([&, d = &dialog](QMessageBox& box) {
      question = box.text();
      QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
      QTimer::singleShot(50, d, [d] {
        if (d->isVisible()) QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
      });
    });
    Type(dialog, QStringLiteral("report"), Qt::Key_Return);
  });
  EXPECT_FALSE(save.ExecuteOnScreen());
  EXPECT_TRUE(question.startsWith(QStringLiteral("report.pdf already exists"))) << question.toStdString();
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("old"));

  // A new name gets the extension without a question.
  WhenShown<QFileDialog>([](QFileDialog& dialog) {
    Type(dialog, QStringLiteral("fresh"), Qt::Key_Return);
  });
  EXPECT_TRUE(save.ExecuteOnScreen());
  EXPECT_EQ(save.FileName, folder.filePath(QStringLiteral("fresh.pdf")));
}

}  // namespace
}  // namespace ui
