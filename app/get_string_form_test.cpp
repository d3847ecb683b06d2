/*
 * Checks the text prompt in three ways: shown modally with scripted answers, typed into one
 * character at a time, and through its pure text rule with a table of inputs. The scripted
 * handlers are queued before the first showing, and each ShowModal takes the next one. Letters
 * outside ASCII are written as UTF-8 byte escapes, so the bytes that the limit counts can be
 * counted in the literals.
 */
#include "app/get_string_form.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/script_testing.h"

namespace app {
namespace {

// Types each character as a key press carrying it, whatever its script.
void Type(QWidget* widget, const QString& text) {
  // QLineEdit inserts the text that a key press carries, so the key code may stay unknown and no
  // keyboard layout is needed for the character.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &press);
  }
}

TEST(GetStringForm, CallerAsksAndReadsTheAnswer) {
  TGetStringForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Information Needed"));
  EXPECT_EQ(form.HelpContext(), 71);
  form.setWindowTitle(QStringLiteral("Tag Several"));
  form.SetPrompt(QStringLiteral("Tag Files Conforming To This Filespec"));
  form.SetText(QStringLiteral("*.*"));

  ui::ScriptModal script;
  // The handler returns mrNone, so the mrOk expected below has to come from the click on OKBtn.
  script.Answer<TGetStringForm>(QStringLiteral("TGetStringForm"), [](TGetStringForm& shown) {
    EXPECT_EQ(shown.focusWidget(), shown.ResultString);
    EXPECT_EQ(shown.Prompt->text(), QStringLiteral("Tag Files Conforming To This Filespec"));
    shown.ResultString->clear();
    QTest::keyClicks(shown.ResultString, QStringLiteral("*.zip"));
    shown.OKBtn->click();
    return ui::mrNone;
  });
  script.Answer<TGetStringForm>(QStringLiteral("TGetStringForm"), [](TGetStringForm& shown) {
    QTest::keyClick(&shown, Qt::Key_Escape);
    return ui::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  EXPECT_EQ(form.ResultText(), QStringLiteral("*.zip"));
  // The same form is shown a second time: the mrOk of the first showing must not carry over.
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
}

TEST(GetStringForm, UpperCaseAndByteLimitWhileTyping) {
  TGetStringForm form;
  form.SetMaxLength(11);
  form.SetUpperCase(true);
  form.show();
  // "é" and "ÿ" are two bytes each: ten bytes after "volume 1é", so "ÿ"
  // would make twelve and is refused whole, while "x" still fits.
  Type(form.ResultString, QString::fromUtf8("volume 1\xC3\xA9\xC3\xBFx"));
  EXPECT_EQ(form.ResultText(), QString::fromUtf8("VOLUME 1\xC3\x89X"));
  EXPECT_EQ(form.ResultText().toUtf8().size(), 11);
  // The text is at exactly 11 bytes, so even one-byte letters are refused now.
  Type(form.ResultString, QStringLiteral("yz"));
  EXPECT_EQ(form.ResultText(), QString::fromUtf8("VOLUME 1\xC3\x89X"));
}

TEST(GetStringForm, FitCasesAndCutsBetweenCharacters) {
  struct Case {
    const char* name;
    const char* text;
    int maxBytes;
    bool upper;
    const char* expected;
  };
  // "aé€" takes 1 + 2 + 3 = 6 bytes, so a limit of 5 drops the whole "€" and leaves 3. The last
  // literals are split before the letter "a", which would otherwise be read as one more digit of
  // the hex escape.
  const Case cases[] = {
      {"no limit", "abc def", 0, false, "abc def"},
      {"cut to the limit", "abcdef", 4, false, "abcd"},
      {"never half a character", "a\xC3\xA9\xE2\x82\xAC", 5, false, "a\xC3\xA9"},
      {"western letters upper", "\xC3\xA0\xC3\xBF\xC5\xA1\xC5\x93z", 0, true,
       "\xC3\x80\xC5\xB8\xC5\xA0\xC5\x92Z"},
      {"other scripts stay", "\xD0\xB4" "a", 0, true, "\xD0\xB4" "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TGetStringForm::Fit(QString::fromUtf8(c.text), c.maxBytes, c.upper).toUtf8(),
              QByteArray(c.expected));
  }
  TGetStringForm form;
  form.SetText(QStringLiteral("abcdefghijklmnop"));
  form.SetMaxLength(11);
  EXPECT_EQ(form.ResultText(), QStringLiteral("abcdefghijk")) << "a new limit cuts the text";
  // Turning upper case on must also change text that is already in the edit.
  form.SetUpperCase(true);
  EXPECT_EQ(form.ResultText(), QStringLiteral("ABCDEFGHIJK"));
}

}  // namespace
}  // namespace app
