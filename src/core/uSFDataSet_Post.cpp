// The posting steps of the file-backed database around the write-back of an edit: the key
// check, the key dictionary and reference updates, and logging the edit for undo.
#include "uSFDataSet.h"
#include "uSFDataSet_Undo.h"
#include "uSSException.h"

void TSFDataSet::CheckPostKey(TSFRowItem* row)
{
    if (row->IsCachedObj() || row->IsGettedObj() || !(FEditZone.Changes & sffKey))
        return;
    const QString key = row->GetKey();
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
    if (row->IsCachedObj() || row->IsGettedObj())
        return status;
    if ((changes & sffKey) && FNamedObjs.SetRowKey(row, row->GetKey()))
        NotifyKeyRowAppeared(row);
    if ((changes & sffLookupKey) && !NoReference && !UpdateRefs(row, urmPost))
        status.Include(psBuildRefFailed);
    return status;
}

void TSFDataSet::NotifyKeyRowAppeared(TSFRowItem* row)
{
    for (TSFRowItem* referrer : GetReferList(FNamedObjs.KeyOf(row))) {
        RowNotify(referrer);
        if (OnNotifyReferrer)
            OnNotifyReferrer(referrer, row);
    }
}

void TSFDataSet::ReleaseRowKeyAndRefs(TSFRowItem* row)
{
    if (FRowRefs.count(row))
        UpdateRefs(row, urmRemove);
    FNamedObjs.ReleaseRowKey(row);
}

void TSFDataSet::LogPostedEdit(TSFRowItem* row)
{
    if (FNoEditLogging || !ValidForLog(row))
        return;
    // A change made now is undone from the undo stack; replays log their own reverse.
    auto param = std::make_shared<TSFMEditParam>(this, CmdState == cdsGeneral ? cdsUndo : CmdState);
    param->SetRecord(row->Id64(), FEditZone.Swap, FEditZone.FieldChanged);
    param->SerializeCmd();
}
