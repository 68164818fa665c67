/*
 * Writes the measures, other items, statutory fees, taxes and water-works equipment of one project
 * level from the project file into rows of the export database. Control starts at the two hooks
 * set by BindZtbCsExporter: each call builds a context of callbacks into the bill exporter and a
 * fresh TZtbCsExporter, runs the level's parts in output order and then hands over the gathered
 * warnings. Divisions, bills, numbers and identifiers go back through those callbacks, so they
 * share the bill exporter's state. All writing goes through the one row being edited in the data
 * set, which must be posted before another row is added or opened. Bids mostly copy stored rows;
 * otherwise fees and taxes are built from the fee template's rates. Input that cannot be exported
 * raises ECsExportError and ends the run.
 */
#include "uZtbCsExporter.h"

#include "uAllMark.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uZtbExporter.h"
#include "ubizFyb.h"
#include "ubizRateList.h"

#include <QUuid>

namespace exchange {

namespace ztb_cs_export {

using file_schema::ClassId;
using C = TZtbClass;
using F = TZtbField;

// A null row answers false, so results of lookups can be passed in unchecked. The class
// definitions are compared for identity.
bool IsOf(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

// Reads the row without a null check, so callers test it with IsOf first.
bool IsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

QString Text(TSFRowItem* row, TSFRowField* field)
{
    return row->GetPropAsString(field);
}

// The aggregate row of the named field, or null (never made).
TSFRowItem* AggOf(TSFRowItem* row, const char* name)
{
    // A null row or an unknown field name gives null, which lets LevelNode pass on a null level.
    TSFRowField* field = row ? row->GetFieldByName(QString::fromLatin1(name)) : nullptr;
    return field ? row->QueryAggObj(field) : nullptr;
}

// The last child of the class, or null.
TSFRowItem* LastChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    // Runs from the end, so with several children of the class the last one wins.
    for (int i = parent->Count() - 1; i >= 0; --i)
        if (IsOf(fd, parent->GetChildren(i), id))
            return parent->GetChildren(i);
    return nullptr;
}

// The measures or other-items node of a level: a child of a unit project, an aggregate of a
// single project or of the project group.
TSFRowItem* LevelNode(TFileDataHandler& fd, TSFRowItem* gc, ClassId id, const char* aggName)
{
    // Only direct children of a unit project are searched, and the first of the class is taken. A
    // null level fails this test and ends as null in AggOf.
    if (IsOf(fd, gc, ClassId::DwGc)) {
        for (int i = 0; i < gc->Count(); ++i)
            if (IsOf(fd, gc->GetChildren(i), id))
                return gc->GetChildren(i);
        return nullptr;
    }
    return AggOf(gc, aggName);
}

// A bill row that is not blank and has a code.
bool IsCodedQd(TFileDataHandler& fd, TSFRowItem* row)
{
    // The class test comes first because it also catches null; the blank and code tests need a
    // real row.
    return IsOf(fd, row, ClassId::Qd) && !IsBlank(row) && !Text(row, fd.Fields().Qd.Bh).isEmpty();
}

bool HoldsCodedQd(TFileDataHandler& fd, TSFRowItem* fb)
{
    // Looks at direct children only, the same rows that WriteCsDivision later writes as bills.
    for (int i = 0; i < fb->Count(); ++i)
        if (IsCodedQd(fd, fb->GetChildren(i)))
            return true;
    return false;
}

// A row that counts as written content: not blank and with a name.
bool HasNamedRow(TFileDataHandler& fd, TSFRowItem* parent)
{
    // Uses the same conditions as ExportZjCsRows for its top rows, so a category that passes here
    // yields at least one written row. Named rows below a blank one do not count, since that
    // function would not reach them either.
    TSFRowField* mc = fd.Fields().ZjCsXm.Mc;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* row = parent->GetChildren(i);
        if (IsOf(fd, row, ClassId::ZjCsXm) && !IsBlank(row) && !Text(row, mc).isEmpty())
            return true;
    }
    return false;
}

QString NumberText(int value)
{
    return QString::number(value);
}

} // namespace ztb_cs_export

using namespace ztb_cs_export;

// Pairs the rate name in the fee template with the fee code and the name used in warnings. The
// position matters: ExportGf walks entries 2 to 6 by index, so inserting or moving a line changes
// which fees it writes. Entry 0 is a blank filler and entry 1 the social-insurance total, whose
// parts are entries 2 and 3.
const TZtbCsExporter::TGfEntry TZtbCsExporter::GfEntries[7] = {
    {"", "", u""},
    {"F3", "gf100", u"社会保险费"},
    {"F9", "gf110", u"管理人员"},
    {"F10", "gf120", u"生产工人"},
    {"F4", "gf200", u"住房公积金"},
    {"F2", "gf300", u"工程排污费"},
    {"F8", "gf400", u"河道管理费"},
};

// The bid and water-works flags are read once here; a later change of the file's work kind or
// special version is not seen by this exporter.
TZtbCsExporter::TZtbCsExporter(TFileDataHandler& fileData, TdmlZtb& db, TZtbCsExportContext& context)
    : FFileData(fileData)
    , FDb(db)
    , FContext(context)
    , FIsBid(fileData.WorkKind() == fwkTb)
    , FIsWater(IsSlQdZtbVer(fileData.SpecialZtbVer()))
{
}

// ---- rows

TSFRowItem* TZtbCsExporter::AddRow(TSFRowItem* parent, TZtbClass cls)
{
    // Closes the edit of another row before the tree changes. The new row is returned unopened;
    // the first SetText, SetFloat or SetBool on it starts its edit.
    if (FDb.sd.EditingObj())
        FDb.sd.Post();
    return parent->Add(FDb.Class(cls));
}

