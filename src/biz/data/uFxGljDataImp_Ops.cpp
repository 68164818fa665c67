// The operations on analysed resources: inserting, replacing, updating and deleting them through
// resource records, binding them to resource rows, copying them from other rows and projects,
// changing their kind, cancelling tender materials, fee templates and the row events.
#include "uFxGljDataImp.h"

#include "uBizStateScope.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uFlagScope.h"
#include "uFloatRound.h"
#include "uGljBuilder.h"
#include "uIntf_SysService.h"
#include "uJglBackuper.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <QRegularExpression>
#include <cmath>
#include <functional>

using file_schema::ClassId;

// File-local helpers, in a namespace of their own: the folder is built as one unit.
namespace fxglj_ops {

const QString& WrongRowText()
{
    static const QString text = QStringLiteral("更新分析工料机必须传入当前文件的分析工料机行");
    return text;
}

// Writes the values into the row in one edit. A failure cancels the edit (no half-written row)
// and passes on.
bool PostValues(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    // Gives false when the row is null, belongs to no dataset or cannot be edited. Callers rely on
    // this when they pass an aggregate row that may be absent, as UpdateFyMb does with the result
    // of GetAggObj.
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds || !ds->Edit(row))
        return false;
    try {
        // The values go in one by one in list order but are posted together, so the post handlers
        // see a new Bh and its Kind as one change.
        for (const auto& value : values)
            row->SetPropValue(value.first, value.second);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
    return true;
}

// One undo transaction for a change of several rows: begun by the outermost operation only, so
// that an operation calling another one stays one step to undo.
class TOperationScope {
public:
    // The depth is tested before it is raised. SetGljKind entered from outside sees 0 and begins
    // the transaction; the Update it calls sees 1 and begins none. The depth is counted even when
    // the file has no command manager.
    TOperationScope(TFileDataHandler& fd, int& depth, const QString& caption)
        : Depth(depth)
    {
        if (Depth++ == 0)
            if (ISCommandMgr* mgr = fd.sdFile().GetCmdMgr())
                mgr->StartTransaction(caption, nullptr, nullptr);
    }
    ~TOperationScope() { --Depth; }
    // A copied scope would lower the shared depth twice for one increase, so copying is ruled out.
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

private:
    int& Depth;
};

bool IsOf(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    // A null row gives false, so parents and lookup results can be passed unchecked. The class is
    // compared with the one held by the given handler; a row of another file has to be tested with
    // that file's handler, as CloneOne does with srcFd.
    return row && row->SFClassDef() == fd.Class(id);
}

TGljMarks GljMarksOfGlj(TFileDataHandler& fd, TSFRowItem* glj)
{
    // The marks are stored as an integer bit set; a null resource reads as an empty set.
    return glj ? TGljMarks::FromBits(uint32_t(glj->GetPropAsInt64(fd.Fields().Glj.GljMark))) : TGljMarks();
}

void SetGljMarks(TFileDataHandler& fd, TSFRowItem* glj, TGljMarks marks)
{
    // Equal marks are not written, which spares an edit and its post events.
    if (glj && marks != GljMarksOfGlj(fd, glj))
        PostValues(glj, {{fd.Fields().Glj.GljMark, int64_t(marks.ToBits())}});
}

// Name plus model without blanks, case ignored.
QString NameKey(const QString& mc, const QString& gg)
{
    // "Steel Bar" with the model "D 10" becomes "steelbard10". Update compares such keys, so a
    // change in blanks or letter case does not count as another material.
    QString text = mc + gg;
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text.toLower();
}

bool IsZbMarked(TGljMarks marks)
{
    return marks.Contains(gmZbCl) || marks.Contains(gmZbJx);
}

// The code before the first ".".
QString CodeBase(const QString& code)
{
    // "C01.2" gives "C01"; a code without a dot comes back whole.
    return code.section(u'.', 0, 0);
}

// The nearest norm, bill item or division above the row; null.
TSFRowItem* OwnerOfFxGlj(TFileDataHandler& fd, TSFRowItem* row)
{
    // The search starts at the parent, so the row itself is not returned, and enclosing analysed
    // resources are climbed past.
    for (TSFRowItem* p = row ? row->SFParent() : nullptr; p; p = p->SFParent())
        if (IsOf(fd, p, ClassId::De) || IsOf(fd, p, ClassId::Qd) || IsOf(fd, p, ClassId::Fb))
            return p;
    return nullptr;
}

// The rows that refer to the resource, followed through summary rows, that are analysed
// resources.
void CollectFxGljReferrers(
    TFileDataHandler& fd, TSFRowItem* keyRow, QList<TSFRowItem*>& out, QList<TSFRowItem*>& seen)
{
    // The seen list is shared by the whole recursion, so a summary row reached twice is expanded
    // once and a circle of references ends.
    if (!keyRow || seen.contains(keyRow))
        return;
    seen << keyRow;
    const QString key = keyRow->GetKey();
    if (key.isEmpty())
        return;
    // An analysed resource may refer to the resource directly or to a summary row that refers to
    // it. A summary row is therefore not collected itself; its own referrers are looked up through
    // its key.
    for (TSFRowItem* referrer : fd.sdFile().GetReferList(key)) {
        if (IsOf(fd, referrer, ClassId::FxGlj))
            out << referrer;
        else if (IsOf(fd, referrer, ClassId::GljHz))
            CollectFxGljReferrers(fd, referrer, out, seen);
    }
}

QList<TSFRowItem*> FxGljReferrersOf(TFileDataHandler& fd, TSFRowItem* glj)
{
    QList<TSFRowItem*> out, seen;
    CollectFxGljReferrers(fd, glj, out, seen);
    return out;
}

bool IsWithin(TSFRowItem* row, TSFRowItem* region)
{
    // The walk begins at the row itself, so a region contains itself.
    for (TSFRowItem* r = row; r; r = r->SFParent())
        if (r == region)
            return true;
    return false;
}

// The prefix of a new supplementary code for a kind.
QString BcPrefixOfKind(TDeGljKind kind)
{
    switch (kind) {
    case dgkRg:
        return QStringLiteral("_BR");
    case dgkJx:
        return QStringLiteral("_BJ");
    case dgkSb:
        return QStringLiteral("_BS");
    case dgkMm:
        return QStringLiteral("_BM");
    default:
        return QStringLiteral("_BC");
    }
}

bool KindsCompatible(int oldKind, int newKind)
{
    // Besides equal kinds, dgkCl and dgkZc count as interchangeable: a change from dgkCl to dgkZc
    // passes, one from dgkRg to dgkJx does not. SetGljKind uses this to decide whether a shared
    // resource can be kept.
    auto clOrZc = [](int k) { return k == int(dgkCl) || k == int(dgkZc); };
    return oldKind == newKind || (clOrZc(oldKind) && clOrZc(newKind));
}

} // namespace fxglj_ops

using namespace fxglj_ops;

// ---- checks

