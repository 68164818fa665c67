// Shared fixture of the row-calculator tests: the engine and the row classes' business objects
// installed, a new project bound to them, the builder, and a run of the task runner to
// quiescence from the leaves of a subtree.
#pragma once

#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcBase.h"
#include "uCalcRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Golden.h"

#include <algorithm>
#include <cmath>
#include <functional>

// The engine and the business objects, installed for the life of a test.
struct TRowCalcInstall {
    TRowCalcInstall()
    {
        InstallCalcEngine();
        InstallBizDataImps();
    }
    ~TRowCalcInstall()
    {
        ReleaseBizDataImps();
        ReleaseCalcEngine();
    }
    TRowCalcInstall(const TRowCalcInstall&) = delete;
    TRowCalcInstall& operator=(const TRowCalcInstall&) = delete;
};

// The diagnostic entries of `row` and the rows below it (the levels above a bill may report
// their own missing templates without concerning the bill).
inline int DiagnosticsAtOrBelow(TFileDataHandler& fd, TSFRowItem* row)
{
    const int64_t id = row->Id64();
    int count = 0;
    for (const TCalcDiagnostic& entry : fd.CalcDiagnostics().Entries())
        if (entry.RowId == id || std::find(entry.AncestorIds.begin(), entry.AncestorIds.end(), id) != entry.AncestorIds.end())
            ++count;
    return count;
}

// Posts values on a row with the tasks on, as an edit of the user does, and runs the
// calculations it queues.
inline void EditAsUser(TSFDataSet& ds, TSFRowItem* row, TPricingRowValues values)
{
    ds.Tasks().SetDisableTask(false);
    ASSERT_TRUE(ds.Edit(row));
    for (const auto& [field, value] : values)
        row->SetPropValue(field, value);
    ASSERT_EQ(ds.Post(), 0);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
}

struct RowCalcTest : PricingProjectTest {
    TRowCalcInstall install;
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();
    TSFDataSet& ds = fd->sdFile();
    ~RowCalcTest() override { ds.Tasks().SetDisableTask(true); }

    // Queues every analysed resource and norm below `row` (and `row` itself) and runs the tasks.
    void Recalc(TSFRowItem* row)
    {
        ds.Tasks().SetDisableTask(false);
        std::function<void(TSFRowItem*)> post = [&](TSFRowItem* node) {
            for (int i = 0; i < node->Count(); ++i)
                post(node->GetChildren(i));
            const TFileObjType type = TdmlFileData::RowToFileType(node);
            if (type == fotFxGlj || type == fotDe || type == fotQd)
                ds.Tasks().PostCalc(node, ctcDefault, ds.Tasks().BuildCalcTag(0, node->SFParent(), node), false);
        };
        post(row);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
        ASSERT_FALSE(ds.Tasks().HaveUnFinishedTask());
    }
    // Runs the tasks queued by edits.
    void RunTasks()
    {
        ds.Tasks().SetDisableTask(false);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
    }
    // Posts values on a row with the tasks on, as an edit of the user does, and runs the tasks.
    void Edit(TSFRowItem* row, TPricingRowValues values) { EditAsUser(ds, row, values); }
    double V(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsFloat(field); }
    // The Jsz of every fee row of the row's table, depth first.
    std::vector<double> FeeRows(TSFRowItem* row)
    {
        std::vector<double> values;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* node) {
            for (int i = 0; i < node->Count(); ++i) {
                values.push_back(node->GetChildren(i)->GetPropAsFloat(f.Fyh.Jsz));
                walk(node->GetChildren(i));
            }
        };
        if (TSFRowItem* fyb = row->QueryAggObj(row->GetFieldByName(QStringLiteral("Fyb"))))
            walk(fyb);
        return values;
    }
};

// |actual - expected| within `rel` of expected (absolute for values near 0).
inline ::testing::AssertionResult Close(double actual, double expected, double rel = 1e-12)
{
    const double tolerance = std::max(std::fabs(expected), 1.0) * rel;
    if (std::fabs(actual - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}