// Reuses an existing child of the class, with whatever it already holds, and moves it to the end
// so that the output order follows the order of the calls. With children A, QtXm, B, taking QtXm
// leaves A, B, QtXm. Only when none is found is a row added.
TSFRowItem* TZtbCsExporter::TakeOrAddRow(TSFRowItem* parent, TZtbClass cls)
{
    for (int i = parent->Count() - 1; i >= 0; --i) {
        if (parent->GetChildren(i)->SFClassDef() != FDb.Class(cls))
            continue;
        // The edit is closed before the move, as AddRow does before adding.
        Post();
        if (i != parent->Count() - 1)
            parent->ItemMoveTo(i, parent->Count() - 1);
        return parent->GetChildren(parent->Count() - 1);
    }
    return AddRow(parent, cls);
}

namespace ztb_cs_export {

// Opens the row for editing unless it is the one being edited.
void EditRow(TdmlZtb& db, TSFRowItem* row)
{
    // Successive setters on one row stay within a single edit. Turning to another row posts the
    // first one, so setters may be mixed between rows without losing values.
    if (db.sd.EditingObj() == row)
        return;
    if (db.sd.EditingObj())
        db.sd.Post();
    db.sd.Edit(row);
}

} // namespace ztb_cs_export

// When the database gives no such field, the value is dropped silently and the row is not opened.
// SetFloat and SetBool behave the same.
void TZtbCsExporter::SetText(TSFRowItem* row, TZtbField field, const QString& value)
{
    if (TSFRowField* f = FDb.Field(field)) {
        EditRow(FDb, row);
        row->SetPropAsString(f, value);
    }
}

void TZtbCsExporter::SetFloat(TSFRowItem* row, TZtbField field, double value)
{
    if (TSFRowField* f = FDb.Field(field)) {
        EditRow(FDb, row);
        row->SetPropAsFloat(f, value);
    }
}

void TZtbCsExporter::SetBool(TSFRowItem* row, TZtbField field, bool value)
{
    if (TSFRowField* f = FDb.Field(field)) {
        EditRow(FDb, row);
        row->SetPropAsBoolean(f, value);
    }
}

void TZtbCsExporter::Post()
{
    if (FDb.sd.EditingObj())
        FDb.sd.Post();
}

