// Bill insertion: empty bills, copies of bills of an open project, library bills, feature and
// content lines, the copy and rescaling of the norms and resources under a bill, and the fee
// template and tender-material summary a new bill takes along.
#include "uQdDataImp.h"

#include "uBizStateScope.h"
#include "uDiagnostics.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uHzCopyLinks.h"
#include "uNumberText.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <span>

using file_schema::ClassId;

namespace qd_insert {

// Writes the values in one edit of the row; false when the row cannot be edited.
bool PostValues(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    // The data set comes from the row itself, so the helper also serves rows that belong to
    // another file. A null row or one without an owner ends in false.
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds || !ds->Edit(row))
        return false;
    try {
        // A null field is skipped without failing the edit. True therefore means that the edit was
        // posted, not that each value found its field.
        for (const auto& [field, value] : values)
            if (field)
                row->SetPropValue(field, value);
        ds->Post();
    } catch (...) {
        // The edit is cancelled before the exception travels on, so the data set is not left in
        // edit mode with half of the values set.
        ds->CancelEdit();
        throw;
    }
    return true;
}

// A field of a row by name (rows of another project or of a library have their own fields).
TSFRowField* FieldOf(const TSFRowItem* row, const QString& name)
{
    return row ? row->GetFieldByName(name) : nullptr;
}

QString TextOf(TSFRowItem* row, const QString& name)
{
    // A row without the field reads the same as a row with an empty value, and FloatOf and BoolOf
    // answer 0 and false in the same way. Callers cannot tell the two cases apart.
    TSFRowField* field = FieldOf(row, name);
    return field ? row->GetPropAsString(field) : QString();
}

double FloatOf(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = FieldOf(row, name);
    return field ? row->GetPropAsFloat(field) : 0;
}

bool BoolOf(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = FieldOf(row, name);
    return field && row->GetPropAsBoolean(field);
}

bool IsBlank(const TSFRowItem* row)
{
    // Unlike the readers above, this needs a row that is not null.
    return row->RowState().Has(rsBlank);
}

QString ClassName(const TSFRowItem* row)
{
    return row ? row->ClassDef()->DefName() : QString();
}

// The unit amount of a row (its Dwl), 1 when it has none.
double UnitAmount(TSFRowItem* row)
{
    // A stored 0 counts as 1 too, because callers multiply by the result. A quantity of 2 with a
    // Dwl of 100 gives 200, and with a Dwl of 0 it stays 2.
    TSFRowField* field = FieldOf(row, QStringLiteral("Dwl"));
    const int dwl = field ? row->GetPropAsInteger(field) : 0;
    return dwl == 0 ? 1 : dwl;
}

// The amount of a copied norm (quantity × unit amount) or resource (its quantity).
double CopiedAmount(TSFRowItem* row)
{
    // The class is compared by name because the row may come from another project, which has class
    // objects of its own.
    if (ClassName(row) == QStringLiteral("De"))
        return FloatOf(row, QStringLiteral("Gcl")) * UnitAmount(row);
    return FloatOf(row, QStringLiteral("Sl"));
}

// The outermost division above a row; null when the row is not below a division.
TSFRowItem* OuterFb(TFileDataHandler& fd, TSFRowItem* row)
{
    TSFClass* fb = fd.Class(ClassId::Fb);
    TSFRowItem* outer = nullptr;
    // The climb ends at the first ancestor that is not a division, so outer holds the last
    // division passed. It stays null when the direct parent is already something else.
    for (TSFRowItem* node = row ? row->SFParent() : nullptr; node && node->SFClassDef() == fb; node = node->SFParent())
        outer = node;
    return outer;
}

// The index of the first blank child; -1 when none.
int FirstBlankIndex(TSFRowItem* parent)
{
    for (int i = 0; i < parent->Count(); ++i)
        if (IsBlank(parent->GetChildren(i)))
            return i;
    return -1;
}

} // namespace qd_insert

using namespace qd_insert;

// ---- adding rows

TSFRowItem* TQdDataImp::Add(TSFRowItem* row, bool needEmptySub)
{
    if (!row)
        return nullptr;
    TSFRowItem* parent = nullptr;
    int index = -1;
    // On a division the new bill becomes its child. On another row the code climbs to the
    // enclosing bill and takes that bill's own position, so the new bill goes in beside it.
    if (row->ClassDef() == FFileData.Class(ClassId::Fb)) {
        parent = row;
    } else {
        TSFRowItem* qd = row;
        while (qd && !IsQd(qd))
            qd = qd->SFParent();
        if (!qd || !qd->SFParent())
            return nullptr;
        parent = qd->SFParent();
        index = parent->IndexOfItem(qd);
    }
    // This must run before the choice below, which tests the sign of the index: a negative one
    // appends and another one inserts.
    AdjustInsertIndex(parent, index);
    TSFRowItem* qd = index < 0 ? parent->Add(FFileData.Class(ClassId::Qd))
                               : parent->Insert(index, FFileData.Class(ClassId::Qd));
    if (qd && needEmptySub)
        qd->Add(FFileData.Class(ClassId::De));
    return qd;
}

