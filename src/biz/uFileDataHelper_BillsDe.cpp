// Norm tests of the project query vocabulary: which norm a row belongs to, and whether a norm
// carries coefficients, selected conversions or custom pipe parameters.
#include "uFileDataHelper_Bills.h"

#include "uAllMark.h"
#include "uFileDataHelper_Internal.h"
#include "uFileDataHelper_Resources.h"

using namespace file_data_helper;

namespace {

bool IsDeOfFile(const TdmlFileData& fd, const TSFRowItem* row)
{
    return IsOf(fd, row, ClassId::De);
}

bool IsZhDeOfFile(const TdmlFileData& fd, TSFRowItem* row)
{
    // The class is tested first because Mark is a field of norms; the short circuit keeps it from
    // being read on other rows.
    return IsDeOfFile(fd, row) && DeMarkSetOf(row->GetPropAsInt64(fd.Fields().De.Mark)).Contains(dmZhDe);
}

QString NormMarkText(const TdmlFileData& fd, TSFRowItem* deRow)
{
    return deRow->GetPropAsString(fd.Fields().De.Bj);
}

// The outcome of one coefficient group of a norm's HsXs list.
bool IsDeTzGroupSelected(const TdmlFileData& fd, TSFRowItem* group)
{
    if (!IsOf(fd, group, ClassId::XsTz))
        return false;
    // Selected is a 1-based option number, and 0 or less means that nothing is chosen.
    const int selected = group->GetPropAsInteger(fd.Fields().XsTz.Selected);
    if (selected <= 0)
        return false;
    // A number beyond the existing options still counts as a choice, so a group without children
    // and with Selected 1 is selected.
    if (group->Count() < selected)
        return true;
    // Selected 2 reads child 1. An option of class XsTz can still cancel the choice with its own
    // Selected of 0; an option of another class cannot.
    TSFRowItem* option = group->GetChildren(selected - 1);
    return !IsOf(fd, option, ClassId::XsTz) || option->GetPropAsInteger(fd.Fields().XsTz.Selected) != 0;
}

// The norm's number dictionary entry of `key`; null.
TSFRowItem* DeNumDictEntry(const TdmlFileData& fd, TSFRowItem* numDict, const QString& key)
{
    // With duplicate keys the first entry wins. `numDict` must not be null, which HasCustomGdCs
    // checks beforehand.
    for (int i = 0; i < numDict->Count(); ++i)
        if (TSFRowItem* entry = numDict->GetChildren(i);
            IsOf(fd, entry, ClassId::NumDict) && entry->GetPropAsString(fd.Fields().NumDict.Key) == key)
            return entry;
    return nullptr;
}

// The norm's first analysed resource marked "G" or "P" (a pipe or fitting); null.
TSFRowItem* FirstPipeFxGlj(TdmlFileData& fd, TSFRowItem* deRow)
{
    for (int i = 0; i < deRow->Count(); ++i)
        if (TSFRowItem* child = deRow->GetChildren(i); IsZcSbFxGlj(fd, child))
            return child;
    return nullptr;
}

} // namespace

// Starts at the row itself or the nearest norm above it and climbs while the parent is an unmarked
// norm. With A marked dmZhDe, B below A and C below B, both B and C give B. Without a norm the
// result is null.
TSFRowItem* GetNearestMasterDeRow(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowItem* de = Ancestor(fd, row, ClassId::De, true);
    while (de && IsDeOfFile(fd, de->SFParent()) && !IsZhDeOfFile(fd, de->SFParent()))
        de = de->SFParent();
    return de;
}

bool IsMasterDeRow(TdmlFileData& fd, TSFRowItem* row)
{
    // Works because the lookup includes the row itself: a master norm is one where the climb ends
    // where it began.
    return IsDeOfFile(fd, row) && GetNearestMasterDeRow(fd, row) == row;
}

// Differs from GetNearestMasterDeRow for a norm inside another norm, as the search then begins
// above the row. With A marked dmZhDe at the top, B below A and C below B, C gives B, but B gives
// A.
TSFRowItem* GetBizDeRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (IsDeOfFile(fd, row) && !IsDeOfFile(fd, row->SFParent()))
        return row;
    for (TSFRowItem* de = Ancestor(fd, row, ClassId::De, false); de;
         de = Ancestor(fd, de, ClassId::De, false)) {
        TSFRowItem* parent = de->SFParent();
        if (!IsDeOfFile(fd, parent) || IsZhDeOfFile(fd, parent))
            return de;
    }
    return nullptr;
}

