// The project-group business object.
#include "uQtGcDataImp.h"

#include "uBizDataRegistry.h"
#include "uBizStateScope.h"
#include "uDxGcDataImp.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFyMbMatcher.h"
#include "uListHelpers.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

using file_schema::ClassId;
using namespace gc_levels;

namespace qtgc_imp {

// Walks the group's direct children in row order and leaves out rows the file data reports as
// removed. With no group row the loop condition fails at once, so callers get an empty list and
// not a crash. The list holds plain row pointers taken at call time, so a single project added
// later is not in it.
QList<TSFRowItem*> SingleProjects(TFileDataHandler& fd)
{
    QList<TSFRowItem*> rows;
    TSFRowItem* qtGc = fd.QtGc();
    TSFClass* cls = fd.Class(ClassId::DxGc);
    for (int i = 0; qtGc && i < qtGc->Count(); ++i)
        if (qtGc->GetChildren(i)->SFClassDef() == cls && !fd.HasRemoved(qtGc->GetChildren(i)))
            rows << qtGc->GetChildren(i);
    return rows;
}

bool HasTemplates(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    return FirstTemplate(fd, gcRow) != nullptr;
}

// Gives the per-row factor the shape `SumChildren` takes, so the totals below weigh a single
// project by the same count that `CopiesOf` returns to other callers.
double Copies(TFileDataHandler& fd, TSFRowItem* dxGc)
{
    return TQtGcDataImp::CopiesOf(fd, dxGc);
}
} // namespace qtgc_imp

using namespace qtgc_imp;

TQtGcDataImp::TQtGcDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    HookEvents();
    HookTotals();
}

double TQtGcDataImp::CopiesOf(TFileDataHandler& fd, TSFRowItem* dxGc)
{
    // Fys is stored unsigned; a count written as negative reads back above the 32-bit sign.
    const int64_t n = dxGc ? dxGc->GetPropAsInt64(fd.Fields().DxGc.Fys) : 0;
    // The upper bound catches counts written as negative: -1 reads back as 4294967295, above
    // 2147483647, and yields 1. A null row and a stored 0 also yield 1, while 3 yields 3.0, so a
    // single project can't drop out of the totals through its count.
    return n > 0 && n <= 0x7fffffff ? double(n) : 1.0;
}

// Both handlers capture the file data pointer and not this object, so what they depend on is the
// lifetime of the handler.
void TQtGcDataImp::HookEvents()
{
    TSFClass* cls = FFileData.Class(ClassId::QtGc);
    TFileDataHandler* fd = &FFileData;
    // The key is filled just before the row is stored, and only when it is empty, so a key set
    // earlier survives later posts.
    cls->BeforePost = [fd](TSFRowItem* row, TSFPostStatus) {
        TSFRowField* key = fd->Fields().QtGc.Key;
        if (key && row->GetPropAsString(key).isEmpty())
            row->SetPropAsString(key, QStringLiteral("#GC"));
    };
    cls->OnBuildKey = [fd](TSFRowItem* row, const QString& key) { return BuildGcKey(*fd, row, key); };
}

