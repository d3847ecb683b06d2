// One table of cursor cases, run on a local session and on a remote session
// whose server runs the local engine on the same kind of folder: both must
// give the same answers.
#include "storage/remote/remote_cursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_filter.h"
#include "storage/expressions/expression_tree.h"
#include "storage/expressions/field_types.h"
#include "storage/remote/engine_server_testing.h"
#include "storage/remote/remote_client.h"
#include "storage/runtime/engine_error.h"
#include "storage/remote/remote_server_testing.h"
#include "platform/abort.h"
#include "platform/bytes.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TTestEngineServer;

// The numbers are one-based and follow the order in which CreateStock lists its fields, since
// Create numbers an unnumbered field as its position plus one. Changing the field order there
// means changing these constants too, while vectors of descriptors are indexed one lower:
// Fields[1] is kName.
constexpr uint16_t kCode = 1, kName = 2, kAmount = 3, kMemo = 4;
// The error a caller gets when the connection drops during a request that changes the table, which
// is not repeated on its own.
constexpr uint16_t kConnectionLost = 11276;
// What a forward read returns past the last record. ReadRecordBlock also returns it when it
// delivers fewer rows than were asked for, so it does not mean that nothing was read.
constexpr uint16_t kEndOfTable = 8706;

enum class TSide { kLocal, kRemote };

// The buffer takes its length from the cursor's RecordSize, so the cursor must be open already.
// The bytes are zeroed first and then given the table's defaults.
std::vector<uint8_t> NewRecordOf(TDataCursor& c) {
  std::vector<uint8_t> buffer(c.RecordSize, 0);
  c.InitRecordDefaults(buffer.data());
  return buffer;
}
// The number is encoded into a zeroed buffer of the full value size and WriteFieldValue places it
// in the record. The record buffer must be RecordSize long, as NewRecordOf makes it.
void PutInt(TDataCursor& c, std::vector<uint8_t>& buffer, uint16_t field, int32_t value) {
  uint8_t bytes[kValueBufferSize] = {};
  platform::PutI32(bytes, value);
  c.WriteFieldValue(field, buffer.data(), false, false, bytes);
}
void PutText(TDataCursor& c, std::vector<uint8_t>& buffer, uint16_t field, const std::string& text) {
  uint8_t bytes[kValueBufferSize] = {};
  // Copying at most kValueBufferSize - 1 bytes leaves a zero byte at the end, so the text stays
  // terminated even when it is cut.
  std::memcpy(bytes, text.data(), std::min(text.size(), kValueBufferSize - 1));
  // An empty text sets the third argument, which PutInt leaves false for its numbers. Search keys
  // made with Row(c, 4, "", 0) take this path for their name.
  c.WriteFieldValue(field, buffer.data(), text.empty(), false, bytes);
}
// A null field comes back as INT32_MIN rather than 0, so in a case's answer a lost value shows up
// as -2147483648 and cannot pass for a stored zero.
int32_t IntOf(TDataCursor& c, const std::vector<uint8_t>& buffer, uint16_t field) {
  uint8_t bytes[kValueBufferSize] = {};
  bool isNull = false;
  c.ReadFieldValue(field, buffer.data(), isNull, bytes);
  return isNull ? INT32_MIN : platform::GetI32(bytes);
}
std::string TextOf(TDataCursor& c, const std::vector<uint8_t>& buffer, uint16_t field) {
  // One byte more than a value can take, all zero, so the conversion to a string below finds an
  // end even after a value that fills the whole buffer.
  uint8_t bytes[kValueBufferSize + 1] = {};
  bool isNull = false;
  c.ReadFieldValue(field, buffer.data(), isNull, bytes);
  return reinterpret_cast<const char*>(bytes);
}

// A session on a private folder, local or remote; the remote one talks to
// a server started here that serves the same folder.
class TSessionUnderTest {
 public:
  // Both sides end with Database pointing at the same kind of folder. The local session opens the
  // folder itself; the remote one starts a server on it, logs in, and opens the directory by name
  // with an empty path. The version must be set before Login, so that the session meets the server
  // with the version under test.
  explicit TSessionUnderTest(TSide side, uint64_t serverVersion = TTestEngineServer::kVersion) {
    // One try and no wait: a lock conflict in a case comes back at once instead of slowing the
    // run.
    Session.LockRetryCount = 1;
    Session.LockWaitTime = 0;
    if (side == TSide::kLocal) {
      Database = Session.OpenDataDirectory("Test", Folder.Folder, false);
      return;
    }
    Server = std::make_unique<TTestEngineServer>(Folder.Folder);
    Server->Version = serverVersion;
    Session.IsRemote = true;
    Session.RemotePort = Server->Port();
    Session.RemoteUser = "tester";
    Session.RemotePassword = "secret";
    Session.Remote().WaitTimeoutMs = 20000;
    Session.Login();
    Database = Session.OpenDataDirectory("Test", "", false);
  }

  // Members are destroyed in reverse order, so the session goes first, while its server is still
  // there to answer, then the server, and the folder last, when nothing has files open in it. Keep
  // this order when adding members.
  testing::TTempFolder Folder;
  // Null on the local side; helpers that dereference it belong to tests with a remote session.
  std::unique_ptr<TTestEngineServer> Server;
  TDataSession Session{false};
  // Obtained from the session and never deleted here; it must not be used after the session is
  // gone.
  TDataDirectory* Database = nullptr;
};

// What a case works with: the session, a table "Stock" (Code primary,
// ByName case-insensitive, ByAmount non-unique, a memo) holding six rows,
// and helpers that read what a cursor shows.
class TCaseContext {
 public:
  explicit TCaseContext(TSessionUnderTest& session) : Under(session) {}

