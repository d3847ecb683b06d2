/*
 * Writes the rows of a file report window to a text file in fixed-width columns. FileReportToDisk
 * asks for the options; WriteFileReportText wraps the window's query in a row source and hands it
 * to the shared report writer, which takes the heading, rows and totals from that source. The
 * source lowers the form's comment width for the duration and Finish puts it back. Column widths
 * and field pointers are taken once, at construction, so the report must already be created and
 * the query's fields must stay alive until the write ends.
 */
#include "reports/file_report_text.h"

#include <QCheckBox>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <typeinfo>

#include "app/program_state.h"
#include "app/short_strings.h"
#include "data/field.h"
#include "platform/ascii.h"
#include "reports/file_report_screen_form.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "ui/db_field_text.h"
#include "ui/display_format.h"

namespace reports {
namespace {

using app::PadCenter;
using app::PadLeft;
using app::PadRight;

constexpr const char* kTotalsHeading = "   Files On Disk       Bytes On Disk     Files In Archives   Bytes In Archives";
constexpr size_t kFileReportSeparator = 80;
constexpr size_t kWidestCell = 255;
// Item numbers count from 1 while the arrays count from 0, so the comment is item 11 at index 10.
constexpr int kCommentItem = 11;
// The longest stored string a row's text is read from on the stack.
constexpr size_t kWidestStored = 512;

enum class TAlign { Left, Right, Centre };

struct TTextItem {
  const char* Field;
  const char* Heading;
  TAlign Align;
};

// Items 1 to 11; the file says "Volume ID" as the grid does.
constexpr std::array<TTextItem, kFileColumnCount> kTextItems = {{
    {"FileName", "FileName", TAlign::Left},
    {"VolumeLabel", "Volume ID", TAlign::Left},
    {"FolderName", "Folder Name", TAlign::Left},
    {"ArchiveID", "Archive ID", TAlign::Left},
    {"FileSize", "File Size", TAlign::Right},
    {"DateModified", "Date Modified", TAlign::Centre},
    {"TimeModified", "Time Modified", TAlign::Centre},
    {"AttributeStr", "Attribute", TAlign::Centre},
    {"CategoryCode", "Category Code", TAlign::Left},
    {"CategoryDescription", "Category", TAlign::Left},
    {"Comment", "Comment", TAlign::Left},
}};

}  // namespace

TFileReportTextColumns::TFileReportTextColumns(TFileReportScreenForm& form, const TTextReportOptions& options)
    : form_(form), multiLine_(options.MultiLine) {
  // Looping over positions outside and items inside puts the shown items in position order. An
  // item whose position lies outside 1 to kFileItemCount matches no pass and is left out.
  for (int p = 1; p <= app::kFileItemCount; ++p)
    for (int i = 1; i <= kFileColumnCount; ++i)
      if (form.ReportSpec.Item(i).ColumnPosition == p) items_.push_back(i);
  // Negative widths are raised to 0 before the cast, since as size_t they would become enormous.
  for (size_t i = 0; i < widths_.size(); ++i)
    widths_[i] = std::min<size_t>(static_cast<size_t>(std::max(form.ColumnChars[i], 0)), kWidestCell);
  // The smallest of the three limits wins: a measured width of 50 with a cap of 20 gives 20.
  commentWidth_ = std::min({form.ColumnChars[kCommentItem - 1], options.CommentCap, static_cast<int>(kWidestCell)});
  widths_[kCommentItem - 1] = static_cast<size_t>(std::max(commentWidth_, 0));
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i] = form.Query.FindField(kTextItems[i].Field);
    // The exact type is compared, so a class derived from TStringField still goes through its own
    // AsString. The size limit keeps the stored text within the stack buffer in RowLines, and the
    // null test must come first because typeid reads through the pointer.
    plainText_[i] = fields_[i] != nullptr && typeid(*fields_[i]) == typeid(data::TStringField) &&
                    fields_[i]->DataSize() <= kWidestStored;
  }
}

