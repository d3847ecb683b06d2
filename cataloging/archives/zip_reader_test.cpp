/*
 * Checks how TZipReader lists and unpacks ZIP archives that are sound, damaged, split, encrypted
 * or no archive at all. Many archives are assembled as byte strings by TZipBuilder, often with one
 * field set wrong, and served from a map through TMemoryZip, whose OpenFile and Now hooks stand in
 * for the file system and the clock; others come from the fixture folder. The usual path is
 * StoreZipName, LoadCentralDirectory, then the entry getters or ExtractListedFiles. The
 * incomplete-ZIP mode and the disk handlers have to be set before loading, because loading is
 * where they take effect.
 */
#include "cataloging/archives/zip_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/fake_archive_sink_testing.h"
#include "cataloging/archives/zip_builder_testing.h"
#include "cataloging/archives/zip_decompress.h"

namespace cataloging {
namespace {

using testing::PackedEntry;
using testing::TZipBuilder;
using testing::ZipFixtureDir;

// A reader over files held in memory, counting how often each is opened.
struct TMemoryZip {
  // Keyed by the exact path, so two spellings that differ only in case are two separate files
  // here.
  std::map<std::string, std::string> Files;
  // Counts successful opens only; asking for a path that is not in Files leaves no trace.
  std::map<std::string, int> Opens;
  TZipReader Reader;

