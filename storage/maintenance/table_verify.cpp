// Verify and repair of a table: the three files checked against each other,
// every finding logged as one line, per-record problems never raised.
#include <cstring>
#include <ctime>
#include <exception>

#include "storage/cursor/data_cursor.h"
#include "storage/cursor/text_index_params.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {

namespace {

// AddLiveKeys takes this code alone as a duplicate key and passes other errors on.
constexpr uint16_t kKeyViolation = 9729;

std::string TimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, "%x %X", &local);
  return text;
}

// An exception without an engine code of its own gives 0 here; the last engine error code is then
// logged in its place.
uint16_t CodeOf(const std::exception& error) {
  const uint16_t code = EngineErrorCodeOf(error);
  return code != 0 ? code : LastEngineErrorCode();
}

// One verification or repair over an open cursor. Findings clear Sound, which becomes the result,
// while IndexOk also decides whether the indexes are rebuilt. Once IndexOk is false the record
// pass skips further key lookups, since one mismatch already condemns the indexes.
class TRepairRun {
 public:
  TRepairRun(TDataCursor& cursor, bool verifyOnly, bool adopt, bool rebuild)
      : C(cursor), VerifyOnly(verifyOnly), Adopt(adopt), Rebuild(rebuild) {}

  // Returns true only when nothing was found. A repair that mended all it found still returns
  // false, so a second verification is the way to confirm the table.
  bool Run() {
    const std::string kind = VerifyOnly ? "Verification" : "Repair";
    C.DoLog(kind + " of table " + C.TableName + " " + "started at " + TimeText());
    const std::string headers = VerifyOnly ? "Verifying headers" : "Repairing headers";
    C.DoSteppedProgress(headers, 0);
    // A repair of the header empties the free chain; its links are judged
    // as they were found.
    const int32_t firstFree = C.Table->DataFile->Header.FirstFree;
    C.VerifyTableFiles(VerifyOnly, DataOk, IndexOk, BlobOk);
    Sound = DataOk && IndexOk && BlobOk;
    if (C.Table->DataFile->StructureUntrusted || C.Table->DataFile->LayoutUnmended) {
      // The records cannot be read as records: the run ends here with the
      // files as they were.
      C.DoSteppedProgress(headers, 100);
      C.DoLog(kind + " of table " + C.TableName + " " + "completed at " + TimeText());
      return false;
    }
    if (C.Table->BlobFileLost != 0) {
      // Nothing of the values is left to keep: the references go.
      C.DoLog("BLOB file missing or corrupt" + Suffix());
      Sound = BlobOk = false;
      if (!VerifyOnly) {
        C.Table->RecreateBlobFile();
        BlobFileRecreated = true;
      }
    }
    LoadTextParams();
    C.DoSteppedProgress(headers, 100);
    try {
      C.LoadIndexInfo();
    } catch (const std::exception&) {
      // A descriptor a verification leaves as found may not fit a key.
      IndexOk = false;
    }
    CheckFreeChain(firstFree);
    // Asked only now, because a lost blob file may have been recreated just above. Tracking has to
    // start before the record pass, whose chain walks VerifyFreeChain relies on to tell lost
    // blocks from used ones.
    const bool blobFile = C.Table->HasOpenBlobFile();
    if (blobFile) C.Table->BlobFile->StartChainTracking();

    if (!VerifyOnly) {
      // The pass below links every deleted record again, so the chain is
      // built anew instead of growing a cycle through records it holds.
      C.Table->DataFile->Header.FirstFree = 0;
      C.Table->DataFile->Header.HeaderChanged = 1;
    }
    // Physical record numbers run from 1 to count and include the deleted records.
    const int32_t count = C.Table->DataFile->ReadableRecordCount();
    TSteppedProgress progress(C.GetProgressStep());
    const std::string step = VerifyOnly ? "Verifying record and BLOB data" : "Repairing record and BLOB data";
    for (int32_t n = 1; n <= count; ++n) {
      CheckRecord(n);
      progress.After(n, count, [&](int32_t p) { C.DoSteppedProgress(step, p); });
    }
    progress.Finish([&](int32_t p) { C.DoSteppedProgress(step, p); });
    if (blobFile && !C.Table->BlobFile->VerifyFreeChain(&C, VerifyOnly, ChainsComplete)) Sound = false;
    // The stored count must equal the live records just met: a stored 5 against 6 live records
    // condemns the indexes even when each key was found.
    if (C.TableRecordCount() != Live) IndexOk = false;
    // A requested rebuild also runs on sound indexes and is no finding by itself; Sound is cleared
    // below only when IndexOk is false.
    if (Rebuild || !IndexOk) {
      if (VerifyOnly) {
        if (!Rebuild) C.DoLog("Indexes do not match record data and are invalid");
      } else {
        RebuildIndexes();
      }
      if (!IndexOk) Sound = false;
    }
    // New IDs follow the stored last one, so a stored value below the highest ID in use would hand
    // out an ID twice. With 10 stored and 12 in use, a repair raises it to 12.
    if (C.GetLastAutoIncValue() < Highest) {
      C.DoLog(std::string("Invalid next available record ID (auto-increment)") + (VerifyOnly ? "" : ", error fixed"));
      if (!VerifyOnly) C.SetLastRecordId(Highest);
      Sound = false;
    }
    C.DoLog(kind + " of table " + C.TableName + " " + "completed at " + TimeText());
    return Sound;
  }

