// The documents and settings of the project query vocabulary: the compilation notes of the
// project description, the report's batch selections and the dataset's utility nodes.
#include "uFileDataHelper_Internal.h"

using namespace file_data_helper;

namespace {

// The project description categories (GcGkLb rows of the group's GcGk list); nil without.
TSFRowItem* GcGkList(TdmlFileData& fd)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    TSFRowItem* list = qtGc ? qtGc->QueryAggObj(fd.Fields().QtGc.GcGk) : nullptr;
    // An empty list counts as missing, so a caller holding a non-null result can take child 0
    // without a count test.
    return list && list->Count() > 0 ? list : nullptr;
}

// Accepts a null list, so GetZbSm and GetTbSm can pass the result of GcGkList straight in. The
// first row with the category wins.
TSFRowItem* GcGkLbOf(TdmlFileData& fd, TSFRowItem* list, int lb)
{
    if (!list)
        return nullptr;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* row = list->GetChildren(i);
        if (IsOf(fd, row, ClassId::GcGkLb) && row->GetPropAsInteger(fd.Fields().GcGkLb.Lb) == lb)
            return row;
    }
    return nullptr;
}

QString BzSmOf(TdmlFileData& fd, TSFRowItem* gcGkLb)
{
    QString text;
    if (IsOf(fd, gcGkLb, ClassId::GcGkLb))
        fd.sdFile().ReadBlobString(text, gcGkLb, fd.Fields().GcGkLb.BzSm);
    return text;
}

} // namespace

TSFRowItem* GetBzSmRow(TdmlFileData& fd)
{
    TSFRowItem* list = GcGkList(fd);
    if (!list)
        return nullptr;
    TSFRowItem* row = nullptr;
    switch (GetWorkKind(fd)) {
    case fwkZb:
        row = GcGkLbOf(fd, list, 2);
        break;
    case fwkTb:
        row = GcGkLbOf(fd, list, 4);
        break;
    default:
        // Other work kinds take the first child whatever its class; BzSmOf tests the class again
        // before it reads the text.
        row = list->GetChildren(0);
        break;
    }
    // A positive BsZt puts category 5 ahead of the choice above, but the earlier row stays when
    // that category is missing.
    if (GroupIntByName(fd, QStringLiteral("BsZt")) > 0)
        if (TSFRowItem* review = GcGkLbOf(fd, list, 5))
            row = review;
    return row;
}

QString GetBzSm(TdmlFileData& fd)
{
    return BzSmOf(fd, GetBzSmRow(fd));
}

QString GetZbSm(TdmlFileData& fd)
{
    return BzSmOf(fd, GcGkLbOf(fd, GcGkList(fd), 2));
}

QString GetTbSm(TdmlFileData& fd)
{
    return BzSmOf(fd, GcGkLbOf(fd, GcGkList(fd), 4));
}

TSFRowItem* FindProjectReportRow(TdmlFileData& fd, bool force)
{
    TSFRowItem* dataRoot = fd.DataRoot();
    if (!dataRoot)
        return nullptr;
    for (int i = 0; i < dataRoot->Count(); ++i)
        if (IsOf(fd, dataRoot->GetChildren(i), ClassId::Report))
            return dataRoot->GetChildren(i);
    return force ? dataRoot->Add(fd.Class(ClassId::Report)) : nullptr;
}

QString LoadReportBatchSelects(TdmlFileData& fd)
{
    QString text;
    if (TSFRowItem* report = FindProjectReportRow(fd, false))
        fd.sdFile().ReadBlobString(text, report, fd.Fields().Report.BatchSelects);
    return text;
}

bool SaveReportBatchSelects(TdmlFileData& fd, const QString& value)
{
    // Empty text never creates a report row: with none present the save returns false, while an
    // existing row is overwritten with the empty text.
    TSFRowItem* report = FindProjectReportRow(fd, !value.isEmpty());
    return report && fd.sdFile().SaveBlobString(value, report, fd.Fields().Report.BatchSelects);
}

void InitUtilityNode(TdmlFileData& fd)
{
    TSFDataSet& ds = fd.sdFile();
    TSFRowItem* root = ds.Active() ? ds.SFRoot() : nullptr;
    if (!root)
        return;
    // Stubs are loaded before the search, so utility nodes they bring in are counted and not added
    // a second time.
    if (root->Count() == 0)
        root->LoadStubs(false);
    std::vector<TSFRowItem*> utility;
    for (int i = 0; i < root->Count() && utility.size() < 2; ++i)
        if (dynamic_cast<TUtilityNode*>(root->GetChildren(i)))
            utility.push_back(root->GetChildren(i));
    // Adds what the search left short: with one node found, one is added. The break on a null row
    // keeps a failing add from looping forever.
    while (utility.size() < 2) {
        TSFRowItem* row = ds.AddUtilityRow(fd.Class(ClassId::Utility));
        if (!row)
            break;
        utility.push_back(row);
    }
    // The dataset gets the pair or nothing; a single node is not registered.
    if (utility.size() == 2)
        ds.SetUtilityNode(utility[0], utility[1]);
    ds.SetDefaultAggFieldClass(fd.Class(ClassId::Universal));
}
