// The fee services of a pricing project's business objects.
#include "uFeeServices.h"

#include "uExprFyXm.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "ubizFyb.h"
#include "ubizFyb_Internal.h"

#include <cmath>

using file_schema::ClassId;

namespace {

// "F<n>=<value>" entries of a rate list text.
struct TRateEntry {
    QString Name;
    double Value = 0;
};

std::vector<TRateEntry> RateEntries(const QStringList& lines)
{
    std::vector<TRateEntry> entries;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        TRateEntry entry;
        entry.Name = line.left(eq).trimmed();
        if (!platform::TryTextToFloat(line.mid(eq + 1).trimmed(), entry.Value))
            entry.Value = 0;
        entries.push_back(entry);
    }
    return entries;
}

// The rate-table field of a rate name F1 .. F50; null for any other name.
TSFRowField* RateField(TSFRowItem* flb, const QString& name)
{
    if (!flb || name.size() < 2 || name[0] != u'F')
        return nullptr;
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    if (!ok || n < 1 || n > 50 || name[1] == u'0')
        return nullptr;
    return flb->GetFieldByName(QStringLiteral("F%1").arg(n));
}

// Writes the values that differ into the template's rate table (made when missing).
void WriteRateTable(TFileDataHandler& fd, TSFRowItem* fyMbb, const std::vector<TRateEntry>& entries)
{
    TSFRowItem* flb = fyMbb->QueryAggObj(fd.Fields().FyMbb.Flb);
    std::vector<std::pair<TSFRowField*, double>> writes;
    for (const TRateEntry& entry : entries) {
        if (!std::isfinite(entry.Value))
            continue;
        if (!flb) {
            if (fd.IsReadOnly())
                return;
            flb = fyMbb->GetAggObj(fd.Fields().FyMbb.Flb);
            if (!flb)
                return;
        }
        TSFRowField* field = RateField(flb, entry.Name);
        if (field && flb->GetPropAsFloat(field) != entry.Value / 100)
            writes.emplace_back(field, entry.Value / 100);
    }
    if (!writes.empty())
        fyb_rows::PostEdit(flb, [&] {
            for (const auto& [field, value] : writes)
                flb->SetPropAsFloat(field, value);
        });
}

bool IsTemplate(TFileDataHandler& fd, TSFRowItem* row)
{
    return row && row->SFClassDef() == fd.Class(ClassId::FyMbb);
}

bool UsesVar(const QString& expr, const QString& name)
{
    QStringList vars;
    TExprFyXm::GetVarsOfExpr(expr, vars);
    const QString prefix = name + u'=';
    for (const QString& var : vars)
        if (var.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

void ReloadTemplatesOf(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    TSFRowItem* settings = gcRow ? GetAggObjByName(gcRow, QStringLiteral("FyMb"), false) : nullptr;
    if (!settings)
        return;
    TbizFyb biz(&fd);
    for (int i = 0; i < settings->Count(); ++i)
        if (IsTemplate(fd, settings->GetChildren(i)))
            biz.LoadRates(settings->GetChildren(i), nullptr);
}

bool SetZtbKind(TSFRowItem* row, int kind)
{
    TSFRowField* field = row ? row->GetFieldByName(QStringLiteral("ZtbKind")) : nullptr;
    if (!field || row->GetPropAsInteger(field) == kind)
        return false;
    fyb_rows::PostEdit(row, [&] { row->SetPropAsInteger(field, kind); });
    return true;
}

} // namespace

// ---- fee templates

void TFyMbbDataImp::FillFlb(TSFRowItem* fyMbb)
{
    if (!IsTemplate(FFileData, fyMbb))
        return;
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    const QString text = fyMbb->GetPropAsString(f.FlList);
    QStringList lines = text.split(u',', Qt::SkipEmptyParts);
    if (CollectFlChanges(FFileData, fyMbb, lines) > 0)
        fyb_rows::SetTextIfChanged(fyMbb, f.FlList, lines.join(u','));
    WriteRateTable(FFileData, fyMbb, RateEntries(lines));
}

TSFRowItem* TFyMbbDataImp::GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString&, double)
{
    return fyMbb;
}

void TFyMbbDataImp::UpdateFyMbFlz(TSFRowItem* fyMbb, const QString& flName, double fl)
{
    if (!IsTemplate(FFileData, fyMbb) || flName.isEmpty() || !std::isfinite(fl))
        return;
    TRateList rates;
    rates.Load(fyMbb);
    rates.Add(flName, fl);
    fyb_rows::SetTextIfChanged(fyMbb, FFileData.Fields().FyMbb.FlList, rates.ValueList());
    WriteRateTable(FFileData, fyMbb, {TRateEntry {flName, fl}});
}

void TFyMbbDataImp::CopyFyMbData(TSFRowItem*, TSFRowItem*) { }

