// The object keys of the query vocabulary: the key events that norms, fee rows, over-height
// items, resource summaries and project-level rows install, and the tender-material export code.
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_CodesInternal.h"

#include "uListHelpers.h"

using namespace file_data_codes;

QString GetRowKey(TFileDataHandler&, TSFRowItem* row, const QString& code)
{
    return row ? row->HexId() + u'.' + code : QString();
}

QString GetRowSharpKey(TFileDataHandler&, TSFRowItem* row, const QString& code)
{
    return row ? row->HexId() + QStringLiteral(".#") + code : QString();
}

QString BuildCgXmKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowKey(fd, CgJqRowOf(fd, row), code);
}

QString BuildQdOrFbKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowKey(fd, NearestQdOrFbRow(fd, row), code);
}

QString BuildDeKey(TFileDataHandler& fd, TSFRowItem* row, const QString& key)
{
    if (!IsRowOf(fd, row, ClassId::De))
        return key;
    switch (row->GetPropAsInteger(fd.Fields().De.KeyKind)) {
    case 1:
        return BuildCgXmKey(fd, row, key);
    case 2:
        return BuildQdOrFbKey(fd, row, key);
    default:
        return key;
    }
}

QString BuildDeFyXsMxKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    if (!IsRowOf(fd, row, ClassId::DeFyXsMx) || row->GetPropAsInteger(fd.Fields().DeFyXsMx.JsCc) <= 0)
        return {};
    return BuildQdOrFbKey(fd, row, code);
}

namespace {

// The nearest norm, analysed resource, bill or division above the row: the owner of a fee row.
TSFRowItem* FyhOwnerOf(TFileDataHandler& fd, TSFRowItem* row)
{
    return NearestOf(fd, row, {ClassId::De, ClassId::FxGlj, ClassId::Qd, ClassId::Fb}, false);
}

} // namespace

QString BuildFyhKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowSharpKey(fd, FyhOwnerOf(fd, row), code);
}

QString BuildFyhKeyOfParent(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    TSFRowItem* owner = FyhOwnerOf(fd, row);
    return owner ? BuildFyhKey(fd, owner, code) : QString();
}

QString BuildGcKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    static const QString kQtGcCode = QStringLiteral("#QTGC");
    static const QString kDxGcCode = QStringLiteral("#DXGC");
    static const QString kGcCode = QStringLiteral("#GC");
    TSFRowItem* owner = nullptr;
    QString text = code;
    if (code == kQtGcCode) {
        owner = NearestOf(fd, row, {ClassId::QtGc}, true);
        text = kGcCode;
    } else if (code == kDxGcCode) {
        owner = NearestOf(fd, row, {ClassId::DxGc}, true);
        text = kGcCode;
    } else {
        owner = NearestGcRow(fd, row, true);
    }
    return owner ? GetRowKey(fd, owner, text) : text;
}

QString BuildQdKey(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowKey(fd, NearestQdOrGcRow(fd, row), code);
}

QString BuildQdKeyOfParent(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    TSFRowItem* from = NearestQdOrGcRow(fd, row);
    return from ? BuildQdKey(fd, from, code) : QString();
}

TSFRowItem* FindGcChildByCode(TFileDataHandler& fd, TSFRowItem* row, const QString& code)
{
    TSFRowItem* gc = NearestGcRow(fd, row, false);
    if (!gc || code.isEmpty())
        return nullptr;
    return fd.sdFile().FindObject(GetRowKey(fd, gc, code), true);
}

QString BuildZbClKey(TFileDataHandler&, const QString& bh, const QString& sysGljBh, const QString& gljFl)
{
    static const QStringList kClassNames = {QStringLiteral("黄砂"), QStringLiteral("水泥"),
        QStringLiteral("砂"), QStringLiteral("砼"), QStringLiteral("筋"), QStringLiteral("木"),
        QStringLiteral("块石"), QStringLiteral("碎石"), QStringLiteral("土工布")};
    constexpr qsizetype kKeyLength = 20;
    const qsizetype classIndex = gljFl.isEmpty() ? -1 : kClassNames.indexOf(gljFl);
    const QString classNo = classIndex >= 0 ? QString::number(classIndex + 1) : QString();
    QString key = GetTrailingNumber(bh, true) + u'|' + sysGljBh + u'|' + classNo + u'|';
    if (key.size() < kKeyLength)
        key += QString(kKeyLength - key.size(), u'0');
    return key.left(kKeyLength);
}
