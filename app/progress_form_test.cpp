/*
 * Runs real TProgressForm windows through show, cancel and hide, and checks what the user would
 * see along with the two flags. Most tests use a window of their own, so state does not leak
 * between them; only the last touches the shared one, and it never shows it.
 */
#include "app/progress_form.h"

#include <QPushButton>
#include <QTest>

#include <set>

#include "app/program_state.h"
#include "ui/cool_gauge.h"
#include "ui/script_testing.h"

namespace app {
namespace {

// Plain RGB values can be compared and ordered, which the std::set below needs.
std::pair<QRgb, QRgb> Colours(const TProgressForm& form) {
  return {form.ProgressBar->ForeColor1().rgb(), form.ProgressBar->ForeColor2().rgb()};
}

TEST(ProgressForm, ShowSetsCaptionGaugeAndCancel) {
  TProgressForm form;
  // Leftovers of an earlier use: 250 of 500 must become 0 of 100.
  form.ProgressBar->StoreMaxValue(500);
  form.ProgressBar->StoreProgress(250);
  form.ShowForm(QStringLiteral("Uncataloging Volumes"), true);
  EXPECT_TRUE(form.FormShown());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Uncataloging Volumes"));
  EXPECT_EQ(form.ProgressBar->MaxValue(), 100);
  EXPECT_EQ(form.ProgressBar->Progress(), 0);
  EXPECT_EQ(form.ProgressBar->Text(), QStringLiteral("%d%%"));
  EXPECT_TRUE(form.CancelBtn->isVisible());
  EXPECT_TRUE(form.CancelBtn->isEnabled());
  EXPECT_EQ(form.height(), 145 - 27);  // the inner area under a 27-pixel title bar and frame
  EXPECT_EQ(form.width(), 492);

  EXPECT_FALSE(form.CancelRequested());
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.CancelRequested()) << "Escape presses Cancel";
  EXPECT_TRUE(form.FormShown()) << "the caller decides when to stop";
  EXPECT_FALSE(form.close()) << "the user cannot close it";
  EXPECT_TRUE(form.isVisible());

  form.HideForm();
  EXPECT_FALSE(form.FormShown());
  EXPECT_FALSE(form.isVisible());
  // A second hide must be harmless, since callers hide on every way out.
  form.HideForm();
  EXPECT_FALSE(form.FormShown());

  form.ShowForm(QStringLiteral("Next"), true);
  EXPECT_FALSE(form.CancelRequested()) << "a new show clears the request";
  form.HideForm();
}

TEST(ProgressForm, ShowWhileShownChangesNothing) {
  TProgressForm form;
  form.ShowForm(QStringLiteral("Outer"), true);
  // The click and the 40 below are state that a real show would wipe, so a repeated show that got
  // through would be noticed.
  form.CancelBtn->click();
  form.ProgressBar->StoreProgress(40);
  const auto colours = Colours(form);
  for (int i = 0; i < 20; ++i) form.ShowForm(QStringLiteral("Inner"), false);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Outer"));
  EXPECT_EQ(Colours(form), colours);
  EXPECT_EQ(form.ProgressBar->Progress(), 40);
  EXPECT_TRUE(form.CancelBtn->isVisible());
  EXPECT_TRUE(form.CancelRequested());
  form.HideForm();
}

TEST(ProgressForm, WithoutCancelNothingCloses) {
  TProgressForm form;
  form.ShowForm(QStringLiteral("Working"), false);
  EXPECT_FALSE(form.CancelBtn->isVisible());
  EXPECT_FALSE(form.CancelBtn->isEnabled());
  EXPECT_EQ(form.height(), 85 - 27);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.CancelRequested());
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.FormShown());
  form.HideForm();
}

TEST(ProgressForm, EveryPairShowsInBothOrders) {
  constexpr uint32_t kSeed = 20031007;
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  // A fixed seed makes the draws, and so the result, the same on each run.
  RandSeed(kSeed);
  std::set<std::pair<QRgb, QRgb>> expected;
  for (const TGaugeColourPair& pair : kGaugeColourPairs) {
    expected.insert({pair.First.rgb(), pair.Second.rgb()});
    expected.insert({pair.Second.rgb(), pair.First.rgb()});
  }
  // 14 pairs in two orders make 28 only if no pair is listed twice, even reversed.
  ASSERT_EQ(expected.size(), 28u);
  TProgressForm form;
  std::set<std::pair<QRgb, QRgb>> seen;
  // About 36 draws for each of the 28 orders. Each round must hide the window, or the next
  // ShowForm would return without drawing.
  for (int i = 0; i < 1000; ++i) {
    form.ShowForm(QStringLiteral("Colours"), false);
    seen.insert(Colours(form));
    form.HideForm();
  }
  EXPECT_EQ(seen, expected);
}

TEST(ProgressForm, ProgramHasOneSharedWindow) {
  EXPECT_EQ(&ProgressForm(), &ProgressForm());
  EXPECT_FALSE(ProgressForm().FormShown());
}

}  // namespace
}  // namespace app
