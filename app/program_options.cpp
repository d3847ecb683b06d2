/*
 * Carries the single options record into the program-wide state. LoadProgramOptions reads whatever
 * record its dataset stands on, so the dataset has to be open and positioned first, which
 * OpenOptionsRecord does by ending with First. Field names count from 1 and the state's arrays
 * from 0, so every loop stores entry n at n - 1.
 */
#include "app/program_options.h"

#include <cstdio>

#include "app/program_state.h"
#include "data/field.h"
#include "platform/locale.h"
#include "query/isam_table.h"

namespace app {
namespace {

// "%02d" pads to two digits, so ("IncludeSpec", 3) gives "IncludeSpec03". The longest name built
// here, such as "DCSquelchDrive26", has 16 characters and fits the buffer, where snprintf would
// otherwise cut it.
std::string Numbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%02d", prefix, n);
  return text;
}

}  // namespace

std::string CleanSpec(const std::string& text, size_t width) {
  // The casts below keep UTF-8 bytes from 0x80 up, negative where char is signed, from passing as
  // blanks. In all-blank text begin meets end and the result is empty.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return platform::CutUtf8(std::string_view(text).substr(begin, end - begin), width);
}

void OpenOptionsRecord(query::TIsamTable& table, const std::string& folder) {
  table.Close();
  table.SetDatabaseName(folder);
  table.SetTableName("TalloryOptions");
  table.Open();
  table.First();
}

std::string IncludeSpecFieldName(int n) { return Numbered("IncludeSpec", n); }
std::string ExcludeSpecFieldName(int n) { return Numbered("ExcludeSpec", n); }
std::string SquelchSpecFieldName(int n) { return Numbered("SquelchSpec", n); }
std::string SquelchDriveFieldName(int n) { return Numbered("SquelchDrive", n); }
std::string DCSquelchSpecFieldName(int n) { return Numbered("DCSquelchSpec", n); }
std::string DCSquelchDriveFieldName(int n) { return Numbered("DCSquelchDrive", n); }

void LoadProgramOptions(data::TDataSet& table) {
  TProgramState& state = ProgramState();
  auto text = [&](const std::string& field) { return table.FieldByName(field).AsString(); };
  for (int n = 1; n <= static_cast<int>(kFileSpecCount); ++n)
    state.IncludeSpecs[n - 1] = CleanSpec(text(IncludeSpecFieldName(n)), kFileSpecMaxLength);
  for (int n = 1; n <= static_cast<int>(kFileSpecCount); ++n)
    state.ExcludeSpecs[n - 1] = CleanSpec(text(ExcludeSpecFieldName(n)), kFileSpecMaxLength);
  for (int n = 1; n <= static_cast<int>(kSquelchSpecCount); ++n)
    state.OffloadSquelchSpecs[n - 1] = CleanSpec(text(SquelchSpecFieldName(n)), kSquelchSpecMaxLength);
  // SquelchDrive03 lands in index 2, drive C:.
  for (int n = 1; n <= static_cast<int>(kDriveCount); ++n)
    state.OffloadSquelchDrives[n - 1] = text(SquelchDriveFieldName(n)) == "True";
  for (int n = 1; n <= static_cast<int>(kSquelchSpecCount); ++n)
    state.CleanupSquelchSpecs[n - 1] = CleanSpec(text(DCSquelchSpecFieldName(n)), kSquelchSpecMaxLength);
  for (int n = 1; n <= static_cast<int>(kDriveCount); ++n)
    state.CleanupSquelchDrives[n - 1] = text(DCSquelchDriveFieldName(n)) == "True";
}

}  // namespace app
