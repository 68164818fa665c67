// The project builder of the pricing tests.
#include "uPricingProjectBuilder.h"

#include <stdexcept>

using file_schema::ClassId;

namespace {

// Throws instead of returning null, so a fixture that cannot be built stops the test at the call
// that failed. Since it never returns, callers may use the checked pointer straight after the
// test.
[[noreturn]] void BuilderFailed(const char* what)
{
    throw std::runtime_error(std::string("pricing project builder: ") + what);
}

// Compares class definitions and answers the first direct child that matches; deeper rows are not
// searched. A null parent gives null, so the result of another lookup can be passed in unchecked.
TSFRowItem* ChildOf(TdmlFileData& fileData, TSFRowItem* parent, ClassId id)
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i)
        if (parent->GetChildren(i)->SFClassDef() == fileData.Class(id))
            return parent->GetChildren(i);
    return nullptr;
}

} // namespace

// Keeps a reference to the file data, which therefore has to outlive the builder. The task flag is
// read in the initializer list, before the body overwrites it, so the destructor can put the
// earlier value back.
TPricingProjectBuilder::TPricingProjectBuilder(TdmlFileData& fileData)
    : FFileData(fileData)
    , FTasksWereDisabled(fileData.sdFile().Tasks().DisableTask())
{
    // Checked before the flag is changed: a constructor that throws runs no destructor, so nothing
    // would restore the flag afterwards.
    if (!QtGc())
        BuilderFailed("the project has no project group");
    fileData.sdFile().Tasks().SetDisableTask(true);
}

TPricingProjectBuilder::~TPricingProjectBuilder()
{
    // Restores the saved value, not simply false. With two nested builders on one file the inner
    // one saved true and puts true back, so tasks stay disabled until the outer one ends.
    FFileData.sdFile().Tasks().SetDisableTask(FTasksWereDisabled);
}

// Static because the constructor already demands a project group: call this first, then construct
// the builder. After a call with withGroup false the constructor throws until a group has been
// added.
void TPricingProjectBuilder::OpenBareModule(TdmlFileData& fileData, bool withGroup)
{
    TSFDataSet& ds = fileData.sdFile();
    ds.Options.Include(sfoMemory);
    ds.Open();
    ds.SetDefaultAggFieldClass(fileData.Class(ClassId::Universal));
    TSFRowItem* root = ds.CreateRoot(fileData.Class(ClassId::Root));
    ds.AddUtilityRow(fileData.Class(ClassId::Utility));
    ds.AddUtilityRow(fileData.Class(ClassId::Utility));
    TSFRowItem* dataRoot = root->Add(fileData.Class(ClassId::DataRoot));
    if (!dataRoot)
        BuilderFailed("no data root");
    if (!withGroup)
        return;
    // The order of this list matters, because QtGc() and GljRoot() find these rows by position:
    // the first becomes child 0 and the second child 1.
    for (ClassId id : {ClassId::QtGc, ClassId::GljLb}) {
        TSFRowItem* row = dataRoot->Add(fileData.Class(id));
        // An edit and post without values turns the freshly added row into a posted one. Any
        // non-zero result of Post counts as failure.
        if (!row || !ds.Edit(row) || ds.Post() != 0)
            BuilderFailed("the project group could not be made");
    }
}

// Goes by position and does not look at the class, so nothing may be inserted ahead of the group.
// Answers null when the data root is missing or empty.
TSFRowItem* TPricingProjectBuilder::QtGc() const
{
    TSFRowItem* dataRoot = FFileData.DataRoot();
    return dataRoot && dataRoot->Count() > 0 ? dataRoot->GetChildren(0) : nullptr;
}

TSFRowItem* TPricingProjectBuilder::GljRoot() const
{
    TSFRowItem* dataRoot = FFileData.DataRoot();
    // Needs at least two children, so a data root holding just the group gives null here, and
    // Glj() then fails in Blank.
    return dataRoot && dataRoot->Count() > 1 ? dataRoot->GetChildren(1) : nullptr;
}

// ---- any row

TSFRowItem* TPricingProjectBuilder::Post(TSFRowItem* row, TPricingRowValues values)
{
    TSFDataSet& ds = FFileData.sdFile();
    if (!row || !ds.Edit(row))
        BuilderFailed("a row could not be edited");
    // All values go in between one Edit and one Post, in list order. An empty list is valid and
    // posts the row as it stands, which is how rows without values of their own are made.
    for (const auto& [field, value] : values)
        row->SetPropValue(field, value);
    if (ds.Post() != 0)
        BuilderFailed("a row could not be posted");
    return row;
}