bool TFxGljDataImp::IsOwnFxGlj(TSFRowItem* row) const
{
    // The class test comes first and also rejects null, so FileDataOfRow is asked about a real row
    // only. A row of the right class in another open file is refused as well.
    return IsOf(FFileData, row, ClassId::FxGlj) && TFileDataHandler::FileDataOfRow(row) == &FFileData;
}

void TFxGljDataImp::CheckOwnFxGlj(TSFRowItem* row) const
{
    // Replace and Update report a foreign row by this exception, after letting null pass as a
    // plain false. The other operations here return quietly instead.
    if (!IsOwnFxGlj(row))
        throw EBizException(WrongRowText());
}

// ---- insert, replace, update, delete

TSFRowItem* TFxGljDataImp::Insert(
    TSFRowItem* parent, const QString& fxBh, void* param, const TSetKeyInfoFun& callFun, int index)
{
    // The resource record is settled first and the row is created last: a key is built from the
    // parent and the library row, the callback may alter it, and the builder finds or makes the
    // resource. When that yields nothing, the parent has gained no row.
    if (!parent || TFileDataHandler::FileDataOfRow(parent) != &FFileData)
        return nullptr;
    TFileDataHandler& fd = FFileData;
    TOperationScope operation(fd, FOpDepth, QStringLiteral("插入分析工料机"));
    IGljBuilder& builder = *fd.GljBuilder();
    TSFRowItem* sysRow = fd.FindSysGljRowOfBh(fxBh);
    IGljKeyInfoPtr key;
    builder.BuildKeyInfoWith(parent, sysRow, key);
    if (!key)
        return nullptr;
    // A key that came without an original code takes the requested one. This happens before the
    // callback, which can then still see and change it.
    if (key->OrigBh().isEmpty())
        key->SetOrigBh(fxBh);
    if (callFun)
        callFun(sysRow, key, param);
    TSFRowItem* glj = builder.FindAndBuild(*key, false, false);
    if (!glj)
        return nullptr;
    const auto& fx = fd.Fields().FxGlj;
    const auto& g = fd.Fields().Glj;
    // A position outside the list means appending: with 4 children, -1 and 9 both become 4.
    if (index < 0 || index > parent->Count())
        index = parent->Count();
    TSFRowItem* row = parent->Insert(index, fd.Class(ClassId::FxGlj));
    if (!row)
        return nullptr;
    try {
        // The code and kind come from the resource that was found or built, not from fxBh, because
        // the callback may have led to a resource with another code. SlYz is asked from the parent
        // the row now sits under.
        PostValues(row,
            {{fx.Bh, glj->GetPropAsString(g.Bh)}, {fx.Kind, glj->GetPropAsInteger(g.Kind)},
                {fx.SlYz, fd.DeImp()->GetChildSlYz(parent)}});
    } catch (...) {
        // No half-bound row stays behind.
        DeleteRowFromParent(row);
        throw;
    }
    return row;
}

bool TFxGljDataImp::Replace(
    TSFRowItem* fxSrc, const QString& newBh, void* params, const TSetKeyInfoFun& callFun)
{
    if (!fxSrc)
        return false;
    CheckOwnFxGlj(fxSrc);
    TFileDataHandler& fd = FFileData;
    TOperationScope operation(fd, FOpDepth, QStringLiteral("替换分析工料机"));
    IGljBuilder& builder = *fd.GljBuilder();
    IGljKeyInfoPtr key;
    // The key is built from the norm of the row and the new code. Unlike Insert, the row object
    // stays in place and this method writes just its Bh and Kind, so pointers to the row remain
    // usable.
    if (!builder.BuildKeyInfoOfBase(GetBizDeRow(fd, fxSrc), newBh, key) || !key)
        return false;
    if (callFun)
        callFun(fd.FindSysGljRowOfBh(newBh), key, params);
    TSFRowItem* glj = builder.FindAndBuild(*key, false, false);
    if (!glj)
        return false;
    const auto& fx = fd.Fields().FxGlj;
    PostValues(fxSrc,
        {{fx.Bh, glj->GetPropAsString(fd.Fields().Glj.Bh)},
            {fx.Kind, glj->GetPropAsInteger(fd.Fields().Glj.Kind)}});
    return true;
}

// Tries three ways in order: point the row to an existing resource that matches the changed key,
// overwrite the current resource if no other row would be affected, or build a new one. The order
// matters, since overwriting first could leave two resources with the same key data.
bool TFxGljDataImp::Update(
    TSFRowItem* fxSrc, TSFRowItem* cmpRegion, void* params, const TSetKeyInfoFun& callFun)
{
    if (!fxSrc || !callFun)
        return false;
    CheckOwnFxGlj(fxSrc);
    TFileDataHandler& fd = FFileData;
    TOperationScope operation(fd, FOpDepth, QStringLiteral("修改分析工料机"));
    IGljBuilder& builder = *fd.GljBuilder();
    const auto& fx = fd.Fields().FxGlj;
    const auto& g = fd.Fields().Glj;

    const int oldKind = fxSrc->GetPropAsInteger(fx.Kind);
    IGljKeyInfoPtr key;
    // A blank row has no data to start from, so its key begins empty and the callback has to fill
    // it.
    if (fxSrc->RowState().Has(rsBlank))
        builder.BuildKeyInfo(key);
    else
        builder.BuildKeyInfoWith(OwnerOfFxGlj(fd, fxSrc), fxSrc, key);
    // The callback edits the key, not the row. If it returns false the update ends before this
    // method has written a field.
    if (!key || !callFun(fxSrc, key, params))
        return false;
    // Directly under a norm, a row of kind dgkZc, dgkSb or dgkMm keeps that kind whatever the
    // callback put into the key. SetGljKind suspends this through FKeepRecordKind: a row just set
    // to dgkZc would otherwise force that kind on the key and could miss the shared dgkCl resource
    // it should stay on.
    if (!FKeepRecordKind && IsOf(fd, fxSrc->SFParent(), ClassId::De)
        && (oldKind == int(dgkZc) || oldKind == int(dgkSb) || oldKind == int(dgkMm)))
        key->SetKind(TDeGljKind(oldKind));

    // Just the code is posted here; the row keeps its own Kind, which may differ from that of the
    // matching resource.
    if (TSFRowItem* match = builder.Find(*key)) {
        PostValues(fxSrc, {{fx.Bh, match->GetPropAsString(g.Bh)}});
        AfterUpdateGlj(fxSrc, match);
        return true;
    }

    // An unshared resource of the same origin is overwritten in place.
    TSFRowItem* current = GetGljOfRow(fd, fxSrc);
    const QString rowBh = fxSrc->GetPropAsString(fx.Bh);
    const QString rowOrigBh = fxSrc->GetPropAsString(fx.OrigBh);
    // Overwriting requires that the key still has the original code the row had; a changed origin
    // means a different resource.
    bool inPlace = current && key->OrigBh() == rowOrigBh;
    if (inPlace) {
        for (TSFRowItem* referrer : FxGljReferrersOf(fd, current)) {
            // With a region, users inside it do not block overwriting, because they are to change
            // along with the row. If rows A and B share the resource and both lie in the region,
            // it is overwritten; without a region, an update of A is blocked by B.
            const bool ignored = cmpRegion ? IsWithin(referrer, cmpRegion) : referrer == fxSrc;
            if (!ignored) {
                inPlace = false;
                break;
            }
        }
    }
    // A row whose code equals its original code still uses the plain, unsuffixed code. Such a
    // resource may be overwritten only while name, model and unit stay the same apart from blanks
    // in name and model and letter case; otherwise that code would come to describe another
    // material. Rows with a derived code skip this test.
    if (inPlace && rowBh == rowOrigBh) {
        const bool sameName = NameKey(current->GetPropAsString(g.Mc), current->GetPropAsString(g.Gg))
            == NameKey(key->Mc(), key->Gg());
        const bool sameUnit = current->GetPropAsString(g.Dw).compare(key->Dw(), Qt::CaseInsensitive) == 0;
        inPlace = sameName && sameUnit;
    }
    if (inPlace) {
        // The row follows the kind of the key only if that kind is known and differs, so an
        // unknown kind cannot erase the one the row has.
        builder.FillGljData(current, *key);
        if (key->Kind() != dgkUnknown && int(key->Kind()) != fxSrc->GetPropAsInteger(fx.Kind))
            PostValues(fxSrc, {{fx.Kind, int(key->Kind())}});
        return true;
    }

    // The row moves to a separate resource, and the other users of the former one keep it
    // unchanged.
    TSFRowItem* glj = builder.FindAndBuild(*key, false, false);
    if (!glj)
        return false;
    PostValues(fxSrc, {{fx.Bh, glj->GetPropAsString(g.Bh)}, {fx.Kind, glj->GetPropAsInteger(g.Kind)}});
    return true;
}

