// A mixed write workload on one table with a memo and a binary blob field,
// shared by the stress and crash tests and the benchmark: appends, deletes,
// memo edits and key edits, each a pure function of a seeded generator and
// the rows the writer owns, so a run can be replayed without the table.
// Every row can be checked on its own: its memo names its tag and version,
// and its picture follows from both.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/index/index_file_header.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace storage::testing {

// Field numbers count from 1 and must follow the order of the field list in CreateWorkTable, which
// numbers its entries i + 1.
inline constexpr uint16_t kWorkCode = 1, kWorkTag = 2, kWorkName = 3, kWorkMemo = 4, kWorkPic = 5;
inline constexpr const char* kWorkTable = "Work";

// Holds the lengths of the memo and picture but not their contents: WorkMemo and WorkPic rebuild
// those from the tag, the version and the lengths. Two rows are equal only if all five members
// are.
struct TWorkRow {
  std::string Tag;  // never changes: the row's identity
  std::string Name;
  int32_t Version = 0;
  int32_t MemoLength = 0;  // never below the memo's own heading
  int32_t PicLength = 0;
  bool operator==(const TWorkRow&) const = default;
};
using TWorkModel = std::map<int32_t, TWorkRow>;  // by code

// The heading seeds the filler, so equal tag and version give equal letters and only the length
// decides where they stop. Tag "t1000000-3" at version 2 gives the 14 characters "t1000000-3 v2 "
// and then letters up to MemoLength.
inline std::string WorkMemo(const TWorkRow& row) {
  std::string text = row.Tag + " v" + std::to_string(row.Version) + " ";
  std::mt19937 fill(static_cast<uint32_t>(std::hash<std::string>{}(text)));
  while (text.size() < static_cast<size_t>(row.MemoLength)) text.push_back(static_cast<char>('a' + fill() % 26));
  // Cuts the text when MemoLength is below the heading, which the loop above cannot do. ReadAll
  // gets here with length 0 for an empty memo, and the result is then empty too.
  text.resize(static_cast<size_t>(row.MemoLength));
  return text;
}

inline std::string WorkPic(const TWorkRow& row) {
  std::string bytes(static_cast<size_t>(row.PicLength), '\0');
  // The version is part of the seed, so a memo edit that keeps the picture's length still changes
  // its bytes, and a picture left over from an earlier version shows up as a mismatch.
  std::mt19937 fill(static_cast<uint32_t>(std::hash<std::string>{}(row.Tag) * 31 + static_cast<uint32_t>(row.Version)));
  for (char& b : bytes) b = static_cast<char>(fill());
  return bytes;
}

inline void CreateWorkTable(TDataDirectory* database, uint16_t blobBlockSize = 512, const char* name = kWorkTable) {
  auto field = [](const char* name, uint8_t type, uint8_t length, uint8_t subtype) {
    TFieldDescriptor f;
    f.Name = name;
    f.Type = type;
    f.Length = length;
    f.Subtype = subtype;
    return f;
  };
  std::vector<TFieldDescriptor> fields = {
      field("Code", kFieldInteger, 0, 0), field("Tag", kFieldString, 16, 0), field("Name", kFieldString, 8, 0),
      field("Memo", kFieldBlob, 0, kSubtypeMemo), field("Pic", kFieldBlob, 0, kSubtypeBinary)};
  for (size_t i = 0; i < fields.size(); ++i) fields[i].Number = static_cast<int16_t>(i + 1);
  // Slot 0 keeps its empty name and is the primary index on the code, which TWorkTable selects
  // with "". The text index has a fixed slot of its own, so the vector is sized for all slots.
  std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
  indexes[0].FieldNumbers[0] = kWorkCode;
  indexes[1].Name = "ByName";
  indexes[1].FieldNumbers[0] = kWorkName;
  indexes[kSysTextSlot] = SysTextDescriptor();
  TDataCursor cursor(database);
  cursor.StoreTableName(name);
  cursor.StoreExclusive(true);
  TCharSet none{};
  cursor.CreateTable(0, 0, 1, 0, false, "", "", blobBlockSize, static_cast<uint16_t>(fields.size()), fields, 1,
                     indexes, true, nullptr, none, none, false);
}

