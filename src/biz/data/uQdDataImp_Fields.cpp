// The calculated columns of the bill table: unit prices and totals of the costs the bill
// calculator stores, fees from the bill's template and fee table, display texts, the main
// materials of the bill's resource summary and the bill-analysis values. Every value is
// computed on read from the row, its children and aggregates; nothing is written.
#include "uQdDataImp.h"

#include "uAllMark.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFloatRound.h"
#include "uListHelpers.h"
#include "uSFDataSet.h"

#include <QSet>
#include <functional>

using file_schema::ClassId;

namespace qd_fields {

// Reads the calculated values of one bill; holds nothing between reads.
class TQdFieldValues {
public:
    explicit TQdFieldValues(TFileDataHandler& fd)
        : FD(fd)
        , F(fd.Fields())
        , Q(fd.Fields().Qd)
    {
    }

    double Get(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsFloat(field); }

    // X / Sl to 2 decimals; X itself when Sl is 0.
    double PerUnit(TSFRowItem* row, double x) const
    {
        const double sl = Get(row, Q.Sl);
        return sl == 0 ? x : FloatRound(2, x / sl);
    }

    int Dwl(TSFRowItem* row) const
    {
        int amount = 0;
        try {
            if (!GetUnitAmount(row->GetPropAsString(Q.Dw), amount, false) || amount == 0)
                return 1;
        } catch (const std::exception&) {
            return 1;
        }
        return amount;
    }

    double NoZcClf(TSFRowItem* row) const { return Get(row, Q.Clf) - Get(row, Q.Zcf); }
    double AllClf(TSFRowItem* row) const { return Get(row, Q.Clf) + Get(row, Q.Sbf) + Get(row, Q.Mmf); }
    double AllJxf(TSFRowItem* row) const { return Get(row, Q.Jxf) + Get(row, Q.QtJxf); }
    double Zjf(TSFRowItem* row) const
    {
        return Get(row, Q.Rgf) + Get(row, Q.Clf) + Get(row, Q.Jxf) + Get(row, Q.Sbf) + Get(row, Q.Mmf);
    }

    bool IsBlank(TSFRowItem* row) const
    {
        if (row->RowState().Has(rsBlank))
            return true;
        for (int i = 0; i < row->Count(); ++i)
            if (!row->GetChildren(i)->RowState().Has(rsBlank))
                return false;
        const QString dw = row->GetPropAsString(Q.Dw);
        return row->GetPropAsString(Q.Bh).isEmpty() && row->GetPropAsString(Q.Mc).isEmpty()
            && row->GetPropAsString(Q.SlExpr).isEmpty() && (dw.isEmpty() || dw == QStringLiteral("项"))
            && Get(row, Q.Sl) == 0 && Get(row, Q.Zj) == 0 && Get(row, Q.ZhDj) == 0;
    }

    // The name with the feature lines shown on the bill: "名称 【a，b】".
    QString ShowMc(TSFRowItem* row) const
    {
        const QString mc = row->GetPropAsString(Q.Mc);
        TSFRowItem* list = row->QueryAggObj(Q.XmTz);
        if (!list)
            return mc;
        const file_schema::TQdXmTzFields& x = F.QdXmTz;
        QStringList texts;
        QSet<QString> seen;
        for (int i = 0; i < list->Count(); ++i) {
            TSFRowItem* line = list->GetChildren(i);
            if (line->SFClassDef() != FD.Class(ClassId::QdXmTz) || !line->GetPropAsBoolean(x.Fixed)
                || line->GetPropAsString(x.Nr).trimmed().isEmpty())
                continue;
            QString text = line->GetPropAsString(x.FixedText).trimmed();
            if (text.isEmpty())
                text = GetXmTzShowText(FD, line);
            if (text.isEmpty() || seen.contains(text.toCaseFolded()))
                continue;
            seen.insert(text.toCaseFolded());
            texts << text;
        }
        if (texts.isEmpty())
            return mc;
        return mc + QStringLiteral(" 【") + texts.join(QStringLiteral("，")) + QStringLiteral("】");
    }