std::string TFileReportTextColumns::Cell(int item, std::string_view text) const {
  const size_t width = widths_[static_cast<size_t>(item - 1)];
  switch (kTextItems[static_cast<size_t>(item - 1)].Align) {
    case TAlign::Left: return PadRight(text, width);
    case TAlign::Right: return PadLeft(text, width);
    case TAlign::Centre: return PadCenter(text, width);
  }
  return std::string(text);
}

void TFileReportTextColumns::AppendCell(std::string& line, int item, std::string_view text) const {
  // A plain ASCII text is as many characters as bytes: padded in place
  // without a copy; any other text is cut and padded by characters.
  if (!platform::IsAscii(text)) {
    line += Cell(item, text);
    return;
  }
  const size_t width = widths_[static_cast<size_t>(item - 1)];
  const size_t kept = std::min(text.size(), width);
  const std::string_view fitted = text.substr(0, kept);
  switch (kTextItems[static_cast<size_t>(item - 1)].Align) {
    case TAlign::Left:
      line += fitted;
      line.append(width - kept, ' ');
      break;
    case TAlign::Right:
      line.append(width - kept, ' ');
      line += fitted;
      break;
    case TAlign::Centre: {
      // An odd blank goes to the right: "1/2/2000" in 13 characters gets 2 before and 3 after.
      const size_t before = (width - kept) / 2;
      line.append(before, ' ');
      line += fitted;
      line.append(width - kept - before, ' ');
      break;
    }
  }
}

// Uses the same widths and single space between columns as RowLines, so the headings stand over
// their values.
std::string TFileReportTextColumns::HeadingLine() const {
  std::string line;
  for (size_t n = 0; n < items_.size(); ++n) {
    if (n > 0) line += ' ';
    line += Cell(items_[n], kTextItems[static_cast<size_t>(items_[n] - 1)].Heading);
  }
  return line;
}

std::vector<std::string> TFileReportTextColumns::RowLines() const {
  std::string line;
  line.reserve(256);
  // Stays empty for a row without a comment, and then no continuation lines follow.
  TCommentCell comment;
  size_t commentAt = 0;  // bytes of the line before the comment
  for (size_t n = 0; n < items_.size(); ++n) {
    if (n > 0) line += ' ';
    const int item = items_[n];
    const data::TField* field = fields_[static_cast<size_t>(item - 1)];
    // A field the query does not have still fills its width with blanks, which keeps the later
    // columns in line.
    if (field == nullptr) {
      AppendCell(line, item, {});
      continue;
    }
    switch (item) {
      case 5: AppendCell(line, item, ui::FormatByteCount(FileSizeOf(*field))); break;
      case 6:
      // Items 6 and 7 map to slots 0 and 1, so dates and times are remembered separately.
      case 7: AppendCell(line, item, dateTexts_[static_cast<size_t>(item - 6)].Of(*field)); break;
      case kCommentItem: {
        const std::string text = form_.CurrentComment();
        // Most rows have none: a blank cell.
        if (text.empty()) {
          AppendCell(line, item, text);
          break;
        }
        commentAt = line.size();
        // lastComment_ starts empty and text is not empty here, so the first comment builds its
        // cell. Width and line mode are fixed for this object, which makes the text alone a
        // sufficient key.
        if (text != lastComment_) {
          lastCommentCell_ = MakeCommentCell(text, static_cast<size_t>(commentWidth_), multiLine_);
          lastComment_ = text;
        }
        comment = lastCommentCell_;
        line += comment.Cell;
        break;
      }
      default:
        if (plainText_[static_cast<size_t>(item - 1)]) {
          // As TStringField::AsString reads it, without a string of its own.
          const size_t size = field->DataSize();
          char stored[kWidestStored];
          // The zeroes end a text shorter than the field. One that fills the field has no
          // terminator, so strnlen stops at size.
          std::memset(stored, 0, size);
          AppendCell(line, item, field->GetData(stored) ? std::string_view(stored, strnlen(stored, size)) : "");
        } else {
          AppendCell(line, item, field->AsString());
        }
        break;
    }
  }
  std::vector<std::string> lines;
  lines.reserve(1 + comment.Continuation.size());
  lines.push_back(std::move(line));
  if (comment.Continuation.empty()) return lines;
  // The continuation lines start under the comment's first character.
  const std::string_view before = std::string_view(lines.front()).substr(0, commentAt);
  // The indent counts characters, because bytes would push the continuation too far right after a
  // cell with multi-byte letters.
  const size_t indent = platform::IsAscii(before) ? before.size() : app::CharacterCount(before);
  // A blank line inside a comment is written empty, without the indent.
  for (const std::string& more : comment.Continuation)
    lines.push_back(more.empty() ? std::string() : std::string(indent, ' ') + more);
  return lines;
}

