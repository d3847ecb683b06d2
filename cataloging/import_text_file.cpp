/*
 * Reads a file in chunks of up to 64 KiB and hands it out line by line, with separate functions to
 * cut columns from a line and trim them. Open must succeed before ReadLine, which calls Fill until
 * the buffer holds a line end, the file ends or the length limit is passed. Unread bytes stay in
 * buffer_ from at_ onwards between calls.
 */
#include "cataloging/import_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/find_files.h"

namespace cataloging {

TImportTextFile::~TImportTextFile() { Close(); }

bool TImportTextFile::Open(const std::string& path) {
  Close();
  // Non-blocking, so a pipe or device named here cannot hang the window.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the one read later; a directory can be
  // opened read-only and is refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  buffer_.clear();
  at_ = 0;
  eof_ = false;
  linesRead_ = 0;
  MalformedLines = 0;
  return true;
}

void TImportTextFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TImportTextFile::Fill() {
  // Dropping the bytes already handed out moves the rest, so a position found in buffer_ before
  // this call no longer holds after it.
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) eof_ = true;
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
  }
}

TImportTextFile::TRead TImportTextFile::ReadLine(std::string& line) {
  if (fd_ < 0) return rdError;
  // With FailAtLine 3, two lines are returned and the third call fails, as do later ones, because
  // linesRead_ no longer grows.
  if (FailAtLine > 0 && linesRead_ + 1 == FailAtLine) return rdError;
  size_t end;
  for (;;) {
    end = buffer_.find('\n', at_);
    if (end != std::string::npos || eof_) break;
    if (buffer_.size() - at_ > kMaxLineBytes) break;
    if (!Fill()) return rdError;
  }
  if (end == std::string::npos) {
    // A last line without a line end is still returned, while a file ending in one gives no extra
    // empty line.
    if (at_ >= buffer_.size()) return rdEnd;
    end = buffer_.size();
  }
  std::string raw = buffer_.substr(at_, end - at_);
  at_ = end < buffer_.size() ? end + 1 : end;
  bool malformed = false;
  if (raw.size() > kMaxLineBytes) {
    // The rest of the over-long line is passed over up to its end.
    raw.resize(kMaxLineBytes);
    malformed = true;
    for (;;) {
      const size_t next = buffer_.find('\n', at_);
      if (next != std::string::npos) {
        at_ = next + 1;
        break;
      }
      at_ = buffer_.size();
      if (eof_) break;
      if (!Fill()) return rdError;
    }
  }
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  bool changed = false;
  line = ValidImportText(raw, changed);
  // A cut line may end inside a character; that is part of the same fault.
  if (malformed || changed) ++MalformedLines;
  ++linesRead_;
  return rdLine;
}

std::string ValidImportText(const std::string& text, bool& changed) {
  // Only bytes that are no part of a UTF-8 character change; backslashes
  // stay, since they separate folders here.
  std::string out = platform::ValidUtf8Text(text);
  changed = out != text;
  return out;
}

std::string LineColumns(const std::string& line, int start, int end) {
  // Counted from the start as given, before it is raised to 1: 0 to 3 gives four characters,
  // columns 1 to 4.
  const long count = static_cast<long>(end) - start + 1;
  if (count <= 0) return {};
  const long first = start < 1 ? 1 : start;
  // Walk characters: a lead byte and its continuation bytes.
  long column = 0;
  size_t i = 0;
  size_t begin = std::string::npos;
  long taken = 0;
  while (i < line.size()) {
    size_t next = i + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    ++column;
    if (column == first) begin = i;
    if (begin != std::string::npos) {
      // Tested at the character after the range: for column 2 of "aéb", begin is 1 and i is 3
      // here, so two bytes are returned.
      if (taken == count) return line.substr(begin, i - begin);
      ++taken;
    }
    i = next;
  }
  return begin == std::string::npos ? std::string() : line.substr(begin);
}

std::string TrimControls(const std::string& text) {
  // The casts to unsigned keep bytes of 0x80 and above from comparing as negative, which would
  // trim UTF-8 letters away.
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::string TrimBlanks(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  // Without this, a text of blanks alone would reach substr with npos and throw.
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

std::string MalformedLinesMessage(int64_t lines) {
  return "Malformed Lines Found In The Input File: " + std::to_string(lines) +
         "\r\n\r\nInvalid Characters In Them Were Replaced And Over-Long Lines Were Cut";
}

}  // namespace cataloging
