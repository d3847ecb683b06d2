#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace ui {

// The program's settings store: one INI file,
// $XDG_CONFIG_HOME/Tallory/Tallory.ini (~/.config when unset), with one
// section per window class. Values are written as readable text: booleans
// "True"/"False", fonts and colours in Qt's text forms.
class TSettingsStore {
 public:
  static QString FileName();

  static bool Contains(const QString& section, const QString& key);
  static QString ReadString(const QString& section, const QString& key,
                            const QString& defaultValue = {});
  static int ReadInteger(const QString& section, const QString& key, int defaultValue = 0);
  static bool ReadBool(const QString& section, const QString& key, bool defaultValue = false);
  static void WriteString(const QString& section, const QString& key, const QString& value);
  static void WriteInteger(const QString& section, const QString& key, int value);
  static void WriteBool(const QString& section, const QString& key, bool value);

  // A property value as stored text, and back to a value of the given type.
  static QString ToText(const QVariant& value);
  static QVariant FromText(const QString& text, QMetaType type);

  static QStringList Keys(const QString& section);
  static void EraseSection(const QString& section);
};

// Hands the drive table the letters the user mapped in section "Drives"
// (keys A to Z, each a folder); called once at start-up after the defaults.
void ApplyDriveSettings();

}  // namespace ui
