/*
 * Draws a caption cut to the panel's width and derives the hint from the outcome. Shorten fills
 * shown_ and calls UpdateHint, which settles hint_ and passes it to ApplyHint for the tooltip and
 * status tip. New captions, widths, sizes and fonts lead back to Shorten, whereas colours and
 * alignment just repaint. Until the native window exists, the caption setter only stores its
 * value, and the resize event at first show does the shortening.
 */
#include "ui/ellipsis_panel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace ui {
namespace {

const QString kEllipsis = QStringLiteral("...");

int TextWidth(const QFontMetrics& metrics, const QString& text) {
  return metrics.horizontalAdvance(text);
}

// Never cut between the halves of a surrogate pair.
qsizetype SafeCut(const QString& text, qsizetype n) {
  // A low surrogate at n means the kept part would end in its lone high half, so the cut moves
  // back by one.
  if (n > 0 && n < text.size() && text[n].isLowSurrogate()) --n;
  return n;
}

}  // namespace

TEllipsisPanel::TEllipsisPanel(QWidget* parent) : QFrame(parent) {
  color_ = palette().color(QPalette::Window);
  setAttribute(Qt::WA_AlwaysShowToolTips);
}

// Cuts one step at a time and measures the whole candidate string, ellipsis included. The ellipsis
// is the least a cut text becomes, so the result can still be wider than a very small width.
QString TEllipsisPanel::ShortenText(const QString& text, const QFont& font, int width, bool isPath) {
  const QFontMetrics metrics(font);
  if (TextWidth(metrics, text) <= width) return text;
  if (!isPath) {
    // Keep the longest start that fits with the ellipsis after it.
    qsizetype keep = text.size();
    while (keep > 0 && TextWidth(metrics, text.left(keep) + kEllipsis) > width)
      keep = SafeCut(text, keep - 1);
    return text.left(keep) + kEllipsis;
  }
  // The last backslash stays with the file name: C:\FOLDER\SUB\ARCHIVE.ZIP splits into
  // C:\FOLDER\SUB and \ARCHIVE.ZIP, and may shrink to C:\F...\ARCHIVE.ZIP. Without a backslash the
  // whole text is the tail.
  const qsizetype slash = text.lastIndexOf(QLatin1Char('\\'));
  const QString tail = slash < 0 ? text : text.mid(slash);
  const QString head = slash < 0 ? QString() : text.left(slash);
  if (TextWidth(metrics, kEllipsis + tail) <= width) {
    qsizetype keep = head.size();
    while (keep > 0 && TextWidth(metrics, head.left(keep) + kEllipsis + tail) > width)
      keep = SafeCut(head, keep - 1);
    return head.left(keep) + kEllipsis + tail;
  }
  // Not even the last part fits: keep as much of its end as fits.
  qsizetype drop = 0;
  while (drop < tail.size() && TextWidth(metrics, kEllipsis + tail.mid(drop)) > width) {
    ++drop;
    // Skips the second half of a pair too, so that the kept end starts with a whole character.
    if (drop < tail.size() && tail[drop].isLowSurrogate()) ++drop;
  }
  return kEllipsis + tail.mid(drop);
}

void TEllipsisPanel::StoreCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  // Before the window is created the width is not yet the one to fit; the first resize event
  // catches up.
  if (testAttribute(Qt::WA_WState_Created)) Shorten();
}

void TEllipsisPanel::SetIsPath(bool isPath) {
  if (isPath == isPath_) return;
  isPath_ = isPath;
  if (testAttribute(Qt::WA_WState_Created)) Shorten();
}

void TEllipsisPanel::SetAutoHintOptoins(TAutoHintOptions options) {
  if (options == autoHint_) return;
  autoHint_ = options;
  UpdateHint();
}

void TEllipsisPanel::SetDesignHint(const QString& hint) {
  // Kept apart from hint_, which UpdateHint overwrites, so that the design hint can return when
  // the caption fits again.
  designHint_ = hint;
  hint_ = hint;
  ApplyHint();
}