bool TFxGljDataImp::Delete(TSFRowItem* fxSrc)
{
    if (!IsOwnFxGlj(fxSrc))
        return false;
    // The code must be read while the row still exists. The clean-up comes after the deletion,
    // since until then the row itself still refers to the resource.
    const QString bh = fxSrc->GetPropAsString(FFileData.Fields().FxGlj.Bh);
    TOperationScope operation(FFileData, FOpDepth, QStringLiteral("删除分析工料机"));
    if (!DeleteRowFromParent(fxSrc))
        return false;
    RemoveUnusedGlj(FFileData, {bh});
    return true;
}

// ---- binding

void TFxGljDataImp::BindGlj(TSFRowItem*& fxGljRow, TSFRowItem* gljRow)
{
    if (!fxGljRow || !gljRow)
        return;
    TFileDataHandler& fd = FFileData;
    const auto& fx = fd.Fields().FxGlj;
    const auto& g = fd.Fields().Glj;
    // A norm row cannot hold a resource binding, so it is replaced by an analysed resource at the
    // same position. The parameter is a reference and returns the new row; other pointers to the
    // old one must no longer be used. The index is read before the deletion and bounded by the
    // shortened list.
    if (IsOf(fd, fxGljRow, ClassId::De)) {
        TSFRowItem* parent = fxGljRow->SFParent();
        if (!parent)
            return;
        const int index = fxGljRow->Index();
        DeleteRowFromParent(fxGljRow);
        fxGljRow = parent->Insert(std::min(index, parent->Count()), fd.Class(ClassId::FxGlj));
        if (!fxGljRow)
            return;
    }
    // The kind of the resource wins if it has one. If it is 0, the row keeps its own kind, and if
    // both are 0 the row becomes dgkCl, so a bound row is not left without a kind.
    const QString bh = gljRow->GetPropAsString(g.Bh);
    const int kind = gljRow->GetPropAsInteger(g.Kind);
    if (kind != 0)
        PostValues(fxGljRow, {{fx.Bh, bh}, {fx.Kind, kind}});
    else if (fxGljRow->GetPropAsInteger(fx.Kind) != 0)
        PostValues(fxGljRow, {{fx.Bh, bh}});
    else
        PostValues(fxGljRow, {{fx.Bh, bh}, {fx.Kind, int(dgkCl)}});
}

void TFxGljDataImp::ReadGljFxData(TSFRowItem* fxGljRow)
{
    if (!IsOwnFxGlj(fxGljRow))
        return;
    TFileDataHandler& fd = FFileData;
    TSFRowItem* sysRow = fd.FindSysGljRowOfBh(fxGljRow->GetPropAsString(fd.Fields().FxGlj.OrigBh));
    if (!sysRow)
        return;
    // The old children go only after a library row was found, so a row of unknown origin keeps
    // what it has. Clearing before the read prevents old and new children from standing side by
    // side.
    fxGljRow->ClearItems();
    // The reader of the library that holds the resource; the general norm reader otherwise.
    const QString origBh = fxGljRow->GetPropAsString(fd.Fields().FxGlj.OrigBh);
    std::shared_ptr<ISysDataReader> reader = fd.DeDataReader();
    if (const ISysServicePtr& service = fd.SysService()) {
        // Each library is paired with the reader that belongs to it. The match is made on the row
        // object and not on the code alone, so a library that merely holds an equal code does not
        // supply the reader.
        const std::pair<std::shared_ptr<TSysDataHandler>, std::shared_ptr<ISysDataReader>> libraries[]
            = {{service->GetDe16Data(), fd.De16DataReader()}, {service->GetDe2KData(), fd.De2KDataReader()},
                {service->GetDe18GlData(), fd.De18GlDataReader()},
                {service->GetDe22GlData(), fd.De22GlDataReader()}};
        for (const auto& library : libraries)
            if (library.first && library.first->FindRow(origBh) == sysRow) {
                reader = library.second;
                break;
            }
    }
    if (reader)
        reader->ReadChildrenData(sysRow, fxGljRow);
}

bool TFxGljDataImp::TryFillAsSysGlj(TSFRowItem*& fxGljRow, TSFRowItem* srcRow)
{
    if (!fxGljRow || !srcRow)
        return false;
    TFileDataHandler& fd = FFileData;
    // The norm is determined before binding, because BindGlj may exchange the row. The calls after
    // it work on the row it hands back through the reference, and the children are read only once
    // the code is in place.
    TSFRowItem* glj = fd.GljBuilder()->FindAndBuild(GetBizDeRow(fd, fxGljRow), srcRow);
    if (!glj)
        return false;
    BindGlj(fxGljRow, glj);
    ReadGljFxData(fxGljRow);
    fd.DeImp()->UpdateSlYz(fxGljRow, false);
    // A norm-content row of the user library brings its content.
    TSFRowField* hl = srcRow->GetFieldByName(QStringLiteral("Hl"));
    // This applies only if the source has an Hl field, user data exists and the source belongs to
    // no project file. A content of 0 is ignored. The value is stored as an expression, 1.25 as
    // "1.25", and the quantity is then worked out from it.
    if (hl && fd.UserData() && TFileDataHandler::FileDataOfRow(srcRow) == nullptr) {
        const double value = srcRow->GetPropAsFloat(hl);
        if (value != 0) {
            PostValues(fxGljRow, {{fd.Fields().FxGlj.HlExpr, QString::number(value, 'g', 15)}});
            fd.DeImp()->UpdateSlByExpr(fxGljRow, false);
        }
    }
    return true;
}

