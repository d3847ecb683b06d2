/*
 * Bounds text widths from cached per-font advances at two levels of precision. TextWidthBound sums
 * character advances plus a fixed slack for each. PairSum takes the first character's advance,
 * then adds one shaped pair advance per further character, and falls back to TextWidthBound at a
 * ligature. Both caches are thread_local, so they need no lock, and have four slots reused in
 * turn; a returned reference is good only until its slot is refilled.
 */
#include "ui/text_width_bound.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace ui {
namespace {

// Advance is indexed by character code. Entries outside 32 to 126 stay 0 and are not used, as
// TextWidthBound rejects such codes first.
struct TAdvanceBound {
  QFont Font;
  std::array<qreal, 128> Advance{};
  qreal Slack = 0;
};

// A few fonts at a time (a window measures in one or two), each made once.
const TAdvanceBound& AdvanceBoundOf(const QFont& font) {
  thread_local std::array<std::optional<TAdvanceBound>, 4> held;
  thread_local size_t next = 0;
  // The resolve mask is compared too, because QFont's == does not look at it.
  for (const auto& h : held)
    if (h && h->Font == font && h->Font.resolveMask() == font.resolveMask()) return *h;
  std::optional<TAdvanceBound>& made = held[next];
  // Slots are reused in order, not by last use: the fifth distinct font replaces the first.
  next = (next + 1) % held.size();
  made.emplace();
  made->Font = font;
  const QFontMetricsF metrics(font);
  for (int c = 32; c < 127; ++c) made->Advance[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(c));
  // With an average width of 8 pixels each character gets 2 extra, so ten characters get 20.
  made->Slack = metrics.averageCharWidth() / 4;
  return *made;
}

constexpr int kFirstPrintable = 32;
constexpr int kPrintables = 127 - kFirstPrintable;

// Per font, each pair's advance (the second character's advance plus the
// pair's kerning), shaped when a text first holds the pair. A NaN marks a
// pair not shaped yet; infinity one that forms a ligature.
struct TPairBound {
  QFont Font;
  QFontMetricsF Metrics;
  std::array<qreal, 128> Advance{};
  // 95 by 95 entries, one row per first character.
  std::array<qreal, kPrintables * kPrintables> Pair;

  explicit TPairBound(const QFont& font) : Font(font), Metrics(font) {
    for (int c = kFirstPrintable; c < 127; ++c) Advance[static_cast<size_t>(c)] = Metrics.horizontalAdvance(QChar(c));
    Pair.fill(std::numeric_limits<qreal>::quiet_NaN());
  }

  qreal PairAdvance(int first, int second) {
    // For "AV" (65 and 86) the index is 33 * 95 + 54 = 3189.
    qreal& held = Pair[static_cast<size_t>((first - kFirstPrintable) * kPrintables + second - kFirstPrintable)];
    if (std::isnan(held)) held = ShapePair(first, second);
    return held;
  }

  // Lays the pair out on one line to count its glyphs. Otherwise the result is the pair's width
  // less the first advance: if A is 10 wide and "AV" 18, V adds 8.
  qreal ShapePair(int first, int second) const {
    QString pair;
    pair += QChar(first);
    pair += QChar(second);
    QTextLayout layout(pair, Font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes().size();
    if (glyphs < 2) return std::numeric_limits<qreal>::infinity();
    return Metrics.horizontalAdvance(pair) - Advance[static_cast<size_t>(first)];
  }
};

TPairBound& PairBoundOf(const QFont& font) {
  // Held by pointer, so an unused slot costs no pair table.
  thread_local std::array<std::unique_ptr<TPairBound>, 4> held;
  thread_local size_t next = 0;
  for (const auto& h : held)
    if (h && h->Font == font && h->Font.resolveMask() == font.resolveMask()) return *h;
  std::unique_ptr<TPairBound>& made = held[next];
  next = (next + 1) % held.size();
  made = std::make_unique<TPairBound>(font);
  return *made;
}

}  // namespace

qreal TextWidthBound(const QFont& font, std::string_view text) {
  const TAdvanceBound& bound = AdvanceBoundOf(font);
  // The extra pixel means that an empty text gives 1, where the pair bound gives 0.
  qreal sum = 1;
  for (const char c : text) {
    // Bytes of a multibyte UTF-8 character become 128 to 255 here and so end in infinity.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code >= 127) return std::numeric_limits<qreal>::infinity();
    sum += bound.Advance[code] + bound.Slack;
  }
  return sum;
}

qreal TextWidthBound(const QFont& font, QStringView text) {
  const TAdvanceBound& bound = AdvanceBoundOf(font);
  qreal sum = 1;
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code < 32 || code >= 127) return std::numeric_limits<qreal>::infinity();
    sum += bound.Advance[code] + bound.Slack;
  }
  return sum;
}

namespace {

// Widened without sign, which keeps -1 free as PairSum's mark for "no character yet".
int CodeOf(char c) { return static_cast<unsigned char>(c); }
int CodeOf(QChar c) { return c.unicode(); }

template <class Text>
qreal PairSum(const QFont& font, Text text) {
  TPairBound& bound = PairBoundOf(font);
  qreal sum = 0;
  int previous = -1;
  for (const auto c : text) {
    const int code = CodeOf(c);
    if (code < kFirstPrintable || code >= 127) return std::numeric_limits<qreal>::infinity();
    if (previous < 0) {
      sum = bound.Advance[static_cast<size_t>(code)];
    } else {
      const qreal step = bound.PairAdvance(previous, code);
      // The sum so far is dropped and the whole text is bounded anew. Characters not reached yet
      // are checked there, so a later tab still gives infinity.
      if (std::isinf(step)) return TextWidthBound(font, text);
      sum += step;
    }
    previous = code;
  }
  return sum;
}

}  // namespace

qreal TextWidthPairBound(const QFont& font, std::string_view text) {
  return PairSum(font, text);
}

qreal TextWidthPairBound(const QFont& font, QStringView text) {
  return PairSum(font, text);
}

}  // namespace ui