// One writer's next operations: it owns the codes from Base on.
class TWorkPlan {
 public:
  enum TKind { kAppend, kDelete, kMemo, kKeys };
  // Code and NewCode differ only in a key edit that moves the row. For a delete, After still holds
  // the row as it was.
  struct TStep {
    TKind Kind = kAppend;
    int32_t Code = 0;     // the row acted on (for an append: the new code)
    int32_t NewCode = 0;  // the row's code afterwards
    TWorkRow After;
  };

  TWorkPlan(uint32_t seed, int32_t base, int32_t maxLength) : Random(seed), Base(base), MaxLength(maxLength) {}

  // Draws a step without touching Model, but it does advance the generator and the counters. The
  // caller must Commit the step before asking for the next, or later picks work on stale rows. A
  // copy of the plan carries the generator state along and so replays the same steps. With rows
  // present, a pick of 0 to 39 appends, 40 to 59 deletes, 60 to 79 edits the memo and 80 to 99
  // edits the keys.
  TStep Next() {
    TStep step;
    const uint32_t pick = Random() % 100;
    if (Model.empty() || pick < 40) {
      step.Kind = kAppend;
      step.Code = step.NewCode = NewCode();
      // Serial only grows, so a tag is not used again after its row is deleted. The first row of
      // base 1000000 is "t1000000-1".
      step.After.Tag = std::string("t").append(std::to_string(Base)).append("-").append(std::to_string(++Serial));
      step.After.Name = NewName();
      step.After.MemoLength = kMemoHeading + Length();
      step.After.PicLength = Length() / 2;
      return step;
    }
    // The map is ordered by code, so the same draw over the same rows picks the same row in a
    // replay.
    auto it = Model.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(Random() % Model.size()));
    step.Code = step.NewCode = it->first;
    step.After = it->second;
    if (pick < 60) {
      step.Kind = kDelete;
    } else if (pick < 80) {
      step.Kind = kMemo;
      ++step.After.Version;
      step.After.MemoLength = kMemoHeading + Length();
      // One memo edit in three, on average, draws a new picture length. The others keep the length
      // but still get new bytes through the version.
      step.After.PicLength = Random() % 3 == 0 ? Length() : step.After.PicLength;
    } else {
      // The version and both lengths stay as they are, because Apply does not rewrite the memo and
      // picture for this kind and they must still match the row.
      step.Kind = kKeys;
      if (Random() % 2 == 0) step.NewCode = NewCode();
      step.After.Name = NewName();
    }
    return step;
  }

  // Call it only once the step has gone through on the table, so that Model holds just the
  // committed rows. Erasing the old code first makes a move work: going from 1000004 to 1000009
  // leaves only 1000009.
  void Commit(const TStep& step) {
    if (step.Kind != kAppend) Model.erase(step.Code);
    if (step.Kind != kDelete) Model[step.NewCode] = step.After;
  }

  TWorkModel Model;

 private:
  static constexpr int32_t kMemoHeading = 32;  // room for the tag and version

  // Codes start at Base + 1 and are not reused, so an append or a move does not run into a row of
  // the same writer. Writers need bases far enough apart.
  int32_t NewCode() { return Base + (++Codes); }
  // Only the names N0 to N49 exist, so many rows share a name and the ByName index gets plenty of
  // duplicate keys.
  std::string NewName() { return std::string("N").append(std::to_string(Random() % 50)); }
  // One draw in eight gives 0, one in eight gives 1 to four times MaxLength, and the rest give 1
  // to MaxLength. With MaxLength 700 the longest value is 2800, so both empty and multi-block
  // values occur.
  int32_t Length() {
    const uint32_t kind = Random() % 8;
    if (kind == 0) return 0;
    return 1 + static_cast<int32_t>(Random() % static_cast<uint32_t>(kind == 1 ? MaxLength * 4 : MaxLength));
  }

  std::mt19937 Random;
  int32_t Base;
  int32_t MaxLength;
  int32_t Serial = 0;
  int32_t Codes = 0;
};

// The table through one shared cursor in its primary order.
class TWorkTable {
 public:
  explicit TWorkTable(TDataDirectory* database, const char* name = kWorkTable) : Cursor(database) {
    Cursor.StoreTableName(name);
    Cursor.OpenCursor();
    Cursor.SelectIndex("");
  }

