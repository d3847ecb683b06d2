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

// A tighter bound for a window that sees many texts of about one width (a
// column of sizes or dates): the sum of the characters' advances and of
// the kerning of each adjacent pair, each pair shaped once per font. A pair
// that shapes into one glyph (a ligature) changes its neighbours' kerning
// too: a text holding one is bounded as by TextWidthBound. Infinite as
// there.
qreal TextWidthPairBound(const QFont& font, std::string_view text);
qreal TextWidthPairBound(const QFont& font, QStringView text);

}  // namespace ui
