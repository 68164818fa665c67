// Norm insertion: blank norms, copies of project rows, library norms and user-library norms,
// temporary norms and the equipment-repair rule of library norms.
#include "uDeDataImp.h"

#include "uBizStateScope.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uFlagScope.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "uUserDataHandle.h"
#include "ubizClasses.h"

using file_schema::ClassId;

namespace {

// A null row gives an empty name, so the name comparisons made with it simply fail and the callers
// need no null test of their own.
QString DeInsClassName(const TSFRowItem* row)
{
    return row ? row->ClassDef()->DefName() : QString();
}

// Writes all values within one edit of the row's data set. A null row, a row without a data set or
// a refused edit gives false with nothing written; the callers here do not look at that result, so
// the row then keeps its earlier values. An exception while writing cancels the edit before it
// travels on, so no row stays open for editing.
bool DeInsPost(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds || !ds->Edit(row))
        return false;
    try {
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
    return true;
}

// A library and the reader that copies its rows into the project.
struct TDeInsLibrary {
    std::shared_ptr<TSysDataHandler> Data;
    std::shared_ptr<ISysDataReader> Reader;
};

} // namespace

// Inserts through DoInsertAt and then finishes the new row. A null source gives a blank norm, a
// negative index means the end of the list, and null comes back when the source is of a kind that
// cannot be inserted. Children copied along with a project norm do not come through here but
// through DoInsertAt, so the copy rules run for the top row and not once per child.
TSFRowItem* TDeDataImp::InsertAt(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool flag)
{
    if (!parent)
        return nullptr;
    // The scope object lives until the function returns, so the fill state also covers UpdateSlYz
    // and ApplyCopyRules below, not just the insertion.
    TBizStateScope fill(FFileData, bsDataFill, true);
    TSFRowItem* row = DoInsertAt(parent, source, noChildren, index, true, flag);
    if (!row || row->RowState().Has(rsBlank))
        return row;
    UpdateSlYz(row, false);
    // The copy rules belong to project rows only; rows from a library have no file data handler.
    // The test on source comes first because a null source is a valid request for a blank norm.
    if (fill.Entered && source && TFileDataHandler::FileDataOfRow(source))
        ApplyCopyRules(row);
    return row;
}

// Chooses the way of insertion by where the source lives: no source, a project file, the user
// library, and whatever remains is looked for in the service libraries. It leaves the final steps
// to InsertAt, which is why the recursive copy of children can use it directly.
TSFRowItem* TDeDataImp::DoInsertAt(
    TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool zbClFlag, bool flag)
{
    if (!source)
        return InsertBlankDe(parent, index);
    // The owner can be a project other than FFileData. It is passed on because the fee template of
    // the source has to be looked up in its own project.
    if (TFileDataHandler* owner = TFileDataHandler::FileDataOfRow(source)) {
        const QString name = DeInsClassName(source);
        if (name == QStringLiteral("De"))
            return CopyProjectDe(parent, source, owner, noChildren, index, flag);
        if (name == QStringLiteral("FxGlj") || name == QStringLiteral("Glj") || name == QStringLiteral("GljHz"))
            return CopyProjectGlj(parent, source, noChildren, index, zbClFlag, flag);
        return nullptr;
    }
    // The user library is recognised by its data set object itself, since its rows share class
    // names such as "De" and "Glj" with the other sources.
    if (std::shared_ptr<TUserDataHandler> user = FFileData.UserData();
        user && source->SFOwner() == &user->sdUser())
        return AsFromUser(parent, source, noChildren, index, flag);
    return InsertFromLibrary(parent, source, noChildren, index);
}