  // Appends start from a record of defaults. The other kinds first find the row by its old code,
  // and a missing row throws.
  void Apply(const TWorkPlan::TStep& step) {
    if (step.Kind == TWorkPlan::kAppend) {
      std::vector<uint8_t> row(Cursor.RecordSize, 0);
      Cursor.InitRecordDefaults(row.data());
      Fill(row, step.NewCode, step.After, true);
      Cursor.AppendRecord(row.data(), true);
      return;
    }
    std::vector<uint8_t> row = Locate(step.Code);
    if (step.Kind == TWorkPlan::kDelete) {
      Cursor.DeleteRecord(row.data(), true);
      return;
    }
    if (Cursor.GetCurrentRecord(row.data(), true) != 0) Fail("lost row " + std::to_string(step.Code));
    try {
      // Only a memo edit rewrites the blobs. A key edit leaves the stored memo and picture alone,
      // which is what the tests rely on to see them follow their row.
      Fill(row, step.NewCode, step.After, step.Kind == TWorkPlan::kMemo);
      Cursor.ModifyRecord(row.data(), true, true);
    } catch (...) {
      // Blobs that Fill may have opened are let go before the edit is cancelled. The error then
      // goes on to the caller, who must not commit the step.
      Cursor.FreeAllBlobs(false);
      Cursor.CancelRecord();
      throw;
    }
  }

  // Every row in the primary order; a row whose memo or picture does not
  // belong to it is reported in `problems`.
  // With `othersWriting`, a value replaced between reading its row and its
  // blocks (8708) is passed over, and a row met twice is no fault: a key
  // edit moved it past the walk.
  TWorkModel ReadAll(std::vector<std::string>& problems, const char* index = "", bool othersWriting = false) {
    TWorkModel rows;
    Cursor.SelectIndex(index);
    Cursor.SetToBegin();
    std::vector<uint8_t> row(Cursor.RecordSize);
    while (Cursor.GetNextRecord(row.data()) == 0) {
      const int32_t code = Int(row, kWorkCode);
      TWorkRow read;
      read.Tag = Text(row, kWorkTag);
      read.Name = Text(row, kWorkName);
      std::string memo, pic;
      // Both values are read before anything is recorded, so a row passed over below leaves
      // neither an entry nor a problem.
      try {
        memo = Blob(row, kWorkMemo);
        pic = Blob(row, kWorkPic);
      } catch (const std::exception& error) {
        if (othersWriting && EngineErrorCodeOf(error) == 8708) continue;
        throw;
      }
      // Lengths and version come from the stored blobs, not from a model, so a row can be checked
      // while its writer is still at work.
      read.MemoLength = static_cast<int32_t>(memo.size());
      read.PicLength = static_cast<int32_t>(pic.size());
      // In "t1000000-3 v2 abc" the mark is at 10, so the number is read from 12 and ends at the
      // space, giving 2. Without a mark the version stays 0.
      const size_t v = memo.find(" v");
      if (v != std::string::npos) read.Version = std::atoi(memo.c_str() + v + 2);
      if (!rows.emplace(code, read).second && !othersWriting) problems.push_back("code " + std::to_string(code) + " twice");
      // The expected values are built from the tag in the record, so blobs that belong to another
      // row do not match.
      if (memo != WorkMemo(read) || pic != WorkPic(read))
        problems.push_back("row " + std::to_string(code) + " (" + read.Tag + ") holds another memo or picture");
    }
    // Locate searches by code, so the cursor goes back to the primary order before the next Apply.
    Cursor.SelectIndex("");
    return rows;
  }

  TDataCursor Cursor;

 private:
  [[noreturn]] static void Fail(const std::string& what) { throw std::runtime_error(what); }

  // Only the code is set in the key record; the other fields keep their defaults. Throws if there
  // is no such row, so a returned buffer holds a found record.
  std::vector<uint8_t> Locate(int32_t code) {
    std::vector<uint8_t> key(Cursor.RecordSize, 0);
    Cursor.InitRecordDefaults(key.data());
    SetInt(key, kWorkCode, code);
    std::vector<uint8_t> row(Cursor.RecordSize);
    if (!Cursor.Find(false, key.data(), 0, false, 0, row.data())) Fail("row " + std::to_string(code) + " not found");
    return row;
  }

  void Fill(std::vector<uint8_t>& row, int32_t code, const TWorkRow& values, bool blobs) {
    SetInt(row, kWorkCode, code);
    SetText(row, kWorkTag, values.Tag);
    SetText(row, kWorkName, values.Name);
    if (!blobs) return;
    PutWholeBlob(row, kWorkMemo, WorkMemo(values));
    PutWholeBlob(row, kWorkPic, WorkPic(values));
  }