std::vector<std::string> TFileReportTextColumns::TotalsLines() const {
  const int64_t totals[] = {form_.TotalFilesOnDisk, form_.TotalBytesOnDisk, form_.TotalFilesInArchives,
                            form_.TotalBytesInArchives};
  std::string values;
  // Four cells of 19 characters and three spaces make 79. For example, 410,000 gets 6 blanks on
  // each side.
  for (int64_t total : totals) {
    if (!values.empty()) values += ' ';
    values += PadCenter(ui::FormatByteCount(total), 19);
  }
  return {"", kTotalsHeading, "", values};
}

namespace {

// The window's query as the frame's rows. The comment column is lowered to
// the dialog's cap while the file is written.
class TFileReportTextSource : public TDataSetTextSource {
 public:
  // The form's own width is saved in the initializer list, before the body lowers it. The columns
  // are built after the lowering, which is why they sit in an optional.
  TFileReportTextSource(TFileReportScreenForm& form, const TTextReportOptions& options)
      : TDataSetTextSource(form.Query), form_(form), ownCommentWidth_(form.ColumnChars[kCommentItem - 1]) {
    form.ColumnChars[kCommentItem - 1] = std::min(ownCommentWidth_, options.CommentCap);
    columns_.emplace(form, options);
    heading_ = columns_->HeadingLine();
  }
  ~TFileReportTextSource() override { Finish(); }
  std::vector<std::string> RowLines() override { return columns_->RowLines(); }
  std::vector<std::string> PageTopLines() override { return {heading_, ""}; }
  std::string HeadingLine() override { return heading_; }
  std::vector<std::string> TotalsLines() override {
    if (!form_.ShowTotals->isChecked()) return {};
    return columns_->TotalsLines();
  }
  // The destructor calls this too, so it may run twice; storing the saved width again changes
  // nothing.
  void Finish() override {
    form_.ColumnChars[kCommentItem - 1] = ownCommentWidth_;
    TDataSetTextSource::Finish();
  }

 private:
  TFileReportScreenForm& form_;
  int ownCommentWidth_;
  std::optional<TFileReportTextColumns> columns_;
  std::string heading_;
};

}  // namespace

void PrepareFileReportToDiskDialog(TGetSummaryToDiskFileNameForm& dialog) {
  dialog.setWindowTitle(QStringLiteral("File Report To Disk"));
  dialog.HideNewPageBox();
  dialog.SetFileName(QString::fromStdString(app::DefaultReportFolder()) + QStringLiteral("TalloryFileReport.txt"));
}

void FileReportToDisk(TFileReportScreenForm& form, const std::function<void(app::TProgressForm&)>& onProgressStep) {
  TTextReportOptions options;
  {
    // The inner block destroys the dialog before the writing starts, so its options are copied out
    // first.
    TGetSummaryToDiskFileNameForm dialog;
    PrepareFileReportToDiskDialog(dialog);
    if (dialog.ShowModal() != ui::mrOk) return;
    options = dialog.Options();
  }
  WriteFileReportText(form, options, onProgressStep);
}

TTextReportResult WriteFileReportText(TFileReportScreenForm& form, const TTextReportOptions& options,
                                      const std::function<void(app::TProgressForm&)>& onProgressStep) {
  TTextReportJob job;
  job.Options = options;
  job.Title = form.ReportSpec.ReportTitle;
  job.MinimumSeparator = kFileReportSeparator;
  job.OnProgressStep = onProgressStep;
  // As a local object the source gives the form its comment width back on any way out, exceptions
  // included.
  TFileReportTextSource source(form, job.Options);
  return WriteTextReport(job, source);
}

}  // namespace reports