 private:
  // A repair replaces unreadable parameters with the defaults and clears IndexOk, which forces the
  // later rebuild, so that the keys are made under the parameters now in force. A verification
  // only notes the finding and goes on.
  void LoadTextParams() {
    try {
      C.LoadTextIndexParams();
    } catch (const std::exception&) {
      Sound = false;
      if (VerifyOnly) {
        C.DoLog("Invalid or corrupt text indexing parameters in index");
        return;
      }
      C.DoLog("Invalid or corrupt text indexing parameters in index, error fixed");
      TLanguageStringList stopWords;
      TCharSet space{}, include{};
      SetDefaultTextIndexParams(stopWords, space, include);
      C.SetTextIndexParams(&stopWords, space, include);
      C.ParamsLoaded = true;
      C.ParamsChanged = true;
      IndexOk = false;
    }
  }

  std::string Suffix() const { return VerifyOnly ? "" : ", error fixed"; }

  // The free-record chain may only lead through deleted records, each
  // once; a repair builds it anew in the record pass whatever it finds.
  void CheckFreeChain(int32_t first) {
    const int32_t count = C.Table->DataFile->ReadableRecordCount();
    if (first <= 0 || first > count) return;  // the header check's finding
    // One flag per record number, entry 0 unused. A number met twice is a loop, so the walk ends
    // after at most count good steps.
    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    int32_t from = 0;  // the record whose link leads on; 0 for the header
    for (int32_t n = first; n != 0;) {
      // The range is tested first, so a link of -1 or count + 1 is not used as an index into seen.
      bool bad = n < 0 || n > count || seen[static_cast<size_t>(n)];
      int32_t next = 0;
      if (!bad) {
        TRecord* record = nullptr;
        try {
          // A false result means that the read has to be tried again, hence the empty loop body.
          while (!C.ReadRecord(n, true, false, kReadForward, record)) {
          }
          bad = !record->IsDeleted();
          next = record->NextFree();
        } catch (const std::exception&) {
          bad = true;  // the record pass reports the record itself
        }
        if (record != nullptr) C.ReleaseRecord(record);
      }
      if (bad) {
        // The record that holds the bad link is named, not the one it leads to. If the chain runs
        // 7, 4 and back to 7, the walk stops at the second 7 and reports record 4.
        if (from == 0)
          C.DoLog(std::string("Invalid next free record pointer") + Suffix());
        else
          C.DoLog("Invalid next free record pointer for physical record # " + std::to_string(from) + Suffix());
        Sound = false;
        return;
      }
      seen[static_cast<size_t>(n)] = true;
      from = n;
      n = next;
    }
  }

  // Builds the key that the image ought to have in this index and looks it up together with the
  // record number, so an equal key of another record does not count. It changes the cursor's
  // selected index, which RepairTable sets back after the run.
  bool HasKey(uint8_t slot, const uint8_t* image, int32_t n) {
    TDataCursor::TKeyBuffer key{};
    C.SelectIndexNumber(slot);
    if (slot == kSysDeletedSlot)
      C.BuildDeletedKey(image, key.data());
    else
      C.BuildKey(image, key.data());
    return C.KeyExistsForRecord(key.data(), n);
  }

