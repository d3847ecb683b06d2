// Restructure: a table gets a new definition by the cheapest of three
// paths — a full copy into new files, an in-place rebuild of the changed
// indexes, or new descriptors only. Per-record problems go to the data-lost
// callback and never raise; the file swap of the full copy and the index
// copy of the rebuild are crash-safe (table_swap.h).
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "platform/bytes.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/text_index_params.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/value_conversion.h"
#include "storage/files/data_file.h"
#include "storage/files/file_list.h"
#include "storage/index/index_builder.h"
#include "storage/index/key_encoding.h"
#include "storage/maintenance/table_creation.h"
#include "storage/maintenance/table_swap.h"
#include "storage/remote/remote_cursor.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

// TDataCursor::RestructureTable checks the request, opens the table and hands the cursor and a
// TReporter to a TRestructureRun. Run compares the wanted definition with the stored one and picks
// a path; the rebuild first gathers its index keys without writing, so it can still turn to the
// full copy. The long loops poll Proceed, which the data-lost callback may clear. A stopped copy
// then drops its new table, and a stopped rebuild puts the old index contents back.
// RestructureTable closes the cursor on success and on failure alike.
constexpr uint16_t kKeyViolation = 9729;
constexpr uint16_t kBelowMinimum = 9730;
constexpr uint16_t kAboveMaximum = 9731;
constexpr uint16_t kValueRequired = 9732;
constexpr uint16_t kNoSuchKeyField = 9985;

// Causes handed to the data-lost callback.
constexpr int32_t kLossUnknown = 0;
constexpr int32_t kLossKeyViolation = 1;
// Covers three append errors: kBelowMinimum, kAboveMaximum and kValueRequired. The context passed
// along is the field name.
constexpr int32_t kLossValidity = 2;
constexpr int32_t kLossFieldDeletion = 3;
constexpr int32_t kLossConversion = 4;

bool IsIntegerType(uint8_t type) {
  return type == kFieldSmallInt || type == kFieldWord || type == kFieldInteger || type == kFieldLargeInt;
}

bool IsBytesType(uint8_t type) { return type == kFieldBytes || type == kFieldVarBytes; }

// Types without a case here pass, since a 64-bit value has no narrower range to miss. For example
// 40000 fits kFieldWord but not kFieldSmallInt, and -1 the other way round.
bool FitsInteger(uint8_t type, int64_t value) {
  switch (type) {
    case kFieldSmallInt: return value >= INT16_MIN && value <= INT16_MAX;
    case kFieldWord: return value >= 0 && value <= UINT16_MAX;
    case kFieldInteger: return value >= INT32_MIN && value <= INT32_MAX;
    default: return true;
  }
}

// Converts a value to the new field in place. False when it did not
// convert, or converted only in part: a string or bytes value cut to the
// new length (on a character boundary), an integer outside the new type.
bool ConvertValue(const TFieldDescriptor& from, const TFieldDescriptor& to, TValueSpan value) {
  // The conversion overwrites value, while the checks below still need the source bytes, so they
  // are kept here first.
  TValueBuffer original{};
  std::copy(value.begin(), value.end(), original.begin());
  bool whole = ConvertFieldValue(from.Type, from.StoredSize, from.StoredScale, to.Type, to.StoredSize,
                                 to.StoredScale, value);
  if (to.Type == kFieldString) {
    const char* text = reinterpret_cast<const char*>(value.data());
    // strnlen stops at the buffer size, so a text that fills the buffer without a terminator is
    // not read past its end.
    const std::string_view kept(text, strnlen(text, kValueBufferSize));
    if (kept.size() > to.Length) {
      // With a Length of 5, "abcdé" takes 6 bytes and the cut would fall inside the last
      // character, so fit is 4. The rest of the buffer is zeroed, leaving "abcd", and the value
      // counts as not whole.
      const size_t fit = Utf8FitLength(kept, to.Length);
      std::fill(value.begin() + static_cast<std::ptrdiff_t>(fit), value.end(), 0);
      whole = false;
    }
  } else if (IsBytesType(to.Type)) {
    size_t used = 0;
    if (from.Type == kFieldString) {
      used = strnlen(reinterpret_cast<const char*>(original.data()), kValueBufferSize);
    } else if (IsBytesType(from.Type)) {
      // The used length runs to the last non-zero byte, so trailing zeros count as padding. Bytes
      // 1, 2, 0, 3, 0 give 4, which is reported as cut when the new Length is 3 but not when it is
      // 4.
      for (size_t i = 0; i < std::min<size_t>(from.StoredSize, kValueBufferSize); ++i)
        if (original[i] != 0) used = i + 1;
    }
    if (used > to.Length) whole = false;
  } else if (whole && IsIntegerType(to.Type) && to.Type != kFieldLargeInt) {
    // The range is tested on a second conversion of the original to 64 bits, because the narrow
    // result can no longer show what was lost. 70000 going to kFieldSmallInt is read here as 70000
    // and fails FitsInteger.
    TValueBuffer wide = original;
    if (ConvertFieldValue(from.Type, from.StoredSize, from.StoredScale, kFieldLargeInt, 8, 0, TValueSpan(wide)) &&
        !FitsInteger(to.Type, platform::GetI64(wide.data())))
      whole = false;
  }
  return whole;
}

