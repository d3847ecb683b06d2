/*
 * Builds old catalog records byte by byte and checks that the decoders, the packed dates and the
 * file checks read them as laid out. Records are made in memory with PutText and the platform's
 * Put functions, while the file checks get real files through Write in a test folder. Expected
 * error boxes are scripted before the check that raises them. Several cases reuse one file name,
 * so their order matters where a file has to be missing.
 */
#include "tools/old_catalog_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "query/isam_testing.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using Bytes = std::vector<uint8_t>;

// The record must already have room for the length byte and the text, and the text must stay below
// 256 bytes for its length to fit.
void PutText(Bytes& record, size_t at, const std::string& text) {
  record[at] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

std::string Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  const std::string path = folder + name;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned. A file of the same name is replaced.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(OldCatalogFormat, RecordsAreReadByOffset) {
  // Filled with 0xEE rather than 0, so that a decoder reading past a short text such as "DISK 1"
  // would bring stray bytes into the comparison.
  Bytes dta(TOldDataRecord::kSize, 0xEE);
  PutText(dta, 0, "README  .TXT");
  PutText(dta, 13, "\\GAMES\\DOOM\\");
  PutText(dta, 32, "DISK 1");
  PutText(dta, 44, "........");
  platform::PutU32(dta.data() + 53, 3000000000u);
  platform::PutI32(dta.data() + 57, 1208945296);
  // 252 - 244 = 8, the place of ".ZIP" in the table of extensions.
  dta[61] = 252;
  dta[62] = 7;
  PutText(dta, 63, "first line");
  platform::PutI32(dta.data() + 107, 3);
  const TOldDataRecord d = TOldDataRecord::DecodeFrom(dta.data());
  EXPECT_EQ(d.Name, "README  .TXT");
  EXPECT_EQ(d.Folder, "\\GAMES\\DOOM\\");
  EXPECT_EQ(d.VolumeLabel, "DISK 1");
  EXPECT_EQ(d.Archive, TOldDataRecord::kNoArchive);
  EXPECT_EQ(d.Size, 3000000000u);  // unsigned: above 2 GB stays positive
  EXPECT_EQ(d.DateTime, 1208945296);
  EXPECT_EQ(OldArchiveExtension(d.Kind), ".ZIP");
  EXPECT_EQ(d.Category, 7);
  EXPECT_EQ(d.Comment, "first line");
  EXPECT_EQ(d.Next, 3);

  Bytes sum(TOldSummaryRecord::kSize, 0);
  PutText(sum, 0, "DISK 1");
  platform::PutU32(sum.data() + 16, 1457664);
  platform::PutU32(sum.data() + 20, 1000000);
  platform::PutU16(sum.data() + 24, 42);
  platform::PutU32(sum.data() + 26, 457664);
  sum[30] = 3;
  PutText(sum, 31, "utilities");
  const TOldSummaryRecord s = TOldSummaryRecord::DecodeFrom(sum.data());
  EXPECT_EQ(s.VolumeLabel, "DISK 1");
  EXPECT_EQ(s.DiskSize, 1457664u);
  EXPECT_EQ(s.DiskUsed, 1000000u);
  EXPECT_EQ(s.FilesOnDisk, 42);
  EXPECT_EQ(s.DiskFree, 457664u);
  EXPECT_EQ(s.Drive, 3);
  EXPECT_EQ(s.Comment, "utilities");

  Bytes cfg(TOldConfigRecord::kSize, 0);
  cfg[1] = 2;
  cfg[9] = 1;
  // Any value but 0 has to count as on, not just 1.
  cfg[35] = 5;
  PutText(cfg, 281, "KWPB");
  const TOldConfigRecord c = TOldConfigRecord::DecodeFrom(cfg.data());
  EXPECT_TRUE(c.HasMarker());
  EXPECT_EQ(c.ArchiveExpansion, 2);
  EXPECT_TRUE(c.AutoEditFileComments);
  EXPECT_TRUE(c.KeepActivityLog);
  EXPECT_FALSE(c.AutoEditDiskComments);

  // A length byte beyond the field never reads past it.
  Bytes cmt(TOldCommentRecord::kSize, 'x');
  cmt[0] = 200;
  platform::PutI32(cmt.data() + 44, -1);
  const TOldCommentRecord m = TOldCommentRecord::DecodeFrom(cmt.data());
  EXPECT_EQ(m.Text, std::string(43, 'x'));
  EXPECT_EQ(m.Next, -1);
}

TEST(OldCatalogFormat, PackedDatesAndTimes) {
  struct Case {
    int32_t value;
    bool valid;
    int year, month, day, hour, minute, second;
  };
  // The negative value counts from 2022: 1033 is 2 x 500 + 33, so the year is 2024, and 33 is
  // month 1, day 1. Zero unpacks to month 0, day 0, and the last row to month 13; neither is a
  // date.
  const Case cases[] = {
      {1208945296, true, 2004, 2, 25, 12, 34, 56},
      {-103300000, true, 2024, 1, 1, 0, 0, 0},
      {0, false},
      {(2 * 500 + 2 * 32 + 30) * 100000, false},  // 30 February 1982
      {(2 * 500 + 13 * 32 + 1) * 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    platform::TDateTime date = 0, time = 0;
    ASSERT_EQ(DecodeOldDate(c.value, date), c.valid);
    // The rows without a date give no fields to compare.
    if (!c.valid) continue;
    EXPECT_EQ(date, platform::EncodeDate(c.year, c.month, c.day));
    ASSERT_TRUE(DecodeOldTime(c.value, time));
    EXPECT_EQ(time, platform::EncodeTime(c.hour, c.minute, c.second, 0));
  }
  platform::TDateTime time = 0;
  EXPECT_FALSE(DecodeOldTime(99999, time));  // 27:46:39
}

TEST(OldCatalogFormat, FileChecksSayWhyTheyRefuse) {
  query::testing::TTestFolder folder;
  struct Case {
    const char* name;
    Bytes bytes;
    bool passes;
    const char* message;
  };
  // Sets the mark of the first two records and leaves the others at 0. "three good" therefore
  // passes only because the third mark is not looked at.
  auto records = [](size_t count, uint8_t first, uint8_t second) {
    Bytes b(count * TOldDataRecord::kSize, 0);
    if (count > 0) b[0] = first;
    if (count > 1) b[TOldDataRecord::kSize] = second;
    return b;
  };
  // The two files of a wrong length are filled with the right mark, 12, so the length alone can
  // refuse them.
  const Case cases[] = {
      {"empty", {}, true, nullptr},
      {"one record short", Bytes(110, 12), false, "The Catalog Data File Appears To Be The Incorrect Version"},
      {"one byte over", Bytes(112, 12), false, "The Catalog Data File Appears To Be The Incorrect Version"},
      {"second mark wrong", records(2, 12, 11), false, "The Catalog Data File Appears To Be The Incorrect Version"},
      {"three good", records(3, 12, 12), true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScriptMessages messages;
    if (c.message) messages.Answer(QString::fromUtf8(c.message));
    EXPECT_EQ(CheckOldDataFile(Write(folder.Folder, "OLD.DTA", c.bytes)), c.passes);
  }
  {
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("Error Opening Data File"));
    EXPECT_FALSE(CheckOldDataFile(folder.Folder + "MISSING.DTA"));
    messages.Answer(QStringLiteral("The Summary File Appears To Be The Incorrect Version"));
    // The second record has no mark yet, so the file is refused until the byte is set below.
    Bytes sum(2 * TOldSummaryRecord::kSize, 0);
    sum[0] = 11;
    EXPECT_FALSE(CheckOldSummaryFile(Write(folder.Folder, "OLD.SUM", sum)));
    sum[TOldSummaryRecord::kSize] = 11;
    EXPECT_TRUE(CheckOldSummaryFile(Write(folder.Folder, "OLD.SUM", sum)));
  }
  // Two records of 48 bytes, all zero: this check asks for the length and no mark.
  EXPECT_TRUE(CheckOldCommentFile(Write(folder.Folder, "OLD.CMT", Bytes(96))));
  EXPECT_FALSE(CheckOldCommentFile(Write(folder.Folder, "OLD.CMT", Bytes(97))));
  // Has to come before the next line, which writes this file.
  EXPECT_FALSE(CheckOldConfigFile(folder.Folder + "OLD.CFG"));
  EXPECT_TRUE(CheckOldConfigFile(Write(folder.Folder, "OLD.CFG", Bytes(286))));
  TOldCategories categories{};
  EXPECT_FALSE(ReadOldCategoryFile(Write(folder.Folder, "TALLORY.CAT", Bytes(100)), categories));
  Bytes cat(kOldCategoryFileSize, 0);
  // Entry 255 starts at 254 x 17 = 4318 and ends with the file at 4335.
  cat[4318] = 99;  // entry 255
  ASSERT_TRUE(ReadOldCategoryFile(Write(folder.Folder, "TALLORY.CAT", cat), categories));
  EXPECT_EQ(categories[(255 - 1) * kOldCategoryEntrySize], 99);
}

}  // namespace
}  // namespace tools