  // With IDs 1 to 3 given out, a repaired record gets 4. CheckRecord calls this before it looks at
  // the keys, so the lookups there already use the new ID.
  void InvalidId(TRecord& record, int32_t n) {
    C.DoLog("Logical record ID for physical record # " + std::to_string(n) + " is " + "invalid" + Suffix());
    Sound = false;
    if (VerifyOnly) return;
    record.SetRecordId(C.NextRecordId());
    record.Dirty = true;
  }

  // Puts the record at the front of the free chain. It must take over the old head before the
  // header is changed, or the rest of the chain would be lost. Records 4 and 7, linked in that
  // order, give the chain 7, 4, end.
  void LinkFree(TRecord& record, int32_t n) {
    TDataFileHeader& header = C.Table->DataFile->Header;
    record.SetDeleted(true);
    record.SetNextFree(header.FirstFree);
    header.FirstFree = n;
    header.HeaderChanged = 1;
    record.Dirty = true;
  }

  // The block number lies behind the field's one flag byte, hence Offset + 1. Zeroing it alone
  // leaves the flag as it was, so a value that was not null now reads as empty.
  void BadBlobOffset(TRecord& record, int32_t n, const TFieldDescriptor& field) {
    C.DoLog("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n) + Suffix());
    Sound = false;
    if (VerifyOnly) return;
    platform::PutI32(record.DataPointer() + field.Offset + 1, 0);
    // A value whose blob file was lost is gone, not empty.
    if (BlobFileRecreated) record.DataPointer()[field.Offset] = 0;
    record.Dirty = true;
  }

  std::vector<TFieldDescriptor> BlobFields() {
    std::vector<TFieldDescriptor> fields;
    if (C.BlobFieldCount() == 0) return fields;
    for (int32_t i = 1; i <= C.TableFieldCount(); ++i) {
      TFieldDescriptor d;
      C.CopyTableFieldDesc(static_cast<uint16_t>(i), d);
      if (d.Type == kFieldBlob) fields.push_back(d);
    }
    return fields;
  }

  void UnexpectedError(const std::exception& error, int32_t n) {
    C.DoLog("Unexpected error " + std::to_string(CodeOf(error)) + " during " +
            (VerifyOnly ? "verification" : "repair") + " for physical record # " + std::to_string(n) +
            ", continuing with " + (VerifyOnly ? "verification" : "repair"));
    Sound = false;
  }

  // Checks one physical record. A live one needs its key in each maintained index and in "Sys
  // Deleted"; a deleted one must have the "Sys Deleted" key and none of the others. Errors end
  // here, so one bad record does not stop the pass.
  void CheckRecord(int32_t n) {
    TRecord* record = nullptr;
    try {
      while (!C.ReadRecord(n, true, false, kReadForward, record)) {
      }
      uint8_t* image = record->DataPointer();
      // An ID of 0 is reported once: its missing "Sys Deleted" key below
      // is the same finding.
      const bool zeroId = record->RecordId() == 0;
      if (zeroId) InvalidId(*record, n);
      if (record->IsDeleted()) {
        try {
          for (uint8_t slot : C.MaintainedIndexes())
            if (IndexOk && HasKey(slot, image, n)) IndexOk = false;
          if (IndexOk && !HasKey(kSysDeletedSlot, image, n)) IndexOk = false;
        } catch (const std::exception&) {
          IndexOk = false;
        }
        if (!VerifyOnly) LinkFree(*record, n);
        // A deleted record should hold no blocks, so a block number other than 0 is wrong here
        // even when it names an existing block.
        for (const TFieldDescriptor& field : BlobFields())
          if (platform::GetI32(image + field.Offset + 1) != 0) BadBlobOffset(*record, n, field);
      } else {
        ++Live;
        // A failure in the indexes leaves them to be rebuilt; the record's
        // blob values are checked all the same, so that no chain of a live
        // record is taken for free blocks.
        try {
          for (uint8_t slot : C.MaintainedIndexes())
            if (IndexOk && !HasKey(slot, image, n)) IndexOk = false;
          if (IndexOk && !HasKey(kSysDeletedSlot, image, n)) {
            IndexOk = false;
            if (!zeroId) InvalidId(*record, n);
          }
        } catch (const std::exception& error) {
          IndexOk = false;
          UnexpectedError(error, n);
        }
        // Taken after InvalidId may have run, so an ID given out just now counts too.
        Highest = std::max(Highest, record->RecordId());
        for (const TFieldDescriptor& field : BlobFields()) CheckBlob(*record, n, field);
      }
    } catch (const std::exception& error) {
      // Whatever failed, this record's keys and blocks were not all
      // checked: the indexes are rebuilt rather than trusted, and the free
      // blocks are not judged.
      IndexOk = false;
      ChainsComplete = false;
      UnexpectedError(error, n);
    }
    if (record != nullptr) C.ReleaseRecord(record);
  }

  // Bit 0 of the first byte is set for a value that is not null; the first block follows at +1 and
  // the revision at +5. Block 0 is right for null and empty values alike. A null value with a
  // block, or a block outside 1 to BlobBlockCount, is cleared at once, and only a block in range
  // has its chain walked.
  void CheckBlob(TRecord& record, int32_t n, const TFieldDescriptor& field) {
    uint8_t* image = record.DataPointer();
    const bool isNull = (image[field.Offset] & 1) == 0;
    int32_t block = platform::GetI32(image + field.Offset + 1);
    if (block == 0) return;
    if (isNull || block < 0 || block > C.BlobBlockCount()) {
      BadBlobOffset(record, n, field);
      return;
    }
    if (!C.RepairBlobFile(VerifyOnly, block, Adopt, n, platform::GetI32(image + field.Offset + 5))) Sound = false;
    // RepairBlobFile takes block by reference and may change it, for example to 0 when the block
    // belongs to another value; the record has to follow.
    if (!VerifyOnly && block != platform::GetI32(image + field.Offset + 1)) {
      platform::PutI32(image + field.Offset + 1, block);
      record.Dirty = true;
    }
  }

  // Empties the index file and makes the keys of all readable records anew. Live is counted again,
  // because a record whose unique key is taken gets deleted on the way.
  void RebuildIndexes() {
    C.ParamsChanged = true;
    if (!Rebuild) C.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    C.ResetIndexFile();
    // The record pass has already linked the deleted records. Linking them a second time onto that
    // chain would make it loop.
    C.Table->DataFile->Header.FirstFree = 0;
    C.Table->DataFile->Header.HeaderChanged = 1;
    Live = 0;
    const int32_t count = C.Table->DataFile->ReadableRecordCount();
    const std::string step = Rebuild ? "Rebuilding indexes" : "Repairing indexes";
    TSteppedProgress progress(C.GetProgressStep());
    for (int32_t n = 1; n <= count; ++n) {
      TRecord* record = nullptr;
      try {
        while (!C.ReadRecord(n, true, false, kReadForward, record)) {
        }
        if (record->IsDeleted()) {
          LinkFree(*record, n);
          InsertDeletedKey(record->DataPointer(), n);
        } else {
          AddLiveKeys(*record, n);
        }
      } catch (const std::exception& error) {
        C.DoLog("Unexpected error " + std::to_string(CodeOf(error)) +
                " during rebuild of index keys for physical record # " + std::to_string(n) +
                ", continuing with repair");
        Sound = false;
      }
      if (record != nullptr) C.ReleaseRecord(record);
      progress.After(n, count, [&](int32_t p) { C.DoSteppedProgress(step, p); });
    }
    progress.Finish([&](int32_t p) { C.DoSteppedProgress(step, p); });
    // Set after the loop, when the records deleted for a duplicate key are known not to be in
    // Live.
    C.SetRecordCount(Live);
    if (!Rebuild) C.DoLog("Invalid indexes fixed");
  }

  void InsertDeletedKey(const uint8_t* image, int32_t n) {
    TDataCursor::TKeyBuffer key{};
    C.SelectIndexNumber(kSysDeletedSlot);
    C.BuildDeletedKey(image, key.data());
    C.InsertKey(key.data(), n);
  }

  // Builds and tests all keys before it inserts the first, so a clash in the second index leaves
  // no stray key in the first. Records come in physical order, so the earlier holder of a key
  // stays: if record 3 carries record 1's unique name, record 3 is deleted.
  void AddLiveKeys(TRecord& record, int32_t n) {
    uint8_t* image = record.DataPointer();
    const std::vector<uint8_t> slots = C.MaintainedIndexes();
    std::vector<TDataCursor::TKeyBuffer> keys(slots.size());
    try {
      for (size_t i = 0; i < slots.size(); ++i) {
        C.SelectIndexNumber(slots[i]);
        C.BuildKey(image, keys[i].data());
        if (C.UniqueKeyExists(keys[i].data())) C.RaiseKeyViolation();
      }
    } catch (const std::exception& error) {
      // Other errors go up to RebuildIndexes, which logs them and moves on to the next record.
      if (EngineErrorCodeOf(error) != kKeyViolation) throw;
      C.DoLog("Error rebuilding index keys for physical record # " + std::to_string(n) + ", " +
              "error fixed but physical record deleted");
      for (const TFieldDescriptor& field : BlobFields()) {
        int32_t block = platform::GetI32(image + field.Offset + 1);
        // The blocks must be given back while the record still names them; the next line clears
        // the reference.
        if (block != 0) C.FreeBlobValueChain(block, n, platform::GetI32(image + field.Offset + 5));
        platform::PutI32(image + field.Offset + 1, 0);
      }
      LinkFree(record, n);
      InsertDeletedKey(image, n);
      Sound = false;
      return;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      C.SelectIndexNumber(slots[i]);
      C.InsertKey(keys[i].data(), n);
    }
    // Live records have a "Sys Deleted" key too, and CheckRecord looks for it in both kinds.
    InsertDeletedKey(image, n);
    ++Live;
  }

  TDataCursor& C;
  bool VerifyOnly, Adopt, Rebuild;
  bool Sound = true, DataOk = true, IndexOk = true, BlobOk = true;
  // Makes BadBlobOffset turn the dangling values into nulls instead of empty ones.
  bool BlobFileRecreated = false;
  bool ChainsComplete = true;  // every live record's blob values were checked
  int32_t Live = 0;
  // The highest ID met on a live record; deleted records do not count.
  int32_t Highest = 0;
};

}  // namespace

