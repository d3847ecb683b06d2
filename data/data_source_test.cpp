/*
 * Checks how a TDataSource passes dataset events to its links, how field links write pending text
 * back, and how master and detail datasets follow each other. The tests in the fixture share three
 * file rows, with the cursor on A.TXT at the start. A recording link turns the callbacks it gets
 * into strings, so order and number can be compared exactly, while a fake edit keeps text outside
 * the dataset until the link asks for it. Steps within a test build on the cursor and state left
 * by earlier ones.
 */
#include "data/data_source.h"

#include <gtest/gtest.h>

#include "data/memory_dataset.h"
#include "data/memory_dataset_testing.h"

namespace data {
namespace {

// A control bound to one field that holds its own text until asked to write
// it back, as edits do.
struct TFakeEdit {
  // The callbacks are set before the link is attached, so the first record shown on attaching
  // already reaches text.
  explicit TFakeEdit(TDataSource& source, const char* field) {
    link.OnDataChange = [this] { text = link.Field() != nullptr ? link.Field()->Text() : ""; ++shown; };
    link.OnUpdateData = [this] { link.Field()->SetText(text); };
    link.SetDataSource(&source);
    link.SetFieldName(field);
  }
  void Type(const std::string& t) {
    // Edit comes before text is replaced: entering edit state sends links a record change, and a
    // refresh then would overwrite what was typed. When editing is refused, text stays as it was.
    if (!link.Edit()) return;
    text = t;
    link.Modified();
  }
  TFieldDataLink link;
  std::string text;
  int shown = 0;
};

// Records the events a link is told of.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> events;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int) override { events.push_back("scrolled"); }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "browsing"); }
  void RecordChanged(TField* field) override { events.push_back("record " + (field ? field->FieldName() : "")); }
};

class DataSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineFileFields(files);
    AppendFileRows(files, {{"A.TXT", "VOL1", 1}, {"B.TXT", "VOL1", 2}, {"C.TXT", "VOL2", 3}});
  }
  TMemoryDataSet files;
};

TEST_F(DataSourceTest, LinksHearStateAndRecordChanges) {
  TDataSource source(&files);
  TRecordingLink link;
  link.SetDataSource(&source);
  struct Case { const char* name; std::function<void()> op; std::vector<std::string> events; };
  // The cases run in order on one dataset: the field can be set only after edit, and open needs
  // the close before it. The Next made while the source is disabled leaves no "scrolled" behind,
  // even after enabling.
  const Case cases[] = {
      {"next", [&] { files.Next(); }, {"scrolled"}},
      {"edit", [&] { files.Edit(); }, {"editing", "record "}},
      {"field", [&] { files.FieldByName("FileSize").SetAsInteger(9); }, {"record FileSize"}},
      {"post", [&] { files.Post(); }, {"browsing", "changed"}},
      {"close", [&] { files.Close(); }, {"inactive"}},
      {"open", [&] { files.Open(); }, {"active", "changed"}},
      {"disabled source", [&] { source.SetEnabled(false); files.Next(); }, {"inactive"}},
      {"enabled source", [&] { source.SetEnabled(true); }, {"active"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what earlier steps, or attaching the link, recorded, so the comparison covers this
    // operation alone.
    link.events.clear();
    c.op();
    EXPECT_EQ(link.events, c.events);
  }
}

TEST_F(DataSourceTest, DisabledControlsHearOneChangeAtTheEnd) {
  TDataSource source(&files);
  TRecordingLink link;
  link.SetDataSource(&source);
  link.events.clear();
  files.DisableControls();
  files.Last();
  files.Edit();
  files.FieldByName("FileSize").SetAsInteger(5);
  files.Post();
  files.First();
  EXPECT_TRUE(link.events.empty());
  files.EnableControls();
  // The moves, the edit and the post collapse into one "changed"; the dataset is back in browse
  // state, so no state event is due.
  EXPECT_EQ(link.events, (std::vector<std::string>{"changed"}));
}

TEST_F(DataSourceTest, PostWritesBackWhatControlsHold) {
  TDataSource source(&files);
  TFakeEdit name(source, "FileName");
  TFakeEdit size(source, "FileSize");
  EXPECT_EQ(name.text, "A.TXT");
  name.Type("TYPED.TXT");
  size.Type("77");
  EXPECT_EQ(files.State(), dsEdit);  // typing started editing
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "A.TXT");  // not yet written
  // Post makes the links run OnUpdateData first, which is how both typed texts reach the record
  // before it is stored.
  files.Post();
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "TYPED.TXT");
  EXPECT_EQ(files.FieldByName("FileSize").AsInteger(), 77);

  // Moving away also writes back; a control's pending text is replaced by
  // the next record's value.
  name.Type("MOVED.TXT");
  files.Next();
  EXPECT_EQ(name.text, "B.TXT");
  files.First();
  EXPECT_EQ(name.text, "MOVED.TXT");

  // Without AutoEdit typing changes nothing.
  source.AutoEdit = false;
  // Edit returns false here, so Type leaves before touching text and the dataset stays in browse
  // state.
  name.Type("REFUSED");
  EXPECT_EQ(files.State(), dsBrowse);
  EXPECT_EQ(name.text, "MOVED.TXT");
}

