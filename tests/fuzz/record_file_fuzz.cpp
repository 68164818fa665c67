// Fuzz target: opens arbitrary bytes as a record file (plain and compressed form) and walks every
// record and every chain as a blob; any damage must end in the stream's own exception.
#include "uSFile.h"

#include <cstdint>
#include <cstring>

namespace {

void walk(TSDSRecordFile& file)
{
    for (int kind = 0; kind < file.SubKindCount(); ++kind) {
        TSDSRecordStream* stream = file.GetSubKindRecordStream(kind);
        std::vector<uint8_t> record(size_t(stream->DataLength()) + 1);
        for (int32_t recNo = 0; recNo < stream->Capacity(); ++recNo) {
            try {
                stream->Read(recNo, record.data());
                if (stream->ChainedRec() && stream->DataLength() >= 4) {
                    TSStream dest(std::make_unique<TSMemoryFile>());
                    stream->ReadBlobData(recNo, dest, nullptr, 1 << 20);
                }
            } catch (const Exception&) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool compressed : {false, true}) {
        try {
            TSStream source(std::make_unique<TSMemoryFile>(bytes));
            auto file = compressed
                ? TSDSRecordFile::CreateOpenFromCompressStream(source, QString(), true, true, 16 << 20)
                : TSDSRecordFile::CreateOpenFromStream(source, QString(), true, {}, true);
            walk(*file);
        } catch (const Exception&) {
        }
    }
    return 0;
}