// The content adjustment of a norm reaches its resources through the adjuster the norm rules
// hand out (CreateFxGljHlTz). Without an adjuster nothing is computed or applied.
bool TFxGljDataImp::CalcHlTz(TSFRowItem* de, TSFRowItem* fxGljRow, double& value)
{
    // The value starts as the present content of the row, so the caller gets a usable number even
    // when there is no adjuster and the result is false.
    value = fxGljRow->GetPropAsFloat(FFileData.Fields().FxGlj.Hl);
    std::shared_ptr<IFxGljHlTz> adjuster = FFileData.DeImp()->CreateFxGljHlTz(de);
    return adjuster && adjuster->CalcTzHl(fxGljRow, value);
}

bool TFxGljDataImp::ApplyHlTz(TSFRowItem* de, TSFRowItem* fxGljRow)
{
    std::shared_ptr<IFxGljHlTz> adjuster = FFileData.DeImp()->CreateFxGljHlTz(de);
    return adjuster && adjuster->ApplyTzHl(fxGljRow, false);
}

bool TFxGljDataImp::UpdateTzHl(TSFRowItem* fxGljRow)
{
    TSFRowItem* de = fxGljRow ? GetBizDeRow(FFileData, fxGljRow) : nullptr;
    // GetBizDeRow may give back the row itself; then there is no norm above it whose adjustment
    // could apply.
    if (!de || de == fxGljRow)
        return false;
    TBizStateScope state(FFileData, TBizState::bsBizRun);
    return ApplyHlTz(de, fxGljRow);
}

// ---- the undetermined material

bool TFxGljDataImp::ReplaceAsWqdCl(TSFRowItem* destFxGljRow, const QString& newClBh)
{
    // While the reader below fills the row, FDataReading is set, and a call that comes back here
    // through the row's events is refused.
    if (FDataReading || !IsOwnFxGlj(destFxGljRow))
        return false;
    TFileDataHandler& fd = FFileData;
    const auto& fx = fd.Fields().FxGlj;
    const auto& g = fd.Fields().Glj;
    const QString origBh = destFxGljRow->GetPropAsString(fx.OrigBh);
    if (origBh == newClBh)
        return false;

    // These facts are gathered before the read, which overwrites the row. Asked afterwards,
    // whether the new resource is in use would be answered yes because of this row alone.
    TSFRowItem* existing = fd.sdFile().FindObject(newClBh, true);
    const bool newReferred = IsOf(fd, existing, ClassId::Glj) && fd.sdFile().HaveRefer(existing);
    const int kind = destFxGljRow->GetPropAsInteger(fx.Kind);
    const bool oldZyCl = GljMarksOfGlj(fd, GetGljOfRow(fd, destFxGljRow)).Contains(gmZyCl);

    TOperationScope operation(fd, FOpDepth, QStringLiteral("替换未定材料"));
    {
        TBizStateScope state(fd, TBizState::bsDataFill);
        // The library reads the content of the row through the code it replaces, so that code
        // is in place before the read.
        const bool noteOrigin = destFxGljRow->GetPropAsString(fx.WqdClBh).isEmpty();
        // The original code is noted only at the first replacement. After going from A to B and
        // then from B to C, WqdClBh still holds A.
        if (noteOrigin)
            PostValues(destFxGljRow, {{fx.WqdClBh, origBh}});
        bool read = false;
        {
            platform::TFlagScope reading(FDataReading);
            if (std::shared_ptr<ISysDataReader> reader = fd.GetDeDBReader(destFxGljRow))
                read = reader->Read(newClBh, destFxGljRow);
        }
        // No library row of the chosen code (codes are told apart by case): nothing was
        // replaced, and the row keeps what it had.
        if (!read) {
            if (noteOrigin)
                PostValues(destFxGljRow, {{fx.WqdClBh, QString()}});
            return false;
        }
        // The row keeps the kind it had before, even if the library gives the new material another
        // one.
        if (destFxGljRow->GetPropAsInteger(fx.Kind) != kind)
            PostValues(destFxGljRow, {{fx.Kind, kind}});
        TSFRowItem* newGlj = GetGljOfRow(fd, destFxGljRow);
        // The new resource is turned into dgkZc only if nothing referred to it before, so rows
        // that already use it do not have their resource changed under them.
        if (newGlj && kind == int(dgkZc) && !newReferred)
            PostValues(newGlj, {{g.Kind, int(dgkZc)}});
        if (newGlj && oldZyCl) {
            TGljMarks marks = GljMarksOfGlj(fd, newGlj);
            marks.Include(gmZyCl);
            SetGljMarks(fd, newGlj, marks);
        }
    }
    // BizAfterReadRow may lead back here for the same row; the list makes the inner call skip this
    // step, while a different row can still be handled. The row is taken out on failure too, or
    // later replacements of it would skip the step.
    if (!FReplacingRows.contains(destFxGljRow)) {
        FReplacingRows << destFxGljRow;
        try {
            BizAfterReadRow(destFxGljRow);
        } catch (...) {
            FReplacingRows.removeAll(destFxGljRow);
            throw;
        }
        FReplacingRows.removeAll(destFxGljRow);
    }
    return true;
}

// ---- kinds

