// A small project tree for the tests of codes, texts, keys and bill matching: a single project
// with one unit project, its division items, a division with a bill, a norm and an analysed
// resource, and the unit's measures.
#pragma once

#include "file_datahandle_test_helpers.h"
#include "uFileDataHelper_Codes.h"

struct TCodesTree {
    TSFRowItem* QtGc = nullptr;
    TSFRowItem* DxGc = nullptr;
    TSFRowItem* DwGc = nullptr;
    TSFRowItem* FbFx = nullptr;
    TSFRowItem* Fb = nullptr;
    TSFRowItem* Qd = nullptr;
    TSFRowItem* De = nullptr;
    TSFRowItem* FxGlj = nullptr;
    TSFRowItem* Cs = nullptr;
    TSFRowItem* DjCs = nullptr;
};

struct CodesProjectTest : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> fd;
    TCodesTree tree;

    void MakeProject(const TPricingGroupValues& values = {}, const QString& name = QStringLiteral("p.kys"))
    {
        fd = NewProject(name, values);
        tree = BuildTree(*fd);
    }

    static TCodesTree BuildTree(TFileDataHandler& f)
    {
        const file_schema::TFields& fs = f.Fields();
        TCodesTree t;
        t.QtGc = f.QtGc();
        t.DxGc = AddRow(f, t.QtGc, ClassId::DxGc, {{fs.DxGc.Mc, QStringLiteral("单项")}});
        t.DwGc = AddRow(f, t.DxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("单位")}});
        t.FbFx = AddRow(f, t.DwGc, ClassId::FbFx, {{fs.FbFx.Mc, QStringLiteral("分部分项")}});
        t.Fb = AddRow(f, t.FbFx, ClassId::Fb,
            {{fs.Fb.FbBh, QStringLiteral("0101")}, {fs.Fb.Mc, QStringLiteral("土方")}});
        t.Qd = AddRow(f, t.Fb, ClassId::Qd,
            {{fs.Qd.Bh, QStringLiteral("010101001001")}, {fs.Qd.OrigBh, QStringLiteral("010101001")},
                {fs.Qd.Mc, QStringLiteral("平整场地")}, {fs.Qd.Dw, QStringLiteral("m2")}});
        t.De = AddRow(f, t.Qd, ClassId::De, {{fs.De.Bh, QStringLiteral("1-1-1")}, {fs.De.Kind, 8}});
        t.FxGlj = AddRow(f, t.De, ClassId::FxGlj, {{fs.FxGlj.Mc, QStringLiteral("人工")}});
        t.Cs = AddRow(f, t.DwGc, ClassId::Cs);
        t.DjCs = AddRow(f, t.Cs, ClassId::DjCs, {{fs.DjCs.Mc, QStringLiteral("单价措施")}});
        return t;
    }
};
