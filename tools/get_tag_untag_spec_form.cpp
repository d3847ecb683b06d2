/*
 * Sets up the inherited text prompt for one of two uses: the flag picks the tagging or untagging
 * wording, and both begin with the same wildcard.
 */
#include "tools/get_tag_untag_spec_form.h"

namespace tools {

TGetTagUntagSpecForm::TGetTagUntagSpecForm(bool tag, QWidget* parent) : app::TGetStringForm(parent) {
  setObjectName(QStringLiteral("GetTagUntagSpecForm"));
  setWindowTitle(tag ? QStringLiteral("Tag Summary Entries") : QStringLiteral("Untag Summary Entries"));
  SetPrompt(tag ? QStringLiteral("Enter Wildcard VolumeLabel Spec To Tag")
                : QStringLiteral("Enter Wildcard VolumeLabel Spec To Untag"));
  SetText(QStringLiteral("*"));
}

}  // namespace tools
