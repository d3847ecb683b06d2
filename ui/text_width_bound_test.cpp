/*
 * Compares both bounds with the widths QFontMetricsF measures. One test takes random texts in
 * several families and two sizes and requires that neither bound is below the measured width. The
 * other takes fixed texts in the application font, requires the pair bound to equal the width, and
 * then tries empty and unprintable input. Both call EnsureApplication first, as Qt's font classes
 * need an application object.
 */
#include "ui/text_width_bound.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>
#include <random>
#include <string>

#include "ui/application.h"

namespace ui {
namespace {

// Texts of printable ASCII with the letters that form ligatures (ff, fi,
// fl) and the pairs fonts kern (AV, To, P.) among them.
std::string RandomText(std::mt19937& random) {
  // The letters after ">" are repeats that raise the odds of kerned pairs and ligatures: f, for
  // one, stands here five times.
  static const std::string kCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-_\\:/()[]!&'\"<>AVWTYLPfffiflrtvwy";
  std::string text;
  // Gives 1 to 20 characters, so the empty text is left to the other test.
  const size_t length = 1 + random() % 20;
  for (size_t i = 0; i < length; ++i) text += kCharacters[random() % kCharacters.size()];
  return text;
}

QFont FontOf(const QString& family, int points) {
  QFont font(family);
  font.setPointSize(points);
  return font;
}

TEST(TextWidthBound, NoShapedTextIsWider) {
  EnsureApplication();
  // The application font comes first and at most six families are used, which caps the run at 6 *
  // 2 * 300 = 3600 texts.
  QStringList families{QApplication::font().family()};
  for (const QString& family : QFontDatabase::families())
    if (families.size() < 6 && !families.contains(family)) families << family;
  // A fixed seed gives the same texts on each run with the same number of families; the trace
  // prints it beside the failing text.
  const unsigned seed = 20261218;
  std::mt19937 random(seed);
  for (const QString& family : families) {
    for (const int points : {8, 11}) {
      const QFont font = FontOf(family, points);
      const QFontMetricsF metrics(font);
      for (int i = 0; i < 300; ++i) {
        const std::string text = RandomText(random);
        const qreal width = metrics.horizontalAdvance(QString::fromStdString(text));
        SCOPED_TRACE(family.toStdString() + " " + std::to_string(points) + " [" + text + "] seed " +
                     std::to_string(seed));
        EXPECT_GE(TextWidthBound(font, text), width);
        EXPECT_GE(TextWidthPairBound(font, text), width);
      }
    }
  }
}

TEST(TextWidthBound, PairBoundIsTheWidthOfTextsWithoutLigatures) {
  EnsureApplication();
  const QFont font = QApplication::font();
  const QFontMetricsF metrics(font);
  // Sizes, dates, times and names as the report columns show them: a text
  // as wide as the widest so far must not look wider.
  for (const char* text : {"1,234,567", "4,999,999", "12/31/2003", "11:59:59 PM", "\\MUSIC\\123\\", "VOL42",
                           "song12345.MP3", "AVATAR.DOC", "To P. Wy"}) {
    SCOPED_TRACE(text);
    const QString wide = QString::fromLatin1(text);
    // Compared exactly, without a tolerance: the pair sums must add up to the very width Qt
    // reports.
    EXPECT_EQ(TextWidthPairBound(font, text), metrics.horizontalAdvance(wide));
    EXPECT_EQ(TextWidthPairBound(font, QStringView(wide)), metrics.horizontalAdvance(wide));
  }
  EXPECT_EQ(TextWidthPairBound(font, ""), 0);
  // The last letter is two bytes above 127 here, but a single unit, 233, in the QStringView check
  // below. The tab is code 9, under the printable range.
  EXPECT_TRUE(std::isinf(TextWidthPairBound(font, "caf\xC3\xA9")));
  EXPECT_TRUE(std::isinf(TextWidthPairBound(font, "tab\there")));
  EXPECT_TRUE(std::isinf(TextWidthPairBound(font, QStringView(QString::fromUtf8("caf\xC3\xA9")))));
  EXPECT_TRUE(std::isinf(TextWidthPairBound(font, QStringView(u"tab\there"))));
}

}  // namespace
}  // namespace ui