// Adds a norm without content; the library readers and FillAsTemp fill it afterwards. It returns
// null if the parent refuses the insertion.
TSFRowItem* TDeDataImp::InsertBlankDe(TSFRowItem* parent, int index)
{
    int at = index;
    // A negative index means behind the last child with content, ahead of trailing blank rows:
    // with children A, B and one blank, the last index is 1 and the norm goes to 2. If no child
    // has content, it goes to the very end.
    if (at < 0) {
        const int last = TSFRowItemHelper::LastNonBlankIndex(parent);
        at = last >= 0 ? last + 1 : parent->Count();
    }
    // An index beyond the end is pulled back, so 9 in a list of 3 children becomes 3.
    at = std::min(at, parent->Count());
    TSFRowItem* row = parent->Insert(at, FFileData.Class(ClassId::De));
    // This rule runs only outside bill mode and only for a norm directly below an Fb row whose
    // GetJfMsOfRow is 2; norms nested in other norms are left out by the class test on the parent.
    if (row && !FFileData.IsQdMode() && GetJfMsOfRow(FFileData, parent) == 2
        && parent->SFClassDef() == FFileData.Class(ClassId::Fb))
        BizApplyOnFieldChange(BizID_FybMb, &FFileData, row, nullptr);
    return row;
}

// Unlike InsertBlankDe, a negative index here means behind every child, trailing blank rows
// included. The row comes back empty and the caller has to fill it.
TSFRowItem* TDeDataImp::NewFxGljAt(TSFRowItem* parent, int index)
{
    const int at = index < 0 ? parent->Count() : std::min(index, parent->Count());
    return parent->Insert(at, FFileData.Class(ClassId::FxGlj));
}

// Clones the norm's own data first and then inserts its children one by one, so that each child
// goes through the copy for its class. The quantity expression is settled last.
TSFRowItem* TDeDataImp::CopyProjectDe(
    TSFRowItem* parent, TSFRowItem* source, TFileDataHandler* owner, bool noChildren, int index, bool flag)
{
    const file_schema::TFields& fs = FFileData.Fields();
    // For a norm from another project, this project's resource builder gets to see the source
    // before any row is cloned from it.
    if (owner != &FFileData && FFileData.GljBuilder())
        FFileData.GljBuilder()->BuildAllGljs(source);
    const int at = index < 0 ? parent->Count() : std::min(index, parent->Count());
    if (parent->CloneItemFrom(at, source, true, {ckAggFields}) <= 0)
        return nullptr;
    // CloneItemFrom reports success as a number, so the new row is fetched by its position.
    // Nothing may be inserted into or removed from the parent between these two steps.
    TSFRowItem* row = parent->GetChildren(at);
    // Where the quantity was typed in, the typed value SrSl is the leading one and Sl is set back
    // to it. This comes before the comparison of Sl with SlExpr further down, which reads the new
    // Sl.
    if (row->GetPropAsBoolean(fs.De.IsSrSl))
        DeInsPost(row, {{fs.De.Sl, TSVariant(row->GetPropAsFloat(fs.De.SrSl))}});
    if (IsFyCalcRow(FFileData, row) && FFileData.FyMbbImp())
        if (TSFRowItem* sourceMb = FindFyMb(*owner, source)) {
            // The binding has to precede CopyFyMbData: it can make the row point to another
            // template, and the copy that follows works from the row.
            if (FFileData.IsGlQdFile())
                if (TSFRowItem* sysDe = FFileData.FindSysDeRow(row); sysDe && !row_field::Text(sysDe, QStringLiteral("GcLx")).isEmpty())
                    BindFyMbByGcLx(row, row_field::Text(sysDe, QStringLiteral("GcLx")));
            FFileData.FyMbbImp()->CopyFyMbData(row, sourceMb);
        }
    if (!noChildren) {
        // The flag is raised just for the copying of the children and falls back at the end of
        // this block, before the quantity expression is worked out.
        platform::TFlagScope importing(FFileData.Importting);
        for (int i = 0; i < source->Count(); ++i) {
            TSFRowItem* child = source->GetChildren(i);
            const QString name = DeInsClassName(child);
            // Children marked as controlled are left behind, and so are children that are neither
            // norms nor analysed resources.
            const bool copy = (name == QStringLiteral("De") && !ReadDeMarks(child).Contains(dmControled))
                || (name == QStringLiteral("FxGlj") && !ReadFxGljMarks(child).Contains(fgmControled));
            // Index -1 appends each child, which keeps the order of the source for resources. The
            // call passes noChildren as false, so nested norms bring their whole subtree.
            if (copy)
                DoInsertAt(row, child, false, -1, false, flag);
        }
    }
    const QString slText = row->GetPropAsString(fs.De.Sl);
    const double sourceDwl = source->GetPropAsFloat(source->GetFieldByName(QStringLiteral("Dwl")));
    // When the expression is merely the quantity written as text, in the source as well as in the
    // copy, it is rewritten as quantity times the source's Dwl. With Sl 5, SlExpr "5" and Dwl 100
    // the copy gets "500". A real formula such as "2*3" differs from the text of Sl and stays as
    // it is.
    if (row->GetPropAsString(fs.De.SlExpr) == slText && sourceDwl > 0
        && source->GetPropAsString(source->GetFieldByName(QStringLiteral("SlExpr")))
            == source->GetPropAsString(source->GetFieldByName(QStringLiteral("Sl"))))
        DeInsPost(row, {{fs.De.SlExpr, TSVariant(platform::FloatToText(row->GetPropAsFloat(fs.De.Sl) * sourceDwl))}});
    // UpdateSlByExpr would have nothing to work from with an empty expression, so such a copy
    // keeps the quantity it was cloned with.
    if (!row->GetPropAsString(fs.De.SlExpr).isEmpty())
        UpdateSlByExpr(row, false);
    return row;
}