TEST_F(DataSourceTest, DetailFollowsItsMaster) {
  TMemoryDataSet volumes;
  volumes.FieldDefs().Add("CatalogVolumeLabel", ftString, 11);
  volumes.Open();
  for (const char* label : {"VOL1", "VOL2", "VOL3"}) {
    volumes.Append();
    volumes.FieldByName("CatalogVolumeLabel").SetAsString(label);
    volumes.Post();
  }
  volumes.First();
  TDataSource masterSource(&volumes);
  files.SetMasterSource(&masterSource);
  files.SetMasterFields("CatalogVolumeLabel");
  files.DetailFields = "VolumeLabel";
  // Positions the detail once both sides of the key are named: CatalogVolumeLabel in the master is
  // matched with VolumeLabel here.
  files.First();

  EXPECT_EQ(FileNames(files), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  volumes.Next();
  EXPECT_EQ(FileNames(files), (std::vector<std::string>{"C.TXT"}));
  volumes.Next();
  // No file row carries VOL3, so the detail is empty; the row appended next takes that key from
  // the master without being given it.
  EXPECT_TRUE(files.IsEmpty());
  files.Append();
  EXPECT_EQ(files.FieldByName("VolumeLabel").AsString(), "VOL3");  // the master's key
  files.FieldByName("FileName").SetAsString("D.TXT");
  files.Post();
  EXPECT_EQ(FileNames(files), (std::vector<std::string>{"D.TXT"}));
  // A master in edit with a pending detail edit: moving the master posts it.
  files.Edit();
  files.FieldByName("FileSize").SetAsInteger(44);
  volumes.First();
  EXPECT_EQ(files.State(), dsBrowse);
  EXPECT_EQ(FileNames(files), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  volumes.Close();
  // The three rows from the set-up plus D.TXT.
  EXPECT_EQ(files.RecordCount(), 4);  // no master: every row
}

TEST_F(DataSourceTest, CircularLinksAreRefused) {
  TMemoryDataSet other;
  DefineFileFields(other);
  TDataSource filesSource(&files);
  TDataSource otherSource(&other);
  // Holds only for an EDatabaseError with exactly this message; another database error gives
  // false, and a different exception type escapes and fails the test.
  const auto refused = [](const std::function<void()>& op) {
    try {
      op();
    } catch (const EDatabaseError& e) {
      return std::string(e.what()) == "Circular data links are not allowed.";
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { files.SetMasterSource(&filesSource); }));
  // Legal by itself: other follows files. Making files follow other in the next step would close a
  // loop of two datasets.
  other.SetMasterSource(&filesSource);
  EXPECT_TRUE(refused([&] { files.SetMasterSource(&otherSource); }));
  // A source may not take a dataset whose master chain leads back to it.
  TDataSource loose;
  other.SetMasterSource(&loose);
  EXPECT_TRUE(refused([&] { loose.SetDataSet(&other); }));
  EXPECT_EQ(loose.DataSet(), nullptr);
  // Detaches other from loose, which is declared later and so destroyed first.
  other.SetMasterSource(nullptr);
}

TEST_F(DataSourceTest, LinkWindowsStayAroundTheActiveRecord) {
  TDataSource source(&files);
  TDataLink grid;
  grid.SetBufferCount(2);
  grid.SetDataSource(&source);
  TDataLink single;
  single.SetDataSource(&source);
  files.Last();
  // With the cursor on C.TXT the two-row window holds B.TXT and C.TXT, so the active row is at
  // index 1; the link with the default window sees just C.TXT.
  EXPECT_EQ(grid.RecordCount(), 2);
  EXPECT_EQ(grid.ActiveRecord(), 1);
  EXPECT_EQ(single.ActiveRecord(), 0);
  EXPECT_EQ(single.RecordCount(), 1);
  // Reading another row of the window through the link.
  grid.SetActiveRecord(0);
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "B.TXT");
  // Puts the window back on the real current row before it is resized.
  grid.SetActiveRecord(1);
  grid.SetBufferCount(5);
  // Room for five rows, but only three exist, so the count follows the data.
  EXPECT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "C.TXT");
  // Shrinking to one row must keep the active record, C.TXT, rather than the first row of the old
  // window.
  grid.SetBufferCount(1);
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "C.TXT");
  EXPECT_EQ(grid.RecordCount(), 1);
}

}  // namespace
}  // namespace data