TSFRowItem* TPricingProjectBuilder::Add(TSFRowItem* parent, ClassId id, TPricingRowValues values)
{
    // Blank throws when it has no row to give, so Post is reached only with a real one.
    return Post(Blank(parent, id), values);
}

TSFRowItem* TPricingProjectBuilder::AddTo(
    TSFRowItem* owner, TSFRowField* aggField, ClassId id, TPricingRowValues values)
{
    if (!owner || !aggField)
        BuilderFailed("no aggregate to add to");
    // GetAggObj makes the list when it is missing, unlike QueryAggObj, which the lookups below use
    // to test for one.
    return Add(owner->GetAggObj(aggField), id, values);
}

TSFRowItem* TPricingProjectBuilder::Blank(TSFRowItem* parent, ClassId id)
{
    // A null parent and a refused Add end in the same error, so callers can hand over a failed
    // lookup, such as FbFx() of a row without division items, and have it reported here.
    TSFRowItem* row = parent ? parent->Add(FFileData.Class(id)) : nullptr;
    if (!row)
        BuilderFailed("a row could not be added");
    return row;
}

TSFRowItem* TPricingProjectBuilder::Set(TSFRowItem* row, TPricingRowValues values)
{
    return Post(row, values);
}

// ---- project levels

TSFRowItem* TPricingProjectBuilder::DxGc(const QString& mc, const TPricingGcSpec& spec)
{
    const auto& f = F().DxGc;
    // JfMs of the spec is not written at this level; only DwGc() stores it.
    return Add(QtGc(), ClassId::DxGc,
        {{f.Mc, mc}, {f.Kind, spec.Kind}, {f.QdKind, spec.QdKind}, {f.ZtbKind, spec.ZtbKind}});
}

// Posts the unit first and then its fixed skeleton, since each child needs its parent row. FbFx(),
// Cs(), DjCs() and ZjCs() later find these rows by class, so they do not make second ones.
TSFRowItem* TPricingProjectBuilder::DwGc(TSFRowItem* dxGc, const QString& mc, const TPricingGcSpec& spec)
{
    const auto& f = F().DwGc;
    TSFRowItem* dwGc = Add(dxGc, ClassId::DwGc,
        {{f.Mc, mc}, {f.Kind, spec.Kind}, {f.QdKind, spec.QdKind}, {f.ZtbKind, spec.ZtbKind},
            {f.JfMs, spec.JfMs}});
    Add(dwGc, ClassId::FbFx, {{F().FbFx.Mc, QStringLiteral("分部分项")}});
    TSFRowItem* cs = Add(dwGc, ClassId::Cs);
    Add(cs, ClassId::DjCs, {{F().DjCs.Mc, QStringLiteral("单价措施")}});
    Add(cs, ClassId::ZjCs, {{F().ZjCs.Mc, QStringLiteral("总价措施")}});
    return dwGc;
}

TSFRowItem* TPricingProjectBuilder::FbFx(TSFRowItem* dwGc) const
{
    return ChildOf(FFileData, dwGc, ClassId::FbFx);
}

// Measures are kept in two ways: a unit project has them as a child row, other levels as an
// aggregate object. The class of the row decides which way is taken, and a row with neither is an
// error.
TSFRowItem* TPricingProjectBuilder::Cs(TSFRowItem* gc)
{
    if (!gc)
        BuilderFailed("no project level");
    if (gc->SFClassDef() == FFileData.Class(ClassId::DwGc)) {
        TSFRowItem* cs = ChildOf(FFileData, gc, ClassId::Cs);
        return cs ? cs : Add(gc, ClassId::Cs);
    }
    // Looked up by name because the row may be of more than one class, each with its own field
    // object.
    TSFRowField* csField = gc->GetFieldByName(QStringLiteral("Cs"));
    if (!csField)
        BuilderFailed("the row has no measures");
    TSFRowItem* cs = gc->QueryAggObj(csField);
    // An existing object is returned without another post; a new one is posted empty so that it
    // does not stay blank.
    return cs ? cs : Post(gc->GetAggObj(csField), {});
}

TSFRowItem* TPricingProjectBuilder::DjCs(TSFRowItem* gc)
{
    TSFRowItem* cs = Cs(gc);
    // Cs() throws or answers a row, and may itself make the measures, so this lookup can add two
    // levels in one call.
    TSFRowItem* djCs = ChildOf(FFileData, cs, ClassId::DjCs);
    return djCs ? djCs : Add(cs, ClassId::DjCs, {{F().DjCs.Mc, QStringLiteral("单价措施")}});
}

TSFRowItem* TPricingProjectBuilder::ZjCs(TSFRowItem* gc)
{
    TSFRowItem* cs = Cs(gc);
    TSFRowItem* zjCs = ChildOf(FFileData, cs, ClassId::ZjCs);
    return zjCs ? zjCs : Add(cs, ClassId::ZjCs, {{F().ZjCs.Mc, QStringLiteral("总价措施")}});
}