// Makes an analysed resource from an analysed resource, a project resource or a resource summary
// row. The content comes from FxGljImp's CloneFrom; if that helper is absent, the new row is still
// returned, but unfilled.
TSFRowItem* TDeDataImp::CopyProjectGlj(
    TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool zbClFlag, bool flag)
{
    const std::shared_ptr<IFxGljDataImp>& fxImp = FFileData.FxGljImp();
    TSFRowItem* row = NewFxGljAt(parent, index);
    if (!row)
        return nullptr;
    const bool isFxGlj = DeInsClassName(source) == QStringLiteral("FxGlj");
    if (fxImp) {
        // Only analysed resources have children to take over, and only one level is copied:
        // children of a child are not visited. The caller's zbClFlag applies to the row itself,
        // while its children get false.
        if (!noChildren && isFxGlj)
            for (int i = 0; i < source->Count(); ++i) {
                TSFRowItem* child = source->GetChildren(i);
                if (DeInsClassName(child) != QStringLiteral("FxGlj"))
                    continue;
                TSFRowItem* copy = row->Add(FFileData.Class(ClassId::FxGlj));
                fxImp->CloneFrom(child, copy, false, flag);
            }
        fxImp->CloneFrom(source, row, zbClFlag, flag);
    }
    if (isFxGlj && IsFyCalcRow(FFileData, row) && FFileData.FyMbbImp())
        if (TFileDataHandler* owner = TFileDataHandler::FileDataOfRow(source))
            if (TSFRowItem* sourceMb = FindFyMb(*owner, source))
                FFileData.FyMbbImp()->CopyFyMbData(row, sourceMb);
    // A resource copied as the child of a norm comes straight from DoInsertAt and never reaches
    // the update in InsertAt, so the update is made here too.
    if (!row->RowState().Has(rsBlank))
        UpdateSlYz(row, false);
    return row;
}

