// An upper bound of a text's width in a font, without shaping it: the sum
// of its characters' advances plus room for kerning and rounding. Windows
// that keep a widest figure skip measuring a text whose bound cannot pass
// it, as shaping costs far more than the sum.
#pragma once

#include <QFont>
#include <QStringView>
#include <string_view>

namespace ui {

// In pixels; infinite when the text holds a character other than printable
// ASCII (it may fall to a wider font).
qreal TextWidthBound(const QFont& font, std::string_view text);
qreal TextWidthBound(const QFont& font, QStringView text);

}  // namespace ui