TSFRowItem* TQdDataImp::AddTzNr(TSFRowItem* parent, TQdTzNrKind type, const QString& mc)
{
    // The kinds are checked first because the code below treats whatever is not qtkXmTz as
    // qtkGzNr.
    if (type != qtkXmTz && type != qtkGzNr) {
        platform::reportError(QStringLiteral("清单特征内容类型%1 未知，无法新建").arg(int(type)));
        return nullptr;
    }
    if (!parent)
        return nullptr;
    const auto& f = FFileData.Fields().Qd;
    TSFRowField* aggField = type == qtkXmTz ? f.XmTz : f.GzNr;
    TSFRowItem* holder = nullptr;
    // The parent may be the bill or the bill's own holder of the same kind. A feature holder
    // passed with the content kind matches neither test and yields null.
    if (IsQd(parent)) {
        holder = static_cast<TSFRowItem*>(parent->AggObjOfField(aggField, true));
    } else if (TSFRowItem* qd = parent->SFParent(); IsQd(qd) && qd->QueryAggObj(aggField) == parent) {
        holder = parent;
    }
    if (!holder)
        return nullptr;
    TSFRowItem* line = holder->Add(FFileData.Class(type == qtkXmTz ? ClassId::QdXmTz : ClassId::QdGzNr));
    if (line && !mc.isEmpty()) {
        // A work-content line has no name field: its description holds the text.
        const auto& fs = FFileData.Fields();
        PostValues(line, {{type == qtkXmTz ? fs.QdXmTz.Mc : fs.QdGzNr.NrMs, TSVariant(mc)}});
    }
    return line;
}

// Fills two parallel lists from the children of the library row that the feature line links to.
// False means that no link could be resolved; true can still come with nothing added.
bool TQdDataImp::GetTzNrItemPickValues(TSFRowItem* tzNrRow, QStringList& values, QList<TSFRowItem*>& rows)
{
    if (!tzNrRow || tzNrRow->ClassDef() != FFileData.Class(ClassId::QdXmTz))
        return false;
    const QString linkKey = tzNrRow->GetPropAsString(FFileData.Fields().QdXmTz.LinkKey);
    if (linkKey.isEmpty())
        return false;
    std::shared_ptr<TSysDataHandler> sys = FFileData.SysData();
    TSFRowItem* link = sys ? sys->FindRow(linkKey) : nullptr;
    if (!link)
        return false;
    // This has to stay ahead of the loop, which relies on the child count of the linked row.
    link->LoadStubs(false);
    for (int i = 0; i < link->Count(); ++i) {
        TSFRowItem* child = link->GetChildren(i);
        // Text and row are appended together, so they share an index as long as the caller passes
        // lists of equal length. The lists are not cleared here, and a child without the field
        // adds an empty text.
        values.append(TextOf(child, QStringLiteral("SxZ")));
        rows.append(child);
    }
    return true;
}

// ---- inserting bills

bool TQdDataImp::CanInsertAt(TSFRowItem* qdParentRow, TSFRowItem* srcDataRow)
{
    if (!qdParentRow)
        return false;
    if (!srcDataRow)
        return true;
    // The class is compared with the one of the source's own file, since classes belong to a file
    // handler. A row of no open project falls through to the library test.
    if (TFileDataHandler* srcFile = TFileDataHandler::FileDataOfRow(srcDataRow))
        return srcDataRow->ClassDef() == srcFile->Class(ClassId::Qd);
    std::shared_ptr<TSysDataHandler> lib = FFileData.SysQdData();
    return lib && lib->Owns(srcDataRow) && lib->IsClass(srcDataRow, sys_schema::ClassId::Qd);
}