    QString GcLx(TSFRowItem* row) const
    {
        if (row->RowState().Has(rsBlank))
            return {};
        TSFRowItem* fyMb = FindFyMb(FD, row);
        return fyMb ? fyMb->GetPropAsString(F.FyMbb.GcLb_) : QString();
    }

    // The fee or tax per bill unit: from the norms when composite prices are on the norms, else
    // from the first row of the bill's fee table whose name holds one of the names.
    double FeeDj(TSFRowItem* row, TSFRowField* deField, const QStringList& names) const
    {
        double a = 0;
        if (FD.ZhDjOnDe()) {
            for (int i = 0; i < row->Count(); ++i)
                if (TSFRowItem* child = row->GetChildren(i); child->SFClassDef() == FD.Class(ClassId::De))
                    a += child->GetPropAsFloat(deField);
        } else if (TSFRowItem* fyb = row->QueryAggObj(Q.Fyb)) {
            a = FindFyhJsz(FD, fyb, names);
        }
        const double sl = Get(row, Q.Sl);
        return FloatRound(2, sl == 0 ? a : a / sl);
    }
    double GfDj(TSFRowItem* row) const { return FeeDj(row, F.De.GfHj, {QStringLiteral("规费")}); }
    double SjDj(TSFRowItem* row) const
    {
        return FeeDj(row, F.De.SjHj, {QStringLiteral("增值税"), QStringLiteral("税金")});
    }

    double ZhDjZb(TSFRowItem* row) const
    {
        const double kzDj = Get(row, Q.ZbKzDj);
        return kzDj == 0 ? 0.0 : FloatRound(2, Get(row, Q.ZhDj) / kzDj * 100);
    }

    // The main-material rows of the bill's resource summary: rows of the materials category
    // marked as main materials, without owner-supplied ones when the template excludes them.
    QList<TSFRowItem*> ZyClRows(TSFRowItem* row) const
    {
        QList<TSFRowItem*> rows;
        TSFRowItem* summary = row->QueryAggObj(Q.GljHz);
        if (!summary)
            return rows;
        TSFRowItem* materials = nullptr;
        for (int i = 0; i < summary->Count() && !materials; ++i)
            if (TSFRowItem* category = summary->GetChildren(i); category->SFClassDef() == FD.Class(ClassId::GljLb)
                && category->GetPropAsInteger(F.GljLb.Kind) == 2)
                materials = category;
        if (!materials)
            return rows;
        bool withoutZbCl = false;
        if (TSFRowItem* fyMb = FindFyMb(FD, row))
            withoutZbCl = fyMb->GetPropAsString(F.FyMbb.GcLb).contains(QStringLiteral("不含甲定乙供"));
        const file_schema::TGljHzFields& h = F.GljHz;
        for (int i = 0; i < materials->Count(); ++i) {
            TSFRowItem* gljHz = materials->GetChildren(i);
            if (gljHz->SFClassDef() != FD.Class(ClassId::GljHz))
                continue;
            const TGljMarks marks = TGljMarks::FromBits(uint32_t(gljHz->GetPropAsInteger(h.GljMark)));
            if (marks.Contains(gmZyCl) && !(withoutZbCl && marks.Contains(gmZbCl)))
                rows << gljHz;
        }
        return rows;
    }

    QString ZyClDw(TSFRowItem* row) const
    {
        for (TSFRowItem* gljHz : ZyClRows(row))
            if (const QString dw = gljHz->GetPropAsString(F.GljHz.Dw); !dw.isEmpty())
                return dw;
        return {};
    }
    double ZyClHl(TSFRowItem* row) const
    {
        double sum = 0;
        for (TSFRowItem* gljHz : ZyClRows(row))
            sum += gljHz->GetPropAsFloat(F.GljHz.Sl);
        if (sum == 0)
            return 0;
        const double sl = Get(row, Q.Sl);
        return FloatRound(3, sum / (sl == 0 ? 1 : sl));
    }
    double ZyClJj(TSFRowItem* row) const
    {
        double sum = 0;
        int count = 0;
        for (TSFRowItem* gljHz : ZyClRows(row))
            if (const double dj = gljHz->GetPropAsFloat(F.GljHz.Dj); dj != 0) {
                sum += dj;
                ++count;
            }
        return count == 0 || sum <= 0 ? 0.0 : FloatRound(2, sum / count);
    }
    double ZyClShl(TSFRowItem* row) const
    {
        double sum = 0;
        int count = 0;
        for (TSFRowItem* gljHz : ZyClRows(row))
            if (const double shl = gljHz->GetPropAsFloat(F.GljHz.Shl); shl > 0) {
                sum += shl;
                ++count;
            }
        return count == 0 ? 0.0 : FloatRound(2, sum / count);
    }

