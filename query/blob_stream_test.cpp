#include "query/blob_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/database_error.h"
#include "data/exception_handler.h"
#include "query/isam_testing.h"

namespace query {
namespace {

using testing::TFieldSpec;
using testing::TIndexSpec;
using testing::TSessionTest;
using testing::TTestDataSet;

// Runs over a table in a folder and one in "Memory".
class BlobStreamTest : public TSessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Database = GetParam() ? std::string("Memory") : Folder.Folder;
    const TIndexSpec primary{"", {1}, false, true};
    testing::CreateTestTable(Database, "Notes", {{"Id", 6}, {"Text", 3, 0, 22}}, {}, &primary);
    Notes.SetDatabaseName(Database);
    Notes.TableName = "Notes";
    Notes.Open();
  }
  void TearDown() override {
    Notes.Close();
    TSessionTest::TearDown();
  }
  void Add(int id, const std::string& text) {
    Notes.Append();
    Notes.FieldByName("Id").SetAsInteger(id);
    if (!text.empty()) Notes.FieldByName("Text").SetAsString(text);
    Notes.Post();
  }
  data::TField& Text() { return Notes.FieldByName("Text"); }
  std::unique_ptr<data::TStream> Stream(data::TBlobStreamMode mode) { return Notes.CreateBlobStream(Text(), mode); }
  static std::string ReadAll(data::TStream& stream) {
    std::string value(static_cast<size_t>(stream.Size()) + 10, '\0');
    stream.Seek(0, data::soBeginning);
    value.resize(static_cast<size_t>(stream.Read(value.data(), static_cast<int64_t>(value.size()))));
    return value;
  }

  testing::TTestFolder Folder;
  std::string Database;
  TTestDataSet Notes;
};

TEST_P(BlobStreamTest, AMemoSetAsTextIsStoredAndSurvivesReopening) {
  const std::string big(5000, 'm');
  Add(1, "first note");
  Add(2, big);
  Add(3, "");
  Notes.Close();
  Notes.Open();
  Notes.First();
  EXPECT_EQ(Text().AsString(), "first note");
  Notes.Next();
  EXPECT_EQ(Text().AsString(), big);
  Notes.Next();
  EXPECT_TRUE(Text().IsNull());
  // Editing replaces the value of that record only.
  Notes.First();
  Notes.Edit();
  Text().SetAsString("changed");
  Notes.Post();
  Notes.Close();
  Notes.Open();
  EXPECT_EQ(Text().AsString(), "changed");
  Notes.Next();
  EXPECT_EQ(Text().AsString(), big);
}

TEST_P(BlobStreamTest, TheThreeModesReadReplaceAndExtend) {
  Add(1, "hello");
  {
    auto reading = Stream(data::bmRead);
    EXPECT_EQ(reading->Size(), 5);
    char part[3] = {};
    EXPECT_EQ(reading->Read(part, 3), 3);
    EXPECT_EQ(std::string(part, 3), "hel");
    // Past the end only the bytes that exist come back, without an error.
    char rest[10] = {};
    EXPECT_EQ(reading->Read(rest, 10), 2);
    EXPECT_EQ(std::string(rest, 2), "lo");
    EXPECT_EQ(reading->Read(rest, 10), 0);
    EXPECT_EQ(reading->Seek(-2, data::soEnd), 3);
    EXPECT_EQ(reading->Seek(1, data::soCurrent), 4);
    EXPECT_EQ(reading->Seek(0, data::soBeginning), 0);
  }
  Notes.Edit();
  {
    auto both = Stream(data::bmReadWrite);
    EXPECT_EQ(ReadAll(*both), "hello");  // read-and-write keeps the text
    both->Seek(0, data::soEnd);
    EXPECT_EQ(both->Write(" world", 6), 6);
  }
  // A later stream of the same edit sees what was written.
  EXPECT_EQ(ReadAll(*Stream(data::bmRead)), "hello world");
  Notes.Post();
  EXPECT_EQ(Text().AsString(), "hello world");

  Notes.Edit();
  {
    auto writing = Stream(data::bmWrite);
    EXPECT_EQ(writing->Size(), 0);  // write mode starts empty
    writing->Write("new", 3);
  }
  Notes.Post();
  EXPECT_EQ(Text().AsString(), "new");

  Notes.Edit();
  {
    auto both = Stream(data::bmReadWrite);
    both->Seek(1, data::soBeginning);
    both->Truncate();
  }
  Notes.Post();
  EXPECT_EQ(Text().AsString(), "n");
}

TEST_P(BlobStreamTest, AValueWrittenWhereThereWasNoneReadsBackBeforeThePost) {
  Add(1, "");
  ASSERT_TRUE(Text().IsNull());
  EXPECT_EQ(Text().AsString(), "");
  Notes.Edit();
  Text().SetAsString("now there is one");
  EXPECT_EQ(Text().AsString(), "now there is one");
  Notes.Post();
  EXPECT_EQ(Text().AsString(), "now there is one");
  Notes.Append();
  Notes.FieldByName("Id").SetAsInteger(2);
  Text().SetAsString("appended");
  EXPECT_EQ(Text().AsString(), "appended");
  Notes.Post();
  Notes.First();
  EXPECT_EQ(Text().AsString(), "now there is one");
  Notes.Next();
  EXPECT_EQ(Text().AsString(), "appended");
}

TEST_P(BlobStreamTest, CancelKeepsTheStoredValue) {
  Add(1, "kept");
  Notes.Edit();
  Text().SetAsString("dropped");
  EXPECT_EQ(Text().AsString(), "dropped");
  Notes.Cancel();
  EXPECT_EQ(Text().AsString(), "kept");
  Notes.Close();
  Notes.Open();
  EXPECT_EQ(Text().AsString(), "kept");
}

TEST_P(BlobStreamTest, WritingOutsideEditOrOnAReadOnlyFieldRaises) {
  // No record at all: the value has nowhere to go.
  EXPECT_THROW(Text().SetAsString("lost"), data::EDatabaseError);
  Add(1, "one");
  try {
    Stream(data::bmWrite);
    FAIL() << "writing in browse state";
  } catch (const data::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Table is not in edit or insert mode.");
  }
  EXPECT_THROW(Text().SetAsString("two"), data::EDatabaseError);
  Notes.Edit();
  Text().SetReadOnly(true);
  try {
    Stream(data::bmReadWrite);
    FAIL() << "writing a read-only field";
  } catch (const data::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Field Text cannot be modified.");
  }
  // Reading is still allowed.
  EXPECT_EQ(ReadAll(*Stream(data::bmRead)), "one");
  Notes.Cancel();
  EXPECT_EQ(Text().AsString(), "one");
}

TEST_P(BlobStreamTest, AFailureWhileTheStreamClosesGoesToTheApplication) {
  std::vector<std::string> handled;
  data::SetApplicationExceptionHandler([&](const std::exception& error) { handled.push_back(error.what()); });
  Add(1, "old");
  Notes.Edit();
  Text().OnChange = [](data::TField&) { throw std::runtime_error("change refused"); };
  {
    auto stream = Stream(data::bmWrite);
    stream->Write("new", 3);
  }
  Text().OnChange = nullptr;
  EXPECT_EQ(handled, (std::vector<std::string>{"change refused"}));
  // The value written stays and posts.
  Notes.Post();
  EXPECT_EQ(Text().AsString(), "new");
  data::SetApplicationExceptionHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(InFolderAndMemory, BlobStreamTest, ::testing::Bool());

}  // namespace
}  // namespace query
