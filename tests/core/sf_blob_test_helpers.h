// A memory database whose "Item" table has two blob fields, with helpers to write and read
// blobs and to make cell formats (blob and cell-format tests).
#pragma once

#include "sf_test_helpers.h"

#include <QBuffer>
#include <optional>

struct TSFBlobDb : TSFTestDb {
    TSFRowField* Memo;
    TSFRowField* Pic;

    TSFBlobDb()
    {
        Memo = TSFRowField::CreateNew(Item, sftBlob, rfoData, QStringLiteral("Memo"));
        Pic = TSFRowField::CreateNew(Item, sftBlob, rfoData, QStringLiteral("Pic"));
    }

    bool SetBlob(TSFRowItem* row, TSFRowField* field, const QByteArray& bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return Ds.SaveBlob(buffer, row, field);
    }

    // The blob's bytes, none when ReadBlob answers false.
    std::optional<QByteArray> Blob(TSFRowItem* row, TSFRowField* field)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!Ds.ReadBlob(buffer, row, field))
            return std::nullopt;
        return buffer.data();
    }

    // Records held by the "BlobData" stream (its 10-byte lead blob takes one).
    int BlobRecords() { return Ds.OthersStream(orfBlobData).Count(); }
};

// Whether record `recNo` of `stream` is live (not for a free slot or one past the end).
inline bool RecordLive(TSDSRecordStream& stream, int32_t recNo)
{
    if (recNo >= stream.Capacity())
        return false;
    std::vector<uint8_t> record(size_t(stream.DataLength()));
    bool deleted = false;
    try {
        stream.Read(recNo, record.data(), deleted);
    } catch (const Exception&) {
    }
    return !deleted;
}

// The records a blob of `bytes` bytes takes in a stream of `pieceLen`-byte records.
inline int BlobPieces(int64_t bytes, int64_t pieceLen)
{
    return bytes > 0 ? int((bytes + 4 + pieceLen - 1) / pieceLen) : 0;
}

// A format of `name` (empty: the whole row) with a background colour and a font size.
inline TCellFormat CellFormat(const QString& name, int32_t color, int8_t fontSize = 0)
{
    TCellFormat format;
    InitCellFormat(format);
    format.SetName(name);
    format.ColorDefed = 1;
    format.Color = color;
    format.FontSize = fontSize;
    return format;
}

// Bytes 0..n-1 of a pattern that holds every byte value, zeros included.
inline QByteArray Pattern(int n, int seed = 0)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return bytes;
}
