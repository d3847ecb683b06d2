/*
 * Turns the headers of picture files and the tag at the end of MP3 files into a short text for the
 * catalog. ExtractTechnicalInfo opens the file and hands it to TechnicalInfoText, which picks a
 * parser by kind. GIF, Targa, PCX and BMP are read from fixed offsets and share Picture for the
 * text, while JPEG goes through libjpeg with its own source and error callbacks. A parser that
 * finds no match returns no text, and the run's comment is then left alone.
 */
#include "cataloging/archives/technical_info.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/bytes.h"

namespace cataloging {
namespace {

using platform::GetI32;
using platform::GetU16;

constexpr const char* kOperationLabel = "Extracting Technical Information From";

// The position is the genre byte of the tag, so 17 gives "Rock". Inserting or reordering entries
// would rename the genres of every file after that point.
constexpr const char* kGenres[148] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer",
    "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin",
    "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening",
    "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop"};

// Reads exactly count bytes at offset; false on a failure or short read.
bool ReadBlock(TByteSource& file, uint64_t offset, std::vector<uint8_t>& block, size_t count) {
  // The block has its full size even when the read fails, so callers must test the result before
  // they use the bytes.
  block.resize(count);
  return file.ReadAt(offset, block.data(), count) == static_cast<int64_t>(count);
}

// 2 to the power n in decimal. Headers that claim more than 64 bits per
// pixel are damaged; they give no description rather than a number of
// thousands of digits.
std::optional<std::string> PowerOfTwo(unsigned n) {
  if (n > 64) return std::nullopt;
  // Shifting a 64-bit value by 64 is undefined in C++, so this one result is written out.
  if (n == 64) return "18446744073709551616";
  return std::to_string(uint64_t(1) << n);
}

// Missing colours make the whole description missing, which lets callers pass the result of
// PowerOfTwo straight in. Width and height are signed because BMP heights can be negative.
std::optional<std::string> Picture(const char* title, long width, long height,
                                   std::optional<std::string> colours) {
  if (!colours) return std::nullopt;
  return std::string(title) + std::to_string(width) + "x" + std::to_string(height) + "x" +
         *colours;
}

// --- JPEG through libjpeg, fed from the byte source piece by piece so only
// the header is read.

struct TJpegError {
  // Must stay the first member: JpegErrorExit gets a pointer to it and casts that to the whole
  // struct.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// Manager comes first here too, since the callbacks cast cinfo->src back to this type. Offset is
// the file position just after the bytes already in Buffer.
struct TJpegSource {
  jpeg_source_mgr Manager;
  TByteSource* File;
  uint64_t Offset;
  JOCTET Buffer[4096];
};

// Nothing to prepare, as JpegSize fills in the source before libjpeg starts.
void JpegInitSource(j_decompress_ptr) {}

// libjpeg calls this when the buffer has run out. A short read is fine, because the count handed
// over is what was really read. Returning TRUE means that bytes are available, so decoding is
// never suspended.
boolean JpegFillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
  int64_t n = src->File->ReadAt(src->Offset, src->Buffer, sizeof src->Buffer);
  // End of file and a failed read are treated alike.
  if (n <= 0) {
    // A fake end-of-image marker ends a cut file; libjpeg then fails cleanly.
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    src->Offset += static_cast<uint64_t>(n);
  }
  src->Manager.next_input_byte = src->Buffer;
  src->Manager.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
  if (count <= 0) return;
  auto skip = static_cast<size_t>(count);
  if (skip <= src->Manager.bytes_in_buffer) {
    src->Manager.next_input_byte += skip;
    src->Manager.bytes_in_buffer -= skip;
    return;
  }
  // Offset already lies past the buffered bytes, so just the excess is added. With 100 bytes left
  // and 5000 to skip, it moves on by 4900, and the empty buffer makes libjpeg refill from there.
  src->Offset += skip - src->Manager.bytes_in_buffer;
  src->Manager.bytes_in_buffer = 0;
}

void JpegTermSource(j_decompress_ptr) {}

// libjpeg doesn't allow this callback to return, and its default ends the process. The jump lands
// in JpegSize, which must still be running.
void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
}

// Replaces the default, which prints warnings to the standard error stream.
void JpegSilent(j_common_ptr, int) {}

// Width and height of a picture that loads as JPEG; false when it does not.
bool JpegSize(TByteSource& file, unsigned& width, unsigned& height) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  TJpegSource src;
  // jpeg_std_error fills in every callback, so the two replacements have to come after it.
  cinfo.err = jpeg_std_error(&err.Manager);
  err.Manager.error_exit = JpegErrorExit;
  err.Manager.emit_message = JpegSilent;
  // Set before jpeg_create_decompress, since that call can report an error as well. Don't add
  // locals with destructors below this point: jumping past them is undefined.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  src.Manager.init_source = JpegInitSource;
  src.Manager.fill_input_buffer = JpegFillInput;
  src.Manager.skip_input_data = JpegSkipInput;
  src.Manager.resync_to_restart = jpeg_resync_to_restart;
  src.Manager.term_source = JpegTermSource;
  src.Manager.next_input_byte = nullptr;
  // An empty buffer makes the first read go through JpegFillInput at offset 0.
  src.Manager.bytes_in_buffer = 0;
  src.File = &file;
  src.Offset = 0;
  // Assigned after jpeg_create_decompress, which clears the struct apart from a few fields such as
  // err.
  cinfo.src = &src.Manager;
  // TRUE demands a real image, so a file holding just tables raises an error and takes the jump.
  // No pixels are decoded.
  jpeg_read_header(&cinfo, TRUE);
  width = cinfo.image_width;
  height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// --- MP3