// Words are upper-cased under the given locale and compared position by position, so a difference
// in case is no change but a different order is.
bool SameTextParams(const TLanguageStringList& a, const TLanguageStringList& b, uint16_t languageId,
                    uint16_t sortId) {
  if (a.Count() != b.Count()) return false;
  for (size_t i = 0; i < a.Count(); ++i) {
    std::string x = a.Strings(i), y = b.Strings(i);
    MapUpperCase(languageId, sortId, x);
    MapUpperCase(languageId, sortId, y);
    if (x != y) return false;
  }
  return true;
}

// The cursor's key state for a descriptor that is not stored yet, so that
// BuildKey gives its keys.
void LoadKeyInfo(TDataCursor& c, const TIndexDescriptor& desc) {
  // Has to come before the loop below, which appends to KeyFields; GatherKeys calls this function
  // again and again on the same cursor.
  c.FreeIndexInfo();
  c.KeySize = desc.KeySize;
  // The cap keeps the loop inside the fixed arrays of key fields, whatever count the descriptor
  // carries.
  c.KeyFieldCount = std::min<uint8_t>(desc.FieldCount, kMaxKeyFields);
  c.IndexDescending = desc.Descending;
  c.FieldDescending = desc.FieldDescending;
  c.CaseInsensitive = desc.CaseInsensitive;
  c.IndexUnique = desc.Unique;
  c.KeyOrder.Descending = desc.Descending;
  c.KeyOrder.FieldCount = c.KeyFieldCount;
  for (int i = 0; i < c.KeyFieldCount; ++i) {
    TFieldDescriptor field;
    c.GetTableFieldDesc(desc.FieldNumbers[static_cast<size_t>(i)], field);
    c.KeyOrder.Fields[static_cast<size_t>(i)] = TKeyField::FromDescriptor(field);
    c.KeyOrder.FieldDescending[static_cast<size_t>(i)] = desc.FieldDescending[static_cast<size_t>(i)] != 0;
    c.KeyFields.push_back(std::move(field));
  }
}

// The callback slots a restructure reports through; closing the cursor
// empties the cursor's own, and the last progress comes after that.
struct TReporter {
  TCallbackSlot<TRestructureProgressProc> Progress;
  TCallbackSlot<TDataLostProc> DataLost;
  TDataCursor* Cursor = nullptr;
  // The step of 1 holds until RestructureTable has opened the cursor and can ask it for the real
  // one.
  TSteppedProgress Stepped{1};
  // The data-lost callback gets both flags by reference. The record loops test Proceed before
  // going to the next record.
  bool Proceed = true;
  bool StopAsking = false;

  void Percent(int32_t percent) {
    if (Progress.Proc != nullptr) Progress.Proc(Progress.Owner, Cursor, percent);
  }
  void After(int64_t i, int64_t n) {
    Stepped.After(i, n, [&](int32_t p) { Percent(p); });
  }
  void Finish() {
    Stepped.Finish([&](int32_t p) { Percent(p); });
  }
  // Per-record losses are asked about until StopAsking is set.
  void Lost(int32_t cause, const std::string& context) {
    // Without a handler, or once it has set StopAsking, a loss passes silently and Proceed keeps
    // its last value.
    if (StopAsking || DataLost.Proc == nullptr) return;
    DataLost.Proc(DataLost.Owner, Cursor, cause, context, Proceed, StopAsking);
  }
};

// The definition after renumbering: fields numbered by position and key
// field numbers mapped to those positions. The new table is made this way
// at once, so that its files never hold numbers its checks read as
// positions.
void RenumberFields(uint16_t fieldCount, std::vector<TFieldDescriptor>& fields, uint8_t indexCount,
                    std::vector<TIndexDescriptor>& indexes) {
  // Fields numbered 1, 3 and 4 become 1, 2 and 3, so an index over 4, 3 turns into one over 3, 2.
  // A key field that is gone ends the list: an index over 2, 3 becomes 0, 0, because the entries
  // after the missing one are cleared too.
  std::map<int, uint16_t> positionOf;
  for (uint16_t i = 0; i < fieldCount; ++i) positionOf[fields[i].Number] = static_cast<uint16_t>(i + 1);
  auto map = [&](TIndexDescriptor& index) {
    bool ended = false;
    for (uint16_t& number : index.FieldNumbers) {
      if (number == 0) ended = true;
      auto it = positionOf.find(number);
      if (ended || it == positionOf.end()) {
        number = 0;
        ended = true;
      } else {
        number = it->second;
      }
    }
  };
  // The loop includes indexCount itself: slot 0 is the primary index and the count covers the
  // others. The text index sits in its own slot and is mapped separately.
  for (int slot = 0; slot <= indexCount; ++slot) map(indexes[static_cast<size_t>(slot)]);
  map(indexes[kSysTextSlot]);
  for (uint16_t i = 0; i < fieldCount; ++i) fields[i].Number = static_cast<int16_t>(i + 1);
}

}  // namespace

// ---------------------------------------------------------------- comparisons

