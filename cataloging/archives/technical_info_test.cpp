/*
 * Checks the description text for each supported kind and the way it reaches the run's comment.
 * Helpers build the smallest useful files: bare headers for four picture kinds, a real JPEG made
 * with libjpeg, and filler bytes with a tag for MP3. One table-driven test compares exact texts
 * through Info, and a second goes through ExtractTechnicalInfo with a fake run.
 */
#include "cataloging/archives/technical_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "cataloging/archives/fake_archive_sink_testing.h"
#include "platform/bytes.h"

namespace cataloging {
namespace {

using platform::PutI32;
using platform::PutU16;

// Gives exactly the 11 bytes the reader asks for. The version must have three characters, or the
// offsets below shift.
std::string Gif(uint16_t w, uint16_t h, uint8_t packed, const char* version = "89a") {
  std::string b = std::string("GIF") + version + std::string(5, '\0');
  PutU16(reinterpret_cast<uint8_t*>(&b[6]), w);
  PutU16(reinterpret_cast<uint8_t*>(&b[8]), h);
  b[10] = static_cast<char>(packed);
  return b;
}

std::string Tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth) {
  std::string b(18, '\0');
  b[2] = static_cast<char>(type);
  PutU16(reinterpret_cast<uint8_t*>(&b[12]), w);
  PutU16(reinterpret_cast<uint8_t*>(&b[14]), h);
  b[16] = static_cast<char>(depth);
  return b;
}

// The corner values are stored as given, so a width of 640 needs xmin 0 and xmax 639.
std::string Pcx(uint16_t xmin, uint16_t ymin, uint16_t xmax, uint16_t ymax, uint8_t bits,
                uint8_t planes) {
  std::string b(128, '\0');
  b[0] = 10;
  b[3] = static_cast<char>(bits);
  auto* p = reinterpret_cast<uint8_t*>(b.data());
  PutU16(p + 4, xmin);
  PutU16(p + 6, ymin);
  PutU16(p + 8, xmax);
  PutU16(p + 10, ymax);
  b[65] = static_cast<char>(planes);
  return b;
}

// The sizes are signed so that a test can ask for a top-down bitmap with a negative height.
std::string Bmp(int32_t w, int32_t h, uint16_t bits) {
  std::string b(54, '\0');
  b[0] = 'B';
  b[1] = 'M';
  auto* p = reinterpret_cast<uint8_t*>(b.data());
  PutI32(p + 18, w);
  PutI32(p + 22, h);
  PutU16(p + 28, bits);
  return b;
}

// Encodes a plain grey picture in memory. It keeps libjpeg's default error handler, so an encoding
// failure ends the test program.
std::string Jpeg(int w, int h) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and leaves it to the caller to free.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // One row of three samples per pixel, written again for each line of the picture.
  std::vector<JSAMPLE> row(w * 3, 128);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer pointer and size are final only after jpeg_finish_compress, so the copy comes after
  // it and before the free.
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// Cuts a longer text and pads a shorter one with zero bytes, so later fields keep their offsets.
std::string Field(const std::string& text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, '\0');
  return f;
}

// The tag adds up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes and ends the file, behind 300 bytes
// of filler.
std::string Mp3(const std::string& title, const std::string& artist, const std::string& album,
                const std::string& year, const std::string& comment, uint8_t genre) {
  return std::string(300, '\xFF') + "TAG" + Field(title, 30) + Field(artist, 30) +
         Field(album, 30) + Field(year, 4) + Field(comment, 30) + static_cast<char>(genre);
}

std::optional<std::string> Info(const std::string& bytes, int kind) {
  auto src = MemorySource(bytes);
  return TechnicalInfoText(*src, kind);
}

