// Field kinds, the cell format record and the sorted per-row format list, the dataset's
// general errors and the definition-name rules.
#include "uSSDataSet_Types.h"

#include "uAnsiCodec.h"

#include <algorithm>
#include <cstring>

// Boolean and the integer widths, Int64 included, share the default and count as ordinals; so does
// a type added without a case of its own.
TSFieldKind FieldTypeToKind(TSFieldType type)
{
    switch (type) {
    case sftFloat:
    case sftFloatWithExpr:
        return sfkFloat;
    case sftChar:
    case sftString:
    case sftShortString:
        return sfkString;
    case sftAggField:
        return sfkAggField;
    case sftBlob:
        return sfkBlob;
    default:
        return sfkOrd;
    }
}

void DataSetError(const QString& message)
{
    throw SSException(message, 0);
}

void ActiveDataSetError(const QString& operation)
{
    DataSetError(QStringLiteral("Can not ") + operation + QStringLiteral(" while DataSet Active!"));
}

// ---- cell formats

QString TCellFormat::Name() const
{
    const int length = std::min<int>(FieldName[0], 32);
    return platform::AnsiCodec::decode(QByteArrayView(reinterpret_cast<const char*>(FieldName + 1), length));
}

void TCellFormat::SetName(const QString& name)
{
    // The cut comes before the encoding because FieldName has room for 32 bytes after the length
    // byte, and the copy below relies on the encoded size.
    const QByteArray bytes = platform::AnsiCodec::encode(platform::AnsiCodec::truncateToBytes(name, 32));
    // The record is stored raw, so the tail of a longer earlier name has to be cleared too.
    std::memset(FieldName, 0, sizeof FieldName);
    FieldName[0] = uint8_t(bytes.size());
    std::memcpy(FieldName + 1, bytes.constData(), size_t(bytes.size()));
}

void InitCellFormat(TCellFormat& format)
{
    std::memset(&format, 0, sizeof format);
}

bool TRowFormat::Find(const QString& fieldName, int& index) const
{
    int lo = 0, hi = Count() - 1, mid = 0, last = 0;
    while (lo <= hi) {
        mid = int((unsigned(lo) + unsigned(hi)) / 2);
        last = FCellFormats[size_t(mid)].Name().compare(fieldName, Qt::CaseSensitive);
        if (last < 0) {
            lo = mid + 1;
        } else if (last == 0) {
            index = mid;
            return true;
        } else {
            hi = mid - 1;
        }
    }
    // After a miss `mid` is the last entry probed and `last` tells on which side of it the name
    // belongs. With the names "", "B", "D" a search for "C" probes B, then D, ends with last > 0
    // and gives 2, the place before D.
    index = Count() == 0 ? 0 : (last < 0 ? mid + 1 : mid);
    return false;
}

bool TRowFormat::GetCellFormat(const QString& fieldName, TCellFormat& format, bool useRowDefault) const
{
    int index = 0;
    if (Find(fieldName, index)) {
        format = FCellFormats[size_t(index)];
        return true;
    }
    // The empty name sorts before all others, so the row-wide entry can only be the first one.
    if (useRowDefault && !FCellFormats.empty() && FCellFormats.front().FieldName[0] == 0) {
        format = FCellFormats.front();
        return true;
    }
    return false;
}

int TRowFormat::SetCellFormat(const TCellFormat& format)
{
    int index = 0;
    if (Find(format.Name(), index)) {
        FCellFormats[size_t(index)] = format;
        return index;
    }
    if (!format.Defines())
        return -1;
    FCellFormats.insert(FCellFormats.begin() + index, format);
    return index;
}

bool TRowFormat::DeleteCellFormat(const QString& fieldName)
{
    int index = 0;
    if (!Find(fieldName, index))
        return false;
    FCellFormats.erase(FCellFormats.begin() + index);
    return true;
}

int TRowFormat::Merge(const TRowFormat& other)
{
    int stored = 0;
    // An entry that defines nothing still overwrites one of the same name and counts as stored; it
    // is skipped only where the name is new here.
    for (const TCellFormat& f : other.FCellFormats)
        stored += SetCellFormat(f) >= 0;
    return stored;
}
