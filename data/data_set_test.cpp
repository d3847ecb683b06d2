/*
 * Checks the dataset's contract through an in-memory dataset of five rows: movement, event order,
 * editing, bookmarks, computed fields, blobs and filters. The fixture defines the fields and
 * appends the rows before a test body runs, so the bodies start from an open, filled dataset.
 * Several tests are tables of cases run on one dataset, where a case begins in the state the one
 * before it left, so reordering them changes the expected results. A data source with a sized link
 * is attached where the record window could affect movement. The lookup tests add a second dataset
 * of volumes that must be filled before the first one reads from it.
 */
#include "data/data_set.h"

#include <gtest/gtest.h>

#include "data/data_source.h"
#include "data/memory_dataset.h"
#include "data/memory_dataset_testing.h"

namespace data {
namespace {

// Expected values below are worked out from this table: the volumes run 2, 2, 1, so drives read
// "CCDD-" when VOL3 has no match, and a size limit of 25 keeps the last three rows. Changing a row
// means reworking those results.
const std::vector<TFileRowForTest> kFiveRows = {
    {"A.TXT", "VOL1", 10}, {"B.TXT", "VOL1", 20}, {"C.TXT", "VOL2", 30}, {"D.TXT", "VOL2", 40}, {"E.TXT", "VOL3", 50}};

// A control's link that asks for a window of `rows` records.
class TWindowLink : public TDataLink {
 public:
  // No source is attached yet, so this just stores the count, raised to at least 1. The dataset
  // hears of the window later, when SetDataSource adds the link to its source.
  explicit TWindowLink(int rows) { SetBufferCount(rows); }
};

// GoogleTest builds a new fixture for each test, so a test may delete rows, close the dataset or
// make it read-only without disturbing the next one.
class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineFileFields(ds);
    AppendFileRows(ds, kFiveRows);
  }
  std::string Name() { return ds.FieldByName("FileName").AsString(); }
  std::vector<std::string> log;  // outlives the dataset's handlers
  TMemoryDataSet ds;
};

TEST_F(DataSetTest, MovesThroughTheRowsWithAnyWindowSize) {
  // The sizes cover a single-record window, windows smaller than the table, and one larger than
  // it. The link is declared after the source and so destroyed first, which lets it unregister
  // from a live source before the next round.
  for (int window : {1, 2, 3, 7}) {
    SCOPED_TRACE(window);
    TDataSource source(&ds);
    TWindowLink link(window);
    link.SetDataSource(&source);
    ds.First();
    EXPECT_TRUE(ds.Bof());
    std::string forward, backward;
    // Row E is in the result, so arriving on the last row does not yet set Eof; it takes one more
    // Next that finds no row.
    for (; !ds.Eof(); ds.Next()) forward += Name().substr(0, 1) + std::to_string(ds.RecNo());
    EXPECT_EQ(forward, "A1B2C3D4E5");
    EXPECT_EQ(Name(), "E.TXT");  // Next at the end stays on the last row
    // The same holds backwards: A is collected too, and Bof becomes true just when Prior fails to
    // move off the first row.
    for (ds.Last(); !ds.Bof(); ds.Prior()) backward += Name().substr(0, 1);
    EXPECT_EQ(backward, "EDCBA");
    EXPECT_LE(link.RecordCount(), window);
    // A window of 7 over five rows reports 5 records, while windows of 1, 2 and 3 are full.
    EXPECT_EQ(link.RecordCount(), std::min(window, 5));
  }
}

TEST_F(DataSetTest, MoveByReportsTheDistanceMoved) {
  // The moved count has no sign and stops at the table's edge: from row 1 by 9 there are 4 rows to
  // go, so 4 comes back with Eof set, and from row 5 by -9 it is again 4, with Bof set. Landing
  // inside the table, or moving by 0, leaves both flags false.
  struct Case { int start; int distance; int moved; const char* name; bool bof, eof; };
  const Case cases[] = {
      {1, 2, 2, "C.TXT", false, false}, {1, 9, 4, "E.TXT", false, true}, {5, -9, 4, "A.TXT", true, false},
      {3, -1, 1, "B.TXT", false, false}, {3, 0, 0, "C.TXT", false, false},
  };
  TDataSource source(&ds);
  TWindowLink link(2);
  link.SetDataSource(&source);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " by " + std::to_string(c.distance));
    ds.SetRecNo(c.start);
    ASSERT_EQ(ds.RecNo(), c.start);
    EXPECT_EQ(ds.MoveBy(c.distance), c.moved);
    EXPECT_EQ(Name(), c.name);
    EXPECT_EQ(ds.Bof(), c.bof);
    EXPECT_EQ(ds.Eof(), c.eof);
  }
}