  // Gives a closed cursor with its table name and sharing mode set. Create, Restructure and the
  // repair, rename and delete cases work on such a cursor, so they call this and not Open.
  std::unique_ptr<TDataCursor> Cursor(const std::string& table, bool exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(Under.Database);
    cursor->StoreTableName(table);
    cursor->StoreExclusive(exclusive);
    return cursor;
  }
  std::unique_ptr<TDataCursor> Open(const std::string& table = "Stock", bool exclusive = false) {
    auto cursor = Cursor(table, exclusive);
    cursor->OpenCursor();
    return cursor;
  }
  // The spec is taken by value because the field numbers are filled in here. A field that already
  // has a number keeps it. The exclusive cursor goes at the end of the method, which frees the
  // table for the Open that usually follows.
  void Create(const std::string& table, testing::TTableSpec spec) {
    for (size_t i = 0; i < spec.Fields.size(); ++i)
      if (spec.Fields[i].Number == 0) spec.Fields[i].Number = static_cast<int16_t>(i + 1);
    auto cursor = Cursor(table, true);
    cursor->CreateTable(spec.LanguageId, 0, 1, 0, spec.Encrypted, spec.Password, spec.Description,
                        spec.BlobBlockSize, static_cast<uint16_t>(spec.Fields.size()), spec.Fields,
                        spec.IndexCount, spec.Indexes, true, spec.StopWords, spec.SpaceChars, spec.IncludeChars,
                        false);
  }
  void CreateStock() {
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 12),
                                        Field("Amount", kFieldInteger), Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
    // Slot 0 is the primary index and is not counted: IndexCount is 2 although three slots are
    // filled. Loops over the named indexes therefore run from 1 to IndexCount inclusive.
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].CaseInsensitive = true;
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.Indexes[2].Name = "ByAmount";
    spec.Indexes[2].FieldNumbers[0] = kAmount;
    spec.IndexCount = 2;
    Create("Stock", spec);
    auto c = Open();
    // Three rows share the amount 20, which gives ByAmount equal keys for the range cases to
    // include or leave out together.
    const int32_t amounts[] = {10, 20, 20, 20, 30, 40};
    // The mixed case tells the two ways of ordering apart. Without case the codes run 2 6 4 5 1 3
    // (Alpha, alpha2, bravo, Charlie, delta, echo); by byte value Charlie would come before alpha2
    // and give 2 5 6 4 1 3.
    const char* names[] = {"delta", "Alpha", "echo", "bravo", "Charlie", "alpha2"};
    // One append per row, so a remote test starts with six append requests already counted by its
    // server. Tests on that count must add them or take a difference.
    for (int32_t i = 0; i < 6; ++i) Append(*c, i + 1, names[i], amounts[i]);
  }
  // Serves both for rows to post and for search and range keys. For a key, the fields outside the
  // index are filled with throwaway values such as 0 and "", because the field count passed along
  // limits what is compared.
  static std::vector<uint8_t> Row(TDataCursor& c, int32_t code, const std::string& name, int32_t amount) {
    std::vector<uint8_t> row = NewRecordOf(c);
    PutInt(c, row, kCode, code);
    PutText(c, row, kName, name);
    PutInt(c, row, kAmount, amount);
    return row;
  }
  static void Append(TDataCursor& c, int32_t code, const std::string& name, int32_t amount) {
    std::vector<uint8_t> row = Row(c, code, name, amount);
    c.AppendRecord(row.data(), true);
  }
  // The codes from the first record on, or from the last backwards.
  static std::string Codes(TDataCursor& c, bool backwards = false) {
    // The answer joins two independent results: the codes met while walking and the cursor's own
    // visible count. "2 4 6 (3)" has them agree, while the clone of an exclusive cursor expects
    // seven codes with "(6)" on the source, whose count is older than the walk.
    std::string text;
    std::vector<uint8_t> buffer(c.RecordSize);
    if (backwards) {
      c.SetToEnd();
      while (c.GetPriorRecord(buffer.data()) == 0) text += std::to_string(IntOf(c, buffer, kCode)) + " ";
    } else {
      // The cursor now stands before the first record, so the first GetNextRecord delivers record
      // one. The walk ends at any nonzero result, not just at the end of the table, so an early
      // failure shows as missing codes.
      c.SetToBegin();
      while (c.GetNextRecord(buffer.data()) == 0) text += std::to_string(IntOf(c, buffer, kCode)) + " ";
    }
    return text + "(" + std::to_string(c.VisibleRecordCount()) + ")";
  }
  // Renders the position as code, name and record number, such as "4 bravo #3" for the third
  // record in the active index's order. A cursor that stands on no record gives the result code
  // instead, as in "code 8706".
  static std::string Current(TDataCursor& c) {
    std::vector<uint8_t> buffer(c.RecordSize);
    const uint16_t result = c.GetCurrentRecord(buffer.data(), false);
    if (result != 0) return "code " + std::to_string(result);
    return std::to_string(IntOf(c, buffer, kCode)) + " " + TextOf(c, buffer, kName) +
           " #" + std::to_string(c.CurrentRecordNumber());
  }

  // The table's fields and indexes as a restructure takes them.
  struct TDefinition {
    std::vector<TFieldDescriptor> Fields;
    // The vector has the full number of slots from the start, so a case can fill the next slot by
    // raising IndexCount without resizing.
    std::vector<TIndexDescriptor> Indexes = std::vector<TIndexDescriptor>(kIndexSlotCount);
    uint8_t IndexCount = 0;
  };
  // Reads the definition through a shared cursor that closes on return. That matters for the usual
  // sequence of DefinitionOf, a change, and Restructure, because the last one wants the table
  // exclusively.
  TDefinition DefinitionOf(const std::string& table) {
    auto c = Open(table);
    TDefinition definition;
    // Fields are asked for by number from 1, while the index loop below starts at 0 to take the
    // primary index along.
    for (int32_t n = 1; n <= c->TableFieldCount(); ++n) {
      TFieldDescriptor field;
      c->GetTableFieldDesc(static_cast<uint16_t>(n), field);
      definition.Fields.push_back(field);
    }
    definition.IndexCount = static_cast<uint8_t>(c->GetIndexCount());
    for (uint8_t n = 0; n <= definition.IndexCount; ++n) c->GetIndexDesc(n, definition.Indexes[n]);
    return definition;
  }
  // Restructures the table to the definition; the lost-data answers and
  // the progress go to the two callbacks when given.
  void Restructure(const std::string& table, TDefinition definition, TDataLostProc lost = nullptr,
                   void* lostOwner = nullptr, std::vector<int32_t>* progress = nullptr) {
    // The cursor stays closed: RestructureTable is called on it with nothing but the name and the
    // exclusive mode set.
    auto c = Cursor(table, true);
    // Callbacks have to be in place before the call, and the last two arguments of
    // RestructureTable repeat whether they are. On a remote session those flags go with the
    // request as hasProgressHandler and hasDataLostHandler.
    if (lost != nullptr) c->SetDataLostCallback(lostOwner, lost);
    if (progress != nullptr)
      c->SetRestructureProgressCallback(progress, [](void* owner, TDataCursor*, int32_t percent) {
        static_cast<std::vector<int32_t>*>(owner)->push_back(percent);
        return true;
      });
    // The -1 stands in the place of the last auto-increment value, and the true after the
    // character sets asks for backups to be discarded. The remote restructure test relies on the
    // latter when it expects just the table's three files in the folder.
    c->RestructureTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(definition.Fields.size()),
                        definition.Fields, definition.IndexCount, definition.Indexes, true, -1, nullptr, {}, {}, true,
                        progress != nullptr, lost != nullptr);
  }
  // Field names with their types and sizes, then the index names.
  std::string Shape(const std::string& table) {
    // Reads the definition anew from the table, so it shows what was stored and not what was asked
    // for. An entry reads "Name:1/12" for type 1 and length 12, and a space follows each one,
    // including the last.
    const TDefinition definition = DefinitionOf(table);
    std::string text;
    for (const TFieldDescriptor& field : definition.Fields)
      text += field.Name + ":" + std::to_string(field.Type) + "/" + std::to_string(field.Length) + " ";
    for (uint8_t n = 1; n <= definition.IndexCount; ++n) text += definition.Indexes[n].Name + " ";
    return text;
  }

  TSessionUnderTest& Under;
};

// A case turns everything it observed into one line of text. That lets a single expected string
// serve both kinds of session, and a mismatch prints the whole story.
struct TCase {
  const char* name;
  std::function<std::string(TCaseContext&)> run;
  const char* expected;
};

// The filter is handed a bare record pointer, so the bytes are copied into a vector for IntOf. A
// null code would read as INT32_MIN, which is even, and would pass.
bool EvenCodes(void*, TDataCursor* cursor, const uint8_t* record, int32_t) {
  const std::vector<uint8_t> row(record, record + cursor->RecordSize);
  return IntOf(*cursor, row, kCode) % 2 == 0;
}

// Lets every lost record go and counts the causes.
int32_t CountLosses(void* owner, TDataCursor*, int32_t cause, const std::string& context, bool&, bool&) {
  // An entry looks like "3 Amount": the cause number and then the context. The two flags are left
  // as the caller set them.
  static_cast<std::vector<std::string>*>(owner)->push_back(std::to_string(cause) + " " + context);
  return 0;
}

// Keeps the line and returns true; the verify case counts what was collected.
bool LogLine(void* owner, TDataCursor*, const std::string& line) {
  static_cast<std::vector<std::string>*>(owner)->push_back(line);
  return true;
}