TSFRowItem* TPricingProjectBuilder::CgSz(TSFRowItem* dwGc, int jqWz)
{
    if (!dwGc)
        BuilderFailed("no unit project");
    // The values go on the aggregate object itself, not on a child added to it as in AddTo().
    return Post(dwGc->GetAggObj(F().DwGc.CgSz), {{F().CgSzFa.JqWz, jqWz}});
}

// ---- division items

TSFRowItem* TPricingProjectBuilder::DivisionParent(TSFRowItem* parent) const
{
    // Lets tests pass the unit project directly as the parent of divisions, bills or norms. Other
    // rows pass through unchanged, and a null result is reported by Blank.
    if (parent && parent->SFClassDef() == FFileData.Class(ClassId::DwGc))
        return FbFx(parent);
    return parent;
}

TSFRowItem* TPricingProjectBuilder::Fb(TSFRowItem* parent, const QString& fbBh, const QString& mc)
{
    const auto& f = F().Fb;
    // An empty name falls back to the code: Fb(dw, "101") stores "101" in both fields.
    return Add(DivisionParent(parent), ClassId::Fb, {{f.FbBh, fbBh}, {f.Mc, mc.isEmpty() ? fbBh : mc}});
}

TSFRowItem* TPricingProjectBuilder::Qd(TSFRowItem* parent, const QString& bh, const TPricingQdSpec& spec)
{
    const auto& f = F().Qd;
    return Add(DivisionParent(parent), ClassId::Qd,
        {{f.Bh, bh}, {f.OrigBh, spec.OrigBh}, {f.Mc, spec.Mc}, {f.Dw, spec.Dw}, {f.Sl, spec.Sl}});
}

TSFRowItem* TPricingProjectBuilder::De(TSFRowItem* parent, const QString& bh, const TPricingDeSpec& spec)
{
    const auto& f = F().De;
    // The mark set is stored as its bit pattern, cast to int64_t to fit the variant. Fields left
    // at their defaults in the spec are written too.
    return Add(DivisionParent(parent), ClassId::De,
        {{f.Bh, bh}, {f.Kind, spec.Kind}, {f.Mark, int64_t(spec.Marks.ToBits())}, {f.JjGf, spec.JjGf},
            {f.KeyKind, spec.KeyKind}, {f.Mc, spec.Mc}, {f.Sl, spec.Sl}});
}

TSFRowItem* TPricingProjectBuilder::FxGlj(
    TSFRowItem* parent, const QString& bh, const TPricingFxGljSpec& spec)
{
    // Name and marks are looked up from the file's resource of the code.
    TSFRowItem* glj = FindGlj(bh);
    // The resource has to exist before the analysed row is posted. Name and kind from the spec are
    // used for it only when it is made here; one found by code keeps its own.
    if (!glj)
        glj = Glj(bh, spec.Mc, spec.Kind);
    // Empty marks leave the resource alone. Given marks replace its whole mark value, which is
    // shared by every row that uses the same code.
    if (!spec.GljMarks.IsEmpty())
        Set(glj, {{F().Glj.GljMark, int64_t(spec.GljMarks.ToBits())}});
    const auto& f = F().FxGlj;
    return Add(DivisionParent(parent), ClassId::FxGlj,
        {{f.Bh, bh}, {f.Kind, spec.Kind}, {f.XyqKind, spec.XyqKind}, {f.Hl, spec.Hl}});
}

// Does not look for an existing resource: a second call with the same code adds another row, and
// FindGlj() keeps answering the first.
TSFRowItem* TPricingProjectBuilder::Glj(const QString& bh, const QString& mc, int kind, double srDj)
{
    const auto& f = F().Glj;
    return Add(GljRoot(), ClassId::Glj, {{f.Bh, bh}, {f.Mc, mc}, {f.Kind, kind}, {f.SrDj, srDj}});
}

TSFRowItem* TPricingProjectBuilder::FindGlj(const QString& bh) const
{
    TSFRowItem* root = GljRoot();
    // The class is tested before the code is read, because the code field belongs to that class. A
    // missing root skips the loop and gives null.
    for (int i = 0; root && i < root->Count(); ++i)
        if (TSFRowItem* glj = root->GetChildren(i);
            glj->SFClassDef() == FFileData.Class(ClassId::Glj) && glj->GetPropAsString(F().Glj.Bh) == bh)
            return glj;
    return nullptr;
}

// ---- texts of bills and quantity details