// Routes by source: none gives an empty bill, a project row a copy and a library row a bill filled
// by a reader. The arguments supportNewZbCl, ignoreChildren and reserveQdBh reach the project copy
// alone and have no effect on the other two paths.
TSFRowItem* TQdDataImp::InsertAt(TSFRowItem* qdParentRow, TSFRowItem* srcDataRow, bool supportNewZbCl, int insertPos,
    bool ignoreChildren, bool reserveQdBh)
{
    // A source that cannot become a bill here inserts nothing (rather than an empty bill).
    if (!qdParentRow || !CanInsertAt(qdParentRow, srcDataRow))
        return nullptr;
    // The fill state covers the whole insertion, including the follow-up steps at the end, which
    // depend on the Entered flag of this scope.
    TBizStateScope fill(FFileData, bsDataFill, true);
    TFileDataHandler* srcFile = srcDataRow ? TFileDataHandler::FileDataOfRow(srcDataRow) : nullptr;
    TSFRowItem* qd = nullptr;
    if (!srcDataRow)
        qd = InsertEmptyQd(qdParentRow, insertPos);
    else if (srcFile)
        qd = CopyProjectQd(qdParentRow, srcDataRow, *srcFile, supportNewZbCl, insertPos, ignoreChildren, reserveQdBh);
    else
        qd = InsertLibraryQd(qdParentRow, srcDataRow, insertPos);
    // A blank result goes back as it is, without the chapter flag and without the copy rules.
    if (!qd || IsBlank(qd))
        return qd;
    // A library row is passed on as null, so that SetGlDyFx skips its comparison of source and
    // target divisions.
    if (FFileData.IsGlQdFile())
        SetGlDyFx(qd, srcFile ? srcDataRow : nullptr);
    if (fill.Entered) {
        BizAfterCopyRows(std::span<TSFRowItem* const>(&qd, 1));
        if (const std::shared_ptr<IDeDataImp>& deImp = FFileData.DeImp())
            deImp->ApplyCopyRules(qd);
    }
    return qd;
}

TSFRowItem* TQdDataImp::InsertEmptyQd(TSFRowItem* parent, int insertPos)
{
    int at = insertPos;
    // With no position given, the bill goes in front of the first blank row. For the children
    // bill, bill, blank the index is 2; without a blank row it stays -1 and the bill is appended.
    if (at < 0)
        at = FirstBlankIndex(parent);
    TSFClass* qdClass = FFileData.Class(ClassId::Qd);
    // A position past the end appends.
    TSFRowItem* qd = at < 0 || at >= parent->Count() ? parent->Add(qdClass) : parent->Insert(at, qdClass);
    if (qd)
        BizApplyOnFieldChange(BizID_FybMb, &FFileData, qd, nullptr);
    return qd;
}

