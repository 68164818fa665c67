// Fuzz target: opens arbitrary bytes as a database main file through the format readers (version
// checks and upgrades, stream information, class directory, DataBlock blobs, stored class
// definitions, the OrgData tree); any damage must end in an exception of the system.
#include "uSFDataSet_FormatClassDefs.h"
#include "uSFDataSet_FormatTree.h"

#include <cstdint>

namespace {

constexpr int64_t kInflateCap = 16 << 20;

// Every blob the file names, opened as a record file; OrgData is walked as a tree, class
// streams are checked against one declared class.
void walkStored(TSDSRecordFile& main, const TMainFileInfo& info, const std::vector<TStoredClass>& directory)
{
    TSDSRecordStream* dataBlock = sfdb_format::DataBlockStream(main);
    TSStream temp(std::make_unique<TSMemoryFile>());
    if (info.OthersRecInfo[orfOrgData] >= 0) {
        try {
            auto orgData = sfdb_format::LoadFromDataBlock(
                *dataBlock, info.OthersRecInfo[orfOrgData], QString(), true, true, temp, kInflateCap);
            TOrgDataWalker walker(*orgData, [&](uint16_t id) { return id >= 1 && id <= directory.size(); });
            walker.CheckTree();
        } catch (const Exception&) {
        }
    }
    TCurrentClassDef declared;
    declared.DefName = directory.empty() ? QString() : directory.front().Rec.DefName;
    declared.Fields.push_back({QStringLiteral("Code"), sftShortString, 34, true, true, {}});
    std::vector<std::unique_ptr<TSDSRecordFile>> opened;
    sfdb_format::LoadClassDefs(
        directory, {declared},
        [&](const TStoredClass& stored, int, int32_t& dataLen) {
            opened.push_back(sfdb_format::LoadFromDataBlock(
                *dataBlock, stored.Rec.RecInfo, QString(), true, true, temp, kInflateCap));
            TFldDescs descs;
            opened.back()->ReadFldDesc(descs);
            dataLen = opened.back()->DataLength();
            return descs;
        },
        true, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        TSStream source(std::make_unique<TSMemoryFile>(bytes));
        auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), false, {}, true);
        sfdb_format::CheckMainFile(*main);
        if (sfdb_format::MainFileNeedsUpgrade(*main))
            main = sfdb_format::UpgradeMainFile(*main, QString(), true);
        const TMainFileInfo info = sfdb_format::ReadMainFileInfo(*main);
        if (info.Version == sfdb_format::kVersion1)
            sfdb_format::MoveVersion1Directory(*main);
        const auto directory = sfdb_format::ReadClassDirectory(*main);
        walkStored(*main, info, directory);
        sfdb_format::RaiseMainFileVersion(*main);
    } catch (const Exception&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
