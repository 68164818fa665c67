// Norm and bill codes of the query vocabulary: codes with their kind, the norm code as the
// division view shows it, the base and road-works forms of bill codes and the bill-code tests.
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_CodesInternal.h"

#include "uRegExpr.h"
#include "uSFDataHelpers.h"
#include "ubizClasses.h"

#include <array>

using namespace file_data_codes;

const QString kValidQdBhPattern = QStringLiteral("^(\\d{1,9}|沪\\d{1,9}|\\S{2}B)$");

namespace {

// One-character kind names by TDeGljKind ordinal, shown in front of 2000-standard norm codes.
// Kinds 1 and 17 share "人", 10, 18 and 19 share "市", as the data have always shown them.
constexpr std::array<char16_t, 37> kDeKindChars = {0, u'人', u'材', u'机', u'主', u'设', u'苗', u'临', u'土',
    u'安', u'市', u'拆', u'房', u'给', u'公', u'轨', u'路', u'人', u'市', u'市', u'水', u'水', u'园', u'智',
    u'仿', u'矿', u'构', u'爆', u'燃', u'水', u'绿', u'燃', u'环', u'绿', u'信', u'公', u'公'};

constexpr int kTemporaryKind = int(dgkLs);

QString DeKindChar(int kind)
{
    if (kind <= 0 || kind >= int(kDeKindChars.size()))
        return {};
    return QString(QChar(kDeKindChars[size_t(kind)]));
}

// A temporary norm shows "补" when it was made by the user or carries more than a single
// temporary resource; "临" otherwise.
bool IsMadeUpTemporaryDe(TdmlFileData& fd, TSFRowItem* de, TDeMarks marks)
{
    if (marks.Contains(dmCustom))
        return true;
    const int count = de->Count();
    if (count >= 2)
        return true;
    if (count == 0)
        return false;
    TSFRowItem* child = de->GetChildren(0);
    const bool temporaryResource = child->SFClassDef() == fd.Class(ClassId::FxGlj)
        && child->GetPropAsString(fd.Fields().FxGlj.Mc).startsWith(QStringLiteral("临时"));
    return !temporaryResource;
}

bool IsOne(double value)
{
    return TSFRowItemHelper::SameFloat(value, 1.0);
}

} // namespace

QString GetAsDeBh(TdmlFileData& fd, TSFRowItem* deRow)
{
    if (!IsRowOf(fd, deRow, ClassId::De))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    return GetAsDeBh(fd, deRow->GetPropAsInteger(fs.De.Kind), deRow->GetPropAsString(fs.De.Bh));
}

QString GetAsDeBh(TdmlFileData&, int kind, const QString& bh)
{
    if (kind <= 0 || kind > int(dgkGlQlJg))
        return bh;
    return DeGljKindName(TDeGljKind(kind)) + bh;
}

QString GetAsDeShowBh(TdmlFileData& fd, TSFRowItem* deRow, bool noKind)
{
    if (!IsRowOf(fd, deRow, ClassId::De))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    const QString bh = deRow->GetPropAsString(fs.De.Bh);
    const int kind = deRow->GetPropAsInteger(fs.De.Kind);
    const TDeMarks marks = ReadDeMarks(deRow);
    if (kind == kTemporaryKind) {
        if (IsCalcMode1(fd))
            return bh.endsWith(QStringLiteral("系数")) ? bh : QStringLiteral("临") + bh;
        return (IsMadeUpTemporaryDe(fd, deRow, marks) ? QStringLiteral("补") : QStringLiteral("临")) + bh;
    }
    if (bh.isEmpty())
        return {};
    QString shown = bh;
    if (!noKind && GetDeGfOfRow(fd, deRow) == int(jgk2kDe))
        shown.prepend(DeKindChar(kind));
    if (marks.Contains(dmDeHs)
        || (marks.Contains(dmZhDe) && !deRow->GetPropAsString(fs.De.ZhDeTzList).isEmpty()))
        shown += u'换';
    const bool plainCoefficients = !marks.Contains(dmHsXs) && !marks.Contains(dmZmXs)
        && IsOne(deRow->GetPropAsFloat(fs.De.RgXs)) && IsOne(deRow->GetPropAsFloat(fs.De.ClXs))
        && IsOne(deRow->GetPropAsFloat(fs.De.JxXs));
    if (!plainCoefficients)
        shown += u'系';
    return shown;
}

QString GetQdBhBase(TdmlFileData& fd, TSFRowItem* qdRow)
{
    if (!IsRowOf(fd, qdRow, ClassId::Qd))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    QString base = qdRow->GetPropAsString(fs.Qd.OrigBh);
    if (base.isEmpty()) {
        base = qdRow->GetPropAsString(fs.Qd.Bh);
        if (base.size() > 3)
            base = base.startsWith(QStringLiteral("SL")) ? base.left(3) : base.chopped(3);
    }
    if (!IsGlQdFile(fd))
        return base;
    for (TSFRowItem* node = qdRow->SFParent(); node && base.startsWith(u'-'); node = node->SFParent()) {
        if (node->SFClassDef() != fd.Class(ClassId::Fb))
            break;
        base.prepend(node->GetPropAsString(fs.Fb.FbBh));
    }
    return base;
}

QString GetGlQdWholeBh(TdmlFileData& fd, TSFRowItem* qdRow)
{
    if (!IsRowOf(fd, qdRow, ClassId::Qd))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    QString whole = qdRow->GetPropAsString(fs.Qd.Bh);
    TSFRowItem* parent = qdRow->SFParent();
    if (whole.startsWith(u'-') && parent && parent->SFClassDef() == fd.Class(ClassId::Fb))
        whole.prepend(parent->GetPropAsString(fs.Fb.FbBh));
    return whole.isEmpty() ? qdRow->GetPropAsString(fs.Qd.OrigBh) : whole;
}

bool IsSlBcQdBh(const QString& bh)
{
    return bh.size() >= 3 && bh.size() <= 6 && bh[0] == u'S' && bh[1] == u'L'
        && (bh[2] == u'A' || bh[2] == u'B');
}

bool IsBcQdBh(TdmlFileData& fd, const QString& bh)
{
    if (bh.isEmpty())
        return false;
    // The code's own form first: the file-kind question reads the project group.
    if (IsSlBcQdBh(bh) && IsSlQdZtb(fd))
        return true;
    return bh.endsWith(u'B');
}

bool IsValidQdBh(TdmlFileData& fd, const QString& bh)
{
    if (bh.isEmpty())
        return false;
    if (IsSlBcQdBh(bh) && IsSlQdZtb(fd))
        return true;
    // Compiled once per thread: the test runs over whole bill lists.
    thread_local TRegExpr pattern(kValidQdBhPattern);
    return pattern.IsWholeMatch(bh);
}

QString GetFxGljShowBh(TdmlFileData& fd, TSFRowItem* fxGljRow)
{
    if (!IsRowOf(fd, fxGljRow, ClassId::FxGlj))
        return {};
    const file_schema::TFields& fs = fd.Fields();
    const QString wqdClBh = fxGljRow->GetPropAsString(fs.FxGlj.WqdClBh);
    return wqdClBh.isEmpty() ? fxGljRow->GetPropAsString(fs.FxGlj.OrigBh) : wqdClBh;
}