// The context's generator has priority, so identifiers come from the same source as the bill
// exporter's. The fallback makes a fresh upper-case GUID in braces on each call and therefore
// ignores `forceNew`.
QString TZtbCsExporter::NewGuid(bool forceNew)
{
    if (FContext.NewGuid)
        return FContext.NewGuid(forceNew);
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// Gives a row its number and identifier, through the callback if there is one. The caller owns
// `counter`, and its scope decides where numbering restarts.
void TZtbCsExporter::XhGuid(
    TSFRowItem* row, TZtbField xh, TZtbField guid, const QString& srcXh, const QString& srcGuid, int& counter)
{
    if (FContext.SetRowXhGuid) {
        // The callback opens and posts the row itself, so no edit may be left open here. The
        // setters that follow simply open the row again.
        Post();
        FContext.SetRowXhGuid(row, xh, guid, srcXh, srcGuid, counter);
        return;
    }
    // Counts the row even when its stored number is used. In a bid, a first row with an identifier
    // and number "5" keeps "5"; a second row without an identifier then gets "2". Number and
    // identifier are kept together or renewed together, never mixed.
    ++counter;
    if (FIsBid && !srcGuid.isEmpty()) {
        SetText(row, xh, srcXh);
        SetText(row, guid, srcGuid);
    } else {
        SetText(row, xh, NumberText(counter));
        SetText(row, guid, NewGuid(false));
    }
}

// Without a list in the context the warning is dropped.
void TZtbCsExporter::Warn(const QString& line)
{
    if (FContext.Warnings)
        FContext.Warnings->append(line);
}

// Names the level by its export row, not its source row. Anything but a single or unit project,
// null included, counts as the whole project.
QString TZtbCsExporter::LevelName(TSFRowItem* dest) const
{
    if (dest && dest->SFClassDef() == FDb.Class(C::DxGc))
        return dest->GetPropAsString(FDb.Field(F::DxGc_DxGcMc));
    if (dest && dest->SFClassDef() == FDb.Class(C::DwGc))
        return dest->GetPropAsString(FDb.Field(F::DwGc_DwGcMc));
    return QStringLiteral("工程项目");
}

// ---- levels

void TZtbCsExporter::ExportLevel(TSFRowItem* dest, TSFRowItem* gc)
{
    // The order of the calls is the order of the groups under `dest`. Fees are written only for
    // water-works files outside the Sl2024 form, the same condition as in the OnWriteGfSj hook; a
    // change must be made in both places.
    ExportCs(dest, gc);
    ExportQtXm(dest, gc);
    if (FIsWater && !FContext.Sl2024)
        ExportGf(dest, gc);
    ExportSj(dest, gc);
}

// ---- measures

TSFRowItem* TZtbCsExporter::ExportCs(TSFRowItem* dest, TSFRowItem* gc)
{
    // The group is added before the checks, so a level without measures still gets an empty one.
    // LevelNode copes with a null level, which is why the null test can follow it.
    TSFRowItem* csXm = AddRow(dest, C::CsXm);
    TSFRowItem* cs = LevelNode(FFileData, gc, ClassId::Cs, "Cs");
    if (!gc || gc->Count() == 0 || !cs || cs->Count() == 0)
        return csXm;
    // Both parts are looked up before anything is written, so total-price measures come out ahead
    // of unit-price ones whatever their order in the source.
    TSFRowItem* zjCs = LastChildOf(FFileData, cs, ClassId::ZjCs);
    TSFRowItem* djCs = LastChildOf(FFileData, cs, ClassId::DjCs);
    if (zjCs)
        ExportZjCs(csXm, zjCs);
    if (djCs)
        ExportDjCs(csXm, djCs);
    Post();
    return csXm;
}

void TZtbCsExporter::ExportZjCs(TSFRowItem* csXm, TSFRowItem* zjCs)
{
    const file_schema::TZjCsFlFields& fl = FFileData.Fields().ZjCsFl;
    TSFRowItem* group = AddRow(csXm, C::ZjCsXm);
    for (int i = 0; i < zjCs->Count(); ++i) {
        TSFRowItem* category = zjCs->GetChildren(i);
        if (!IsOf(FFileData, category, ClassId::ZjCsFl))
            continue;
        TZtbClass cls;
        // The category decides the class of the export row; other categories are passed over with
        // all their rows.
        switch (category->GetPropAsInteger(fl.Lb)) {
        case int(zclAqWm):
            cls = C::AqWmCsXm;
            break;
        case int(zclQt):
            cls = C::QtCsXm;
            break;
        default:
            continue;
        }
        // A category flagged as exported is written even when empty. Without the flag it needs at
        // least one named, non-blank row.
        if (!category->GetPropAsBoolean(fl.Exported) && !HasNamedRow(FFileData, category))
            continue;
        TSFRowItem* dest = AddRow(group, cls);
        // Numbering starts anew in each category and runs on through its nested rows.
        int counter = 0;
        ExportZjCsRows(dest, category, counter);
    }
}

// Writes the rows depth first, keeping the nesting. As `counter` is passed by reference, the
// levels share one sequence: with plain counting, a row gets 1, its child 2 and the next sibling
// 3.
void TZtbCsExporter::ExportZjCsRows(TSFRowItem* parent, TSFRowItem* src, int& counter)
{
    const file_schema::TZjCsXmFields& x = FFileData.Fields().ZjCsXm;
    for (int i = 0; i < src->Count(); ++i) {
        TSFRowItem* row = src->GetChildren(i);
        // A row left out hides the rows below it as well.
        if (!IsOf(FFileData, row, ClassId::ZjCsXm) || IsBlank(row) || Text(row, x.Mc).isEmpty())
            continue;
        TSFRowItem* zm = AddRow(parent, C::ZjCsZm);
        XhGuid(zm, F::ZjCsZm_CsXh, F::ZjCsZm_XhGuid, Text(row, x.Xh), Text(row, x.Guid), counter);
        QString bh = Text(row, x.Bh);
        // Any message from the checker empties the code, but the row is still exported with its
        // name and values.
        if (!FFileData.Checker()->CheckAsZjCsXmBh(row, bh).isEmpty())
            bh.clear();
        SetText(zm, F::ZjCsZm_CsBm, bh);
        SetText(zm, F::ZjCsZm_CsMc, Text(row, x.Mc));
        SetText(zm, F::ZjCsZm_CsDw, QStringLiteral("项"));
        // Basis, rate and amount go out only in a priced export; name, unit and work content are
        // written in every case.
        if (IsPriced()) {
            SetText(zm, F::ZjCsZm_CsJsJc, Text(row, x.JsJcDys));
            SetFloat(zm, F::ZjCsZm_CsFl, FloatRound(2, row->GetPropAsFloat(x.Fl)));
            SetFloat(zm, F::ZjCsZm_CsHj, row->GetPropAsFloat(x.Hj));
        }
        SetText(zm, F::ZjCsZm_CsGzNr, Text(row, x.GzNr));
        SetBool(zm, F::ZjCsZm_CsYqMx, row->GetPropAsBoolean(x.YqMx));
        Post();
        ExportZjCsRows(zm, row, counter);
    }
}

void TZtbCsExporter::ExportDjCs(TSFRowItem* csXm, TSFRowItem* djCs)
{
    // The group row is there even if no division follows. It is posted before the callbacks start
    // adding rows beneath it.
    TSFRowItem* group = AddRow(csXm, C::DjCsXm);
    Post();
    // Must run before the first division, so that the bill numbers of the measures do not continue
    // those of bills written earlier.
    if (FContext.ResetBillCounter)
        FContext.ResetBillCounter();
    int fbCounter = 0;
    for (int i = 0; i < djCs->Count(); ++i) {
        // Divisions without a coded bill are left out, as they would be empty in the export. Only
        // direct children of the unit-price node are considered, and `fbCounter` runs across all
        // of them.
        TSFRowItem* fb = djCs->GetChildren(i);
        if (IsOf(FFileData, fb, ClassId::Fb) && !IsBlank(fb) && HoldsCodedQd(FFileData, fb)
            && FContext.WriteDivision)
            FContext.WriteDivision(group, fb, fbCounter);
    }
}

// ---- other items

TSFRowItem* TZtbCsExporter::ExportQtXm(TSFRowItem* dest, TSFRowItem* gc)
{
    const file_schema::TQtXmFlFields& fl = FFileData.Fields().QtXmFl;
    // An existing QtXm row is reused and moved behind the measures just written, instead of adding
    // a second one.
    TSFRowItem* qtXm = TakeOrAddRow(dest, C::QtXm);
    Post();
    TSFRowItem* node = LevelNode(FFileData, gc, ClassId::QtXm, "QtXm");
    // A level without other items ends here with just its QtXm row; the filling in of the DlBj
    // group below applies only to levels that have some.
    if (!gc || gc->Count() == 0 || !node || node->Count() == 0)
        return qtXm;
    bool hasDlBj = false;
    for (int i = 0; i < node->Count(); ++i) {
        TSFRowItem* category = node->GetChildren(i);
        if (!IsOf(FFileData, category, ClassId::QtXmFl))
            continue;
        // Groups are written in the order of the source categories, not in a fixed order. DlBj
        // categories count only in water-works files.
        switch (category->GetPropAsInteger(fl.Lb)) {
        case int(qxlZlJe):
            ExportZlJe(qtXm, category);
            break;
        case int(qxlZgjXx):
            ExportZgjXx(qtXm, category);
            break;
        case int(qxlJrg):
            ExportJrg(qtXm, category);
            break;
        case int(qxlZcbFwf):
            ExportZcbFwf(qtXm, category);
            break;
        case int(qxlDlBj):
            if (FIsWater) {
                hasDlBj = true;
                ExportDlBj(qtXm, category);
            }
            break;
        default:
            break;
        }
    }
    // Water-works output carries a DlBj group even if the source has no such category; the flag
    // prevents a second one.
    if (FIsWater && !hasDlBj)
        AddRow(qtXm, C::DlBj);
    Post();
    return qtXm;
}

void TZtbCsExporter::ExportZlJe(TSFRowItem* qtXm, TSFRowItem* fl)
{
    const file_schema::TZlJeFields& z = FFileData.Fields().ZlJe;
    TSFRowItem* group = AddRow(qtXm, C::ZlJe);
    int counter = 0;
    for (int i = 0; i < fl->Count(); ++i) {
        TSFRowItem* row = fl->GetChildren(i);
        if (!IsOf(FFileData, row, ClassId::ZlJe) || IsBlank(row))
            continue;
        // A row is skipped only when the name is empty and the amount is 0. An amount without a
        // name, or a name with amount 0, is still exported.
        const double je = row->GetPropAsFloat(z.Je);
        if (Text(row, z.Mc).isEmpty() && je == 0)
            continue;
        TSFRowItem* mx = AddRow(group, C::ZlJeMx);
        XhGuid(mx, F::ZlJeMx_Xh, F::ZlJeMx_XhGuid, Text(row, z.Xh), Text(row, z.Guid), counter);
        SetText(mx, F::ZlJeMx_Mc, Text(row, z.Mc));
        SetText(mx, F::ZlJeMx_Dw, Text(row, z.Dw));
        SetFloat(mx, F::ZlJeMx_Je, je);
        SetText(mx, F::ZlJeMx_Bz, Text(row, z.Bz));
        Post();
    }
}

void TZtbCsExporter::ExportZgjXx(TSFRowItem* qtXm, TSFRowItem* fl)
{
    const file_schema::TZgjXxFlFields& z = FFileData.Fields().ZgjXxFl;
    // Taken rather than added, so a second category of this kind at the same level goes into the
    // same group.
    TSFRowItem* group = TakeOrAddRow(qtXm, C::ZgjXx);
    for (int i = 0; i < fl->Count(); ++i) {
        TSFRowItem* sub = fl->GetChildren(i);
        if (!IsOf(FFileData, sub, ClassId::ZgjXxFl))
            continue;
        switch (sub->GetPropAsInteger(z.Lb)) {
        case int(zxlClZgj):
            ExportClZgj(group, sub);
            break;
        case int(zxlZyGcZgj):
            ExportZyGcZgj(group, sub);
            break;
        default:
            break;
        }
    }
}

void TZtbCsExporter::ExportClZgj(TSFRowItem* zgjXx, TSFRowItem* fl)
{
    const file_schema::TClZgjMxFields& m = FFileData.Fields().ClZgjMx;
    TSFRowItem* group = TakeOrAddRow(zgjXx, C::ClZgj);
    Post();
    // Outside a bid the rows do not come from `fl`: the callback fills the group, and without one
    // the group stays as it was taken or added.
    if (!FIsBid) {
        if (FContext.FillCollectedClZgj)
            FContext.FillCollectedClZgj(group);
        return;
    }
    for (int i = 0; i < fl->Count(); ++i) {
        TSFRowItem* row = fl->GetChildren(i);
        // Tested before the link check below, so a row without a bill code is skipped and cannot
        // stop the export.
        if (!IsOf(FFileData, row, ClassId::ClZgjMx) || Text(row, m.QdBh).isEmpty())
            continue;
        // A row that names a bill but has no GljHzId ends the export, with a message asking the
        // user to update from the original tender file. Rows written before it stay in the
        // database.
        if (row->GetPropAsInteger(m.GljHzId) == 0)
            throw ECsExportError(QStringLiteral("请用原来的招标文件更新招标书后，再继续操作！"));
        TSFRowItem* mx = AddRow(group, C::ClZgjMx);
        // Each row is numbered on its own: a row without an identifier is number 1.
        int counter = 0;
        XhGuid(mx, F::ClZgjMx_Xh, F::ClZgjMx_XhGuid, Text(row, m.Xh), Text(row, m.Guid), counter);
        const double dj = row->GetPropAsFloat(m.Dj);
        const double sl = row->GetPropAsFloat(m.Sl);
        SetText(mx, F::ClZgjMx_Mc, Text(row, m.Mc));
        SetText(mx, F::ClZgjMx_Gg, Text(row, m.Gg));
        SetText(mx, F::ClZgjMx_Dw, Text(row, m.Dw));
        SetFloat(mx, F::ClZgjMx_Dj, dj);
        SetFloat(mx, F::ClZgjMx_Sl, sl);
        // The amount is worked out from price and quantity here, not read from the source: price
        // 12.5 and quantity 3 give 37.5.
        SetFloat(mx, F::ClZgjMx_Hj, FloatRound(2, dj * sl));
        SetText(mx, F::ClZgjMx_XmQdBh, Text(row, m.QdBh));
        SetText(mx, F::ClZgjMx_QdZmXh, Text(row, m.QdZmXh));
        SetText(mx, F::ClZgjMx_QdZmXhGuid, Text(row, m.QdZmGuid));
        SetText(mx, F::ClZgjMx_FbCgFs, FbCgFsName(TFbCgFs(row->GetPropAsInteger(m.FbCgFs))));
        SetText(mx, F::ClZgjMx_FbCgr, FbCgrName(TFbCgr(row->GetPropAsInteger(m.FbCgr))));
        Post();
    }
}

QString TZtbCsExporter::ZyGcZgjGcSx(TSFRowItem* row) const
{
    const file_schema::TZyGcZgjFields& z = FFileData.Fields().ZyGcZgj;
    // Free text has priority, except in a GlQd file, where only the enumerated specialty counts.
    // Text of spaces alone is treated as none.
    if (!FFileData.IsGlQdFile()) {
        const QString text = Text(row, z.GcSxStr).trimmed();
        if (!text.isEmpty())
            return text;
    }
    // Without a special tender version, the water-works specialties between ztbSlTj and ztbSlAz,
    // both ends included, collapse into ztbSw. WriteCsDivision uses the same mapping, so the two
    // must stay in step.
    int zy = row->GetPropAsInteger(z.GcSx);
    if (FFileData.SpecialZtbVer() == 0 && zy >= int(ztbSlTj) && zy <= int(ztbSlAz))
        zy = int(ztbSw);
    return ZtbZyName(TZtbZy(zy));
}

void TZtbCsExporter::ExportZyGcZgj(TSFRowItem* zgjXx, TSFRowItem* fl)
{
    const file_schema::TZyGcZgjFields& z = FFileData.Fields().ZyGcZgj;
    TSFRowItem* group = AddRow(zgjXx, C::ZyGcZgj);
    int counter = 0;
    for (int i = 0; i < fl->Count(); ++i) {
        TSFRowItem* row = fl->GetChildren(i);
        if (!IsOf(FFileData, row, ClassId::ZyGcZgj) || IsBlank(row))
            continue;
        const QString mc = Text(row, z.Mc);
        const double hj = row->GetPropAsFloat(z.Hj);
        // Either a name or an amount is enough to export the row.
        if (mc.isEmpty() && hj == 0)
            continue;
        TSFRowItem* mx = AddRow(group, C::ZyGcZgjMx);
        XhGuid(mx, F::ZyGcZgjMx_Xh, F::ZyGcZgjMx_XhGuid, Text(row, z.Xh), Text(row, z.Guid), counter);
        SetText(mx, F::ZyGcZgjMx_Mc, mc);
        const QString gcSx = ZyGcZgjGcSx(row);
        SetText(mx, F::ZyGcZgjMx_GcSx, gcSx);
        SetFloat(mx, F::ZyGcZgjMx_Hj, hj);
        SetText(mx, F::ZyGcZgjMx_FbCgFs, FbCgFsName(TFbCgFs(row->GetPropAsInteger(z.FbCgFs))));
        SetText(mx, F::ZyGcZgjMx_FbCgr, FbCgrName(TFbCgr(row->GetPropAsInteger(z.FbCgr))));
        Post();
        // Checked after the row has been posted, so the exception leaves it in the database. The
        // message carries the row's name so that the user can find it.
        if (gcSx.isEmpty())
            throw ECsExportError(QStringLiteral("专业工程暂估价未设置专业：") + mc);
    }
}

void TZtbCsExporter::ExportJrg(TSFRowItem* qtXm, TSFRowItem* fl)
{
    const file_schema::TJrgFields& j = FFileData.Fields().Jrg;
    TSFRowItem* group = AddRow(qtXm, C::Jrg);
    int counter = 0;
    for (int i = 0; i < fl->Count(); ++i) {
        TSFRowItem* row = fl->GetChildren(i);
        if (!IsOf(FFileData, row, ClassId::Jrg) || IsBlank(row))
            continue;
        const double sl = row->GetPropAsFloat(j.Sl);
        // A quantity without a name is still exported, and so is a name with quantity 0.
        if (sl == 0 && Text(row, j.Mc).isEmpty())
            continue;
        TSFRowItem* mx = AddRow(group, C::JrgMx);
        XhGuid(mx, F::JrgMx_Xh, F::JrgMx_XhGuid, Text(row, j.Xh), Text(row, j.Guid), counter);
        SetText(mx, F::JrgMx_Lx, DeGljKindName(TDeGljKind(row->GetPropAsInteger(j.Lx))));
        SetText(mx, F::JrgMx_Mc, Text(row, j.Mc));
        SetText(mx, F::JrgMx_Dw, Text(row, j.Dw));
        SetFloat(mx, F::JrgMx_Sl, sl);
        // Code and specification of day work go out for water-works files only, whether priced or
        // not.
        if (FIsWater) {
            SetText(mx, F::JrgMx_Bm, Text(row, j.Bm));
            SetText(mx, F::JrgMx_JrgGgXh, Text(row, j.Gg));
        }
        if (IsPriced()) {
            SetFloat(mx, F::JrgMx_ZhDj, row->GetPropAsFloat(j.Dj));
            SetFloat(mx, F::JrgMx_Hj, row->GetPropAsFloat(j.Hj));
            // Written as false for each priced water-works row, whatever the source holds.
            if (FIsWater)
                SetBool(mx, F::JrgMx_SfDyFx, false);
        }
        Post();
    }
}

void TZtbCsExporter::ExportZcbFwf(TSFRowItem* qtXm, TSFRowItem* fl)
{
    const file_schema::TZcbFwfFields& z = FFileData.Fields().ZcbFwf;
    TSFRowItem* group = AddRow(qtXm, C::ZCbFwf);
    int counter = 0;
    for (int i = 0; i < fl->Count(); ++i) {
        TSFRowItem* row = fl->GetChildren(i);
        if (!IsOf(FFileData, row, ClassId::ZcbFwf) || IsBlank(row))
            continue;
        const QString mc = Text(row, z.Mc);
        // Only a row with both name and content empty is passed over. An empty name with content
        // reaches the exception below, and so does a name of spaces alone, because the untrimmed
        // text is tested here.
        if (mc.isEmpty() && Text(row, z.Nr).isEmpty())
            continue;
        if (mc.trimmed().isEmpty())
            throw ECsExportError(QStringLiteral("总承包服务费项目名称不能为空！"));
        TSFRowItem* mx = AddRow(group, C::ZCbFwfMx);
        XhGuid(mx, F::ZCbFwfMx_Xh, F::ZCbFwfMx_XhGuid, Text(row, z.Xh), Text(row, z.Guid), counter);
        SetText(mx, F::ZCbFwfMx_Mc, mc);
        // The base amount is written in every export; rate and fee only in a priced one.
        SetFloat(mx, F::ZCbFwfMx_Jz, row->GetPropAsFloat(z.XmJz));
        SetText(mx, F::ZCbFwfMx_Nr, Text(row, z.Nr));
        if (IsPriced()) {
            SetFloat(mx, F::ZCbFwfMx_Fl, row->GetPropAsFloat(z.Fl));
            SetFloat(mx, F::ZCbFwfMx_Je, row->GetPropAsFloat(z.Je));
        }
        Post();
    }
}

void TZtbCsExporter::ExportDlBj(TSFRowItem* qtXm, TSFRowItem* fl)
{
    TSFRowItem* group = AddRow(qtXm, C::DlBj);
    Post();
    // Only the first child counts, and it must be a division. Its coded bills go straight under
    // the group without a division row in between. With no child, the null falls through to IsOf,
    // which answers false.
    TSFRowItem* fb = fl->Count() > 0 ? fl->GetChildren(0) : nullptr;
    if (!IsOf(FFileData, fb, ClassId::Fb) || !FContext.WriteBill)
        return;
    for (int i = 0; i < fb->Count(); ++i)
        if (IsCodedQd(FFileData, fb->GetChildren(i)))
            FContext.WriteBill(group, fb->GetChildren(i));
}

// ---- statutory fees and taxes

TSFRowItem* TZtbCsExporter::ExportGf(TSFRowItem* dest, TSFRowItem* gc)
{
    // The export has a separate fee group class per level; anything that is neither a unit nor a
    // single project gets the project's.
    TZtbClass cls = C::GcXmGfXm;
    if (IsOf(FFileData, gc, ClassId::DwGc))
        cls = C::DwGcGfXm;
    else if (IsOf(FFileData, gc, ClassId::DxGc))
        cls = C::DxGcGfXm;
    TSFRowItem* group = AddRow(dest, cls);
    Post();
    // A level without its Fyb aggregate has no fees to read, so the group stays empty and no
    // warning is given.
    if (!AggOf(gc, "Fyb"))
        return group;

    int counter = 0;
    // A bid repeats its stored fee rows with their own numbers and identifiers. The rate table and
    // the zero-rate warnings below do not apply to it.
    if (FIsBid) {
        const file_schema::TGfXmFields& g = FFileData.Fields().GfXm;
        TSFRowItem* gf = AggOf(gc, "Gf");
        for (int i = 0; gf && i < gf->Count(); ++i) {
            TSFRowItem* row = gf->GetChildren(i);
            if (!IsOf(FFileData, row, ClassId::GfXm))
                continue;
            TSFRowItem* mx = AddRow(group, C::GfXmMx);
            XhGuid(mx, F::GfXmMx_Xh, F::GfXmMx_XhGuid, Text(row, g.Xh), Text(row, g.Guid), counter);
            const QString bh = Text(row, g.Bh);
            SetText(mx, F::GfXmMx_Bm, bh);
            SetText(mx, F::GfXmMx_Mc, Text(row, g.Mc));
            SetText(mx, F::GfXmMx_JsJc, Text(row, g.JsJc));
            SetFloat(mx, F::GfXmMx_Fl, row->GetPropAsFloat(g.Fl));
            // The social-insurance total is the sum of its parts; its amount is left out.
            if (GfKindOfCode(bh) != gfkSb)
                SetFloat(mx, F::GfXmMx_Je, row->GetPropAsFloat(g.Je));
            Post();
        }
        return group;
    }

    TRateList rates;
    // Outside a bid the rates come from the fee template found for this level, while texts and
    // amounts come from its fee rows.
    TbizFyb(&FFileData).FillRatesOf(rates, FindFyMbbOfFyb(FFileData, gc));
    const file_schema::TFyhFields& h = FFileData.Fields().Fyh;
    QStringList zeroLines;
    // Starts at 2 to pass the blank filler and the social-insurance total, so that total is never
    // written here, only its two parts.
    for (int entry = 2; entry <= 6; ++entry) {
        const TGfEntry& e = GfEntries[entry];
        const QString rateName = QString::fromLatin1(e.RateName);
        // An entry missing from the rate list, or without a fee row below, is skipped without a
        // warning. Only a rate that is present and equals 0 gives one.
        if (rates.IndexOf(rateName) < 0)
            continue;
        TSFRowItem* fyh = FFileData.GfXmImp()->FindFyhByBh(gc, QString::fromLatin1(e.Code));
        if (!fyh)
            continue;
        const double rate = rates.GetValue(rateName);
        TSFRowItem* mx = AddRow(group, C::GfXmMx);
        // There is no stored row behind this one, hence the empty source number and identifier.
        XhGuid(mx, F::GfXmMx_Xh, F::GfXmMx_XhGuid, {}, {}, counter);
        SetText(mx, F::GfXmMx_Bm, QString::fromLatin1(e.Code));
        SetText(mx, F::GfXmMx_Mc, Text(fyh, h.DcMc));
        SetText(mx, F::GfXmMx_JsJc, Text(fyh, h.JsJc));
        SetFloat(mx, F::GfXmMx_Fl, rate);
        if (IsPriced())
            SetFloat(mx, F::GfXmMx_Je, fyh->GetPropAsFloat(h.Jsz));
        Post();
        if (rate == 0)
            zeroLines << QString::fromUtf16(e.Name) + QStringLiteral("规费为零!");
    }
    // The level's name is put before the first line only. If the rates of 管理人员 and 生产工人 are both
    // 0, the first warning carries the level's name and the second starts directly with the fee.
    if (!zeroLines.isEmpty()) {
        zeroLines[0].prepend(LevelName(dest));
        for (const QString& line : zeroLines)
            Warn(line);
    }
    return group;
}

TSFRowItem* TZtbCsExporter::ExportSj(TSFRowItem* dest, TSFRowItem* gc)
{
    // Same choice by level as in ExportGf, with the tax classes.
    TZtbClass cls = C::GcXmSjXm;
    if (IsOf(FFileData, gc, ClassId::DwGc))
        cls = C::DwGcSjXm;
    else if (IsOf(FFileData, gc, ClassId::DxGc))
        cls = C::DxGcSjXm;
    TSFRowItem* group = AddRow(dest, cls);
    Post();
    if (!AggOf(gc, "Fyb"))
        return group;

    int counter = 0;
    if (FIsBid) {
        const file_schema::TSjXmFields& s = FFileData.Fields().SjXm;
        TSFRowItem* sj = AggOf(gc, "Sj");
        TSFRowItem* row = nullptr;
        // The loop ends at the first tax row, so a bid exports at most one even if the aggregate
        // holds more.
        for (int i = 0; sj && i < sj->Count() && !row; ++i)
            if (IsOf(FFileData, sj->GetChildren(i), ClassId::SjXm))
                row = sj->GetChildren(i);
        if (row) {
            TSFRowItem* mx = AddRow(group, C::SjXmMx);
            XhGuid(mx, F::SjXmMx_Xh, F::SjXmMx_XhGuid, Text(row, s.Xh), Text(row, s.Guid), counter);
            SetText(mx, F::SjXmMx_Mc, Text(row, s.Mc));
            SetText(mx, F::SjXmMx_JsJc, Text(row, s.JsJc));
            SetFloat(mx, F::SjXmMx_Fl, row->GetPropAsFloat(s.Fl));
            SetFloat(mx, F::SjXmMx_Je, row->GetPropAsFloat(s.Je));
            Post();
        }
        return group;
    }

    TRateList rates;
    TbizFyb(&FFileData).FillRatesOf(rates, FindFyMbbOfFyb(FFileData, gc));
    const QString rateName = QString::fromLatin1(SjRateName);
    TSFRowItem* fyh = FFileData.SjXmImp()->FindSjFyh(gc);
    // Stays 0 when the fee row or the rate is missing, which the check after the block relies on.
    double rate = 0;
    if (fyh && rates.IndexOf(rateName) >= 0) {
        const file_schema::TFyhFields& h = FFileData.Fields().Fyh;
        rate = rates.GetValue(rateName);
        TSFRowItem* mx = AddRow(group, C::SjXmMx);
        XhGuid(mx, F::SjXmMx_Xh, F::SjXmMx_XhGuid, {}, {}, counter);
        SetText(mx, F::SjXmMx_Mc, Text(fyh, h.DcMc));
        SetText(mx, F::SjXmMx_JsJc, Text(fyh, h.JsJc));
        SetFloat(mx, F::SjXmMx_Fl, rate);
        if (IsPriced())
            SetFloat(mx, F::SjXmMx_Je, fyh->GetPropAsFloat(h.Jsz));
        Post();
    }
    // Unlike in ExportGf, a missing fee row or rate also warns here, not only a stored rate of 0.
    // A bid, or a level without its Fyb aggregate, has returned before this point.
    if (rate == 0)
        Warn(LevelName(dest) + QStringLiteral("税率为零!"));
    return group;
}

// ---- water-works equipment

TSFRowItem* TZtbCsExporter::ExportGcSb(TSFRowItem* gclQd)
{
    // Other files get no equipment group at all, and the null result tells the caller so.
    if (!FIsWater)
        return nullptr;
    TSFRowItem* group = AddRow(gclQd, C::GcSbXm);
    Post();
    // The list belongs to the project as a whole, so it is read from the project row and not from
    // a level passed in. Without it the group stays empty.
    TSFRowItem* list = AggOf(FFileData.QtGc(), "SlSb");
    if (!list)
        return group;
    const file_schema::TSlSbFields& s = FFileData.Fields().SlSb;
    int counter = 0;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* row = list->GetChildren(i);
        // The name alone decides: a row without one is skipped even if it has a quantity or price.
        if (!IsOf(FFileData, row, ClassId::SlSb) || Text(row, s.Mc).isEmpty())
            continue;
        TSFRowItem* mx = AddRow(group, C::GcSbQdMx);
        XhGuid(mx, F::GcSbQdMx_QdxZmXh, F::GcSbQdMx_XhGuid, Text(row, s.QdXh), Text(row, s.QdGuid), counter);
        SetText(mx, F::GcSbQdMx_XmBm, Text(row, s.SbBh));
        SetText(mx, F::GcSbQdMx_Mc, Text(row, s.Mc));
        SetText(mx, F::GcSbQdMx_JlDw, Text(row, s.Dw));
        SetText(mx, F::GcSbQdMx_GgXh, Text(row, s.Gg));
        SetText(mx, F::GcSbQdMx_XmTzMs, Text(row, s.Tz));
        SetFloat(mx, F::GcSbQdMx_Sl, row->GetPropAsFloat(s.Sl));
        SetText(mx, F::GcSbQdMx_Pp, Text(row, s.Pp));
        SetText(mx, F::GcSbQdMx_Zzs, Text(row, s.Zzs));
        if (IsPriced()) {
            SetFloat(mx, F::GcSbQdMx_Dj, row->GetPropAsFloat(s.Dj));
            SetFloat(mx, F::GcSbQdMx_Hj, row->GetPropAsFloat(s.Hj));
        }
        Post();
    }
    return group;
}