    // ---- bill analysis
    TFxItems RgfItems(TSFRowItem* row) const
    {
        TFxItems items;
        PickQdRgf(FD, row, 4, items);
        return items;
    }
    double QdFxRgf(TSFRowItem* row) const
    {
        double sum = 0;
        for (const TFxItem& item : RgfItems(row))
            sum += FloatRound(2, item.Hj);
        return sum;
    }
    double QdFxRgl(TSFRowItem* row) const
    {
        double sum = 0;
        for (const TFxItem& item : RgfItems(row))
            sum += FloatRound(4, item.Sl);
        return sum;
    }
    double QdFxRgfDj(TSFRowItem* row) const
    {
        const double rgl = QdFxRgl(row);
        return rgl == 0 ? 0.0 : FloatRound(2, QdFxRgf(row) / rgl);
    }
    // Material items (`other` false) or other-material items (`other` true).
    TFxItems ClfItems(TSFRowItem* row, bool other) const
    {
        TFxItems items;
        const file_schema::TFields& f = F;
        TSFClass* category = FD.Class(ClassId::GljLb);
        PickQdFx(FD, row, items, 4, [f, category, other](TSFRowItem* r) {
            if (r->SFClassDef() == category)
                return r->GetPropAsInteger(f.GljLb.Kind) == 2;
            return IsZcSbOrLMark(r->GetPropAsString(f.GljHz.Bj)) == other;
        });
        return items;
    }
    static double SumHj(const TFxItems& items)
    {
        double sum = 0;
        for (const TFxItem& item : items)
            sum += item.Hj;
        return sum;
    }
    // Units compare with ASCII case ignored only (kg = KG, but full-width letters stay apart).
    static bool SameUnit(const QString& a, const QString& b)
    {
        if (a.size() != b.size())
            return false;
        const auto lower = [](QChar c) { return c.unicode() < 128 ? c.toLower() : c; };
        for (qsizetype i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i]))
                return false;
        return true;
    }
    // The common unit of the material items and their summed quantity; an empty unit and 0 when
    // two units differ.
    static void ClfUnit(const TFxItems& items, QString& dw, double& sl)
    {
        dw.clear();
        sl = 0;
        for (const TFxItem& item : items) {
            if (!item.Dw.isEmpty()) {
                if (dw.isEmpty()) {
                    dw = item.Dw;
                } else if (!SameUnit(dw, item.Dw)) {
                    dw.clear();
                    sl = 0;
                    return;
                }
            }
            sl += item.Sl;
        }
    }
    QString QdFxClfDw(TSFRowItem* row) const
    {
        QString dw;
        double sl = 0;
        ClfUnit(ClfItems(row, false), dw, sl);
        return dw;
    }
    double QdFxClfSl(TSFRowItem* row) const
    {
        QString dw;
        double sl = 0;
        ClfUnit(ClfItems(row, false), dw, sl);
        return sl;
    }
    double QdFxClfDj(TSFRowItem* row) const
    {
        const TFxItems items = ClfItems(row, false);
        QString dw;
        double sl = 0;
        ClfUnit(items, dw, sl);
        return sl == 0 ? 0.0 : FloatRound(2, SumHj(items) / sl);
    }

    TFileDataHandler& FD;
    const file_schema::TFields& F;
    const file_schema::TQdFields& Q;
};

} // namespace qd_fields

