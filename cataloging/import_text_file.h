// The text file an import reads: one line at a time, as valid UTF-8. The
// file comes from elsewhere, so nothing in it is trusted: bytes that start
// no well-formed character are kept as the folder walk keeps them in names,
// over-long lines are cut, and every line that needed either is counted.
#pragma once

#include <cstdint>
#include <string>

namespace cataloging {

class TImportTextFile {
 public:
  enum TRead { rdLine, rdEnd, rdError };

  TImportTextFile() = default;
  ~TImportTextFile();
  TImportTextFile(const TImportTextFile&) = delete;
  TImportTextFile& operator=(const TImportTextFile&) = delete;

  // Opens a native path for reading; false for anything but a readable
  // regular file.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The next line without its line end (CR LF, LF or a lone CR before LF).
  TRead ReadLine(std::string& line);

  // Lines that held invalid bytes or were longer than kMaxLineBytes.
  int64_t MalformedLines = 0;
  // A read of this line number (from 1) fails as a disk error would; 0: never.
  int64_t FailAtLine = 0;

  static constexpr size_t kMaxLineBytes = 1 << 20;

 private:
  bool Fill();

  int fd_ = -1;
  std::string buffer_;
  size_t at_ = 0;
  bool eof_ = false;
  int64_t linesRead_ = 0;
};

// The text as valid UTF-8: each byte that starts no well-formed character
// becomes the private character the folder walk uses for it. `changed`
// tells whether any byte needed it.
std::string ValidImportText(const std::string& text, bool& changed);

// Characters (code points) start..end of the line, counting from 1; a start
// of 0 counts as 1 while the count stays end - start + 1; a short line gives
// fewer characters or none.
std::string LineColumns(const std::string& line, int start, int end);

// Without leading and trailing characters of code 32 or below.
std::string TrimControls(const std::string& text);
// Without leading and trailing blanks.
std::string TrimBlanks(const std::string& text);

// The box that tells how many malformed lines an import met.
std::string MalformedLinesMessage(int64_t lines);

}  // namespace cataloging