TEST(TechnicalInfo, PictureDescriptions) {
  struct Case { const char* name; std::string bytes; int kind; const char* expected; };
  // Exactly 30 characters, so the title field has no zero byte and must not run on into the
  // artist.
  const std::string title30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  // A null expected text means no description. The cases sit at the edges of the rules: 29 of the
  // 30 bytes a BMP needs, genre 147 as the last with a name, and 255 shown as a number. In the PCX
  // window, 1 bit times 4 planes gives 16 colours.
  const Case cases[] = {
      {"GIF89a, 256 colours", Gif(640, 480, 0xF7), kKindGif, "GIF Image: 640x480x256"},
      {"GIF87a, 2 colours", Gif(16, 8, 0x80, "87a"), kKindGif, "GIF Image: 16x8x2"},
      {"GIF88a is no GIF", Gif(16, 8, 0, "88a"), kKindGif, nullptr},
      {"Targa 24 bits", Tga(2, 800, 600, 24), kKindTga, "Targa Image: 800x600x16777216"},
      {"Targa 16 bits, RLE", Tga(10, 2, 3, 16), kKindTga, "Targa Image: 2x3x65536"},
      {"Targa 8 bits", Tga(2, 800, 600, 8), kKindTga, nullptr},
      {"Targa type 4", Tga(4, 800, 600, 24), kKindTga, nullptr},
      {"PCX 8 bits 1 plane", Pcx(0, 0, 639, 479, 8, 1), kKindPcx, "PCX Image: 640x480x256"},
      {"PCX 8 bits 3 planes", Pcx(0, 0, 639, 479, 8, 3), kKindPcx,
       "PCX Image: 640x480x16777216"},
      {"PCX offset window", Pcx(10, 20, 19, 29, 1, 4), kKindPcx, "PCX Image: 10x10x16"},
      {"PCX absurd depth", Pcx(0, 0, 9, 9, 255, 255), kKindPcx, nullptr},
      {"BMP 32 bits", Bmp(100, 50, 32), kKindBmp, "Bitmap Image: 100x50x4294967296"},
      {"BMP 1 bit", Bmp(16, 16, 1), kKindBmp, "Bitmap Image: 16x16x2"},
      {"BMP top-down", Bmp(16, -16, 8), kKindBmp, "Bitmap Image: 16x-16x256"},
      {"BMP too short", Bmp(16, 16, 1).substr(0, 29), kKindBmp, nullptr},
      {"JPEG", Jpeg(37, 21), kKindJpg, "Jpeg Image: 37x21"},
      {"JPEG as .JPEG", Jpeg(8, 300), kKindJpeg, "Jpeg Image: 8x300"},
      {"JPEG cut in its header", Jpeg(37, 21).substr(0, 100), kKindJpg, nullptr},
      {"not a JPEG", "GIF89a and some text that is no picture", kKindJpg, nullptr},
      {"MP3", Mp3("Song", "Band", "Record", "1999", "nice", 17), kKindMp3,
       "Title: Song\r\nArtist: Band\r\nAlbum: Record\r\nYear: 1999\r\nGenre: Rock\r\n"
       "Comment: nice"},
      {"MP3 full title, last genre", Mp3(title30, "", "", "", "", 147), kKindMp3,
       "Title: ABCDEFGHIJKLMNOPQRSTUVWXYZabcd\r\nArtist: \r\nAlbum: \r\nYear: \r\n"
       "Genre: Synthpop\r\nComment: "},
      {"MP3 genre 255, blanks kept", Mp3(" a ", "", "", "", "", 255), kKindMp3,
       "Title:  a \r\nArtist: \r\nAlbum: \r\nYear: \r\nGenre: 255\r\nComment: "},
      {"MP3 genre 0, Latin-1 text", Mp3("Caf\xE9", "", "", "", "", 0), kKindMp3,
       "Title: Caf\xC3\xA9\r\nArtist: \r\nAlbum: \r\nYear: \r\nGenre: Blues\r\nComment: "},
      {"MP3 without tag", std::string(500, 'x'), kKindMp3, nullptr},
      {"MP3 shorter than a tag", "TAG", kKindMp3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = Info(c.bytes, c.kind);
    if (c.expected == nullptr) {
      // The text is read only when the check fails, and then it has a value.
      EXPECT_FALSE(text.has_value()) << *text;
    } else {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, c.expected);
    }
  }
}

TEST(TechnicalInfo, SetsTheRunCommentOnlyOnSuccess) {
  TFakeArchiveSink run;
  // The key equals folder path plus file name, the way ExtractTechnicalInfo joins them.
  run.Files["C:\\PIX\\A.GIF"] = Gif(1, 2, 0);
  run.Files["C:\\PIX\\B.GIF"] = "not a gif";
  run.Comment = "";
  ExtractTechnicalInfo(run, "\\PIX", "C:\\PIX\\", "A.GIF", kKindGif);
  // A packed byte of 0 means one bit per pixel, hence two colours.
  EXPECT_EQ(run.Comment, "GIF Image: 1x2x2");
  EXPECT_EQ(run.OperationLabel, "Extracting Technical Information From");
  EXPECT_EQ(run.NamePanel, "A.GIF");
  EXPECT_GE(run.MessagesProcessed, 1);

  // Cleared so that a text set by either failing call would show up below.
  run.Comment = "";
  ExtractTechnicalInfo(run, "\\PIX", "C:\\PIX\\", "B.GIF", kKindGif);
  ExtractTechnicalInfo(run, "\\PIX", "C:\\PIX\\", "MISSING.GIF", kKindGif);
  EXPECT_EQ(run.Comment, "");
  EXPECT_TRUE(run.Errors.empty());
}

}  // namespace
}  // namespace cataloging
