// The room a grid cell needs beyond its text's width.
#pragma once

#include <QStyle>
#include <QWidget>

namespace reports {

// The report windows give each column its widest text plus 4 pixels; a
// cell here draws its text inside a margin on both sides and beside a grid
// line, so the column gets those too, and no text is cut or wrapped.
inline int GridCellRoom(const QWidget& grid) {
  const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
  return 4 + 2 * margin + 1;
}

}  // namespace reports