void TFxGljDataImp::SetGljKind(TSFRowItem* fxGljRow, TDeGljKind kind, TSbKind sbKind)
{
    // Two routes lead to the new kind. A shared resource with compatible kinds is kept and only
    // the row changes at first; otherwise the row is moved to a resource of the new kind. Both end
    // with the marks of the norm above.
    if (!IsOwnFxGlj(fxGljRow))
        return;
    TFileDataHandler& fd = FFileData;
    IGljBuilder& builder = *fd.GljBuilder();
    const auto& fx = fd.Fields().FxGlj;
    const auto& g = fd.Fields().Glj;
    const int oldKind = fxGljRow->GetPropAsInteger(fx.Kind);
    const bool shared = HasOtherFxGljRef(fd, fxGljRow);
    const QString bh = fxGljRow->GetPropAsString(fx.Bh);
    TOperationScope operation(fd, FOpDepth, QStringLiteral("修改工料机类别"));

    // The zyCl mark follows kind 4 and leaves with it.
    auto applyZyCl = [&](TGljMarks& marks) {
        // A change to dgkZc adds the mark and a change away from it removes it. A change between
        // two other kinds, such as dgkRg to dgkJx, leaves it as it was.
        if (kind == dgkZc)
            marks.Include(gmZyCl);
        else if (oldKind == int(dgkZc))
            marks.Exclude(gmZyCl);
    };

    // If rows A and B share a dgkCl resource, setting A to dgkZc changes A alone. Once B is set to
    // dgkZc with the same SbKind, the users all agree and the resource itself takes over the kind.
    if (shared && !bh.contains(u'.') && KindsCompatible(oldKind, int(kind))) {
        PostValues(fxGljRow, {{fx.Kind, int(kind)}, {fx.SbKind, int(sbKind)}});
        {
            // Material and main material share a resource: the record keeps the resource's own
            // kind, so the row stays on it.
            platform::TFlagScope keepKind(FKeepRecordKind);
            // The callback accepts the key unchanged; the call serves to match the row against the
            // resources again after its kind was posted.
            Update(fxGljRow, nullptr, nullptr, [](TSFRowItem*, IGljKeyInfoPtr&, void*) { return true; });
        }
        TSFRowItem* glj = GetGljOfRow(fd, fxGljRow);
        bool allAlike = glj != nullptr;
        for (TSFRowItem* referrer : glj ? FxGljReferrersOf(fd, glj) : QList<TSFRowItem*>())
            if (referrer->GetPropAsInteger(fx.Kind) != int(kind)
                || referrer->GetPropAsInteger(fx.SbKind) != int(sbKind)) {
                allAlike = false;
                break;
            }
        if (allAlike) {
            TGljMarks marks = GljMarksOfGlj(fd, glj);
            applyZyCl(marks);
            PostValues(
                glj, {{g.Kind, int(kind)}, {g.SbKind, int(sbKind)}, {g.GljMark, int64_t(marks.ToBits())}});
        }
    } else {
        // The summary row is looked up by the old code, so this has to happen before the row is
        // bound to another resource below.
        if ((!IsTbOrDeFile(fd) || IsQdGf13(fd)) && IsFxGljMarked(fd, fxGljRow))
            if (TSFRowItem* hz = FindGcChildByCode(fd, fxGljRow, bh))
                fd.GljHzImp()->UpdateFieldValue(
                    hz, {QStringLiteral("Kind"), QStringLiteral("SbKind")}, {int(kind), int(sbKind)}, false);
        IGljKeyInfoPtr key;
        const bool blank = fxGljRow->RowState().Has(rsBlank);
        // A blank row gets a provisional "_BC" code so that the search has a complete key. If
        // nothing matches, the code is replaced further down by one with the prefix of the chosen
        // kind.
        if (blank) {
            builder.BuildKeyInfo(key);
            key->SetOrigBh(QStringLiteral("_BC") + fd.GljImp()->GetNexBcGljSeq(QStringLiteral("_BC")));
        } else {
            builder.BuildKeyInfoWith(fxGljRow->SFParent(), fxGljRow, key);
        }
        key->SetSbKind(sbKind);
        key->SetKind(kind);
        // The mark has to be in the key before the search, so that the resource is sought and
        // built with it.
        if (kind == dgkMm) {
            TGljMarks marks = key->Mark();
            marks.Include(gmCalMm);
            key->SetMark(marks);
        }
        TSFRowItem* glj = builder.Find(*key);
        if (glj) {
            TGljMarks marks = GljMarksOfGlj(fd, glj);
            applyZyCl(marks);
            PostValues(
                glj, {{g.Kind, int(kind)}, {g.SbKind, int(sbKind)}, {g.GljMark, int64_t(marks.ToBits())}});
        } else {
            // A resource outside the library gets a new supplementary code when its kind changes,
            // for example "_BR" followed by a sequence for dgkRg. One known to the library keeps
            // its original code.
            if (!fd.FindSysGljRowOfBh(key->OrigBh())) {
                const QString prefix = BcPrefixOfKind(kind);
                key->SetOrigBh(prefix + fd.GljImp()->GetNexBcGljSeq(blank ? prefix : bh));
            }
            TGljMarks marks = key->Mark();
            applyZyCl(marks);
            key->SetMark(marks);
            glj = builder.FindAndBuild(*key, false, false);
        }
        if (glj)
            PostValues(fxGljRow, {{fx.Bh, glj->GetPropAsString(g.Bh)}, {fx.Kind, int(kind)}});
    }

    TSFRowItem* de = fxGljRow->SFParent();
    if (IsOf(fd, de, ClassId::De)) {
        // The norm gets dmDeHs unless it already has it. The exception is a norm marked
        // dmExistsWqdCl whose row is an undetermined material, told by a "z" in Bj or a recorded
        // WqdClBh: changing the kind of such a row leaves the norm's mark alone.
        TDeMarks marks = ReadDeMarks(de);
        const bool wqd = fxGljRow->GetPropAsString(fx.Bj).contains(u'z')
            || !fxGljRow->GetPropAsString(fx.WqdClBh).isEmpty();
        if (!(marks.Contains(dmExistsWqdCl) && wqd) && !marks.Contains(dmDeHs)) {
            marks.Include(dmDeHs);
            PostValues(de, {{fd.Fields().De.Mark, int(marks.ToBits())}});
        }
    }
}

// ---- tender materials

void TFxGljDataImp::UpdateMarkedFxGlj(TSFRowItem* fxGljRow)
{
    if (!IsOwnFxGlj(fxGljRow))
        return;
    TFileDataHandler& fd = FFileData;
    TOperationScope operation(fd, FOpDepth, QStringLiteral("取消招标材料"));
    IGljBuilder& builder = *fd.GljBuilder();
    const auto& fx = fd.Fields().FxGlj;
    IGljKeyInfoPtr key;
    // Without a parent, the key is taken from the row alone. Its marks then show whether there is
    // anything to cancel.
    builder.BuildKeyInfoWith(nullptr, fxGljRow, key);
    if (!key || !IsZbMarked(key->Mark()))
        return;
    TGljMarks marks = key->Mark();
    marks.Exclude(gmZbCl);
    marks.Exclude(gmZbJx);
    key->SetMark(marks);
    // An unmarked resource with the same name, model, kind, price data and unit is reused before a
    // new one is made.
    TSFRowItem* glj
        = builder.FindGlj(key->Mc(), key->Gg(), marks, key->Kind(), key->Zsl(), key->SrDj(), key->Dw());
    if (!glj) {
        // The origin is chosen in order: the library code, then XyqBh without its suffix, then a
        // fresh supplementary code. With an empty library code and XyqBh "C01.2", the resource is
        // built on "C01".
        const QString sysBh = fxGljRow->GetPropAsString(fx.SysGljBh);
        const QString xyqBh = CodeBase(fxGljRow->GetPropAsString(fx.XyqBh));
        key->SetOrigBh(!sysBh.isEmpty() ? sysBh : !xyqBh.isEmpty() ? xyqBh : builder.BuildBcClBh());
        glj = builder.FindAndBuild(*key, false, false);
    }
    if (glj)
        PostValues(fxGljRow, {{fx.Bh, glj->GetPropAsString(fd.Fields().Glj.Bh)}});
}

