// Matching, finding, building and writing resource rows; supplementary resources.
#include "uGljBuilder.h"

#include "uFileDataHelper.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uGljKeyInfo.h"
#include "uListHelpers.h"
#include "uSFDataSet.h"
#include "uSFDataSet_Keys.h"
#include "ubizClasses.h"

#include <QUuid>
#include <functional>

using file_schema::ClassId;

namespace {

// The system codes whose base price a road-works bill file never takes.
bool IsGlZeroJjCode(const QString& code)
{
    // The test is for the whole code, so a variant such as R0069.1 does not count. FillGljData
    // passes the system code of the record here, not the code of the row.
    return code == u"R0069" || code == u"CB149" || code == u"J0021";
}

// Posts the edit opened on `row`, or cancels it when anything raises.
template <class F> void EditAndPost(TSFDataSet& ds, TSFRowItem* row, const F& write)
{
    // A refused edit raises before anything is open, so there is nothing to cancel on this path.
    if (!ds.Edit(row))
        throw EFDImpException(QStringLiteral("工料机数据不能编辑"));
    // Post stands inside the try as well: when posting itself raises, the edit is cancelled too,
    // and the rethrow hands the caller the original exception.
    try {
        write();
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
}

} // namespace

TGljBuilder::TGljBuilder(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

QString TGljBuilder::OrigBhOf(TSFRowItem* gljRow, TSFRowField* origBhField, TSFRowField* bhField)
{
    QString origBh = gljRow->GetPropAsString(origBhField);
    // A row with an empty OrigBh and the code C001.2 gives C001. A code without a dot comes back
    // whole, because section returns the full text when the separator is missing.
    if (origBh.isEmpty())
        origBh = gljRow->GetPropAsString(bhField).section(u'.', 0, 0);
    return origBh;
}

bool TGljBuilder::IsGljRow(const TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::Glj);
}

TSFRowItem* TGljBuilder::CodeRow(const QString& code) const
{
    if (code.isEmpty())
        return nullptr;
    // The key lookup covers the whole file, so the row it answers may be of another class; such a
    // row is reported as null here.
    TSFRowItem* row = FFileData.sdFile().FindObject(code, true);
    return IsGljRow(row) ? row : nullptr;
}

QString TGljBuilder::BuildNewSimpleGuid()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

void TGljBuilder::BuildBhOfEmpty(IGljKeyInfo& keyInfo)
{
    // A code already present is kept, which makes repeated calls harmless: FindAndBuild, Find and
    // Build each call this, and after the first call the later ones return here.
    if (!keyInfo.OrigBh().isEmpty())
        return;
    QString code;
    // The mark decides before the kind does. The tender-machine series applies solely where
    // IsSlQdZtb holds; elsewhere a record with gmZbJx gets its prefix from its kind.
    if (keyInfo.Mark().Contains(gmZbCl)) {
        code = QStringLiteral("_ZBCL001");
    } else if (IsSlQdZtb(FFileData) && keyInfo.Mark().Contains(gmZbJx)) {
        code = QStringLiteral("_ZBJX001");
    } else {
        // A record of kind dgkRg starts at _BR001, and a kind without a case of its own falls to
        // _BC001.
        switch (keyInfo.Kind()) {
        case dgkRg:
            code = QStringLiteral("_BR");
            break;
        case dgkJx:
            code = QStringLiteral("_BJ");
            break;
        case dgkSb:
            code = QStringLiteral("_BS");
            break;
        case dgkMm:
            code = QStringLiteral("_BM");
            break;
        default:
            code = QStringLiteral("_BC");
            break;
        }
        code += QStringLiteral("001");
    }
    TSFDataSet& ds = FFileData.sdFile();
    auto taken = [&ds](const QString& candidate) { return ds.FindObject(candidate, true) != nullptr; };
    // The reference is bound under the first code of the series, before code changes below, so the
    // cursor stays filed under _BR001 even once it holds a later number. No other entry may be
    // inserted into the hash while the reference is in use, since that could invalidate it.
    QString& cursor = FEmptyCodeCursor[code];
    if (!cursor.isEmpty())
        code = cursor; // the codes before it were taken when it was given
    // The remembered code is tested again and moves on only if it is taken. If _BR001 was handed
    // out but no row was built with it, the next record without a code receives _BR001 once more.
    if (taken(code))
        code = GetNextSerialText(code, taken, 0, 1);
    cursor = code;
    // A generated code never counts as given, also when the caller gave the code as empty text:
    // kept as given, it would tie the record to a code no row bears, so the record could never
    // find the resource made for it and every call would make another one.
    keyInfo.SetOrigBh(code);
    // This comes after SetOrigBh, so that the mark is gone whether the caller or the setter put it
    // there. Find relies on it to tell a generated code from a given one.
    keyInfo.SetChangeds(keyInfo.Changeds().Exclude(gkicBh));
}

bool TGljBuilder::MatchKeyInfo(TSFRowItem* row, const IGljKeyInfo& keyInfo)
{
    const TGljKeyInfoCompares given = keyInfo.Changeds();
    // With nothing given there is nothing to contradict, so this answers true for whatever row is
    // passed, even null. It must stay ahead of the class check to keep that meaning.
    if (given.IsEmpty())
        return true;
    if (!IsGljRow(row))
        return false;
    const file_schema::TGljFields& f = FFileData.Fields().Glj;
    // The comparison is passed as a callable and runs only if the attribute was given, so an
    // attribute that is not given neither rejects the row nor causes its field to be read.
    auto differs = [&](TGljKeyInfoCompare flag, auto&& same) { return given.Contains(flag) && !same(); };
    auto intIs = [row](TSFRowField* field, int value) { return row->GetPropAsInteger(field) == value; };
    // Prices and rates must be equal exactly here, whereas FindGlj compares at four decimals.
    auto floatIs = [row](TSFRowField* field, double value) { return row->GetPropAsFloat(field) == value; };
    auto textIs
        = [row](TSFRowField* field, const QString& value) { return row->GetPropAsString(field) == value; };
    if (differs(gkicKind, [&] { return intIs(f.Kind, int(keyInfo.Kind())); }))
        return false;
    // Only the low eight bits of the stored mark take part: a stored 0x104 matches a record whose
    // bits are 0x04. FillKeyInfoOfFileRow cuts the mark to the same eight bits when it reads a
    // row.
    if (differs(gkicMark,
            [&] { return (row->GetPropAsInteger(f.GljMark) & 0xFF) == int(keyInfo.Mark().ToBits()); }))
        return false;
    if (differs(gkicSbKind, [&] { return intIs(f.SbKind, int(keyInfo.SbKind())); }))
        return false;
    if (differs(gkicFbCgFs, [&] { return intIs(f.FbCgFs, int(keyInfo.FbCgFs())); }))
        return false;
    if (differs(gkicFbCgr, [&] { return intIs(f.FbCgr, int(keyInfo.FbCgr())); }))
        return false;
    if (differs(gkicFdl, [&] { return floatIs(f.Fdl, keyInfo.Fdl()); }))
        return false;
    if (differs(gkicSrDj, [&] { return floatIs(f.SrDj, keyInfo.SrDj()); }))
        return false;
    if (differs(gkicZbBh, [&] { return textIs(f.ZbBh, keyInfo.ZbBh()); }))
        return false;
    if (differs(gkicZbClKind, [&] { return intIs(f.ZbClKind, int(keyInfo.ZbClKind())); }))
        return false;
    if (differs(gkicZzClKind, [&] { return intIs(f.ZzClKind, int(keyInfo.ZzClKind())); }))
        return false;
    if (differs(gkicTxZlXs, [&] { return floatIs(f.TxZlXs, keyInfo.TxZlXs()); }))
        return false;
    // The origin code, not the row's own code (a variant C001.1 has the origin C001).
    if (differs(gkicBh, [&] { return textIs(f.OrigBh, keyInfo.OrigBh()); }))
        return false;
    if (differs(gkicMc, [&] { return textIs(f.Mc, keyInfo.Mc()); }))
        return false;
    if (differs(gkicGg, [&] { return textIs(f.Gg, keyInfo.Gg()); }))
        return false;
    if (differs(gkicDw, [&] { return textIs(f.Dw, keyInfo.Dw()); }))
        return false;
    if (differs(gkicBj, [&] { return textIs(f.Bj, keyInfo.Bj()); }))
        return false;
    if (differs(gkicGsLb, [&] { return textIs(f.GsLbGuid, keyInfo.GsLbGuid()); }))
        return false;
    if (differs(gkicJj, [&] { return floatIs(f.Jj, keyInfo.Jj()); }))
        return false;
    if (differs(gkicZsl, [&] { return floatIs(f.Zsl, keyInfo.Zsl()); }))
        return false;
    if (differs(gkicJpFx, [&] { return intIs(f.JpFx, int(keyInfo.JpFx()) & 0x7F); }))
        return false;
    return true;
}

TSFRowItem* TGljBuilder::SearchTree(TSFRowItem* parent, const IGljKeyInfo& keyInfo, const TSFRowItem* skip)
{
    if (!parent)
        return nullptr;
    const int count = parent->Count();
    for (int i = 0; i < count; ++i) {
        TSFRowItem* row = parent->GetChildren(i);
        // Skipping before the descent below leaves out the whole branch, which Find needs after it
        // has already searched the code row and its variants.
        if (row == skip)
            continue;
        // A blank row holds no resource yet: never a match.
        if (IsGljRow(row) && !row->RowState().Has(rsBlank) && MatchKeyInfo(row, keyInfo))
            return row;
        // A row is tested before its children, and the descent also enters resource rows that did
        // not match, because their variants lie beneath them.
        if (row->Count() > 0)
            if (TSFRowItem* found = SearchTree(row, keyInfo, skip))
                return found;
    }
    return nullptr;
}

TSFRowItem* TGljBuilder::Find(IGljKeyInfo& keyInfo)
{
    BuildBhOfEmpty(keyInfo);
    const bool codeGiven = keyInfo.Changeds().Contains(gkicBh);
    TSFRowItem* root = FFileData.GljRoot();
    TSFRowItem* codeRow = CodeRow(keyInfo.OrigBh());
    // With a given code and no row bearing it there can be no variants either, since they hang
    // below that row. A generated code says nothing about the resource, so the whole tree is then
    // searched by the other attributes.
    if (!codeRow)
        return codeGiven ? nullptr : SearchTree(root, keyInfo, nullptr);
    if (MatchKeyInfo(codeRow, keyInfo))
        return codeRow;
    // Suppose C001 has price 10 and its child C001.1 price 12. A record for C001 with price 12
    // fails on the code row but matches the child, whose OrigBh is also C001.
    if (TSFRowItem* found = SearchTree(codeRow, keyInfo, nullptr))
        return found;
    if (codeGiven)
        return nullptr;
    // The code row and its variants did not match: they are left out of the whole search.
    return SearchTree(root, keyInfo, codeRow);
}

TSFRowItem* TGljBuilder::Build(IGljKeyInfo& keyInfo)
{
    // Build does not look for an equal resource. A caller that wants to reuse one must call Find
    // first, or it gets another variant.
    BuildBhOfEmpty(keyInfo);
    TSFDataSet& ds = FFileData.sdFile();
    const file_schema::TGljFields& f = FFileData.Fields().Glj;
    const QString origBh = keyInfo.OrigBh();
    TSFRowItem* codeRow = CodeRow(origBh);
    // A further variant goes below the row that bears the code. The first row of a code goes
    // directly below the resource root.
    TSFRowItem* parent = codeRow ? codeRow : FFileData.GljRoot();
    if (!parent)
        throw EFDImpException(QStringLiteral("工程文件没有工料机根节点"));
    // A code the row cannot hold whole would be stored cut and then never found again.
    if (origBh.size() > f.OrigBh->Length())
        throw EFDImpException(QStringLiteral("工料机编号过长，无法生成新的工料机：%1").arg(origBh));
    // The codes of the existing children are gathered once, so that each candidate is checked
    // against them as well as against the keys of the file.
    QSet<QString> childCodes;
    if (codeRow)
        for (int i = 0; i < codeRow->Count(); ++i)
            childCodes.insert(codeRow->GetChildren(i)->GetPropAsString(f.Bh));
    // A variant the row cannot hold whole would be cut to a taken code: refused, not looped on.
    const int width = f.Bh->Length();
    // If C001 and C001.1 exist, counting starts at 1, finds C001.1 taken and settles on C001.2
    // with ExtBh 2. If C001 belongs to a row that is no resource, there is no code row: counting
    // starts at 0, finds C001 taken and places C001.1 below the root.
    int n = codeRow ? 1 : 0;
    QString candidate;
    for (;; ++n) {
        candidate = BuildGroupKey(origBh, n);
        if (candidate.size() > width || !KeyFitsCanonical(candidate))
            throw EFDImpException(QStringLiteral("工料机编号过长，无法生成新的工料机：%1").arg(candidate));
        if (!ds.FindObject(candidate, true) && !childCodes.contains(candidate))
            break;
    }
    // The row is added blank and gets its codes within the edit below, so code, number and
    // attributes are posted together.
    TSFRowItem* row = parent->Add(FFileData.Class(ClassId::Glj));
    try {
        // The edit is opened here and FillGljData joins it, because it sees this row as the one
        // being edited. A raise inside it therefore cancels the codes together with the
        // attributes.
        EditAndPost(ds, row, [&] {
            row->SetPropAsString(f.OrigBh, origBh);
            row->SetPropAsInteger(f.ExtBh, n);
            row->SetPropAsString(f.Bh, candidate);
            FillGljData(row, keyInfo);
        });
    } catch (...) {
        // Nothing half-made stays behind: the blank row goes again.
        if (row->RowState().Has(rsBlank)) {
            // The index is looked up only now, and a row that is no longer among the children
            // gives a negative index and needs no deletion.
            const int index = parent->IndexOfItem(row);
            if (index >= 0)
                parent->DeleteItem(index);
        }
        throw;
    }
    return row;
}

// Attributes that were not given keep their stored values, and the row's own code, OrigBh and
// ExtBh are not touched. That is why Build writes those three itself and why a reused row keeps
// its code.
void TGljBuilder::FillGljData(TSFRowItem* gljRow, const IGljKeyInfo& keyInfo)
{
    if (!IsGljRow(gljRow))
        throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
    TSFDataSet& ds = FFileData.sdFile();
    const file_schema::TGljFields& f = FFileData.Fields().Glj;
    const TGljKeyInfoCompares given = keyInfo.Changeds();
    auto write = [&] {
        // An unknown kind is not written even when given. The number and its display name are set
        // together so that they cannot disagree.
        if (given.Contains(gkicKind) && keyInfo.Kind() != dgkUnknown) {
            gljRow->SetPropAsInteger(f.Kind, int(keyInfo.Kind()));
            gljRow->SetPropAsString(f.Lb, DeGljKindName(keyInfo.Kind()));
        }
        if (given.Contains(gkicMc))
            gljRow->SetPropAsString(f.Mc, keyInfo.Mc());
        if (given.Contains(gkicGg))
            gljRow->SetPropAsString(f.Gg, keyInfo.Gg());
        if (given.Contains(gkicDw))
            gljRow->SetPropAsString(f.Dw, keyInfo.Dw());
        if (given.Contains(gkicBj))
            gljRow->SetPropAsString(f.Bj, keyInfo.Bj());
        if (given.Contains(gkicGsLb))
            gljRow->SetPropAsString(f.GsLbGuid, keyInfo.GsLbGuid());
        if (given.Contains(gkicMark))
            gljRow->SetPropAsInteger(f.GljMark, int(keyInfo.Mark().ToBits()));
        if (given.Contains(gkicFdl))
            gljRow->SetPropAsFloat(f.Fdl, keyInfo.Fdl());
        if (given.Contains(gkicSrDj))
            gljRow->SetPropAsFloat(f.SrDj, keyInfo.SrDj());
        if (given.Contains(gkicTxZlXs))
            gljRow->SetPropAsFloat(f.TxZlXs, keyInfo.TxZlXs());
        if (given.Contains(gkicZzClKind))
            gljRow->SetPropAsInteger(f.ZzClKind, int(keyInfo.ZzClKind()));
        if (given.Contains(gkicSbKind))
            gljRow->SetPropAsInteger(f.SbKind, int(keyInfo.SbKind()));
        if (given.Contains(gkicJj))
            gljRow->SetPropAsFloat(f.Jj, keyInfo.Jj());
        // This must follow the write of the given base price, since it overrides it: in such a
        // file a record with system code R0069 and Jj 50 leaves 0 in the row. It also applies when
        // no base price was given.
        if (IsGlQdFile(FFileData) && IsGlZeroJjCode(keyInfo.SysGljBh()))
            gljRow->SetPropAsFloat(f.Jj, 0);
        // The tax rate is stored only in a file calculated by VAT; in other files a given rate is
        // dropped and the row keeps what it has.
        if (given.Contains(gkicZsl) && FFileData.JsFs() == int(jskVAT))
            gljRow->SetPropAsFloat(f.Zsl, keyInfo.Zsl());
        if (given.Contains(gkicFbCgFs))
            gljRow->SetPropAsInteger(f.FbCgFs, int(keyInfo.FbCgFs()));
        if (given.Contains(gkicFbCgr))
            gljRow->SetPropAsInteger(f.FbCgr, int(keyInfo.FbCgr()));
        if (given.Contains(gkicZbBh))
            gljRow->SetPropAsString(f.ZbBh, keyInfo.ZbBh());
        if (given.Contains(gkicZbClKind))
            gljRow->SetPropAsInteger(f.ZbClKind, int(keyInfo.ZbClKind()));
        // The system code, GljFl and DjLyBz are written without asking whether they were given, so
        // a record that lacks them clears them in a row that is filled again.
        gljRow->SetPropAsString(f.SysGljBh, keyInfo.SysGljBh());
        gljRow->SetPropAsString(f.GljFl, keyInfo.GljFl());
        if (given.Contains(gkicJpFx))
            gljRow->SetPropAsInteger(f.JpFx, int(keyInfo.JpFx()));
        gljRow->SetPropAsString(f.DjLyBz, keyInfo.DjLyBz());
        AfterFillGljData(gljRow, keyInfo);
    };
    // A caller such as Build may already have the row in edit. Then the values join that edit and
    // the caller posts or cancels it; otherwise this method opens and posts an edit of its own.
    if (ds.EditingObj() == gljRow)
        write();
    else
        EditAndPost(ds, gljRow, write);
}

void TGljBuilder::AfterFillGljData(TSFRowItem* gljRow, const IGljKeyInfo& keyInfo)
{
    (void)gljRow;
    (void)keyInfo;
}

TSFRowItem* TGljBuilder::FindAndBuild(IGljKeyInfo& keyInfo, bool findNoRefered, bool forceNew)
{
    // The code is kept from before BuildBhOfEmpty fills a gap, so that the reuse step below can
    // tell a code the caller passed from a generated one.
    const QString givenCode = keyInfo.OrigBh();
    BuildBhOfEmpty(keyInfo);
    // forceNew leaves out the search only. With findNoRefered set, an unreferenced row of the
    // given code can still be refilled instead of a new one being built.
    if (!forceNew)
        if (TSFRowItem* found = Find(keyInfo))
            return found;
    if (findNoRefered && !givenCode.isEmpty()) {
        TSFDataSet& ds = FFileData.sdFile();
        TSFRowItem* row = ds.FindObject(givenCode, true);
        // A row without references can be rewritten without changing what other rows point to. If
        // C001 has price 10 and no references, a record with price 12 turns that row into 12 and
        // no C001.1 appears.
        if (IsGljRow(row) && !ds.HaveRefer(row)) {
            EditAndPost(ds, row, [&] { FillGljData(row, keyInfo); });
            return row;
        }
    }
    return Build(keyInfo);
}

bool TGljBuilder::BuildKeyInfo(IGljKeyInfoPtr& outKey)
{
    // The caller's pointer is replaced by a fresh record; whatever it held before is released, not
    // reused.
    outKey = TGljKeyInfo::New();
    return true;
}

TSFRowItem* TGljBuilder::FindGlj(const QString& mc, const QString& gg, TGljMarks marks, TDeGljKind kind,
    double zsl, double srDj, const QString& dw)
{
    const file_schema::TGljFields& f = FFileData.Fields().Glj;
    std::function<TSFRowItem*(TSFRowItem*)> search = [&](TSFRowItem* parent) -> TSFRowItem* {
        const int count = parent ? parent->Count() : 0;
        for (int i = 0; i < count; ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            // The search descends only through rows that are not resources. Rows below a resource,
            // such as its variants, are not examined.
            if (!IsGljRow(row)) {
                if (TSFRowItem* found = search(row))
                    return found;
                continue;
            }
            if (row->RowState().Has(rsBlank))
                continue;
            // The whole stored mark must be equal here, not just its low eight bits as in
            // MatchKeyInfo. The price and the tax rate are compared at four decimals.
            if (row->GetPropAsInteger(f.Kind) == int(kind)
                && uint32_t(row->GetPropAsInteger(f.GljMark)) == marks.ToBits()
                && row->GetPropAsString(f.Mc) == mc && row->GetPropAsString(f.Dw) == dw
                && row->GetPropAsString(f.Gg) == gg && CompareAt4Dec(row->GetPropAsFloat(f.HsDj), srDj) == 0
                && CompareAt4Dec(row->GetPropAsFloat(f.Zsl), zsl) == 0)
                return row;
        }
        return nullptr;
    };
    return search(FFileData.GljRoot());
}

QString TGljBuilder::BuildBcClBh()
{
    return QStringLiteral("_BC") + FFileData.GljImp()->GetNexBcGljSeq(QString());
}

TSFRowItem* TGljBuilder::BuildBcCl(
    const QString& mc, const QString& gg, TDeGljKind kind, double dj, const QString& dw)
{
    const file_schema::TGljFields& f = FFileData.Fields().Glj;
    std::function<TSFRowItem*(TSFRowItem*)> search = [&](TSFRowItem* parent) -> TSFRowItem* {
        const int count = parent ? parent->Count() : 0;
        for (int i = 0; i < count; ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            // A match needs only the name and the stored kind dgkLs. The other arguments serve for
            // building, so a row that is found may differ from them in specification, unit or
            // price.
            if (!IsGljRow(row)) {
                if (TSFRowItem* found = search(row))
                    return found;
            } else if (!row->RowState().Has(rsBlank) && row->GetPropAsInteger(f.Kind) == int(dgkLs)
                && row->GetPropAsString(f.Mc) == mc) {
                return row;
            }
        }
        return nullptr;
    };
    if (TSFRowItem* found = search(FFileData.GljRoot()))
        return found;
    TGljKeyInfo keyInfo;
    // Setting the code first keeps Build from generating one of its own through BuildBhOfEmpty.
    keyInfo.SetOrigBh(BuildBcClBh());
    keyInfo.SetKind(kind);
    keyInfo.SetMc(mc);
    keyInfo.SetGg(gg);
    keyInfo.SetDw(dw);
    keyInfo.SetSrDj(dj);
    TSFRowItem* row = Build(keyInfo);
    // Build has already posted the row, so this takes a second edit. A price of zero leaves
    // DjSrKind as it was.
    if (dj != 0)
        EditAndPost(FFileData.sdFile(), row, [&] { row->SetPropAsInteger(f.DjSrKind, 1); });
    return row;
}

namespace biz_data {

void RegisterGljBuilder(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::GljBuilder);
        return;
    }
    registry.Register<TFileDataSlot::GljBuilder>(
        [](TFileDataHandler& fileData) -> std::shared_ptr<IGljBuilder> {
            // Every call of the creator makes a separate builder, and with it separate cursors for
            // the generated codes.
            return std::make_shared<TGljBuilder>(fileData);
        });
}

} // namespace biz_data