// Each case gets its own session and a newly made "Stock", so it may change or delete the table
// freely and must not depend on the cases before it.
const TCase kCases[] = {
    {"navigation forward", [](TCaseContext& x) { return TCaseContext::Codes(*x.Open()); }, "1 2 3 4 5 6 (6)"},
    {"navigation backward", [](TCaseContext& x) { return TCaseContext::Codes(*x.Open(), true); },
     "6 5 4 3 2 1 (6)"},
    {"navigation by record number",
     [](TCaseContext& x) {
       auto c = x.Open();
       c->SelectIndex("ByName");
       // Record numbers follow the active index: in ByName order the third name after Alpha and
       // alpha2 is bravo, which has code 4.
       c->SetToRecordNumber(3);
       return TCaseContext::Current(*c);
     },
     "4 bravo #3"},
    {"navigation ends",
     [](TCaseContext& x) {
       auto c = x.Open();
       std::vector<uint8_t> buffer(c->RecordSize);
       // Both ends lie outside the records. Stepping back from the beginning gives 8705, stepping
       // on from the end gives 8706, and asking for the current record there gives 8706 again
       // instead of the last row.
       c->SetToBegin();
       const uint16_t before = c->GetPriorRecord(buffer.data());
       c->SetToEnd();
       const uint16_t after = c->GetNextRecord(buffer.data());
       return std::to_string(before) + " " + std::to_string(after) + " " + TCaseContext::Current(*c);
     },
     "8705 8706 code 8706"},
    {"index order",
     [](TCaseContext& x) {
       auto c = x.Open();
       c->SelectIndex("byname");  // names compare without case
       // IndexName is expected with the table's spelling, not with the one the caller typed.
       return TCaseContext::Codes(*c) + " " + c->IndexName;
     },
     "2 6 4 5 1 3 (6) ByName"},
    {"unknown index",
     [](TCaseContext& x) { return std::to_string(ErrorCodeOf([&] { x.Open()->SelectIndex("Nope"); })); }, "10022"},
    {"range of a non-unique key",
     [](TCaseContext& x) {
       auto c = x.Open();
       c->SelectIndex("ByAmount");
       std::vector<uint8_t> low = TCaseContext::Row(*c, 0, "", 20);
       std::vector<uint8_t> high = TCaseContext::Row(*c, 0, "", 30);
       // The first argument says the bounds are whole record buffers, and each 1 limits the
       // comparison to one key field. Both bounds are inclusive: amounts 20, 20, 20 and 30 are
       // codes 2 to 5.
       c->SetRange(false, low.data(), 1, high.data(), 1);
       const std::string inside = TCaseContext::Codes(*c);
       c->ResetRange();
       return inside + " / " + TCaseContext::Codes(*c);
     },
     "2 3 4 5 (4) / 1 2 3 4 5 6 (6)"},
    {"clone keeps index, range and position",
     [](TCaseContext& x) {
       auto c = x.Open();
       c->SelectIndex("ByAmount");
       std::vector<uint8_t> low = TCaseContext::Row(*c, 0, "", 20);
       std::vector<uint8_t> high = TCaseContext::Row(*c, 0, "", 30);
       c->SetRange(false, low.data(), 1, high.data(), 1);
       // Numbers count inside the range. Its rows are codes 2, 3, 4 and 5, so number 2 is code 3,
       // where the whole index would give code 2.
       c->SetToRecordNumber(2);
       std::unique_ptr<TDataCursor> clone = c->CloneCursor();
       const std::string at = TCaseContext::Current(*clone);
       return at + " " + TCaseContext::Codes(*clone);
     },
     "3 echo #2 2 3 4 5 (4)"},
    {"clone of an exclusive cursor",
     [](TCaseContext& x) {
       auto c = x.Open("Stock", true);
       c->SelectIndex("ByName");
       c->SetToRecordNumber(3);
       std::unique_ptr<TDataCursor> clone = c->CloneCursor();
       const std::string at = TCaseContext::Current(*clone);
       // The clone posts into the table its source holds exclusively.
       TCaseContext::Append(*clone, 7, "foxtrot", 50);
       return at + " " + TCaseContext::Codes(*clone) + " " + TCaseContext::Codes(*c);
     },
     // The exclusive source keeps its count until it is refreshed.
     "4 bravo #3 2 6 4 5 1 3 7 (7) 2 6 4 5 1 3 7 (6)"},
    {"clone keeps the filters",
     [](TCaseContext& x) {
       auto c = x.Open();
       TFilter* amounts = c->AddExprFilter(nullptr, "Amount >= 20", nullptr, true, nullptr, false, true, true, false,
                                           false);
       c->ActivateFilter(amounts);
       TFilter* even = c->AddExprFilter(nullptr, nullptr, nullptr, false, EvenCodes, true, true, true, false, false);
       c->ActivateFilter(even);
       // The number counts in index order without regard to the filters: the filtered rows are 2,
       // 4 and 6, yet number 2 still lands on code 2.
       c->SetToRecordNumber(2);
       std::unique_ptr<TDataCursor> clone = c->CloneCursor();
       const std::string at = TCaseContext::Current(*clone);
       const std::string both = TCaseContext::Codes(*clone);
       // Index 1 is the callback filter, added second. Without it the clone shows the amounts from
       // 20 up, codes 2 to 6, and the source must keep showing 2 4 6: the two cursors' filters are
       // switched separately.
       clone->DeactivateFilter(clone->Filters[1]);
       return at + " " + both + " " + TCaseContext::Codes(*clone) + " " + TCaseContext::Codes(*c);
     },
     "2 Alpha #2 2 4 6 (3) 2 3 4 5 6 (5) 2 4 6 (3)"},
    {"restructure renames a field",
     [](TCaseContext& x) {
       TCaseContext::TDefinition definition = x.DefinitionOf("Stock");
       // Changes nothing but the name. The value of record 2 must survive, and the new name must
       // lead to the same field number, 2.
       definition.Fields[1].Name = "Title";
       x.Restructure("Stock", definition);
       auto c = x.Open();
       std::vector<uint8_t> row(c->RecordSize);
       c->SetToRecordNumber(2);
       c->GetCurrentRecord(row.data(), false);
       return x.Shape("Stock") + "| " + TextOf(*c, row, kName) + " " + std::to_string(c->GetTableFieldNumber("Title"));
     },
     "Code:6/0 Title:1/12 Amount:6/0 Memo:3/0 ByName ByAmount | Alpha 2"},
    {"restructure widens a field",
     [](TCaseContext& x) {
       TCaseContext::TDefinition definition = x.DefinitionOf("Stock");
       definition.Fields[1].Length = 40;
       std::vector<int32_t> progress;
       x.Restructure("Stock", definition, nullptr, nullptr, &progress);
       auto c = x.Open();
       // Forty characters do not fit the former length of 12, so reading back all 40 shows that
       // the records themselves became wider and not just the descriptor.
       TCaseContext::Append(*c, 7, std::string(40, 'w'), 1);
       std::vector<uint8_t> row(c->RecordSize);
       c->SetToEnd();
       c->GetPriorRecord(row.data());
       c->SelectIndex("ByName");
       return x.Shape("Stock") + "| " + std::to_string(TextOf(*c, row, kName).size()) + " " +
              TCaseContext::Codes(*c) + " " + std::to_string(!progress.empty() && progress.back() == 100);
     },
     "Code:6/0 Name:1/40 Amount:6/0 Memo:3/0 ByName ByAmount | 40 2 6 4 5 1 3 7 (7) 1"},
    {"restructure adds an index",
     [](TCaseContext& x) {
       TCaseContext::TDefinition definition = x.DefinitionOf("Stock");
       // IndexCount goes from 2 to 3 first, so the new index lands in slot 3, behind ByName and
       // ByAmount.
       TIndexDescriptor& added = definition.Indexes[++definition.IndexCount];
       added.Name = "ByAmountDown";
       added.Descending = true;
       added.FieldCount = 2;
       added.FieldNumbers[0] = kAmount;
       added.FieldNumbers[1] = kCode;
       // Both key fields descend. Amount 20 is shared by codes 2, 3 and 4, which therefore come as
       // 4 3 2 and complete the order 6 5 4 3 2 1; with an ascending code the middle would read 2
       // 3 4.
       added.FieldDescending[0] = added.FieldDescending[1] = 1;
       x.Restructure("Stock", definition);
       auto c = x.Open();
       c->SelectIndex("ByAmountDown");
       return x.Shape("Stock") + "| " + TCaseContext::Codes(*c);
     },
     "Code:6/0 Name:1/12 Amount:6/0 Memo:3/0 ByName ByAmount ByAmountDown | 6 5 4 3 2 1 (6)"},
    {"restructure reports lost data",
     [](TCaseContext& x) {
       TCaseContext::TDefinition definition = x.DefinitionOf("Stock");
       definition.Fields.erase(definition.Fields.begin() + 2);
       // Leaves ByAmount in slot 2 but out of the count. It is keyed on the field removed just
       // above, so it has to go along with it.
       definition.IndexCount = 1;
       std::vector<std::string> losses;
       x.Restructure("Stock", definition, CountLosses, &losses);
       // Six losses are expected, one for each row's amount, and the rows themselves stay.
       return x.Shape("Stock") + "| " + std::to_string(losses.size()) + " " + losses.front() + " " +
              TCaseContext::Codes(*x.Open());
     },
     "Code:6/0 Name:1/12 Memo:3/0 ByName | 6 3 Amount 1 2 3 4 5 6 (6)"},
    {"key search",
     [](TCaseContext& x) {
       auto c = x.Open();
       std::vector<uint8_t> key = TCaseContext::Row(*c, 4, "", 0);
       const bool exact = c->Find(false, key.data(), 1, false, 0, nullptr);
       const std::string at = TCaseContext::Current(*c);
       std::vector<uint8_t> missing = TCaseContext::Row(*c, 9, "", 0);
       // A miss without the nearest flag returns false; the position it leaves is not part of the
       // answer.
       const bool absent = c->Find(false, missing.data(), 1, false, 0, nullptr);
       return std::to_string(exact) + " " + at + " " + std::to_string(absent);
     },
     "1 4 bravo #4 0"},
    {"nearest key search with the record",
     [](TCaseContext& x) {
       auto c = x.Open();
       c->SelectIndex("ByName");
       std::vector<uint8_t> key = TCaseContext::Row(*c, 0, "c", 0);
       std::vector<uint8_t> out(c->RecordSize);
       // With the nearest flag the search stops at the first key not below "c", compared without
       // case: Alpha, alpha2 and bravo are below it, so it lands on Charlie, number 4. The found
       // record also comes back in the buffer.
       c->Find(false, key.data(), 1, true, 0, out.data());
       return TextOf(*c, out, kName) + " " + TCaseContext::Current(*c);
     },
     "Charlie 5 Charlie #4"},
    {"posting",
     [](TCaseContext& x) {
       // By the end code 3 has amount 99, code 2 is gone and code 7 has amount 5. The amounts 5,
       // 10, 20, 30, 40 and 99 give 7 1 4 5 6 3, still six rows.
       auto c = x.Open();
       c->SetToRecordNumber(3);
       std::vector<uint8_t> row(c->RecordSize);
       c->GetCurrentRecord(row.data(), false);
       c->GetCurrentRecord(row.data(), true);
       PutInt(*c, row, kAmount, 99);
       // The first flag releases the lock taken by the second GetCurrentRecord, and the second
       // moves the cursor to the record in its new place.
       c->ModifyRecord(row.data(), true, true);
       c->SetToRecordNumber(2);
       c->GetCurrentRecord(row.data(), false);
       c->DeleteRecord(row.data(), true);
       TCaseContext::Append(*c, 7, "golf", 5);
       c->SelectIndex("ByAmount");
       return TCaseContext::Codes(*c) + " " + std::to_string(c->TableRecordCount());
     },
     "7 1 4 5 6 3 (6) 6"},
    {"duplicate key",
     [](TCaseContext& x) {
       auto c = x.Open();
       return std::to_string(ErrorCodeOf([&] { TCaseContext::Append(*c, 3, "again", 1); }));
     },
     "9729"},
    {"record block",
     [](TCaseContext& x) {
       auto c = x.Open();
       c->SetToBegin();
       // The count goes in as the number of rows wanted and comes out as the number delivered. Ten
       // wanted from six gives 6 together with 8706, and the rows lie one after another,
       // RecordSize apart.
       int32_t count = 10;
       std::vector<uint8_t> rows(static_cast<size_t>(count) * c->RecordSize);
       const uint16_t result = c->ReadRecordBlock(count, rows.data());
       std::vector<uint8_t> third(rows.begin() + 2 * c->RecordSize, rows.begin() + 3 * c->RecordSize);
       return std::to_string(result) + " " + std::to_string(count) + " " + TextOf(*c, third, kName);
     },
     "8706 6 echo"},
    {"bookmarks",
     [](TCaseContext& x) {
       auto c = x.Open();
       c->SelectIndex("ByName");
       c->SetToRecordNumber(4);
       const std::vector<uint8_t> mark = c->ReadBookmark();
       // Moves away first, so that standing on number 4 afterwards is the bookmark's doing.
       c->SetToBegin();
       const bool found = c->SetToBookmark(mark, false, false);
       return std::to_string(found) + " " + TCaseContext::Current(*c);
     },
     "1 5 Charlie #4"},
    {"another cursor's record",
     [](TCaseContext& x) {
       auto a = x.Open();
       auto b = x.Open();
       a->SetToRecordNumber(5);
       const uint16_t result = b->SetToCursor(*a);
       return std::to_string(result) + " " + TCaseContext::Current(*b);
     },
     "0 5 Charlie #5"},
    {"blobs",
     [](TCaseContext& x) {
       auto c = x.Open();
       std::vector<uint8_t> row = TCaseContext::Row(*c, 8, "memo", 1);
       // The lengths pin the read limits: 10 bytes at offset 2990 end exactly at 3000, while 100
       // bytes at 2995 run past the end and give the 5 that are left with result 8711.
       const std::string value(3000, 'm');
       int32_t size = -1;
       c->OpenBlob(kMemo, row.data(), false, size, true, false, 2);
       c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(value.size()),
                  reinterpret_cast<const uint8_t*>(value.data()), 0);
       c->AppendRecord(row.data(), true);
       // Lets go of the open values after the post, so the OpenBlob below has to fetch the memo
       // from the table instead of finding the one just written.
       c->FreeAllBlobs(true);
       std::vector<uint8_t> back(c->RecordSize);
       c->GetCurrentRecord(back.data(), false);
       c->OpenBlob(kMemo, back.data(), false, size, false, false, 1);
       std::string read(static_cast<size_t>(size), '\0');
       int32_t count = 0;
       c->GetBlob(kMemo, back.data(), false, count, 10, reinterpret_cast<uint8_t*>(read.data()), 2990);
       const uint16_t short_read =
           c->GetBlob(kMemo, back.data(), false, count, 100, reinterpret_cast<uint8_t*>(read.data()), 2995);
       c->TruncateBlob(kMemo, back.data(), false, 10);
       int32_t truncated = 0;
       c->GetBlobSize(kMemo, back.data(), false, truncated);
       c->FreeBlob(kMemo, back.data(), false, false);
       return std::to_string(size) + " " + std::to_string(short_read) + " " + std::to_string(count) + " " +
              std::to_string(truncated);
     },
     "3000 8711 5 10"},
    {"expression filter",
     [](TCaseContext& x) {
       auto c = x.Open();
       TFilter* filter = c->AddExprFilter(nullptr, "Amount > 15 and Amount < 35", nullptr, true, nullptr, false,
                                          true, true, false, false);
       c->ActivateFilter(filter);
       const std::string inside = TCaseContext::Codes(*c);
       // Deactivating keeps the filter with the cursor, so it can be switched on again. Dropping
       // it while active removes its effect as well, after which the pointer must not be used.
       c->DeactivateFilter(filter);
       const std::string all = TCaseContext::Codes(*c);
       c->ActivateFilter(filter);
       c->DropFilter(filter);
       return inside + " / " + all + " / " + TCaseContext::Codes(*c);
     },
     "2 3 4 5 (4) / 1 2 3 4 5 6 (6) / 1 2 3 4 5 6 (6)"},
    {"callback filter",
     [](TCaseContext& x) {
       auto c = x.Open();
       TFilter* filter = c->AddExprFilter(nullptr, nullptr, nullptr, false, EvenCodes, true, true, true, false, false);
       c->ActivateFilter(filter);
       return TCaseContext::Codes(*c);
     },
     "2 4 6 (3)"},
    {"create and reopen",
     [](TCaseContext& x) {
       testing::TTableSpec spec{.Fields = {Field("Id", kFieldInteger, 0, kSubtypeAutoInc),
                                           Field("Label", kFieldString, 20)},
                                .Description = "Made remotely"};
       x.Create("Fresh", spec);
       auto c = x.Open("Fresh");
       std::vector<uint8_t> row = NewRecordOf(*c);
       PutText(*c, row, 2, "first");
       c->AppendRecord(row.data(), true);
       // The same buffer is posted twice and the case never sets Id. A last value of 2 shows that
       // the table numbered the second row too.
       c->AppendRecord(row.data(), true);
       const std::string counts = std::to_string(c->TableRecordCount()) + " " +
                                  std::to_string(c->GetLastAutoIncValue()) + " " + c->TableDescription();
       c->CloseCursor(true);
       // The cursor is closed here, so the value has to come from the table's stored header and
       // not from the open table's state.
       return counts + " " + std::to_string(c->GetLastAutoIncValue());
     },
     "2 2 Made remotely 2"},
    {"verify",
     [](TCaseContext& x) {
       auto c = x.Cursor("Stock", true);
       std::vector<std::string> lines;
       c->SetLogCallback(&lines, LogLine);
       // The first flag asks for a verification only, and the fourth says that a log handler is
       // present, matching the callback set above.
       const bool sound = c->RepairTable(true, false, false, true, false);
       // The first line ends with the time of the run.
       const std::string first = lines.empty() ? std::string() : lines.front();
       // The text is cut at " at " to drop the time, which differs from run to run. Without a
       // match the whole line stays, and the comparison then shows it.
       return std::to_string(sound) + " " + std::to_string(lines.size()) + " " + first.substr(0, first.find(" at "));
     },
     "1 2 Verification of table Stock started"},
    {"empty table",
     [](TCaseContext& x) {
       auto c = x.Open("Stock", true);
       c->EmptyTable();
       return TCaseContext::Codes(*c);
     },
     "(0)"},
    {"rename and delete",
     [](TCaseContext& x) {
       // The temporary cursor goes at the end of the statement, so it no longer holds the table
       // when the next line opens it. The same holds for the delete two lines on.
       x.Cursor("Stock")->RenameTable("Moved");
       const std::string moved = TCaseContext::Codes(*x.Open("Moved"));
       x.Cursor("Moved")->DeleteTable();
       return moved + " " + std::to_string(ErrorCodeOf([&] { x.Open("Moved"); }));
     },
     "1 2 3 4 5 6 (6) 11010"},
};

