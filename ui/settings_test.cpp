/*
 * Checks that settings survive the trip through the INI file as readable text, that mapped drives
 * replace table entries, and that scripts can answer dialogs. The settings tests share a fixture
 * holding a TScopedConfigHome, whose INI path the store is expected to use. The drive test also
 * clears the platform's table before and after itself, since that state is not part of the
 * fixture.
 */
#include "ui/settings.h"

#include <gtest/gtest-spi.h>

#include <QColor>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include "platform/volumes.h"
#include "ui/common_dialogs.h"
#include "ui/script_testing.h"

namespace ui {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  TScopedConfigHome config_;
};

TEST_F(SettingsTest, ValuesRoundTripAsReadableText) {
  // Checked first, as the writes below must land in the fixture's file.
  EXPECT_EQ(TSettingsStore::FileName(), config_.IniFile());
  TSettingsStore::WriteBool(QStringLiteral("Printed Report"), QStringLiteral("Portrait"), true);
  TSettingsStore::WriteInteger(QStringLiteral("TMainForm"), QStringLiteral("Width"), 640);
  TSettingsStore::WriteString(QStringLiteral("TMainForm"), QStringLiteral("DDirname.Caption"),
                              QStringLiteral("/home/ann/catalogs"));
  EXPECT_TRUE(TSettingsStore::ReadBool(QStringLiteral("Printed Report"), QStringLiteral("Portrait")));
  EXPECT_EQ(TSettingsStore::ReadInteger(QStringLiteral("TMainForm"), QStringLiteral("Width")), 640);
  // The key was not written, so the default must come back unchanged.
  EXPECT_EQ(TSettingsStore::ReadInteger(QStringLiteral("TMainForm"), QStringLiteral("Nope"), -3), -3);
  EXPECT_FALSE(TSettingsStore::Contains(QStringLiteral("TOther"), QStringLiteral("Width")));

  // Reads the raw file, since the Read calls above would pass with any encoding that both sides
  // agree on.
  QFile ini(TSettingsStore::FileName());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(ini.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Portrait=True"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("[TMainForm]"))) << text.toStdString();

  struct Case { QVariant value; };
  QFont font(QStringLiteral("DejaVu Sans"), 11);
  font.setBold(true);
  // These cover each branch of ToText and FromText: bool, colour and font have their own, the
  // integer and the string share the default one.
  const QVariant values[] = {QVariant(true), QVariant(42), QVariant(QStringLiteral("x y")),
                             QVariant(QColor(10, 20, 30)), QVariant(font)};
  for (const QVariant& v : values) {
    SCOPED_TRACE(v.typeName());
    // The type is passed along because the text "42" alone does not tell an integer from a string.
    EXPECT_EQ(TSettingsStore::FromText(TSettingsStore::ToText(v), v.metaType()), v);
  }
}

TEST_F(SettingsTest, DrivesSectionOverridesTheTable) {
  platform::ClearDrives();
  // C is set beforehand to show that a mapping replaces an entry; A is left unset to show that one
  // is added.
  platform::SetDriveFolder('C', "/");
  TSettingsStore::WriteString(QStringLiteral("Drives"), QStringLiteral("A"), QStringLiteral("/srv/floppy"));
  TSettingsStore::WriteString(QStringLiteral("Drives"), QStringLiteral("C"), QStringLiteral("/data/c"));
  ApplyDriveSettings();
  EXPECT_EQ(platform::DriveFolder('A'), "/srv/floppy");
  EXPECT_EQ(platform::DriveFolder('C'), "/data/c");
  platform::ClearDrives();
}

TEST(CommonDialogs, ScriptsAnswerThemByClass) {
  ScriptModal windows;
  // The handler sees the fields set before Execute, and the file name it sets is read back from
  // the same dialog afterwards.
  windows.AnswerDialog<TSaveDialog>(QStringLiteral("TSaveDialog"), [](TSaveDialog& d) {
    EXPECT_EQ(d.DefaultExt, QStringLiteral("txt"));
    d.FileName = QStringLiteral("/tmp/out.txt");
    return true;
  });
  TSaveDialog save;
  save.DefaultExt = QStringLiteral("txt");
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, QStringLiteral("/tmp/out.txt"));
  // Only TSaveDialog has an answer here, so running another dialog class must report a test
  // failure containing this text.
  EXPECT_NONFATAL_FAILURE(
      {
        TFontDialog font;
        font.Execute();
      },
      "Unscripted dialog TFontDialog");
}

}  // namespace
}  // namespace ui