// Installs calculated totals that are worked out from the rows when read. Nothing is cached here,
// so a change in a single project needs no update of the group row by this class.
void TQtGcDataImp::HookTotals()
{
    TFileDataHandler* fd = &FFileData;
    const auto& f = fd->Fields().QtGc;
    const auto& d = fd->Fields().DxGc;
    const int dx = int(ClassId::DxGc);
    // A null field is skipped, so a total that has no field gets no handler and the remaining ones
    // are still bound.
    auto bind = [](TSFRowField* field, TSFCalcFieldEvent handler) {
        if (field)
            field->OnCalcField = std::move(handler);
    };
    // Describes one total: `Single` is summed over the single projects, `Own` is a field of the
    // group row added once, and `QtXmField` names a field summed over the group's own other items.
    // A null `Own` or `QtXmField` leaves that term out.
    struct TSum {
        TSFRowField* Total;
        TSFRowField* Own;
        TSFRowField* Single;
        const char* QtXmField;
    };
    const TSum sums[] = {
        {f.RgfHj, f.Rgf, d.RgfHj, nullptr},
        {f.ClfHj, f.Clf, d.ClfHj, nullptr},
        {f.JxfHj, f.Jxf, d.JxfHj, nullptr},
        {f.YlBxfHj, nullptr, d.YlBxfHj, nullptr},
        {f.SyBxfHj, nullptr, d.SyBxfHj, nullptr},
        {f.YlBxf_Hj, nullptr, d.YlBxf_Hj, nullptr},
        {f.GsBxfHj, nullptr, d.GsBxfHj, nullptr},
        {f.ZgjHj, nullptr, d.ZgjHj, nullptr},
        {f.QdHj_NoZgjHj, nullptr, d.QdHj_NoZgjHj, nullptr},
        {f.JrgHj, nullptr, d.JrgHj, "Jrg"},
        {f.ZlJeHj, nullptr, d.ZlJeHj, "ZlJe"},
    };
    // `s` is captured by value because the table is a local array: the handlers run long after
    // this method returns, and a reference would dangle.
    for (const TSum& s : sums)
        bind(s.Total, [fd, s](TSFRowItem* row, TSFRowField*) {
            // For `RgfHj`, single projects of 100 with 2 copies and 50 with no count, plus an own
            // `Rgf` of 10, give 2*100 + 50 + 10 = 260. The group's own terms are added after the
            // sum, so copies do not multiply them.
            double value = SumChildren(*fd, row, dx, s.Single, &Copies);
            if (s.Own)
                value += row->GetPropAsFloat(s.Own);
            if (s.QtXmField)
                value += AggFloat(row, QStringLiteral("QtXm"), QString::fromLatin1(s.QtXmField));
            return TSVariant(value);
        });
    // Outside bill mode the value is 0. In bill mode it comes from the group's own measures and
    // other items; the single projects are not added.
    bind(f.GlfLr, [fd](TSFRowItem* row, TSFRowField*) {
        if (!fd->IsQdMode())
            return TSVariant(0.0);
        return TSVariant(AggFloat(row, QStringLiteral("Cs"), QStringLiteral("GlfLr"))
            + AggFloat(row, QStringLiteral("QtXm"), QStringLiteral("GlfLr")));
    });
    // `f` and `d` are references here, but listing them in the capture stores copies of the field
    // structs in the handler, so it does not rely on this method's locals.
    bind(f.GfFyHj_, [fd, f, d](TSFRowItem* row, TSFRowField*) {
        return TSVariant(GfFyTotal(*fd, row, SumChildren(*fd, row, dx, d.GfFyHj_, &Copies), f.GfFyHj));
    });
}

bool TQtGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    // The field is looked up by name because the row need not be the group row. A null row, a
    // missing field or a failed write returns false before the sync, so bills are synchronised
    // only once the new kind is on the row.
    TSFRowField* field = row ? row->GetFieldByName(QStringLiteral("ZtbKind")) : nullptr;
    if (!field || !SetGcFields(row, {{field, TSVariant(kind)}}))
        return false;
    FFileData.FbImp()->SyncDataWithGc(row, nullptr);
    return true;
}

// ---- library defaults

QString TQtGcDataImp::GetDefDeFl()
{
    // Under the two listed bill standards the library name is fixed by the code and the group's
    // `MbFl` is ignored. Any other standard returns `MbFl`, or an empty string when there is no
    // group row.
    switch (FFileData.JjGf()) {
    case jgk13Qd:
        return FFileData.DeGf() == jgk16De ? QStringLiteral("上海2016预算定额") : QStringLiteral("上海2000预算定额");
    case jgk18GlQd:
        return QStringLiteral("2018全国公路清单");
    default: {
        TSFRowItem* qtGc = FFileData.QtGc();
        return qtGc ? qtGc->GetPropAsString(FFileData.Fields().QtGc.MbFl) : QString();
    }
    }
}

