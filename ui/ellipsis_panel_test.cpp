/*
 * Drives real panels through captions, sizes, fonts and hint options, then reads back the shown
 * text, hint and tips. Text widths depend on the font at hand, so the tests measure with the
 * panel's own font or choose widths far from the limit. Calling show() matters: it creates the
 * window and delivers the resize event that first shortens the caption.
 */
#include "ui/ellipsis_panel.h"

#include <QFontMetrics>

#include "ui/script_testing.h"

namespace ui {
namespace {

const QString kPath = QStringLiteral("C:\\FOLDER\\SUB\\ARCHIVE.ZIP");

// The width at which text just fits: its advance plus the bevel on both sides, the border being 0
// by default. Callers add one pixel of slack.
int Needed(const TEllipsisPanel& panel, const QString& text) {
  return QFontMetrics(panel.font()).horizontalAdvance(text) + 2 * panel.BevelWidth();
}

TEST(EllipsisPanel, PathStyleKeepsTheStartAndTheFileName) {
  TEllipsisPanel panel;
  panel.SetIsPath(true);
  panel.StoreCaption(kPath);
  // Leaves room for about one letter of the first folder. How many letters survive depends on the
  // font, so the checks look at the two ends.
  panel.resize(Needed(panel, QStringLiteral("C:\\F...\\ARCHIVE.ZIP")) + 1, 20);
  panel.show();
  const QString shown = panel.ShownText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("C:\\"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("...\\ARCHIVE.ZIP"))) << shown.toStdString();
  EXPECT_LT(shown.size(), kPath.size());
  // Default options: the full path as tooltip, nothing for the status line.
  EXPECT_EQ(panel.Hint(), kPath + QLatin1Char('|'));
  EXPECT_EQ(panel.toolTip(), kPath);
  EXPECT_EQ(panel.statusTip(), QString());
  EXPECT_EQ(panel.Caption(), kPath);
}

TEST(EllipsisPanel, EndStyleCutsTheEnd) {
  TEllipsisPanel panel;
  panel.StoreCaption(QStringLiteral("Scanning the archives of the volume"));
  panel.resize(Needed(panel, QStringLiteral("Scanning the...")) + 1, 20);
  panel.show();
  // Can be exact, because one spare pixel is too little for the space that would come next.
  EXPECT_EQ(panel.ShownText(), QStringLiteral("Scanning the..."));
  EXPECT_EQ(panel.Caption(), QStringLiteral("Scanning the archives of the volume"));
}

// With ahOnEllipsis among the default options, a caption that fits leaves the hint to the design
// hint.
TEST(EllipsisPanel, FittingCaptionShowsWholeWithTheDesignHint) {
  TEllipsisPanel panel;
  panel.SetDesignHint(QStringLiteral("Archive being read|Archive"));
  panel.StoreCaption(QStringLiteral("A.ZIP"));
  panel.resize(300, 20);
  panel.show();
  EXPECT_EQ(panel.ShownText(), QStringLiteral("A.ZIP"));
  // Window-only keeps the long part out of the status line.
  EXPECT_EQ(panel.Hint(), QStringLiteral("Archive being read|Archive|"));
  // The tooltip ends at the first bar, whatever follows it.
  EXPECT_EQ(panel.toolTip(), QStringLiteral("Archive being read"));
}

TEST(EllipsisPanel, HintRulesFollowTheOptions) {
  struct Case {
    const char* name;
    unsigned options;
    bool narrow;
    QString hint;
  };
  const QString design = QStringLiteral("Design");
  // The first row is narrow and sets the two other flags, yet gets the design hint: without
  // ahEnabled they do not count. The last two rows differ only in width, which alone decides
  // between caption and design hint.
  const Case cases[] = {
      {"disabled", TEllipsisPanel::ahWindowOnly | TEllipsisPanel::ahOnEllipsis, true, design},
      {"always the caption", TEllipsisPanel::ahEnabled, false, kPath},
      {"window only adds the bar", TEllipsisPanel::ahEnabled | TEllipsisPanel::ahWindowOnly, false,
       kPath + QLatin1Char('|')},
      {"on ellipsis, fits", TEllipsisPanel::ahEnabled | TEllipsisPanel::ahOnEllipsis, false, design},
      {"on ellipsis, cut", TEllipsisPanel::ahEnabled | TEllipsisPanel::ahOnEllipsis, true, kPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEllipsisPanel panel;
    panel.SetDesignHint(design);
    panel.SetIsPath(true);
    panel.SetAutoHintOptoins(c.options);
    panel.StoreCaption(kPath);
    // At 80 pixels the path has to be cut; 600 leave it whole.
    panel.resize(c.narrow ? 80 : 600, 20);
    panel.show();
    EXPECT_EQ(panel.Hint(), c.hint);
  }
}

// The bar comes from the design hint itself here and is chopped because ahWindowOnly is off.
TEST(EllipsisPanel, WindowOnlyRemovedTakesOffOneTrailingBar) {
  TEllipsisPanel panel;
  panel.SetDesignHint(QStringLiteral("Short|"));
  panel.SetAutoHintOptoins(TEllipsisPanel::ahEnabled | TEllipsisPanel::ahOnEllipsis);
  panel.StoreCaption(QStringLiteral("fits"));
  panel.resize(300, 20);
  panel.show();
  EXPECT_EQ(panel.Hint(), QStringLiteral("Short"));
}

TEST(EllipsisPanel, CaptionSetBeforeTheWindowIsShortenedAtFirstSize) {
  QWidget dialog;
  auto* panel = new TEllipsisPanel(&dialog);
  panel->SetIsPath(true);
  panel->StoreCaption(kPath);
  EXPECT_EQ(panel->ShownText(), QString()) << "nothing shortened before the panel has its window";
  // The panel has no window yet, so this only notes the size; the resize event comes with
  // dialog.show().
  panel->setGeometry(0, 0, 90, 20);
  dialog.show();
  EXPECT_TRUE(panel->ShownText().contains(QStringLiteral("..."))) << panel->ShownText().toStdString();
  EXPECT_EQ(panel->Caption(), kPath);
}

TEST(EllipsisPanel, ResizeAndFontChangeShortenAgain) {
  TEllipsisPanel panel;
  panel.StoreCaption(QStringLiteral("Scanning the archives of the volume"));
  panel.resize(600, 20);
  panel.show();
  EXPECT_EQ(panel.ShownText(), panel.Caption());
  // On a visible widget the resize event arrives before resize() returns, so the text can be
  // checked at once.
  panel.resize(90, 20);
  EXPECT_TRUE(panel.ShownText().endsWith(QStringLiteral("...")));
  panel.resize(600, 20);
  EXPECT_EQ(panel.ShownText(), panel.Caption());
  QFont big = panel.font();
  // The caption has 35 characters, so at 600 pixels they may average about 17 each, which a
  // 60-pixel font far exceeds.
  big.setPixelSize(60);
  panel.setFont(big);
  EXPECT_TRUE(panel.ShownText().endsWith(QStringLiteral("...")));
}

TEST(EllipsisPanel, PaintsTheShortenedTextInsideTheBevel) {
  TEllipsisPanel panel;
  panel.SetColor(Qt::white);
  panel.SetFontColor(Qt::black);
  panel.SetIsPath(true);
  panel.StoreCaption(kPath);
  panel.resize(110, 24);
  panel.show();
  const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The start values make an empty picture fail: with no dark pixel, right - left stays at -111,
  // far below 70.
  int left = 110, right = -1;
  // Rows 0 and 23 hold the bevel's top and bottom lines and are left out. The columns run over the
  // full width, so text reaching the side bevel at 0 or 109 is noticed; the bevel colours
  // themselves must be lighter than the threshold of 100.
  for (int y = 1; y < 23; ++y)
    for (int x = 0; x < 110; ++x)
      if (qGray(image.pixel(x, y)) < 100) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  // The shortened text is drawn, fills most of the width, and stays inside
  // the bevel.
  EXPECT_GE(left, 1);
  EXPECT_LE(right, 108);
  EXPECT_GT(right - left, 70);
}

}  // namespace
}  // namespace ui
