// Working with a database file without opening it: loading its tables and fields as stored
// (for tools that show or convert a file they were not built for), deleting a database file with
// the ".data" files of its unpacked form, and the identity stored in a record file's header.
#include "uSFDataSet_Storage.h"

#include <functional>

using namespace sfdb_format;
using sfdb_storage::FolderOf;
using sfdb_storage::IsPlainFileName;

namespace {

// The main file of `fileName`, in memory; `checkVersion` may refuse its version before the
// main file's own checks.
std::unique_ptr<TSDSRecordFile> ReadMainFile(
    const QString& fileName, const std::function<void(int32_t)>& checkVersion = {})
{
    TSStream source(std::make_unique<TSMemoryFile>(platform::fileSystem().readAll(fileName)));
    auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), true, {}, true);
    if (checkVersion)
        checkVersion(main->Version());
    CheckMainFile(*main);
    return main;
}

} // namespace

bool TSFDataSet::LoadDefinitions()
{
    if (Active() || Classes().Count() > 0 || DatabaseName.isEmpty()
        || !platform::fileSystem().exists(DatabaseName))
        return false;
    auto main = ReadMainFile(DatabaseName, [](int32_t version) {
        if (version > kCurrentVersion)
            throw Exception(QStringLiteral("不能载入高版本的数据库文件。"));
        if (version < kVersion4)
            throw Exception(QStringLiteral("数据库文件版本太低，不支持载入定义。"));
    });
    if (MainFileNeedsUpgrade(*main))
        main = UpgradeMainFile(*main, QString(), true);
    const TMainFileInfo info = ReadMainFileInfo(*main);
    const std::vector<TStoredClass> directory = ReadClassDirectory(*main);
    TSStream temp(std::make_unique<TSMemoryFile>());
    try {
        for (const TStoredClass& stored : directory) {
            const TClassDefRec& rec = stored.Rec;
            std::unique_ptr<TSDSRecordFile> stream;
            if (info.Info.PackedMode && rec.RecInfo != -1) {
                stream = LoadFromDataBlock(*DataBlockStream(*main), rec.RecInfo, QString(), true, true, temp);
            } else if (!info.Info.PackedMode && IsPlainFileName(rec.DefName)) {
                const QString path = FolderOf(DatabaseName) + u'/' + rec.DefName + QStringLiteral(".data");
                if (!platform::fileSystem().exists(path))
                    continue;
                stream = TSDSRecordFile::CreateOpen(path, true, {}, true);
            } else {
                continue;
            }
            TSFClass* cls = TSFClass::CreateNew(this, rec.DefName, rec.Caption);
            if (rec.SFClassType != classdef::kNotRecorded)
                cls->SetSFClassType(TSFClassType(rec.SFClassType));
            TFldDescs descs;
            stream->ReadFldDesc(descs);
            // The first descriptor is the rows' built-in area.
            for (size_t i = 1; i < descs.size(); ++i) {
                const TFldDesc& desc = descs[i];
                if (desc.DataType > sftBlob || desc.DataType == sftFloatWithExpr || desc.DataType == sftAggField)
                    RaiseUnRecognized(QStringLiteral("Field:%1.%2 has the unknown data type %3.")
                                          .arg(rec.DefName, desc.FldName)
                                          .arg(desc.DataType));
                const uint32_t length = desc.DataType == sftShortString ? (desc.DataSize - 2) / 2 : 0;
                TSFRowField::CreateNew(cls, TSFieldType(desc.DataType), rfoData, desc.FldName, desc.Caption, length);
            }
            // Key fields name fields: they come last.
            if (!rec.KeyFieldsNotRecorded)
                cls->SetKeyFields(rec.KeyFields);
        }
    } catch (...) {
        // Nothing half loaded stays behind.
        while (Classes().Count() > 0)
            Classes().Extract(Classes().GetSClass(Classes().Count() - 1));
        throw;
    }
    PackedMode = info.Info.PackedMode;
    SetReadOnly(true);
    return true;
}

void TSFDataSet::DeleteDataSet()
{
    if (Active() || DatabaseName.isEmpty())
        return;
    if (ReadOnly())
        throw Exception(QStringLiteral("Can not Delete A ReadOnly DatabaseFile!"));
    platform::IFileSystem& fs = platform::fileSystem();
    if (!fs.exists(DatabaseName))
        return;
    // Only the ".data" files this database names go with it: other databases may share the folder.
    QStringList dataFiles;
    try {
        auto main = ReadMainFile(DatabaseName);
        if (!ReadMainFileInfo(*main).Info.PackedMode) {
            for (const TStoredClass& stored : ReadClassDirectory(*main))
                if (IsPlainFileName(stored.Rec.DefName))
                    dataFiles << stored.Rec.DefName;
            for (int n = 0; n < kOthersStreamCount; ++n)
                dataFiles << QString::fromLatin1(kOthersStreams[n].StreamName);
        }
    } catch (const Exception&) {
        // Not a database file we can read: only the file itself goes.
    }
    auto lock = sfdb_storage::LockDatabase(DatabaseName, !dataFiles.isEmpty());
    fs.remove(DatabaseName);
    lock.reset();
    const QString folder = FolderOf(DatabaseName);
    for (const QString& name : dataFiles) {
        const QString path = folder + u'/' + name + QStringLiteral(".data");
        uint16_t version = 0;
        if (fs.exists(path) && !fs.isDirectory(path) && GetDataSetFileId(path, version) != -1)
            fs.remove(path);
    }
}

int32_t TSFDataSet::GetDataSetFileId(const QString& fileName, uint16_t& fileVersion)
{
    return TSDSRecordFile::GetSSFileId(fileName, fileVersion);
}