void TQdDataImp::AttachCalcFields()
{
    using qd_fields::TQdFieldValues;
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    auto v = std::make_shared<const TQdFieldValues>(FFileData);
    const auto bind = [](TSFRowField* field, TSFCalcFieldEvent handler) { field->OnCalcField = std::move(handler); };
    // A float column read straight from the row's value.
    const auto value = [v](std::function<double(const TQdFieldValues&, TSFRowItem*)> fn) -> TSFCalcFieldEvent {
        return [v, fn](TSFRowItem* row, TSFRowField*) { return TSVariant(fn(*v, row)); };
    };
    const auto perUnit = [v](std::function<double(const TQdFieldValues&, TSFRowItem*)> fn) -> TSFCalcFieldEvent {
        return [v, fn](TSFRowItem* row, TSFRowField*) { return TSVariant(v->PerUnit(row, fn(*v, row))); };
    };
    const auto stored = [](TSFRowField* field) {
        return [field](const TQdFieldValues& values, TSFRowItem* row) { return values.Get(row, field); };
    };
    const auto text = [v](std::function<QString(const TQdFieldValues&, TSFRowItem*)> fn) -> TSFCalcFieldEvent {
        return [v, fn](TSFRowItem* row, TSFRowField*) { return TSVariant(fn(*v, row)); };
    };

    // ---- display and identity
    bind(q.IsBlank, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->IsBlank(row)); });
    bind(q.ShowMc, text([](const TQdFieldValues& x, TSFRowItem* row) { return x.ShowMc(row); }));
    bind(q.BhMc, text([q](const TQdFieldValues&, TSFRowItem* row) {
        return (row->GetPropAsString(q.Bh) + QLatin1Char(' ') + row->GetPropAsString(q.Mc)).trimmed();
    }));
    TFileDataHandler& fd = FFileData;
    bind(q.Hh, [&fd](TSFRowItem* row, TSFRowField*) {
        ICommDataImp1* comm = fd.CommImp1().get();
        return TSVariant(int(int16_t(comm ? comm->GetRowNo(row) : 0)));
    });
    bind(q.Dwl, [v](TSFRowItem* row, TSFRowField*) { return TSVariant(v->Dwl(row)); });
    bind(q.RealSl, value([q](const TQdFieldValues& x, TSFRowItem* row) { return x.Get(row, q.Sl) * x.Dwl(row); }));
    bind(q.GclExpr, text([q](const TQdFieldValues&, TSFRowItem* row) { return row->GetPropAsString(q.SlExpr); }));
    bind(q.XmTzStr, text([&fd](const TQdFieldValues&, TSFRowItem* row) {
        return GetQdXmTzStr(fd, row, false, false, false);
    }));
    bind(q.GzNrStr, text([&fd](const TQdFieldValues&, TSFRowItem* row) {
        return GetQdGzNrStr(fd, row, false, false, false);
    }));
    bind(q.SysKey_, text([q](const TQdFieldValues&, TSFRowItem* row) {
        const QString sysKey = row->GetPropAsString(q.SysKey);
        return sysKey.isEmpty() ? row->GetPropAsString(q.OrigBh) : sysKey;
    }));
    bind(q.GcLx, text([](const TQdFieldValues& x, TSFRowItem* row) { return x.GcLx(row); }));
    bind(q.FbPath, text([&fd](const TQdFieldValues&, TSFRowItem* row) { return GetFbPath(fd, row); }));

    // ---- the bill's own costs
    const std::pair<TSFRowField*, TSFRowField*> ownCosts[] = {
        {q.RgfDj, q.Rgf}, {q.ClfDj, q.Clf}, {q.JxfDj, q.Jxf}, {q.ZcfDj, q.Zcf}, {q.SbfDj, q.Sbf},
        {q.MmfDj, q.Mmf}, {q.GlfLrDj, q.GlfLr}, {q.ZyClfDj, q.ZyClf}};
    for (const auto& cost : ownCosts)
        bind(cost.first, perUnit(stored(cost.second)));
    const std::pair<TSFRowField*, TSFRowField*> ownTotals[] = {
        {q.RgfHj, q.Rgf}, {q.ClfHj, q.Clf}, {q.JxfHj, q.Jxf}, {q.ZcfHj, q.Zcf}, {q.SbfHj, q.Sbf},
        {q.MmfHj, q.Mmf}, {q.GlfLrHj, q.GlfLr}, {q.ZyClfHj, q.ZyClf}};
    for (const auto& total : ownTotals)
        bind(total.first, value(stored(total.second)));
    const auto noZcClf = [](const TQdFieldValues& x, TSFRowItem* row) { return x.NoZcClf(row); };
    bind(q.NoZc_Clf, value(noZcClf));
    bind(q.NoZc_ClfHj, value(noZcClf));
    bind(q.NoZc_ClfDj, perUnit(noZcClf));
    const auto allClf = [](const TQdFieldValues& x, TSFRowItem* row) { return x.AllClf(row); };
    bind(q.AllClf, value(allClf));
    bind(q.AllClfHj, value(allClf));
    bind(q.AllClfDj, perUnit(allClf));
    const auto allJxf = [](const TQdFieldValues& x, TSFRowItem* row) { return x.AllJxf(row); };
    bind(q.AllJxfHj, value(allJxf));
    bind(q.AllJxfDj, perUnit(allJxf));
    bind(q.Zjf, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.Zjf(row); }));
    bind(q.GlZcf, value([q](const TQdFieldValues& x, TSFRowItem* row) { return x.Get(row, q.Clf) - x.Get(row, q.GlFcf); }));

    // ---- fees of the template and the fee table
    bind(q.GlfDj, value([&fd](const TQdFieldValues&, TSFRowItem* row) {
        return FindFyXmJszByMc(fd, row, QStringLiteral("管理费"));
    }));
    bind(q.LrDj, value([&fd](const TQdFieldValues&, TSFRowItem* row) {
        return FindFyXmJszByMc(fd, row, QStringLiteral("利润"));
    }));
    const auto gf = [q](const TQdFieldValues& x, TSFRowItem* row) { return FloatRound(2, x.Get(row, q.Sl) * x.GfDj(row)); };
    bind(q.GfDj, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.GfDj(row); }));
    bind(q.Gf, value(gf));
    bind(q.GfHj, value(gf));
    const auto sj = [q](const TQdFieldValues& x, TSFRowItem* row) { return FloatRound(2, x.Get(row, q.Sl) * x.SjDj(row)); };
    bind(q.SjDj, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.SjDj(row); }));
    bind(q.Sj, value(sj));
    bind(q.SjHj, value(sj));
    bind(q.ZhDjZb, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.ZhDjZb(row); }));
    q.ZhDjZb->OnGetDrawText = [q](TSRowField*, TSBaseRowItem* item, const QString& shown) {
        auto* row = static_cast<TSFRowItem*>(item);
        if (shown.isEmpty() || row->GetPropAsFloat(q.ZhDj) == 0 || row->GetPropAsFloat(q.ZbKzDj) == 0)
            return QString();
        return QStringLiteral("%1%").arg(shown);
    };

    // ---- main materials of the resource summary
    bind(q.ZyClDw, text([](const TQdFieldValues& x, TSFRowItem* row) { return x.ZyClDw(row); }));
    bind(q.ZyClHl, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.ZyClHl(row); }));
    bind(q.ZyClJj, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.ZyClJj(row); }));
    bind(q.ZyClShl, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.ZyClShl(row); }));

    // ---- bill analysis
    bind(q.QdFxRgf, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.QdFxRgf(row); }));
    bind(q.QdFxRgl, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.QdFxRgl(row); }));
    bind(q.QdFxRgfDj, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.QdFxRgfDj(row); }));
    bind(q.QdFxClf, value([](const TQdFieldValues& x, TSFRowItem* row) {
        return TQdFieldValues::SumHj(x.ClfItems(row, false));
    }));
    bind(q.QdFxClfDw, text([](const TQdFieldValues& x, TSFRowItem* row) { return x.QdFxClfDw(row); }));
    bind(q.QdFxClfSl, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.QdFxClfSl(row); }));
    bind(q.QdFxClfDj, value([](const TQdFieldValues& x, TSFRowItem* row) { return x.QdFxClfDj(row); }));
    bind(q.QdFxQtClf, value([](const TQdFieldValues& x, TSFRowItem* row) {
        return TQdFieldValues::SumHj(x.ClfItems(row, true));
    }));
}