  // Truncating first drops the old value, so no tail of a longer one remains. An empty value needs
  // nothing more.
  void PutWholeBlob(std::vector<uint8_t>& row, uint16_t field, const std::string& value) {
    int32_t size = 0;
    Cursor.CheckBlobResult(Cursor.OpenBlob(field, row.data(), false, size, true, false, 2), "blob");
    Cursor.CheckBlobResult(Cursor.TruncateBlob(field, row.data(), false, 0), "blob");
    if (!value.empty())
      Cursor.CheckBlobResult(Cursor.PutBlob(field, row.data(), false, static_cast<int32_t>(value.size()),
                                            reinterpret_cast<const uint8_t*>(value.data()), 0),
                             "blob");
  }

  std::string Blob(std::vector<uint8_t>& row, uint16_t field) {
    int32_t size = 0;
    Cursor.CheckBlobResult(Cursor.OpenBlob(field, row.data(), false, size, false, false, 1), "blob");
    std::string value(static_cast<size_t>(size), '\0');
    int32_t count = 0;
    // The result is kept until the blob has been freed, so a failed read does not leave it open.
    const uint16_t got = Cursor.GetBlob(field, row.data(), false, count, size, reinterpret_cast<uint8_t*>(value.data()), 0);
    Cursor.CheckBlobResult(Cursor.FreeBlob(field, row.data(), false, false), "blob");
    Cursor.CheckBlobResult(got, "blob");
    return value;
  }

  void SetInt(std::vector<uint8_t>& row, uint16_t field, int32_t value) {
    uint8_t bytes[kValueBufferSize] = {};
    platform::PutI32(bytes, value);
    Cursor.WriteFieldValue(field, row.data(), false, false, bytes);
  }
  void SetText(std::vector<uint8_t>& row, uint16_t field, const std::string& text) {
    uint8_t bytes[kValueBufferSize] = {};
    // At most kValueBufferSize - 1 bytes are copied into the zeroed buffer, so the text stays
    // terminated.
    std::memcpy(bytes, text.data(), std::min(text.size(), kValueBufferSize - 1));
    Cursor.WriteFieldValue(field, row.data(), text.empty(), false, bytes);
  }
  int32_t Int(const std::vector<uint8_t>& row, uint16_t field) {
    uint8_t bytes[kValueBufferSize] = {};
    bool isNull = false;
    Cursor.ReadFieldValue(field, row.data(), isNull, bytes);
    return platform::GetI32(bytes);
  }
  std::string Text(const std::vector<uint8_t>& row, uint16_t field) {
    // The extra zero byte ends the text even if the value fills the whole value buffer.
    uint8_t bytes[kValueBufferSize + 1] = {};
    bool isNull = false;
    Cursor.ReadFieldValue(field, row.data(), isNull, bytes);
    return reinterpret_cast<const char*>(bytes);
  }
};

// Model files: one line per row, written by each writer at its end.
inline void SaveWorkModel(const std::string& path, const TWorkModel& model) {
  // Fields are separated by spaces and read back with >>, so tag and name must be non-empty and
  // free of spaces, as those of TWorkPlan are.
  std::ofstream out(path);
  for (const auto& [code, row] : model)
    out << code << ' ' << row.Tag << ' ' << row.Name << ' ' << row.Version << ' ' << row.MemoLength << ' '
        << row.PicLength << '\n';
}

// Reading stops at the first line that does not parse. A file that cannot be opened gives an empty
// model.
inline TWorkModel LoadWorkModel(const std::string& path) {
  TWorkModel model;
  std::ifstream in(path);
  int32_t code = 0;
  TWorkRow row;
  while (in >> code >> row.Tag >> row.Name >> row.Version >> row.MemoLength >> row.PicLength) model[code] = row;
  return model;
}

// A run passed if Problems is empty. Operations is the number asked for, not a count of the steps
// done.
struct TWorkOutcome {
  int32_t Operations = 0;
  double WriterSeconds = 0;  // from the first fork to the last writer's end
  std::vector<std::string> Problems;
};

