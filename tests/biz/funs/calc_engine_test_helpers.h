// Shared fixture of the calculation-engine tests: the engine installed for the test's life, a
// new project bound to it, the project builder over it, and a test calculator whose E1 is the
// row's Zjf and whose rate F1 is 0.10.
#pragma once

#include "../file_datahandle_test_helpers.h"
#include "uBizCalcorSource.h"
#include "uBizDataRegistry.h"
#include "uCalcBase.h"
#include "uCalcRegistry.h"
#include "uCalcRowValues.h"
#include "uPricingProjectBuilder.h"

// Installs the calculators, and the fee and file-level objects the engine works with, on construction and
// releases them on destruction.
struct TCalcEngineInstall {
    TCalcEngineInstall()
    {
        InstallCalcEngine();
        biz_data::RegisterFeeDataImps(TFileDataImpRegistry::Instance(), true);
        biz_data::RegisterQtGcDataImps(TFileDataImpRegistry::Instance(), true);
        biz_data::RegisterDxGcDataImps(TFileDataImpRegistry::Instance(), true);
        biz_data::RegisterDwGcDataImps(TFileDataImpRegistry::Instance(), true);
        biz_data::RegisterFileDataImps(TFileDataImpRegistry::Instance(), true);
    }
    ~TCalcEngineInstall()
    {
        biz_data::RegisterFileDataImps(TFileDataImpRegistry::Instance(), false);
        biz_data::RegisterDwGcDataImps(TFileDataImpRegistry::Instance(), false);
        biz_data::RegisterDxGcDataImps(TFileDataImpRegistry::Instance(), false);
        biz_data::RegisterQtGcDataImps(TFileDataImpRegistry::Instance(), false);
        biz_data::RegisterFeeDataImps(TFileDataImpRegistry::Instance(), false);
        ReleaseCalcEngine();
    }
    TCalcEngineInstall(const TCalcEngineInstall&) = delete;
    TCalcEngineInstall& operator=(const TCalcEngineInstall&) = delete;
};

// E1 = the row's Zjf, F1 = 0.10; records the row of the last element asked for.
class TTestFeeCalc : public TCalcBase {
public:
    TSFRowItem* LastElementRow = nullptr;
    double Element(int n, TSFRowItem* row) override
    {
        LastElementRow = row;
        return n == 1 ? calcrow::FloatOf(row, QStringLiteral("Zjf")) : TCalcBase::Element(n, row);
    }
    double GetFlValue(TSFRowItem*, int n) override { return n == 1 ? 0.10 : 0; }
    // A task context as a fee-table evaluation of `dest` has it.
    void Begin(TSFRowItem* dest) { OnBeginCalc(ctcDefault, 0, dest); }
    void SetPreOrder(bool value) { FCtx.PreOrder = value; }
    void SetCalcMarks(const QString& marks) { FCtx.CalcMarks = marks; }
    using TCalcBase::CalcMarkedSum;
    using TCalcBase::SaveExtFyYs;
};

struct CalcEngineTest : PricingProjectTest {
    TCalcEngineInstall engine;
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();

    // Gives `row` the value of a handler-calculated field, as the business rules will compute
    // it; other rows read 0.
    void Calc(TSFRowItem* row, TSFRowField* field, double value)
    {
        if (!calcValues.contains(field))
            field->OnCalcField = [this](TSFRowItem* r, TSFRowField* fld) {
                return TSVariant(calcValues.value(fld).value(r));
            };
        calcValues[field][row] = value;
    }
    QHash<TSFRowField*, QHash<const TSFRowItem*, double>> calcValues;

    // A resource of the file with its marks, for the mark lookups of analysed resources.
    TSFRowItem* MarkedGlj(const QString& bh, const QString& bj) { return b.Set(b.Glj(bh), {{f.Glj.Bj, bj}}); }

    // A unit project with one division.
    TSFRowItem* Division()
    {
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        return b.Fb(dw, QStringLiteral("1"));
    }
};
