// The file-level questions of the project query vocabulary: standard, work kind, tender kinds,
// calculation mode, specialties of the unit projects and the review mark.
#include "uFileDataHelper_Internal.h"

using namespace file_data_helper;

namespace {

// Child `index` of the data root when it is of class `id`.
TSFRowItem* DataRootChild(TdmlFileData& fd, int index, ClassId id)
{
    // The group sits at position 0 and the GljLb list at position 1 of the data root. A missing
    // root, too few children or a row of another class all end in null, so callers need one null
    // test.
    TSFRowItem* dataRoot = fd.DataRoot();
    if (!dataRoot || dataRoot->Count() <= index)
        return nullptr;
    TSFRowItem* row = dataRoot->GetChildren(index);
    return IsOf(fd, row, id) ? row : nullptr;
}

int QdGfOf(TdmlFileData& fd)
{
    return GroupInt(fd, fd.Fields().QtGc.QdGf);
}

} // namespace

TSFRowItem* FindQtGc(TdmlFileData& fd)
{
    return DataRootChild(fd, 0, ClassId::QtGc);
}

TSFRowItem* FindGljRoot(TdmlFileData& fd)
{
    return DataRootChild(fd, 1, ClassId::GljLb);
}

TJjGfKind GetJjGf(TdmlFileData& fd)
{
    return TJjGfKind(GroupInt(fd, fd.Fields().QtGc.JjGf));
}

TFileWorkKind GetWorkKind(TdmlFileData& fd)
{
    return TFileWorkKind(GroupInt(fd, fd.Fields().QtGc.WorkKind));
}

bool GetOnlyDwGc(TdmlFileData& fd)
{
    return GroupBool(fd, fd.Fields().QtGc.OnlyDwGc);
}

bool IsQtHy(TdmlFileData& fd)
{
    return GroupBool(fd, fd.Fields().QtGc.IsQtHy);
}

bool IsJpFx(TdmlFileData& fd)
{
    return GroupBool(fd, fd.Fields().QtGc.JpFx);
}

// Depends on JjGf alone, while IsDeMode depends on WorkKind alone. The two are separate settings,
// so neither answer can be derived by negating the other.
bool IsQdMode(TdmlFileData& fd)
{
    const TJjGfKind jjGf = GetJjGf(fd);
    return jjGf == jgk13Qd || jjGf == jgk18GlQd;
}

bool IsDeMode(TdmlFileData& fd)
{
    const TFileWorkKind workKind = GetWorkKind(fd);
    return workKind == fwkYs || workKind == fwkGs;
}

bool IsGlQdFile(TdmlFileData& fd)
{
    return GetJjGf(fd) == jgk18GlQd;
}

bool IsGlDeFile(TdmlFileData& fd)
{
    return GetJjGf(fd) == jgk18GlDe;
}

bool IsZtbMode(TdmlFileData& fd)
{
    const TFileWorkKind workKind = GetWorkKind(fd);
    return workKind == fwkZb || workKind == fwkTb;
}

bool IsZbFile(TdmlFileData& fd)
{
    return GetWorkKind(fd) == fwkZb;
}

bool IsTbFile(TdmlFileData& fd)
{
    return GetWorkKind(fd) == fwkTb;
}

bool HasZbFiles(TdmlFileData& fd)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    TSFRowItem* zbFiles = qtGc ? qtGc->QueryAggObj(fd.Fields().QtGc.ZbFiles) : nullptr;
    // A ZbFiles aggregate that exists but holds no rows counts the same as a missing one.
    return zbFiles && zbFiles->Count() > 0;
}

bool IsDeModeWithZbFiles(TdmlFileData& fd)
{
    return IsDeMode(fd) && HasZbFiles(fd);
}

bool IsDeModeWithoutZbFiles(TdmlFileData& fd)
{
    return IsDeMode(fd) && !HasZbFiles(fd);
}

bool IsZbOrTbFile(TdmlFileData& fd)
{
    // For work kinds fwkYs and fwkGs the answer turns from true to false as soon as ZbFiles gets
    // its first row; for fwkZb that list is irrelevant.
    return IsZbFile(fd) || IsDeModeWithoutZbFiles(fd);
}

