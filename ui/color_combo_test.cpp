/*
 * Checks that colours and names lead to each other for a basic and a system entry, and that
 * unlisted colours are kept as custom.
 */
#include "ui/color_combo.h"

#include <QApplication>

#include "ui/script_testing.h"

namespace ui {
namespace {

TEST(ColorCombo, NamesBasicAndSystemColoursAndKeepsCustomOnes) {
  TColorCombo combo;
  combo.SetSelectedColor(QColor(255, 0, 0));
  EXPECT_EQ(combo.SelectedName(), QStringLiteral("Red"));
  combo.SetSelectedName(QStringLiteral("Button Face"));
  EXPECT_EQ(combo.SelectedColor(), QApplication::palette().color(QPalette::Active, QPalette::Button));
  combo.SetSelectedColor(QColor(1, 2, 3));
  EXPECT_EQ(combo.SelectedName(), QStringLiteral("Custom"));
  EXPECT_EQ(combo.SelectedColor(), QColor(1, 2, 3));
  // A second unlisted colour must replace the first; a leftover entry would be found before the
  // last position.
  combo.SetSelectedColor(QColor(4, 5, 6));
  EXPECT_EQ(combo.findText(QStringLiteral("Custom")), combo.count() - 1) << "one custom entry";
  EXPECT_EQ(combo.SelectedColor(), QColor(4, 5, 6));
}

}  // namespace
}  // namespace ui