bool TQtGcDataImp::IsDefGsDeFl()
{
    const TFileWorkKind kind = FFileData.WorkKind();
    TSFRowItem* qtGc = FFileData.QtGc();
    if ((kind != fwkYs && kind != fwkGs) || !qtGc)
        return false;
    // The comparison is exact, so a renamed library stops counting as a default one until its name
    // is changed here too.
    const QString mbFl = qtGc->GetPropAsString(FFileData.Fields().QtGc.MbFl);
    return mbFl == QStringLiteral("上海2010概算定额") || mbFl == QStringLiteral("上海2020概算定额");
}

void TQtGcDataImp::InitQdGf(int qdGf)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return;
    const auto& f = FFileData.Fields().QtGc;
    // Codes 1, 2, 3 and 15 select the first library and any other code the second: 15 stores 水务招标,
    // 4 stores 上海2013清单. The code and the library go out in one write, so they stay a matching
    // pair.
    const bool waterWorks = qdGf == 1 || qdGf == 2 || qdGf == 3 || qdGf == 15;
    SetGcFields(qtGc, {{f.QdGf, TSVariant(qdGf)},
                          {f.MbFl, waterWorks ? QStringLiteral("水务招标") : QStringLiteral("上海2013清单")}});
}

// ---- defaults from the single projects

void TQtGcDataImp::ResetGcDataByDxGc(bool resetFyb)
{
    // Picks one single project as the model and copies from it what the group has not set yet. It
    // does nothing without a group row or without single projects.
    TFileDataHandler& fd = FFileData;
    TSFRowItem* qtGc = fd.QtGc();
    const QList<TSFRowItem*> rows = SingleProjects(fd);
    if (!qtGc || rows.isEmpty())
        return;
    const auto& f = fd.Fields().QtGc;
    const auto& d = fd.Fields().DxGc;
    const bool qdMode = fd.IsQdMode();
    TSFRowItem* s = nullptr;
    // A search for the model only makes sense in bill mode with at least two candidates; otherwise
    // the first single project is used.
    if (qdMode && rows.size() >= 2) {
        const int z = qtGc->GetPropAsInteger(f.ZtbKind);
        const int q = qtGc->GetPropAsInteger(f.QdKind);
        auto first = [&rows](TSFRowField* field, int value) -> TSFRowItem* {
            for (TSFRowItem* r : rows)
                if (r->GetPropAsInteger(field) == value)
                    return r;
            return nullptr;
        };
        // `QdKind` has priority over `ZtbKind`. With q = 3 and z = 2 the first project of `QdKind`
        // 3 wins, and if there is none, the first of `ZtbKind` 2. With q = 0 and z = 2 only
        // `ZtbKind` is tried, and with both 0 nothing is searched.
        if (q < 1)
            s = z < 1 ? nullptr : first(d.ZtbKind, z);
        else {
            s = first(d.QdKind, q);
            if (!s && z > 0)
                s = first(d.ZtbKind, z);
        }
    }
    // From here `s` is not null, because an empty list has already returned.
    if (!s)
        s = rows.first();
    // Zero counts as not set, so a value already present on the group is kept. These writes must
    // follow the choice of `s`, which reads the same two fields from the group.
    auto takeIfZero = [&](TSFRowField* field, TSFRowField* from) {
        if (qtGc->GetPropAsInteger(field) == 0)
            SetGcFields(qtGc, {{field, s->GetPropValue(from)}});
    };
    if (qdMode) {
        takeIfZero(f.ZtbKind, d.ZtbKind);
        takeIfZero(f.QdKind, d.QdKind);
    }
    takeIfZero(f.Kind, d.Kind);
    if (qtGc->GetPropAsString(f.GcLx).isEmpty())
        SetGcFields(qtGc, {{f.GcLx, s->GetPropValue(d.GcLx)}});
    // Rates are copied only on request, under this one standard, and when the model has a template
    // to copy from.
    if (fd.JjGf() == jgk13Qd && resetFyb && HasTemplates(fd, s))
        fd.FybImp()->CopyRates(s->QueryAggObj(d.FyMb), qtGc->GetAggObj(f.FyMb));
}

