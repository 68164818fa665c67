// The fixture of the norm object's tests: a project with the norm object of src/biz/data and
// small stand-ins for the line-number, fee-template, fee-item and
// tender-material objects, recording what the norm object asks of them.
#pragma once

#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uException.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

#include <QStringList>
#include <array>
#include <map>

struct TDeTestCommImp final : ICommDataImp1 {
    int LineNo = 0;
    int RowLineNo(TSFRowItem*) override { return LineNo; }
};

// Rate changes of templates: a shared template is answered with `NewTemplate`.
struct TDeTestFyMbbImp final : IFyMbbDataImp {
    TSFRowItem* NewTemplate = nullptr;
    QStringList Calls;
    void FillFlb(TSFRowItem*) override { }
    TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override
    {
        Calls << QStringLiteral("new %1 %2").arg(flName).arg(fl);
        return NewTemplate ? NewTemplate : fyMbb;
    }
    void UpdateFyMbFlz(TSFRowItem*, const QString& flName, double fl) override
    {
        Calls << QStringLiteral("template %1 %2").arg(flName).arg(fl);
    }
    void CopyFyMbData(TSFRowItem*, TSFRowItem*) override { }
    void LoadFromMbFl(TSFRowItem*, TSFRowItem*, int, int) override { }
};

struct TDeTestFyXmImp final : IFyXmDataImp {
    QStringList Calls;
    bool UpdateFyXmFlz(TSFRowItem*, const QString& flName, double fl) override
    {
        Calls << QStringLiteral("items %1 %2").arg(flName).arg(fl);
        return true;
    }
};

struct TDeTestZbClImp final : IZbClImp {
    QList<TSFRowItem*> Responded;
    void Resp(TSFRowItem*, TSFRowItem* fxGlj, double factor) override
    {
        if (factor == 1.0)
            Responded << fxGlj;
    }
};

// The norm library reader of the 2016 standard: the undetermined materials of `Accessable`.
struct TDeTestReader final : ISysDataReader {
    QStringList Accessable;
    QStringList Asked;
    bool IsAccessableWqdCl(const QString& wqdClBh) override
    {
        Asked << wqdClBh;
        return Accessable.contains(wqdClBh);
    }
};

// The quantity-expression service: plain numbers as the null service reads them; the texts of
// `Silent` are rejected as the evaluator's invalid state does it, without a message and with 0;
// the texts of `Failing` raise, as an evaluator that breaks down.
struct TDeTestExpr final : ISFExpr {
    TNullSFExpr Numbers;
    QStringList Silent;
    QStringList Failing;
    QString Calc(TSFRowItem* row, const QString& expr, double& value, bool includeSelf) override
    {
        value = 0;
        if (Failing.contains(expr))
            throw Exception(QStringLiteral("expression failed: ") + expr);
        return Silent.contains(expr) ? QString() : Numbers.Calc(row, expr, value, includeSelf);
    }
    QString Check(TSFRowItem* row, const QString& expr, bool onlyGrammar, bool includeSelf) override
    {
        double value = 0;
        (void)onlyGrammar;
        return Calc(row, expr, value, includeSelf);
    }
};

struct DeTest : PricingProjectTest {
    // The rows below the row, depth first, as "class code" lines.
    static QStringList Tree(TSFRowItem* row)
    {
        QStringList lines;
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            lines << child->ClassDef()->DefName() + u' ' + child->GetPropAsStringByName(QStringLiteral("Bh"));
            lines << Tree(child);
        }
        return lines;
    }

    std::shared_ptr<TDeTestCommImp> comm = std::make_shared<TDeTestCommImp>();
    std::shared_ptr<TDeTestFyMbbImp> fyMbb = std::make_shared<TDeTestFyMbbImp>();
    std::shared_ptr<TDeTestFyXmImp> fyXm = std::make_shared<TDeTestFyXmImp>();
    std::shared_ptr<TDeTestZbClImp> zbCl = std::make_shared<TDeTestZbClImp>();
    std::shared_ptr<TDeTestReader> reader16 = std::make_shared<TDeTestReader>();
    std::shared_ptr<TDeTestExpr> slExpr = std::make_shared<TDeTestExpr>();
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(QStringLiteral("de.kys"), {}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    const file_schema::TDeFields& f = fs.De;
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("101"));
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("010101001001"), {.Sl = 4});
    IDeDataImp& imp = *fd->DeImp();

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        r.Register<TFileDataSlot::CommImp1>([this](TFileDataHandler&) { return comm; });
        r.Register<TFileDataSlot::FyMbb>([this](TFileDataHandler&) { return fyMbb; });
        r.Register<TFileDataSlot::FyXm>([this](TFileDataHandler&) { return fyXm; });
        r.Register<TFileDataSlot::ZbCl>([this](TFileDataHandler&) { return zbCl; });
        r.Register<TFileDataSlot::De16DataReader>([this](TFileDataHandler&) { return reader16; });
        r.Register<TFileDataSlot::DeSlExpr>([this](TFileDataHandler&) { return slExpr; });
        return r;
    }

    // A norm below `parent` with unit and values posted in one edit.
    TSFRowItem* Norm(TSFRowItem* parent, const QString& dw, TPricingRowValues values = {}, const QString& bh = QStringLiteral("1-1"))
    {
        TSFRowItem* de = b.De(parent, bh, {.Kind = 1});
        b.Set(de, {{f.Dw, dw}});
        if (values.size() > 0)
            b.Set(de, values);
        return de;
    }
    double Num(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsFloat(field); }
    QString Text(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); }
    // The text a grid draws for the row's field.
    static QString Drawn(TSFRowItem* row, TSFRowField* field)
    {
        const QString text = row->GetPropAsString(field);
        return field->OnGetDrawText ? field->OnGetDrawText(field, row, text) : text;
    }
    // The standard, composite prices on norms, and the calculation mode (-1: precision control
    // off; 0 or 1 by resource price digits).
    void Group(TJjGfKind jjGf, bool zhDjOnDe = false, int calcMode = -1)
    {
        SetPricingGroup(*fd, {.JjGf = jjGf, .PrecControl = calcMode >= 0, .ZhDjOnDe = zhDjOnDe,
                                 .TruncGljDjDigit = calcMode == 1 ? 3 : 2});
    }
    // The code and name of a fee row come from the item of its template; here from the texts
    // each row was made with (in place of the fee-row object's own fields).
    std::map<const TSFRowItem*, std::array<QString, 2>> feeTexts;
    TSFRowItem* FeeRow(TSFRowItem* fyb, const QString& bh, const QString& mc, double jsz)
    {
        if (feeTexts.empty())
            for (int i = 0; i < 2; ++i)
                (i == 0 ? fs.Fyh.Bh : fs.Fyh.Mc)->OnCalcField = [this, i](TSFRowItem* row, TSFRowField*) {
                    const auto at = feeTexts.find(row);
                    return at == feeTexts.end() ? TSVariant(QString()) : TSVariant(at->second[size_t(i)]);
                };
        TSFRowItem* row = AddFeeRow(b, fyb, bh, mc, jsz);
        feeTexts[row] = {bh, mc};
        return row;
    }
};