// Needs a closed, exclusive cursor and, for a repair, a writable one. It opens the cursor for the
// run and closes it again, on failure too. A remote cursor hands the whole call on before the
// exclusive and write checks.
bool TDataCursor::RepairTable(bool verifyOnly, bool adoptBlobOwners, bool hasProgressHandler, bool hasLogHandler,
                              bool rebuildIndexes) {
  CheckClosed();
  if (IsRemote())
    return RemoteRepairTable(*this, verifyOnly, adoptBlobOwners, hasProgressHandler, hasLogHandler, rebuildIndexes);
  CheckExclusive();
  if (!verifyOnly) CheckWritable();
  // Set before OpenCursor, so that it already holds while damaged files are being opened; both
  // ways out below clear it.
  RepairMode = true;
  bool sound = false;
  try {
    OpenCursor();
    const uint8_t previous = IndexNumber();
    sound = TRepairRun(*this, verifyOnly, adoptBlobOwners, rebuildIndexes).Run();
    try {
      SelectIndexNumber(previous);
    } catch (const EIsamEngineError&) {
      // the cursor closes next; a descriptor left damaged is the run's finding
    }
    CloseCursor(true);
  } catch (...) {
    // A second failure while closing is swallowed, so that the first one reaches the caller.
    try {
      if (Open) CloseCursor(true);
    } catch (...) {
    }
    RepairMode = false;
    throw;
  }
  RepairMode = false;
  return sound;
}

void TDataCursor::VerifyTableFiles(bool verifyOnly, bool& dataOk, bool& indexOk, bool& blobOk) {
  Table->VerifyFiles(this, *this, verifyOnly, dataOk, indexOk, blobOk);
}

void TDataCursor::ResetIndexFile() { Table->EmptyIndexFile(); }

bool TDataCursor::RepairBlobFile(bool verifyOnly, int32_t& firstBlock, bool adoptBlobOwners, int32_t physicalNumber,
                                 int32_t revision) {
  return Table->VerifyBlobChain(this, verifyOnly, adoptBlobOwners, physicalNumber, revision, firstBlock);
}

}  // namespace storage