class RemoteFormsTest : public ::testing::TestWithParam<TSide> {};

TEST_P(RemoteFormsTest, CursorCasesGiveTheSameAnswersOnBothSessions) {
  // The loop builds a new session, folder and, on the remote side, server for each case. EXPECT_EQ
  // lets the remaining cases run after a mismatch, and the trace names the one that differed.
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TSessionUnderTest under(GetParam());
    TCaseContext context(under);
    context.CreateStock();
    const std::string expected = c.expected;
    std::string answer;
    try {
      answer = c.run(context);
    } catch (const EIsamEngineError& error) {
      // An engine error becomes an answer of its own, so a case that raises is compared like the
      // others. Other exceptions are not caught and fail the test.
      answer = "raised " + std::to_string(error.ErrorCode);
    }
    EXPECT_EQ(answer, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteFormsTest, ::testing::Values(TSide::kLocal, TSide::kRemote),
                         [](const auto& info) { return info.param == TSide::kLocal ? "Local" : "Remote"; });

// ---------------------------------------------------------------- remote only

using testing::ParseItems;
using testing::TBytes;

// The reply's items, changed by `change`, in a new reply frame.
void Rewrite(TBytes& frame, const std::function<void(std::vector<TBytes>&)>& change) {
  // The first 10 bytes are the frame's header. The items come without their length prefixes, so a
  // change may shorten, grow or remove them; the prefixes are written again below from the new
  // sizes.
  std::vector<TBytes> items = ParseItems(frame.data() + 10, frame.size() - 10);
  change(items);
  std::vector<TBytes> framed;
  for (const TBytes& item : items) {
    TBytes with(4);
    platform::PutU32(with.data(), static_cast<uint32_t>(item.size()));
    with.insert(with.end(), item.begin(), item.end());
    framed.push_back(with);
  }
  // The 16-bit number at offset 4 is carried over from the original frame, so what differs is the
  // content of the items.
  frame = testing::ReplyFrame(platform::GetU16(frame.data() + 4), framed);
}

class RemoteCursorTest : public ::testing::Test {
 protected:
  void SetUp() override { Context.CreateStock(); }
  TTestEngineServer& Server() { return *Under.Server; }

  // Declared before Context, which keeps a reference to it; the order also means that the session
  // is connected when SetUp creates the table.
  TSessionUnderTest Under{TSide::kRemote};
  TCaseContext Context{Under};
};

TEST_F(RemoteCursorTest, ReadAheadServesABatchFromOneRequest) {
  auto c = Context.Open();
  c->RemoteState->ReadAhead = 4;
  c->SetToBegin();
  std::vector<uint8_t> row(c->RecordSize);
  // Counts are compared as differences because the fixture and the opening of the cursor may have
  // sent requests of their own.
  const int64_t before = Server().CountOf(kRequestGetNextRecord);
  std::string codes;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(c->GetNextRecord(row.data()), 0);
    codes += std::to_string(IntOf(*c, row, kCode));
  }
  EXPECT_EQ(Server().CountOf(kRequestGetNextRecord) - before, 1);
  // Another request in between goes from where the cursor stands, not
  // from where the server's cursor ran ahead to.
  ASSERT_EQ(c->GetPriorRecord(row.data()), 0);
  codes += std::to_string(IntOf(*c, row, kCode));
  ASSERT_EQ(c->GetNextRecord(row.data()), 0);
  codes += std::to_string(IntOf(*c, row, kCode));
  // The four batched rows give 1234. The prior request may bring 3, 2 and 1 at once although just
  // 3 was taken, so the next read has to start from 3 and give 4 again.
  EXPECT_EQ(codes, "123434");
  EXPECT_EQ(Server().CountOf(kRequestGetPriorRecord), 1);
  EXPECT_EQ(Server().CountOf(kRequestGetNextRecord) - before, 2);
  EXPECT_EQ(TCaseContext::Current(*c), "4 bravo #4");
}