// Tries three readings of the source, depending on its class name: a norm or analysis row, a
// resource, or a guide row that only refers to a norm. In each, the first library that owns the
// source is used and the search ends. Null comes back if no library owns it. Norms that were
// filled then get their fee template and the equipment rule.
TSFRowItem* TDeDataImp::InsertFromLibrary(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index)
{
    const ISysServicePtr& service = FFileData.SysService();
    if (!service)
        return nullptr;
    const TDeInsLibrary de2k {service->GetDe2KData(), FFileData.De2KDataReader()};
    const TDeInsLibrary de16 {service->GetDe16Data(), FFileData.De16DataReader()};
    const TDeInsLibrary gsZb {service->GetGsZbDeData(), FFileData.GsZbDeDataReader()};
    const TDeInsLibrary de18Gl {service->GetDe18GlData(), FFileData.De18GlDataReader()};
    const TDeInsLibrary de22Gl {service->GetDe22GlData(), FFileData.De22GlDataReader()};
    const TDeInsLibrary customYs {service->GetCustomYsDeLib(), FFileData.CustomYsDeDataReader()};
    const TDeInsLibrary customGs {service->GetCustomGsDeLib(), FFileData.CustomGsDeDataReader()};
    const QString name = DeInsClassName(source);
    // A library counts only if both its data and its reader are there; the test order also keeps
    // Owns from being called on an absent library.
    const auto owns = [source](const TDeInsLibrary& lib) { return lib.Data && lib.Reader && lib.Data->Owns(source); };

    TSFRowItem* result = nullptr;
    bool found = false;
    for (const TDeInsLibrary* lib : {&de2k, &de16, &gsZb, &de18Gl, &de22Gl, &customYs, &customGs}) {
        const bool custom = lib == &customYs || lib == &customGs;
        // Analysis rows are accepted from the service's own libraries but not from the two custom
        // ones, where only whole norms qualify.
        const bool isNorm = name == QStringLiteral("De") || (!custom && name == QStringLiteral("DeFx"));
        if (!isNorm || !owns(*lib))
            continue;
        found = true;
        result = InsertBlankDe(parent, index);
        if (!result)
            break;
        if (name == QStringLiteral("De")) {
            // The reader fills the blank norm in place. The default conversions must follow,
            // because they are applied to the norm's content and find their library through the
            // filled norm.
            lib->Reader->ReadRowData(source, result, noChildren);
            ApplyDefZhDeTz(result, source);
        } else {
            // An analysis row stands for what it names: a nested norm is read into the blank
            // norm, a resource replaces it by an analysed resource at its place.
            lib->Reader->ReadAnalysisRowInto(source, result, noChildren);
            // The row may have been replaced by the reader, so result is tested again and can now
            // be an analysed resource. The final steps for norms further down skip such a row,
            // hence its update here.
            if (result && IsFxGlj(result) && !result->RowState().Has(rsBlank))
                UpdateSlYz(result, false);
        }
        break;
    }
    if (!found && name == QStringLiteral("Glj"))
        for (const TDeInsLibrary* lib : {&de2k, &de16, &de18Gl, &de22Gl, &gsZb, &customYs, &customGs}) {
            if (!owns(*lib))
                continue;
            found = true;
            result = NewFxGljAt(parent, index);
            if (result) {
                lib->Reader->ReadRowData(source, result, noChildren);
                if (!result->RowState().Has(rsBlank))
                    UpdateSlYz(result, false);
            }
            break;
        }
    // A guide row holds no norm itself, only the kind and code of one. These are joined into a
    // key, and the norm is read by that key from a norm library. If the library lacks the norm,
    // the caller still gets the unfilled row.
    if (!found && name == QStringLiteral("QdZy"))
        for (const std::shared_ptr<TSysDataHandler>& qdLib : {service->GetQd13Data(), service->GetQd18GlData()}) {
            if (!qdLib || !qdLib->Owns(source))
                continue;
            found = true;
            result = InsertBlankDe(parent, index);
            const QString key = DeGljKindName(TDeGljKind(row_field::Int(source, QStringLiteral("Kind"))))
                + row_field::Text(source, QStringLiteral("DeBh"));
            // The group the guide row sits in (its nearest sub-root row) names the library.
            TSFRowItem* category = source->SFParent();
            while (category && DeInsClassName(category) != QStringLiteral("SubRoot"))
                category = category->SFParent();
            // The category is tested before the file type: Kind 4 leads to de16 even in a file for
            // which IsGlQdFile() holds. Only the other categories depend on the file type.
            const TDeInsLibrary* lib = row_field::Int(category, QStringLiteral("Kind")) == 4 ? &de16
                : FFileData.IsGlQdFile()                                                ? &de18Gl
                                                                                        : &de2k;
            if (result && lib->Data && lib->Reader) {
                // The library row is needed as well as the key, since ApplyDefZhDeTz takes the
                // default conversions from it.
                TSFRowItem* libDe = lib->Data->FindRow(key);
                if (libDe && lib->Reader->Read(key, result))
                    ApplyDefZhDeTz(result, libDe);
            }
            break;
        }
    // Everything below is for filled norms only; resources and norms that stayed blank leave here.
    if (!result || DeInsClassName(result) != QStringLiteral("De") || result->RowState().Has(rsBlank))
        return result;
    if (IsFyCalcRow(FFileData, result))
        if (TSFRowItem* sysDe = FFileData.FindSysDeRow(result))
            if (const QString gcLx = row_field::Text(sysDe, QStringLiteral("GcLx")); !gcLx.isEmpty())
                BindFyMbByGcLx(result, gcLx);
    // The rule examines the norm's children, so it must come after the reading. A norm without
    // children is left unchanged by it.
    HandleAsSbWxDe(result);
    return result;
}