TSFRowItem* TQtGcDataImp::FindMatchedSysFyMbFl(const QString& defWh)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    // The leading `::` is needed: inside the class the member of the same name hides the free
    // function, and its parameter list does not fit this call.
    return qtGc ? ::FindMatchedSysFyMbFl(FFileData, qtGc, defWh) : nullptr;
}

void TQtGcDataImp::LoadFyMbData()
{
    // A category is found only when there is a group row, so `QtGc()` can be passed on without
    // another test.
    if (TSFRowItem* category = FindMatchedSysFyMbFl(QString()))
        FFileData.FybImp()->ReloadQdGcFyMb(FFileData.QtGc(), category, true);
}

// ---- copies

void TQtGcDataImp::CopyDataFrom(TSFRowItem* srcQtGcRow, bool ignoreChildren)
{
    TFileDataHandler* src = srcQtGcRow ? TFileDataHandler::FileDataOfRow(srcQtGcRow) : nullptr;
    TSFRowItem* qtGc = FFileData.QtGc();
    // The order of the tests matters: `src` is null whenever the source row is null, so testing it
    // first keeps the later terms from using a null pointer.
    if (!src || !src->sdFile().Active() || srcQtGcRow->Deleted()
        || srcQtGcRow->SFClassDef() != src->Class(ClassId::QtGc) || !qtGc)
        AssertFailed("uQtGcDataImp", __LINE__);
    TFileDataHandler& fd = FFileData;
    const auto& f = fd.Fields().QtGc;
    // `f` addresses this project's fields and `sf` those of the source project; they must not be
    // mixed when the two rows are read and written.
    const auto& sf = src->Fields().QtGc;
    // The fill state lasts until the method returns, so it also covers the copying of the single
    // projects further down.
    TBizStateScope fill(fd, bsDataFill);
    // The file keeps its own work kind: a bid file stays a bid file whatever the source is.
    TSFRowItemHelper::AssignFieldsExcept(qtGc, srcQtGcRow, {f.WorkKind}, false, false);
    const bool glQd = fd.JjGf() == jgk18GlQd;
    if (!glQd)
        if (TSFRowItem* srcMb = srcQtGcRow->QueryAggObj(sf.FyMb)) {
            // Under this standard the group's templates stay and only their rates are taken over.
            // Under the others the list is emptied first, so the source templates replace the
            // present ones and do not pile up behind them.
            if (fd.JjGf() == jgk13Qd)
                fd.FybImp()->CopyRates(srcMb, qtGc->GetAggObj(f.FyMb));
            else {
                qtGc->ClearAggObj(qtGc->GetAggObj(f.FyMb));
                TSFRowItemHelper::CopyChildrenFrom(qtGc->GetAggObj(f.FyMb), srcMb, true, false);
            }
        }
    if (fd.IsQdMode()) {
        // Road-works bill files copy only their other items, and only in the special tender
        // versions; the others copy the measures and then the other items.
        if (!glQd)
            CopyMeasuresAndOtherItems(fd, qtGc, srcQtGcRow, f.Cs, f.QtXm);
        else if (IsGlQdZtbVer(fd))
            CopyMeasuresAndOtherItems(fd, qtGc, srcQtGcRow, nullptr, f.QtXm);
    }
    if (ignoreChildren)
        return;
    QList<TSFRowItem*> candidates;
    TSFClass* srcDx = src->Class(ClassId::DxGc);
    for (int i = 0; i < srcQtGcRow->Count(); ++i)
        if (srcQtGcRow->GetChildren(i)->SFClassDef() == srcDx)
            candidates << srcQtGcRow->GetChildren(i);
    IDxGcDataImp* dxImp = fd.DxGcImp().get();
    // Such files keep their own single projects and only receive data into them, while other files
    // get new single projects from the source.
    if (IsTbOrDeFile(fd)) {
        TSFRowField* mc = fd.Fields().DxGc.Mc;
        TSFRowField* srcMc = src->Fields().DxGc.Mc;
        // Matching is greedy in row order and uses a source project once. If A and B both resemble
        // X most, A takes X and B gets the best of the rest, however poor. Projects left when the
        // candidates run out stay as they are.
        for (TSFRowItem* dx : SingleProjects(fd)) {
            if (candidates.isEmpty())
                break;
            // The most similar name wins; there is no threshold.
            const QString name = dx->GetPropAsString(mc);
            int best = 0;
            double bestScore = -1;
            for (int i = 0; i < candidates.size(); ++i) {
                const double score = TextSimilarity(name, candidates[i]->GetPropAsString(srcMc), false);
                // The strict comparison gives a tie to the earlier candidate, and the start value
                // of -1 lets a score of 0 still be chosen.
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                }
            }
            dxImp->CopyDataFrom(dx, candidates.takeAt(best), false);
        }
        return;
    }
    for (TSFRowItem* dx : candidates)
        dxImp->CopyAt(dx, -1, false);
}