void TFxGljDataImp::UpdateMarkedFxGljsBelow(TSFRowItem* row)
{
    // The descent stops at a marked row, so its children are not visited; below unmarked rows it
    // goes on to the full depth.
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsFxGljMarked(FFileData, child))
            UpdateMarkedFxGlj(child);
        else
            UpdateMarkedFxGljsBelow(child);
    }
}

void TFxGljDataImp::UpdateMarkedFxGljs(TSFRowItem* row)
{
    if (!row || TFileDataHandler::FileDataOfRow(row) != &FFileData)
        return;
    TOperationScope operation(FFileData, FOpDepth, QStringLiteral("取消招标材料"));
    // Only rows below the given one are examined; its own mark is left as it is.
    UpdateMarkedFxGljsBelow(row);
}

// ---- fee templates

bool TFxGljDataImp::UpdateFyMb(TSFRowItem* fxGljRow, const QString& gcLx)
{
    if (!IsOwnFxGlj(fxGljRow))
        return false;
    TSFRowItem* fyMb = FindGcDefFyMb(FFileData, fxGljRow, gcLx);
    if (!fyMb)
        return false;
    // The template is linked through the fee aggregate of the row. If that aggregate is missing,
    // PostValues returns false and so does this method.
    return PostValues(
        fxGljRow->GetAggObj(FFileData.Fields().FxGlj.Fyb), {{FFileData.Fields().Fyb.MbKey, fyMb->GetKey()}});
}

void TFxGljDataImp::UpdateFlz(TSFRowItem* fxGljRow, const QString& flName, double flz)
{
    if (!IsOwnFxGlj(fxGljRow))
        return;
    TFileDataHandler& fd = FFileData;
    TSFRowItem* fyMb = FindFyMb(fd, fxGljRow);
    if (!fyMb)
        return;
    // Changing a shared template would alter the rates of its other users. The row is pointed to a
    // template with the new rate instead, and the shared one stays as it is.
    if (IsFyMbShared(fd, fyMb, fxGljRow)) {
        TSFRowItem* newFyMb = fd.FyMbbImp()->GetFyMbOfNewFlz(fyMb, flName, flz);
        if (newFyMb && newFyMb != fyMb)
            PostValues(
                fxGljRow->GetAggObj(fd.Fields().FxGlj.Fyb), {{fd.Fields().Fyb.MbKey, newFyMb->GetKey()}});
        return;
    }
    // An unshared template is changed in place, and the fee items based on it receive the same
    // rate so that the two agree.
    fd.FyMbbImp()->UpdateFyMbFlz(fyMb, flName, flz);
    fd.FyXmImp()->UpdateFyXmFlz(fyMb, flName, flz);
}

// ---- copying

void TFxGljDataImp::CopyFxGljFields(TSFRowItem* source, TSFRowItem* target)
{
    TFileDataHandler* srcFd = TFileDataHandler::FileDataOfRow(source);
    if (!srcFd || !target)
        return;
    // Both field sets are needed because source and target may lie in different files. Bh is left
    // out on purpose: the target's code comes from the resource it is bound to, which may have
    // another code in this file. A field added to the table must be paired here to survive
    // copying.
    const auto& s = srcFd->Fields().FxGlj;
    const auto& t = FFileData.Fields().FxGlj;
    const std::pair<TSFRowField*, TSFRowField*> pairs[] = {{s.JjGf, t.JjGf}, {s.Kind, t.Kind}, {s.Lb, t.Lb},
        {s.HlExpr, t.HlExpr}, {s.Hl, t.Hl}, {s.SysHl, t.SysHl}, {s.TzHl, t.TzHl}, {s.IsSrSl, t.IsSrSl},
        {s.SrSl, t.SrSl}, {s.SlYz, t.SlYz}, {s.CgYz, t.CgYz}, {s.Mark, t.Mark}, {s.WqdClBh, t.WqdClBh},
        {s.XyqBh, t.XyqBh}, {s.XyqKind, t.XyqKind}};
    for (const auto& pair : pairs)
        target->SetPropValue(pair.second, source->GetPropValue(pair.first));
}

void TFxGljDataImp::CloneFrom(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz)
{
    if (!source || source->RowState().Has(rsBlank) || !TFileDataHandler::FileDataOfRow(source)
        || !IsOwnFxGlj(target))
        return;
    TSFClass* cls = target->SFClassDef();
    TSVariant extData;
    // BeforeClone can veto the copy, and what it leaves in extData is handed to AfterClone. Rows
    // reached through CloneChildren go straight to CloneOne and do not pass these hooks.
    if (cls->BeforeClone && !cls->BeforeClone(source, target, extData))
        return;
    TOperationScope operation(FFileData, FOpDepth, QStringLiteral("复制分析工料机"));
    CloneOne(source, target, keepNewZbCl, applyHlTz);
    if (cls->AfterClone)
        cls->AfterClone(source, target, extData);
    if (FFileData.ModulesID() == 1)
        AfterCloneFxGlj(source, target);
}

void TFxGljDataImp::CloneChildrenFrom(
    TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz)
{
    if (!source || !target || !TFileDataHandler::FileDataOfRow(source)
        || TFileDataHandler::FileDataOfRow(target) != &FFileData)
        return;
    TOperationScope operation(FFileData, FOpDepth, QStringLiteral("复制分析工料机"));
    CloneChildren(source, target, keepNewZbCl, applyHlTz);
}

void TFxGljDataImp::CloneChildren(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz)
{
    // Rows are paired by position and none are created, so the target must already have the
    // structure of the source. With 5 source and 3 target rows, the first 3 are handled.
    const int count = std::min(source->Count(), target->Count());
    for (int i = 0; i < count; ++i) {
        TSFRowItem* src = source->GetChildren(i);
        TSFRowItem* dst = target->GetChildren(i);
        if (IsOwnFxGlj(dst)) {
            // A blank source row is skipped together with everything below it.
            if (src->RowState().Has(rsBlank))
                continue;
            CloneOne(src, dst, keepNewZbCl, applyHlTz);
        }
        CloneChildren(src, dst, keepNewZbCl, applyHlTz);
    }
}

