/*
 * Fills a combo box with named colours, each entry carrying its QColor as item data. Selection by
 * colour and by name both end in setCurrentIndex, and a change of index is what emits
 * ColorChanged. A colour without an entry gets a single "Custom" entry after the 27 built-in ones.
 */
#include "ui/color_combo.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace ui {
namespace {

struct TNamedColor { const char* Name; QRgb Rgb; };
constexpr TNamedColor kBasic[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},    {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF},
};

struct TSystemColor { const char* Name; QPalette::ColorGroup Group; QPalette::ColorRole Role; };
constexpr TSystemColor kSystem[] = {
    {"Button Face", QPalette::Active, QPalette::Button},
    {"Button Text", QPalette::Active, QPalette::ButtonText},
    {"Button Highlight", QPalette::Active, QPalette::Light},
    {"Button Shadow", QPalette::Active, QPalette::Dark},
    {"Window", QPalette::Active, QPalette::Base},
    {"Window Text", QPalette::Active, QPalette::Text},
    {"Highlight", QPalette::Active, QPalette::Highlight},
    {"Highlight Text", QPalette::Active, QPalette::HighlightedText},
    {"Gray Text", QPalette::Disabled, QPalette::Text},
    {"Info Background", QPalette::Active, QPalette::ToolTipBase},
    {"Info Text", QPalette::Active, QPalette::ToolTipText},
};

// The outline runs to 15 and 11 because drawRect with a one pixel pen covers one pixel more than
// the given width and height, which just fills 16 by 12. The temporary painter ends with its
// statement, before the pixmap goes into the icon.
QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  QPainter(&pixmap).drawRect(0, 0, 15, 11);
  return QIcon(pixmap);
}

}  // namespace

TColorCombo::TColorCombo(QWidget* parent) : QComboBox(parent) {
  for (const TNamedColor& c : kBasic) {
    // The table's values have no alpha byte; fromRgb ignores alpha and gives an opaque colour.
    const QColor color = QColor::fromRgb(c.Rgb);
    addItem(Swatch(color), QString::fromLatin1(c.Name), color);
  }
  const QPalette palette = QApplication::palette();
  for (const TSystemColor& c : kSystem) {
    const QColor color = palette.color(c.Group, c.Role);
    addItem(Swatch(color), QString::fromLatin1(c.Name), color);
  }
  connect(this, &QComboBox::currentIndexChanged, this,
          [this](int) { emit ColorChanged(SelectedColor()); });
}

QColor TColorCombo::SelectedColor() const { return currentData().value<QColor>(); }

// The first match wins, and basic colours come first: white selects "White" even if "Window" is
// white too. The old custom entry is passed over, then replaced.
void TColorCombo::SetSelectedColor(const QColor& color) {
  for (int i = 0; i < count(); ++i)
    if (itemData(i).value<QColor>() == color && itemText(i) != QLatin1String("Custom")) {
      setCurrentIndex(i);
      return;
    }
  const int custom = findText(QStringLiteral("Custom"));
  if (custom >= 0) removeItem(custom);
  addItem(Swatch(color), QStringLiteral("Custom"), color);
  setCurrentIndex(count() - 1);
}

// The match is exact and case-sensitive, so "red" finds nothing and the selection stays.
void TColorCombo::SetSelectedName(const QString& name) {
  const int index = findText(name);
  if (index >= 0) setCurrentIndex(index);
}

}  // namespace ui