bool IsTbOrDeFile(TdmlFileData& fd)
{
    // In bill mode the work kind decides and ZbFiles is ignored; outside it ZbFiles alone decides,
    // whatever the work kind.
    return IsQdMode(fd) ? GetWorkKind(fd) == fwkTb : HasZbFiles(fd);
}

bool IsSlQdZtb(TdmlFileData& fd)
{
    return IsSlQdZtbVer(QdGfOf(fd));
}

bool IsSlQdFile(TdmlFileData& fd)
{
    if (GetJjGf(fd) != jgk13Qd)
        return false;
    // The QdGf test settles the matter before the group's bill kind or its units are looked at;
    // the tests below serve files whose QdGf does not qualify.
    if (IsSlQdZtb(fd))
        return true;
    TSFRowItem* qtGc = FindQtGc(fd);
    if (GcKindOf(fd, qtGc, TGcKindField::QdKind) != 20)
        return false;
    if (HasQdDwGc(fd, TDeGljKind(20)))
        return true;
    // Kind 20 on the group also suffices while its first child is still empty. Once that child has
    // children, a unit of kind 20 is required. Later children are not examined, and the count test
    // must stay first because it guards GetChildren(0).
    return qtGc->Count() > 0 && qtGc->GetChildren(0)->Count() == 0;
}

bool IsGlQdZtbVer(TdmlFileData& fd)
{
    const int qdGf = QdGfOf(fd);
    return IsGlQdFile(fd) && (qdGf == 8 || qdGf == 10 || qdGf == 12);
}

bool IsSpecialQdGf(TdmlFileData& fd)
{
    const int qdGf = QdGfOf(fd);
    // Both ends belong to the range: 13 and 17 pass, 12 and 18 do not.
    return IsQdMode(fd) && qdGf >= 13 && qdGf <= 17;
}

bool IsQdGf13(TdmlFileData& fd)
{
    return IsQdMode(fd) && QdGfOf(fd) == 13;
}

bool IsSlOrQtHyTb(TdmlFileData& fd)
{
    return IsSlQdZtb(fd) || (GetWorkKind(fd) == fwkTb && IsQtHy(fd));
}

QString GetMbFl(TdmlFileData& fd)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    const QString mbFl = qtGc ? qtGc->GetPropAsString(fd.Fields().QtGc.MbFl) : QString();
    // A stored MbFl takes precedence; the names below stand in only when it is empty. Standards
    // not listed, such as jgk18GlDe, then give an empty text.
    if (!mbFl.isEmpty())
        return mbFl;
    switch (GetJjGf(fd)) {
    case jgk2kDe:
        return QStringLiteral("上海2000预算定额");
    case jgk13Qd:
        return QStringLiteral("上海2013清单");
    case jgk16De:
        return QStringLiteral("上海2016预算定额");
    case jgk18GlQd:
        return QStringLiteral("2018全国公路清单");
    default:
        return {};
    }
}

bool IsQdModeOrMbFl(TdmlFileData& fd)
{
    if (IsQdMode(fd))
        return true;
    const QString mbFl = GetMbFl(fd);
    // The 2016 name can come from the stored text or from GetMbFl's fallback for jgk16De, but the
    // 2020 name only from the stored text. These literals must match the stored spelling exactly.
    return mbFl == QStringLiteral("上海2016预算定额") || mbFl == QStringLiteral("上海2020概算定额");
}

QString GetGcLxTag(TdmlFileData& fd)
{
    // The single-unit flag outranks the work kind, so such a file is tagged by bill or quota even
    // when its kind is fwkZb or fwkTb.
    if (GetOnlyDwGc(fd))
        return IsQdMode(fd) ? QStringLiteral("清单") : QStringLiteral("定额");
    switch (GetWorkKind(fd)) {
    case fwkZb:
        return QStringLiteral("招标");
    case fwkTb:
        return QStringLiteral("投标");
    case fwkYs:
        return QStringLiteral("预算");
    case fwkGs:
        return QStringLiteral("概算");
    default:
        return {};
    }
}

int GetFileDeGf(TdmlFileData& fd)
{
    if (!FindQtGc(fd))
        return int(jgk2kDe);
    const file_schema::TFields& fs = fd.Fields();
    // With work kind fwkYs or fwkGs, JjGf itself supplies the quota standard; otherwise it is read
    // from the separate DeGf field.
    return IsDeMode(fd) ? GroupInt(fd, fs.QtGc.JjGf) : GroupInt(fd, fs.QtGc.DeGf);
}