// Applies the conversions that the library norm carries as its defaults. They run in list order,
// and the variable last is handed from one call to the next, so the order must not be changed. A
// library row without that field or without such rows changes nothing.
void TDeDataImp::ApplyDefZhDeTz(TSFRowItem* de, TSFRowItem* libDe)
{
    TSFRowField* defField = libDe ? libDe->GetFieldByName(QStringLiteral("DefZhDeTzMx")) : nullptr;
    TSFRowItem* defs = defField ? libDe->QueryAggObj(defField) : nullptr;
    if (!defs)
        return;
    std::shared_ptr<TSysDataHandler> lib = FFileData.GetDeDB(de);
    TSFRowItem* last = nullptr;
    for (int i = 0; i < defs->Count(); ++i)
        ExecuteZhDeTzMx(de, defs->GetChildren(i), false, lib.get(), last);
}

// Rebuilds a user-library row in the project. A norm is first inserted as the service library's
// norm of the same code, which supplies the base data, and is then overwritten with the user's
// values and children. If there is no such norm, it becomes a temporary one. Resources and
// analysis rows are filled directly as an analysed resource.
TSFRowItem* TDeDataImp::AsFromUser(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool flag)
{
    const file_schema::TFields& fs = FFileData.Fields();
    const QString name = DeInsClassName(source);
    if (name == QStringLiteral("Glj") || name == QStringLiteral("DeFx")) {
        TSFRowItem* row = NewFxGljAt(parent, index);
        if (row && FFileData.FxGljImp())
            FFileData.FxGljImp()->TryFillAsSysGlj(row, source);
        if (row && !row->RowState().Has(rsBlank))
            UpdateSlYz(row, false);
        return row;
    }
    if (name != QStringLiteral("De"))
        return nullptr;
    const TDeMarks userMarks = DeMarkSetOf(source->GetPropAsInt64(source->GetFieldByName(QStringLiteral("Mark"))));
    TSFRowItem* row = nullptr;
    TSFRowItem* sysDe = nullptr;
    // A norm marked dmCustom is not looked up at all, so it becomes a temporary norm even if its
    // code also exists in a service library.
    if (!userMarks.Contains(dmCustom) && FFileData.SysService())
        sysDe = FFileData.SysService()->FindSysDeRowOf(
            TJjGfKind(row_field::Int(source, QStringLiteral("DeGf"))), row_field::Text(source, QStringLiteral("Bh")));
    if (sysDe) {
        row = InsertAt(parent, sysDe, false, index, flag);
        // The library's children go whatever noChildren says, because the composition is the
        // user's to define. With noChildren set, the norm therefore ends up without children.
        while (row && row->Count() > 0)
            TSFRowItemHelper::RemoveFromParent(row->GetChildren(row->Count() - 1));
    }
    if (!row) {
        // Clearing sysDe matters at the end of the method: it is the sign that the row rests on a
        // library norm and can take the user's conversions.
        sysDe = nullptr;
        row = InsertBlankDe(parent, index);
        if (!row)
            return nullptr;
        FillAsTemp(row, row_field::Text(source, QStringLiteral("Bh")));
    }
    // This comes after FillAsTemp, which may have put the parent's unit into the row; the user's
    // own name, unit and marks have the last word. UpdateSlByExpr then needs SlExpr to be posted
    // already.
    DeInsPost(row, {{fs.De.Mc, TSVariant(row_field::Text(source, QStringLiteral("Mc")))},
                       {fs.De.Dw, TSVariant(row_field::Text(source, QStringLiteral("Dw")))},
                       {fs.De.Mark, TSVariant(source->GetPropAsInt64(source->GetFieldByName(QStringLiteral("Mark"))))},
                       {fs.De.JjGf, TSVariant(row_field::Int(source, QStringLiteral("JjGf")))},
                       {fs.De.SlExpr, TSVariant(row_field::Text(source, QStringLiteral("SlExpr")))}});
    UpdateSlByExpr(row, false);
    if (!noChildren)
        for (int i = 0; i < source->Count(); ++i) {
            TSFRowItem* child = source->GetChildren(i);
            const QString childName = DeInsClassName(child);
            if (childName == QStringLiteral("De")) {
                // A nested norm goes through the complete insertion again, including its own
                // search for a library norm and its own children.
                InsertAt(row, child, false, -1, false);
                continue;
            }
            if (childName != QStringLiteral("DeFx") && childName != QStringLiteral("Glj"))
                continue;
            if (!FFileData.FxGljImp())
                continue;
            const bool isGlj = childName == QStringLiteral("Glj");
            TSFRowItem* fx = FFileData.FxGljImp()->Insert(row, row_field::Text(child, QStringLiteral("Bh")), nullptr,
                [child, isGlj](TSFRowItem*, IGljKeyInfoPtr& key, void*) {
                    if (!key)
                        return false;
                    key->SetMc(row_field::Text(child, QStringLiteral("Mc")));
                    key->SetGg(row_field::Text(child, QStringLiteral("Gg")));
                    key->SetDw(row_field::Text(child, QStringLiteral("Dw")));
                    key->SetSrDj(row_field::Float(child, QStringLiteral("Dj")));
                    key->SetZsl(row_field::Float(child, QStringLiteral("Zsl")));
                    const int kind = row_field::Int(child, QStringLiteral("Kind"));
                    // A user row without a kind, stored as 0, is taken as kind 2; other values
                    // pass unchanged.
                    key->SetKind(TDeGljKind(kind == 0 ? 2 : kind));
                    if (isGlj) {
                        key->SetSbKind(TSbKind(row_field::Int(child, QStringLiteral("SbKind"))));
                        key->SetTxZlXs(row_field::Float(child, QStringLiteral("TxZlXs")));
                        key->SetZzClKind(TZzClKind(row_field::Int(child, QStringLiteral("ZzClKind"))));
                    }
                    return true;
                },
                -1);
            if (!fx)
                continue;
            // The two child classes keep their amount in different fields: an analysis row in Hl,
            // a resource row in SlExpr. Both end up in HlExpr.
            if (!isGlj) {
                DeInsPost(fx, {{fs.FxGlj.HlExpr, TSVariant(row_field::Text(child, QStringLiteral("Hl")))}});
            } else if (const QString expr = row_field::Text(child, QStringLiteral("SlExpr")); !expr.isEmpty()) {
                // A plain number such as "12.5", or a formula whose stored Sl is not 0, becomes
                // the amount expression alone. A formula such as "3*4" whose Sl is 0 is
                // additionally marked with IsSrSl. An empty expression leaves HlExpr as the
                // insertion set it.
                bool plain = false;
                expr.toDouble(&plain);
                if (row_field::Float(child, QStringLiteral("Sl")) != 0 || plain)
                    DeInsPost(fx, {{fs.FxGlj.HlExpr, TSVariant(expr)}});
                else
                    DeInsPost(fx, {{fs.FxGlj.HlExpr, TSVariant(expr)}, {fs.FxGlj.IsSrSl, TSVariant(true)}});
            }
            UpdateSlByExpr(fx, false);
        }
    if (sysDe)
        CopyUserConversions(row, source, userMarks);
    return row;
}

