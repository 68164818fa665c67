// Mark sets of business rows and the controlled-row test.
#include "ubizClasses.h"

#include "uFileData.h"

namespace {

uint64_t MarkBitsOf(TSFRowItem* row)
{
    if (!row)
        return 0;
    TSFRowField* field = row->GetFieldByName(QStringLiteral("Mark"));
    return field ? uint64_t(row->GetPropAsInt64(field)) : 0;
}

template <class Set> Set MarksOfType(TSFRowItem* row, TFileObjType type)
{
    return TdmlFileData::RowToFileType(row) == type ? Set::FromBits(MarkBitsOf(row)) : Set();
}

} // namespace

TFbMarks ReadFbMarks(TSFRowItem* row)
{
    return MarksOfType<TFbMarks>(row, fotFb);
}

TQdMarks ReadQdMarks(TSFRowItem* row)
{
    return MarksOfType<TQdMarks>(row, fotQd);
}

TDeMarks ReadDeMarks(TSFRowItem* row)
{
    return MarksOfType<TDeMarks>(row, fotDe);
}

TFxGljMarks ReadFxGljMarks(TSFRowItem* row)
{
    return MarksOfType<TFxGljMarks>(row, fotFxGlj);
}

bool IsControledRow(TSFRowItem* row)
{
    switch (TdmlFileData::RowToFileType(row)) {
    case fotFxGlj:
        return ReadFxGljMarks(row).Contains(fgmControled);
    case fotDe:
        return ReadDeMarks(row).Contains(dmControled);
    case fotQd:
        return ReadQdMarks(row).Contains(qmControled);
    case fotFb:
        return ReadFbMarks(row).Contains(fmControled);
    default:
        return false;
    }
}
