#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tools {

// The tag buttons the cleanup list and the entry eraser share. Codes: 1 tag
// all, 2 untag all, 3 tag by filespec, 4 untag by filespec, 5 invert.
enum class TBulkTagAction { None, Tag, Untag, Toggle };
// What the code does to one file of the list.
TBulkTagAction BulkTagAction(int code, const std::string& mask, const std::string& fileName);

// Runs `work` under the progress window with the code's caption.
void RunBulkTagging(int code, const std::function<void()>& work);

// Asks for the filespec of "Tag Several" (tag) or "UnTag Several"; nothing
// when the user cancels.
std::optional<std::string> AskTagSeveralSpec(QWidget* parent, bool tag);

}  // namespace tools