// ---- the bill exporter's levels

namespace ztb_cs_export {

// Writes division `fb` of unit-price measures as the bill exporter writes the divisions of a unit
// project: its specialty (water-works specialties as water works in a file without a special
// tender version), its number and identifier, then its coded bills.
void WriteCsDivision(TZtbExporter& ex, TSFRowItem* parent, TSFRowItem* fb, int& counter)
{
    TFileDataHandler& fd = ex.FileData();
    TdmlZtb& db = ex.Db();
    const file_schema::TFbFields& f = fd.Fields().Fb;
    // The specialty is settled before anything is written, with the same mapping to ztbSw as in
    // ZyGcZgjGcSx.
    int zy = fb->GetPropAsInteger(f.ZtbKind);
    if (fd.SpecialZtbVer() == 0 && zy >= int(ztbSlTj) && zy <= int(ztbSlAz))
        zy = int(ztbSw);
    const QString zyName = ZtbZyName(TZtbZy(zy));
    // Raised before the division row is added, so a division without a specialty leaves nothing
    // behind. The message names the division.
    if (zy == int(ztbNone) || zyName.isEmpty())
        throw ECsExportError(QStringLiteral("分部未设置专业：") + fb->GetPropAsString(f.Mc));
    ex.NoteDivisionZy(TZtbZy(zy));
    if (db.sd.EditingObj())
        db.sd.Post();
    TSFRowItem* zyQd = parent->Add(db.Class(C::ZyQd));
    // This function edits the row directly instead of through the setters, so the edit opened here
    // must stay open until the Post below. That is why SetRowXhGuid is called on the exporter
    // itself: the context's callback of that name would post the row too early.
    db.sd.Edit(zyQd);
    ex.SetRowXhGuid(zyQd, F::ZyQd_QdXh, F::ZyQd_XhGuid, fb->GetPropAsString(f.Xh),
        fb->GetPropAsString(f.Guid), {}, counter);
    zyQd->SetPropAsString(db.Field(F::ZyQd_QdMc), fb->GetPropAsString(f.Mc));
    zyQd->SetPropAsString(db.Field(F::ZyQd_ZyLb), zyName);
    db.sd.Post();
    // Bills follow only after the division row is posted, since writing them adds and edits other
    // rows. Blank rows and rows without a code are left out.
    for (int i = 0; i < fb->Count(); ++i)
        if (IsCodedQd(fd, fb->GetChildren(i)))
            ex.WriteQd(zyQd, fb->GetChildren(i));
}

// The context of one level written for the bill exporter; warnings gather in `warnings`.
TZtbCsExportContext ContextOf(TZtbExporter& ex, QStringList& warnings)
{
    // The callbacks hold a reference to `ex`, and the context a pointer to `warnings`, so both
    // must outlive the context. The hooks below ensure this by keeping everything local to one
    // call.
    TZtbCsExportContext ctx;
    ctx.Kind = ex.ExportKind();
    ctx.Sl2024 = ex.ExportSl2024();
    ctx.NewGuid = [&ex](bool forceNew) { return ex.GetNewRowGuid(forceNew); };
    // Keeps the editing contract of XhGuid: it makes `row` the edited one, posting any other
    // first, and leaves it posted. The bill exporter's numbering can then write to the row
    // directly.
    ctx.SetRowXhGuid = [&ex](TSFRowItem* row, TZtbField xh, TZtbField guid, const QString& srcXh,
                           const QString& srcGuid, int& counter) {
        TSFDataSet& ds = ex.Db().sd;
        if (ds.EditingObj() != row) {
            if (ds.EditingObj())
                ds.Post();
            ds.Edit(row);
        }
        ex.SetRowXhGuid(row, xh, guid, srcXh, srcGuid, {}, counter);
        ds.Post();
    };
    ctx.WriteDivision = [&ex](TSFRowItem* parent, TSFRowItem* fb, int& counter) {
        WriteCsDivision(ex, parent, fb, counter);
    };
    ctx.WriteBill = [&ex](TSFRowItem* parent, TSFRowItem* qd) { ex.WriteQd(parent, qd); };
    // Resets the counter inside the bill exporter itself, so the bills written through
    // WriteDivision start from the reset number.
    ctx.ResetBillCounter = [&ex] { ex.ResetQdXh(); };
    ctx.Warnings = &warnings;
    return ctx;
}

} // namespace ztb_cs_export