// Takes over two kinds of conversion rows, each only if the norm's Bj text has the matching
// letter: 'z' for ZjHs, 'x' for HsXs. The second also needs the user's norm to be marked dmZmXs.
// The business rule fires only when rows were really copied.
void TDeDataImp::CopyUserConversions(TSFRowItem* de, TSFRowItem* userDe, const TDeMarks& userMarks)
{
    const file_schema::TFields& fs = FFileData.Fields();
    const QString bj = de->GetPropAsString(fs.De.Bj);
    // The user's rows replace what the norm holds, so that no conversion applies twice.
    auto copyAgg = [&](const QString& name, TSFRowField* target) {
        TSFRowField* field = userDe->GetFieldByName(name);
        TSFRowItem* from = field ? userDe->QueryAggObj(field) : nullptr;
        // With no user rows, the norm keeps the rows it already has, and the false result stops
        // the rule from being applied.
        if (!from || from->Count() == 0)
            return false;
        TSFRowItem* agg = de->GetAggObj(target);
        while (agg->Count() > 0)
            agg->DeleteItem(agg->Count() - 1);
        for (int i = 0; i < from->Count(); ++i)
            agg->CloneItemFrom(agg->Count(), from->GetChildren(i), true);
        return true;
    };
    if (bj.contains(u'z') && copyAgg(QStringLiteral("ZjHs"), fs.De.ZjHs))
        BizApplyOnFieldChange(BizID_ZjHs, &FFileData, de, nullptr);
    if (bj.contains(u'x') && userMarks.Contains(dmZmXs) && copyAgg(QStringLiteral("HsXs"), fs.De.HsXs))
        BizApplyOnFieldChange(BizID_ZmXs, &FFileData, de, nullptr);
}

