// The object keys of the query vocabulary: the key events that norms, fee rows, over-height
// items, resource summaries and project-level rows install, and the tender-material export code.
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_CodesInternal.h"

#include "uListHelpers.h"

#include <algorithm>
#include <cstdint>

using namespace file_data_codes;

namespace file_data_keys {

// The row's hex id (upper case, as HexId writes it), the separator and the code, written into
// one string of the final length: keys are built for every post of a keyed row.
QString OwnedKey(const TSFRowItem* row, QStringView separator, const QString& code)
{
    // Upper-case digits, because a key is compared as text and has to match what HexId writes for
    // the same row.
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t hex[8];
    int digits = 0;
    // The digits == 0 test lets an id of 0 still produce one digit. Digits come out lowest first,
    // so id 0x1A3 fills hex with 3, A, 1, and the loop after the allocation reads them back as
    // 1A3. The cast to 32 bits unsigned keeps a negative id within the eight places of hex.
    for (uint32_t id = uint32_t(row->Id()); digits == 0 || id != 0; id >>= 4)
        hex[digits++] = kDigits[id & 15u];
    // The string starts uninitialized, so the three copies below must fill exactly this length; a
    // change to one part of the key must change this sum too.
    QString key(digits + separator.size() + code.size(), Qt::Uninitialized);
    QChar* out = key.data();
    while (digits > 0)
        *out++ = QChar(hex[--digits]);
    for (QChar c : separator)
        *out++ = c;
    std::copy(code.cbegin(), code.cend(), out);
    return key;
}

} // namespace file_data_keys

QString GetRowKey(TdmlFileData&, TSFRowItem* row, const QString& code)
{
    // Row id 26 with code X gives 1A.X; a null row gives an empty key.
    return row ? file_data_keys::OwnedKey(row, u".", code) : QString();
}

QString GetRowSharpKey(TdmlFileData&, TSFRowItem* row, const QString& code)
{
    // Row id 26 with code X gives 1A.#X, the same text that GetRowKey builds for the code #X.
    return row ? file_data_keys::OwnedKey(row, u".#", code) : QString();
}

QString BuildCgXmKey(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowKey(fd, GetCgJqRow(fd, row), code);
}

QString BuildQdOrFbKey(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowKey(fd, FindQdOrFbRow(fd, row), code);
}

// KeyKind chooses the row that qualifies the key: 1 the row from GetCgJqRow, 2 the bill or
// division. Other kinds, and rows that are no norm, keep the key as given, while kind 1 or 2
// without such a row ends in an empty key.
QString BuildDeKey(TdmlFileData& fd, TSFRowItem* row, const QString& key)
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

QString BuildDeFyXsMxKey(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    // A JsCc of zero or less means no key at all, whatever the code is.
    if (!IsRowOf(fd, row, ClassId::DeFyXsMx) || row->GetPropAsInteger(fd.Fields().DeFyXsMx.JsCc) <= 0)
        return {};
    return BuildQdOrFbKey(fd, row, code);
}

namespace {

// The nearest norm, analysed resource, bill or division above the row: the owner of a fee row.
TSFRowItem* FyhOwnerOf(TdmlFileData& fd, TSFRowItem* row)
{
    return NearestOf(fd, row, {ClassId::De, ClassId::FxGlj, ClassId::Qd, ClassId::Fb}, false);
}

} // namespace

QString BuildFyhKey(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowSharpKey(fd, FyhOwnerOf(fd, row), code);
}

QString BuildFyhKeyOfParent(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    // Goes up two owners: the owner of the row is found here, and BuildFyhKey then searches above
    // that owner. For a fee row in a norm that lies directly under a bill, the result is the
    // bill's key.
    TSFRowItem* owner = FyhOwnerOf(fd, row);
    return owner ? BuildFyhKey(fd, owner, code) : QString();
}

QString BuildGcKey(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    static const QString kQtGcCode = QStringLiteral("#QTGC");
    static const QString kDxGcCode = QStringLiteral("#DXGC");
    static const QString kGcCode = QStringLiteral("#GC");
    TSFRowItem* owner = nullptr;
    QString text = code;
    // #QTGC and #DXGC only select the project level and are both written as #GC, so a group with
    // id 26 gets 1A.#GC.
    if (code == kQtGcCode) {
        owner = NearestOf(fd, row, {ClassId::QtGc}, true);
        text = kGcCode;
    } else if (code == kDxGcCode) {
        owner = NearestOf(fd, row, {ClassId::DxGc}, true);
        text = kGcCode;
    } else {
        owner = FindGcRow(fd, row, true);
    }
    // Without an owner the code comes back unqualified, unlike the other builders here, which
    // answer an empty key.
    return owner ? GetRowKey(fd, owner, text) : text;
}

QString BuildQdKey(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    if (code.isEmpty())
        return {};
    return GetRowKey(fd, FindQdOrGcRow(fd, row), code);
}

QString BuildQdKeyOfParent(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    TSFRowItem* from = FindQdOrGcRow(fd, row);
    return from ? BuildQdKey(fd, from, code) : QString();
}

TSFRowItem* FindGcChildByCode(TdmlFileData& fd, TSFRowItem* row, const QString& code)
{
    TSFRowItem* gc = FindGcRow(fd, row, false);
    if (!gc || code.isEmpty())
        return nullptr;
    // The lookup works only while this key is built the same way as the one the child row was
    // given.
    return fd.sdFile().FindObject(GetRowKey(fd, gc, code), true);
}

QString BuildZbClKey(TdmlFileData&, const QString& bh, const QString& sysGljBh, const QString& gljFl)
{
    // The position in this list, counted from 1, goes into the key. Inserting or moving an entry
    // would change the numbers of the others.
    static const QStringList kClassNames = {QStringLiteral("黄砂"), QStringLiteral("水泥"),
        QStringLiteral("砂"), QStringLiteral("砼"), QStringLiteral("筋"), QStringLiteral("木"),
        QStringLiteral("块石"), QStringLiteral("碎石"), QStringLiteral("土工布")};
    constexpr qsizetype kKeyLength = 20;
    const qsizetype classIndex = gljFl.isEmpty() ? -1 : kClassNames.indexOf(gljFl);
    const QString classNo = classIndex >= 0 ? QString::number(classIndex + 1) : QString();
    // With a trailing number of 12, sysGljBh 0101 and the second class name, the text is
    // 12|0101|2| with 10 characters, and ten zeros fill it to 20. An unknown or empty class leaves
    // its place between the bars empty.
    QString key = GetTrailingNumber(bh, true) + u'|' + sysGljBh + u'|' + classNo + u'|';
    if (key.size() < kKeyLength)
        key += QString(kKeyLength - key.size(), u'0');
    // A longer text is cut from the right, so the class number is the first part to be lost.
    return key.left(kKeyLength);
}