bool TDataCursor::FieldDescChanged(const TFieldDescriptor& oldDesc, const TFieldDescriptor& newDesc) {
  // The field name is not compared, so a plain rename needs no copy and is done by
  // UpdateDescriptors. Number is compared, so moving a field to another position does lead to a
  // copy.
  return oldDesc.Number != newDesc.Number || oldDesc.Type != newDesc.Type || oldDesc.Subtype != newDesc.Subtype ||
         oldDesc.StoredSize != newDesc.StoredSize || oldDesc.StoredScale != newDesc.StoredScale ||
         oldDesc.Required != newDesc.Required || oldDesc.CharCase != newDesc.CharCase ||
         !SameNameIgnoringCase(oldDesc.DefaultValue, newDesc.DefaultValue) ||
         !SameNameIgnoringCase(oldDesc.MinValue, newDesc.MinValue) ||
         !SameNameIgnoringCase(oldDesc.MaxValue, newDesc.MaxValue);
}

// Tells whether an index must be built anew, either because its own shape differs or because a
// field under its key does. Raises kNoSuchKeyField when a key field number is not among the new
// fields. The index name plays no part.
bool TDataCursor::IndexDescChanged(const TIndexDescriptor& current, const TIndexDescriptor& newDesc,
                                   uint16_t fieldCount, const std::vector<TFieldDescriptor>& newFields) {
  if (current.KeySize != newDesc.KeySize || current.FieldCount != newDesc.FieldCount ||
      current.Descending != newDesc.Descending || current.CaseInsensitive != newDesc.CaseInsensitive ||
      current.Unique != newDesc.Unique || current.Compression != newDesc.Compression)
    return true;
  for (size_t k = 0; k < static_cast<size_t>(kMaxKeyFields); ++k) {
    const uint16_t number = newDesc.FieldNumbers[k];
    // Zero ends the list of key fields. The field counts were found equal above, so the current
    // index has no further fields to look at.
    if (number == 0) break;
    if (number != current.FieldNumbers[k]) return true;
    const TFieldDescriptor* field = nullptr;
    for (size_t i = 0; i < std::min<size_t>(fieldCount, newFields.size()); ++i)
      if (static_cast<uint16_t>(newFields[i].Number) == number) field = &newFields[i];
    if (field == nullptr) RaiseCursorError(kNoSuchKeyField, std::to_string(number));
    TFieldDescriptor tableField;
    // A key is made from the field's stored form, so an index with the same field numbers still
    // counts as changed when the field itself does.
    if (!Table->FindFieldByNumber(number, tableField) || FieldDescChanged(tableField, *field)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- the run

namespace {

// Carries one restructure. The caller fills the public members and then calls Run once, on an open
// cursor. Fields and Indexes point at the caller's vectors, which must outlive the run; Indexes
// has to reach up to kSysTextSlot, since that slot is read directly.
class TRestructureRun {
 public:
  TRestructureRun(TDataCursor& cursor, TReporter& reporter) : C(cursor), R(reporter) {}

  uint16_t LanguageId = 0, SortId = 0, UserMajor = 0, UserMinor = 0, BlobBlockSize = 0, FieldCount = 0;
  bool Encrypted = false, AllowInternalPrimary = true, DiscardBackups = true, CrashSafe = true;
  std::string Password, Description;
  std::vector<TFieldDescriptor>* Fields = nullptr;
  std::vector<TIndexDescriptor>* Indexes = nullptr;
  uint8_t IndexCount = 0;
  // -1 asks to keep the table's present value; Run replaces it with that value before anything
  // uses it.
  int32_t LastAutoInc = -1;
  TLanguageStringList StopWords;
  TCharSet Space{}, Include{};

  void Run(const TLanguageStringList* stopWords, const TCharSet& space, const TCharSet& include) {
    if (LastAutoInc == -1) LastAutoInc = C.GetLastAutoIncValue();
    // The loaded stop words and character sets serve twice: as the defaults just below and as the
    // old side of the comparison in TextIndexChanged.
    C.LoadTextIndexParams();
    StopWords.LanguageId = LanguageId;
    StopWords.SortId = SortId;
    StopWords.SetSorted(true);
    const TLanguageStringList& source = stopWords != nullptr ? *stopWords : C.StopWords;
    for (size_t i = 0; i < source.Count(); ++i) StopWords.Add(source.Strings(i));
    // An empty set means keep the present one. Stop words differ: a null pointer keeps the old
    // list, while an empty list that is passed in replaces it with no words.
    Space = CharSetEmpty(space) ? C.SpaceChars : space;
    Include = CharSetEmpty(include) ? C.IncludeChars : include;

    // The copy is tested first because it also takes care of index and text changes. NeedsRebuild
    // fills Marked, which the steps after it depend on, so it must run before them.
    if (NeedsCopy()) return FullCopy();
    if (!NeedsRebuild()) {
      UpdateDescriptors();
      return;
    }
    // Nothing may be deleted in place: colliding keys go the copying way,
    // which reports them and leaves the old files untouched until the end.
    if (LocaleKeysMayCollide()) return FullCopy();
    GatherKeys();
    // A stop at this point needs no undoing, since gathering keys has written nothing to the
    // table.
    if (!R.Proceed) return;
    for (size_t i = 0; i < Builders.size(); ++i)
      if ((*Indexes)[KeySlots[i]].Unique && Builders[i]->HasEqualKeys()) {
        Builders.clear();
        return FullCopy();
      }
    RebuildIndexes();
  }

 private:
  // True when the stored records cannot stay as they are: encryption, blob block size, locale, or
  // the number or form of the fields differs.
  bool NeedsCopy() {
    if (Encrypted != C.TableEncrypted() || BlobBlockSize != C.GetBlobBlockSize() || LanguageId != C.LanguageId ||
        SortId != C.SortId || FieldCount != C.TableFieldCount())
      return true;
    // Old and new fields are compared by position. The field counts were found equal above, so
    // both sides have an entry for each n.
    for (uint16_t n = 1; n <= FieldCount; ++n) {
      TFieldDescriptor old;
      C.CopyTableFieldDesc(n, old);
      if (TDataCursor::FieldDescChanged(old, (*Fields)[n - 1u])) return true;
    }
    return false;
  }

  bool TextIndexChanged() {
    TIndexDescriptor current;
    C.GetIndexDesc(kSysTextSlot, current);
    TIndexDescriptor wanted = (*Indexes)[kSysTextSlot];
    // The key size is made equal on both sides, so whatever size the caller's descriptor holds
    // does not cause a rebuild.
    current.KeySize = wanted.KeySize = kTextIndexKeySize;
    return !SameTextParams(StopWords, C.StopWords, LanguageId, SortId) || Space != C.SpaceChars ||
           Include != C.IncludeChars || C.IndexDescChanged(current, wanted, FieldCount, *Fields);
  }

  bool NeedsRebuild() {
    Marked.fill(false);
    bool any = false;
    // Dropping the last index marks no slot, yet the work has to be done. Going from 3 indexes to
    // 2 with the first two unchanged sets only this flag, and RebuildIndexes then removes slot 3.
    if (IndexCount != C.GetIndexCount()) any = true;
    const bool wantsPrimary = (*Indexes)[0].FieldCount > 0;
    if (wantsPrimary && C.IsPrimaryIndexInternal()) any = true;
    for (int slot = 0; slot <= IndexCount; ++slot) {
      // Such a slot has no stored descriptor to compare with. The flag any is already true here,
      // because the counts differ.
      if (slot > C.GetIndexCount()) {
        Marked[static_cast<size_t>(slot)] = true;
        continue;
      }
      if (slot == 0 && C.IsPrimaryIndexInternal() && NewPrimaryInternal()) continue;
      TIndexDescriptor current;
      C.GetIndexDesc(static_cast<uint8_t>(slot), current);
      // An internal primary index is compared as if there were none, so a wanted primary with key
      // fields comes out as changed and slot 0 is marked.
      if (slot == 0 && C.IsPrimaryIndexInternal()) current = TIndexDescriptor{};
      if (C.IndexDescChanged(current, (*Indexes)[static_cast<size_t>(slot)], FieldCount, *Fields)) {
        Marked[static_cast<size_t>(slot)] = true;
        any = true;
      }
    }
    if (TextIndexChanged()) Marked[kSysTextSlot] = any = true;
    return any;
  }

  bool NewPrimaryInternal() const { return (*Indexes)[0].FieldCount == 0; }

  // The slots whose keys the rebuild makes, primary first.
  std::vector<uint8_t> MarkedKeySlots() const {
    std::vector<uint8_t> slots;
    for (int slot = 0; slot <= IndexCount; ++slot) {
      if (!Marked[static_cast<size_t>(slot)]) continue;
      // An internal primary has no key fields and so no keys to gather. Its slot stays marked, and
      // RebuildIndexes still empties it.
      if (slot == 0 && NewPrimaryInternal()) continue;
      slots.push_back(static_cast<uint8_t>(slot));
    }
    return slots;
  }

  // Keys of another language compare through the locale, not by their
  // bytes: a new unique index over a string there goes the copying way.
  bool LocaleKeysMayCollide() {
    if (LanguageId == 0) return false;
    for (uint8_t slot : MarkedKeySlots()) {
      const TIndexDescriptor& desc = (*Indexes)[slot];
      if (!desc.Unique) continue;
      // One string field in the key is enough, whether or not two values really collide. A unique
      // index over integers alone stays on the in-place path, where HasEqualKeys decides.
      for (int k = 0; k < desc.FieldCount; ++k) {
        TFieldDescriptor field;
        C.GetTableFieldDesc(desc.FieldNumbers[static_cast<size_t>(k)], field);
        if (field.Type == kFieldString) return true;
      }
    }
    return false;
  }

  // One read-only pass over the records gathers the keys of every new or
  // changed index, to be loaded from their sorted keys; a unique index
  // meeting a key twice sends the work the copying way before anything
  // changed.
  void GatherKeys() {
    KeySlots = MarkedKeySlots();
    Builders.clear();
    // With no records Builders stays empty: Run finds no equal keys, and FillMarkedIndexes has no
    // gathered keys to load.
    if (KeySlots.empty() || C.TableRecordCount() == 0) return;
    for (uint8_t slot : KeySlots) {
      LoadKeyInfo(C, (*Indexes)[slot]);
      // The order is copied out because the next LoadKeyInfo overwrites the one in the cursor.
      TKeyOrder order = C.KeyOrder;
      order.Slot = slot;
      Builders.push_back(std::make_unique<TIndexBuilder>(*C.Table->IndexFile, C, order, C.KeySize));
    }
    // The physical count takes in deleted records as well; ReadLive sorts them out.
    const int32_t count = C.PhysicalRecordCount();
    std::vector<uint8_t> image(static_cast<size_t>(C.PhysicalRecordSize()));
    std::vector<TDataCursor::TKeyBuffer> keys(KeySlots.size());
    int32_t first = 0;
    for (int32_t n = 1; n <= count && R.Proceed; ++n) {
      if (ReadLive(n, image)) {
        if (first == 0) first = n;
        try {
          // The keys for all indexes are made before the first is added, so a record whose
          // BuildKey throws goes into none of the builders. With several indexes, the cursor's
          // single key state must be switched for each key.
          for (size_t i = 0; i < KeySlots.size(); ++i) {
            // One index keeps the cursor's key state from record to record.
            if (KeySlots.size() > 1 || n == first) LoadKeyInfo(C, (*Indexes)[KeySlots[i]]);
            // The buffers are reused from record to record, so the previous key is wiped first.
            keys[i].fill(0);
            C.BuildKey(image.data(), keys[i].data());
          }
          for (size_t i = 0; i < KeySlots.size(); ++i) Builders[i]->Add(keys[i].data(), static_cast<uint32_t>(n));
        } catch (const EIsamEngineError&) {
          R.Lost(kLossUnknown, {});
        }
      }
      R.After(n, count);
    }
    // LoadKeyInfo left the cursor set up for an index that is not stored yet; this loads the
    // stored index's key state again.
    C.LoadIndexInfo();
  }

  // Copies record n into image and returns true, or returns false for a deleted record. The read
  // is repeated until ReadRecord succeeds.
  bool ReadLive(int32_t n, std::vector<uint8_t>& image) {
    TRecord* record = nullptr;
    while (!C.ReadRecord(n, true, false, kReadForward, record)) {
    }
    const bool live = !record->IsDeleted();
    // The bytes are copied before the record is released, so callers work on their own image and
    // hold no record while they do.
    if (live) std::memcpy(image.data(), record->DataPointer(), image.size());
    C.ReleaseRecord(record);
    return live;
  }

  // Also the last step of a rebuild. NeedsCopy has already found no field change that matters to
  // the stored records, so new names and header values can be written without touching a record.
  void UpdateDescriptors() {
    for (uint16_t n = 1; n <= FieldCount; ++n) C.UpdateTableFieldDesc(n, (*Fields)[n - 1u]);
    for (int slot = 0; slot <= IndexCount; ++slot)
      C.SetIndexNameAndFields(static_cast<uint8_t>(slot), (*Indexes)[static_cast<size_t>(slot)]);
    C.SetTableHeaderInfo(Password, Description, LastAutoInc, UserMajor, UserMinor);
  }

  void Check(int32_t result) {
    // Results below zero are negated error codes: -9985 raises error 9985. Zero and above pass.
    if (result < 0) C.RaiseCursorError(static_cast<uint16_t>(-result));
  }

  // ---- full copy

  void FullCopy() {
    TTableSwap swap(C.Database->Path, C.TableName);
    const std::string tempName = swap.TempTableName();
    if (C.InMemory) {
      // A table in memory has no files for RemoveStale to find, so a temporary table left under
      // this name is deleted as a table.
      if (C.Database->TableExists(tempName, true)) Check(C.Database->DeleteTable(tempName, true));
    } else {
      swap.RemoveStale();
    }
    // Renumbering works on copies, so the caller's definitions keep their numbers. positionOf is
    // then built from those original numbers, and CopyRecord uses it to find the new place of an
    // old field.
    std::vector<TFieldDescriptor> fields(Fields->begin(), Fields->begin() + FieldCount);
    std::vector<TIndexDescriptor> indexes = *Indexes;
    RenumberFields(FieldCount, fields, IndexCount, indexes);
    std::map<int, uint16_t> positionOf;
    for (uint16_t i = 0; i < FieldCount; ++i) positionOf[(*Fields)[i].Number] = static_cast<uint16_t>(i + 1);

    // The session needs the password to open an encrypted new table. It is taken away again only
    // if it was added here, so one the session already held stays.
    const bool addPassword = Encrypted && !C.Session().HasPassword(TrimBlanks(Password));
    if (addPassword) C.Session().AddPassword(TrimBlanks(Password));
    TDataCursor target(C.Database);
    bool created = false;
    try {
      target.StoreTableName(tempName);
      target.StoreExclusive(true);
      target.StoreInMemory(C.InMemory);
      target.RestructureMode = true;
      target.CreateTable(LanguageId, SortId, UserMajor, UserMinor, Encrypted, Password, Description, BlobBlockSize,
                         FieldCount, fields, IndexCount, indexes, AllowInternalPrimary, &StopWords, Space, Include,
                         false);
      created = true;
      target.OpenCursor();
      // Records keep the IDs they carry, auto-increment field or not.
      target.SuppressAutoIncrement = true;
      CopyRecords(target, positionOf);
      target.SetLastRecordId(LastAutoInc);
      target.CloseCursor(true);
    } catch (...) {
      // Errors during the cleanup are swallowed so that the throw below passes on the one that
      // stopped the copy. The created flag keeps the handler from deleting a table that was never
      // made.
      try {
        if (target.Open) target.CloseCursor(true);
        if (created) C.Database->DeleteTable(tempName, C.InMemory);
      } catch (...) {
      }
      if (addPassword) C.Session().RemovePassword(TrimBlanks(Password));
      throw;
    }
    if (addPassword) C.Session().RemovePassword(TrimBlanks(Password));
    // The handler stopped the copy: the new table goes and the old one has not been touched. The
    // cursor is still open, and RestructureTable closes it.
    if (!R.Proceed) {
      C.Database->DeleteTable(tempName, C.InMemory);
      return;
    }
    // Nothing in memory outlives a crash, so no marker is needed. The cursor closes first because
    // its own table is about to be deleted and replaced.
    if (C.InMemory) {
      C.CloseCursor(true);
      Check(C.Database->DeleteTable(C.TableName, true));
      Check(C.Database->RenameTable(tempName, C.TableName, false, true));
      return;
    }
    TSwapMarker marker;
    marker.Kind = TSwapMarker::kKindCopy;
    // The old and new tables may differ in having a .BLB file, since a restructure can add or drop
    // blob fields, so the marker records both.
    marker.NewHasBlob = FileKindExists(swap.TempFile(".BLB"), false);
    marker.OldHasBlob = FileKindExists(swap.TableFile(".BLB"), false);
    marker.KeepBackups = !DiscardBackups;
    // The new files are flushed before the marker is written; a marker that reached the disk ahead
    // of them could vouch for incomplete files.
    for (const char* extension : {".DAT", ".IDX", ".BLB"})
      if (FileKindExists(swap.TempFile(extension), false)) TTableSwap::FlushToDisk(swap.TempFile(extension));
    ProbeSwapStep("new files complete");
    // The old table stays held until the marker is down, so no opener takes
    // the new files for a dead restructure's leftovers.
    swap.WriteMarker(marker);
    ProbeSwapStep("marker written");
    // The old files are let go before FinishCopy replaces them. This leaves the cursor closed,
    // which is why RestructureTable tests Open before closing it.
    C.CloseCursor(true);
    swap.FinishCopy(marker);
    ProbeSwapStep("files swapped");
    swap.RemoveMarker();
    ProbeSwapStep("marker removed");
    swap.SettleAside(marker.KeepBackups);
  }

  void CopyRecords(TDataCursor& target, const std::map<int, uint16_t>& positionOf) {
    const int32_t count = C.PhysicalRecordCount();
    const int32_t oldFields = C.TableFieldCount();
    // The two buffers differ in size: image holds a record in the old layout, buffer one in the
    // new.
    std::vector<uint8_t> image(static_cast<size_t>(C.PhysicalRecordSize()));
    std::vector<uint8_t> buffer(target.RecordSize);
    for (int32_t n = 1; n <= count && R.Proceed; ++n) {
      if (ReadLive(n, image)) CopyRecord(target, positionOf, oldFields, image, buffer);
      // Blobs opened while reading a record are let go before the next one, so they do not pile up
      // over a long table.
      C.FreeAllBlobs(true);
      R.After(n, count);
    }
  }

  void CopyRecord(TDataCursor& target, const std::map<int, uint16_t>& positionOf, int32_t oldFields,
                  std::vector<uint8_t>& image, std::vector<uint8_t>& buffer) {
    // The buffer still holds the previous record. Starting from the defaults also fills the fields
    // that are new in this definition, as no old field writes to them.
    target.InitRecordDefaults(buffer.data());
    bool idCarried = false;
    for (int32_t i = 1; i <= oldFields; ++i) {
      TFieldDescriptor from;
      C.CopyTableFieldDesc(static_cast<uint16_t>(i), from);
      auto it = positionOf.find(from.Number);
      // Checked before the value is read, so dropping a field is reported even for records where
      // it is null.
      if (it == positionOf.end()) {
        R.Lost(kLossFieldDeletion, from.Name);
        if (!R.Proceed) return;
        continue;
      }
      TFieldDescriptor to;
      target.CopyTableFieldDesc(it->second, to);
      if (to.IsAutoIncrement()) idCarried = true;
      TValueBuffer value{};
      bool isNull = false;
      C.ReadFieldValueOfDesc(from, image.data(), isNull, value.data());
      // A null value is not written, so the new field stays as InitRecordDefaults left it.
      if (isNull) continue;
      bool converted = true;
      if (from.Type == kFieldBlob) {
        if (to.Type == kFieldBlob) {
          std::vector<uint8_t> data;
          C.ReadWholeBlob(from, image.data(), data);
          int32_t size = 0;
          target.CheckBlobResult(
              target.OpenBlob(it->second, buffer.data(), false, size, true, true, TBlobBuffer::kModeWrite), to.Name);
          target.CheckBlobResult(target.PutBlob(it->second, buffer.data(), true, static_cast<int32_t>(data.size()),
                                                data.data(), 0),
                                 to.Name);
        } else {
          // Between a blob and another type there is no conversion, in either direction. The new
          // field keeps its default and the loss is reported.
          converted = false;
        }
      } else if (to.Type == kFieldBlob) {
        converted = false;
      } else {
        converted = ConvertValue(from, to, TValueSpan(value));
        // Written even when ConvertValue returned false: a string cut to the new length is stored
        // in its short form and also reported as a loss.
        target.WriteFieldValueOfDesc(to, buffer.data(), false, true, value.data());
      }
      if (!converted) {
        R.Lost(kLossConversion, from.Name);
        if (!R.Proceed) return;
      }
    }
    // No old field maps to an auto-increment field, so the record ID is carried over from the old
    // image directly.
    if (!idCarried) TDataCursor::SetRecordId(buffer.data(), TDataCursor::GetRecordId(image.data()));
    try {
      target.AppendRecord(buffer.data(), false);
    } catch (const EIsamEngineError& error) {
      // A rejected record is left out of the new table, and the blobs written for it are let go.
      // The error code then decides the cause and context reported; copying goes on unless the
      // handler clears Proceed.
      target.FreeAllBlobs(true);
      switch (error.ErrorCode) {
        case kKeyViolation: R.Lost(kLossKeyViolation, error.IndexName); break;
        case kBelowMinimum:
        case kAboveMaximum:
        case kValueRequired: R.Lost(kLossValidity, error.FieldName); break;
        default: R.Lost(kLossUnknown, {}); break;
      }
    }
  }

  // ---- in-place index rebuild

  void RebuildIndexes() {
    TTableSwap swap(C.Database->Path, C.TableName);
    const bool disk = !C.InMemory;
    // Unguarded only where nothing can stop the rebuild halfway but a
    // failure, after which the table's owner drops it.
    const bool guarded = disk && (CrashSafe || R.DataLost.Proc != nullptr);
    // A data-lost handler calls for the index copy even when CrashSafe is false: it may clear
    // Proceed halfway, and the old index must then come back.
    if (guarded) {
      swap.RemoveStale();
      // Changes still in the buffers are written first, or the copy of the index file would miss
      // them.
      C.Table->WriteBuffers(false, true, true, true, false);
      C.Table->IndexFile->CopyToFile(swap.TempFile(".IBK"), false, 0, {}, nullptr);
      TTableSwap::FlushToDisk(swap.TempFile(".IBK"));
      TSwapMarker marker;
      marker.Kind = TSwapMarker::kKindIndex;
      // The marker also keeps the start of the data file, up to where the records begin, because
      // the rebuild changes descriptors as well as index pages.
      marker.DataHeader.resize(static_cast<size_t>(DataAreaOffset(C.TableFieldCount())));
      {
        TFileLockGuard guard(*C.Table->DataFile);
        C.Table->DataFile->SeekTo(0, 0);
        C.Table->DataFile->ReadBytes(marker.DataHeader.data(), static_cast<int64_t>(marker.DataHeader.size()),
                                     false);
      }
      swap.WriteMarker(marker);
      ProbeSwapStep("index copy complete");
    } else if (!disk) {
      C.BackupIndexFile();
    }

    const int oldCount = C.GetIndexCount();
    // Goes down from the highest slot: from 5 indexes to 3, slot 5 is removed and then slot 4.
    for (int slot = oldCount; slot > IndexCount; --slot) C.RemoveIndex(static_cast<uint8_t>(slot), true);
    C.SetIndexCount(IndexCount);
    for (int slot = 0; slot <= IndexCount; ++slot) {
      if (!Marked[static_cast<size_t>(slot)]) continue;
      // Slots beyond oldCount are new, so EmptySlot is told not to free any tree for them.
      EmptySlot(static_cast<uint8_t>(slot), slot <= oldCount);
      if (slot == 0) C.SetPrimaryIndexInternal(NewPrimaryInternal());
    }
    if (Marked[kSysTextSlot]) {
      EmptySlot(kSysTextSlot, true);
      // The new stop words and character sets must be in the cursor before FillMarkedIndexes,
      // which builds the word keys through it.
      C.SetTextIndexParams(&StopWords, Space, Include);
      C.SaveTextIndexParams();
    }
    FillMarkedIndexes();

    if (R.Proceed) {
      UpdateDescriptors();
      C.SaveTextIndexParams();
      C.Table->WriteBuffers(false, true, true, true, false);
      if (guarded) {
        // The marker may go only after the new contents are flushed. Until then a crash still
        // finds both the marker and the index copy.
        C.Table->DataFile->FlushFile();
        C.Table->IndexFile->FlushFile();
        if (C.Table->HasOpenBlobFile()) C.Table->BlobFile->FlushFile();
        swap.RemoveMarker();
        ProbeSwapStep("marker removed");
        const std::string copy = swap.TempFile(".IBK");
        if (DiscardBackups) {
          FileList().DeleteFileEntry(copy, false);
        } else {
          // A kept copy becomes the table's .IBK backup. An older backup is deleted first, so that
          // its name is free for the rename.
          if (FileKindExists(swap.TableFile(".IBK"), false)) FileList().DeleteFileEntry(swap.TableFile(".IBK"), false);
          FileList().RenameFileEntry(copy, false, swap.TableFile(".IBK"));
        }
      } else if (!disk) {
        C.RestoreIndexFile(true, DiscardBackups);
      }
      return;
    }
    // The handler stopped the rebuild. A disk table without a guard cannot get here: it has no
    // handler, and Proceed changes nowhere else. So the else branch serves tables in memory.
    if (guarded) {
      C.Table->IndexFile->CopyFromFile(swap.TempFile(".IBK"), false, 0, {}, nullptr);
      // Pages cached during the rebuild no longer match the file just copied back, so they are
      // dropped and the header is read again.
      C.Table->IndexFile->DiscardPages(false);
      C.Table->IndexFile->ReadHeader();
      C.DiscardTableBuffers(false, true);
      // The marker goes before the copy it relies on, so a crash between the two leaves a spare
      // file and not a marker without its copy.
      swap.RemoveMarker();
      FileList().DeleteFileEntry(swap.TempFile(".IBK"), false);
    } else {
      C.RestoreIndexFile(false, true);
      C.DiscardTableBuffers(false, true);
    }
    // The cursor still holds the new text settings. Clearing both flags has the old ones loaded
    // again and keeps the abandoned ones from being saved.
    C.ParamsLoaded = false;
    C.ParamsChanged = false;
  }

  // A slot beyond the old count may hold the descriptor of an index just
  // removed, whose pages are free already.
  void EmptySlot(uint8_t slot, bool existed) {
    TIndexDescriptor current;
    C.GetIndexDesc(slot, current);
    // A root page of 0 means the index has no tree to free. The page is taken from the stored
    // descriptor, so this must happen before SetIndexDesc replaces it.
    if (existed && current.RootPage != 0) {
      C.SelectIndexNumber(slot);
      C.FreeIndexTree(current.RootPage);
    }
    C.SetIndexDesc(slot, (*Indexes)[slot]);
  }

  // The gathered keys are loaded index by index; the word index takes its
  // keys record by record.
  void FillMarkedIndexes() {
    const bool text = Marked[kSysTextSlot];
    const int32_t count = C.PhysicalRecordCount();
    if (Builders.empty() && !text) {
      R.Finish();
      return;
    }
    for (size_t i = 0; i < Builders.size(); ++i) {
      // Build works through the cursor, so the matching slot is selected first. The reset then
      // frees these keys before the next index is loaded.
      C.SelectIndexNumber(KeySlots[i]);
      Builders[i]->Build();
      Builders[i].reset();
    }
    if (text && C.TableRecordCount() > 0) {
      std::vector<uint8_t> image(static_cast<size_t>(C.PhysicalRecordSize()));
      for (int32_t n = 1; n <= count && R.Proceed; ++n) {
        if (ReadLive(n, image)) {
          try {
            C.BuildTextIndexKeys(image.data());
          } catch (const EIsamEngineError&) {
            // The record stays in the table; its failed word keys are reported, and the handler
            // may stop the rebuild here.
            R.Lost(kLossUnknown, {});
          }
        }
        R.After(n, count);
      }
    }
    C.SelectIndexNumber(0);
    if (R.Proceed) R.Finish();
  }

  // Builders[i] belongs to KeySlots[i]. For a table without records, KeySlots may be filled while
  // Builders stays empty.
  std::vector<uint8_t> KeySlots;
  std::vector<std::unique_ptr<TIndexBuilder>> Builders;

  TDataCursor& C;
  TReporter& R;
  // Set by NeedsRebuild, one flag per slot including kSysTextSlot, and read by the later steps to
  // know which indexes to empty and fill.
  std::array<bool, kIndexSlotCount> Marked{};
};

}  // namespace

// Expects a closed cursor and, for a local table, exclusive and writable access. The definition is
// checked before the table is opened, so a bad one raises with nothing changed.
void TDataCursor::RestructureTable(uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                                   uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                   const std::string& description, uint16_t blobBlockSize, uint16_t fieldCount,
                                   std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                                   std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                                   int32_t lastAutoIncValue, const TLanguageStringList* stopWords,
                                   const TCharSet& spaceChars, const TCharSet& includeChars, bool discardBackups,
                                   bool hasProgressHandler, bool hasDataLostHandler, bool crashSafe) {
  CheckClosed();
  // A remote table has no files here: the server restructures it.
  if (IsRemote())
    return RemoteRestructureTable(*this, languageId, sortId, userMajorVersion, userMinorVersion, encrypted, password,
                                  description, blobBlockSize, fieldCount, fieldDescs, indexCount, indexDescs,
                                  allowInternalPrimary, lastAutoIncValue, stopWords, spaceChars, includeChars,
                                  discardBackups, hasProgressHandler, hasDataLostHandler);
  CheckExclusive();
  CheckWritable();
  CheckTableDefinition(languageId, sortId, encrypted, password, blobBlockSize, lastAutoIncValue, fieldCount,
                       fieldDescs, indexCount, indexDescs, allowInternalPrimary, false);
  TReporter reporter;
  reporter.Progress = RestructureProgressSlot;
  reporter.DataLost = DataLostSlot;
  reporter.Cursor = this;
  OpenCursor();
  try {
    // The step can be asked for once the cursor is open, so it is set here and not with the other
    // reporter members.
    reporter.Stepped.Step = GetProgressStep();
    TRestructureRun run(*this, reporter);
    run.LanguageId = languageId;
    run.SortId = sortId;
    run.UserMajor = userMajorVersion;
    run.UserMinor = userMinorVersion;
    run.Encrypted = encrypted;
    run.Password = password;
    run.Description = description;
    run.BlobBlockSize = blobBlockSize;
    run.FieldCount = fieldCount;
    run.Fields = &fieldDescs;
    run.IndexCount = indexCount;
    run.Indexes = &indexDescs;
    run.AllowInternalPrimary = allowInternalPrimary;
    run.LastAutoInc = lastAutoIncValue;
    run.DiscardBackups = discardBackups;
    run.CrashSafe = crashSafe;
    run.Run(stopWords, spaceChars, includeChars);
    if (Open) CloseCursor(true);
  } catch (...) {
    // A failure to close is swallowed, so the caller gets the error that ended the restructure.
    try {
      if (Open) CloseCursor(true);
    } catch (...) {
    }
    throw;
  }
  // The closing progress is left out when the handler stopped the run.
  if (reporter.Proceed) reporter.Finish();
}

}  // namespace storage
