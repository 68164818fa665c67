// Fuzz target: opens arbitrary bytes as the file of a small database (database_fuzz_schema.h)
// through the dataset itself, on an in-memory file system; any damage must end in an
// exception of the system and leave the dataset closed, also while its rows load.
#include "database_fuzz_schema.h"
#include "uFakeFileSystem.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/db"));
    const QString path = QStringLiteral("/db/fuzz.tvd");
    fs.setContent(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TFuzzDb db;
    TSFDataSet& ds = db.Ds;
    ds.DatabaseName = path;
    try {
        ds.Open();
        // Rows come from the file on demand: load them all, and read every value.
        ds.LoadAllStubs();
        if (TSFRowItem* root = ds.SFRoot())
            ForEachLoadedRow(root, [&db](TSFRowItem* row) {
                for (int i = 0; i < row->SFClassDef()->Count(); ++i)
                    row->GetPropAsString(row->SFClassDef()->GetSFields(i));
                if (row->SFClassDef() == db.Item) {
                    QBuffer memo;
                    memo.open(QIODevice::WriteOnly);
                    db.Ds.ReadBlob(memo, row, db.Memo);
                }
            });
        ds.Close();
    } catch (const Exception&) {
    } catch (const platform::FileSystemError&) {
    }
    return 0;
}
