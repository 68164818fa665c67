// References between rows of the file-backed database: the keys a row refers to through its
// lookup fields, their entry into the key dictionary's reference lists, and the rebuilds of all
// references or all keys from the row tree.
#include "uSFDataSet.h"

#include "uDiagnostics.h"

#include <algorithm>

namespace {
// Only short text fields hold reference expressions (the type is checked before the cast).
bool IsRefExprField(TSFRowField* field)
{
    if (field->FieldType() != sftShortString)
        return false;
    auto* text = dynamic_cast<TSFShortStringField*>(field);
    return text && text->IsRefCalcExpr();
}

// The keys `row` refers to, each once, in order: a lookup field's key, or for a reference
// expression each ";"-separated piece trimmed (a piece of blanks is the empty key).
QVarLengthArray<QString, 2> ReferredKeys(TSFRowItem* row)
{
    QVarLengthArray<QString, 2> keys;
    auto add = [&](const QString& key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    };
    // Lookup fields read through the same key fields without a key hook of their own share one
    // key (a table's many lookups into one other table): it is built once.
    const std::vector<TSFRowField*>* plainRec = nullptr;
    for (TSFRowField* field : row->SFClassDef()->LookupFieldList()) {
        const bool refExpr = IsRefExprField(field);
        const bool plain = !refExpr && !field->OnBuildLookupKey;
        if (plain && plainRec && *plainRec == field->LookupKeyRec())
            continue;
        const QString key = row->GetLookupKey(field);
        if (plain)
            plainRec = &field->LookupKeyRec();
        if (key.isEmpty())
            continue;
        if (refExpr)
            for (const QString& piece : key.split(u';'))
                add(piece.trimmed());
        else
            add(key);
    }
    return keys;
}

} // namespace

bool TSFDataSet::UpdateRefs(TSFRowItem* row, TUpdateRefMode mode)
{
    TRowRefRecord* stored = row->FRefRecord.get();
    const TRefKeys fresh = mode == urmRemove ? TRefKeys() : ReferredKeys(row);
    if (!stored && fresh.empty())
        return true;
    TSFRowItem* independor = row->Independentor();
    const int32_t independorId = independor ? independor->OrgRecNo() : -1;
    const bool sameGroup = stored && independorId == stored->IndependorId();
    bool result = true;
    if (stored)
        for (const QString& key : *stored) {
            if (sameGroup && std::find(fresh.begin(), fresh.end(), key) != fresh.end())
                continue;
            TSFRowItem* noReferRow = nullptr;
            FNamedObjs.RemoveReference(key, stored->IndependorId(), row, noReferRow);
            ReferChanged(key, row, mode);
            if (noReferRow && noReferRow->SFClassDef()->OnNoRefer && !IsUndoRedoing()
                && UnloadedStoredReferCount(key) == 0)
                noReferRow->SFClassDef()->OnNoRefer(noReferRow);
        }
    // The record keeps the dictionary's texts of its keys, not the ones just built.
    TRefKeys entered;
    for (const QString& key : fresh) {
        const QString* had = sameGroup ? stored->Find(key) : nullptr;
        QString text;
        // A referred key longer than a key may be would be stored cut and never found again.
        if (had)
            entered.push_back(*had);
        else if (TSFRowItem* keyRow = nullptr;
                 KeyFitsCanonical(key) && FNamedObjs.AddReference(key, independorId, row, &keyRow, &text)) {
            entered.push_back(text);
            KeyRowReferChanged(keyRow ? keyRow : StoredKeyRow(key, mode), row, mode);
        } else
            result = false;
    }
    if (entered.empty())
        row->FRefRecord.reset();
    else if (!stored || !stored->Holds(independorId, entered))
        row->FRefRecord = TRowRefRecord::Make(independorId, entered);
    return result;
}

QString TSFDataSet::EnterRowKey(TSFRowItem* row)
{
    const QString key = row->GetKey();
    if (key.isEmpty())
        return {};
    if (!KeyFitsCanonical(key))
        return QStringLiteral("Key length too long: %1!").arg(key);
    TSFRowItem* holder = FNamedObjs.FindRow(key);
    if (holder && holder != row)
        return QStringLiteral("Key violation: %1!").arg(key);
    FNamedObjs.SetRowKey(row, key);
    return {};
}

TSFRowItem* TSFDataSet::StoredKeyRow(const QString& key, TUpdateRefMode mode)
{
    // Loading and rebuilding enter references that were there already: nothing to tell.
    if (mode == urmBuild || State() != sdsNormal)
        return nullptr;
    return FindObject(key, true);
}

