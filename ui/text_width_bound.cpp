#include "ui/text_width_bound.h"

#include <QFontMetricsF>
#include <array>
#include <limits>
#include <optional>

namespace ui {
namespace {

struct TAdvanceBound {
  QFont Font;
  std::array<qreal, 128> Advance{};
  qreal Slack = 0;
};

// A few fonts at a time (a window measures in one or two), each made once.
const TAdvanceBound& AdvanceBoundOf(const QFont& font) {
  thread_local std::array<std::optional<TAdvanceBound>, 4> held;
  thread_local size_t next = 0;
  for (const auto& h : held)
    if (h && h->Font == font && h->Font.resolveMask() == font.resolveMask()) return *h;
  std::optional<TAdvanceBound>& made = held[next];
  next = (next + 1) % held.size();
  made.emplace();
  made->Font = font;
  const QFontMetricsF metrics(font);
  for (int c = 32; c < 127; ++c) made->Advance[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(c));
  made->Slack = metrics.averageCharWidth() / 4;
  return *made;
}

}  // namespace

qreal TextWidthBound(const QFont& font, std::string_view text) {
  const TAdvanceBound& bound = AdvanceBoundOf(font);
  qreal sum = 1;
  for (const char c : text) {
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

}  // namespace ui
