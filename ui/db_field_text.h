#pragma once

// What the data-aware controls share: a field's text under a display
// picture, and how a failure inside a control's handler reaches the user.

#include <exception>
#include <string>
#include <string_view>

#include "data/field.h"

namespace ui {

// The field's text as shown: its OnGetText, else its value under `picture`
// (the field's DisplayFormat when empty) through the display formatter;
// dates without a picture in the user's short date form, times in the long
// time form. Null shows as empty text.
std::string FieldDisplayText(const data::TField& field, std::string_view picture = {});

// The controls' stand-in for the application's exception handler: a silent
// abort shows nothing, any other failure an error box with its message.
void HandleDataError(const std::exception& error);

}  // namespace ui