TEST(RemoteFilters, ServersBefore30400AreSentTheLinkedForm) {
  // One version on either side of the change, each with its own session, because the form to send
  // depends on the server the session is connected to.
  for (const uint64_t version : {uint64_t{30300}, uint64_t{30400}}) {
    SCOPED_TRACE(version);
    TSessionUnderTest under(TSide::kRemote, version);
    TCaseContext context(under);
    context.CreateStock();
    std::vector<uint8_t> sent;
    // The hook sees each request before the server deals with it. It keeps the third item of the
    // filter request, the serialized tree, and returns nullopt to let the server answer as usual.
    under.Server->Extra = [&](const testing::TTestFrame& frame, testing::TTestConnection&) -> std::optional<TBytes> {
      if (frame.Code == kRequestAddExprFilter) sent = frame.Items().at(2);
      return std::nullopt;
    };
    auto c = context.Open();
    TFilter* filter = c->AddExprFilter(nullptr, "Amount > 15 and Name <> 'echo'", nullptr, true, nullptr, false,
                                       true, true, false, false);
    c->ActivateFilter(filter);
    // Amounts above 15 are codes 2 to 6, and excluding echo takes out 3. The server thus
    // understood the form it was sent.
    EXPECT_EQ(TCaseContext::Codes(*c), "2 4 5 6 (4)");
    std::vector<uint8_t> expected;
    // The conversion works on the tree it is given, so a copy is converted; otherwise the check of
    // the cursor's own tree below would look at the test's changes.
    TExpNode copy = CopyExpressionTree(filter->Expression.get());
    if (version < kServer30400) {
      ConvertToLinkedForm(copy.get());
      WriteLinkedExpressionTree(copy.get(), expected);
    } else {
      WriteExpressionTree(copy.get(), expected);
    }
    EXPECT_EQ(sent, expected);
    // The cursor's own tree stays in the argument form.
    EXPECT_EQ(filter->Expression->Kind, kBinaryNode);
  }
}

