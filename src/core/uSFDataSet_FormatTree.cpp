// Bounded walks over the OrgData row tree; see uSFDataSet_FormatTree.h.
#include "uSFDataSet_FormatTree.h"

using namespace sfdb_format;

// Follows the links between OrgData rows and stops with an error where they cannot form a tree.
// The list walk reads each record through TryRead, which checks the link range and the class id,
// then compares the parent and hands the row to a visitor. The full check starts at the root and
// keeps a stack of rows whose own lists are still to be walked, so a deep tree uses heap and not
// call stack.
TOrgDataWalker::TOrgDataWalker(TSDSRecordStream& orgData, TClassKnown classKnown)
    : FOrgData(orgData)
    , FClassKnown(std::move(classKnown))
{
    if (FOrgData.DataLength() != orgdata::kLen)
        Damaged(QStringLiteral("Bad OrgData record size."));
}

void TOrgDataWalker::Damaged(const QString& detail) const
{
    throw EDamagedDatabase(FOrgData.Name().isEmpty()
            ? QString::fromLatin1(kOthersStreams[orfOrgData].StreamName)
            : FOrgData.Name(),
        detail);
}

bool TOrgDataWalker::TryRead(int32_t recNo, TOrgDataRec& rec)
{
    if (recNo < 0 || recNo >= FOrgData.Capacity())
        Damaged(QStringLiteral("Row link %1 out of range.").arg(recNo));
    uint8_t raw[orgdata::kLen];
    bool deleted = false;
    try {
        FOrgData.Read(recNo, raw, deleted);
    } catch (const EArrayException&) {
        // An exception with deleted set means a free record and becomes a false result, which
        // WalkList takes as the end of a list and Read as damage.
        if (deleted)
            return false;
        throw;
    }
    rec = TOrgDataRec::Decode(raw);
    if (FClassKnown && !FClassKnown(rec.ClassId))
        throw Exception(QStringLiteral("UnRecognized ClassDef!"));
    return true;
}

TOrgDataRec TOrgDataWalker::Read(int32_t recNo)
{
    TOrgDataRec rec;
    if (!TryRead(recNo, rec))
        Damaged(QStringLiteral("Row link %1 names a deleted record.").arg(recNo));
    return rec;
}

template <class Visit> int TOrgDataWalker::WalkList(int32_t first, int32_t parent, const Visit& visit)
{
    int visited = 0;
    for (int32_t recNo = first; recNo >= 0;) {
        // Tested before the read: a list of exactly Count() rows ends normally, and one link more
        // proves a loop.
        if (visited >= FOrgData.Count())
            Damaged(QStringLiteral("Row list of %1 loops.").arg(parent));
        TOrgDataRec rec;
        if (!TryRead(recNo, rec))
            break;
        if (rec.ParentRecNo != parent)
            Damaged(QStringLiteral("Row %1 is linked under %2 but names parent %3.")
                        .arg(recNo)
                        .arg(parent)
                        .arg(rec.ParentRecNo));
        ++visited;
        visit(recNo, rec);
        if (parent < 0)
            break; // the root stands alone
        recNo = rec.NextRecNo;
    }
    return visited;
}

int TOrgDataWalker::ForEachInList(int32_t first, int32_t parent, const TVisit& visit)
{
    return WalkList(first, parent, visit);
}

int TOrgDataWalker::CheckTree(std::vector<bool>* reachedOut, const TVisit& eachRow)
{
    if (reachedOut)
        reachedOut->clear();
    if (FOrgData.Count() == 0)
        return 0;
    std::vector<bool> reached(size_t(FOrgData.Capacity()), false);
    std::vector<TOrgDataRec> pending;
    std::vector<int32_t> pendingNo;
    int rows = 0;
    const auto take = [&](int32_t recNo, const TOrgDataRec& rec) {
        // A record in both the child and the aggregated list of one parent passes the parent test,
        // so this mark has to find it.
        if (reached[size_t(recNo)])
            Damaged(QStringLiteral("Row %1 is linked twice.").arg(recNo));
        reached[size_t(recNo)] = true;
        ++rows;
        if (eachRow)
            eachRow(recNo, rec);
        pending.push_back(rec);
        pendingNo.push_back(recNo);
    };
    WalkList(orgdata::kRootRecNo, -1, take);
    while (!pending.empty()) {
        // Copied before the pop, because take pushes onto both vectors and would overwrite or move
        // what a reference pointed to.
        const TOrgDataRec rec = pending.back();
        const int32_t recNo = pendingNo.back();
        pending.pop_back();
        pendingNo.pop_back();
        WalkList(rec.FirstChildRecNo, recNo, take);
        WalkList(rec.FirstAggRecNo, recNo, take);
    }
    if (reachedOut)
        *reachedOut = std::move(reached);
    return rows;
}