// `writers` forked processes each run `operations` steps on the table in
// `folder`, each walking the whole table every `scanEvery` steps (0: never)
// to check every row it meets; their owned rows are checked against the
// table afterwards, with every index walked and the table verified.
inline TWorkOutcome RunWorkers(const std::string& folder, int writers, int32_t operations, uint32_t seed,
                               int32_t maxLength, int32_t scanEvery = 97) {
  TWorkOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t child = ::fork();
    if (child < 0) {
      outcome.Problems.push_back("fork failed");
      break;
    }
    if (child == 0) {
      int status = 1;
      std::string failure;
      // Writer 0 owns codes from 1000001, writer 1 from 2000001 and so on, so no two writers touch
      // the same row. The plan lives outside the try block so its model can be saved after a
      // failure too.
      TWorkPlan plan(seed + static_cast<uint32_t>(w), (w + 1) * 1000000, maxLength);
      try {
        DestroyFileList();  // own handles, so own locks
        TDataSession session(false);
        session.LockRetryCount = 200;
        session.LockWaitTime = 5;
        TDataDirectory* database = session.OpenDataDirectory("Work", folder, false);
        TWorkTable table(database);
        for (int32_t i = 0; i < operations; ++i) {
          const TWorkPlan::TStep step = plan.Next();
          table.Apply(step);
          // Comes after Apply has returned, so a step that threw is not in the saved model.
          plan.Commit(step);
          // With 97 the first walk follows the 97th step, and 500 steps make five walks.
          if (scanEvery > 0 && i % scanEvery == scanEvery - 1) {
            std::vector<std::string> problems;
            table.ReadAll(problems, "ByName", true);
            if (!problems.empty()) throw std::runtime_error("while running: " + problems.front());
          }
        }
        status = 0;
      } catch (const std::exception& error) {
        failure = error.what();
      } catch (...) {
        failure = "unknown failure";
      }
      // The folder and file name are simply joined, so the folder must end with a separator for
      // the files to land in it.
      SaveWorkModel(folder + "model" + std::to_string(w), plan.Model);
      if (!failure.empty()) std::ofstream(folder + "failure" + std::to_string(w)) << failure;
      // Ends the child here; otherwise it would go on with the parent's loop and fork writers of
      // its own. The files above are already closed.
      platform::OsExitNow(status);
    }
    children.push_back(child);
  }
  TWorkModel expected;
  for (size_t w = 0; w < children.size(); ++w) {
    int status = 0;
    ::waitpid(children[w], &status, 0);
    // A writer ended by a signal counts as failed too. It may have left no failure file, and the
    // reason is then empty.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::ifstream in(folder + "failure" + std::to_string(w));
      std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      outcome.Problems.push_back("writer " + std::to_string(w) + " failed: " + why);
    }
    const TWorkModel part = LoadWorkModel(folder + "model" + std::to_string(w));
    expected.insert(part.begin(), part.end());
  }
  outcome.Operations = writers * operations;
  outcome.WriterSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // All writers have ended by now, so the walks below run without othersWriting and a code met
  // twice is a fault.
  TDataSession session(false);
  TDataDirectory* database = session.OpenDataDirectory("Work", folder, false);
  {
    TWorkTable table(database);
    const TWorkModel byCode = table.ReadAll(outcome.Problems);
    const TWorkModel byName = table.ReadAll(outcome.Problems, "ByName");
    if (byCode != expected) outcome.Problems.push_back("the rows differ from the committed ones");
    if (byName != byCode) outcome.Problems.push_back("the ByName index disagrees with the primary index");
    if (table.Cursor.TableRecordCount() != static_cast<int32_t>(expected.size()))
      outcome.Problems.push_back("record count " + std::to_string(table.Cursor.TableRecordCount()) + ", expected " +
                                 std::to_string(expected.size()));
  }
  // The table's own cursor closed with the block above, before this one asks for exclusive use.
  TDataCursor verify(database);
  verify.StoreTableName(kWorkTable);
  verify.StoreExclusive(true);
  std::vector<std::string> log;
  // The lambda captures nothing, so the log reaches it through the owner pointer and must outlive
  // the verify run.
  verify.SetLogCallback(&log, [](void* owner, TDataCursor*, const std::string& line) {
    static_cast<std::vector<std::string>*>(owner)->push_back(line);
    return true;
  });
  if (!verify.RepairTable(true, false, false, true, false)) {
    outcome.Problems.push_back("verify found faults:");
    outcome.Problems.insert(outcome.Problems.end(), log.begin(), log.end());
  }
  return outcome;
}

}  // namespace storage::testing