TSFRowItem* TQdDataImp::CopyProjectQd(TSFRowItem* parent, TSFRowItem* source, TFileDataHandler& srcFile,
    bool supportNewZbCl, int insertPos, bool ignoreChildren, bool reserveQdBh)
{
    const file_schema::TFields& fs = FFileData.Fields();
    // Runs on the source before it is cloned, and just for a source from another file.
    if (&srcFile != &FFileData && FFileData.GljBuilder())
        FFileData.GljBuilder()->BuildAllGljs(source);
    // Here a negative position means the end, not the first blank row as in InsertEmptyQd. With 3
    // children, position 3 appends and position 4 is refused.
    const int at = insertPos < 0 ? parent->Count() : insertPos;
    if (at > parent->Count() || parent->CloneItemFrom(at, source, true, {ckAggFields}) <= 0)
        return nullptr;
    TSFRowItem* qd = parent->GetChildren(at);

    // The clone carries the identifier of its source, so it is emptied to keep two bills from
    // sharing one. The first branch resets three more copied values in the same edit.
    if (IsGlQdZtbVer(FFileData))
        PostValues(qd, {{fs.Qd.Guid, TSVariant(QString())}, {fs.Qd.ZgXm, TSVariant(false)},
                           {fs.Qd.ZyLb, TSVariant(QString())}, {fs.Qd.FbZt, TSVariant(QString())}});
    else
        PostValues(qd, {{fs.Qd.Guid, TSVariant(QString())}});
    for (TSFRowField* aggField : {fs.Qd.XmTz, fs.Qd.GzNr}) {
        TSFRowItem* holder = qd->QueryAggObj(aggField);
        // The feature and content lines came along with the clone and carry copied identifiers
        // too. Lines whose identifier is already empty are not edited.
        for (int i = 0; holder && i < holder->Count(); ++i) {
            TSFRowItem* line = holder->GetChildren(i);
            if (TSFRowField* guid = FieldOf(line, QStringLiteral("Guid")); guid && !line->GetPropAsString(guid).isEmpty())
                PostValues(line, {{guid, TSVariant(QString())}});
        }
    }

    // The fee template of the source travels with the bill; the bill keeps no template key of
    // its own unless the source's project type names one.
    if (TSFRowItem* srcMb = FindFyMb(srcFile, source); srcMb && FFileData.FyMbbImp())
        FFileData.FyMbbImp()->CopyFyMbData(qd, srcMb);
    // The key is emptied after the template data is copied and before UpdateFyMb below, which may
    // set a new one. Emptying it later would wipe out that new key.
    if (TSFRowItem* fyb = qd->QueryAggObj(fs.Qd.Fyb); fyb && !fyb->GetPropAsString(fs.Fyb.MbKey).isEmpty())
        PostValues(fyb, {{fs.Fyb.MbKey, TSVariant(QString())}});
    // The last argument is false because the children are copied further down, so there are none
    // to bring in line yet.
    if (const QString gcLx = TextOf(source, QStringLiteral("GcLx")); !gcLx.isEmpty())
        UpdateFyMb(qd, gcLx, false);

    // A blank row, a road-works file or reserveQdBh keeps the copied code. Otherwise the OrigBh of
    // the source decides how the bill is numbered.
    if (!IsBlank(qd) && !FFileData.IsGlQdFile() && !reserveQdBh) {
        const QString origBh = TextOf(source, QStringLiteral("OrigBh"));
        if (origBh.isEmpty()) {
            // keeps the copied code
        } else if (IsBcQdBh(FFileData, origBh)) {
            QString prefix;
            // The call hands back a code and, through its second argument, the prefix, which is
            // stored as OrigBh. An empty code leads to FillAsTemp, which also changes the category
            // and kind.
            const QString bh = GetTempQdBh(qd, prefix);
            if (bh.isEmpty())
                FillAsTemp(qd);
            else
                PostValues(qd, {{fs.Qd.Bh, TSVariant(bh)}, {fs.Qd.OrigBh, TSVariant(prefix)}});
        } else if (QString bh = origBh; GetNextQdBh(bh)) {
            // GetNextQdBh has turned the local copy of the original code into the new one. OrigBh
            // is not written here and keeps its cloned value.
            PostValues(qd, {{fs.Qd.Bh, TSVariant(bh)}});
        } else {
            FillAsTemp(qd);
        }
    }

    // The new scheme applies when both the caller asks for it and this file supports it.
    const bool newZbCl = supportNewZbCl && FFileData.SupportNewZbCl();
    // These rows must be in place before the children arrive, because DoCopyChildren ends by
    // linking the copied lines to summary rows.
    if (newZbCl)
        CopyZbClHzRows(source, qd);
    if (!ignoreChildren)
        DoCopyChildren(srcFile, source, supportNewZbCl, qd);
    // Summary rows are never cloned with the bill: its summary holds what the copied lines refer
    // to (linked by the children's copy) and, under the new scheme, the tender materials copied
    // above. Only once the children are in can the old scheme tell which rows nothing refers to.
    if (!newZbCl)
        RemoveNoReferedHzItems(qd);
    return qd;
}

// Inserts an empty bill first and lets the reader fill it from the library. Number and unit are
// settled afterwards, since both start from what the reader wrote.
TSFRowItem* TQdDataImp::InsertLibraryQd(TSFRowItem* parent, TSFRowItem* source, int insertPos)
{
    TSFRowItem* qd = InsertEmptyQd(parent, insertPos);
    if (!qd)
        return nullptr;
    std::shared_ptr<ISysDataReader> reader = FFileData.GetQdDataReader(source);
    // The Key field is preferred, and the row's own key stands in when that field is missing or
    // empty.
    QString key = TextOf(source, QStringLiteral("Key"));
    if (key.isEmpty())
        key = source->GetKey();
    // When there is no reader or the read fails, the bill just inserted stays in the tree and is
    // returned, so a result that is not null does not prove that library data arrived.
    if (!reader || !reader->Read(key, qd) || !qd)
        return qd;

    const auto& f = FFileData.Fields().Qd;
    const QString origBh = qd->GetPropAsString(f.OrigBh);
    QString dw;
    // A road-works bill takes the library code unchanged and keeps the library key in OrigBh. In
    // other files the code is turned into a numbered one.
    if (FFileData.IsGlQdFile()) {
        PostValues(qd, {{f.Bh, TSVariant(origBh)}, {f.OrigBh, TSVariant(key)}});
    } else {
        QString bh = origBh;
        // The outcome is kept in a flag because the unit lookup below has to run in either case,
        // before a bill without a number is made temporary.
        const bool drawn = GetNextQdBh(bh);
        if (drawn)
            PostValues(qd, {{f.Bh, TSVariant(bh)}});
        if (key != origBh) {
            // Only the unit recorded under the library key is wanted: its number goes back at once.
            if (const std::shared_ptr<IQdSeq>& seq = FFileData.QdSeq()) {
                QString prefix = key;
                // A result of 0 or less took no number, so there is nothing to give back. The
                // release uses prefix, the variable that was passed to the draw, and not key.
                if (const int n = seq->GetNextSeq(prefix, dw); n > 0)
                    seq->ReleaseSeq(prefix, n);
            }
        }
        if (!drawn)
            FillAsTemp(qd);
    }
    // The recorded unit wins. Without one, a written unit with alternatives is cut at the first
    // slash, so "m/km" becomes "m". A text that begins with the slash gives an empty part, and the
    // unit stays as it is.
    QString newDw = dw;
    if (newDw.isEmpty()) {
        const QString written = qd->GetPropAsString(f.Dw);
        if (written.contains(u'/'))
            newDw = written.section(u'/', 0, 0);
    }
    if (!newDw.isEmpty() && newDw != qd->GetPropAsString(f.Dw))
        PostValues(qd, {{f.Dw, TSVariant(newDw)}});
    // The flag is taken from the division directly above and not from the outermost one.
    if (FFileData.IsGlQdFile() && parent->ClassDef() == FFileData.Class(ClassId::Fb))
        PostValues(qd, {{f.ZgXm, TSVariant(parent->GetPropAsBoolean(FFileData.Fields().Fb.ZgXm))}});
    return qd;
}

