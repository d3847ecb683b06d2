/*
 * Checks the caption and modal result of each answer button by clicking it inside a scripted
 * ShowModal.
 */
#include "cataloging/confirm_expand_archive_form.h"

#include <QPushButton>

#include "ui/script_testing.h"

namespace cataloging {
namespace {

TEST(ConfirmExpandArchiveForm, EachButtonGivesItsAnswer) {
  TConfirmExpandArchiveForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Expand Archive?"));
  EXPECT_EQ(form.HelpContext(), 58);
  struct Case { QPushButton* button; const char* caption; ui::TModalResult result; };
  // Help is absent because it gives no answer.
  const Case cases[] = {
      {form.YesBtn, "&Yes", ui::mrYes},
      {form.NoBtn, "&No", ui::mrNo},
      {form.YesToAllBtn, "Yes To &All", ui::mrYesToAll},
      {form.NoToAllBtn, "N&o To All", ui::mrNoToAll},
      {form.StopBtn, "&Stop Cataloging", ui::mrAbort},
  };
  // One form serves all the cases, so a result left over from the previous showing would be
  // noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.button->text(), QString::fromUtf8(c.caption));
    ui::ScriptModal script;
    script.Answer(QStringLiteral("TConfirmExpandArchiveForm"), [&](ui::TForm&) {
      c.button->click();
      // The script itself answers nothing, so the result must come from the click.
      return ui::mrNone;
    });
    EXPECT_EQ(form.ShowModal(), c.result);
  }
}

}  // namespace
}  // namespace cataloging
