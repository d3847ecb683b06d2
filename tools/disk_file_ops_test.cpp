/*
 * Checks the DOS path handling and the file operations against real files, links and FIFOs in
 * folders mapped to drive letters. Each DiskFileOps test builds a TTestDrives first, fills its
 * drives, calls through DiskFileOps() and then looks at the disk directly, so a correct status
 * with a wrong effect still fails. The Ops member of that fixture is the shared state: it injects
 * faults, logs the steps taken and supplies volume facts. An injected fault is used up once it
 * fires, and the log has to be cleared before a sequence is compared.
 */
#include "tools/disk_file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/disk_file_ops_testing.h"

namespace tools {
namespace {

using testing::TTestDrives;

// Uses EXPECT_TRUE because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value. After a bad path the test therefore goes on with a default place, whose Drive
// is 0.
TDiskPlace At(const char* dosPath) {
  const std::optional<TDiskPlace> place = TDiskPlace::FromDosPath(dosPath);
  EXPECT_TRUE(place.has_value()) << dosPath;
  return place.value_or(TDiskPlace{});
}

TCopyOptions Expecting(TExpectedFile expect) {
  TCopyOptions options;
  options.Expect = expect;
  return options;
}

// ReplaceExisting stays false here, so an existing target is refused with Exists;
// Replacing(&written) is the form that gets as far as the WrittenThisRun refusal.
TCopyOptions Writing(TRunWrittenFiles* written) {
  TCopyOptions options;
  options.Written = written;
  return options;
}

TCopyOptions Replacing(TRunWrittenFiles* written = nullptr) {
  TCopyOptions options;
  options.ReplaceExisting = true;
  options.Written = written;
  return options;
}

// Uses lstat, so a link would be described itself and not its target. The struct is zeroed first,
// which keeps the later comparisons defined when the call fails.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A lower-case drive letter comes back in upper case, and a bare "F:" means the root folder "\". A
// network path and a path without a drive letter must give no place at all.
TEST(DiskPlace, SplitsAndJoinsDosPaths) {
  const TDiskPlace file = At("e:\\Docs\\Old\\a.txt");
  EXPECT_EQ(file.Drive, 'E');
  EXPECT_EQ(file.Folder, "\\Docs\\Old\\");
  EXPECT_EQ(file.Name, "a.txt");
  EXPECT_EQ(file.DosPath(), "E:\\Docs\\Old\\a.txt");
  const TDiskPlace root = TDiskPlace::FolderOf("F:");
  EXPECT_EQ(root.Drive, 'F');
  EXPECT_EQ(root.Folder, "\\");
  EXPECT_TRUE(root.Name.empty());
  EXPECT_FALSE(TDiskPlace::FromDosPath("\\\\server\\share\\a").has_value());
  EXPECT_FALSE(TDiskPlace::FromDosPath("docs\\a").has_value());
}

TEST(DiskFileNames, RefusesNamesThatLeaveTheirFolder) {
  struct Case {
    const char* name;
    std::string dosName;
    bool safe;
  };
  const Case cases[] = {
      {"plain", "a.txt", true},
      {"colon is a Linux name character", "a:b.txt", true},
      {"dot files", ".profile", true},
      {"parent", "..", false},
      {"self", ".", false},
      {"empty", "", false},
      {"slash", "a/b", false},
      {"backslash", "..\\x", false},
      {"backslash stand-in", std::string("a") + std::string(platform::kBackslashStandIn) + "b", false},
      {"nul", std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeDosName(c.dosName), c.safe);
  }
}

TEST(DiskFileOps, RefusesTraversalOutOfTheDrive) {
  TTestDrives drives;
  const std::string e = drives.Map('E');
  const std::string outside = drives.Map('F');
  const std::string victim = drives.Write('F', "victim.txt", "keep");
  const std::string outsideName = std::filesystem::path(outside).filename().string();
  TDiskFileOps& ops = DiskFileOps();

  // The place is filled in by hand, so the refusal has to come from the operation itself and not
  // from the parsing in FromDosPath.
  TDiskPlace up;
  up.Drive = 'E';
  up.Folder = "\\..\\" + outsideName + "\\";
  up.Name = "victim.txt";
  EXPECT_EQ(ops.Erase(up, std::nullopt).Status, TDiskStatus::BadName);
  up.Folder = "\\";
  up.Name = "..";
  EXPECT_EQ(ops.Erase(up, std::nullopt).Status, TDiskStatus::BadName);
  // The component "sub/.." is not equal to "..", yet on Linux its '/' would split it into two
  // steps, the second going up.
  up.Folder = "\\sub/..\\..\\";
  up.Name = "victim.txt";
  EXPECT_EQ(ops.Erase(up, std::nullopt).Status, TDiskStatus::BadName);

  // A folder link inside the drive that points out of it is not followed.
  ASSERT_EQ(symlink(outside.c_str(), (e + "/out").c_str()), 0);
  EXPECT_EQ(ops.Erase(At("E:\\out\\victim.txt"), std::nullopt).Status, TDiskStatus::BadName);
  TCopyResult copied;
  drives.Write('E', "x.txt", "x");
  // Replacing() rules out Exists as the reason for a refusal, leaving the link in the target's
  // folder path as the obstacle.
  EXPECT_EQ(ops.Copy(At("E:\\x.txt"), At("E:\\out\\victim.txt"), Replacing(), copied).Status,
            TDiskStatus::BadName);
  EXPECT_EQ(TTestDrives::Read(victim), "keep");
}

// Needs a host filesystem that tells case apart, since "a.txt" and "A.TXT" must exist side by side
// in one folder.
TEST(DiskFileOps, LooksNamesUpExactlyThenCaseBlindWhenUnique) {
  TTestDrives drives;
  drives.Map('E');
  drives.Write('E', "Docs/a.txt", "lower");
  drives.Write('E', "Docs/A.TXT", "upper");
  drives.Write('E', "Docs/Readme.Txt", "readme");
  TDiskFileOps& ops = DiskFileOps();
  TDiskFileInfo info;

  // The exact match wins although "a.txt" also matches case-blind. "a.Txt" below has no exact
  // match and two case-blind ones, so it is Ambiguous rather than resolved to either.
  ASSERT_TRUE(ops.Stat(At("E:\\Docs\\A.TXT"), info).Ok());
  EXPECT_EQ(info.Name, "A.TXT");
  EXPECT_EQ(ops.Stat(At("E:\\Docs\\a.Txt"), info).Status, TDiskStatus::Ambiguous);
  // Folder and file name are both found case-blind here, and info.Name reports the spelling on
  // disk, not the one asked for.
  ASSERT_TRUE(ops.Stat(At("E:\\DOCS\\README.TXT"), info).Ok());
  EXPECT_EQ(info.Name, "Readme.Txt");
  EXPECT_EQ(info.Size, 6);
  EXPECT_EQ(ops.Stat(At("E:\\Docs\\gone.txt"), info).Status, TDiskStatus::NotFound);
  EXPECT_EQ(ops.Stat(At("E:\\Nowhere\\a.txt"), info).Status, TDiskStatus::FolderNotFound);
  EXPECT_EQ(ops.Stat(At("Q:\\a.txt"), info).Status, TDiskStatus::NoDrive);
  EXPECT_TRUE(ops.FolderExists(TDiskPlace::FolderOf("E:\\docs")));
  EXPECT_FALSE(ops.FolderExists(TDiskPlace::FolderOf("E:\\docs\\Readme.Txt")));
}

TEST(DiskFileOps, MapsTheBackslashStandInBackInFolders) {
  TTestDrives drives;
  drives.Map('E');
  drives.Write('E', "a\\b/f.txt", "x");
  TDiskPlace place;
  place.Drive = 'E';
  place.Folder = "\\a" + std::string(platform::kBackslashStandIn) + "b\\";
  place.Name = "f.txt";
  TDiskFileInfo info;
  EXPECT_TRUE(DiskFileOps().Stat(place, info).Ok());
}

// The link points at a regular file on the same drive, so an erase that followed it would succeed
// and remove keep/target.txt; the checks near the end make sure that both the link and its target
// survive.
TEST(DiskFileOps, ErasesOnlyRegularFilesThatStillMatch) {
  TTestDrives drives;
  const std::string e = drives.Map('E');
  const std::string f = drives.Write('E', "f.txt", "12345", 1'000'000'000);
  const std::string outside = drives.Write('E', "keep/target.txt", "keep");
  ASSERT_EQ(symlink(outside.c_str(), (e + "/link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((e + "/pipe").c_str(), 0644), 0);
  TDiskFileOps& ops = DiskFileOps();

  EXPECT_EQ(ops.Erase(At("E:\\link.txt"), std::nullopt).Status, TDiskStatus::NotRegular);
  EXPECT_EQ(ops.Erase(At("E:\\pipe"), std::nullopt).Status, TDiskStatus::NotRegular);
  EXPECT_EQ(ops.Erase(At("E:\\keep"), std::nullopt).Status, TDiskStatus::NotRegular);
  // The size is wrong and the time exact, then the size is right and the time 3 seconds off, so
  // each condition is shown to refuse on its own. The later erase is 2 seconds off, which is just
  // within kSlackSeconds.
  EXPECT_EQ(ops.Erase(At("E:\\f.txt"), TExpectedFile{6, 1'000'000'000}).Status, TDiskStatus::Changed);
  EXPECT_EQ(ops.Erase(At("E:\\f.txt"), TExpectedFile{5, 1'000'000'003}).Status, TDiskStatus::Changed);
  EXPECT_TRUE(TTestDrives::Exists(f));
  // Within the two seconds of a DOS time, and read-only files need no chmod.
  chmod(f.c_str(), 0444);
  // Clears earlier steps so that the log shows this erase alone. Unlinking needs write permission
  // on the folder, not on the file, which is why mode 0444 is no obstacle. The logged name is
  // "f.txt", the entry found on disk, although "F.TXT" was asked for.
  drives.Ops.Log.clear();
  EXPECT_TRUE(ops.Erase(At("E:\\F.TXT"), TExpectedFile{5, 1'000'000'002}).Ok());
  EXPECT_FALSE(TTestDrives::Exists(f));
  EXPECT_EQ(drives.Ops.Log, std::vector<std::string>{"Unlink f.txt"});
  EXPECT_EQ(ops.Erase(At("E:\\f.txt"), std::nullopt).Status, TDiskStatus::NotFound);
  EXPECT_TRUE(TTestDrives::Exists(outside));
  EXPECT_TRUE(TTestDrives::Exists(e + "/link.txt"));

  drives.Write('E', "g.txt", "g");
  // The injected errno must reach the caller unchanged in Error, with the status Failed.
  drives.Ops.FailAt(TDiskStep::Unlink, "g.txt", 0, EROFS);
  const TDiskResult failed = ops.Erase(At("E:\\g.txt"), std::nullopt);
  EXPECT_EQ(failed.Status, TDiskStatus::Failed);
  EXPECT_EQ(failed.Error, EROFS);
}

TEST(DiskFileOps, CopyKeepsTimeAndPermissionsButNotSetuid) {
  TTestDrives drives;
  drives.Map('E');
  const std::string dest = drives.Map('F');
  // The size is exactly one kCopyBlock, the edge case where the data ends on a block boundary.
  const std::string src = drives.Write('E', "Docs/ro.txt", std::string(65536, 'x'));
  // utimensat takes the access time first and the modification time second. The nanoseconds
  // differ, so a copy that took the wrong time, or kept whole seconds only, would not give
  // 987654321.
  const timespec times[2] = {{1'100'000'000, 123456789}, {1'100'000'000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  chmod(src.c_str(), 0444);
  drives.Write('E', "tool", "#!", 0, 04755);

  TCopyResult result;
  ASSERT_TRUE(DiskFileOps().Copy(At("E:\\Docs\\ro.txt"), At("F:\\ro.txt"), {}, result).Ok());
  EXPECT_EQ(result.Bytes, 65536);
  const struct stat copied = StatOf(dest + "/ro.txt");
  EXPECT_EQ(copied.st_mtim.tv_sec, 1'100'000'000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(copied.st_mode & 07777, 0444u);
  EXPECT_EQ(TTestDrives::Read(dest + "/ro.txt"), std::string(65536, 'x'));
  EXPECT_EQ(result.Inode, copied.st_ino);

  ASSERT_TRUE(DiskFileOps().Copy(At("E:\\tool"), At("F:\\tool"), {}, result).Ok());
  // 04755 loses its setuid bit and arrives as 0755, while the ordinary permission bits are kept.
  EXPECT_EQ(StatOf(dest + "/tool").st_mode & 07777, 0755u);
  // The listing also proves that no temporary file stays behind in the target folder after a
  // successful copy.
  EXPECT_EQ(TTestDrives::Names(dest), (std::vector<std::string>{"ro.txt", "tool"}));
}

TEST(DiskFileOps, FailedOrStoppedCopyLeavesNoPartialTarget) {
  TTestDrives drives;
  drives.Map('E');
  const std::string dest = drives.Map('F');
  // 3 * 65536 + 10 is 196618 bytes, more than three blocks, so a fault at the second read or write
  // comes when part of the data has already been copied.
  drives.Write('E', "big.bin", std::string(3 * 65536 + 10, 'n'));
  drives.Write('F', "big.bin", "old");
  TDiskFileOps& ops = DiskFileOps();
  TCopyResult result;

  struct Case {
    const char* name;
    TDiskStep step;
    int64_t count;
    TCopyFailure failure;
  };
  // All the steps fail with the same errno, ENOSPC, so CopyFailureOf has to tell them apart by the
  // Step in the result. A failed flush or rename counts as a Write failure, because the user is
  // told that the target could not be written.
  const Case cases[] = {
      {"source open", TDiskStep::Open, 0, TCopyFailure::OpenSource},
      {"target create", TDiskStep::Create, 0, TCopyFailure::OpenTarget},
      {"second block read", TDiskStep::Read, 2, TCopyFailure::Read},
      {"second block write", TDiskStep::Write, 2, TCopyFailure::Write},
      {"flush", TDiskStep::Sync, 0, TCopyFailure::Write},
      {"rename", TDiskStep::Rename, 0, TCopyFailure::Write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drives.Ops.FailAt(c.step, {}, c.count, ENOSPC);
    const TDiskResult failed = ops.Copy(At("E:\\big.bin"), At("F:\\new.bin"), {}, result);
    EXPECT_EQ(failed.Status, TDiskStatus::Failed);
    EXPECT_EQ(failed.Error, ENOSPC);
    EXPECT_EQ(CopyFailureOf(failed), c.failure);
    // The first copy used the fault up, so it is armed again for the copy over an existing target.
    // The single listing afterwards covers both attempts: neither "new.bin" nor a temporary file
    // may remain, and the old content must be intact.
    drives.Ops.FailAt(c.step, {}, c.count, ENOSPC);
    EXPECT_FALSE(ops.Copy(At("E:\\big.bin"), At("F:\\big.bin"), Replacing(), result).Ok());
    EXPECT_EQ(TTestDrives::Names(dest), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(TTestDrives::Read(dest + "/big.bin"), "old");
  }

  int calls = 0;
  TCopyOptions stopping = Replacing();
  stopping.OnBlock = [&](int64_t copied) {
    ++calls;
    return copied < 65536;
  };
  EXPECT_EQ(ops.Copy(At("E:\\big.bin"), At("F:\\big.bin"), stopping, result).Status, TDiskStatus::Stopped);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(TTestDrives::Names(dest), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(TTestDrives::Read(dest + "/big.bin"), "old");
}

TEST(DiskFileOps, CopyRefusesItsOwnSourceAndWhatTheRunWrote) {
  TTestDrives drives;
  const std::string e = drives.Map('E');
  drives.Write('E', "d/a.txt", "first");
  drives.Write('E', "other/A.TXT", "second");
  drives.Write('E', "x.txt", "x", 1'000'000'000);
  TDiskFileOps& ops = DiskFileOps();
  TCopyResult result;
  TRunWrittenFiles written;

  // "D\A.TXT" resolves case-blind to "d/a.txt", so source and target are one inode although the
  // paths differ. For the move below this refusal is vital: erasing the source would remove the
  // only copy.
  EXPECT_EQ(ops.Copy(At("E:\\d\\a.txt"), At("E:\\D\\A.TXT"), Replacing(), result).Status,
            TDiskStatus::SameFile);
  EXPECT_EQ(ops.Move(At("E:\\d\\a.txt"), At("E:\\d\\a.txt"), Replacing(), result).Status,
            TDiskStatus::SameFile);
  EXPECT_EQ(TTestDrives::Read(e + "/d/a.txt"), "first");

  // Copy does not create missing folders; the caller has to call MakeFolder first, one level at a
  // time.
  ASSERT_TRUE(ops.Copy(At("E:\\d\\a.txt"), At("E:\\out\\a.txt"), Writing(&written), result).Status ==
              TDiskStatus::FolderNotFound);
  ASSERT_TRUE(ops.MakeFolder(TDiskPlace::FolderOf("E:\\out")).Ok());
  ASSERT_TRUE(ops.Copy(At("E:\\d\\a.txt"), At("E:\\out\\a.txt"), Writing(&written), result).Ok());
  EXPECT_TRUE(written.Contains(result.Device, result.Inode));
  // "A.TXT" finds the "a.txt" this run wrote, as one name on a FAT disk.
  EXPECT_EQ(ops.Copy(At("E:\\other\\A.TXT"), At("E:\\out\\A.TXT"), Replacing(&written),
                     result)
                .Status,
            TDiskStatus::WrittenThisRun);
  // With default options the same target gives Exists: without a Written set the copy does not
  // know that the run wrote it, and replacing was not allowed.
  EXPECT_EQ(ops.Copy(At("E:\\other\\A.TXT"), At("E:\\out\\A.TXT"), {}, result).Status, TDiskStatus::Exists);
  EXPECT_EQ(TTestDrives::Read(e + "/out/a.txt"), "first");
  // The file holds 1 byte and 2 are expected, while the time matches, so the size alone causes the
  // refusal.
  EXPECT_EQ(ops.Copy(At("E:\\x.txt"), At("E:\\out\\x.txt"), Expecting(TExpectedFile{2, 1'000'000'000}), result)
                .Status,
            TDiskStatus::Changed);
}

TEST(DiskFileOps, MoveErasesTheSourceOnlyAfterTheCopyIsFlushed) {
  TTestDrives drives;
  const std::string e = drives.Map('E');
  const std::string f = drives.Map('F');
  drives.Write('E', "a.txt", "payload");
  TDiskFileOps& ops = DiskFileOps();
  TCopyResult result;

  // Rename is the last step before the source would be erased. Failing there must leave the source
  // whole and the target folder empty.
  drives.Ops.FailAt(TDiskStep::Rename);
  EXPECT_FALSE(ops.Move(At("E:\\a.txt"), At("F:\\a.txt"), {}, result).Ok());
  EXPECT_EQ(TTestDrives::Read(e + "/a.txt"), "payload");
  EXPECT_TRUE(TTestDrives::Names(f).empty());

  drives.Ops.Log.clear();
  ASSERT_TRUE(ops.Move(At("E:\\a.txt"), At("F:\\a.txt"), {}, result).Ok());
  // The order is the point: the source's Unlink comes after the target's Sync and Rename, so at no
  // moment is the data missing from both places. Reads and writes do not appear in this log.
  EXPECT_EQ(drives.Ops.Log, (std::vector<std::string>{"Open a.txt", "Create a.txt", "Sync a.txt", "Rename a.txt", "Unlink a.txt"}));
  EXPECT_FALSE(TTestDrives::Exists(e + "/a.txt"));
  EXPECT_EQ(TTestDrives::Read(f + "/a.txt"), "payload");
}

TEST(DiskFileOps, ListsEveryEntryButTheVolumeMarkers) {
  TTestDrives drives;
  const std::string e = drives.Map('E');
  // ".volume-label" and "lost+found" are markers only at the drive's root. The file of the same
  // name in "sub" is an ordinary entry and must be listed.
  drives.Write('E', ".volume-label", "DISK1");
  drives.Write('E', "lost+found/x", "x");
  drives.Write('E', ".hidden", "h");
  drives.Write('E', "sub/.volume-label", "not a marker here");
  std::vector<TDiskFileInfo> entries;
  ASSERT_TRUE(DiskFileOps().ListFolder(TDiskPlace::FolderOf("E:\\"), entries).Ok());
  std::vector<std::string> names;
  for (const TDiskFileInfo& entry : entries) names.push_back(entry.Name);
  // The order in which a folder's entries are read is not defined, so the names are sorted before
  // the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "sub"}));
  ASSERT_TRUE(DiskFileOps().ListFolder(TDiskPlace::FolderOf("E:\\sub"), entries).Ok());
  // The vector still held two entries from the root listing; a size of 1 shows that ListFolder
  // replaces its content instead of appending.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Kind, TDiskFileInfo::TKind::Regular);
}

TEST(DiskFileOps, EraseDiskKeepsToTheDiskAndRefusesUnsafeRoots) {
  TTestDrives drives;
  const std::string e = drives.Map('E');
  const std::string keep = drives.Map('K');
  const std::string kept = drives.Write('K', "precious.txt", "keep");
  drives.Write('E', ".volume-label", "BACKUP");
  drives.Write('E', "a/b/c.txt", "c");
  drives.Write('E', "top.txt", "t", 0, 0444);
  ASSERT_EQ(symlink(keep.c_str(), (e + "/a/linked").c_str()), 0);
  // A source folder reached through a link elsewhere is still on the disk.
  ASSERT_EQ(symlink((e + "/a/b").c_str(), (keep + "/into-e").c_str()), 0);
  TDiskFileOps& ops = DiskFileOps();

  // The guard is empty here, so the Fixed type alone has to cause the refusal. Removable is set
  // afterwards so that the guard cases are not refused for the type.
  drives.Ops.Facts['E'].Type = platform::TDriveType::Fixed;
  EXPECT_EQ(ops.EraseDisk('E', {}).Status, TDiskStatus::Refused);
  drives.Ops.Facts['E'].Type = platform::TDriveType::Removable;
  // Program folder, data folder and source folder, each on the disk.
  for (const TEraseDiskGuard& guard : {TEraseDiskGuard{e, "", ""}, TEraseDiskGuard{"", e + "/a", ""},
                                       TEraseDiskGuard{"", "", keep + "/into-e"}}) {
    EXPECT_EQ(ops.EraseDisk('E', guard).Status, TDiskStatus::Refused);
  }
  // R is made removable and the guard is empty, which leaves the root folder "/" as the only
  // ground for refusal. Call CheckEraseDisk here and not EraseDisk: if the rule ever broke, an
  // erase would start on the host's own root.
  platform::SetDriveFolder('R', "/");
  drives.Ops.Facts['R'].Type = platform::TDriveType::Removable;
  EXPECT_EQ(ops.CheckEraseDisk('R', {}).Status, TDiskStatus::Refused);
  // R was mapped directly and not through drives, so the test takes the mapping back itself.
  platform::SetDriveFolder('R', "");
  // The three entries are ".volume-label", "a" and "top.txt": the refused erases have removed
  // nothing from the root.
  EXPECT_EQ(TTestDrives::Names(e).size(), 3u);

  // The data folder lies on another drive, so this guard does not prevent the erase. "a/linked"
  // points to that folder; the link has to go without being entered, which the check on
  // precious.txt confirms. The read-only "top.txt" goes as well.
  ASSERT_TRUE(ops.EraseDisk('E', TEraseDiskGuard{"", keep, ""}).Ok());
  EXPECT_EQ(TTestDrives::Names(e), std::vector<std::string>{".volume-label"});
  EXPECT_EQ(TTestDrives::Read(kept), "keep");
}

TEST(DiskFileOps, VolumeFactsComeFromTheFakeOrTheDriveTable) {
  TTestDrives drives;
  const std::string e = drives.Map('E', "DISK1", 0x1234ABCD);
  EXPECT_EQ(DiskFileOps().VolumeFacts('e').Label, "DISK1");
  EXPECT_EQ(DiskFileOps().VolumeFacts('E').Serial, 0x1234ABCDu);
  // Without an entry for E the call falls through to the real lookup, which reads the label from
  // the marker file and the sizes from the filesystem. An undetermined Size would be -1 and fail
  // the check below.
  drives.Ops.Facts.erase('E');
  drives.Write('E', ".volume-label", "REAL");
  const TVolumeFacts real = DiskFileOps().VolumeFacts('E');
  EXPECT_EQ(real.Label, "REAL");
  EXPECT_GT(real.Size, 0);
  EXPECT_GT(real.ClusterSize, 0u);
}

}  // namespace
}  // namespace tools
