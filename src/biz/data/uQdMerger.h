// Bill merge (清单合并): folds the unit projects and single projects of one open project into the
// first project of each bill kind. Bills that match by their key are combined, their quantities
// added and scaled by the reuse count of the single project they come from; divisions of equal
// name and quantity are joined; everything else is copied over and scaled. Merged-away unit
// projects are removed. One Execute per instance.
#pragma once

#include "uIntf_FileDataImps.h"
#include "uIntf_SysService.h"
#include "uFileData.h"

#include <QHash>
#include <QList>
#include <QString>

class TFileDataHandler;

class TQdMerger {
public:
    TQdMerger(ISysServicePtr sysService, const QList<TSFRowItem*>& gcRows, TQdMergeRules rules,
        TFileDataHandler& fileData);

    // Runs the merge as one undoable step. A failure half way takes the project back to where it
    // was and passes on.
    void Execute();

    // The key a bill is matched by: "OrigBh_Mc_XmTz_ZhDj_FyMb_Dw", the middle parts by the rules.
    QString KeyOf(TSFRowItem* qd);
    // The direct child division of the container with the name and quantity of the row.
    TSFRowItem* FindMatchedFbRow(TSFRowItem* container, TSFRowItem* row);

private:
    using TDict = QHash<QString, TSFRowItem*>;

    void Run();
    void MergeDwGcs(const QList<TSFRowItem*>& rows);
    void MergeDxGcs(const QList<TSFRowItem*>& rows);
    void MergeContainer(TSFRowItem* source, TSFRowItem* target, int factor, TDict& dict);
    bool CombineBills(TSFRowItem* row, TDict& dict, int factor, bool addNew);
    // A bill held by the container itself: combined (and removed) only when its key matched.
    bool CombineDirectBill(TSFRowItem* qd, TDict& dict, int factor, bool addNew);
    void AddInto(TSFRowItem* source, TSFRowItem* target, int factor);
    void Place(const QList<TSFRowItem*>& rows, TSFRowItem* container, int factor);
    void Scale(TSFRowItem* row, int factor);
    void ScaleExpr(TSFRowItem* row, TSFRowField* exprField, TSFRowField* valueField, TSFRowField* mirror, int factor,
        bool isQd);

    static bool Is(const TSFRowItem* row, TFileObjType type);
    static TSFRowItem* ChildOf(TSFRowItem* parent, TFileObjType type);
    TSFRowItem* DjCsOf(TSFRowItem* gc) const;
    int QdKindOf(TSFRowItem* gc) const;
    int FysOf(TSFRowItem* dxGc) const;

    ISysServicePtr FSysService;
    TFileDataHandler& FFD;
    TQdMergeRules FQdMergeRules;
    QList<TSFRowItem*> FGcRows;
};
