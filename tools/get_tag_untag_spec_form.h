#pragma once

#include "app/get_string_form.h"

namespace tools {

// Asks the catalog manager for the wildcard volume label spec whose volumes
// are tagged or untagged; the spec starts as "*".
class TGetTagUntagSpecForm : public app::TGetStringForm {
  Q_OBJECT

 public:
  // tag: "Tag &Several", else "&Untag Several".
  explicit TGetTagUntagSpecForm(bool tag, QWidget* parent = nullptr);
};

}  // namespace tools