TEST_F(RemoteCursorTest, ARecordBlockWithoutABufferOnlyMovesTheCursor) {
  auto c = Context.Open();
  c->SetToBegin();
  // The count still limits the move when no buffer is given: four steps from the beginning stop on
  // code 4. A further five find two rows left, so the count becomes 2 with the end-of-table
  // result.
  int32_t count = 4;
  EXPECT_EQ(c->ReadRecordBlock(count, nullptr), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(TCaseContext::Current(*c), "4 bravo #4");
  count = 5;
  EXPECT_EQ(c->ReadRecordBlock(count, nullptr), kEndOfTable);
  EXPECT_EQ(count, 2);
}

// Every file name in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives names in no fixed order; sorting makes two listings comparable with
  // ==.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RemoteCursorTest, ARestructureIsOneRequestAndTouchesNoLocalPath) {
  // Both listings are taken before the restructure and compared after it, so a work file left in
  // the current or the private folder shows as a difference.
  const std::vector<std::string> here = FilesIn(std::filesystem::current_path());
  const std::vector<std::string> privateFiles = FilesIn(Under.Session.GetPrivateDir());
  TCaseContext::TDefinition definition = Context.DefinitionOf("Stock");
  definition.Fields[1].Length = 30;
  definition.Fields[2].Name = "Quantity";
  Context.Restructure("Stock", definition);
  EXPECT_EQ(Server().CountOf(kRequestRestructureTable), 1);
  EXPECT_EQ(Context.Shape("Stock"), "Code:6/0 Name:1/30 Quantity:6/0 Memo:3/0 ByName ByAmount ");
  // The server's folder keeps only the table, with no work files left.
  EXPECT_EQ(FilesIn(Under.Folder.Folder), (std::vector<std::string>{"Stock.BLB", "Stock.DAT", "Stock.IDX"}));
  EXPECT_EQ(FilesIn(std::filesystem::current_path()), here);
  EXPECT_EQ(FilesIn(Under.Session.GetPrivateDir()), privateFiles);
  // A restructure changes the table: it is not sent again after a lost
  // connection.
  Server().DropConnectionAt(kRequestRestructureTable, false);
  definition.Fields[1].Length = 20;
  EXPECT_EQ(ErrorCodeOf([&] { Context.Restructure("Stock", definition); }), kConnectionLost);
  // The earlier, successful restructure is one and the lost one is the second; a repeat after the
  // reconnect would make it three.
  EXPECT_EQ(Server().CountOf(kRequestRestructureTable), 2);
}

TEST_F(RemoteCursorTest, ACloneIsMadeByTheServerFromItsCursor) {
  auto c = Context.Open("Stock", true);
  // Taken after the source is open, so an unchanged count proves that the clone did not create or
  // open a cursor in the ordinary way.
  const int64_t created = Server().CountOf(kRequestCreateCursor);
  const int64_t opened = Server().CountOf(kRequestOpenCursor);
  c->SetToRecordNumber(4);
  std::unique_ptr<TDataCursor> clone = c->CloneCursor();
  EXPECT_EQ(Server().CountOf(kRequestCloneCursor), 1);
  EXPECT_EQ(Server().CountOf(kRequestCreateCursor), created);
  EXPECT_EQ(Server().CountOf(kRequestOpenCursor), opened);
  EXPECT_TRUE(clone->ExclusiveClone);
  EXPECT_EQ(TCaseContext::Current(*clone), "4 bravo #4");
  // Freeing the clone frees the server's clone, and the source goes on.
  clone.reset();
  EXPECT_EQ(TCaseContext::Current(*c), "4 bravo #4");
}