// Sets DyFx from the code of the outermost division above the bill. A bill without a division
// above it keeps the value it has.
void TQdDataImp::SetGlDyFx(TSFRowItem* qd, TSFRowItem* source)
{
    TSFRowItem* outer = OuterFb(FFileData, qd);
    if (!outer)
        return;
    // A copy within the same outermost division of this file keeps the flag it was cloned with, so
    // a value that differs from the chapter's default survives.
    if (source && TFileDataHandler::FileDataOfRow(source) == &FFileData && OuterFb(FFileData, source) == outer)
        return;
    static const QStringList chapters = {QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300"),
        QStringLiteral("400"), QStringLiteral("500"), QStringLiteral("600")};
    const QString fbBh = outer->GetPropAsString(FFileData.Fields().Fb.FbBh);
    if (!chapters.contains(fbBh))
        return;
    // Chapter "100" gives false and the five others give true. A code outside the list has already
    // returned, so "700" leaves the flag untouched.
    const bool dyFx = fbBh != chapters.first();
    if (qd->GetPropAsBoolean(FFileData.Fields().Qd.DyFx) != dyFx)
        PostValues(qd, {{FFileData.Fields().Qd.DyFx, TSVariant(dyFx)}});
}

// Turns a bill into a temporary one by writing category, kind, prefix and code in a single edit.
// GetQdSysDw looks at this kind and then reports no library unit.
void TQdDataImp::FillAsTemp(TSFRowItem* qdRow)
{
    if (!IsQd(qdRow))
        return;
    QString prefix;
    const QString bh = GetTempQdBh(qdRow, prefix);
    const auto& f = FFileData.Fields().Qd;
    PostValues(qdRow, {{f.Lb, TSVariant(QStringLiteral("临时"))}, {f.Kind, TSVariant(int(dgkLs))},
                          {f.OrigBh, TSVariant(prefix)}, {f.Bh, TSVariant(bh)}});
}

// ---- copying children

void TQdDataImp::CopyChildren(TSFRowItem* srcRow, TSFRowItem* destRow, bool clearDestChildren)
{
    if (!srcRow || !destRow)
        return;
    // This check comes before the clearing, so a source that belongs to no open project leaves the
    // target's children as they are.
    TFileDataHandler* srcFile = TFileDataHandler::FileDataOfRow(srcRow);
    if (!srcFile)
        return;
    {
        // Both states end with this block, so ApplyCopyRules below runs after they are left.
        TBizStateScope copying(FFileData, bsDataIsCopy, false);
        TBizStateScope fill(FFileData, bsDataFill, false);
        if (clearDestChildren) {
            // In this kind of file the marked resources of the target survive the clearing. The
            // loop runs from the end so that a deletion does not shift the rows still to be
            // visited.
            if (IsTbOrDeFile(FFileData) && FFileData.IsGlQdFile()) {
                for (int i = destRow->Count() - 1; i >= 0; --i) {
                    TSFRowItem* child = destRow->GetChildren(i);
                    if (!(child->ClassDef() == FFileData.Class(ClassId::FxGlj) && IsFxGljMarked(FFileData, child)))
                        destRow->DeleteItem(i);
                }
            } else if (destRow->Count() > 0) {
                destRow->ClearItems();
            }
        }
        bool zbClFlag = false;
        // The flag is raised when the file supports the newer handling and the target lies
        // somewhere below an FbFx row. Targets elsewhere are copied with it off.
        if (FFileData.SupportNewZbCl())
            for (TSFRowItem* node = destRow->SFParent(); node; node = node->SFParent())
                if (node->ClassDef() == FFileData.Class(ClassId::FbFx)) {
                    zbClFlag = true;
                    break;
                }
        DoCopyChildren(*srcFile, srcRow, zbClFlag, destRow);
    }
    if (const std::shared_ptr<IDeDataImp>& deImp = FFileData.DeImp())
        deImp->ApplyCopyRules(destRow);
}

