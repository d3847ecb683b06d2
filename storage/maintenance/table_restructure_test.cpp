/*
 * Runs whole restructures on a table of 59 rows on disk and checks what they leave behind: rows,
 * index order, loss reports, progress, the auto-increment value and the exact set of files. A
 * typical test takes the present layout from Current(), changes one part of it, hands it to
 * Restructure() and compares Rows() with Before, the snapshot that SetUp() took. Callbacks fill
 * Losses and Progress while the restructure runs, so they are read after it. One test copies an
 * in-memory table instead, and the last one forks children that are killed at chosen steps, after
 * which the parent opens the table and expects the same rows.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/files.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/maintenance/table_swap.h"

namespace storage {
namespace {

namespace fs = std::filesystem;
using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;
using testing::TTableSpec;

// Field numbers count from 1 while the descriptor vectors count from 0, so the descriptor of a
// field is found at Fields[kName - 1].
constexpr uint16_t kCode = 1, kName = 2, kMemo = 3, kTag = 4;
constexpr int kRows = 60;

// One row as the tests compare it, whatever the table's layout.
struct TRow {
  int32_t Code = 0;
  std::string Name;
  std::string Memo;
  int32_t Tag = 0;
  bool operator==(const TRow&) const = default;
};

// A table layout in the form RestructureTable takes it. Slot 0 of Indexes is the primary index and
// IndexCount counts the secondary ones only, so they fill slots 1 to IndexCount and a count of 0
// still leaves the primary index.
struct TDefinition {
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes;
  uint8_t IndexCount = 0;
};

// One report of the data-lost callback. The tests expect cause 1 with the index name for a row
// that a unique index refuses, cause 3 with the field name for a dropped field, and cause 4 with
// the field name for a value that was cut or did not fit.
struct TLoss {
  int32_t Cause;
  std::string Context;
};

// A table of a code, a name of 16 characters, a memo and an auto-increment
// tag; primary index on the code, secondary "ByName" on the name.
class TableRestructureTest : public TCursorTest {
 public:
  void SetUp() override {
    TCursorTest::SetUp();
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 16),
                                        Field("Memo", kFieldBlob, 0, kSubtypeMemo),
                                        Field("Tag", kFieldInteger, 0, kSubtypeAutoInc)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.IndexCount = 1;
    Create("T", spec);
    auto c = OpenCursor("T");
    for (int i = 1; i <= kRows; ++i) {
      auto row = NewRecord(*c);
      SetInt(*c, row, kCode, i);
      SetText(*c, row, kName, NameOf(i));
      // Rows 3, 6 and so on up to 60 get a memo, each of a different length, so that a blob cut
      // short or attached to the wrong row shows up in the comparison. Row 3 gets "memo " and 303
      // times 'd', which is 308 bytes; the other rows keep an empty memo.
      if (i % 3 == 0) {
        const std::string memo = "memo " + std::string(static_cast<size_t>(300 + i), static_cast<char>('a' + i % 26));
        int32_t size = 0;
        EXPECT_EQ(c->OpenBlob(kMemo, row.data(), false, size, true, false, 2), 0);
        EXPECT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                             reinterpret_cast<const uint8_t*>(memo.data()), 0),
                  0);
      }
      c->AppendRecord(row.data(), true);
    }
    // A deleted row leaves a gap that the copy closes.
    c.reset();
    c = OpenCursor("T");
    auto row = NewRecord(*c);
    // The first row in primary order is the one with code 1, so codes 2 to 60 remain and Before
    // holds 59 rows.
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(row.data()), 0);
    c->DeleteRecord(row.data(), false);
    c.reset();
    Before = Rows();
    LastAutoInc = OpenCursor("T")->GetLastAutoIncValue();
  }

  // Names up to 16 bytes; every fifth one has two-byte characters at its end.
  static std::string NameOf(int i) {
    // Without the two-byte characters a name is 14 bytes: 2 gives "Name2-abcdefgh". For 10 the
    // first 12 bytes "Name10-abcde" are kept and two characters of two bytes follow, at 12..13 and
    // 14..15, which makes 16 bytes and fills the field exactly. The number sits in front of the
    // part that is cut, so the names stay distinct.
    std::string name = "Name" + std::to_string(i) + "-abcdefghij";
    name.resize(14, 'x');
    if (i % 5 == 0) name = name.substr(0, 12) + "\xC3\xA9\xC3\xA9";
    return name;
  }

  // Reads the layout back from the table itself, so a test that restructures twice starts its
  // second change from the result of the first one.
  TDefinition Current() {
    auto c = OpenCursor("T");
    TDefinition d;
    for (int i = 1; i <= c->TableFieldCount(); ++i) {
      TFieldDescriptor f;
      c->CopyTableFieldDesc(static_cast<uint16_t>(i), f);
      d.Fields.push_back(f);
    }
    // Sized to all slots at once, so that tests can fill a further slot such as Indexes[2] without
    // growing the vector.
    d.Indexes.resize(kIndexSlotCount);
    d.IndexCount = static_cast<uint8_t>(c->GetIndexCount());
    // The bound is inclusive because slot 0, the primary index, is not part of the count.
    for (int s = 0; s <= d.IndexCount; ++s) c->GetIndexDesc(static_cast<uint8_t>(s), d.Indexes[static_cast<size_t>(s)]);
    // An internal primary index was not asked for by a definition, so its slot goes back empty
    // instead of turning into a declared key.
    if (c->IsPrimaryIndexInternal()) d.Indexes[0] = TIndexDescriptor{};
    c->GetIndexDesc(kSysTextSlot, d.Indexes[kSysTextSlot]);
    return d;
  }

  // Runs one restructure on "T" and records its callbacks. Losses and Progress are appended to and
  // not cleared here, so after two calls in a test they hold the reports of both. A lastAutoInc of
  // -1 keeps the table's present value, and without onLoss the callback leaves both flags as it
  // got them.
  void Restructure(TDefinition d, bool discardBackups = true, int32_t lastAutoInc = -1,
                   std::function<void(TLoss, bool&, bool&)> onLoss = {}) {
    auto c = NewCursor("T", true);
    // The lambda captures nothing and reaches the fixture through the owner pointer, so the
    // fixture has to outlive the call.
    c->SetDataLostCallback(this, [](void* owner, TDataCursor*, int32_t cause, const std::string& context,
                                    bool& proceed, bool& stop) -> int32_t {
      auto* self = static_cast<TableRestructureTest*>(owner);
      self->Losses.push_back({cause, context});
      if (self->OnLoss) self->OnLoss({cause, context}, proceed, stop);
      return 1;
    });
    c->SetRestructureProgressCallback(this, [](void* owner, TDataCursor*, int32_t percent) {
      static_cast<TableRestructureTest*>(owner)->Progress.push_back(percent);
      return true;
    });
    OnLoss = std::move(onLoss);
    // The last two flags go with the callbacks: both are true here because both are set, while the
    // tests that set only one of them pass true for that one alone.
    c->RestructureTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(d.Fields.size()), d.Fields,
                        d.IndexCount, d.Indexes, true, lastAutoInc, nullptr, {}, {}, discardBackups, true, true);
    EXPECT_FALSE(c->Open);
  }

  // Every row in primary order, read by field name.
  std::vector<TRow> Rows(const std::string& index = {}) {
    auto c = OpenCursor("T");
    if (!index.empty()) c->SelectIndex(index);
    std::vector<TRow> rows;
    std::vector<uint8_t> buffer(c->RecordSize);
    c->SetToBegin();
    while (c->GetNextRecord(buffer.data()) == 0) {
      TRow row;
      // Looks the field up by name on each use because a restructure may have moved, renamed or
      // dropped it.
      auto field = [&](const char* name) {
        TFieldDescriptor d;
        for (int i = 1; i <= c->TableFieldCount(); ++i) {
          c->CopyTableFieldDesc(static_cast<uint16_t>(i), d);
          if (SameNameIgnoringCase(d.Name, name)) return static_cast<uint16_t>(i);
        }
        // Field numbers start at 1, so 0 stands for a field that is not there. Its member in TRow
        // then keeps the default, which makes a table without a memo field compare equal to rows
        // whose memos were cleared.
        return uint16_t{0};
      };
      if (uint16_t f = field("Code")) row.Code = GetInt(*c, buffer, f);
      if (uint16_t f = field("Name")) row.Name = GetText(*c, buffer, f);
      if (uint16_t f = field("Tag")) row.Tag = GetInt(*c, buffer, f);
      if (uint16_t f = field("Memo")) {
        TFieldDescriptor d;
        c->CopyTableFieldDesc(f, d);
        std::vector<uint8_t> memo;
        if (c->ReadWholeBlob(d, buffer.data(), memo)) row.Memo.assign(memo.begin(), memo.end());
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The verify's own answer, its log shown when it is not sound.
  bool VerifiesClean() {
    std::vector<std::string> log;
    auto c = NewCursor("T", true);
    c->SetLogCallback(&log, [](void* owner, TDataCursor*, const std::string& line) {
      static_cast<std::vector<std::string>*>(owner)->push_back(line);
      return true;
    });
    const bool sound = c->RepairTable(true, false, false, true, false);
    if (!sound)
      for (const std::string& line : log) ADD_FAILURE() << line;
    return sound;
  }

  // A directory is listed in no fixed order, so the names are sorted, and the lists the tests
  // expect have to be in alphabetical order too.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder.Folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<TRow> Before;
  int32_t LastAutoInc = 0;
  std::vector<TLoss> Losses;
  std::vector<int32_t> Progress;
  std::function<void(TLoss, bool&, bool&)> OnLoss;
};

TEST_F(TableRestructureTest, WideningAStringKeepsEveryRowBlobAndTheAutoIncrementValue) {
  TDefinition d = Current();
  d.Fields[kName - 1].Length = 40;
  Restructure(d);
  EXPECT_EQ(Rows(), Before);
  EXPECT_EQ(Rows("ByName").size(), Before.size());
  EXPECT_TRUE(Losses.empty());
  EXPECT_EQ(Progress.back(), 100);
  auto c = OpenCursor("T");
  TFieldDescriptor name;
  c->CopyTableFieldDesc(kName, name);
  EXPECT_EQ(name.Length, 40);
  EXPECT_EQ(c->GetLastAutoIncValue(), LastAutoInc);
  c.reset();
  EXPECT_TRUE(VerifiesClean());
  // No .DBK, .IBK or .BBK is left because Restructure() discards the backups by default.
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"}));
}

TEST_F(TableRestructureTest, NarrowingReportsEveryCutValueAndCutsOnACharacterBoundary) {
  TDefinition d = Current();
  // A cut at 13 bytes would split the first two-byte character of every fifth name, which takes
  // bytes 12 and 13. Such a name has to end at 12 bytes, while the 14-byte names keep 13.
  d.Fields[kName - 1].Length = 13;
  d.IndexCount = 0;  // names cut to 13 bytes may collide
  Restructure(d);
  int cut = 0;
  // Names are 14 or 16 bytes long, so each of the 59 rows loses something and is expected to
  // report it exactly once.
  for (const TRow& row : Before) cut += row.Name.size() > 13 ? 1 : 0;
  ASSERT_GT(cut, 0);
  EXPECT_EQ(Losses.size(), static_cast<size_t>(cut));
  for (const TLoss& loss : Losses) {
    EXPECT_EQ(loss.Cause, 4);
    EXPECT_EQ(loss.Context, "Name");
  }
  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), Before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(Before[i].Name);
    // "...\xC3\xA9\xC3\xA9" at 12..15 keeps only its first whole character.
    const size_t keep = Before[i].Code % 5 == 0 ? 12 : std::min<size_t>(13, Before[i].Name.size());
    EXPECT_EQ(after[i].Name, Before[i].Name.substr(0, keep));
    EXPECT_EQ(after[i].Memo, Before[i].Memo);
  }
  EXPECT_TRUE(VerifiesClean());
}

TEST_F(TableRestructureTest, IntegersThatDoNotFitTheirNewTypeAreReported) {
  {
    auto c = OpenCursor("T");
    std::vector<uint8_t> row(c->RecordSize);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(row.data()), 0);
    // 70000 is above 32767, the largest 16-bit signed value, while the other codes, 3 to 60, fit.
    // That gives exactly one report.
    SetInt(*c, row, kCode, 70000);
    c->ModifyRecord(row.data(), true, false);
  }
  TDefinition d = Current();
  d.Fields[kCode - 1].Type = kFieldSmallInt;
  Restructure(d);
  ASSERT_EQ(Losses.size(), 1u);
  EXPECT_EQ(Losses[0].Cause, 4);
  EXPECT_EQ(Losses[0].Context, "Code");
  // The row itself stays in the table; only its value could not be carried over.
  EXPECT_EQ(Rows().size(), Before.size());
}

TEST_F(TableRestructureTest, ChangingThePrimaryIndexKeepsEverything) {
  TDefinition d = Current();
  // Name becomes the primary key, Code a secondary index.
  std::swap(d.Indexes[0], d.Indexes[1]);
  // After the swap the old "ByName" descriptor sits in the primary slot, where the index has no
  // name and has to be unique. The names from NameOf() are distinct, so no row is refused.
  d.Indexes[0].Name.clear();
  d.Indexes[0].Unique = true;
  d.Indexes[1].Name = "ByCode";
  d.Indexes[1].Unique = false;
  Restructure(d, false);
  std::vector<TRow> byName = Before;
  // Compares bytes, which is the order the new primary index is expected to give.
  std::sort(byName.begin(), byName.end(), [](const TRow& a, const TRow& b) { return a.Name < b.Name; });
  EXPECT_EQ(Rows(), byName);
  EXPECT_EQ(Rows("ByCode"), Before);
  EXPECT_TRUE(Losses.empty());
  EXPECT_EQ(OpenCursor("T")->GetLastAutoIncValue(), LastAutoInc);
  EXPECT_TRUE(VerifiesClean());
  // Only the index file changed, and its old copy stays as the backup.
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IBK", "T.IDX"}));
}

TEST_F(TableRestructureTest, ANewUniqueIndexOverDuplicatesCopiesAndDropsTheLaterDuplicates) {
  {
    auto c = OpenCursor("T");
    std::vector<uint8_t> row(c->RecordSize);
    c->SetToBegin();
    // Gives the first three rows the same name. The unique index takes one of them and refuses
    // two, so two losses are reported and 57 of the 59 rows remain.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(c->GetNextRecord(row.data()), 0);
      SetText(*c, row, kName, "Same");
      c->ModifyRecord(row.data(), true, false);
    }
  }
  TDefinition d = Current();
  d.Indexes[1].Unique = true;
  Restructure(d, false);
  ASSERT_EQ(Losses.size(), 2u);
  for (const TLoss& loss : Losses) {
    EXPECT_EQ(loss.Cause, 1);
    EXPECT_EQ(loss.Context, "ByName");
  }
  EXPECT_EQ(Rows().size(), Before.size() - 2);
  EXPECT_TRUE(VerifiesClean());
  // The copying way: all three old files stay as backups.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"T.BBK", "T.BLB", "T.DAT", "T.DBK", "T.IBK", "T.IDX"}));
}

// Indexes added to a filled table are loaded from their sorted keys: of
// three levels, compressed or not, descending, with case-blind keys, they
// read in the order of their keys, find every row and verify clean.
TEST_F(TableRestructureTest, IndexesAddedToAFilledTableReadInKeyOrderAndFindEveryRow) {
  TDefinition d = Current();
  // The names added below reach 187 bytes: 4 letters, up to 4 digits and 120 to 179 filler
  // letters. The secondary index is dropped here so that the later restructure has to load both
  // indexes from rows already present.
  d.Fields[kName - 1].Length = 200;
  d.IndexCount = 0;
  Restructure(d);
  std::vector<std::string> names;
  for (const TRow& row : Before) names.push_back(row.Name);
  {
    auto c = OpenCursor("T");
    for (int i = 0; i < 1500; ++i) {
      auto row = NewRecord(*c);
      SetInt(*c, row, kCode, 1000 + i);
      // 7919 has no factor in common with 1500, so the product modulo 1500 runs through each
      // number from 0 to 1499 once, in scattered order: 0, 419, 838 and so on. A letter follows
      // the digits, so no two names are equal, as the unique index requires, and the keys do not
      // arrive sorted.
      std::string name = std::string(i % 2 == 0 ? "file" : "FILE") + std::to_string((i * 7919) % 1500);
      name += std::string(static_cast<size_t>(120 + i % 60), static_cast<char>('a' + i % 26));
      SetText(*c, row, kName, name);
      names.push_back(name);
      c->AppendRecord(row.data(), false);
    }
  }
  // Taken after the rows were added, because Before no longer describes the table; it holds 1559
  // rows in the order of their codes.
  const std::vector<TRow> all = Rows();
  d = Current();
  d.IndexCount = 2;
  // Starts from an empty descriptor, so nothing read from the old slot carries over into the new
  // index.
  d.Indexes[1] = TIndexDescriptor{};
  d.Indexes[1].Name = "ByName";
  d.Indexes[1].FieldNumbers[0] = kName;
  d.Indexes[1].CaseInsensitive = true;
  d.Indexes[1].Compression = kCompressFull;
  d.Indexes[2] = TIndexDescriptor{};
  d.Indexes[2].Name = "ByNameDown";
  d.Indexes[2].FieldNumbers[0] = kName;
  d.Indexes[2].Unique = true;
  d.Indexes[2].Descending = true;
  Restructure(d);
  EXPECT_TRUE(Losses.empty());
  EXPECT_EQ(Rows(), all);

  const auto upper = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  // Pairs each upper-cased name with its code, because the codes tell exactly which record the
  // index returned at each place.
  std::vector<std::pair<std::string, int32_t>> caseBlind;
  for (const TRow& row : all) caseBlind.emplace_back(upper(row.Name), row.Code);
  // Equal case-blind names keep the order of their records.
  std::stable_sort(caseBlind.begin(), caseBlind.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int32_t> expected, read;
  for (const auto& [name, code] : caseBlind) expected.push_back(code);
  for (const TRow& row : Rows("ByName")) read.push_back(row.Code);
  EXPECT_EQ(read, expected);
  std::vector<std::string> down;
  for (const TRow& row : Rows("ByNameDown")) down.push_back(row.Name);
  // names has collected the names of the old rows and the added ones, so sorted downwards it is
  // the full expected content of the descending index.
  std::sort(names.begin(), names.end(), std::greater<>());
  EXPECT_EQ(down, names);

  auto c = OpenCursor("T");
  c->SelectIndex("ByNameDown");
  std::vector<uint8_t> wanted(c->RecordSize), found(c->RecordSize);
  // Every 37th of the 1559 names is looked up, 43 in all, which spreads the searches from the
  // first key to nearly the last.
  for (size_t i = 0; i < names.size(); i += 37) {
    SCOPED_TRACE(names[i]);
    wanted = NewRecord(*c);
    SetText(*c, wanted, kName, names[i]);
    ASSERT_TRUE(c->Find(false, wanted.data(), 1, false, 0, found.data()));
    EXPECT_EQ(GetText(*c, found, kName), names[i]);
  }
  c.reset();
  EXPECT_TRUE(VerifiesClean());
}

TEST_F(TableRestructureTest, AddingAndDroppingFields) {
  TDefinition d = Current();
  TFieldDescriptor added = Field("Extra", kFieldString, 8);
  // The old fields have the numbers 1 to 4, so 9 matches none of them. The table numbers its
  // fields by position, which is why the new field comes back as number 4 below.
  added.Number = 9;
  added.DefaultValue = "none";
  // Removing the memo moves Tag from third place after Name to second, while Code and Name keep
  // their places, so the index definitions still point at the right fields.
  d.Fields.erase(d.Fields.begin() + (kMemo - 1));
  d.Fields.push_back(added);
  int asked = 0;
  Restructure(d, true, -1, [&](TLoss loss, bool&, bool& stop) {
    EXPECT_EQ(loss.Cause, 3);
    EXPECT_EQ(loss.Context, "Memo");
    // The first report leaves stop false and the second sets it. From then on the handler is not
    // called again, but the copy goes on, since proceed was not touched: asked stays 2 and all
    // rows arrive.
    stop = ++asked == 2;
  });
  EXPECT_EQ(asked, 2);
  auto c = OpenCursor("T");
  ASSERT_EQ(c->TableFieldCount(), 4);
  TFieldDescriptor extra;
  c->CopyTableFieldDesc(4, extra);
  EXPECT_EQ(extra.Name, "Extra");
  EXPECT_EQ(extra.Number, 4);
  std::vector<uint8_t> row(c->RecordSize);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(row.data()), 0);
  // Rows that existed before the field did are filled with its default value.
  EXPECT_EQ(GetText(*c, row, 4), "none");
  c.reset();
  std::vector<TRow> expected = Before;
  for (TRow& r : expected) r.Memo.clear();
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(Rows("ByName").size(), Before.size());
  EXPECT_TRUE(VerifiesClean());
  // With its only blob field gone, the table has no blob file any more.
  EXPECT_FALSE(fs::exists(Folder.Folder + "T.BLB"));
}

TEST_F(TableRestructureTest, PathsByWhatChanged) {
  // A new name only: descriptors, no backup, no record visited.
  TDefinition d = Current();
  // Names are kept in the descriptors and not in the records, so neither the backup files nor the
  // progress of a record pass may appear, even though backups are asked for.
  d.Fields[kName - 1].Name = "Title";
  Restructure(d, false);
  EXPECT_TRUE(Progress.size() <= 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"}));
  auto c = OpenCursor("T");
  TFieldDescriptor title;
  c->CopyTableFieldDesc(kName, title);
  EXPECT_EQ(title.Name, "Title");
  c.reset();

  // A dropped secondary index: the index file alone.
  d = Current();
  d.IndexCount = 0;
  Restructure(d, false);
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IBK", "T.IDX"}));
  EXPECT_EQ(OpenCursor("T")->GetIndexCount(), 0);
  EXPECT_TRUE(VerifiesClean());
}

// Without crashSafe an index rebuilt in place on disk takes no step of the
// swap (no copy, no marker, no flushes), unless a data-lost handler could
// stop it halfway; every way the rows and the index read as before and
// the table verifies clean.
TEST_F(TableRestructureTest, AnIndexRebuiltWithoutCrashSafetyTakesNoSwapStepUnlessItCouldBeStopped) {
  // Static because the probe below captures nothing and gets no owner pointer. It keeps its
  // contents between rounds and is cleared before each one.
  static std::vector<std::string> steps;
  struct TCase {
    bool CrashSafe;
    bool DataLostHandler;
    bool Guarded;
  };
  // One list serves the case-blind rounds and the other one: two of these names first differ at a
  // digit or at the dash after the number, so folding the case does not change their order.
  const std::vector<std::string> names = [&] {
    std::vector<std::string> sorted;
    for (const TRow& row : Before) sorted.push_back(row.Name);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  int round = 0;
  // The members are CrashSafe, DataLostHandler and Guarded. Either of the first two is enough to
  // bring in the swap steps; only with both false are none expected.
  for (const TCase& k : {TCase{true, false, true}, TCase{false, true, true}, TCase{false, false, false}}) {
    SCOPED_TRACE(round);
    TDefinition d = Current();
    // Gives true, false, true over the three rounds, so the definition differs from the one the
    // round before left in the table.
    d.Indexes[1].CaseInsensitive = round++ % 2 == 0;  // a changed index each time: rebuilt in place
    steps.clear();
    SetSwapStepProbe([](const char* step) { steps.emplace_back(step); });
    {
      auto c = NewCursor("T", true);
      if (k.DataLostHandler)
        c->SetDataLostCallback(this, [](void*, TDataCursor*, int32_t, const std::string&, bool&, bool&) -> int32_t {
          return 1;
        });
      c->RestructureTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(d.Fields.size()), d.Fields,
                          d.IndexCount, d.Indexes, true, -1, nullptr, {}, {}, true, false, k.DataLostHandler,
                          k.CrashSafe);
    }
    SetSwapStepProbe(nullptr);
    EXPECT_EQ(!steps.empty(), k.Guarded);
    EXPECT_EQ(Files(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"}));
    EXPECT_EQ(Rows(), Before);
    std::vector<std::string> byName;
    for (const TRow& row : Rows("ByName")) byName.push_back(row.Name);
    EXPECT_EQ(byName, names);
    EXPECT_TRUE(VerifiesClean());
  }
}

TEST_F(TableRestructureTest, AutoIncrementValueArgument) {
  TDefinition d = Current();
  // -1 keeps the value, and a number below it is refused with this error.
  EXPECT_EQ(ErrorCodeOf([&] { Restructure(d, true, -2); }), 9492);
  d.Fields[kName - 1].Length = 20;
  // A value of its own replaces the one in the table, here along with a change of length.
  Restructure(d, true, 1000);
  EXPECT_EQ(OpenCursor("T")->GetLastAutoIncValue(), 1000);
}

TEST_F(TableRestructureTest, AStopLeavesTheOldTableAndNoTemporaryFiles) {
  const std::vector<std::string> files = Files();
  TDefinition d = Current();
  d.Fields.pop_back();  // each row reports the dropped tag
  // With proceed set to false at the first report the copy is given up, and neither the rows nor
  // the folder may show a trace of it.
  Restructure(d, true, -1, [](TLoss, bool& proceed, bool&) { proceed = false; });
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(Rows(), Before);

  // In the index rebuild the index file is put back.
  d = Current();
  TIndexDescriptor added = d.Indexes[1];
  added.Name = "ByName2";
  d.Indexes[2] = added;
  d.IndexCount = 2;
  // This handler changes neither flag, so the rebuild runs to its end and the table has two
  // secondary indexes.
  Restructure(d, true, -1, [](TLoss, bool&, bool&) {});
  EXPECT_EQ(OpenCursor("T")->GetIndexCount(), 2);
  EXPECT_TRUE(VerifiesClean());
}

TEST_F(TableRestructureTest, AnInMemoryTableIsCopiedInMemory) {
  TDataDirectory* memory = Session.OpenDataDirectory("Memory", "", false);
  TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 8)}};
  spec.Fields[0].Number = 1;
  spec.Fields[1].Number = 2;
  spec.Indexes[0].FieldNumbers[0] = 1;
  {
    TDataCursor create(memory);
    create.StoreTableName("M");
    create.StoreInMemory(true);
    create.StoreExclusive(true);
    create.CreateTable(0, 0, 1, 0, false, "", "", 512, 2, spec.Fields, 0, spec.Indexes, true, nullptr, {}, {}, false);
  }
  auto open = [&](bool exclusive) {
    auto c = std::make_unique<TDataCursor>(memory);
    c->StoreTableName("M");
    c->StoreInMemory(true);
    c->StoreExclusive(exclusive);
    return c;
  };
  {
    auto c = open(false);
    c->OpenCursor();
    for (int i = 1; i <= 5; ++i) {
      auto row = NewRecord(*c);
      SetInt(*c, row, 1, i);
      SetText(*c, row, 2, "Name" + std::to_string(i));
      c->AppendRecord(row.data(), true);
    }
  }
  std::vector<TFieldDescriptor> fields = spec.Fields;
  // "Name1" to "Name5" are 5 bytes long and are cut to "Name", which gives one report for each of
  // the five rows.
  fields[1].Length = 4;
  std::vector<TIndexDescriptor> indexes = spec.Indexes;
  auto c = open(true);
  c->SetDataLostCallback(this, [](void* owner, TDataCursor*, int32_t cause, const std::string& context, bool&,
                                  bool&) -> int32_t {
    static_cast<TableRestructureTest*>(owner)->Losses.push_back({cause, context});
    return 1;
  });
  c->RestructureTable(0, 0, 1, 0, false, "", "", 512, 2, fields, 0, indexes, true, -1, nullptr, {}, {}, false, false,
                      true);
  EXPECT_EQ(Losses.size(), 5u);
  // The assignment destroys the exclusive cursor, and only then does the next line open the table
  // in shared mode.
  c = open(false);
  c->OpenCursor();
  EXPECT_EQ(c->TableRecordCount(), 5);
  std::vector<uint8_t> row(c->RecordSize);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(row.data()), 0);
  EXPECT_EQ(GetText(*c, row, 2), "Name");
  c.reset();
  // The copy was built under the temporary table name, which must be free again afterwards.
  EXPECT_FALSE(memory->TableExists(std::string("M") + TTableSwap::kTempSuffix, true));
}

// ---------------------------------------------------------------- crashes

const char* gKillAt = nullptr;
// Counts the passes through the chosen step that are left before the kill: 3 with "old file aside"
// lets two old files move and strikes after the third.
int gKillCount = 0;

// The count goes down only when the step's name matches, as the conditions are tested from left to
// right. SIGKILL cannot be caught, so no destructor or cleanup runs, just as in a real crash.
void KillAtProbe(const char* step) {
  if (gKillAt != nullptr && std::strcmp(step, gKillAt) == 0 && --gKillCount == 0) ::kill(::getpid(), SIGKILL);
}

TEST_F(TableRestructureTest, AProcessKilledAnywhereInARestructureLeavesATableThatOpensAndVerifies) {
  struct TCase {
    const char* Name;
    bool IndexOnly;  // a new secondary index instead of a wider name
    const char* Step;  // a swap step, or null for the middle of the record pass
    int Count;
  };
  // The table has a data, an index and a blob file, moved in that order, so "old file aside" comes
  // three times. The cases share one table, and each starts from what the recovery of the case
  // before left.
  const TCase cases[] = {
      {"during the copy", false, nullptr, 1},
      {"new files complete", false, "new files complete", 1},
      {"marker written", false, "marker written", 1},
      {"first old file aside", false, "old file aside", 1},
      {"all old files aside", false, "old file aside", 3},
      {"first new file in", false, "new file in", 1},
      {"second new file in", false, "new file in", 2},
      {"files swapped", false, "files swapped", 1},
      {"marker removed", false, "marker removed", 1},
      {"index copy complete", true, "index copy complete", 1},
      {"during the index rebuild", true, nullptr, 1},
      {"index marker removed", true, "marker removed", 1},
  };
  const std::vector<std::string> files = Files();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDefinition d = Current();
    if (c.IndexOnly) {
      TIndexDescriptor added = d.Indexes[1];
      // Some interrupted rebuilds may have kept their new index, so the name is made from the
      // present count: "ByName2" while there is one secondary index, "ByName3" with two.
      added.Name = "ByName" + std::to_string(d.IndexCount + 1);
      d.Indexes[static_cast<size_t>(++d.IndexCount)] = added;
    } else {
      // One more than the present length is a real change whether or not the case before ended
      // with the wider table.
      d.Fields[kName - 1].Length = static_cast<uint8_t>(d.Fields[kName - 1].Length + 1);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child sets its own copies of these globals; in the parent gKillAt stays null and no
      // probe is installed.
      gKillAt = c.Step;
      gKillCount = c.Count;
      SetSwapStepProbe(KillAtProbe);
      auto cursor = NewCursor("T", true);
      cursor->SetRestructureProgressCallback(nullptr, [](void*, TDataCursor*, int32_t percent) {
        // Cases without a step die here, at the first progress report of 50 percent or more, which
        // is in the middle of the record pass.
        if (gKillAt == nullptr && percent >= 50) ::kill(::getpid(), SIGKILL);
        return true;
      });
      cursor->RestructureTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(d.Fields.size()), d.Fields,
                               d.IndexCount, d.Indexes, true, -1, nullptr, {}, {}, true, true, false);
      // Ends the child at once, so that it never returns into the test runner and reports results
      // a second time. Its exit code 3 fails the parent's check for a death by SIGKILL.
      platform::OsExitNow(3);  // the kill point was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit " << WEXITSTATUS(status);
    // Opening the table runs the recovery. The old and the new layout hold the same rows here, so
    // the check is valid whichever of them the recovery settles on.
    EXPECT_EQ(Rows(), Before);
    EXPECT_TRUE(VerifiesClean());
    EXPECT_EQ(Files(), files);
  }
}

}  // namespace
}  // namespace storage
