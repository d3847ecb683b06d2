#include "cataloging/run_omissions.h"

#include <QString>

#include "platform/locale.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr size_t kLogLineLimit = 50;

void Note(int64_t& count, std::vector<std::string>& names, const std::string& name) {
  ++count;
  if (names.size() < TRunOmissions::kNamesShown) names.push_back(name);
}

void AppendSection(std::string& out, int64_t count, const std::vector<std::string>& names,
                   const char* one, const char* many) {
  if (count == 0) return;
  if (!out.empty()) out += "\n\n";
  out += std::to_string(count) + (count == 1 ? one : many);
  for (const std::string& name : names) out += "\n    " + name;
  if (count > static_cast<int64_t>(names.size()))
    out += "\n    ... And " + std::to_string(count - static_cast<int64_t>(names.size())) + " More";
}

}  // namespace

std::string EntryPlace(const std::string& folderName, const std::string& archiveId,
                       const std::string& fileName) {
  std::string place = folderName == "\\" ? std::string() : folderName;
  if (!archiveId.empty()) place += "\\" + archiveId;
  return place + "\\" + fileName;
}

void NoteDuplicate(TRunOmissions& omissions, const std::string& place) {
  Note(omissions.Duplicates, omissions.DuplicateNames, place);
}

void NoteUnreadableFolder(TRunOmissions& omissions, const std::string& folderName) {
  Note(omissions.UnreadableFolders, omissions.UnreadableFolderNames, folderName);
}

void NoteFailedEntry(TRunOmissions& omissions, const std::string& place) {
  Note(omissions.FailedEntries, omissions.FailedEntryNames, place);
}

std::string OmissionsMessage(const TRunOmissions& omissions) {
  std::string out;
  AppendSection(out, omissions.Duplicates, omissions.DuplicateNames,
                " Entry Was Not Cataloged Because Its Name Differs Only In Letter Case From One Kept:",
                " Entries Were Not Cataloged Because Their Names Differ Only In Letter Case From Ones Kept:");
  AppendSection(out, omissions.UnreadableFolders, omissions.UnreadableFolderNames,
                " Folder Could Not Be Read And Is Missing From The Catalog:",
                " Folders Could Not Be Read And Are Missing From The Catalog:");
  AppendSection(out, omissions.FailedEntries, omissions.FailedEntryNames,
                " Entry Could Not Be Read Or Stored And Was Not Cataloged:",
                " Entries Could Not Be Read Or Stored And Were Not Cataloged:");
  return out;
}

std::string OmissionsLogLine(const TRunOmissions& omissions) {
  if (!omissions.Any()) return {};
  std::string line = "SKIPPED:";
  const auto part = [&line](int64_t count, const char* what) {
    if (count == 0) return;
    if (line.back() != ':') line += ",";
    line += " " + std::to_string(count) + what;
  };
  part(omissions.Duplicates, " Case Twins");
  part(omissions.UnreadableFolders, omissions.UnreadableFolders == 1 ? " Folder" : " Folders");
  part(omissions.FailedEntries, omissions.FailedEntries == 1 ? " Entry" : " Entries");
  return platform::CutUtf8(line, kLogLineLimit);
}

void ShowRunOmissions(const TRunOmissions& omissions) {
  const std::string message = OmissionsMessage(omissions);
  if (!message.empty()) ui::ShowWarning(QString::fromUtf8(message));
}

}  // namespace cataloging