TEST_F(RemoteCursorTest, SteppingThroughManyRowsSendsFarFewerRequestsThanRows) {
  // With 500 rows per request, 100,000 rows take 200 requests, and one more may be needed to learn
  // that the table has ended. That is the bound of 201 checked below.
  constexpr int32_t kRows = 100'000;
  constexpr int32_t kBatch = 500;
  {
    // Filled on the server's folder directly: the remote path under test
    // is the reading.
    TDataSession local(false);
    TDataDirectory* database = local.OpenDataDirectory("Fill", Under.Folder.Folder, false);
    testing::TTableSpec spec{.Fields = {Field("N", kFieldInteger)}};
    spec.Fields[0].Number = 1;
    auto maker = std::make_unique<TDataCursor>(database);
    maker->StoreTableName("Many");
    maker->StoreExclusive(true);
    maker->CreateTable(0, 0, 1, 0, false, "", "", 512, 1, spec.Fields, 0, spec.Indexes, true, nullptr, {}, {},
                       false);
    maker->OpenCursor();
    std::vector<uint8_t> row = NewRecordOf(*maker);
    // One buffer is refilled for each row, and the append is told not to reposition, since nothing
    // reads from this cursor.
    for (int32_t n = 1; n <= kRows; ++n) {
      PutInt(*maker, row, 1, n);
      maker->AppendRecord(row.data(), false);
    }
    // The table was opened exclusively, so it has to be closed before the remote session opens it.
    // The local session itself ends with the block.
    maker->CloseCursor(true);
  }
  auto c = Context.Open("Many");
  c->RemoteState->ReadAhead = kBatch;
  const int64_t before = Server().CountOf(kRequestGetNextRecord);
  std::vector<uint8_t> row(c->RecordSize);
  int64_t sum = 0;
  int32_t rows = 0;
  const auto start = std::chrono::steady_clock::now();
  c->SetToBegin();
  while (c->GetNextRecord(row.data()) == 0) {
    sum += IntOf(*c, row, 1);
    ++rows;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t requests = Server().CountOf(kRequestGetNextRecord) - before;
  EXPECT_EQ(rows, kRows);
  // The sum catches a batch row skipped or delivered twice even if the number of rows happens to
  // fit. It is 5,000,050,000, more than 32 bits hold, hence the 64-bit total.
  EXPECT_EQ(sum, int64_t{kRows} * (kRows + 1) / 2);
  EXPECT_LE(requests, kRows / kBatch + 1);
  // The speed is printed and not checked, because it depends on the machine.
  std::printf("remote read-ahead: %d rows, %lld GETNEXTRECORD requests, %.0f rows/s (batch %d)\n", rows,
              static_cast<long long>(requests), rows / seconds, kBatch);
}

TEST_F(RemoteCursorTest, APostIsNeverSentTwiceAfterALostConnection) {
  auto c = Context.Open();
  Server().DropConnectionAt(kRequestAppendRecord, false);
  EXPECT_EQ(ErrorCodeOf([&] { TCaseContext::Append(*c, 9, "lost", 1); }), 11276);
  EXPECT_EQ(Server().CountOf(kRequestAppendRecord), 7);  // six rows of the fixture and this one
  // The server did carry it out; the next request connects again.
  EXPECT_EQ(TCaseContext::Codes(*c), "1 2 3 4 5 6 9 (7)");
}

TEST_F(RemoteCursorTest, AReadIsRepeatedOnceAfterALostConnection) {
  auto c = Context.Open();
  // Positioning changes nothing in the table, so the request may be sent again. The caller sees a
  // plain success, and the count of 2 is the lost request and its repeat.
  Server().DropConnectionAt(kRequestSetToRecNo, true);
  EXPECT_TRUE(c->SetToRecordNumber(2));
  EXPECT_EQ(Server().CountOf(kRequestSetToRecNo), 2);
  EXPECT_EQ(TCaseContext::Current(*c), "2 Alpha #2");
}

TEST_F(RemoteCursorTest, MalformedRepliesEndTheCallWithTheEngineError) {
  // A case names the request whose reply is changed, the change to its items, and the call that
  // must then end with 15002. The item numbers follow the reply layout of that request, so a
  // changed layout has to be followed here.
  struct Case {
    const char* name;
    uint16_t code;
    std::function<void(std::vector<TBytes>&)> change;
    std::function<void(TDataCursor&)> call;
  };
  auto next = [](TDataCursor& c) {
    std::vector<uint8_t> row(c.RecordSize);
    c.GetNextRecord(row.data());
  };
  const Case cases[] = {
      {"record shorter than the record size", kRequestGetNextRecord,
       [](std::vector<TBytes>& items) { items[11].pop_back(); }, next},
      {"batch without a group", kRequestGetNextRecord, [](std::vector<TBytes>& items) { items.clear(); }, next},
      {"negative record count", kRequestSetToBegin,
       [](std::vector<TBytes>& items) { platform::PutU32(items[2].data(), 0xFFFFFFFF); },
       [](TDataCursor& c) { c.SetToBegin(); }},
      {"key longer than any key", kRequestSetToEnd,
       [](std::vector<TBytes>& items) { items[7].assign(600, 1); }, [](TDataCursor& c) { c.SetToEnd(); }},
      {"more records than asked for", kRequestReadRecordBlock,
       [](std::vector<TBytes>& items) { platform::PutU32(items[11].data(), 50); },
       [](TDataCursor& c) {
         // Room for two rows only, while the changed reply claims 50: the count has to be compared
         // with what was asked before rows are copied.
         int32_t count = 2;
         std::vector<uint8_t> rows(2 * c.RecordSize);
         c.ReadRecordBlock(count, rows.data());
       }},
      {"index the table lacks", kRequestSetIndexName,
       [](std::vector<TBytes>& items) { items[0][0] = 17; }, [](TDataCursor& c) { c.SelectIndex("ByName"); }},
      {"blob data beyond the length asked", kRequestGetBlob,
       [](std::vector<TBytes>& items) {
         // Data and count are changed together, so the reply agrees with itself. It must be
         // refused by comparison with the 8 bytes asked for, which is also the size of the
         // destination.
         items[1].assign(64, 'x');
         platform::PutU32(items[2].data(), 64);
       },
       [](TDataCursor& c) {
         std::vector<uint8_t> row(c.RecordSize);
         c.SetToBegin();
         c.GetNextRecord(row.data());
         int32_t size = 0;
         int32_t count = 0;
         uint8_t into[8] = {};
         c.OpenBlob(kMemo, row.data(), false, size, false, false, 1);
         c.GetBlob(kMemo, row.data(), false, count, 8, into, 0);
       }},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    auto c = Context.Open();
    const uint16_t code = item.code;
    // The hook refers to this round's locals, so it is cleared before the round ends. Clearing it
    // also lets the cursor's own closing requests pass unchanged.
    Server().Tamper = [&](uint16_t request, TBytes& frame) {
      if (request == code) Rewrite(frame, item.change);
    };
    EXPECT_EQ(ErrorCodeOf([&] { item.call(*c); }), 15002);
    Server().Tamper = nullptr;
  }
}

TEST_F(RemoteCursorTest, AnOpenStateThatDoesNotDescribeATableIsRefused) {
  const std::pair<const char*, std::function<void(std::vector<TBytes>&)>> cases[] = {
      {"field out of its place", [](std::vector<TBytes>& items) { items[3].assign(items[3].size(), 0); }},
      {"header claims more fields",
       [](std::vector<TBytes>& items) {
         TDataFileHeader header = TDataFileHeader::DecodeFrom(items[2].data());
         // Four fields are described in the reply while the header now says 40. Decoding, changing
         // one number and encoding in place keeps the rest of the header valid, so the refusal is
         // due to that number.
         header.FieldCount = 40;
         header.EncodeTo(items[2].data());
       }},
      {"record size below the record header",
       [](std::vector<TBytes>& items) {
         TDataFileHeader header = TDataFileHeader::DecodeFrom(items[2].data());
         header.RecordSize = 3;
         header.EncodeTo(items[2].data());
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Server().Tamper = [&](uint16_t request, TBytes& frame) {
      if (request == kRequestOpenCursor) Rewrite(frame, change);
    };
    auto c = Context.Cursor("Stock");
    EXPECT_EQ(ErrorCodeOf([&] { c->OpenCursor(); }), 15002);
    // A refused open must leave the cursor closed, not half filled from the reply.
    EXPECT_FALSE(c->Open);
    Server().Tamper = nullptr;
  }
}

TEST_F(RemoteCursorTest, TraceLinesCarryNoPassword) {
  std::vector<std::string> lines;
  // Tracing is switched on before AddPassword so that a request carrying a password is among those
  // traced.
  Under.Session.RemoteTrace = true;
  Under.Session.SetTraceHandler(&lines, [](void* owner, const std::string& line) {
    static_cast<std::vector<std::string>*>(owner)->push_back(line);
  });
  Under.Session.AddPassword("hidden-word");
  auto c = Context.Open();
  TCaseContext::Codes(*c);
  // Without any lines the loop below would pass without having checked anything.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("hidden-word"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

// ---------------------------------------------------------------- the server's own progress

// What the server-progress slots saw; a percent slot raises the silent
// abort at `AbortAt`.
struct TServerProgressLog {
  std::vector<std::string> Lines;
  // No percent is negative, so the default lets every call through.
  int32_t AbortAt = -1;
};

bool ServerStep(void* owner, TDataCursor*, const std::string& text, int32_t value) {
  // The slot number leads the line, which puts the calls of all six slots into one list in the
  // order they came: "4 Step 1 50" is slot 4 with its text and number.
  static_cast<TServerProgressLog*>(owner)->Lines.push_back("4 " + text + " " + std::to_string(value));
  return true;
}
bool ServerMessage(void* owner, TDataCursor*, const std::string& text) {
  static_cast<TServerProgressLog*>(owner)->Lines.push_back("5 " + text);
  return true;
}
// The slots take plain function pointers and share one owner, so the slot number is fixed at
// compile time to tell the four apart in the log.
template <int Slot>
bool ServerPercent(void* owner, TDataCursor*, int32_t percent) {
  auto* log = static_cast<TServerProgressLog*>(owner);
  // Logged before the abort, so the cancelling call is itself the last line.
  log->Lines.push_back(std::to_string(Slot) + " " + std::to_string(percent));
  if (percent == log->AbortAt) platform::Abort();
  return true;
}

// The slots keep the log's address, so the log must outlive the cursor; the tests declare it first
// for that reason. The cursor may still be closed, because its remote state exists before the
// first open.
void InstallServerSlots(TDataCursor& c, TServerProgressLog& log) {
  TRemoteCursorState& state = *c.RemoteState;
  state.ServerStepSlot = {&log, ServerStep};
  state.ServerMessageSlot = {&log, ServerMessage};
  state.ServerPercentSlots = {{{&log, ServerPercent<7>}, {&log, ServerPercent<8>}, {&log, ServerPercent<11>},
                               {&log, ServerPercent<12>}}};
}

TEST_F(RemoteCursorTest, TheServersProgressMessagesReachTheCursorsSlots) {
  // Two steps give the percents 50 and 100. A step raises the text slot, the message slot and then
  // the four percent slots in order, which makes the twelve lines expected.
  Server().ServerProgressSteps = 2;
  TServerProgressLog log;
  auto c = Context.Cursor("Stock", true);
  InstallServerSlots(*c, log);
  EXPECT_TRUE(c->RepairTable(true, false, false, false, false));
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"4 Step 1 50", "5 Checked 1", "7 50", "8 50", "11 50", "12 50",
                                                 "4 Step 2 100", "5 Checked 2", "7 100", "8 100", "11 100",
                                                 "12 100"}));
  // Closing empties the percent slots; the text slots stay.
  c->OpenCursor();
  c->CloseCursor(true);
  log.Lines.clear();
  Server().ServerProgressSteps = 1;
  EXPECT_TRUE(c->RepairTable(true, false, false, false, false));
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"4 Step 1 100", "5 Checked 1"}));
}