bool TQdDataImp::ShouldCopyChild(TFileDataHandler& srcFile, TSFRowItem* child, int index, bool zbClFlag)
{
    // A controlled norm stays behind, except while a conversion is running.
    if (child->ClassDef() == srcFile.Class(ClassId::De))
        return !ReadDeMarks(child).Contains(dmControled) || FFileData.InConverting;
    if (child->ClassDef() == srcFile.Class(ClassId::FxGlj)) {
        const bool destTb = IsTbOrDeFile(FFileData);
        // The second group leaves out a single case: the first child, when it is a marked resource
        // from a tender or norm file, the target is a road-works file and zbClFlag is off. A
        // marked resource at index 1 passes this group.
        return (!destTb || !ReadFxGljMarks(child).Contains(fgmControled))
            && (zbClFlag || !FFileData.IsGlQdFile() || !IsFxGljMarked(srcFile, child) || !IsTbOrDeFile(srcFile)
                || index != 0);
    }
    return false;
}

// Copies the allowed children through the norm object, scales each one by the ratio of the two
// parent amounts and links the copies to their summary rows at the end. Without a norm object
// nothing is copied.
void TQdDataImp::DoCopyChildren(TFileDataHandler& srcFile, TSFRowItem* srcRow, bool zbClFlag, TSFRowItem* destRow)
{
    if (!srcRow || srcRow->Count() == 0)
        return;
    const std::shared_ptr<IDeDataImp>& deImp = FFileData.DeImp();
    if (!deImp)
        return;
    // Both amounts are quantity times unit amount, and 0 counts as 1 so that the ratio stays
    // usable. A source of 10 and a target of 25 give 2.5, while an empty target gives 0.1.
    double d = FloatOf(srcRow, QStringLiteral("Sl")) * UnitAmount(srcRow);
    if (d == 0)
        d = 1;
    double f = FloatOf(destRow, QStringLiteral("Sl")) * UnitAmount(destRow);
    if (f == 0)
        f = 1;
    const double g = f / d;
    // The source list is read by index: copying within one bill must not see its own copies.
    const int count = srcRow->Count();
    std::vector<TSFRowItem*> copies;
    for (int i = 0; i < count; ++i) {
        TSFRowItem* child = srcRow->GetChildren(i);
        // The index handed over is the position in the source, which the first-child rule of
        // ShouldCopyChild depends on.
        if (!ShouldCopyChild(srcFile, child, i, zbClFlag))
            continue;
        TSFRowItem* newRow = deImp->InsertAt(destRow, child, false, -1, zbClFlag);
        if (!newRow)
            continue;
        // A road-works bill file keeps tender materials only where the newer handling carries
        // them: anything else copied in loses its tender marks and is bound to a plain resource.
        if (!zbClFlag && FFileData.IsGlQdFile())
            if (const std::shared_ptr<IFxGljDataImp>& fxImp = FFileData.FxGljImp()) {
                if (IsFxGljMarked(FFileData, newRow))
                    fxImp->UpdateMarkedFxGlj(newRow);
                else
                    fxImp->UpdateMarkedFxGljs(newRow);
            }
        // With equal parent amounts the copies keep their expressions as written instead of having
        // them replaced by plain numbers.
        if (g != 1)
            RescaleCopiedRow(child, newRow, g);
        copies.push_back(newRow);
    }
    // The copied lines are clones: they find their summary rows here, in the bill and the levels above.
    LinkCopiedLinesToHz(FFileData, copies);
}