bool TFxGljDataImp::CloneOne(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz)
{
    TFileDataHandler* srcFdPtr = TFileDataHandler::FileDataOfRow(source);
    if (!srcFdPtr)
        return false;
    TFileDataHandler& srcFd = *srcFdPtr;
    TFileDataHandler& fd = FFileData;
    IGljBuilder& builder = *fd.GljBuilder();
    const auto& fx = fd.Fields().FxGlj;
    const auto& g = fd.Fields().Glj;
    const auto& sg = srcFd.Fields().Glj;

    // 1. The source's code, standard and price.
    const bool fromFx = IsOf(srcFd, source, ClassId::FxGlj);
    const bool fromHz = IsOf(srcFd, source, ClassId::GljHz);
    const bool fromGlj = IsOf(srcFd, source, ClassId::Glj);
    if (!fromFx && !fromHz && !fromGlj)
        return false;
    // The source may be an analysed resource, a summary row or a resource; all three lead to one
    // resource record that supplies the price data. A source without such a record cannot be
    // copied.
    TSFRowItem* srcGlj = GetGljOfRow(srcFd, source);
    if (!srcGlj)
        return false;
    // The code field is found by name because the three possible source classes have different
    // field objects.
    TSFRowField* srcBhField = source->GetFieldByName(QStringLiteral("Bh"));
    const QString srcBh = srcBhField ? source->GetPropAsString(srcBhField) : QString();
    const int jjGf
        = fromFx ? source->GetPropAsInteger(srcFd.Fields().FxGlj.JjGf) : srcGlj->GetPropAsInteger(sg.JjGf);

    // 2. The record.
    IGljKeyInfoPtr key;
    builder.BuildKeyInfoWith(nullptr, source, key);
    if (!key)
        return false;

    // The whole binding is one edit, cancelled on failure. Kind is written after the stored fields
    // because those include the source's Kind, and the kind of the key must prevail. JjGf is
    // written again only if it is not 0, which also serves sources that are not analysed
    // resources.
    auto bindTo = [&](TSFRowItem* glj, bool withStored) {
        if (fd.sdFile().Edit(target)) {
            try {
                target->SetPropValue(fx.Bh, glj->GetPropAsString(g.Bh));
                if (withStored && fromFx)
                    CopyFxGljFields(source, target);
                target->SetPropValue(fx.Kind, int(key->Kind()));
                if (jjGf != 0)
                    target->SetPropValue(fx.JjGf, jjGf);
                fd.sdFile().Post();
            } catch (...) {
                fd.sdFile().CancelEdit();
                throw;
            }
        }
    };

    // 3. Tender materials.
    const bool zb = IsZbMarked(key->Mark());
    // The tender marks survive only if the caller wants it, the file supports it and, outside
    // files for which IsSlQdFile holds, the key has no gmZbJx mark. In other cases the copy has to
    // find a resource by the steps below.
    const bool newHandling
        = keepNewZbCl && fd.SupportNewZbCl() && (fd.IsSlQdFile() || !key->Mark().Contains(gmZbJx));
    if (zb && !newHandling) {
        TSFRowItem* qd = target->GetAncestorOf(fd.Class(ClassId::Qd), false);
        TSFRowItem* hz = nullptr;
        // A target outside a bill item has no summary to search; the walk then ends at once and no
        // row is found.
        TSFRowItem* list = qd ? qd->QueryAggObj(fd.Fields().Qd.GljHz) : nullptr;
        const auto& h = fd.Fields().GljHz;
        // The summary rows sit in the categories of the bill's summary: categories are walked into.
        std::function<void(TSFRowItem*)> search = [&](TSFRowItem* node) {
            // The first hit ends the walk. Within one file an equal code is enough. Otherwise the
            // row must be marked and agree in name, unit and model, and in price to four decimals
            // unless the key has no price.
            for (int i = 0; node && i < node->Count() && !hz; ++i) {
                TSFRowItem* row = node->GetChildren(i);
                if (!IsOf(fd, row, ClassId::GljHz))
                    search(row);
                else if (row->GetPropAsString(h.Bh) == srcBh && TFileDataHandler::FileDataOfRow(source) == &fd)
                    hz = row;
                else if (IsGljHzMarked(fd, row) && row->GetPropAsString(h.Mc) == key->Mc()
                    && row->GetPropAsString(h.Dw) == key->Dw() && row->GetPropAsString(h.Gg) == key->Gg()
                    && (key->SrDj() == 0 || CompareAt4Dec(row->GetPropAsFloat(h.SrDj), key->SrDj()) == 0))
                    hz = row;
            }
        };
        search(list);
        if (TSFRowItem* glj = hz ? GetGljOfRow(fd, hz) : nullptr) {
            bindTo(glj, true);
            AfterBinding(source, target, applyHlTz);
            return true;
        }
        TGljMarks marks = key->Mark();
        // With no summary row to join, the marks are dropped and an equal unmarked resource is
        // sought. Failing that, the origin is set anew and the ordinary path below continues with
        // the changed key.
        marks.Exclude(gmZbCl);
        marks.Exclude(gmZbJx);
        key->SetMark(marks);
        if (TSFRowItem* glj
            = builder.FindGlj(key->Mc(), key->Gg(), marks, key->Kind(), key->Zsl(), key->SrDj(), key->Dw())) {
            bindTo(glj, true);
            AfterBinding(source, target, applyHlTz);
            return true;
        }
        const QString sysBh = fromFx ? source->GetPropAsString(srcFd.Fields().FxGlj.SysGljBh)
            : fromHz                 ? source->GetPropAsString(srcFd.Fields().GljHz.SysGljBh)
                                     : QString();
        const QString xyqBh
            = fromFx ? CodeBase(source->GetPropAsString(srcFd.Fields().FxGlj.XyqBh)) : QString();
        key->SetOrigBh(!sysBh.isEmpty() ? sysBh : !xyqBh.isEmpty() ? xyqBh : builder.BuildBcClBh());
    }

    // 4. The ordinary path.
    TGljBuilder::FitCopiedKeyInfo(fd, *key, target->SFParent());
    TSFRowItem* glj = builder.Find(*key);
    if (!glj) {
        // A resource built here takes over how the source's price was entered and where it came
        // from, provided it has a price. One that already existed keeps its own entries.
        glj = builder.Build(*key);
        if (glj && glj->GetPropAsFloat(g.Dj) != 0)
            PostValues(glj,
                {{g.DjSrKind, srcGlj->GetPropValue(sg.DjSrKind)},
                    {g.DjLyBz, srcGlj->GetPropValue(sg.DjLyBz)}});
    }
    if (!glj)
        return false;
    // The price kind is aligned with the source for found and for new resources alike.
    if (glj->GetPropAsInteger(g.JgKind) != srcGlj->GetPropAsInteger(sg.JgKind))
        PostValues(glj, {{g.JgKind, srcGlj->GetPropAsInteger(sg.JgKind)}});

    // 5. Owner supply within the same project (budget and estimate files).
    const QString newBh = glj->GetPropAsString(g.Bh);
    // The supply is carried over only if the copy brings a new code within the same file. The
    // source's summary row must have a supplied quantity, and the target's side must not know the
    // new code yet, so an existing summary row is not overruled.
    if (newBh != target->GetPropAsString(fx.Bh) && IsDeMode(fd) && &srcFd == &fd) {
        TSFRowItem* srcHz = FindGcChildByCode(fd, source, srcBh);
        const auto& h = fd.Fields().GljHz;
        if (srcHz && srcHz->GetPropAsFloat(h.Jgl2) != 0 && !FindGcChildByCode(fd, target, newBh)) {
            const bool srcZb = IsZbClRow(fd, srcHz);
            // Without a tender mark, the target's quantity must fit into the source's: with 10 in
            // the source's summary, a target of 8 qualifies and one of 12 takes the ordinary path.
            if (srcZb || target->GetPropAsFloat(fx.Sl) <= srcHz->GetPropAsFloat(h.Sl)) {
                // The supply values are read before the binding, since posting the new code may
                // change the summary.
                const int allJg = srcHz->GetPropAsInteger(h.AllJg);
                const double jgl = srcHz->GetPropAsFloat(h.Jgl);
                bindTo(glj, true);
                if (fd.GljHzImp()->EnsureGljHzRow(target))
                    if (TSFRowItem* newHz = FindGcChildByCode(fd, target, newBh);
                        newHz && !IsZbClRow(fd, newHz)) {
                        if (allJg == int(TAllJgKind::ajkAll))
                            fd.GljHzImp()->SetAsAllJg(newHz);
                        else
                            fd.GljHzImp()->HandleAsPartJgl(newHz, jgl);
                    }
                AfterBinding(source, target, applyHlTz);
                return true;
            }
        }
    }
    bindTo(glj, true);
    AfterBinding(source, target, applyHlTz);
    return true;
}

