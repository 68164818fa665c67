// The seed corpus of the database fuzz targets (tests/fuzz/corpus): real saved databases of the
// fuzz targets' schema, packed and unpacked, plain and enciphered. The test keeps them in step
// with the schema: each must open with its rows. DISABLED_WriteSeedCorpus writes them anew
// (run it with --gtest_also_run_disabled_tests after a change of the schema or the format).
#include "fuzz/database_fuzz_schema.h"
#include "uFileSystem.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kCorpus = QStringLiteral(TENVORA_SOURCE_DIR "/tests/fuzz/corpus");

// The rows every seed holds: items A (with a memo and a detail sub-row, and child A1), B, C.
void Fill(TFuzzDb& db)
{
    TSFRowItem* root = db.Ds.CreateRoot(db.Project);
    const auto add = [&db](TSFRowItem* parent, const QString& code, double qty) {
        TSFRowItem* row = parent->Add(db.Item);
        EXPECT_TRUE(db.Ds.Edit(row));
        row->SetPropAsString(db.Code, code);
        row->SetPropAsFloat(db.Qty, qty);
        EXPECT_EQ(db.Ds.Post(), 0);
        return row;
    };
    TSFRowItem* a = add(root, QStringLiteral("A"), 1.5);
    add(root, QStringLiteral("B"), 2);
    add(root, QStringLiteral("C"), 3.25);
    add(a, QStringLiteral("A1"), 4);
    QBuffer memo;
    memo.setData(QByteArray("a memo of item A"));
    memo.open(QIODevice::ReadOnly);
    EXPECT_TRUE(db.Ds.SaveBlob(memo, a, db.Memo));
    TSFRowItem* detail = a->GetAggObj(db.Details);
    EXPECT_TRUE(db.Ds.Edit(detail));
    detail->SetPropAsString(db.Note, QStringLiteral("detail"));
    EXPECT_EQ(db.Ds.Post(), 0);
}

QStringList Codes(TFuzzDb& db)
{
    QStringList codes;
    for (int i = 0; db.Ds.SFRoot() && i < db.Ds.SFRoot()->Count(); ++i)
        codes << db.Ds.SFRoot()->GetChildren(i)->GetPropAsString(db.Code);
    return codes;
}

// The seeds: "database/" holds whole files (packed) and main files (unpacked), "record_file/"
// the plain record files of the unpacked form.
void WriteSeeds(const QString& corpus)
{
    platform::IFileSystem& fs = platform::fileSystem();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    fs.makeDirectories(corpus + QStringLiteral("/database"));
    fs.makeDirectories(corpus + QStringLiteral("/record_file"));
    for (bool enciphered : {false, true}) {
        TFuzzDb db;
        if (enciphered)
            db.Ds.Options.Include(sfoCreateEncrypted);
        const QString name
            = enciphered ? QStringLiteral("packed_enciphered.tvd") : QStringLiteral("packed.tvd");
        db.Ds.DatabaseName = work.filePath(name);
        db.Ds.Open();
        Fill(db);
        ASSERT_TRUE(db.Ds.Save());
        fs.writeFileAtomically(corpus + QStringLiteral("/database/") + name, fs.readAll(work.filePath(name)));
        if (enciphered)
            continue;
        ASSERT_TRUE(db.Ds.DatabaseUnpackTo(work.filePath(QStringLiteral("set"))));
        QDir set(work.filePath(QStringLiteral("set")));
        fs.writeFileAtomically(corpus + QStringLiteral("/database/unpacked_main.tvd"),
            fs.readAll(set.filePath(QStringLiteral("packed.tvd"))));
        for (const char* stream : {"Item.data", "OrgData.data", "HashItem.data", "BlobData.data"})
            fs.writeFileAtomically(corpus + QStringLiteral("/record_file/") + QLatin1String(stream),
                fs.readAll(set.filePath(QLatin1String(stream))));
    }
}

} // namespace

TEST(FuzzCorpusTest, PackedSeedsOpenWithTheFuzzSchema)
{
    for (const char* name : {"packed.tvd", "packed_enciphered.tvd"}) {
        SCOPED_TRACE(name);
        TFuzzDb db;
        db.Ds.DatabaseName = kCorpus + QStringLiteral("/database/") + QLatin1String(name);
        db.Ds.SetReadOnly(true);
        ASSERT_NO_THROW(db.Ds.Open());
        EXPECT_EQ(Codes(db), (QStringList {"A", "B", "C"}));
        TSFRowItem* a = db.Ds.SFRoot()->GetChildren(0);
        EXPECT_EQ(a->Count(), 1);
        ASSERT_NE(a->QueryAggObj(db.Details), nullptr);
        EXPECT_EQ(a->QueryAggObj(db.Details)->GetPropAsString(db.Note), QStringLiteral("detail"));
        QBuffer memo;
        memo.open(QIODevice::WriteOnly);
        ASSERT_TRUE(db.Ds.ReadBlob(memo, a, db.Memo));
        EXPECT_EQ(memo.data(), QByteArray("a memo of item A"));
    }
}

TEST(FuzzCorpusTest, DISABLED_WriteSeedCorpus)
{
    WriteSeeds(kCorpus);
}
