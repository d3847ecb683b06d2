/*
 * Tests the drive table, path translation and volume facts mostly on made-up data: mount lists are
 * handed in, a folder of links takes the place of /dev/disk, and drives are mapped to folders
 * under a temporary root. Sizes and the LoadDefaultDrives call without arguments use the running
 * system. The table and the overrides are shared by the whole process, so the fixture clears them
 * after each test and then deletes the root. Each test maps its letters before it asks about a
 * drive.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed with everything in it; the drive table and
// the test mount table are reset afterwards.
class VolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/tallory-volumes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ClearDrives();
  }
  void TearDown() override {
    SetMountsForTesting(std::nullopt);
    SetDiskIdFolderForTesting(std::nullopt);
    ClearDrives();
    fs::remove_all(root_);
  }
  std::string Folder(const std::string& name) {
    const std::string path = root_ + "/" + name;
    fs::create_directories(path);
    return path;
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root_;
};

TEST_F(VolumesTest, ParsesMountInfoWithEscapes) {
  // The lines have one and two optional fields, which puts the dash at index 7 and at index 8. The
  // third line has no dash and must be dropped.
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /media/ann/MY\\040STICK rw shared:7 master:2 - vfat /dev/sdb1 rw\n"
      "garbage line\n";
  const std::vector<TMountEntry> mounts = ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].MountPoint, "/");
  EXPECT_EQ(mounts[0].FsType, "ext4");
  EXPECT_EQ(mounts[1].MountPoint, "/media/ann/MY STICK");
  EXPECT_EQ(mounts[1].Source, "/dev/sdb1");
  EXPECT_EQ(mounts[1].Major, 8u);
  EXPECT_EQ(mounts[1].Minor, 17u);
}

TEST_F(VolumesTest, DefaultDrivesAreRootThenRealMountsInOrder) {
  const std::vector<TMountEntry> mounts = {
      {8, 1, "/", "ext4", "/dev/sda1"},
      {0, 22, "/proc", "proc", "proc"},
      {8, 2, "/boot", "ext4", "/dev/sda2"},          // not a place drives come from
      {8, 3, "/home", "ext4", "/dev/sda3"},
      {0, 40, "/mnt/scratch", "tmpfs", "tmpfs"},     // pseudo
      {8, 17, "/media/ann/STICK", "vfat", "/dev/sdb1"},
      {8, 18, "/media/ann", "ext4", "/dev/sdb2"},    // one level only
      {8, 33, "/mnt/data", "xfs", "/dev/sdc1"},
      {11, 0, "/run/media/bob/CDROM", "iso9660", "/dev/sr0"},
      {8, 3, "/home", "ext4", "/dev/sda3"},          // mounted twice
  };
  LoadDefaultDrives(mounts);
  // Four mounts qualify and take D: to G:. "/" is not among the places drives come from, so it
  // gets no second letter, and the repeated /home is already taken.
  EXPECT_EQ(MappedDrives(), "CDEFG");
  EXPECT_EQ(DriveFolder('C'), "/");
  EXPECT_EQ(DriveFolder('d'), "/home");
  EXPECT_EQ(DriveFolder('E'), "/media/ann/STICK");
  EXPECT_EQ(DriveFolder('F'), "/mnt/data");
  EXPECT_EQ(DriveFolder('G'), "/run/media/bob/CDROM");
  EXPECT_EQ(DriveFolder('A'), "");

  SetDriveFolder('a', "/srv/floppy/");
  SetDriveFolder('Z', "/srv/z");
  // Unmapping leaves a gap; F: and G: do not move up.
  SetDriveFolder('E', "");
  EXPECT_EQ(MappedDrives(), "ACDFGZ");
  EXPECT_EQ(DriveFolder('A'), "/srv/floppy");

  // The process's own mounts: C: is always the root.
  LoadDefaultDrives();
  EXPECT_EQ(DriveFolder('C'), "/");
  EXPECT_EQ(DriveFolder('A'), "");
}

TEST_F(VolumesTest, TranslatesDosAndLinuxPaths) {
  SetDriveFolder('C', "/");
  SetDriveFolder('D', "/data/disks/d");
  const std::string standIn(kBackslashStandIn);
  struct Case { const char* dos; std::string linux; };
  const Case cases[] = {
      {"C:\\", "/"},
      {"C:\\GAMES\\", "/GAMES/"},
      {"C:\\GAMES\\DOOM.EXE", "/GAMES/DOOM.EXE"},
      {"D:\\", "/data/disks/d/"},
      {"D:\\a b\\c", "/data/disks/d/a b/c"},
      {"D:\\we\xEF\x81\x9Crd", "/data/disks/d/we\\rd"},
  };
  // Each pair has to translate both ways, so the DOS side is written as LinuxToDosPath returns it,
  // with an upper-case letter and single backslashes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(DosToLinuxPath(c.dos).value_or("<none>"), c.linux);
    EXPECT_EQ(LinuxToDosPath(c.linux).value_or("<none>"), c.dos);
  }
  // These two work in one direction only; the way back gives "D:\x" and "D:\".
  EXPECT_EQ(DosToLinuxPath("d:\\x").value_or("<none>"), "/data/disks/d/x");
  EXPECT_EQ(DosToLinuxPath("D:").value_or("<none>"), "/data/disks/d/");
  EXPECT_FALSE(DosToLinuxPath("Q:\\x").has_value());
  EXPECT_FALSE(DosToLinuxPath("\\x").has_value());
  // The closest drive wins; a look-alike prefix does not count.
  EXPECT_EQ(LinuxToDosPath("/data/disks/dd/x").value_or("<none>"), "C:\\data\\disks\\dd\\x");
  // With no letter on "/", nothing holds the path.
  ClearDrives();
  EXPECT_FALSE(LinuxToDosPath("/x").has_value());
}

TEST_F(VolumesTest, FolderDriveKeepsLabelAndSerialInHiddenFiles) {
  const std::string d = Folder("d");
  SetDriveFolder('D', d);
  // Only "/" is mounted, so the folder is not a mount root and its label and serial can come from
  // nothing but files.
  SetMountsForTesting(std::vector<TMountEntry>{{8, 1, "/", "ext4", "/dev/sda1"}});
  // The start values of label and serial differ from the expected ones, so the calls must
  // overwrite them.
  std::string label = "x";
  EXPECT_EQ(ReadVolumeLabel('D', label), 0);
  EXPECT_EQ(label, "");
  uint32_t serial = 1;
  EXPECT_TRUE(ReadVolumeSerial('D', serial));
  EXPECT_EQ(serial, 0u);

  EXPECT_EQ(WriteVolumeLabel('D', "Backup Disk 7"), 0);
  // "Backup Disk 7" has 13 bytes; the first 11 end after the "k".
  EXPECT_EQ(Read(d + "/.volume-label"), "Backup Disk");
  EXPECT_EQ(ReadVolumeLabel('D', label), 0);
  EXPECT_EQ(label, "Backup Disk");
  // Eleven bytes, never half a character: "ÄÄÄÄÄÄ" is twelve.
  EXPECT_EQ(WriteVolumeLabel('D', "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"), 0);
  EXPECT_EQ(ReadVolumeLabel('D', label), 0);
  // Five characters of two bytes make 10; the eleventh byte would be half of the sixth.
  EXPECT_EQ(label, "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84");
  EXPECT_EQ(WriteVolumeLabel('D', ""), 0);
  EXPECT_FALSE(fs::exists(d + "/.volume-label"));
  EXPECT_EQ(WriteVolumeLabel('D', ""), 0) << "erasing a missing label is no error";

  Write(d + "/.volume-serial", "1A2B-3C4D\n");
  EXPECT_TRUE(ReadVolumeSerial('D', serial));
  EXPECT_EQ(serial, 0x1A2B3C4Du);
}

TEST_F(VolumesTest, SerialRules) {
  // Digits after the eighth are ignored in both long forms, and upper and lower case count alike.
  struct Case { const char* uuid; uint32_t serial; };
  const Case cases[] = {
      {"1A2B-3C4D", 0x1A2B3C4D},
      {"0123abcd-4567-89ef-0123-456789abcdef", 0x0123ABCD},
      {"7EAD1F2C58A1B2C3", 0x7EAD1F2C},
      {"", 0},
      {"ABC", 0xABC},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialFromUuid(c.uuid), c.serial) << c.uuid;
}

TEST_F(VolumesTest, MountRootTakesLabelAndUuidFromDiskIds) {
  const std::string stick = Folder("media/STICK");
  const std::string dev = Folder("dev");
  // A plain file takes the device's place. It is no block device and the mount below has number
  // 0:0, so DiskIdOf has to find it by path.
  Write(dev + "/sdz1", "");
  const std::string ids = Folder("disk");
  fs::create_directories(ids + "/by-label");
  fs::create_directories(ids + "/by-uuid");
  // The name on disk holds the four characters \x20, which DiskIdOf turns into a blank.
  fs::create_symlink(dev + "/sdz1", ids + "/by-label/MY\\x20STICK");
  fs::create_symlink(dev + "/sdz1", ids + "/by-uuid/0123abcd-4567-89ef-0123-456789abcdef");
  // This link points at a file that does not exist. Folder order is not fixed, so it may be read
  // first and must still not match.
  fs::create_symlink(dev + "/other", ids + "/by-label/OTHER");
  SetDiskIdFolderForTesting(ids);
  SetMountsForTesting(std::vector<TMountEntry>{{8, 1, "/", "ext4", "/dev/sda1"},
                                               {0, 0, stick, "ext4", dev + "/sdz1"}});
  SetDriveFolder('E', stick);

  std::string label;
  EXPECT_EQ(ReadVolumeLabel('E', label), 0);
  EXPECT_EQ(label, "MY STICK");
  uint32_t serial = 0;
  EXPECT_TRUE(ReadVolumeSerial('E', serial));
  EXPECT_EQ(serial, 0x0123ABCDu);

  // Hidden files at the mount root win over the filesystem's own.
  Write(stick + "/.volume-label", "OVERRIDE");
  EXPECT_EQ(ReadVolumeLabel('E', label), 0);
  EXPECT_EQ(label, "OVERRIDE");
  // The label file exists by now, so the new label goes there and no filesystem label has to be
  // set.
  EXPECT_EQ(WriteVolumeLabel('E', "NEW"), 0);
  EXPECT_EQ(Read(stick + "/.volume-label"), "NEW");
}

TEST_F(VolumesTest, SizesAndTypes) {
  const std::string d = Folder("d");
  SetDriveFolder('D', d);
  SetMountsForTesting(std::vector<TMountEntry>{{8, 1, "/", "ext4", "/dev/sda1"},
                                               {11, 0, root_ + "/cd", "iso9660", "/dev/sr0"}});
  // Drive number 4 is D:.
  EXPECT_GT(DiskSize(4), 0);
  EXPECT_GE(DiskFree(4), 0);
  EXPECT_LE(DiskFree(4), DiskSize(4));
  uint32_t sectors = 0, bytes = 0;
  ASSERT_TRUE(GetDiskGeometry('D', sectors, bytes));
  EXPECT_GT(sectors * bytes, 0u);
  EXPECT_EQ(GetDriveType('D'), TDriveType::Fixed);

  // The mount list already names this folder as iso9660, and the type name alone decides, so no
  // disc is needed.
  SetDriveFolder('F', Folder("cd"));
  EXPECT_EQ(GetDriveType('F'), TDriveType::CdRom);

  // Unmapped, or mapped to a folder that is gone.
  EXPECT_EQ(DiskSize(17), -1);
  // Numbers start at 1 for A:, so 0 is refused before it is made into a letter.
  EXPECT_EQ(DiskFree(0), -1);
  std::string label;
  EXPECT_NE(ReadVolumeLabel('Q', label), 0);
  // Mapping a missing folder succeeds; the error comes from the calls that use it.
  SetDriveFolder('G', root_ + "/missing");
  EXPECT_NE(ReadVolumeLabel('G', label), 0);
  EXPECT_NE(WriteVolumeLabel('G', "X"), 0);
  EXPECT_EQ(GetDriveType('G'), TDriveType::NoRootDir);
  EXPECT_FALSE(GetDiskGeometry('Q', sectors, bytes));
}

}  // namespace
}  // namespace platform
