#pragma once

// A small in-memory table for tests of data-aware code: the fields of a
// catalog's file rows, filled from a list.

#include <string>
#include <vector>

#include "data/memory_dataset.h"

namespace data {

struct TFileRowForTest {
  TFileRowForTest(std::string fileName, std::string volumeLabel = {}, int32_t fileSize = 0, bool tagged = false,
                  std::string comment = {})
      : FileName(std::move(fileName)), VolumeLabel(std::move(volumeLabel)), FileSize(fileSize), Tagged(tagged),
        Comment(std::move(comment)) {}
  std::string FileName;
  std::string VolumeLabel;
  int32_t FileSize = 0;
  bool Tagged = false;
  std::string Comment;
};

// Fields: Tag (autoinc), FileName (string 20, required), VolumeLabel
// (string 11), FileSize (integer), Tagged (Boolean), Comment (memo).
inline void DefineFileFields(TMemoryDataSet& ds) {
  ds.FieldDefs().Add("Tag", ftAutoInc);
  ds.FieldDefs().Add("FileName", ftString, 20, true);
  ds.FieldDefs().Add("VolumeLabel", ftString, 11);
  ds.FieldDefs().Add("FileSize", ftInteger);
  ds.FieldDefs().Add("Tagged", ftBoolean);
  ds.FieldDefs().Add("Comment", ftMemo);
}

// Opens the dataset when needed and appends the rows; leaves it on the first.
inline void AppendFileRows(TMemoryDataSet& ds, const std::vector<TFileRowForTest>& rows) {
  if (!ds.Active()) ds.Open();
  for (const TFileRowForTest& r : rows) {
    ds.Append();
    ds.FieldByName("FileName").SetAsString(r.FileName);
    ds.FieldByName("VolumeLabel").SetAsString(r.VolumeLabel);
    ds.FieldByName("FileSize").SetAsInteger(r.FileSize);
    ds.FieldByName("Tagged").SetAsBoolean(r.Tagged);
    if (!r.Comment.empty()) ds.FieldByName("Comment").SetAsString(r.Comment);
    ds.Post();
  }
  ds.First();
}

// The FileName of every visible row, walking from the first; the position
// ends on the first row.
inline std::vector<std::string> FileNames(TDataSet& ds) {
  std::vector<std::string> names;
  ds.First();
  for (; !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("FileName").AsString());
  ds.First();
  return names;
}

}  // namespace data