  // The hook captures this, so a copied or moved TMemoryZip would still open files through the old
  // object. Keep each one where it was constructed.
  TMemoryZip() {
    Reader.OpenFile = [this](const std::string& path) -> std::unique_ptr<TByteSource> {
      auto it = Files.find(path);
      if (it == Files.end()) return nullptr;
      ++Opens[path];
      return MemorySource(it->second);
    };
    // A fixed clock lets a test recognise a date that fell back to the current time: it equals
    // exactly 12345.5.
    Reader.Now = [] { return 12345.5; };
  }
  // The bytes go into the map before the name is loaded, since the reader fetches them through
  // OpenFile. Exceptions from loading pass straight to the caller, and reader settings must be in
  // place before this call.
  TZipReader& Load(const std::string& bytes, const std::string& name = "C:\\A.ZIP") {
    Files[name] = bytes;
    Reader.StoreZipName(name);
    Reader.LoadCentralDirectory();
    return Reader;
  }
};

std::vector<std::string> Paths(const TZipReader& r) {
  std::vector<std::string> out;
  for (int i = 0; i < r.Count(); ++i) out.push_back(r.EntryPathName(i));
  return out;
}

// The comment on entry 0 and the attributes on entry 1 are stored only in central headers. Tests
// of damaged archives use them to tell whether an entry was matched with its central header or
// rebuilt from its local header alone.
TZipBuilder ThreeEntries() {
  TZipBuilder b;
  b.Entries.push_back(PackedEntry("one.txt", "first", 0));
  b.Entries.push_back(PackedEntry("dir/two.txt", "second", 0));
  b.Entries.push_back(PackedEntry("three.txt", "third", 0));
  b.Entries[0].Comment = "c1";
  b.Entries[1].ExternalAttributes = 0x21;
  b.Comment = "archive note";
  return b;
}

TEST(ZipReader, ListsARealArchiveWithItsComments) {
  TZipReader r;
  r.StoreZipName(ZipFixtureDir() + "/basic.zip");
  r.LoadCentralDirectory();
  EXPECT_EQ(Paths(r), (std::vector<std::string>{"FILE_ID.DIZ", "readme.txt", "docs\\",
                                                 "docs\\a.txt", "docs\\FILE_ID.DIZ"}));
  // Entry 2 is the folder "docs\\"; nothing follows its last backslash, so its file name part is
  // empty.
  EXPECT_EQ(r.EntryFileName(2), "");
  EXPECT_EQ(r.EntryUncompressedSize(0), 35u);
  EXPECT_EQ(r.EntryComment(0), "diz note");
  EXPECT_EQ(r.EntryComment(1), "readme note");
  EXPECT_EQ(r.EntryComment(3), "file a note");
  EXPECT_EQ(r.EntryComment(4), "");
  EXPECT_EQ(r.FetchArchiveComment(), "The archive comment");
  EXPECT_EQ(DateText(r.EntryDateTime(1)), "2001-02-03");
  EXPECT_EQ(TimeText(r.EntryDateTime(1)), "04:05:06");
  EXPECT_EQ(r.SpanMode(), 0);
  EXPECT_THROW(r.EntryFileName(5), std::out_of_range);
  // EXPECT_THROW checks only the type, so the call is repeated here to read the message.
  try {
    r.EntryFileName(5);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Index 5 is out of range");
  }
}

TEST(ZipReader, EndRecordSearch) {
  TZipBuilder longComment = ThreeEntries();
  // 65,535 is the largest length the 16-bit comment field can hold, so this end record lies as far
  // from the end of the file as a valid one can. The one-byte suffix in tooFar pushes it just out
  // of reach.
  longComment.Comment = std::string(65535, 'c');
  TZipBuilder tooFar = longComment;
  tooFar.Suffix = "x";
  TZipBuilder twoRecords = ThreeEntries();
  // A search from the end meets this empty record first, so the expected result is no entries and
  // no comment, not three entries and "archive note".
  twoRecords.Suffix = TZipBuilder{}.Build();  // an empty archive's end record
  TZipBuilder disk1000 = ThreeEntries();
  disk1000.ThisDisk = 1000;
  TZipBuilder centralAfterThis = ThreeEntries();
  centralAfterThis.ThisDisk = 2;
  centralAfterThis.CentralDisk = 3;
  TZipBuilder negativeOffset = ThreeEntries();
  // Read as a signed 32-bit number, 0x80000000 is below zero.
  negativeOffset.CentralOffset = 0x80000000LL;

  // The found flag separates an archive that is empty from data without a usable end record; both
  // have a count of 0.
  struct Case { const char* name; std::string bytes; int count; bool found; size_t comment; };
  const Case cases[] = {
      {"0 bytes: an empty archive", "", 0, true, 0},
      {"21 bytes", std::string(21, 'P'), 0, false, 0},
      {"no signature", std::string(5000, 'x'), 0, false, 0},
      {"65,535-byte comment", longComment.Build(), 3, true, 65535},
      {"record one byte too far from the end", tooFar.Build(), 0, false, 0},
      {"the last of two records wins", twoRecords.Build(), 0, true, 0},
      {"disk 1000", disk1000.Build(), 0, false, 0},
      {"central directory on a later disk", centralAfterThis.Build(), 0, false, 0},
      {"negative central offset", negativeOffset.Build(), 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryZip z;
    // In the default mode a missing end record is no exception: loading returns with an empty
    // directory.
    EXPECT_NO_THROW(z.Load(c.bytes));
    EXPECT_EQ(z.Reader.Count(), c.count);
    EXPECT_EQ(z.Reader.FoundEndRecord(), c.found);
    EXPECT_EQ(z.Reader.FetchArchiveComment().size(), c.comment);
  }
}

TEST(ZipReader, IncompleteModes) {
  TMemoryZip z;
  z.Reader.IncompleteZipMode = TIncompleteZipMode::izAssumeNotAZip;
  // The same kind of input that the default mode accepts quietly is refused in this mode.
  EXPECT_THROW(z.Load("no archive here, just text"), ENotAZipFile);
  EXPECT_EQ(z.Reader.ZipName(), "");  // forgotten after the failure

  TMemoryZip bad;
  bad.Reader.IncompleteZipMode = TIncompleteZipMode::izAssumeBad;
  std::string body = ThreeEntries().Build();
  // Cutting at the first central signature also removes the end record, so the names below can
  // come only from a scan of the local headers.
  body.resize(body.find("PK\x01\x02"));  // local headers only
  bad.Load(body);
  EXPECT_EQ(Paths(bad.Reader), (std::vector<std::string>{"one.txt", "dir\\two.txt", "three.txt"}));

  TMemoryZip empty;
  empty.Reader.IncompleteZipMode = TIncompleteZipMode::izAssumeBad;
  // This mode also scans for local headers, but here there are none to rebuild a directory from,
  // so loading fails.
  EXPECT_THROW(empty.Load("nothing"), EBadZipFile);

  // A handler that keeps the default mode is asked a bounded number of times.
  TMemoryZip asked;
  int calls = 0;
  // The handler receives the mode by reference and may change it. Leaving it alone makes the
  // reader ask again, until kMaxDiskTries ends the loop without an exception.
  asked.Reader.OnInCompleteZip = [&](TIncompleteZipMode&) { ++calls; };
  EXPECT_NO_THROW(asked.Load("nothing"));
  EXPECT_EQ(calls, TZipReader::kMaxDiskTries);
}

TEST(ZipReader, DamageRecoveryPaths) {
  // Central directory offset pointing elsewhere: local headers are scanned,
  // then the central headers after them lend attributes and comments.
  TZipBuilder wrongOffset = ThreeEntries();
  wrongOffset.CentralOffset = 3;
  // The first entry declares a central extra field it does not have.
  TZipBuilder badExtra = ThreeEntries();
  badExtra.Entries[0].CentralExtraLengthOverride = 9;
  // Two central headers naming the same local header.
  TZipBuilder duplicate = ThreeEntries();
  // The third central header now points at offset 0, where the local header of one.txt lies. The
  // listing must still give three different entries, not one.txt twice.
  duplicate.Entries[2].CentralOffsetOverride = 0;

  TMemoryZip a;
  // The mode is left at its default: recovery starts here because an end record was found but what
  // it points to is wrong.
  a.Load(wrongOffset.Build());
  // A fatal check, because the lines after it index entries that would not exist if recovery
  // failed.
  ASSERT_EQ(a.Reader.Count(), 3);
  EXPECT_EQ(a.Reader.EntryAttributes(1), 0x21u);
  EXPECT_EQ(a.Reader.EntryComment(0), "c1");

  // A stub put in front after the archive was made: every offset is short
  // by the stub's length.
  TMemoryZip b;
  // The first local header now sits at byte 300 while its central header still says 0, so the two
  // cannot be paired by offset. Names survive from the local headers; attributes and comments do
  // not.
  b.Load(std::string(300, 'M') + ThreeEntries().Build());
  ASSERT_EQ(b.Reader.Count(), 3);
  EXPECT_EQ(b.Reader.EntryAttributes(1), 0u);  // no central header matched
  EXPECT_EQ(b.Reader.EntryComment(0), "");
  EXPECT_EQ(b.Reader.EntryPathName(1), "dir\\two.txt");

  TMemoryZip c;
  c.Load(badExtra.Build());
  EXPECT_EQ(c.Reader.Count(), 3);

  TMemoryZip d;
  d.Load(duplicate.Build());
  EXPECT_EQ(d.Reader.Count(), 3);
  EXPECT_EQ(d.Reader.EntryPathName(1), "dir\\two.txt");

  // Nothing to recover: the damage ends as an exception and the reader
  // forgets the archive.
  TZipBuilder hopeless = ThreeEntries();
  std::string h = hopeless.Build();
  // Breaks the signature of every local header. The index moves on inside the body, so the next
  // search starts behind the byte just changed. Breaking the first central header as well leaves
  // neither route to a directory.
  for (size_t p = 0; (p = h.find("PK\x03\x04", p)) != std::string::npos;) h[p++] = 'X';
  h[h.find("PK\x01\x02")] = 'X';
  TMemoryZip e;
  EXPECT_THROW(e.Load(h), EBadZipFile);
  EXPECT_EQ(e.Reader.Count(), 0);
}

TEST(ZipReader, SelfExtractingPrograms) {
  struct Case { const char* file; int count; uint32_t attr1; const char* comment0; };
  // Both programs list the same number of entries. The entry comment tells them apart: it is
  // present where the offsets allow for the stub, and empty where the entries had to be recovered
  // without their central headers.
  const Case cases[] = {
      {"sfx_adjusted.exe", 5, 0, "diz note"},
      {"sfx_unadjusted.exe", 5, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TZipReader r;
    r.StoreZipName(ZipFixtureDir() + "/" + c.file);
    r.LoadCentralDirectory();
    ASSERT_EQ(r.Count(), c.count);
    EXPECT_EQ(r.EntryPathName(3), "docs\\a.txt");
    EXPECT_EQ(r.EntryComment(0), c.comment0);
    // The archive comment belongs to the end record, which is found from the end of the file, so a
    // stub in front does not affect it.
    EXPECT_EQ(r.FetchArchiveComment(), "The archive comment");
  }
  // With a small stub every local header lies before byte 14,000 of the
  // .EXE, where the scan does not look.
  TZipReader small;
  small.StoreZipName(ZipFixtureDir() + "/sfx_small_unadjusted.exe");
  EXPECT_THROW(small.LoadCentralDirectory(), EBadZipFile);
}

TEST(ZipReader, DatesAreSanitisedAndImpossibleDaysGiveNow) {
  TZipBuilder b;
  b.Entries.push_back(PackedEntry("hour25.txt", "x", 0));
  // Hour 25, minute 61 and a seconds field of 31, which counts in twos and so means 62, are each
  // lowered to their highest valid value, giving 23:59:58.
  b.Entries[0].DosTime = (25 << 11) | (61 << 5) | 31;
  b.Entries.push_back(PackedEntry("feb30.txt", "x", 0));
  // Year field 21 is 2001. Month 2 and day 30 are each within their own range, so limiting the
  // fields does not help; the date as a whole does not exist and the clock's value is used.
  b.Entries[1].DosDate = (21 << 9) | (2 << 5) | 30;
  b.Entries.push_back(PackedEntry("month0.txt", "x", 0));
  // Year field 127 is 2107, lowered to 2099, while month 0 and day 0 are raised to 1.
  b.Entries[2].DosDate = (127 << 9) | (0 << 5) | 0;
  TMemoryZip z;
  z.Load(b.Build());
  EXPECT_EQ(TimeText(z.Reader.EntryDateTime(0)), "23:59:58");
  EXPECT_EQ(z.Reader.EntryDateTime(1), 12345.5);
  EXPECT_EQ(DateText(z.Reader.EntryDateTime(2)), "2099-01-01");
  EXPECT_EQ(SanitiseZipDateTime(0x2A434C2Bu), 0x2A434C2Bu);  // in range: unchanged
}

TEST(ZipReader, NamesBecomeUtf8) {
  TZipBuilder b;
  b.Entries.push_back(PackedEntry("dos\\\x84\x94.txt", "x", 0));  // CP437 a/o umlauts
  b.Entries.push_back(PackedEntry("utf8/\xC3\xA4.txt", "x", 0));
  // Bit 11 of the flags marks the name as UTF-8, so it must not be converted from CP437.
  b.Entries[1].Flags = 0x0800;
  b.Entries.push_back(PackedEntry("unix/\xC3\xB6.txt", "x", 0));
  // The high byte 3 means the entry was made on Unix. Its name is kept as UTF-8 although the flag
  // bit is not set.
  b.Entries[2].VersionMadeBy = 0x031E;
  TMemoryZip z;
  z.Load(b.Build());
  EXPECT_EQ(Paths(z.Reader), (std::vector<std::string>{"dos\\\xC3\xA4\xC3\xB6.txt",
                                                        "utf8\\\xC3\xA4.txt", "unix\\\xC3\xB6.txt"}));
}

TEST(ZipReader, KeepsTheDirectoryForTheSameNameInOtherCase) {
  TMemoryZip z;
  z.Load(ThreeEntries().Build(), "C:\\A.ZIP");
  // Under the new spelling the file is empty, so a reload would give a count of 0. Still seeing
  // three entries proves that the loaded directory was kept.
  z.Files["c:\\a.zip"] = "";
  z.Reader.StoreZipName("c:\\a.zip");
  z.Reader.LoadCentralDirectory();
  EXPECT_EQ(z.Reader.Count(), 3);
  // The map creates a zero for a path that was never opened, so this also works when there is no
  // record of it.
  EXPECT_EQ(z.Opens["c:\\a.zip"], 0);
}

TEST(ZipReader, SplitArchives) {
  // Parts named as the reader asks for them: the central directory starts
  // on an earlier part and is followed across parts.
  TZipReader renamed;
  renamed.StoreZipName(ZipFixtureDir() + "/renamed/split.zip");
  renamed.LoadCentralDirectory();
  EXPECT_EQ(renamed.SpanMode(), 2);
  EXPECT_EQ(renamed.Count(), 902);

  // Parts the reader cannot find: a bounded number of asks, then an error.
  TZipReader missing;
  int asks = 0;
  // Counts the request, then hands it to the default behaviour, so the reader gets the same answer
  // as it would without a handler.
  missing.OnGetNextDisk = [&](int disk, std::string& name) {
    ++asks;
    missing.DefaultGetNextDisk(disk, name);
  };
  missing.StoreZipName(ZipFixtureDir() + "/split.zip");
  EXPECT_THROW(missing.LoadCentralDirectory(), EZipDiskMissing);
  EXPECT_EQ(asks, TZipReader::kMaxDiskTries);

  // A cancelled prompt.
  TZipReader cancelled;
  // An empty name is how a handler says that the user gave up; it ends the load at once with its
  // own exception type.
  cancelled.OnGetNextDisk = [](int, std::string& name) { name.clear(); };
  cancelled.StoreZipName(ZipFixtureDir() + "/split.zip");
  EXPECT_THROW(cancelled.LoadCentralDirectory(), EUserCanceled);
}

TEST(ZipReader, ExtractsSelectedEntriesIntoMemory) {
  TZipBuilder b;
  b.Entries.push_back(PackedEntry("docs/FILE_ID.DIZ", "nested", 0));
  b.Entries.push_back(PackedEntry("file_id.diz", "root text", 8));
  b.Entries.push_back(PackedEntry("other.txt", "other", 0));
  TMemoryZip z;
  z.Load(b.Build());
  // The pattern ignores case but is compared with the whole path, so it picks "file_id.diz" in the
  // root and not the copy under docs.
  z.Reader.FilesList = {"FILE_ID.DIZ"};
  EXPECT_EQ(z.Reader.ExtractListedFiles(), 1);
  ASSERT_EQ(z.Reader.ExtractedFiles().size(), 1u);
  EXPECT_EQ(z.Reader.ExtractedFiles()[0].Name, "file_id.diz");
  // A run uses up the list, so a later run needs a new one or DoAll.
  EXPECT_TRUE(z.Reader.FilesList.empty());

  z.Reader.DoAll = true;
  EXPECT_EQ(z.Reader.ExtractListedFiles(), 3);
}

TEST(ZipReader, EntriesThatAreNotExtracted) {
  // A null message means that the entry is skipped without a message box.
  struct Case { const char* name; testing::TZipBuilderEntry entry; const char* message; };
  auto bigger = PackedEntry("FILE_ID.DIZ", "abcdefgh", 0);
  // Eight bytes are stored but only four declared, so unpacking has to stop at the declared size.
  bigger.UncompressedSize = 4;
  auto badCrc = PackedEntry("FILE_ID.DIZ", "abcdefgh", 8);
  badCrc.Crc32 ^= 1;
  auto bzip2 = PackedEntry("FILE_ID.DIZ", "abcdefgh", 0);
  bzip2.Method = 12;
  auto method9 = bzip2;
  method9.Method = 9;
  auto huge = PackedEntry("FILE_ID.DIZ", "abcdefgh", 0);
  // The data is still eight bytes long; the declared size alone is enough for a refusal.
  huge.UncompressedSize = TZipReader::kMaxExtractSize + 1;
  auto badStoredBlock = PackedEntry("FILE_ID.DIZ", "abcde", 0);
  badStoredBlock.Method = 8;
  // A final stored Deflate block: the length is 5, but the field after it, which must be the
  // complement of the length (0xFFFA), is 0. The explicit count of 5 keeps the zero bytes, which
  // would otherwise end the literal.
  badStoredBlock.Data = std::string("\x01\x05\x00\x00\x00", 5) + "abcde";
  const Case cases[] = {
      {"output larger than declared", bigger, nullptr},
      {"CRC mismatch", badCrc, nullptr},
      {"bzip2", bzip2, "Unknown Compression Method"},
      {"method 9", method9, "Unknown Compression Method"},
      {"declared size above the cap", huge, nullptr},
      {"stored block length mismatch", badStoredBlock, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZipBuilder b;
    b.Entries.push_back(c.entry);
    TMemoryZip z;
    std::vector<std::string> boxes;
    z.Reader.OnMessageBox = [&](const std::string& text, const std::string& caption) {
      boxes.push_back(text + "|" + caption);
    };
    z.Load(b.Build());
    z.Reader.FilesList = {"FILE_ID.DIZ"};
    EXPECT_EQ(z.Reader.ExtractListedFiles(), 0);
    if (c.message) {
      EXPECT_EQ(boxes, std::vector<std::string>{std::string(c.message) + "|Zip Error"});
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }

  // Data cut short inside the entry reaches the caller.
  TZipBuilder cut;
  cut.Entries.push_back(PackedEntry("FILE_ID.DIZ", std::string(100, 'q'), 0));
  // The compressed size starts at byte 20 of a central header, so byte 22 is worth 65,536 per
  // unit. Setting it to 0x10 raises the size from 100 to 1,048,676.
  std::string bytes = cut.Build();
  // The central header claims more data than the file holds.
  bytes[bytes.find("PK\x01\x02") + 22] = 0x10;
  TMemoryZip z;
  z.Load(bytes);
  z.Reader.FilesList = {"FILE_ID.DIZ"};
  // Unlike the damaged entries above, which are only skipped, running out of input ends the whole
  // extraction.
  EXPECT_THROW(z.Reader.ExtractListedFiles(), EFatalUnzipError);
}

TEST(ZipReader, EncryptedEntries) {
  // The zip tool's entry under a password the reader does not have.
  TZipReader real;
  real.StoreZipName(ZipFixtureDir() + "/encrypted.zip");
  real.FilesList = {"FILE_ID.DIZ"};
  EXPECT_EQ(real.ExtractListedFiles(), 0);

  // An entry encrypted under the empty password does pass.
  std::string plain = "secret text";
  auto e = PackedEntry("FILE_ID.DIZ", plain, 0);
  e.Flags = kZipFlagEncrypted;
  // The cipher's state changes with every byte, so one object has to encrypt the header first and
  // the data after it, in the order in which the reader decrypts them.
  TZipDecrypter enc("");
  std::string data;
  for (int i = 0; i < 11; ++i) data += static_cast<char>(enc.EncryptByte(static_cast<uint8_t>(i)));
  // The 12-byte encryption header ends with the top byte of the CRC; a reader compares it to
  // detect a wrong password before unpacking.
  data += static_cast<char>(enc.EncryptByte(static_cast<uint8_t>(e.Crc32 >> 24)));
  for (char ch : plain) data += static_cast<char>(enc.EncryptByte(static_cast<uint8_t>(ch)));
  e.Data = data;
  TZipBuilder b;
  b.Entries.push_back(e);
  TMemoryZip z;
  z.Load(b.Build());
  z.Reader.FilesList = {"FILE_ID.DIZ"};
  ASSERT_EQ(z.Reader.ExtractListedFiles(), 1);
  EXPECT_EQ(std::string(z.Reader.ExtractedFiles()[0].Bytes.begin(),
                        z.Reader.ExtractedFiles()[0].Bytes.end()),
            plain);
}

TEST(ZipWildcardMatch, Patterns) {
  struct Case { const char* pattern; const char* text; bool match; };
  // An asterisk also matches backslashes, so "*.diz" reaches into folders while a plain name does
  // not. Angle brackets enclose a set, "!" or "^" at its start negates it, and a set that is never
  // closed matches nothing.
  const Case cases[] = {
      {"*", "docs\\any.txt", true},
      {"FILE_ID.DIZ", "file_id.diz", true},
      {"FILE_ID.DIZ", "docs\\file_id.diz", false},
      {"*.diz", "docs\\file_id.diz", true},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"<a-c>x", "bx", true},
      {"<!a-c>x", "bx", false},
      {"<^a-c>x", "dx", true},
      {"<abc", "a", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"docs\\*", "docs\\a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(ZipWildcardMatch(c.pattern, c.text), c.match);
  }
}

TEST(ZipReader, RandomDamageNeverCrashesOrHangs) {
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  const uint32_t seed = 777;
  std::mt19937 rng(seed);
  TZipBuilder b = ThreeEntries();
  b.Entries.push_back(PackedEntry("FILE_ID.DIZ", std::string(300, 'z') + "tail", 8));
  // The added entries use methods 8 and 1, so that damage also reaches the decompressors and not
  // only the stored path.
  b.Entries.push_back(PackedEntry("s.dat", std::string(200, 'y') + "tail", 1));
  const std::string good = b.Build();
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    // About one round in four is also cut short, possibly to zero bytes, which the reader takes
    // for an empty archive.
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    TMemoryZip z;
    z.Reader.IncompleteZipMode = static_cast<TIncompleteZipMode>(rng() % 3);
    try {
      z.Load(bytes);
      for (int i = 0; i < z.Reader.Count(); ++i) {
        // The values are ignored; the point is that reading them from a damaged directory returns
        // or throws an EZipError.
        z.Reader.EntryComment(i);
        z.Reader.EntryDateTime(i);
      }
      z.Reader.FetchArchiveComment();
      z.Reader.DoAll = true;
      z.Reader.ExtractListedFiles();
    } catch (const EZipError&) {
    }
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
  }
}

}  // namespace
}  // namespace cataloging