// Brings a copy to the source amount times the ratio. A source norm with Gcl 4 and unit amount 10
// has 40; with g at 2.5 the copy gets the expression 100, unless it already holds that amount.
void TQdDataImp::RescaleCopiedRow(TSFRowItem* srcChild, TSFRowItem* newRow, double g)
{
    const double a = CopiedAmount(srcChild);
    const double b = CopiedAmount(newRow);
    double x = a * g;
    if (x != b) {
        // Rounding to 6 places before the second comparison keeps a tiny floating-point difference
        // from rewriting an expression that is already right.
        x = FloatRound(6, x);
        if (x != b) {
            const bool isDe = newRow->ClassDef() == FFileData.Class(ClassId::De);
            TSFRowField* exprField = isDe ? FFileData.Fields().De.SlExpr : FFileData.Fields().FxGlj.HlExpr;
            PostValues(newRow, {{exprField, TSVariant(platform::FloatToText(x))}});
            // The norm object is used without a check because DoCopyChildren has already returned
            // when there is none.
            FFileData.DeImp()->UpdateSlByExpr(newRow, false);
        }
    }
    // This step runs even when the row's own amount needed no change, since entered quantities
    // deeper down still follow the ratio.
    RescaleSrSlLeaves(newRow, g);
}

// Goes down the tree and scales the childless norm and resource rows whose IsSrSl flag is set. A
// row with children is not scaled itself, only searched. The caller has to make sure that a norm
// object exists.
void TQdDataImp::RescaleSrSlLeaves(TSFRowItem* row, double factor)
{
    const file_schema::TFields& fs = FFileData.Fields();
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (child->Count() > 0) {
            RescaleSrSlLeaves(child, factor);
            continue;
        }
        const bool isDe = child->ClassDef() == FFileData.Class(ClassId::De);
        if (!isDe && child->ClassDef() != FFileData.Class(ClassId::FxGlj))
            continue;
        if (!child->GetPropAsBoolean(isDe ? fs.De.IsSrSl : fs.FxGlj.IsSrSl))
            continue;
        // An entered 3 with a factor of 2.5 becomes 7.5, which goes into the expression as text
        // and into the row as a number.
        const double value = child->GetPropAsFloat(isDe ? fs.De.SrSl : fs.FxGlj.SrSl) * factor;
        const TSVariant text(platform::FloatToText(value));
        if (isDe)
            PostValues(child, {{fs.De.SlExpr, text}, {fs.De.Sl, TSVariant(value)}});
        else
            PostValues(child, {{fs.FxGlj.HlExpr, text}, {fs.FxGlj.SrSl, TSVariant(value)}});
        // The entered quantity follows its expression.
        FFileData.DeImp()->UpdateSlByExpr(child, false);
    }
}

// Rescales the children for a new bill quantity but does not store that quantity. It reads the old
// one from the row, so it must be called before the new one is posted; afterwards the two would
// match and nothing would change.
void TQdDataImp::AdjustChildrenGcl(TSFRowItem* qdRow, double newQdSl)
{
    if (!IsQd(qdRow))
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    const double newSl = newQdSl == 0 ? 1 : newQdSl;
    double oldSl = qdRow->GetPropAsFloat(fs.Qd.Sl);
    if (oldSl == 0)
        oldSl = 1;
    if (SameValue(newSl, oldSl))
        return;
    const double r = newSl / oldSl;
    const std::shared_ptr<IDeDataImp>& deImp = FFileData.DeImp();
    // An amount equal to the new bill quantity is written as Q, others as a number. Going from 10
    // to 25, a child amount of 10 becomes "Q" and one of 4 becomes "10".
    const auto exprOf = [newSl](double x) {
        return TSVariant(SameValue(x, newSl) ? QStringLiteral("Q") : platform::FloatToText(x));
    };
    for (int i = 0; i < qdRow->Count(); ++i) {
        TSFRowItem* child = qdRow->GetChildren(i);
        if (child->ClassDef() == FFileData.Class(ClassId::De)) {
            const double gcl = child->GetPropAsFloat(fs.De.Gcl);
            // A row whose expression is already Q, in either letter case, is left alone, and so is
            // one with no quantity to scale.
            if (child->GetPropAsString(fs.De.SlExpr).compare(QStringLiteral("Q"), Qt::CaseInsensitive) != 0
                && gcl != 0) {
                // The stored Gcl is multiplied back by the unit amount, because the expression
                // holds the full amount. Gcl 0.4 with unit amount 100 and a ratio of 2.5 gives
                // 100.
                PostValues(child, {{fs.De.SlExpr, exprOf(r * gcl * UnitAmount(child))}});
                if (deImp)
                    deImp->UpdateSlByExpr(child, false);
            }
        } else if (child->ClassDef() == FFileData.Class(ClassId::FxGlj)) {
            const double sl = child->GetPropAsFloat(fs.FxGlj.Sl);
            if (child->GetPropAsString(fs.FxGlj.HlExpr).compare(QStringLiteral("Q"), Qt::CaseInsensitive) != 0
                && sl != 0) {
                PostValues(child, {{fs.FxGlj.HlExpr, exprOf(r * sl)}});
                if (deImp)
                    deImp->UpdateSlByExpr(child, false);
            }
        }
        // Runs for the rows below each child, also when the child itself kept its expression.
        // RescaleSrSlLeaves uses the norm object unchecked, hence the test here.
        if (deImp)
            RescaleSrSlLeaves(child, r);
    }
}

