/*
 * Builds by hand the folder contents that an interrupted table swap would leave, runs recovery on
 * them and checks which files remain and what they hold. The marker's encoding is tested first on
 * its own, because later tests write encoded markers straight to disk under the temporary base.
 * Small text files are enough here, as the outcome is judged by names and contents alone. One test
 * lets a child process hold the marker, to show that recovery is refused while the lock lasts and
 * succeeds afterwards.
 */
#include "storage/maintenance/table_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/forked_child_testing.h"
#include "storage/files/data_file_testing.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

void Touch(const std::string& name, const std::string& text = "x") {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::string Contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SwapMarker, DecodesOnlyAWholeMarker) {
  TSwapMarker marker;
  marker.Kind = TSwapMarker::kKindIndex;
  marker.OldHasBlob = true;
  marker.KeepBackups = true;
  marker.DataHeader = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> bytes = marker.Encode();
  TSwapMarker decoded;
  ASSERT_TRUE(TSwapMarker::Decode(bytes, decoded));
  EXPECT_EQ(decoded.Kind, TSwapMarker::kKindIndex);
  EXPECT_FALSE(decoded.NewHasBlob);
  EXPECT_TRUE(decoded.OldHasBlob && decoded.KeepBackups);
  EXPECT_EQ(decoded.DataHeader, marker.DataHeader);
  // Tries each shorter length, from no bytes to one byte less than the whole, because a crash can
  // cut the write at any of them.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(TSwapMarker::Decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)),
                                     decoded));
  }
}

class TableSwapTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& leaf) const { return Folder.Folder + leaf; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder.Folder)) names.push_back(entry.path().filename());
    // The directory iterator gives no fixed order, so the names are sorted before they are
    // compared with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  testing::TTempFolder Folder;
};

TEST_F(TableSwapTest, WithoutAMarkerTheTemporaryFilesGo) {
  // The lower-case t~restructure.DAT must go as well, so the base name is matched without regard
  // to case; U~RESTRUCTURE.DAT belongs to another table and must stay.
  for (const char* leaf : {"T.DAT", "T.IDX", "t~restructure.DAT", "T~RESTRUCTURE.IDX", "T~RESTRUCTURE.DBK",
                           "T~RESTRUCTURE.IBK", "U~RESTRUCTURE.DAT"})
    Touch(Path(leaf));
  EXPECT_EQ(RecoverTableSwap(Folder.Folder, "T"), 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.DAT", "T.IDX", "U~RESTRUCTURE.DAT"}));
}

TEST_F(TableSwapTest, AMarkerCutShortCountsAsNone) {
  for (const char* leaf : {"T.DAT", "T.IDX", "T~RESTRUCTURE.DAT", "T~RESTRUCTURE.IDX"}) Touch(Path(leaf), leaf);
  // The magic alone fills bytes 0 to 7, so the kind at offset 8 is already missing; the new files
  // are dropped instead of being renamed in.
  Touch(Path("T~RESTRUCTURE.MRK"), "TLYSWAP1");
  EXPECT_EQ(RecoverTableSwap(Folder.Folder, "T"), 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.DAT", "T.IDX"}));
  EXPECT_EQ(Contents(Path("T.DAT")), "T.DAT");
}

TEST_F(TableSwapTest, ACopyMarkerFinishesTheSwapFromWhereverItStopped) {
  // The data file is swapped already, the index file not yet; the old table
  // had a blob file, the new one has none.
  Touch(Path("T~RESTRUCTURE.DBK"), "old data");
  Touch(Path("T.DAT"), "new data");
  Touch(Path("T.IDX"), "old index");
  Touch(Path("T~RESTRUCTURE.IDX"), "new index");
  Touch(Path("T.BLB"), "old blobs");
  TSwapMarker marker;
  // NewHasBlob stays false, so T.BLB has to move aside with nothing taking its place.
  marker.OldHasBlob = true;
  marker.KeepBackups = true;
  const std::vector<uint8_t> bytes = marker.Encode();
  {
    std::ofstream out(Path("T~RESTRUCTURE.MRK"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(RecoverTableSwap(Folder.Folder, "T"), 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.BBK", "T.DAT", "T.DBK", "T.IBK", "T.IDX"}));
  EXPECT_EQ(Contents(Path("T.DAT")), "new data");
  EXPECT_EQ(Contents(Path("T.IDX")), "new index");
  EXPECT_EQ(Contents(Path("T.DBK")), "old data");
  EXPECT_EQ(Contents(Path("T.BBK")), "old blobs");
}

TEST_F(TableSwapTest, AMarkerHeldByAnotherProcessIsLeftToIt) {
  Touch(Path("T.DAT"));
  Touch(Path("T~RESTRUCTURE.DAT"));
  const std::vector<uint8_t> bytes = TSwapMarker{}.Encode();
  {
    std::ofstream out(Path("T~RESTRUCTURE.MRK"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  {
    const std::string marker = Path("T~RESTRUCTURE.MRK");
    // The child does not close the handle, so the lock lasts as long as holder does: the first
    // recovery meets it, the one after the block does not.
    platform::TForkedChild holder([&] {
      platform::OsOpenFile(marker, platform::kOpenReadWrite | platform::kShareExclusive, false);
    });
    EXPECT_EQ(RecoverTableSwap(Folder.Folder, "T"), -11013);
  }
  EXPECT_EQ(RecoverTableSwap(Folder.Folder, "T"), 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"T.DAT"}));
}

}  // namespace
}  // namespace storage