void TFxGljDataImp::AfterBinding(TSFRowItem* source, TSFRowItem* target, bool applyHlTz)
{
    TFileDataHandler& fd = FFileData;
    TFileDataHandler* srcFd = TFileDataHandler::FileDataOfRow(source);
    const auto& fx = fd.Fields().FxGlj;
    // An expression such as "1.5*2" has to be evaluated again on the target, while a plain "1.5"
    // needs no work because its value was copied as Hl.
    const QString hlExpr = target->GetPropAsString(fx.HlExpr).trimmed();
    bool plainNumber = false;
    hlExpr.toDouble(&plainNumber);
    if (!hlExpr.isEmpty() && !plainNumber)
        fd.DeImp()->UpdateSlByExpr(target, false);

    if (applyHlTz)
        if (TSFRowItem* master = GetMasterDeRow(target->SFParent())) {
            // The calculation comes before the application because it starts from the present
            // content, which applying may change. The source's value is then restored unless the
            // adjuster itself computed another one. With 1.2 in the source and 1.0 after applying,
            // the target returns to 1.2 if nothing was computed, but keeps 1.0 if 1.0 was the
            // computed value.
            double calculated = 0;
            const bool computes = CalcHlTz(master, target, calculated);
            ApplyHlTz(master, target);
            if (srcFd && IsOf(*srcFd, source, ClassId::FxGlj)) {
                const double srcTzHl = source->GetPropAsFloat(srcFd->Fields().FxGlj.TzHl);
                if (srcTzHl != target->GetPropAsFloat(fx.TzHl) && !(computes && calculated != srcTzHl))
                    PostValues(target,
                        {{fx.Hl, srcTzHl}, {fx.TzHl, srcTzHl},
                            {fx.HlExpr, QString::number(srcTzHl, 'g', 15)}});
            }
        }

    // The machine analysis follows the source resource's.
    if (!srcFd)
        return;
    TSFRowItem* srcGlj = GetGljOfRow(*srcFd, source);
    TSFRowItem* glj = GetGljOfRow(fd, target);
    // If both rows use the same resource, it already has the right analysis, and the clearing
    // below would destroy it.
    if (!srcGlj || !glj || srcGlj == glj)
        return;
    TSFRowItem* srcJx = GetJxFxOfRow(*srcFd, srcGlj, false);
    TSFRowItem* jx = GetJxFxOfRow(fd, glj, false);
    const auto& k = fd.Fields().JxFxKind;
    const auto& sk = srcFd->Fields().JxFxKind;
    if (!srcJx) {
        // A source without a machine analysis only deselects the target's; the rows of that
        // analysis are kept.
        if (jx && jx->GetPropAsBoolean(k.Selected))
            PostValues(jx, {{k.Selected, false}});
        return;
    }
    // An equal analysis ends the work here, which avoids rebuilding the children for nothing.
    if (jx && fd.Comparer() && fd.Comparer()->SameRow(srcJx, jx, 1))
        return;
    jx = GetJxFxOfRow(fd, glj, true);
    if (!jx)
        return;
    // The old children are removed first, or the cloned ones would be added to them.
    jx->ClearItems();
    jx->CloneAllChildrenFrom(srcJx, true);
    PostValues(jx,
        {{k.Selected, srcJx->GetPropValue(sk.Selected)}, {k.Mc, srcJx->GetPropValue(sk.Mc)},
            {k.Hj, srcJx->GetPropValue(sk.Hj)}});
    // The entered price is posted last, after the analysis and its total are in place, so the
    // resource ends with the source's price.
    PostValues(glj, {{fd.Fields().Glj.SrDj, srcGlj->GetPropAsFloat(srcFd->Fields().Glj.SrDj)}});
}

// ---- owner supply

std::shared_ptr<IJglBackuper> TFxGljDataImp::CreateJglBackuper(TSFRowItem* fxGljRow)
{
    // A row that is not an analysed resource of this file gives a null pointer, which the caller
    // has to test for.
    if (!IsOwnFxGlj(fxGljRow))
        return nullptr;
    return std::make_shared<TJglBackuper>(FFileData, fxGljRow);
}

// ---- row events

void TFxGljDataImp::AttachRowEvents()
{
    TFileDataHandler& fd = FFileData;
    // The handlers are chained, not replaced: each keeps the one set before it and calls it, so
    // the order in which handlers are attached decides the order in which they run.
    TSFClass* cls = fd.Class(ClassId::FxGlj);
    const auto& fx = fd.Fields().FxGlj;
    // The project's post bookkeeping (BeforeRowPost, AfterRowPost) wraps these for every table.
    TSFPostEvent previousBefore = cls->BeforePost;
    cls->BeforePost = [this, previousBefore, fx](TSFRowItem* row, TSFPostStatus status) {
        if (previousBefore)
            previousBefore(row, status);
        // Whether the code changed is noted before the post, while the row can still tell, and is
        // used by the handler after it.
        FFxGljBhChanged = row->GetPropChanged(fx.Bh);
    };
    TSFPostEvent previousAfter = cls->AfterPost;
    cls->AfterPost = [this, previousAfter, fx, &fd](TSFRowItem* row, TSFPostStatus status) {
        // The database enters a reference to a key no row bears without failing, so a failed
        // link never tells that the summary row is missing: it is looked for after every new code.
        if (FFxGljBhChanged && !IsStMark(row->GetPropAsString(fx.Bj))) {
            // An empty lookup key names no summary row, so nothing is created for it.
            const QString key = row->GetLookupKey(fx.GljHz);
            // The conditions run from left to right: a summary row is created only if none bears
            // the key, and the reference is rebuilt only if the creation succeeded. That rebuild
            // links the row, whose reference was entered before the summary row existed.
            if (!key.isEmpty() && !fd.sdFile().FindObject(key, true) && fd.GljHzImp()->EnsureGljHzRow(row))
                fd.sdFile().BuildAddRef(row);
        }
        if (previousAfter)
            previousAfter(row, status);
    };
}