bool HasDeXs(TdmlFileData& fd, TSFRowItem* deRow)
{
    if (!IsDeOfFile(fd, deRow))
        return false;
    const file_schema::TFields& fs = fd.Fields();
    // Any difference from 1 counts, without the tolerance that GetAsDeShowBh applies. A factor
    // read as 0 therefore counts as a coefficient too.
    for (TSFRowField* field : {fs.De.RgXs, fs.De.ClXs, fs.De.JxXs})
        if (deRow->GetPropAsFloat(field) != 1)
            return true;
    return false;
}

bool HasSelectedDeTz(TdmlFileData& fd, TSFRowItem* deRow)
{
    // A row that is not a norm is turned into a null list, which the loop condition then treats
    // like an empty one.
    TSFRowItem* hsXs = IsDeOfFile(fd, deRow) ? deRow->QueryAggObj(fd.Fields().De.HsXs) : nullptr;
    for (int i = 0; hsXs && i < hsXs->Count(); ++i)
        if (IsDeTzGroupSelected(fd, hsXs->GetChildren(i)))
            return true;
    return false;
}

// The result says whether the norm has a non-empty HsXs list, not whether something was chosen: it
// can be true with nothing added to `list`.
bool GetSelectedDeTzMxRows(TdmlFileData& fd, TSFRowItem* deRow, TSFRowItems& list)
{
    TSFRowItem* hsXs = IsDeOfFile(fd, deRow) ? deRow->QueryAggObj(fd.Fields().De.HsXs) : nullptr;
    if (!hsXs || hsXs->Count() == 0)
        return false;
    TSFClass* xsTz = fd.Class(ClassId::XsTz);
    TSFRowField* selected = fd.Fields().XsTz.Selected;
    TSFRowItemHelper::CollectChildren(
        hsXs, list,
        [&](TSBaseRowItem* row, bool& descend) {
            const bool isGroupLevel = row->ParentObj() == hsXs;
            const bool isXsTz = row->ClassDef() == xsTz;
            // Directly under HsXs, an XsTz row is only a group, so it is entered but not
            // collected, while a row of another class is collected as it is. Deeper down, only
            // XsTz rows with Selected above 0 are taken.
            if (isGroupLevel) {
                descend = isXsTz;
                return !isXsTz;
            }
            return isXsTz && row->GetPropAsInteger(selected) > 0;
        },
        0);
    return true;
}

bool HasCustomGdCs(TdmlFileData& fd, TSFRowItem* deRow)
{
    if (!IsDeOfFile(fd, deRow))
        return false;
    const QString bj = NormMarkText(fd, deRow);
    const bool pipeLength = HasMarkChar(U'c', bj);
    const bool jointLength = HasMarkChar(U'j', bj);
    TSFRowItem* numDict = deRow->QueryAggObj(fd.Fields().De.NumDict);
    if ((!pipeLength && !jointLength) || !numDict)
        return false;
    const file_schema::TFields& fs = fd.Fields();
    // The pipe length is custom when the first pipe's Hl differs from its SysHl, and only if the
    // dictionary has the entry. Otherwise the joint length is still tested.
    if (pipeLength && DeNumDictEntry(fd, numDict, QStringLiteral("管道长度")))
        if (TSFRowItem* pipe = FirstPipeFxGlj(fd, deRow);
            pipe && pipe->GetPropAsFloat(fs.FxGlj.Hl) != pipe->GetPropAsFloat(fs.FxGlj.SysHl))
            return true;
    if (jointLength)
        if (TSFRowItem* entry = DeNumDictEntry(fd, numDict, QStringLiteral("管道节长")))
            return entry->GetPropAsFloat(fs.NumDict.Value) != 5;
    return false;
}

bool IsDeMarkF(TdmlFileData& fd, TSFRowItem* row)
{
    return IsDeOfFile(fd, row) && HasMarkChar(U'F', NormMarkText(fd, row));
}

bool IsRfDe(TdmlFileData& fd, TSFRowItem* deRow)
{
    // Both conditions are needed: the norm's own Kind, and the kind that GetGcKindOfRow finds for
    // the row.
    return IsDeOfFile(fd, deRow) && deRow->GetPropAsInteger(fd.Fields().De.Kind) == 8
        && GetGcKindOfRow(fd, deRow) == TDeGljKind(12);
}

bool HasZhDeTzList(TdmlFileData& fd, TSFRowItem* deRow)
{
    // Only the text is tested. GetAsDeShowBh additionally asks for the dmZhDe mark before it lets
    // this text change the shown code.
    return IsDeOfFile(fd, deRow) && !deRow->GetPropAsString(fd.Fields().De.ZhDeTzList).isEmpty();
}
