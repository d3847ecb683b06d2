/*
 * Removes volumes from the current catalog, chosen by typed masks or by exact labels. Uncatalog
 * first collects the matching labels in a separate read, then deletes volume by volume, each in
 * its own transaction. Within a volume the order is file rows, the AfterFileRowsDeleted hook, the
 * optional log line, the summary row, and last the commit. VolumesToDo and VolumesDone are reset
 * on each run and also feed the percentages given to OnProgress. Whether to log is passed in by
 * the caller; ReadKeepLog only looks the setting up.
 */
#include "cataloging/volume_uncataloger.h"

#include <QDateTime>

#include <algorithm>

#include "app/catalog_store.h"
#include "app/catalog_transaction.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "data/database_error.h"
#include "platform/date_time.h"
#include "platform/wildcard.h"
#include "query/isam_database.h"
#include "query/isam_query.h"
#include "query/isam_session.h"
#include "query/isam_table.h"

namespace cataloging {

namespace {

std::string QuotedName(const std::string& name) { return "\"" + app::QuoteSqlText(name) + "\""; }

std::string Upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

// Runs one statement whose values are all parameters; returns the rows it changed.
int32_t Run(query::TIsamQuery& query, const std::string& sql,
            const std::function<void(query::TIsamQuery&)>& setParams) {
  // The same query object serves several statements in turn, so the previous one is closed before
  // its text is replaced.
  query.Close();
  query.SetSQL(sql);
  query.PrepareSql();
  setParams(query);
  query.ExecuteSql();
  return query.RowsAffected();
}

}  // namespace

bool TVolumeUncataloger::ReadKeepLog() {
  const app::TProgramState& state = app::ProgramState();
  query::TIsamTable table;
  try {
    table.SetDatabaseName(state.SystemFolder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(state.CurrentCatalogName);
    // A catalog without a record in CatalogConfigs counts as off: the failed seek ends the test
    // before the field is read.
    const bool keep = table.SeekKey() && Upper(table.FieldByName("KeepActivityLog").AsString()) == "TRUE";
    table.Close();
    return keep;
  } catch (...) {
    table.Close();
    return false;
  }
}

bool TVolumeUncataloger::MatchesAny(const std::string& label, const std::vector<std::string>& specs) {
  for (const std::string& spec : specs)
    if (platform::MatchesMask(label, spec)) return true;
  // An empty list of specs ends here, so it selects no volume rather than all of them.
  return false;
}

std::vector<std::string> TVolumeUncataloger::VolumesMatching(const std::vector<std::string>& specs,
                                                             TChoice choice) {
  const app::TProgramState& state = app::ProgramState();
  query::TIsamTable table;
  table.SetDatabaseName(state.CatalogFolder);
  table.SetTableName(app::SummaryTableName(state.CurrentCatalogName));
  table.Open();
  std::vector<std::string> labels;
  for (table.First(); !table.Eof(); table.Next()) {
    const std::string label = table.FieldByName("CatalogVolumeLabel").AsString();
    // Labels are compared byte for byte, so "alt" does not pick "ALT", while masks go through the
    // wildcard match.
    const bool chosen = choice == TChoice::Masks
                            ? MatchesAny(label, specs)
                            : std::find(specs.begin(), specs.end(), label) != specs.end();
    if (chosen) labels.push_back(label);
  }
  table.Close();
  return labels;
}

void TVolumeUncataloger::Uncatalog(const std::vector<std::string>& specs, bool keepLog, TChoice choice) {
  const app::TProgramState& state = app::ProgramState();
  // The list is complete before the first delete, so the deletes cannot disturb the scan that
  // finds the volumes.
  const std::vector<std::string> labels = VolumesMatching(specs, choice);
  // When nothing matches this is zero and the loop below does not run, so the divisions by it are
  // not reached.
  VolumesToDo = static_cast<int>(labels.size());
  VolumesDone = 0;
  const std::string catalog = state.CurrentCatalogName;
  const std::string deleteFiles =
      "DELETE FROM " + QuotedName(app::CatalogTableName(catalog)) + " WHERE VolumeLabel = :Label";
  const std::string deleteSummary =
      "DELETE FROM " + QuotedName(app::SummaryTableName(catalog)) + " WHERE CatalogVolumeLabel = :Label";
  const std::string appendLog = "INSERT INTO " + QuotedName(app::LogTableName(catalog)) +
                                " (OpDate, OpTime, Operation) VALUES (:OpDate, :OpTime, :Operation)";

  query::TIsamQuery query;
  for (const std::string& label : labels) {
    const auto byLabel = [&](query::TIsamQuery& q) { q.ParamByName("Label").SetAsString(label); };
    // Each volume goes as one transaction: its file rows, its log line and
    // its summary row, or nothing of it.
    app::TCatalogTransaction update(state.CatalogFolder);
    update.Join(query);
    // The delete's own progress moves the gauge within this volume's share.
    query.OnQueryProgress = [this](query::TIsamQuery&, uint16_t percentDone, bool&) {
      // Each volume owns an equal share of the gauge. With three volumes, one done and the delete
      // at 50 percent, this gives (1 * 100 + 50) / 3 = 50.
      if (OnProgress) OnProgress((VolumesDone * 100 + percentDone) / VolumesToDo);
    };
    Run(query, deleteFiles, byLabel);
    // Detached before the next statements, whose own percentages would otherwise start again from
    // the beginning of this volume's share and move the gauge back.
    query.OnQueryProgress = nullptr;
    if (AfterFileRowsDeleted) AfterFileRowsDeleted(label);
    if (keepLog) {
      // Read once, so that date and time come from the same moment even around midnight.
      const QDateTime now = QDateTime::currentDateTime();
      Run(query, appendLog, [&](query::TIsamQuery& q) {
        q.ParamByName("OpDate").SetAsDate(platform::EncodeDate(now.date().year(), now.date().month(),
                                                               now.date().day()));
        q.ParamByName("OpTime").SetAsTime(platform::EncodeTime(now.time().hour(), now.time().minute(),
                                                               now.time().second(), 0));
        q.ParamByName("Operation").SetAsString("UNCATALOGED: Volume ID = \"" + label + "\"");
      });
    }
    const int32_t removed = Run(query, deleteSummary, byLabel);
    // Raised before the commit, so a volume with no summary row or with several keeps its file
    // rows as well.
    if (removed != 1) data::DatabaseError("Volume " + label + " has " + std::to_string(removed) + " summary rows");
    update.Commit();
    // Counted only after the commit, so after an exception the value tells how many volumes are
    // really gone.
    ++VolumesDone;
    // Integer division: three volumes report 33, 66 and 100.
    if (OnProgress) OnProgress(VolumesDone * 100 / VolumesToDo);
  }
}

}  // namespace cataloging
