/*
 * Turns a tag button's code into an action for one file, and wraps the whole run in a progress
 * window and busy cursor. The filespec for codes 3 and 4 comes from a prompt, and the caller
 * passes it on as the mask.
 */
#include "tools/bulk_tagging.h"

#include "app/get_string_form.h"
#include "app/progress_form.h"
#include "platform/wildcard.h"
#include "ui/application.h"

namespace tools {

// The mask matters for codes 3 and 4 alone; a file that does not match gets None and so keeps its
// tag.
TBulkTagAction BulkTagAction(int code, const std::string& mask, const std::string& fileName) {
  switch (code) {
    case 1: return TBulkTagAction::Tag;
    case 2: return TBulkTagAction::Untag;
    case 3: return platform::MatchesMask(fileName, mask) ? TBulkTagAction::Tag : TBulkTagAction::None;
    case 4: return platform::MatchesMask(fileName, mask) ? TBulkTagAction::Untag : TBulkTagAction::None;
    case 5: return TBulkTagAction::Toggle;
    default: return TBulkTagAction::None;
  }
}

void RunBulkTagging(int code, const std::function<void()>& work) {
  static const char* const kCaptions[] = {"",
                                          "Tagging All Files",
                                          "UnTagging All Files",
                                          "Tagging Files Matching The Specified Filespec",
                                          "UnTagging Files Matching The Specified Filespec",
                                          "Inverting All Tags"};
  app::TProgressForm& progress = app::ProgressForm();
  // The range test guards the array index; an unknown code still runs the work, under an empty
  // caption.
  progress.ShowForm(QString::fromLatin1(code >= 1 && code <= 5 ? kCaptions[code] : ""), false);
  {
    // The inner block ends the busy cursor before the window is hidden.
    ui::TBusyCursor busy;
    work();
  }
  progress.HideForm();
}

std::optional<std::string> AskTagSeveralSpec(QWidget* parent, bool tag) {
  app::TGetStringForm prompt(parent);
  prompt.setWindowTitle(tag ? QStringLiteral("Tag Several") : QStringLiteral("UnTag Several"));
  prompt.SetPrompt(tag ? QStringLiteral("Tag Files Conforming To This Filespec")
                       : QStringLiteral("UnTag Files Conforming To This Filespec"));
  // Cancelling gives nullopt, whereas confirming a blank text gives an empty string.
  if (prompt.ShowModal() != ui::mrOk) return std::nullopt;
  prompt.hide();
  return prompt.ResultText().trimmed().toStdString();
}

}  // namespace tools