void TEllipsisPanel::SetBevelWidth(int width) {
  bevelWidth_ = width;
  if (testAttribute(Qt::WA_WState_Created)) Shorten();
  update();
}

void TEllipsisPanel::SetBorderWidth(int width) {
  borderWidth_ = width;
  if (testAttribute(Qt::WA_WState_Created)) Shorten();
  update();
}

void TEllipsisPanel::SetBevelOuter(TBevel bevel) {
  bevelOuter_ = bevel;
  update();
}

void TEllipsisPanel::SetBevelInner(TBevel bevel) {
  bevelInner_ = bevel;
  update();
}

void TEllipsisPanel::SetAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void TEllipsisPanel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TEllipsisPanel::SetFontColor(const QColor& color) {
  fontColor_ = color;
  update();
}

void TEllipsisPanel::Shorten() {
  // Bevel and border count on both sides: a width of 110 with the default bevel of 1 and no border
  // leaves 108.
  const int available = width() - 2 * bevelWidth_ - 2 * borderWidth_;
  shown_ = ShortenText(caption_, font(), available, isPath_);
  update();
  // Must follow the new shown_, which decides whether the hint is the caption.
  UpdateHint();
}

void TEllipsisPanel::UpdateHint() {
  if (!(autoHint_ & ahEnabled)) {
    hint_ = designHint_;
    ApplyHint();
    return;
  }
  if (autoHint_ & ahOnEllipsis) {
    // A path is cut in its middle or at its start, other text at its end, so the ellipsis is
    // looked for accordingly.
    const bool showsEllipsis =
        shown_.size() >= 3 && (isPath_ ? shown_.contains(kEllipsis) : shown_.endsWith(kEllipsis));
    hint_ = showsEllipsis ? caption_ : designHint_;
  } else {
    hint_ = caption_;
  }
  if (autoHint_ & ahWindowOnly) {
    // A design hint may already end in a bar and must not get a second one.
    if (!hint_.endsWith(QLatin1Char('|'))) hint_ += QLatin1Char('|');
  } else if (hint_.endsWith(QLatin1Char('|'))) {
    hint_.chop(1);
  }
  ApplyHint();
}

void TEllipsisPanel::ApplyHint() {
  // Without a bar both tips get the same text; "path|" gives the tooltip "path" and an empty
  // status tip.
  const qsizetype bar = hint_.indexOf(QLatin1Char('|'));
  setToolTip(bar < 0 ? hint_ : hint_.left(bar));
  setStatusTip(bar < 0 ? hint_ : hint_.mid(bar + 1));
}

void TEllipsisPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Shorten();
}

void TEllipsisPanel::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    update();
    // A new font changes the text's width without any resize event.
    Shorten();
  }
}

void TEllipsisPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color_);
  // Each bevel line and the border shrink r, so what remains at the end is the room for the text.
  QRect r = rect();
  auto bevel = [&](TBevel kind) {
    if (kind == bvNone) return;
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // Light falls from the top left: a raised edge is light there, a lowered one dark.
    const QColor topLeft = kind == bvRaised ? light : dark;
    const QColor bottomRight = kind == bvRaised ? dark : light;
    for (int i = 0; i < bevelWidth_; ++i) {
      p.setPen(topLeft);
      p.drawLine(r.left(), r.top(), r.right(), r.top());
      p.drawLine(r.left(), r.top(), r.left(), r.bottom());
      p.setPen(bottomRight);
      p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
      p.drawLine(r.right(), r.top(), r.right(), r.bottom());
      r.adjust(1, 1, -1, -1);
    }
  };
  bevel(bevelOuter_);
  r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
  bevel(bevelInner_);
  p.setFont(font());
  p.setPen(fontColor_);
  p.drawText(r, static_cast<int>(alignment_) | Qt::TextSingleLine, shown_);
}

}  // namespace ui