// ---- fee templates and tender materials

void TQdDataImp::UpdateFyMb(TSFRowItem* qdRow, const QString& gcLx, bool autoSyncChildren)
{
    if (!IsQd(qdRow))
        return;
    // When no template belongs to the project type, the bill keeps its key and the children are
    // not touched either.
    TSFRowItem* fyMb = FindGcDefFyMb(FFileData, qdRow, gcLx);
    if (!fyMb)
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    if (TSFRowItem* fyb = static_cast<TSFRowItem*>(qdRow->AggObjOfField(fs.Qd.Fyb, true));
        fyb && fyb->GetPropAsString(fs.Fyb.MbKey) != fyMb->GetKey())
        PostValues(fyb, {{fs.Fyb.MbKey, TSVariant(fyMb->GetKey())}});
    if (!autoSyncChildren)
        return;
    for (int i = 0; i < qdRow->Count(); ++i) {
        TSFRowItem* child = qdRow->GetChildren(i);
        if (IsBlank(child))
            continue;
        if (child->ClassDef() == FFileData.Class(ClassId::De) && FFileData.DeImp())
            FFileData.DeImp()->UpdateFyMb(child, gcLx);
        else if (child->ClassDef() == FFileData.Class(ClassId::FxGlj) && FFileData.FxGljImp())
            FFileData.FxGljImp()->UpdateFyMb(child, gcLx);
    }
}

// Changes one fee rate for a bill. A template in use by this bill alone is edited in place, while
// a shared one is left as it is and the bill is pointed at another.
void TQdDataImp::UpdateFlz(TSFRowItem* qdRow, const QString& flName, double flz)
{
    if (!IsQd(qdRow) || !FFileData.FyMbbImp())
        return;
    TSFRowItem* fyMb = FindFyMb(FFileData, qdRow);
    if (!fyMb)
        return;
    if (IsFyMbShared(FFileData, fyMb, qdRow)) {
        TSFRowItem* newFyMb = FFileData.FyMbbImp()->GetFyMbOfNewFlz(fyMb, flName, flz);
        const file_schema::TFields& fs = FFileData.Fields();
        // If no template comes back, or the same one does, the bill keeps its present key.
        if (newFyMb && newFyMb != fyMb)
            if (TSFRowItem* fyb = static_cast<TSFRowItem*>(qdRow->AggObjOfField(fs.Qd.Fyb, true)))
                PostValues(fyb, {{fs.Fyb.MbKey, TSVariant(newFyMb->GetKey())}});
        return;
    }
    // The template is updated first and the fee items for the same rate follow.
    FFileData.FyMbbImp()->UpdateFyMbFlz(fyMb, flName, flz);
    if (FFileData.FyXmImp())
        FFileData.FyXmImp()->UpdateFyXmFlz(fyMb, flName, flz);
}

// The tender-material summary of a bill: the resource-summary object owns these rows and
// copies them, possibly from another project, onto the bill.
bool TQdDataImp::CopyZbClHzRows(TSFRowItem* srcQdRow, TSFRowItem* qdDestRow)
{
    TFileDataHandler* srcFile = TFileDataHandler::FileDataOfRow(srcQdRow);
    if (!srcFile || !IsQd(qdDestRow) || srcQdRow->ClassDef() != srcFile->Class(ClassId::Qd))
        return false;
    // The field comes from the source's own file, because the fields of this file do not fit rows
    // of another project.
    TSFRowItem* srcHz = srcQdRow->QueryAggObj(srcFile->Fields().Qd.GljHz);
    if (!srcHz || srcHz->Count() == 0)
        return false;
    if (const std::shared_ptr<IGljHzDataImp>& summary = FFileData.GljHzImp())
        summary->CopyZbClHzRows(qdDestRow, srcHz);
    return true;
}

void TQdDataImp::RemoveNoReferedHzItems(TSFRowItem* qd)
{
    TSFRowItem* hz = qd ? qd->QueryAggObj(FFileData.Fields().Qd.GljHz) : nullptr;
    if (hz && FFileData.GljHzImp())
        FFileData.GljHzImp()->RemoveNoReferedItems(hz);
}