void TFyMbbDataImp::LoadFromMbFl(TSFRowItem*, TSFRowItem*, int, int) { }

// ---- fee items

bool TFyXmDataImp::UpdateFyXmFlz(TSFRowItem* fyMbb, const QString& flName, double fl)
{
    if (!IsTemplate(FFileData, fyMbb) || flName.isEmpty() || !std::isfinite(fl))
        return false;
    TRateList rates;
    rates.Load(fyMbb);
    rates.Add(flName, fl);
    TExprFyXm expr(fyMbb, &rates);
    const file_schema::TFyXmFields& f = FFileData.Fields().FyXm;
    bool changed = false;
    std::vector<TSFRowItem*> stack {fyMbb};
    while (!stack.empty()) {
        TSFRowItem* parent = stack.back();
        stack.pop_back();
        for (int i = parent->Count() - 1; i >= 0; --i) {
            TSFRowItem* item = parent->GetChildren(i);
            if (item->SFClassDef() != FFileData.Class(ClassId::FyXm))
                continue;
            stack.push_back(item);
            if (!UsesVar(item->GetPropAsString(f.Bds), flName))
                continue;
            const QString jss = item->GetPropAsString(f.Jss);
            const double oldFl = item->GetPropAsFloat(f.Fl);
            if (expr.UpdateRowExpr(item, nullptr)
                && (item->GetPropAsString(f.Jss) != jss || item->GetPropAsFloat(f.Fl) != oldFl))
                changed = true;
        }
    }
    return changed;
}

// ---- file-level operations

void TFileDataImp::RecalcAllDwGc()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    TSFTaskRunner& tasks = FFileData.sdFile().Tasks();
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (dxGc->SFClassDef() != FFileData.Class(ClassId::DxGc))
            continue;
        for (int j = 0; j < dxGc->Count(); ++j)
            if (TSFRowItem* dwGc = dxGc->GetChildren(j); dwGc->SFClassDef() == FFileData.Class(ClassId::DwGc))
                tasks.PostCalc(dwGc, ctcDefault, tasks.BuildCalcTag(0, dwGc->ParentObj(), dwGc), true);
    }
}

void TFileDataImp::ReloadQtGcFyMb()
{
    ReloadTemplatesOf(FFileData, FFileData.QtGc());
}

void TFileDataImp::ReloadAllGcFyMb()
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    ReloadTemplatesOf(FFileData, qtGc);
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (dxGc->SFClassDef() != FFileData.Class(ClassId::DxGc))
            continue;
        ReloadTemplatesOf(FFileData, dxGc);
        for (int j = 0; j < dxGc->Count(); ++j)
            if (TSFRowItem* dwGc = dxGc->GetChildren(j); dwGc->SFClassDef() == FFileData.Class(ClassId::DwGc))
                ReloadTemplatesOf(FFileData, dwGc);
    }
}

// ---- project rows

bool TDwGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    return SetZtbKind(row, kind);
}

double TDwGcDataImp::CalcE79(TSFRowItem* dwGc)
{
    TSFRowField* field = dwGc ? dwGc->GetFieldByName(QStringLiteral("D100Z")) : nullptr;
    return field ? dwGc->GetPropAsFloat(field) : 0;
}

bool TDxGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    return SetZtbKind(row, kind);
}

bool TQtGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    return SetZtbKind(row, kind);
}

// ---- registration

void InstallFeeServices(TFileDataImpRegistry& registry)
{
    registry.Register<TFileDataSlot::FyMbb>(
        [](TFileDataHandler& fd) { return std::make_shared<TFyMbbDataImp>(fd); });
    registry.Register<TFileDataSlot::FyXm>([](TFileDataHandler& fd) { return std::make_shared<TFyXmDataImp>(fd); });
    registry.Register<TFileDataSlot::FileData>(
        [](TFileDataHandler& fd) { return std::make_shared<TFileDataImp>(fd); });
    registry.Register<TFileDataSlot::DwGc>([](TFileDataHandler& fd) { return std::make_shared<TDwGcDataImp>(fd); });
    registry.Register<TFileDataSlot::DxGc>([](TFileDataHandler& fd) { return std::make_shared<TDxGcDataImp>(fd); });
    registry.Register<TFileDataSlot::QtGc>([](TFileDataHandler& fd) { return std::make_shared<TQtGcDataImp>(fd); });
}

void ReleaseFeeServices(TFileDataImpRegistry& registry)
{
    for (TFileDataSlot slot : {TFileDataSlot::FyMbb, TFileDataSlot::FyXm, TFileDataSlot::FileData, TFileDataSlot::DwGc,
             TFileDataSlot::DxGc, TFileDataSlot::QtGc})
        registry.UnRegister(slot);
}