int CalcModeOf(bool noAnyTrunc, bool precControl, int truncGljDjDigit)
{
    // The order sets the priority: (true, true, 2) gives 2, (false, true, 3) gives 1, and (false,
    // false, 2) gives -1 because the digit count matters only under precControl.
    if (noAnyTrunc)
        return 2;
    if (!precControl)
        return -1;
    switch (truncGljDjDigit) {
    case 2:
        return 0;
    case 3:
        return 1;
    default:
        return -1;
    }
}

int FindCalcMode(TdmlFileData& fd)
{
    const file_schema::TFields& fs = fd.Fields();
    return CalcModeOf(GroupBool(fd, fs.QtGc.NoAnyTrunc), GroupBool(fd, fs.QtGc.PrecControl),
        GroupInt(fd, fs.QtGc.TruncGljDjDigit));
}

bool IsStdCalcMode(TdmlFileData& fd)
{
    return FindCalcMode(fd) == 0;
}

bool IsCalcMode1(TdmlFileData& fd)
{
    return FindCalcMode(fd) == 1;
}

bool HasQdDwGc(TdmlFileData& fd, TDeGljKind kind)
{
    // CountDwGc has no early exit, so this yes-or-no question still visits the units after the
    // first match.
    return CountDwGc(fd, [&](TSFRowItem*, TSFRowItem*, TSFRowItem* dwGc) {
        return GcKindOf(fd, dwGc, TGcKindField::QdKind) == int(kind);
    }) > 0;
}

bool HasDeDwGc(TdmlFileData& fd, TDeGljKind kind)
{
    return CountDwGc(fd, [&](TSFRowItem*, TSFRowItem*, TSFRowItem* dwGc) {
        return GcKindOf(fd, dwGc, TGcKindField::Kind) == int(kind);
    }) > 0;
}

std::vector<TDeGljKind> GetDeGljKinds(TdmlFileData& fd)
{
    std::vector<TDeGljKind> kinds;
    WalkDwGc(fd, [&](TSFRowItem*, TSFRowItem*, TSFRowItem* dwGc) {
        // Reads QdKind, the field HasQdDwGc tests, not the Kind field of HasDeDwGc. Kinds keep the
        // order of first appearance: units with 20, 1, 20 give {20, 1}.
        const TDeGljKind kind = TDeGljKind(GcKindOf(fd, dwGc, TGcKindField::QdKind));
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            kinds.push_back(kind);
        return true;
    });
    return kinds;
}

int CountDwGc(TdmlFileData& fd, const TDwGcPredicate& predicate)
{
    int count = 0;
    WalkDwGc(fd, [&](TSFRowItem* qtGc, TSFRowItem* dxGc, TSFRowItem* dwGc) {
        // An empty predicate is allowed and counts every unit visited; testing it first avoids
        // calling an empty function.
        if (!predicate || predicate(qtGc, dxGc, dwGc))
            ++count;
        return true;
    });
    return count;
}

bool GetBsState(TdmlFileData& fd, TSFRowItem* row, int state)
{
    if (!row || IsBlankRow(row))
        return false;
    // -1 asks for the state stored in the group's BsZt; if that field is not found the answer is
    // false rather than a guess from a default.
    if (state == -1) {
        bool found = false;
        state = GroupIntByName(fd, QStringLiteral("BsZt"), &found);
        if (!found)
            return false;
    }
    // States above 4 look at bit 2 of HtYcBj, the others at bit 1. With state 5, a value of 3
    // matches (3 & 2 = 2), while a value of 1 does not and the search moves to the parent.
    const int mask = state > 4 ? 2 : 1;
    // A mark on an ancestor counts for the rows below it. The climb ends at the first row without
    // an HtYcBj field, so marks above such a row have no effect.
    for (TSFRowItem* node = row; node; node = node->SFParent()) {
        TSFRowField* field = node->GetFieldByName(QStringLiteral("HtYcBj"));
        if (!field)
            return false;
        if ((node->GetPropAsInteger(field) & mask) == mask)
            return true;
    }
    return false;
}