TEST_F(RemoteCursorTest, ACancelFromAServerProgressSlotStopsTheRequest) {
  // With 100 steps the percent equals the step's number, so the abort at 3 comes early and leaves
  // the server plenty to stop short of.
  constexpr int kSteps = 100;
  Server().ServerProgressSteps = kSteps;
  TServerProgressLog log{.AbortAt = 3};
  auto c = Context.Cursor("Stock", true);
  InstallServerSlots(*c, log);
  EXPECT_THROW(c->RepairTable(false, false, false, false, false), platform::EAbort);
  // Nothing after the cancelling call reached the cursor, and the request
  // was not sent again.
  ASSERT_FALSE(log.Lines.empty());
  // Slot 7 is the first percent slot called in a step. It aborts at 3, so slot 8 must not be
  // called for the same step.
  EXPECT_EQ(log.Lines.back(), "7 3");
  EXPECT_EQ(std::count(log.Lines.begin(), log.Lines.end(), "8 3"), 0);
  EXPECT_FALSE(Under.Session.Connected);
  EXPECT_EQ(Server().CountOf(kRequestRepairTable), 1);
  // The server saw the connection go and stopped short of the end.
  for (int wait = 0; wait < 500 && !Server().ServerProgressStopped; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Server().ServerProgressStopped);
  EXPECT_LT(Server().ServerProgressSent, kSteps);
  // The next request connects again.
  Server().ServerProgressSteps = 0;
  EXPECT_EQ(TCaseContext::Codes(*Context.Open()), "1 2 3 4 5 6 (6)");
}

// ---------------------------------------------------------------- blob values and the server's version

// Edits a memo, appends a row with one, and reads both back; answers what
// was read.
std::string EditAndReadMemos(TCaseContext& x) {
  auto c = x.Open();
  std::vector<uint8_t> row(c->RecordSize);
  // Opens, reads and frees in one go, so no open value is left to answer a later read. The size
  // from OpenBlob decides how much is asked for.
  auto readMemo = [&](std::vector<uint8_t>& record) {
    int32_t size = 0;
    EXPECT_EQ(c->OpenBlob(kMemo, record.data(), true, size, false, false, 1), 0);
    std::string text(static_cast<size_t>(size), '\0');
    int32_t count = 0;
    EXPECT_EQ(c->GetBlob(kMemo, record.data(), false, count, size, reinterpret_cast<uint8_t*>(text.data()), 0), 0);
    EXPECT_EQ(c->FreeBlob(kMemo, record.data(), false, false), 0);
    return text.substr(0, static_cast<size_t>(count));
  };
  auto writeMemo = [&](std::vector<uint8_t>& record, const std::string& text, bool temporary) {
    int32_t size = 0;
    EXPECT_EQ(c->OpenBlob(kMemo, record.data(), true, size, temporary, false, 2), 0);
    // Emptying the value first keeps the tail of a longer one from staying: "shorter" written over
    // the 24 characters of the first memo would otherwise end in old text.
    EXPECT_EQ(c->TruncateBlob(kMemo, record.data(), false, 0), 0);
    EXPECT_EQ(c->PutBlob(kMemo, record.data(), false, static_cast<int32_t>(text.size()),
                         reinterpret_cast<const uint8_t*>(text.data()), 0),
              0);
  };
  // Editing takes the record as it stands, then its lock.
  auto lockRow = [&] {
    EXPECT_EQ(c->GetCurrentRecord(row.data(), false), 0);
    EXPECT_EQ(c->GetCurrentRecord(row.data(), true), 0);
  };
  // Record 2 gets a memo, then a shorter one.
  c->SetToRecordNumber(2);
  lockRow();
  writeMemo(row, "a memo of the second row", false);
  c->ModifyRecord(row.data(), true, true);
  // Freed after the post, so the next readMemo loads the value the table now holds. The lockRow
  // that follows reads the record again as it was posted.
  EXPECT_EQ(c->FreeBlob(kMemo, row.data(), false, false), 0);
  lockRow();
  std::string answer = readMemo(row);
  writeMemo(row, "shorter", false);
  c->ModifyRecord(row.data(), true, true);
  EXPECT_EQ(c->FreeBlob(kMemo, row.data(), false, false), 0);
  // A new row with a memo of its own.
  std::vector<uint8_t> added = TCaseContext::Row(*c, 7, "golf", 70);
  // The temporary flag is set for the new row, which is not in the table yet, and left out for
  // edits of a stored one.
  writeMemo(added, "the new row's memo", true);
  c->AppendRecord(added.data(), true);
  c->SetToRecordNumber(2);
  EXPECT_EQ(c->GetCurrentRecord(row.data(), false), 0);
  answer += "|" + readMemo(row);
  c->SetToEnd();
  // The last record in primary key order is code 7, the row just added.
  EXPECT_EQ(c->GetPriorRecord(row.data()), 0);
  return answer + "|" + readMemo(row) + "|" + TCaseContext::Codes(*c);
}

TEST(RemoteBlobValues, OldServersServeEveryStepAndNewOnesTakeWholeValues) {
  struct Case {
    uint64_t version;
    bool heldLocally;
  };
  // One version on either side of 31100, from which on the cursor holds its open values itself.
  const Case cases[] = {{30900, false}, {31100, true}};
  std::string local;
  {
    TSessionUnderTest under(TSide::kLocal);
    TCaseContext context(under);
    context.CreateStock();
    local = EditAndReadMemos(context);
  }
  // The local answer is pinned as text first, so both remote runs are compared with a known result
  // and not merely with each other.
  EXPECT_EQ(local, "a memo of the second row|shorter|the new row's memo|1 2 3 4 5 6 7 (7)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TSessionUnderTest under(TSide::kRemote, c.version);
    TCaseContext context(under);
    context.CreateStock();
    EXPECT_EQ(EditAndReadMemos(context), local);
    TTestEngineServer& server = *under.Server;
    // Reads are left out of this sum and checked on their own, since both kinds of server get
    // them.
    const int64_t steps = server.CountOf(kRequestOpenBlob) + server.CountOf(kRequestPutBlob) +
                          server.CountOf(kRequestTruncateBlob) + server.CountOf(kRequestFreeBlob) +
                          server.CountOf(kRequestGetBlobSize);
    if (c.heldLocally) {
      // Only the four opens of a stored value ask the server, each for
      // the whole value as one item.
      EXPECT_EQ(steps, 0);
      // The four are the three readMemo calls and the second write to record 2, which opens the
      // memo stored by the first. That first write finds no stored value, and the added row's memo
      // is new.
      EXPECT_EQ(server.CountOf(kRequestGetBlob), 4);
    } else {
      // Three writes of three steps, three reads with an open and a free, and two separate frees
      // make 17 calls; the bound leaves some room below that.
      EXPECT_GT(steps, 10);
    }
  }
}

TEST(RemoteBlobValues, AValueReplacedMeanwhileIsRefusedWhenLoaded) {
  TSessionUnderTest under(TSide::kRemote, 31100);
  TCaseContext context(under);
  context.CreateStock();
  auto reader = context.Open();
  auto writer = context.Open();
  std::vector<uint8_t> row(reader->RecordSize);
  std::vector<uint8_t> edit(writer->RecordSize);
  // The rounds store two different values in the same record. On the second the writer reads and
  // locks the record anew, while the reader keeps the copy it took after the first.
  for (const char* text : {"first", "second"}) {
    writer->SetToRecordNumber(1);
    ASSERT_EQ(writer->GetCurrentRecord(edit.data(), false), 0);
    ASSERT_EQ(writer->GetCurrentRecord(edit.data(), true), 0);
    int32_t size = 0;
    ASSERT_EQ(writer->OpenBlob(kMemo, edit.data(), true, size, true, false, 2), 0);
    // Six bytes both times: "first" goes with its closing zero and "second" without. Equal sizes
    // mean the size alone cannot show that the value was replaced.
    ASSERT_EQ(writer->PutBlob(kMemo, edit.data(), false, 6, reinterpret_cast<const uint8_t*>(text), 0), 0);
    writer->ModifyRecord(edit.data(), true, true);
    // The reader took the record between the two writes.
    if (std::string(text) == "first") {
      reader->SetToRecordNumber(1);
      ASSERT_EQ(reader->GetCurrentRecord(row.data(), false), 0);
    }
  }
  int32_t size = 0;
  // The reader's record still refers to the first value, so loading it has to fail instead of
  // giving the second. The failure arrives as a raised error, not as a result code.
  EXPECT_EQ(ErrorCodeOf([&] { reader->OpenBlob(kMemo, row.data(), true, size, false, false, 1); }), 8708);
}

}  // namespace
}  // namespace storage
