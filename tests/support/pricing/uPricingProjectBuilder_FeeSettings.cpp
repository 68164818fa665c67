// Fee-settings helpers over the project and library builders.
#include "uPricingProjectBuilder_FeeSettings.h"

#include "uException.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

#include <vector>

using LibClass = sys_schema::ClassId;

namespace {

// The callback runs between Edit and Post, so everything it sets lands in one post. Only a
// negative result is a refusal here; zero and positive results pass.
void PostLibRow(TSFDataSet& ds, TSFRowItem* row, const std::function<void()>& set)
{
    ds.Edit(row);
    set();
    if (ds.Post() < 0)
        throw Exception(QStringLiteral("library builder: a fee row was refused"));
}

void SetText(TSFRowItem* row, const char* name, const QString& value)
{
    // A column that the row's class lacks is skipped without an error, so a mistyped name shows
    // only as a missing value.
    if (TSFRowField* field = row->GetFieldByName(QString::fromLatin1(name)))
        row->SetPropAsString(field, value);
}

} // namespace

TSFRowItem* AddLibFeeTemplate(
    TPricingLibraryBuilder& lib, const QString& bh, const QString& mc, std::initializer_list<TLibFeeItem> items)
{
    TSFDataSet& ds = lib.Library().sdSys();
    TSFRowItem* mb = lib.SubRoot(sdskFymbRoot)->Add(lib.Library().Class(LibClass::FybMb));
    PostLibRow(ds, mb, [&] {
        SetText(mb, "Bh", bh);
        SetText(mb, "Mc", mc);
    });
    // The chain of items that can still take children, outermost first, each with its level.
    std::vector<std::pair<TSFRowItem*, int>> open;
    for (const TLibFeeItem& item : items) {
        // Drops items that are not shallower than the new one. For levels 0, 1, 1, 0 the third
        // item removes the second and hangs under the first; the fourth empties the chain and goes
        // directly below the template.
        while (!open.empty() && open.back().second >= item.Level)
            open.pop_back();
        TSFRowItem* parent = open.empty() ? mb : open.back().first;
        TSFRowItem* row = parent->Add(lib.Library().Class(LibClass::FyXm));
        PostLibRow(ds, row, [&] {
            SetText(row, "Mc", item.Mc);
            SetText(row, "Bds", item.Bds);
            SetText(row, "SmFw", item.SmFw);
            SetText(row, "Bh", item.Bh);
        });
        open.emplace_back(row, item.Level);
    }
    return mb;
}

TSFRowItem* AddLibRateTable(
    TPricingLibraryBuilder& lib, const QString& bh, std::initializer_list<std::pair<QString, double>> rates)
{
    TSFDataSet& ds = lib.Library().sdSys();
    TSFRowItem* flb = lib.SubRoot(sdskFlb)->Add(lib.Library().Class(LibClass::Flb));
    PostLibRow(ds, flb, [&] { SetText(flb, "Bh", bh); });
    // Each rate becomes its own posted row, with the pair's name as its code.
    for (const auto& [name, value] : rates) {
        TSFRowItem* flh = flb->Add(lib.Library().Class(LibClass::Flh));
        PostLibRow(ds, flh, [&, &name = name, value = value] {
            SetText(flh, "Bh", name);
            flh->SetPropAsFloat(flh->GetFieldByName(QStringLiteral("Flz")), value);
        });
    }
    return flb;
}

void SetCategoryCodes(
    TPricingLibraryBuilder& lib, TSFRowItem* category, std::initializer_list<std::pair<const char*, QString>> codes)
{
    // All codes share one edit; columns not named in the list keep their values.
    PostLibRow(lib.Library().sdSys(), category, [&] {
        for (const auto& [name, code] : codes)
            SetText(category, name, code);
    });
}

TSFRowItem* CloneUnitProject(TPricingProjectBuilder& b, TSFRowItem* dxGc, TSFRowItem* source)
{
    TdmlFileData& fd = b.FileData();
    const file_schema::TFields& fs = fd.Fields();
    // Templates are keyed by their code: the copy leaves them out and makes its own below.
    TSFClass* fyMbb = fd.Class(file_schema::ClassId::FyMbb);
    // The hook belongs to the class, not to this call, so the earlier handler is kept and put back
    // on both ways out. Otherwise later clones would also lose their templates.
    const TSSBeforeCloneEvent previous = fyMbb->BeforeClone;
    fyMbb->BeforeClone = [](TSBaseRowItem*, TSBaseRowItem*, TSVariant&) { return false; };
    const int before = dxGc->Count();
    try {
        dxGc->CloneItemFrom(dxGc->Count(), source, false);
    } catch (...) {
        fyMbb->BeforeClone = previous;
        throw;
    }
    fyMbb->BeforeClone = previous;
    // An unchanged count means that nothing was cloned, and the caller gets null.
    if (dxGc->Count() == before)
        return nullptr;
    TSFRowItem* copy = dxGc->GetChildren(dxGc->Count() - 1);
    // Null when the source has no templates; the loop below then does nothing.
    TSFRowItem* settings = source->QueryAggObj(fs.DwGc.FyMb);
    int next = 1000;
    for (int i = 0; settings && i < settings->Count(); ++i) {
        TSFRowItem* mb = settings->GetChildren(i);
        // Tries numbers until a code is free in the file: with C1000 and C1001 taken, the first
        // copy gets C1002. The increment below moves past the code just used.
        while (fd.sdFile().FindObject(QStringLiteral("C%1").arg(next), true))
            ++next;
        const auto& f = fs.FyMbb;
        TSFRowItem* made = b.AddTo(copy, fs.DwGc.FyMb, file_schema::ClassId::FyMbb,
            {{f.Bh, QStringLiteral("C%1").arg(next++)}, {f.Mc, mb->GetPropAsString(f.Mc)},
                {f.SyFw, mb->GetPropAsString(f.SyFw)}, {f.FlList, mb->GetPropAsString(f.FlList)},
                {f.Wh, mb->GetPropAsString(f.Wh)}, {f.GcLb, mb->GetPropAsString(f.GcLb)}});
        // The template row is posted with its new code first, then receives the source template's
        // items.
        TSFRowItemHelper::CopyChildrenFrom(made, mb, true, false);
    }
    return copy;
}