// ---- whole-single-project mode

void TQtGcDataImp::OpenZtDxData()
{
    // Runs in a fixed order: show the mode, make sure the needed lists have a row, settle the
    // group's templates, point the fee table at the first one, then load the single projects.
    TFileDataHandler& fd = FFileData;
    TSFRowItem* qtGc = fd.QtGc();
    if (!qtGc)
        return;
    const auto& f = fd.Fields().QtGc;
    SetGcFields(qtGc, {{f.ZtDx_Visible, TSVariant(true)}});
    EnsureAggWithRow(fd, qtGc, f.SqBc, int(ClassId::SqShBcXm));
    EnsureAggWithRow(fd, qtGc, f.ShBc, int(ClassId::SqShBcXm));
    EnsureAggWithRow(fd, qtGc, f.Cs, int(ClassId::DeCsXm));
    TSFRowItem* list = qtGc->GetAggObj(f.FyMb);
    TSFRowItem* first = FirstTemplate(fd, qtGc);
    bool reloaded = false;
    if (!first || IsFyXmListBlank(fd, first)) {
        qtGc->ClearAggObj(list);
        fd.FyMbbImp()->LoadGcFyMb(qtGc->GetAggObj(f.FyMb), QStringLiteral("#FybMB1079"));
        reloaded = true;
        // The earlier pointer referred to a row of the list just emptied, so the first template
        // has to be looked up again. It can still be null, hence the test before `MbKey` is
        // written.
        first = FirstTemplate(fd, qtGc);
    }
    if (first && f.Fyb->Active())
        SetGcFields(qtGc->GetAggObj(f.Fyb), {{fd.Fields().Fyb.MbKey, first->GetPropValue(fd.Fields().FyMbb.Bh)}});
    for (TSFRowItem* dx : SingleProjects(fd))
        fd.DxGcImp()->LoadDxGcZtData(dx, reloaded);
    // The tax rate is fetched again only when the templates were replaced; otherwise the rates on
    // the existing ones are left alone. The single projects are loaded before this because their
    // rates are loaded here too.
    if (reloaded)
        LoadGcSjFlzFromChild();
}

void TQtGcDataImp::CloseZtDxData()
{
    TFileDataHandler& fd = FFileData;
    TSFRowItem* qtGc = fd.QtGc();
    if (!qtGc)
        return;
    SetGcFields(qtGc, {{fd.Fields().QtGc.ZtDx_Visible, TSVariant(false)}});
    QList<TSFRowItem*> rows = SingleProjects(fd);
    // The group row joins the list so that one loop clears `MbKey` on it and on its single
    // projects. The rows and templates that opening the mode created are kept.
    rows.prepend(qtGc);
    for (TSFRowItem* row : rows)
        if (TSFRowItem* fyb = row->QueryAggObjByName(QStringLiteral("Fyb")))
            SetGcFields(fyb, {{fd.Fields().Fyb.MbKey, QString()}});
}

