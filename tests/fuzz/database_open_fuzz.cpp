// Fuzz target: opens arbitrary bytes as the file of a small database (a root table and an item
// table) through the dataset itself, on an in-memory file system; any damage must end in an
// exception of the system and leave the dataset closed, also while its rows load.
#include "uFakeFileSystem.h"
#include "uSFDataSet.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/db"));
    const QString path = QStringLiteral("/db/fuzz.tvd");
    fs.setContent(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TSFDataSet ds(QStringLiteral("FuzzDb"));
    ds.Options.Include(sfoMemory);
    TSFClass* project = TSFClass::CreateNew(&ds, QStringLiteral("Project"));
    TSFRowField::CreateNew(project, sftShortString, rfoData, QStringLiteral("Title"), {}, 20);
    TSFClass* item = TSFClass::CreateNew(&ds, QStringLiteral("Item"));
    TSFRowField::CreateNew(item, sftShortString, rfoData, QStringLiteral("Code"), {}, 10);
    TSFRowField::CreateNew(item, sftFloat, rfoData, QStringLiteral("Qty"));
    ds.DatabaseName = path;
    try {
        ds.Open();
        // Rows come from the file on demand: load them all, and read every value.
        ds.LoadAllStubs();
        if (TSFRowItem* root = ds.SFRoot())
            ForEachLoadedRow(root, [](TSFRowItem* row) {
                for (int i = 0; i < row->SFClassDef()->Count(); ++i)
                    row->GetPropAsString(row->SFClassDef()->GetSFields(i));
            });
        ds.Close();
    } catch (const Exception&) {
    } catch (const platform::FileSystemError&) {
    }
    return 0;
}
