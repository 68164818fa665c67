// Blobs of record streams: a byte string kept as a chain of fixed-size pieces, written from its
// end backwards so that its number is the chain's tail (direct and indirect forms).
#include "uSFile.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

using namespace sfile_format;

namespace {

const QString kBadBlob = QStringLiteral("Bad Blob Data.\r文件不可识别或已损坏！");

int32_t readWord(const std::vector<uint8_t>& data)
{
    int32_t v;
    std::memcpy(&v, data.data(), 4);
    return int32_t(qFromLittleEndian(v));
}

} // namespace

void TSDSRecordStream::DeleteBlob(int32_t aPfbrn, TSDSRecordStream* idxStream)
{
    if (aPfbrn < 0)
        return;
    // Every step deletes a live record, so even a damaged chain ends within the capacity.
    std::vector<uint8_t> word(4);
    while (aPfbrn >= 0) {
        if (idxStream) {
            idxStream->Read(aPfbrn, word.data());
            const int32_t dataRecNo = readWord(word);
            const int32_t prior = idxStream->Delete(aPfbrn);
            Delete(dataRecNo);
            aPfbrn = prior;
        } else {
            aPfbrn = Delete(aPfbrn);
        }
    }
}

int32_t TSDSRecordStream::WriteBlobData(
    TSStream& source, int64_t size, int32_t aPfbrn, TSDSRecordStream* idxStream)
{
    const bool direct = idxStream == nullptr;
    if ((direct && !FChainedRec)
        || (!direct && (!FIndexed || !idxStream->ChainedRec() || idxStream->DataLength() < 4))
        || FDataLen < 4)
        RaiseError(QStringLiteral("Invalid Blob Stream!"), "WriteBlobData", FDataLen);
    DeleteBlob(aPfbrn, idxStream);
    if (size <= 0)
        return kNoLink;

    const int64_t pieceLen = FDataLen;
    const int64_t total = size + 4;
    const int64_t remainder = total % pieceLen;
    const int64_t headCount = remainder > 0 ? remainder : pieceLen;
    std::vector<uint8_t> piece(size_t(pieceLen), 0);
    std::vector<uint8_t> idxRecord(size_t(idxStream ? idxStream->DataLength() : 0), 0);
    int32_t tail = kNoLink;
    // The records of the piece being added until it is linked in as the new tail.
    int32_t idxPending = kNoLink;
    int32_t dataPending = kNoLink;
    auto addPiece = [&] {
        if (direct) {
            tail = Add(piece.data(), tail, kNoLink);
            return;
        }
        idxPending = idxStream->Add(idxRecord.data(), tail, kNoLink);
        dataPending = Add(piece.data(), kNoLink, idxPending);
        // The index record names its piece; it is added blank, before the piece has a number.
        qToLittleEndian(dataPending, idxRecord.data());
        idxStream->Write(idxPending, idxRecord.data());
        std::fill_n(idxRecord.begin(), 4, 0);
        tail = idxPending;
        idxPending = dataPending = kNoLink;
    };

    const bool failedBefore = FHaveFailedWritting;
    const bool idxFailedBefore = idxStream && idxStream->FHaveFailedWritting;
    try {
        // The head: its byte count u, then the blob's last u - 4 bytes when u > 4.
        qToLittleEndian(int32_t(headCount), piece.data());
        if (headCount > 4)
            source.File().readExactAt(size - (headCount - 4), piece.data() + 4, headCount - 4);
        addPiece();
        // Then whole pieces backwards; the first may reach past the blob's end (u < 4), where it
        // holds meaningless zero bytes.
        for (int64_t end = total - headCount; end > 0; end -= pieceLen) {
            std::fill(piece.begin(), piece.end(), 0);
            const int64_t start = end - pieceLen;
            source.File().readExactAt(start, piece.data(), std::min(end, size) - start);
            addPiece();
        }
    } catch (...) {
        // A blob that cannot be stored whole (a full disk) is freed again, so that the streams
        // hold what they held before. They are then as sound as before, and so are their
        // failed-write marks, unless an old blob went first (it cannot come back) or freeing
        // failed too; the first error is the one passed on.
        bool undone = aPfbrn < 0;
        try {
            if (dataPending != kNoLink)
                Delete(dataPending);
            if (idxPending != kNoLink)
                idxStream->Delete(idxPending);
            if (tail != kNoLink)
                DeleteBlob(tail, idxStream);
        } catch (...) {
            undone = false;
        }
        if (undone) {
            FHaveFailedWritting = failedBefore;
            if (idxStream)
                idxStream->FHaveFailedWritting = idxFailedBefore;
        }
        throw;
    }
    return tail;
}

int64_t TSDSRecordStream::ReadBlobData(
    int32_t aPfbrn, TSStream& dest, TSDSRecordStream* idxStream, int64_t readLimit)
{
    if (aPfbrn < 0)
        return 0;
    TSDSRecordStream& chain = idxStream ? *idxStream : *this;
    const int64_t pieceLen = FDataLen;
    if (pieceLen < 4 || !chain.ChainedRec())
        RaiseError(QStringLiteral("Invalid Blob Stream!"), "ReadBlobData", aPfbrn);
    std::vector<uint8_t> piece(static_cast<size_t>(pieceLen));
    std::vector<uint8_t> word(size_t(chain.DataLength()));
    int64_t collected = 0;
    // A chain cannot hold more pieces than its stream has live records: longer means a cycle.
    for (int32_t steps = 0;; ++steps) {
        if (steps >= chain.Count())
            RaiseError(kBadBlob, "ReadBlobData", aPfbrn);
        int32_t prior;
        if (idxStream) {
            prior = idxStream->Read(aPfbrn, word.data());
            Read(readWord(word), piece.data());
        } else {
            prior = Read(aPfbrn, piece.data());
        }
        if (prior == kNoLink) {
            const int32_t headCount = readWord(piece);
            if (headCount < 1 || headCount > pieceLen || (headCount < 4 && collected < 4 - headCount))
                RaiseError(kBadBlob, "ReadBlobData", aPfbrn);
            if (headCount > 4) {
                dest.WriteBuffer(piece.data() + 4, headCount - 4);
                collected += headCount - 4;
            } else if (headCount < 4) {
                const int64_t end = dest.Position() - (4 - headCount);
                if (dest.Position() == dest.Size())
                    dest.SetSize(end);
                dest.Seek(end);
                collected -= 4 - headCount;
            }
            return readLimit > 0 && collected > readLimit ? -1 : collected;
        }
        dest.WriteBuffer(piece.data(), pieceLen);
        collected += pieceLen;
        if (readLimit > 0 && collected > readLimit)
            return -1;
        aPfbrn = prior;
    }
}
