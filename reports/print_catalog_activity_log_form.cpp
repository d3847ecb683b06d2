/*
 * Prints a log dataset as a fixed list with one column per page, its dates and times in the
 * formats of ui::FormatSettings. PrintCatalogActivityLog turns away an empty log, asks for a
 * printer, then builds the form, whose constructor lays out the bands, and passes its Report to
 * PrintAtOnce. Printing walks the caller's own dataset, so the current row is remembered first and
 * restored afterwards.
 */
#include "reports/print_catalog_activity_log_form.h"

#include "data/data_set.h"
#include "data/field.h"
#include "reports/printed_report.h"
#include "ui/common_dialogs.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace reports {
namespace {

// A null field gives an empty text instead of a formatted date.
QString DateTimeText(const data::TField& field, const std::string& mask) {
  if (field.IsNull()) return {};
  return QString::fromStdString(ui::FormatDateTime(mask, field.AsDateTime()));
}

}  // namespace

TPrintCatalogActivityLogForm::TPrintCatalogActivityLogForm(data::TDataSet& log, const QString& catalogName)
    : source_(std::make_unique<TDataSetReportSource>(log)) {
  BuildFixedList(Report, QStringLiteral("Catalog Activity Report For Catalog: ") + catalogName,
                 {{QStringLiteral("OpDate"), QStringLiteral("Operation Date"), 4, 130, Qt::AlignHCenter},
                  {QStringLiteral("OpTime"), QStringLiteral("Operation Time"), 142, 130, Qt::AlignHCenter},
                  {QStringLiteral("Operation"), QStringLiteral("Operation Description"), 284,
                   Report.BandWidth() - 288, Qt::AlignLeft}},
                 1, *source_);
  ui::TReportBand* detail = Report.Band(QStringLiteral("Detail"));
  // The callback holds log by reference and reads its current row, so the dataset must outlive the
  // form.
  detail->Item(QStringLiteral("OpDate"))->OnPrint = [&log] {
    return DateTimeText(log.FieldByName("OpDate"), ui::FormatSettings().ShortDateFormat);
  };
  detail->Item(QStringLiteral("OpTime"))->OnPrint = [&log] {
    return DateTimeText(log.FieldByName("OpTime"), ui::FormatSettings().LongTimeFormat);
  };
}

TPrintCatalogActivityLogForm::~TPrintCatalogActivityLogForm() = default;

void PrintCatalogActivityLog(data::TDataSet& log, const QString& catalogName) {
  if (log.IsEmpty()) {
    ui::MessageDlg(QString::fromLatin1(kNoLogEntries), ui::TMsgType::Error, ui::mbOK);
    return;
  }
  ui::TPrinterSetupDialog setup;
  if (!setup.Execute()) return;
  const data::TBookmark mark = log.GetBookmark();
  log.DisableControls();
  {
    // The inner scope destroys the form, and with it the source over log, before the row is
    // restored.
    TPrintCatalogActivityLogForm form(log, catalogName);
    PrintAtOnce(form.Report, setup.PrinterName);
  }
  // Controls stay off until the old row is current again.
  if (!mark.empty()) log.GotoBookmark(mark);
  log.EnableControls();
}

}  // namespace reports