void TQtGcDataImp::LoadGcSjFlzFromChild()
{
    TFileDataHandler& fd = FFileData;
    const QList<TSFRowItem*> rows = SingleProjects(fd);
    if (rows.isEmpty())
        return;
    TSFRowItem* a = rows.first();
    TSFClass* dw = fd.Class(ClassId::DwGc);
    // The rate is read from the first unit project of the first single project, or from the single
    // project itself when it has none. The `break` is essential: `a` is reassigned inside the loop
    // whose condition uses it, so going on would walk the unit project's children.
    for (int i = 0; i < a->Count(); ++i)
        if (a->GetChildren(i)->SFClassDef() == dw) {
            a = a->GetChildren(i);
            break;
        }
    TSFRowItem* tpl = FirstTemplate(fd, fd.QtGc());
    if (!tpl)
        return;
    ApplyTaxRate(fd, tpl, GetFlOfRow(fd, a, QStringLiteral("F5")));
    for (TSFRowItem* dx : rows)
        fd.DxGcImp()->LoadGcSjFlz(dx);
}

// ---- settings

void TQtGcDataImp::SetGljJpFx(bool value)
{
    TFileDataHandler& fd = FFileData;
    TSFRowField* jpFx = fd.Fields().Glj.JpFx;
    TSFClass* glj = fd.Class(ClassId::Glj);
    // The lambda calls itself, which is why it is a named `std::function` and not `auto`. The flag
    // of each resource row is reset to 0 whether `value` is true or false, since only the group
    // row stores the new setting.
    std::function<void(TSFRowItem*)> clear = [&](TSFRowItem* parent) {
        for (int i = 0; parent && i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            if (row->SFClassDef() == glj)
                SetGcFields(row, {{jpFx, TSVariant(0)}});
            clear(row);
        }
    };
    clear(fd.GljRoot());
    TSFRowItem* qtGc = fd.QtGc();
    if (!qtGc)
        return;
    SetGcFields(qtGc, {{fd.Fields().QtGc.JpFx, TSVariant(value)}});
    // The recalculation is dispatched last, so it starts with the row flags cleared and the group
    // setting stored.
    fd.sdFile().Tasks().DispatchCalc(qtGc, 0, ctcDefault);
}

void TQtGcDataImp::ResetQdGclJdz(int maxDigit)
{
    TFileDataHandler& fd = FFileData;
    TSFRowItem* qtGc = fd.QtGc();
    if (!qtGc)
        return;
    const auto& j = fd.Fields().GclDwJd;
    TSFRowItem* a = qtGc->GetAggObj(fd.Fields().QtGc.QdGclJd);
    SetGcFields(a, {{j.IsUsed, TSVariant(true)}, {j.Jdz, TSVariant(maxDigit)}});
    for (int i = a->Count() - 1; i >= 0; --i) {
        TSFRowItem* row = a->GetChildren(i);
        // Lowers precisions but does not raise them: with `maxDigit` 3 a row of 5 becomes 3 and a
        // row of 2 stays 2.
        if (row->GetPropAsInteger(j.Jdz) > maxDigit)
            SetGcFields(row, {{j.Jdz, TSVariant(maxDigit)}});
    }
}

// ---- registration

void biz_data::RegisterQtGcDataImps(TFileDataImpRegistry& registry, bool install)
{
    using enum TFileDataSlot;
    if (!install) {
        registry.UnRegister(QtGc);
        return;
    }
    // The factory builds a separate object for the file data it is given, and the constructor
    // hooks that project's tables.
    registry.Register<QtGc>([](TFileDataHandler& fd) { return std::make_shared<TQtGcDataImp>(fd); });
}