// Installs the two hooks through which the bill exporter writes these parts of a level. They
// capture nothing and get the exporter as an argument, so no state is carried from one level to
// the next except what the exporter itself holds.
void BindZtbCsExporter(TZtbExporter& exporter)
{
    exporter.OnWriteCsQtXm = [](TZtbExporter& ex, TSFRowItem* gc, TSFRowItem* exRow) {
        if (!exRow)
            return;
        QStringList warnings;
        TZtbCsExportContext ctx = ContextOf(ex, warnings);
        TZtbCsExporter cs(ex.FileData(), ex.Db(), ctx);
        // The project's equipment list comes after the single projects, before the measures.
        if (gc == ex.FileData().QtGc())
            cs.ExportGcSb(exRow);
        // Measures must precede other items, because both are placed at the end of `exRow`. These
        // are the first two steps of ExportLevel; the remaining two are in the other hook.
        cs.ExportCs(exRow, gc);
        cs.ExportQtXm(exRow, gc);
        // Warnings are handed over only once the level is complete. If a part raises
        // ECsExportError, those gathered for this level are lost with the local list.
        for (const QString& line : warnings)
            ex.AddWarning(line);
    };
    // Called separately from the first hook, with its own context and warnings. The last argument
    // has no effect here.
    exporter.OnWriteGfSj = [](TZtbExporter& ex, TSFRowItem* gc, TSFRowItem* exRow, bool) {
        if (!exRow)
            return;
        QStringList warnings;
        TZtbCsExportContext ctx = ContextOf(ex, warnings);
        TZtbCsExporter cs(ex.FileData(), ex.Db(), ctx);
        // Repeats the fee condition of ExportLevel. Taxes follow for every kind of file.
        if (cs.IsWaterFile() && !ex.ExportSl2024())
            cs.ExportGf(exRow, gc);
        cs.ExportSj(exRow, gc);
        for (const QString& line : warnings)
            ex.AddWarning(line);
    };
}

} // namespace exchange
