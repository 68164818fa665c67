// The fixture of the bill object's tests: two open projects (this one and a second one to copy
// from) with the business objects of src/biz/data, a 2013 bill library, and the fee-template
// stand-ins of the norm tests.
#pragma once

#include "de_test_fixture.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_Bills.h"
#include "uFloatRound.h"
#include "uNumberText.h"
#include "uQdDataImp.h"

struct QdTest : PricingProjectTest {
    std::shared_ptr<TDeTestFyMbbImp> fyMbb = std::make_shared<TDeTestFyMbbImp>();
    std::shared_ptr<TDeTestFyXmImp> fyXm = std::make_shared<TDeTestFyXmImp>();
    std::shared_ptr<TSysDataHandler> qd13 = MakeLibrary();
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(QStringLiteral("qd.kys"), {}, &registry);
    std::unique_ptr<TFileDataHandler> other = NewProject(QStringLiteral("other.kys"), {}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    const file_schema::TQdFields& f = fs.Qd;
    TPricingProjectBuilder b {*fd};
    TPricingProjectBuilder ob {*other};
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("101"));
    TQdDataImp& imp = dynamic_cast<TQdDataImp&>(*fd->QdImp());

    std::shared_ptr<TSysDataHandler> MakeLibrary()
    {
        TPricingLibraryBuilder lb(PathOf(QStringLiteral("qd13.lib")), jgk13Qd);
        TSFRowItem* qd = lb.Qd(QStringLiteral("010101001"), QStringLiteral("010101001"), QStringLiteral("平整场地"),
            QStringLiteral("m2/m3"));
        lb.QdItems(qd, 1, {{QStringLiteral("土壤类别"), {}}});
        lb.QdItems(qd, 2, {{QStringLiteral("场地找平"), {}}});
        std::shared_ptr<TSysDataHandler> lib = lb.Finish();
        host->SetLibrary(jgk13Qd, lib);
        return lib;
    }

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        r.Register<TFileDataSlot::FyMbb>([this](TFileDataHandler&) { return fyMbb; });
        r.Register<TFileDataSlot::FyXm>([this](TFileDataHandler&) { return fyXm; });
        return r;
    }

    // Passes the quantity factors down from a bill (its norms' Gcl follow).
    static void Factors(TSFRowItem* qd) { TFileDataHandler::FileDataOfRow(qd)->DeImp()->UpdateSlYz(qd, true); }
    static QString Text(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); }
    static double Num(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsFloat(field); }
    // The codes of a row's children in order ("" for a row without one, "De" for norms).
    QStringList Codes(TSFRowItem* parent) const
    {
        QStringList codes;
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* child = parent->GetChildren(i);
            TSFRowField* bh = child->GetFieldByName(QStringLiteral("Bh"));
            codes << (child->RowState().Has(rsBlank) ? QStringLiteral("blank") : bh ? child->GetPropAsString(bh) : QString());
        }
        return codes;
    }
};