// Tag texts are single-byte Windows text; kept as they are when they are
// already valid UTF-8.
std::string TagText(const uint8_t* field, size_t width) {
  // A text that fills its field has no zero byte, so the width ends the scan too. Blanks are kept.
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  std::string raw(reinterpret_cast<const char*>(field), n);
  const auto* s = reinterpret_cast<const uint8_t*>(raw.data());
  bool valid = true;
  for (int32_t i = 0, len = static_cast<int32_t>(raw.size()); i < len && valid;) {
    UChar32 c;
    // Advances i past one character and makes c negative for malformed bytes.
    U8_NEXT(s, i, len, c);
    valid = c >= 0;
  }
  if (valid) return raw;
  UErrorCode status = U_ZERO_ERROR;
  // A Windows-1252 character needs at most three bytes in UTF-8, and one more holds the
  // terminator. "Caf\xE9" isn't valid UTF-8, so its last byte becomes C3 A9.
  std::vector<char> out(raw.size() * 3 + 1);
  int32_t len = ucnv_convert("UTF-8", "windows-1252", out.data(), static_cast<int32_t>(out.size()),
                             raw.data(), static_cast<int32_t>(raw.size()), &status);
  if (U_FAILURE(status)) return std::string(raw.size(), '?');
  return std::string(out.data(), static_cast<size_t>(len));
}

std::optional<std::string> Mp3Text(TByteSource& file) {
  std::vector<uint8_t> tag;
  // The tag is the last 128 bytes. Testing the size first keeps the offset from going below zero.
  if (file.Size() < 128 || !ReadBlock(file, file.Size() - 128, tag, 128)) return std::nullopt;
  if (tag[0] != 'T' || tag[1] != 'A' || tag[2] != 'G') return std::nullopt;
  uint8_t genre = tag[127];
  // Numbers beyond the table are shown as digits, such as "255".
  std::string genreText = genre < 148 ? kGenres[genre] : std::to_string(genre);
  return "Title: " + TagText(&tag[3], 30) + "\r\nArtist: " + TagText(&tag[33], 30) +
         "\r\nAlbum: " + TagText(&tag[63], 30) + "\r\nYear: " + TagText(&tag[93], 4) +
         "\r\nGenre: " + genreText + "\r\nComment: " + TagText(&tag[97], 30);
}

}  // namespace

std::optional<std::string> TechnicalInfoText(TByteSource& file, int kind) {
  std::vector<uint8_t> h;
  switch (kind) {
    case kKindGif:
      if (!ReadBlock(file, 0, h, 11)) return std::nullopt;
      if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F' || h[3] != '8' ||
          (h[4] != '7' && h[4] != '9') || h[5] != 'a')
        return std::nullopt;
      // The low three bits hold the colour depth less one: 0xF7 gives 7 + 1 = 8 bits, thus 256
      // colours.
      return Picture("GIF Image: ", GetU16(&h[6]), GetU16(&h[8]), PowerOfTwo((h[10] & 7) + 1));
    case kKindTga: {
      if (!ReadBlock(file, 0, h, 17)) return std::nullopt;
      const uint8_t type = h[2], depth = h[16];
      const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 ||
                          type == 11 || type == 32;
      // Other depths give no description, so an 8-bit Targa has none.
      if (!typeOk || (depth != 16 && depth != 24 && depth != 32)) return std::nullopt;
      return Picture("Targa Image: ", GetU16(&h[12]), GetU16(&h[14]), PowerOfTwo(depth));
    }
    case kKindPcx:
      if (!ReadBlock(file, 0, h, 74) || h[0] != 10) return std::nullopt;
      // The corners are inclusive, so columns 10 to 19 make a width of 10. Depth is bits per plane
      // times planes: 8 x 3 = 24 gives 16777216 colours, and 255 x 255 is refused by PowerOfTwo.
      return Picture("PCX Image: ", long(GetU16(&h[8])) - GetU16(&h[4]) + 1,
                     long(GetU16(&h[10])) - GetU16(&h[6]) + 1, PowerOfTwo(h[3] * h[65]));
    case kKindBmp:
      if (!ReadBlock(file, 0, h, 30) || h[0] != 'B' || h[1] != 'M') return std::nullopt;
      // Both sizes are signed; a top-down bitmap keeps its minus sign, as in "16x-16x256".
      return Picture("Bitmap Image: ", GetI32(&h[18]), GetI32(&h[22]),
                     PowerOfTwo(GetU16(&h[28])));
    case kKindJpg:
    case kKindJpeg: {
      unsigned width = 0, height = 0;
      if (!JpegSize(file, width, height)) return std::nullopt;
      return "Jpeg Image: " + std::to_string(width) + "x" + std::to_string(height);
    }
    case kKindMp3:
      return Mp3Text(file);
    default:
      return std::nullopt;
  }
}

void ExtractTechnicalInfo(TArchiveSink& run, const std::string& folderName,
                          const std::string& folderPath, const std::string& fileName, int kind) {
  // The label and name are set before the file is opened, so they change even when it can't be
  // read.
  run.SetArchiveOperationLabel(kOperationLabel);
  run.SetArchiveNamePanel(fileName);
  run.ProcessMessages();
  // No separator is added, so folderPath must end with one.
  std::unique_ptr<TByteSource> file = run.OpenFileForReading(folderPath + fileName);
  if (!file) return;
  if (std::optional<std::string> text = TechnicalInfoText(*file, kind))
    run.SetCurrentComment(*text);
}

}  // namespace cataloging