void TSFDataSet::ReferChanged(const QString& key, TSFRowItem* referrer, TUpdateRefMode mode)
{
    TSFRowItem* keyRow = FNamedObjs.FindRow(key);
    KeyRowReferChanged(keyRow ? keyRow : StoredKeyRow(key, mode), referrer, mode);
}

void TSFDataSet::KeyRowReferChanged(TSFRowItem* keyRow, TSFRowItem* referrer, TUpdateRefMode mode)
{
    if (!keyRow || mode == urmBuild || State() != sdsNormal)
        return;
    // What the key row computes from its referrers is computed again, whichever way the
    // referrer went (a delete, a new key, an undo or a redo of either).
    TSFClass* cls = keyRow->SFClassDef();
    if (cls->Calcor)
        FTasks->PostCalc(keyRow, ctcRefer, referrer ? referrer->SFClassDef()->ClassId() : 0, false);
    // The table's own rule is part of the change being replayed, not a consequence of it.
    if (cls->OnReferChange && !IsUndoRedoing())
        cls->OnReferChange(keyRow);
}

void TSFDataSet::MarkIntegrityInvalid(const QString& error)
{
    FIntegrityError = error;
    platform::reportError(error);
}

bool TSFDataSet::RunRebuild(const std::function<void(QString& failed)>& rebuild)
{
    QString failed;
    try {
        rebuild(failed);
    } catch (const Exception& e) {
        failed = e.Message();
    }
    if (!failed.isEmpty()) {
        MarkIntegrityInvalid(failed);
        return false;
    }
    FIntegrityError.clear();
    return true;
}

namespace {
// Tells a progress handler the percentage of `total` steps done, once per whole percent.
class TRebuildProgress {
public:
    TRebuildProgress(const std::function<void(int)>& handler, size_t total)
        : FHandler(handler)
        , FTotal(std::max<size_t>(total, 1))
    {
    }
    void Step()
    {
        if (!FHandler)
            return;
        const int percent = int(std::min<size_t>(99, ++FDone * 100 / FTotal));
        if (percent != FLast)
            FHandler(FLast = percent);
    }
    void Done()
    {
        if (FHandler)
            FHandler(100);
    }

private:
    const std::function<void(int)>& FHandler;
    size_t FTotal;
    size_t FDone = 0;
    int FLast = -1;
};
} // namespace

bool TSFDataSet::RebuildRef()
{
    LoadAllStubs();
    FNamedObjs.ClearReferences();
    TRebuildProgress progress(OnRebuildRefProgress, FIdRecords.size());
    const bool done = RunRebuild([&](QString& failed) {
        ForEachLoadedRow(SFRoot(), [&](TSFRowItem* row) {
            row->FRefRecord.reset(); // entered afresh
            if (!BuildAddRef(row) && failed.isEmpty())
                failed = QStringLiteral("Rebuild reference failed: %1").arg(row->Id64());
            progress.Step();
        });
    });
    progress.Done();
    return done;
}

bool TSFDataSet::ReBuildKey()
{
    LoadAllStubs();
    TRebuildProgress progress(OnRebuildKeyProgress, FIdRecords.size());
    const bool done = RunRebuild([&](QString& failed) {
        std::vector<TSFRowItem*> keyed;
        ForEachLoadedRow(SFRoot(), [&](TSFRowItem* row) {
            FNamedObjs.ReleaseRowKey(row);
            if (!row->SFClassDef()->KeyFieldList().empty() && !row->RowState().Has(rsBlank))
                keyed.push_back(row);
            progress.Step();
        });
        for (TSFRowItem* row : keyed)
            if (const QString problem = EnterRowKey(row); !problem.isEmpty())
                failed = problem;
    });
    progress.Done();
    return done;
}

bool TSFDataSet::HaveRefer(
    const TSFRowItem* row, const TSFClass* referClass, const TSFRowItem* excluded, bool excludeAncestor) const
{
    const QString key = row ? FNamedObjs.KeyOf(row) : QString();
    if (key.isEmpty())
        return false;
    if (!referClass && !excluded)
        return GetReferCount(key) > 0;
    for (const TSFRowItem* referrer : GetReferList(key)) {
        if (referClass && referrer->ClassDef() != referClass)
            continue;
        if (excluded
            && (referrer == excluded || (excludeAncestor && referrer->IsDescendantOf(excluded, true))))
            continue;
        return true;
    }
    return false;
}