TEST_F(DataSetTest, EventsComeInThePlatformOrder) {
  // Builds a handler that logs its own event name. It keeps the bare pointer, which stays valid
  // because string literals live as long as the program.
  const auto note = [this](const char* name) { return [this, name](TDataSet&) { log.push_back(name); }; };
  ds.BeforeOpen = note("BeforeOpen"), ds.AfterOpen = note("AfterOpen");
  ds.BeforeClose = note("BeforeClose"), ds.AfterClose = note("AfterClose");
  ds.BeforeInsert = note("BeforeInsert"), ds.AfterInsert = note("AfterInsert");
  ds.BeforeEdit = note("BeforeEdit"), ds.AfterEdit = note("AfterEdit");
  ds.BeforePost = note("BeforePost"), ds.AfterPost = note("AfterPost");
  ds.BeforeCancel = note("BeforeCancel"), ds.AfterCancel = note("AfterCancel");
  ds.BeforeDelete = note("BeforeDelete"), ds.AfterDelete = note("AfterDelete");
  ds.BeforeScroll = note("BeforeScroll"), ds.AfterScroll = note("AfterScroll");
  ds.OnNewRecord = note("OnNewRecord");

  struct Case { const char* name; std::function<void()> op; std::vector<std::string> events; TDataSetState state; };
  // The steps form one session: the close needs the dataset that SetUp left open, the post needs
  // the edit before it, and the cancel needs the insert. An insert or its cancel also scrolls,
  // since the current record changes.
  const Case cases[] = {
      {"close", [&] { ds.Close(); }, {"BeforeClose", "AfterClose"}, dsInactive},
      {"open", [&] { ds.Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}, dsBrowse},
      {"edit", [&] { ds.Edit(); }, {"BeforeEdit", "AfterEdit"}, dsEdit},
      {"post unchanged", [&] { ds.Post(); }, {"BeforePost", "AfterPost"}, dsBrowse},
      {"insert", [&] { ds.Insert(); }, {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}, dsInsert},
      {"cancel insert", [&] { ds.Cancel(); }, {"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}, dsBrowse},
      {"next", [&] { ds.Next(); }, {"BeforeScroll", "AfterScroll"}, dsBrowse},
      {"delete", [&] { ds.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}, dsBrowse},
      {"edit then move posts",
       [&] {
         ds.Edit();
         // This write is what separates the last two cases. A move out of a changed record posts
         // it, while a move out of an untouched one cancels; an explicit Post fires its events
         // even when nothing was changed.
         ds.FieldByName("FileSize").SetAsInteger(7);
         ds.Next();
       },
       {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}, dsBrowse},
      {"edit unchanged then move cancels",
       [&] {
         ds.Edit();
         ds.Prior();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}, dsBrowse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the comparison covers just the events of this step.
    log.clear();
    c.op();
    EXPECT_EQ(log, c.events);
    EXPECT_EQ(ds.State(), c.state);
  }
}

TEST_F(DataSetTest, PostKeepsAndCancelDropsTheChanges) {
  ds.SetRecNo(2);
  ds.Edit();
  ds.FieldByName("FileName").SetAsString("CHANGED");
  // While the edit is pending, the old value is still the stored one, although the field already
  // holds "CHANGED".
  EXPECT_EQ(ds.FieldByName("FileName").OldValue(), TVariant{std::string("B.TXT")});
  ds.Cancel();
  EXPECT_EQ(Name(), "B.TXT");

  ds.Edit();
  ds.FieldByName("FileName").SetAsString("KEPT");
  ds.Post();
  // Closing and reopening shows that the posted name went into the stored rows and not merely into
  // the record buffer.
  ds.Close();
  ds.Open();
  EXPECT_EQ(FileNames(ds), (std::vector<std::string>{"A.TXT", "KEPT", "C.TXT", "D.TXT", "E.TXT"}));
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRowAndAppendAtTheEnd) {
  ds.SetRecNo(3);
  ds.Insert();
  ds.FieldByName("FileName").SetAsString("NEW");
  ds.Post();
  EXPECT_EQ(Name(), "NEW");
  // NEW takes position 3 and pushes C.TXT to 4; the inserted row stays current after the post.
  EXPECT_EQ(ds.RecNo(), 3);
  // Moving to the first row beforehand shows that Append ignores the current position.
  ds.First();
  ds.Append();
  ds.FieldByName("FileName").SetAsString("LAST");
  ds.Post();
  EXPECT_EQ(FileNames(ds), (std::vector<std::string>{"A.TXT", "B.TXT", "NEW", "C.TXT", "D.TXT", "E.TXT", "LAST"}));
  // The auto-increment field numbers new rows on.
  ds.Last();
  EXPECT_EQ(ds.FieldByName("Tag").AsInteger(), 7);
}

TEST_F(DataSetTest, DeleteMovesToTheNextRowOrTheNewLast) {
  ds.SetRecNo(2);
  ds.Delete();
  // With B.TXT gone, C.TXT moves up into place 2. Deleting the last row, E.TXT, has no successor,
  // so the cursor falls back to D.TXT.
  EXPECT_EQ(Name(), "C.TXT");
  ds.Last();
  ds.Delete();
  EXPECT_EQ(Name(), "D.TXT");
  EXPECT_EQ(ds.RecordCount(), 3);
  while (!ds.IsEmpty()) ds.Delete();
  // An empty dataset is at both ends at once, so loops in either direction stop immediately.
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  // The inner catch checks the message and then rethrows, because EXPECT_THROW must still see the
  // exception to check its type.
  EXPECT_THROW(
      {
        try {
          ds.Delete();
        } catch (const EDatabaseError& e) {
          EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
          throw;
        }
      },
      EDatabaseError);
}

TEST_F(DataSetTest, RefusesWritesOutsideEditingAndOnReadOnlyFields) {
  // Runs an operation and returns the error text, or "no error" when it succeeds, so a missing
  // refusal shows up as a plain string mismatch.
  const auto message = [&](const std::function<void()>& op) -> std::string {
    try {
      op();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(message([&] { ds.FieldByName("FileName").SetAsString("X"); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(message([&] { ds.Post(); }), "Dataset not in edit or insert mode");
  // Field and dataset protection are separate: here the dataset does enter edit state, and the
  // refusal comes from writing the one field.
  ds.FieldByName("FileSize").SetReadOnly(true);
  ds.Edit();
  EXPECT_EQ(message([&] { ds.FieldByName("FileSize").SetAsInteger(1); }), "Field 'FileSize' cannot be modified");
  ds.Cancel();
  ds.Insert();
  EXPECT_EQ(message([&] { ds.Post(); }), "Field 'FileName' must have a value");
  // A refused post leaves the insert pending, so the user can complete the record; the Cancel
  // below is needed to get back to browsing.
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
  ds.ReadOnly = true;
  EXPECT_EQ(message([&] { ds.Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(message([&] { ds.FieldByName("Nope"); }), "Field 'Nope' not found");
  ds.Close();
  EXPECT_EQ(message([&] { ds.First(); }), "Cannot perform this operation on a closed dataset");
}

TEST_F(DataSetTest, PostErrorHandlerCanRetryAbortOrFail) {
  struct Case { TDataAction action; bool posted; const char* thrown; };
  const Case cases[] = {{daRetry, true, ""}, {daAbort, false, "abort"}, {daFail, false, "error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thrown);
    std::string seen;
    // The handler refers to this round's case and text, so each round installs its own. For a
    // retry it must first repair the record, since the same post is then attempted again.
    ds.OnPostError = [&](TDataSet& d, const std::exception& e, TDataAction& action) {
      seen = e.what();
      if (c.action == daRetry) d.FieldByName("FileName").SetAsString("FIXED");
      action = c.action;
    };
    ds.Append();
    std::string thrown;
    try {
      ds.Post();
    } catch (const EAbort&) {
      thrown = "abort";
    } catch (const EDatabaseError&) {
      thrown = "error";
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(seen, "Field 'FileName' must have a value");
    EXPECT_EQ(ds.State() == dsBrowse, c.posted);
    // After abort or fail this drops the pending record. After a successful retry the dataset
    // already browses, and the cancel must leave the posted row alone.
    ds.Cancel();
  }
  // Five rows plus the one from the retry; the aborted and failed records left nothing behind.
  EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRow) {
  ds.SetRecNo(4);
  const TBookmark d = ds.GetBookmark();
  ds.First();
  ds.GotoBookmark(d);
  EXPECT_EQ(Name(), "D.TXT");
  EXPECT_TRUE(ds.BookmarkValid(d));
  ds.Delete();
  // A bookmark belongs to its row and not to a position: once D.TXT is deleted it is invalid, even
  // though E.TXT now stands in fourth place.
  EXPECT_FALSE(ds.BookmarkValid(d));
  EXPECT_THROW(ds.GotoBookmark(d), EDatabaseError);

  ds.First();
  const TBookmark a = ds.GetBookmark();
  ds.Next();
  const TBookmark b = ds.GetBookmark();
  struct Case { TBookmark x, y; int sign; };
  // An empty bookmark sorts after a real one, and two empty ones are equal.
  const Case cases[] = {{{}, {}, 0}, {{}, a, 1}, {a, {}, -1}, {a, a, 0}, {a, b, -1}};
  for (const Case& c : cases) {
    const int r = ds.CompareBookmarks(c.x, c.y);
    // Reduces the result to -1, 0 or 1, as just its sign is promised: a result of -3 gives 0 - 1 =
    // -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

// Two volumes, VOL1 on drive C and VOL2 on drive D.
void FillVolumes(TMemoryDataSet& volumes) {
  // The field definitions have to be in place before Open, which builds the fields from them.
  volumes.FieldDefs().Add("Label", ftString, 11);
  volumes.FieldDefs().Add("Drive", ftString, 1);
  volumes.Open();
  for (auto [label, drive] : {std::pair{"VOL1", "C"}, std::pair{"VOL2", "D"}}) {
    volumes.Append();
    volumes.FieldByName("Label").SetAsString(label);
    volumes.FieldByName("Drive").SetAsString(drive);
    volumes.Post();
  }
}

// The field shows the drive of the row's volume.
void LookUpDrives(TField& drive, TDataSet& volumes) {
  // The row's VolumeLabel is matched against Label in the other dataset, and the Drive found there
  // becomes this field's value. The pointer is plain, so the volumes must outlive the lookups.
  drive.LookupDataSet = &volumes;
  drive.KeyFields = "VolumeLabel";
  drive.LookupKeyFields = "Label";
  drive.LookupResultField = "Drive";
}

TEST_F(DataSetTest, CalculatedAndLookupFieldsFollowTheRecord) {
  TMemoryDataSet volumes;
  FillVolumes(volumes);
  // Fields are created while the dataset is closed; the lookup must also be set up before Open.
  ds.Close();
  ds.CreateFields();  // persistent fields, so calculated ones can join them
  auto& first = ds.CreateField<TStringField>("CommentStr", fkCalculated, 10);
  auto& drive = ds.CreateField<TStringField>("Drive", fkLookup, 1);
  LookUpDrives(drive, volumes);
  ds.OnCalcFields = [&](TDataSet& d) {
    const std::string comment = d.FieldByName("Comment").AsString();
    // For "line one\r\nline two" the break is at index 8, giving the first 8 characters. Without a
    // break, find returns npos and the whole text is taken; an empty comment gives an empty
    // string, which reads back as null.
    first.SetAsString(comment.substr(0, comment.find('\r')));
  };
  ds.Open();
  ds.Edit();
  ds.FieldByName("Comment").SetAsString("line one\r\nline two");
  EXPECT_EQ(first.AsString(), "line one");  // recomputed while editing
  ds.Post();
  EXPECT_EQ(drive.AsString(), "C");
  ds.SetRecNo(3);
  EXPECT_EQ(drive.AsString(), "D");
  EXPECT_TRUE(first.IsNull());
  ds.Last();
  EXPECT_TRUE(drive.IsNull());  // VOL3 is not among the volumes
  ds.First();
  EXPECT_EQ(first.AsString(), "line one");
  EXPECT_EQ(drive.AsString(), "C");
  // Other key fields are found anew, and so are the first ones again.
  drive.KeyFields = "Comment";
  // Leaving the row and coming back makes its computed fields be worked out again with the new
  // key. The comment text matches no volume label, hence the null.
  ds.Next();
  ds.Prior();
  EXPECT_TRUE(drive.IsNull());
  drive.KeyFields = "VolumeLabel";
  ds.Next();
  EXPECT_EQ(drive.AsString(), "C");
}

// Counts the lookups asked of it.
class TCountingLookups : public TMemoryDataSet {
 public:
  int Asked = 0;
  TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& values,
                  std::string_view resultField) override {
    // Counted before the search, so a lookup that finds nothing, such as VOL3, counts as well.
    ++Asked;
    return TMemoryDataSet::Lookup(keyFields, values, resultField);
  }
};

TEST_F(DataSetTest, HeldLookupsAskEachKeyOnceUntilReleased) {
  TCountingLookups volumes;
  FillVolumes(volumes);
  ds.Close();
  ds.CreateFields();
  auto& drive = ds.CreateField<TStringField>("Drive", fkLookup, 1);
  LookUpDrives(drive, volumes);
  ds.Open();
  const auto drives = [&] {
    std::string seen;
    // A dash stands for a null drive, which keeps one character per row in the result.
    for (ds.First(); !ds.Eof(); ds.Next()) seen += drive.IsNull() ? "-" : drive.AsString();
    return seen;
  };
  // Reset after Open, so lookups made while opening are not counted.
  volumes.Asked = 0;
  EXPECT_EQ(drives(), "CCDD-");
  EXPECT_EQ(volumes.Asked, 5);

  ds.HoldLookupResults();
  volumes.Asked = 0;
  EXPECT_EQ(drives(), "CCDD-");
  EXPECT_EQ(volumes.Asked, 3);  // VOL1, VOL2 and VOL3 once each
  // Another lookup of the field is asked anew.
  drive.LookupResultField = "Label";
  volumes.Asked = 0;
  ds.First();
  EXPECT_EQ(drive.AsString(), "V");  // the label, cut to the field's size
  EXPECT_EQ(volumes.Asked, 1);
  // The original result field is restored before the release, so the last walk reads drives again.
  drive.LookupResultField = "Drive";
  ds.ReleaseLookupResults();

  // Released, every row asks again and sees a changed table.
  volumes.First();
  volumes.Edit();
  // The first volume is VOL1, used by rows 1 and 2, so exactly the first two letters change to E.
  volumes.FieldByName("Drive").SetAsString("E");
  volumes.Post();
  volumes.Asked = 0;
  EXPECT_EQ(drives(), "EEDD-");
  EXPECT_EQ(volumes.Asked, 5);
}

TEST_F(DataSetTest, BlobValuesWaitForThePost) {
  TField& comment = ds.FieldByName("Comment");
  EXPECT_TRUE(comment.IsNull());
  ds.Edit();
  comment.SetAsString("first");
  EXPECT_TRUE(static_cast<TBlobField&>(comment).Modified());
  ds.Cancel();
  EXPECT_TRUE(comment.IsNull());
  ds.Edit();
  comment.SetAsString("second");
  ds.Post();
  EXPECT_EQ(comment.AsString(), "second");
  EXPECT_EQ(static_cast<TBlobField&>(comment).BlobSize(), 6);
  ds.Edit();
  std::unique_ptr<TStream> s = ds.CreateBlobStream(comment, bmReadWrite);
  // Moves behind the 6 stored bytes, so the 5 new ones extend the value to "second more".
  s->Seek(0, soEnd);
  s->Write(" more", 5);
  // The stream is destroyed before the post, so its writing is finished by the time the record is
  // stored.
  s.reset();
  ds.Post();
  EXPECT_EQ(comment.AsString(), "second more");
  EXPECT_THROW(ds.CreateBlobStream(comment, bmWrite), EDatabaseError);  // browse state
}

TEST_F(DataSetTest, FilterLocateAndLookup) {
  ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("FileSize").AsInteger() > 25; });
  // Installing the handler alone hides nothing; rows 10 and 20 drop out once Filtered is set.
  EXPECT_EQ(ds.RecordCount(), 5);  // not filtered yet
  ds.SetFiltered(true);
  EXPECT_EQ(FileNames(ds), (std::vector<std::string>{"C.TXT", "D.TXT", "E.TXT"}));
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_FALSE(ds.Locate("FileName", {std::string("A.TXT")}, 0));  // filtered out
  ds.SetFiltered(false);

  // Key values pair up with the names in order: "vol2" matches VOL2 by ignoring case, and "d."
  // matches the start of D.TXT.
  EXPECT_TRUE(ds.Locate("VolumeLabel;FileName", {std::string("vol2"), std::string("d.")}, loCaseInsensitive | loPartialKey));
  EXPECT_EQ(Name(), "D.TXT");
  // Without the case option "d." does not match "D.TXT", and the failed search leaves the cursor
  // where it was.
  EXPECT_FALSE(ds.Locate("FileName", {std::string("d.")}, loPartialKey));
  EXPECT_EQ(Name(), "D.TXT");
  // Unlike Locate, Lookup returns the value without moving: the current row is still D.TXT
  // afterwards. A size of 21 matches nothing and gives null.
  EXPECT_EQ(ds.Lookup("FileSize", {int64_t{20}}, "FileName"), TVariant{std::string("B.TXT")});
  EXPECT_TRUE(VarIsNull(ds.Lookup("FileSize", {int64_t{21}}, "FileName")));
  EXPECT_EQ(Name(), "D.TXT");
}

}  // namespace
}  // namespace data