TSFRowItem* TPricingProjectBuilder::XmTz(TSFRowItem* qd, const QString& mc, const QString& nr, bool output)
{
    const auto& f = F().QdXmTz;
    return AddTo(qd, F().Qd.XmTz, ClassId::QdXmTz, {{f.Mc, mc}, {f.Nr, nr}, {f.Output, output}});
}

TSFRowItem* TPricingProjectBuilder::GzNr(
    TSFRowItem* qd, const QString& nrMs, const QString& nrSm, bool output)
{
    const auto& f = F().QdGzNr;
    return AddTo(qd, F().Qd.GzNr, ClassId::QdGzNr, {{f.NrMs, nrMs}, {f.NrSm, nrSm}, {f.Output, output}});
}

// Returns the list untouched when its flag already matches. Otherwise the list, found or newly
// made, is posted with the wanted flag, so this call can also turn a valid list invalid.
TSFRowItem* TPricingProjectBuilder::GclMxHj(TSFRowItem* owner, bool valid)
{
    TSFRowField* field = owner ? owner->GetFieldByName(QStringLiteral("GclMx")) : nullptr;
    if (!field)
        BuilderFailed("the row has no quantity details");
    TSFRowItem* list = owner->QueryAggObj(field);
    if (list && list->GetPropAsBoolean(F().GclMxHj.IsValid) == valid)
        return list;
    return Post(owner->GetAggObj(field), {{F().GclMxHj.IsValid, valid}});
}

TSFRowItem* TPricingProjectBuilder::GclMx(
    TSFRowItem* owner, const QString& mc, const QString& bds, double jsz, bool lj)
{
    TSFRowField* field = owner ? owner->GetFieldByName(QStringLiteral("GclMx")) : nullptr;
    // An existing list is used whatever its flag, so details can be added to an invalid one. A
    // null owner or missing field falls through to GclMxHj(), which throws.
    TSFRowItem* list = field ? owner->QueryAggObj(field) : nullptr;
    if (!list)
        list = GclMxHj(owner, true);
    const auto& f = F().GclMx;
    return Add(list, ClassId::GclMx, {{f.Mc, mc}, {f.Bds, bds}, {f.Jsz, jsz}, {f.Lj, lj}});
}

// ---- fees

TSFRowItem* TPricingProjectBuilder::FyMbb(TSFRowItem* gc, const QString& bh, const QString& mc)
{
    // The field is found by name, so any project level that has it can take templates.
    TSFRowField* field = gc ? gc->GetFieldByName(QStringLiteral("FyMb")) : nullptr;
    if (!field)
        BuilderFailed("the row keeps no fee templates");
    const auto& f = F().FyMbb;
    return AddTo(gc, field, ClassId::FyMbb, {{f.Bh, bh}, {f.Mc, mc}});
}

TSFRowItem* TPricingProjectBuilder::FyXm(
    TSFRowItem* parent, const QString& mc, const QString& bds, const QString& jss)
{
    const auto& f = F().FyXm;
    return Add(parent, ClassId::FyXm, {{f.Mc, mc}, {f.Bds, bds}, {f.Jss, jss}});
}

TSFRowItem* TPricingProjectBuilder::Fyb(TSFRowItem* owner)
{
    TSFRowField* field = owner ? owner->GetFieldByName(QStringLiteral("Fyb")) : nullptr;
    if (!field)
        BuilderFailed("the row has no fee table");
    TSFRowItem* fyb = owner->QueryAggObj(field);
    // Calling this again answers the same table, so fee rows can be added through it repeatedly.
    return fyb ? fyb : Post(owner->GetAggObj(field), {});
}

TSFRowItem* TPricingProjectBuilder::Fyh(
    TSFRowItem* parent, const QString& bh, const QString& mc, const QString& bds)
{
    const auto& f = F().Fyh;
    return Add(parent, ClassId::Fyh, {{f.Bh, bh}, {f.Mc, mc}, {f.Bds, bds}});
}

// ---- project documents

TSFRowItem* TPricingProjectBuilder::GcGkLb(int lb, const QString& mc, const QString& bzSm)
{
    const auto& f = F().GcGkLb;
    TSFRowItem* row = AddTo(QtGc(), F().QtGc.GcGk, ClassId::GcGkLb, {{f.Lb, lb}, {f.Mc, mc}});
    // The text is saved through the data set against the finished row, after its other values are
    // posted. An empty text stores nothing.
    if (!bzSm.isEmpty() && !FFileData.sdFile().SaveBlobString(bzSm, row, f.BzSm))
        BuilderFailed("the description text could not be stored");
    return row;
}

TSFRowItem* TPricingProjectBuilder::ZbFile(const QString& fileName)
{
    return AddTo(QtGc(), F().QtGc.ZbFiles, ClassId::ZbFile, {{F().ZbFile.FileName, fileName}});
}
