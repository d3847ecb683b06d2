// What the tests of the report outputs read back: a text file's bytes, the
// CR LF lines a text file should hold, and a printed PDF's text.
#pragma once

#include <QProcess>
#include <QString>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace reports::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string LfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The PDF's text laid out as printed, its ligatures (fi, ffi, ...) spelled
// out so that tests can look for plain words.
inline QString PdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  p.waitForFinished(30000);
  QString text = QString::fromUtf8(p.readAllStandardOutput());
  const std::pair<char16_t, const char*> ligatures[] = {
      {u'\uFB00', "ff"}, {u'\uFB01', "fi"}, {u'\uFB02', "fl"}, {u'\uFB03', "ffi"}, {u'\uFB04', "ffl"}};
  for (const auto& [ligature, letters] : ligatures) text.replace(QChar(ligature), QString::fromLatin1(letters));
  return text;
}

}  // namespace reports::testing
