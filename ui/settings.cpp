/*
 * Keeps settings as text in one INI file and turns them back into typed values. Reads and writes
 * go through a short-lived TIni, which enters the section's group on construction and syncs on
 * destruction, so no state is held between calls. The integer and boolean calls are built on the
 * string ones, while ToText and FromText convert QVariant property values. ApplyDriveSettings
 * reads the drive mappings through the same store and passes them to the platform's drive table.
 */
#include "ui/settings.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QSettings>

#include "platform/volumes.h"

namespace ui {
namespace {

// One QSettings per call: the file name follows XDG_CONFIG_HOME as it is now,
// and every write reaches the disk before the call returns.
class TIni {
 public:
  explicit TIni(const QString& section)
      : settings_(TSettingsStore::FileName(), QSettings::IniFormat) {
    settings_.beginGroup(section);
  }
  QSettings* operator->() { return &settings_; }
  ~TIni() {
    settings_.endGroup();
    settings_.sync();
  }

 private:
  QSettings settings_;
};

}  // namespace

// An empty variable counts as unset. With XDG_CONFIG_HOME=/tmp/x the result is
// /tmp/x/Tallory/Tallory.ini.
QString TSettingsStore::FileName() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Tallory/Tallory.ini");
}

bool TSettingsStore::Contains(const QString& section, const QString& key) {
  return TIni(section)->contains(key);
}

QString TSettingsStore::ReadString(const QString& section, const QString& key,
                                   const QString& defaultValue) {
  // A key stored with empty text counts as present and gives empty text, not the default.
  TIni ini(section);
  if (!ini->contains(key)) return defaultValue;
  return ini->value(key).toString();
}

int TSettingsStore::ReadInteger(const QString& section, const QString& key, int defaultValue) {
  bool ok = false;
  // A missing key reads as empty text, which toInt refuses, so absent, malformed ("12px") and
  // overflowing values all end at the default.
  const int value = ReadString(section, key).toInt(&ok);
  return ok ? value : defaultValue;
}

bool TSettingsStore::ReadBool(const QString& section, const QString& key, bool defaultValue) {
  const QString text = ReadString(section, key);
  if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
    return true;
  if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
    return false;
  // Reached for a missing key and for unknown words such as "yes".
  return defaultValue;
}

void TSettingsStore::WriteString(const QString& section, const QString& key, const QString& value) {
  // The temporary dies at the end of this statement, and its destructor does the sync.
  TIni(section)->setValue(key, value);
}

void TSettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TSettingsStore::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

QString TSettingsStore::ToText(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QFont: return value.value<QFont>().toString();
    // HexArgb keeps the alpha channel: an opaque QColor(10, 20, 30) becomes "#ff0a141e".
    case QMetaType::QColor: return value.value<QColor>().name(QColor::HexArgb);
    default: return value.toString();
  }
}

QVariant TSettingsStore::FromText(const QString& text, QMetaType type) {
  switch (type.id()) {
    case QMetaType::Bool:
      // Unlike ReadBool there is no default: text that is not a true form gives false, not an
      // invalid variant.
      return QVariant(text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
                      text == QLatin1String("1"));
    case QMetaType::QFont: {
      QFont font;
      // For fonts, colours and converted types, an invalid QVariant tells the caller that the text
      // did not parse.
      if (!font.fromString(text)) return {};
      return QVariant(font);
    }
    case QMetaType::QColor: {
      const QColor color = QColor::fromString(text);
      return color.isValid() ? QVariant(color) : QVariant();
    }
    default: {
      QVariant value(text);
      if (!value.convert(type)) return {};
      return value;
    }
  }
}

QStringList TSettingsStore::Keys(const QString& section) { return TIni(section)->childKeys(); }

void TSettingsStore::EraseSection(const QString& section) {
  // Opened without a group, because remove() takes the section name relative to the root.
  QSettings settings(FileName(), QSettings::IniFormat);
  settings.remove(section);
  settings.sync();
}

void ApplyDriveSettings() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const QString key(QChar::fromLatin1(letter));
    // Unmapped letters are skipped so that they keep the folder they already had.
    if (!TSettingsStore::Contains(QStringLiteral("Drives"), key)) continue;
    platform::SetDriveFolder(letter,
                             TSettingsStore::ReadString(QStringLiteral("Drives"), key).toStdString());
  }
}

}  // namespace ui
