// A small database for the row helper tests: an in-memory dataset that keeps the edit
// transaction the way the file-backed database does (one row edited at a time, an undo record
// per post) and answers referring rows, with two row classes, an aggregate and a blob field.
#pragma once

#include "dataset_test_helpers.h"
#include "uSFDataHelpers.h"

#include <map>

class THostDataSet : public TMemDataSet, public ISRowHelperHost {
public:
    using TMemDataSet::TMemDataSet;

    TSBaseRowItem* HostEditingObj() const override { return Editing; }
    bool HostEdit(TSBaseRowItem* row) override;
    void HostPost() override;
    void HostCancelEdit() override;
    TSFRowItemArray HostGetReferList(TSBaseRowItem* row) override { return Referrers[row]; }

    TSBaseRowItem* Editing = nullptr;
    int Posts = 0;
    int Cancels = 0;
    bool FailPost = false;
    // What the command manager would log: one record per posted edit, naming the row.
    QStringList UndoRecords;
    std::map<TSBaseRowItem*, TSFRowItemArray> Referrers;
};

// Classes: "Group" (Code, Total float, Flag Boolean, Big Int64, Level2 small int, Detail aggregate
// of "Detail", Memo blob) and "Item" (Code, Qty, Num, Note; sorted by Num), "Detail" (Code, Qty).
struct TRowHelperDb {
    explicit TRowHelperDb(const QString& name = QStringLiteral("Db"), bool withItem = true);

    // A new row of the class under `parent` with a code (and the other fields left empty).
    TSBaseRowItem* Group(TSBaseRowItem* parent, const QString& code, double total = 0);
    TSBaseRowItem* Item(TSBaseRowItem* parent, const QString& code, double qty = 0, int num = 0);
    TSBaseRowItem* Detail(TSBaseRowItem* parent, const QString& code, double qty = 0);
    static void MakeBlank(TSBaseRowItem* row);
    static QString Code(TSBaseRowItem* row);
    static QStringList Codes(const TSFRowItemArray& rows);
    TSRowField* F(TSClass* cls, const char* name) const
    {
        return cls->GetFieldByName(QString::fromUtf8(name));
    }

    THostDataSet ds;
    TSClass* group = nullptr;
    TSClass* item = nullptr;
    TSClass* detail = nullptr;
    TSBaseRowItem* root = nullptr;
};
