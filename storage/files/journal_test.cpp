#include "storage/files/journal.h"

#include <gtest/gtest.h>

#include <random>

#include "storage/files/data_file_testing.h"
#include "storage/files/file_handler.h"

namespace storage {
namespace {

// Random writes, a cut and writes past the end, through a journal whose
// budget makes it spill: the owner reads back exactly what it wrote, the
// file stays as it was until the commit, and the commit leaves the file as
// the owner saw it and no journal file behind. A discard leaves the file
// as it was.
TEST(JournalTest, TheOwnerSeesItsWritesAndOnlyACommitReachesTheFile) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "discard");
    testing::TTempFolder folder;
    TFileHandler file;
    file.FileName = folder.Path("T.DAT");
    file.CreateNewFile();
    std::vector<uint8_t> model(50'000);
    std::mt19937 random(7);
    for (uint8_t& b : model) b = static_cast<uint8_t>(random());
    file.WriteRaw(0, model.data(), static_cast<int64_t>(model.size()));
    const std::vector<uint8_t> original = model;

    TJournal journal(folder.Folder, 3 * TJournal::kPageSize);
    journal.Attach(file);
    auto write = [&](int64_t offset, int64_t count, uint8_t fill) {
      std::vector<uint8_t> bytes(static_cast<size_t>(count), fill);
      file.SeekTo(0, offset);
      file.WriteBytes(bytes.data(), count);
      if (model.size() < static_cast<size_t>(offset + count)) model.resize(static_cast<size_t>(offset + count), 0);
      std::fill(model.begin() + offset, model.begin() + offset + count, fill);
    };
    for (int i = 0; i < 60; ++i) write(random() % 60'000, 1 + random() % 3'000, static_cast<uint8_t>(i + 1));
    // Cut inside a page, then grow past the old end: the gap reads as zeros.
    file.SeekTo(0, 20'001);
    file.WriteBytes(nullptr, 0);
    model.resize(20'001);
    write(70'000, 100, 0xAB);
    EXPECT_FALSE(journal.JournalPath().empty()) << "nothing spilled";
    EXPECT_LE(journal.MemoryInUse(), 3 * TJournal::kPageSize);

    EXPECT_EQ(file.GetSize(), static_cast<int64_t>(model.size()));
    std::vector<uint8_t> seen(model.size() + 10);
    file.SeekTo(0, 0);
    EXPECT_EQ(file.ReadBytes(seen.data(), static_cast<int64_t>(seen.size()), true), static_cast<int64_t>(model.size()));
    seen.resize(model.size());
    EXPECT_TRUE(seen == model);
    EXPECT_EQ(testing::FileBytes(file.FileName), original);

    const std::string journalPath = journal.JournalPath();
    if (commit)
      journal.Commit(false);
    else
      journal.Discard();
    journal.Detach(file);
    file.CloseFile();
    EXPECT_EQ(testing::FileBytes(file.FileName), commit ? model : original);
    EXPECT_TRUE(JournalFilesIn(folder.Folder).empty());
  }
}

}  // namespace
}  // namespace storage
