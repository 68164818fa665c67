// The posting steps of the file-backed database around the write-back of an edit: the key
// check, the key dictionary and reference updates, and logging the edit for undo.
#include "uSFDataSet.h"
#include "uSFDataSet_Undo.h"
#include "uSSException.h"

#include <utility>

void TSFDataSet::CheckPostKey(TSFRowItem* row)
{
    FPostKey.clear();
    if (row->IsCopyObj() || !(FEditZone.Changes & sffKey))
        return;
    // Built once a post: the dictionary update after the write-back enters this very key.
    FPostKey = row->GetKey();
    const QString& key = FPostKey;
    if (CanonicalKey(key) == FNamedObjs.KeyOf(row))
        return;
    if (!KeyFitsCanonical(key))
        throw SSException(QStringLiteral("Key length too long: %1!").arg(key), sfpOtherError);
    LoadStoredKeyHolder(key); // a row still on file may bear it
    TSFRowItem* holder = FNamedObjs.FindRow(key);
    if (holder && holder != row)
        throw SSException(QStringLiteral("Key violation: %1!").arg(key), sfpKeyViolation);
}

TSFPostStatus TSFDataSet::PostKeysAndRefs(TSFRowItem* row, uint32_t changes)
{
    TSFPostStatus status;
    if (row->IsCopyObj())
        return status;
    if (changes & sffKey) {
        const QString oldKey = FNamedObjs.KeyOf(row);
        const bool referred = FNamedObjs.SetRowKey(row, std::exchange(FPostKey, QString()));
        const QString newKey = FNamedObjs.KeyOf(row);
        if (referred || (newKey != oldKey && !newKey.isEmpty() && UnloadedStoredReferCount(newKey) > 0))
            NotifyKeyRowAppeared(row);
        if (!oldKey.isEmpty() && oldKey != newKey)
            NotifyKeyRowLeft(row, oldKey);
    }
    if ((changes & sffLookupKey) && !NoReference && !UpdateRefs(row, urmPost))
        status.Include(psBuildRefFailed);
    return status;
}

void TSFDataSet::NotifyKeyRowAppeared(TSFRowItem* row)
{
    const QString key = FNamedObjs.KeyOf(row);
    for (TSFRowItem* referrer : GetReferList(key)) {
        RowNotify(referrer);
        if (OnNotifyReferrer)
            OnNotifyReferrer(referrer, row);
    }
    // What the referrers show and compute from this row changes: they are told through the
    // task queues as well.
    TSFClass* cls = row->SFClassDef();
    NotifyReferrers(key, FTasks->BuildCalcTag(0, row->ParentObj(), row), cls->HasCalcSender(), true);
    KeyRowReferChanged(row, nullptr, urmPost);
}

void TSFDataSet::NotifyKeyRowLeft(TSFRowItem* row, const QString& key)
{
    if (State() != sdsNormal || GetReferCount(key) == 0)
        return;
    TSFClass* cls = row->SFClassDef();
    KeyRowReferChanged(row, nullptr, urmPost);
    NotifyReferrers(key, cls->ClassId(), cls->HasCalcSender(), true);
}

void TSFDataSet::ReleaseRowKeyAndRefs(TSFRowItem* row)
{
    if (row->FRefRecord)
        UpdateRefs(row, urmRemove);
    const QString key = FNamedObjs.KeyOf(row);
    FNamedObjs.ReleaseRowKey(row);
    if (!key.isEmpty())
        NotifyKeyRowLeft(row, key);
}

void TSFDataSet::LogPostedEdit(TSFRowItem* row)
{
    if (FNoEditLogging || !ValidForLog(row))
        return;
    // A change made now is undone from the undo stack; replays log their own reverse.
    auto param = std::make_shared<TMEditParam>(this, CmdState == cdsGeneral ? cdsUndo : CmdState);
    param->SetRecord(row->Id64(), FEditZone.Swap, FEditZone.FieldChanged);
    param->SerializeCmd();
}