// Turns an existing norm into a temporary one by setting its kind, its kind name and the given
// code. Rows that are not norms are left alone.
void TDeDataImp::FillAsTemp(TSFRowItem* deRow, const QString& tempBh)
{
    if (!IsDe(deRow))
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* parent = deRow->SFParent();
    TSFRowField* parentDw = parent ? parent->GetFieldByName(QStringLiteral("Dw")) : nullptr;
    // The unit comes from the parent, except below an Fb row or a parent without a Dw field, where
    // the norm keeps its own.
    const bool takeDw = parent && parent->SFClassDef() != FFileData.Class(ClassId::Fb) && parentDw;
    TSFDataSet* ds = deRow->SFOwner();
    if (!ds || !ds->Edit(deRow))
        return;
    try {
        deRow->SetPropAsString(fs.De.Lb, DeGljKindName(dgkLs));
        deRow->SetPropAsString(fs.De.Bh, tempBh);
        deRow->SetPropAsInteger(fs.De.Kind, int(dgkLs));
        if (takeDw)
            deRow->SetPropAsString(fs.De.Dw, parent->GetPropAsString(parentDw));
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
    UpdateSlYz(deRow, false);
}

// Completes a norm whose Bj contains 'g': if it has children measured in "%" and none of those is
// of kind dgkSb, it gets a resource of that kind, named after the norm, in its unit and with the
// amount 1.
void TDeDataImp::HandleAsSbWxDe(TSFRowItem* de)
{
    if (!IsDe(de) || de->RowState().Has(rsBlank))
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    if (!de->GetPropAsString(fs.De.Bj).contains(u'g'))
        return;
    bool hasPercent = false;
    for (int i = 0; i < de->Count(); ++i) {
        TSFRowItem* child = de->GetChildren(i);
        if (!IsFxGlj(child) || child->GetPropAsString(fs.FxGlj.Dw) != QStringLiteral("%"))
            continue;
        hasPercent = true;
        if (child->GetPropAsInteger(fs.FxGlj.Kind) == int(dgkSb))
            return;
    }
    const std::shared_ptr<IGljBuilder>& builder = FFileData.GljBuilder();
    if (!hasPercent || !builder)
        return;
    IGljKeyInfoPtr key;
    if (!builder->BuildKeyInfo(key) || !key)
        return;
    key->SetMc(de->GetPropAsString(fs.De.Mc));
    key->SetDw(de->GetPropAsString(fs.De.Dw));
    key->SetKind(dgkSb);
    key->SetSbKind(TSbKind(3));
    TSFRowItem* glj = builder->Find(*key);
    // An equal resource of the project is reused. A new code is drawn from the builder only if
    // there is none, so that no code is used up needlessly.
    if (!glj) {
        key->SetOrigBh(builder->BuildBcClBh());
        glj = builder->FindAndBuild(*key, false, false);
    }
    if (!glj)
        return;
    TSFRowItem* fx = de->Add(FFileData.Class(ClassId::FxGlj));
    DeInsPost(fx, {{fs.FxGlj.Bh, TSVariant(glj->GetPropAsString(fs.Glj.Bh))}, {fs.FxGlj.Kind, TSVariant(int(dgkSb))},
                      {fs.FxGlj.HlExpr, TSVariant(QStringLiteral("1"))}, {fs.FxGlj.Hl, TSVariant(1.0)},
                      {fs.FxGlj.SrSl, TSVariant(1.0)}, {fs.FxGlj.IsSrSl, TSVariant(true)}});
}

// Makes the row use a fee template whose GcLb starts with gcLx. It keeps the current template if
// that fits, else takes a fitting one from the same group, else adds a new one. The row is
// switched by writing MbKey in its Fyb row, so the former template stays as it was for other rows.
void TDeDataImp::BindFyMbByGcLx(TSFRowItem* row, const QString& gcLx)
{
    TSFRowItem* mb = FindFyMb(FFileData, row);
    if (!mb || gcLx.isEmpty())
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    if (mb->GetPropAsString(fs.FyMbb.GcLb).startsWith(gcLx))
        return;
    TSFRowItem* fyb = GetFybOfRow(FFileData, row);
    TSFRowItem* group = mb->SFParent();
    if (!group || !fyb)
        return;
    auto* best = static_cast<TSFRowItem*>(TSFRowItemHelper::FindMatchestChild(group, {fs.FyMbb.GcLb, fs.FyMbb.SyFw},
        {TSVariant(gcLx), TSVariant(QStringLiteral("default"))}, false, 0));
    // The search returns the closest child, which need not match the wanted type, so the prefix is
    // tested again.
    if (best && best->GetPropAsString(fs.FyMbb.GcLb).startsWith(gcLx)) {
        DeInsPost(fyb, {{fs.Fyb.MbKey, TSVariant(best->GetKey())}});
        return;
    }
    const int kind = IsDe(row) ? row->GetPropAsInteger(fs.De.Kind) : int(GetGcKindOfRow(FFileData, row));
    const std::shared_ptr<ISysDataReader>& reader = FFileData.IsQdMode() ? FFileData.QdDataReader() : FFileData.DeDataReader();
    if (!reader || !FFileData.FyMbbImp())
        return;
    // The template name is the project group's.
    const QString gcMb = FFileData.QtGc() ? FFileData.QtGc()->GetPropAsString(fs.QtGc.GcMb) : QString();
    TSFRowItem* rate = reader->FindMatchedFyMbFlRow(TDeGljKind(kind), gcMb, mb->GetPropAsString(fs.FyMbb.Wh), gcLx);
    // Without matching rates no template is added and the row keeps its present one.
    if (!rate)
        return;
    TSFRowItem* added = group->Add(FFileData.Class(ClassId::FyMbb));
    // The new template starts as a copy of the current one, which brings along the old GcLb. The
    // new type is therefore set only afterwards, and the rates are loaded on top of that.
    TSFRowItemHelper::AssignFieldsExcept(added, mb, {fs.FyMbb.Bh, fs.FyMbb.SyFw}, false, false);
    DeInsPost(added, {{fs.FyMbb.GcLb, TSVariant(gcLx)}});
    FFileData.FyMbbImp()->LoadFromMbFl(added, rate, 0, 2);
    DeInsPost(fyb, {{fs.Fyb.MbKey, TSVariant(added->GetKey())}});
}
