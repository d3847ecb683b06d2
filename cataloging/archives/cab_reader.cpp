/*
 * Lists a cabinet's items into a sink. The browser opens the file through the sink and loads the
 * whole directory before the loop starts, so a malformed directory yields no rows at all. Both
 * exception types end in the same error report, and rows recorded before a failure stay.
 */
#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/cab_browser.h"

namespace cataloging {

void ReadCabDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  TCabBrowser browser([&sink](const std::string& path) { return sink.OpenFileForReading(path); });
  try {
    browser.SetFileName(folderPath + archiveName);
    for (int i = 0; i < browser.ItemCount(); ++i) {
      // An abort raised inside ProcessMessages takes effect on the next turn, so the item in hand
      // is still recorded.
      if (sink.OperationAborted()) return;
      sink.ProcessMessages();
      const TCabItem& item = browser.Item(i);
      sink.CountArchiveEntry(item.Size);
      if (ShouldRecordEntry(sink, where, item.Name, false)) {
        const double stamp = DosDateTimeToValue(item.Date, item.Time);
        RecordEntry(sink, where, item.Name, item.Size, stamp, stamp, item.Attributes, "");
      }
    }
    browser.SetFileName("");
  } catch (const ECabinetError&) {
    ReportArchiveReadError(sink, archiveName);
  } catch (const EArchiveConversionError&) {
    ReportArchiveReadError(sink, archiveName);
  }
}

}  // namespace cataloging
