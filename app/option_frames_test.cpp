/*
 * Checks the layout function against worked pixel values, mostly for a panel 256 high and a client
 * area 466 wide, and then a real frame's geometry and click callback, and the button tables
 * against the command table. No main window is needed, because the frame takes its panel height
 * and its command runner as callbacks.
 */
#include "app/option_frames.h"

#include <QAbstractButton>

#include <set>

#include "ui/script_testing.h"

namespace app {
namespace {

// The caller must keep from + count within rects, since the index is unchecked.
std::vector<int> Tops(const std::vector<QRect>& rects, size_t from, size_t count) {
  std::vector<int> tops;
  for (size_t i = from; i < from + count; ++i) tops.push_back(rects[i].top());
  return tops;
}

TEST(OptionFrames, CatalogingAndToolsAtTheDesignedSize) {
  const std::vector<QRect> cataloging = FrameLayout(kFrameCataloging, 256, 466);
  ASSERT_EQ(cataloging.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(cataloging[i].height(), 32) << i;
  EXPECT_EQ(cataloging[0].width(), 213);
  EXPECT_EQ(cataloging[6].width(), 237);
  EXPECT_EQ(cataloging[0].left(), 6);
  EXPECT_EQ(cataloging[6].left(), 6 + 213 + 5);
  const std::vector<int> rows = {6, 42, 78, 114, 150, 186};
  EXPECT_EQ(Tops(cataloging, 0, 6), rows);
  EXPECT_EQ(Tops(cataloging, 6, 6), rows);

  const std::vector<QRect> tools = FrameLayout(kFrameTools, 256, 466);
  ASSERT_EQ(tools.size(), 6u);
  for (const QRect& r : tools) {
    EXPECT_EQ(r.height(), 32);
    EXPECT_EQ(r.width(), 233);
    EXPECT_EQ(r.left(), 117);
  }
}

// 907 - 15 = 892 is twice 446, so the widths come out exactly at 422 and 470.
TEST(OptionFrames, WiderWindowKeepsTheCatalogingRatio) {
  const std::vector<QRect> wide = FrameLayout(kFrameCataloging, 256, 907);
  EXPECT_EQ(wide[0].width(), (907 - 15) * 211 / 446);
  EXPECT_EQ(wide[6].width(), (907 - 15) * 235 / 446);
}

TEST(OptionFrames, ReportsSettingsAndHelpRows) {
  const std::vector<QRect> reports = FrameLayout(kFrameReports, 256, 466);
  ASSERT_EQ(reports.size(), FrameButtons(kFrameReports).size());
  const int h = (256 - 57) / 8;
  // h is 24 here, so rows are 26 apart; indices 0, 2 and 4 each open a new group of the layout
  // order.
  EXPECT_EQ(reports[0], QRect(6, 6, 451 * 265 / 446, h));
  EXPECT_EQ(reports[2], QRect(6 + 451 * 265 / 446 + 5, 6, 451 * 181 / 446, h));
  EXPECT_EQ(reports[4], QRect(6, 6 + 2 * (h + 2), 451 / 2, h));
  EXPECT_EQ(reports.back().top(), 6 + 6 * (h + 2));

  const std::vector<QRect> settings = FrameLayout(kFrameSettings, 256, 466);
  ASSERT_EQ(settings.size(), 5u);
  EXPECT_EQ(settings[1].top(), 6 + (256 - 59) / 5 + 4);
  const std::vector<QRect> help = FrameLayout(kFrameHelp, 256, 466);
  ASSERT_EQ(help.size(), 6u);
  EXPECT_EQ(help[0].height(), (256 - 67) / 7);
}

TEST(OptionFrames, FramePlacesItsButtonsFromTheOptionPanelHeight) {
  int panelHeight = 256;
  std::vector<TCommand> ran;
  TOptionFrame frame(kFrameCataloging, nullptr, [&](TCommand c) { ran.push_back(c); },
                     [&] { return panelHeight; });
  // The frame's own height of 300 differs from the panel's 256, so buttons 32 high prove that the
  // callback is used.
  frame.resize(466, 300);
  // Called directly because a widget that was never shown has not been sent its resize event yet.
  frame.FrameResize();
  EXPECT_EQ(frame.Button(QStringLiteral("CatalogRecatalogBtn"))->geometry(), QRect(6, 6, 213, 32));
  EXPECT_EQ(frame.Button(QStringLiteral("CloseBtn"))->geometry(), QRect(224, 186, 237, 32));
  // The frame's lambda reads this variable by reference, so the new height counts at once: 253 / 6
  // gives 42.
  panelHeight = 316;
  frame.FrameResize();
  EXPECT_EQ(frame.Button(QStringLiteral("CatalogRecatalogBtn"))->height(), (316 - 63) / 6);

  // Exit has no window of another layer, so it is always there.
  frame.Button(QStringLiteral("CloseBtn"))->click();
  // click() does nothing on a disabled button, so this also shows that the button is enabled.
  EXPECT_EQ(ran, std::vector<TCommand>{TCommand::ExitProgram});
}

TEST(OptionFrames, EveryButtonRunsACommandOfItsMenu) {
  std::set<std::string> names;
  for (int kind = kFrameCataloging; kind <= kFrameHelp; ++kind)
    for (const TFrameButtonDef& def : FrameButtons(kind)) {
      const TCommandRow& row = CommandRow(def.Command);
      EXPECT_EQ(row.Id, def.Command) << def.Name;
      // A click on a drop-down button does not run its Command, but that command must still be a
      // row of the same submenu.
      if (def.Submenu != nullptr) EXPECT_STREQ(row.Submenu, def.Submenu) << def.Name;
    }
}

}  // namespace
}  // namespace app
