/*
 * Makes ZIP files for tests, in two ways. PackedEntry compresses a text, and TZipBuilder::Build
 * lays such entries out as local headers with data, a central directory and an end record.
 * Override fields replace single values in that layout, so a test can get an archive that
 * contradicts itself. ZipFixtureDir instead runs a shell script once and returns the folder with
 * its output.
 */
#include "cataloging/archives/zip_builder_testing.h"

#include "cataloging/archives/zip_decompress.h"
#include "cataloging/archives/zip_encoders_testing.h"
#include "platform/bytes.h"

#include <stdlib.h>

namespace cataloging::testing {
namespace {

// Appends the low byte first, as ZIP requires.
void U16(std::string& s, uint16_t v) {
  uint8_t b[2];
  platform::PutU16(b, v);
  s.append(reinterpret_cast<char*>(b), 2);
}
void U32(std::string& s, uint32_t v) {
  uint8_t b[4];
  platform::PutU32(b, v);
  s.append(reinterpret_cast<char*>(b), 4);
}

}  // namespace

TZipBuilderEntry PackedEntry(const std::string& name, const std::string& plain, uint16_t method,
                             uint16_t flags) {
  std::vector<uint8_t> data(plain.begin(), plain.end());
  std::vector<uint8_t> packed;
  switch (method) {
    case 0: packed = data; break;
    case 1: packed = ShrinkForTest(data); break;
    // Methods 2 to 5 are reducing with factors 1 to 4, so the factor is the method less one.
    case 2: case 3: case 4: case 5: packed = ReduceForTest(data, method - 1); break;
    // The same flags go to the packer and into the entry, so header and data agree.
    case 6: packed = ImplodeForTest(data, flags); break;
    // Any other method number is also deflated, but the entry keeps the number it was given.
    default: packed = DeflateForTest(data); break;
  }
  TZipBuilderEntry e;
  e.Name = name;
  e.Data.assign(packed.begin(), packed.end());
  e.Method = method;
  e.Flags = flags;
  // Checksum and size describe the plain data; the packed size is taken from Data in Build.
  e.Crc32 = ZipCrc32(data);
  e.UncompressedSize = static_cast<uint32_t>(data.size());
  return e;
}

std::string TZipBuilder::Build() const {
  std::string out = Prefix;
  std::vector<uint32_t> offsets;
  for (const TZipBuilderEntry& e : Entries) {
    // Taken after Prefix was added, so offsets count from the start of the whole file.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    U32(out, 0x04034B50);
    U16(out, 20);
    U16(out, e.Flags);
    U16(out, e.Method);
    U16(out, e.DosTime);
    U16(out, e.DosDate);
    U32(out, e.Crc32);
    U32(out, static_cast<uint32_t>(e.Data.size()));
    U32(out, e.UncompressedSize);
    U16(out, static_cast<uint16_t>(e.Name.size()));
    U16(out, static_cast<uint16_t>(e.LocalExtra.size()));
    out += e.Name + e.LocalExtra + e.Data;
  }
  const uint32_t centralStart = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < Entries.size(); ++i) {
    const TZipBuilderEntry& e = Entries[i];
    U32(out, 0x02014B50);
    U16(out, e.VersionMadeBy);
    U16(out, 20);
    U16(out, e.Flags);
    U16(out, e.Method);
    U16(out, e.DosTime);
    U16(out, e.DosDate);
    U32(out, e.Crc32);
    U32(out, static_cast<uint32_t>(e.Data.size()));
    U32(out, e.UncompressedSize);
    U16(out, static_cast<uint16_t>(e.Name.size()));
    // 0xFFFF means no override. A false length changes this field alone: the real extra bytes are
    // still written below.
    U16(out, e.CentralExtraLengthOverride != 0xFFFF ? e.CentralExtraLengthOverride
                                                    : static_cast<uint16_t>(e.CentralExtra.size()));
    U16(out, static_cast<uint16_t>(e.Comment.size()));
    U16(out, e.DiskNumberStart);
    U16(out, 0);
    U32(out, e.ExternalAttributes);
    // A negative override selects the true offset of the local header.
    U32(out, e.CentralOffsetOverride >= 0 ? static_cast<uint32_t>(e.CentralOffsetOverride)
                                          : offsets[i]);
    out += e.Name + e.CentralExtra + e.Comment;
  }
  // Measured before the end record is appended, since that isn't part of the directory.
  const uint32_t centralSize = static_cast<uint32_t>(out.size()) - centralStart;
  U32(out, 0x06054B50);
  U16(out, static_cast<uint16_t>(ThisDisk >= 0 ? ThisDisk : 0));
  U16(out, static_cast<uint16_t>(CentralDisk >= 0 ? CentralDisk : 0));
  // Written twice below, as the count on this disk and the count overall, so an override changes
  // both.
  uint16_t total = static_cast<uint16_t>(TotalEntries >= 0 ? TotalEntries : Entries.size());
  U16(out, total);
  U16(out, total);
  U32(out, centralSize);
  U32(out, CentralOffset >= 0 ? static_cast<uint32_t>(CentralOffset) : centralStart);
  // An override changes the stated length, while the whole comment is still written.
  U16(out, static_cast<uint16_t>(CommentLength >= 0 ? CommentLength : Comment.size()));
  out += Comment + Suffix;
  return out;
}

}  // namespace cataloging::testing

#include <cstdlib>
#include <stdexcept>

namespace cataloging::testing {

namespace {

// Removes the fixture folder when the test program ends.
struct TFixtureFolder {
  std::string Path;
  ~TFixtureFolder() {
    // The path stays empty when no folder was made, and then nothing is deleted.
    if (!Path.empty()) std::system(("rm -rf '" + Path + "'").c_str());
  }
};

}  // namespace

const std::string& ZipFixtureDir() {
  // Static, so its destructor removes the folder at program exit and not when this function
  // returns.
  static TFixtureFolder folder;
  static const std::string dir = [] {
    const char* env = std::getenv("TALLORY_SOURCE_DIR");
    // The build passes the source folder; __FILE__ may be relative under a
    // compiler cache.
    std::string source = env ? env : TALLORY_SOURCE_DIR;
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tallory-zipfix-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    std::string out = tmpl;
    std::string cmd = "bash '" + source + "/cataloging/archives/testdata/make_zip_fixtures.sh' '" + out + "'";
    // Stored before the script runs, so the destructor knows the folder even if the script fails.
    folder.Path = out;
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture script failed");
    return out;
  }();
  return dir;
}

}  // namespace cataloging::testing
