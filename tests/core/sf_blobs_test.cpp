// Blob fields and cell formats of the file-backed database: round trips of binary and text
// blobs, freeing, the refusals and their texts, the blank-row rule, and blobs and formats of
// rows and tables surviving a save and reopening (also damaged format blobs refused at opening).
#include "sf_blob_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSSException.h"

namespace {

// Used by the stored tests both to save and to reopen; SFBlobsStored::SetUp makes its directory in
// the fake file system first.
const QString kBlobsDbPath = QStringLiteral("/db/blobs.tvd");

// The order here matters: the base constructor adds Memo and Pic before Open runs, and Root must
// be declared above Row because Row's initializer adds its item under Root.
struct TOpenBlobDb : TSFBlobDb {
    TSFRowItem* Root = Open();
    TSFRowItem* Row = AddItem(Root, QStringLiteral("A"), 1);
};

} // namespace

TEST(SFBlobs, BytesAndTextsRoundTripAndReplaceTheBlobBefore)
{
    TOpenBlobDb db;
    // The lead blob already takes a record, so later counts are compared with this figure and not
    // with zero.
    const int leadOnly = db.BlobRecords();
    // Sizes around the 1,020 bytes one piece of "BlobData" carries, and several pieces.
    for (int size : {1, 3, 4, 5, 1019, 1020, 1021, 2044, 5000}) {
        // By the sum in BlobPieces, 1,020 bytes plus 4 fill one 1,024-byte record, 1,021 need a
        // second, 2,044 fill two exactly and 5,000 take five. Seeding with the size makes each
        // pattern differ from the one before, so leftover bytes would show.
        const QByteArray bytes = Pattern(size, size);
        ASSERT_TRUE(db.SetBlob(db.Row, db.Memo, bytes)) << size;
        EXPECT_EQ(db.Blob(db.Row, db.Memo), bytes) << size;
        // Pic has not been written yet, so this shows that a write to Memo does not reach the
        // row's other blob field.
        EXPECT_EQ(db.Blob(db.Row, db.Pic), std::nullopt);
    }
    // Writing over the previous blob leaves exactly the records of the new one.
    ASSERT_TRUE(db.SetBlob(db.Row, db.Memo, Pattern(10)));
    // The 5,000-byte blob held five records; 10 + 4 bytes fit in one, so the other four must have
    // been given back.
    EXPECT_EQ(db.BlobRecords(), leadOnly + 1);

    const QString texts[] = {
        QStringLiteral("工程量清单：土方开挖 1,234.5 m³"),
        QStringLiteral("emoji outside GBK: \U0001F3D7\U0001F4D0 and 𠀀"),
        QStringLiteral(""),
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(db.Ds.SaveBlobString(text, db.Row, db.Pic));
        // The preset value proves that the call sets its output even when it answers false: for
        // the empty text, back must end up empty and not "stale".
        QString back = QStringLiteral("stale");
        EXPECT_EQ(db.Ds.ReadBlobString(back, db.Row, db.Pic), !text.isEmpty());
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(db.Blob(db.Row, db.Memo), Pattern(10));
}

TEST(SFBlobs, EmptySourceFreesTheBlob)
{
    TOpenBlobDb db;
    const int leadOnly = db.BlobRecords();
    ASSERT_TRUE(db.SetBlob(db.Row, db.Memo, Pattern(3000)));
    ASSERT_GT(db.BlobRecords(), leadOnly);
    // An empty source counts as a successful write, although afterwards the field reads as having
    // no blob.
    ASSERT_TRUE(db.SetBlob(db.Row, db.Memo, {}));
    EXPECT_EQ(db.Blob(db.Row, db.Memo), std::nullopt);
    EXPECT_EQ(db.BlobRecords(), leadOnly);
    // Freeing what is already gone changes nothing.
    ASSERT_TRUE(db.SetBlob(db.Row, db.Memo, {}));
    EXPECT_EQ(db.BlobRecords(), leadOnly);
}

TEST(SFBlobs, RefusalsAndTheirTexts)
{
    TOpenBlobDb db;
    // Answers the text raised by a write to the field, or "no error" if none was raised. On the
    // way it tries a read of the same field, which must raise the same text; a read that raises
    // nothing leaves readText empty and fails the comparison.
    auto fieldError = [&](TSRowField* field) {
        try {
            db.SetBlob(db.Row, static_cast<TSFRowField*>(field), "x");
        } catch (const Exception& e) {
            QString readText;
            try {
                db.Blob(db.Row, static_cast<TSFRowField*>(field));
            } catch (const Exception& r) {
                readText = r.Message();
            }
            EXPECT_EQ(readText, e.Message());
            return e.Message();
        }
        return QStringLiteral("no error");
    };
    // A field that is no blob field, and a field of another table.
    EXPECT_EQ(fieldError(db.Code), QStringLiteral("Field:Code not exist in class: Item or NOT active."));
    // The text names Item, the row's table, and not Project, which owns the field: a field is
    // checked against the table of the row it is used with.
    EXPECT_EQ(fieldError(db.Project->GetFieldByName(QStringLiteral("Title"))),
        QStringLiteral("Field:Title not exist in class: Item or NOT active."));

    // A blob write while a row is edited.
    ASSERT_TRUE(db.Ds.Edit(db.Root->GetChildren(0)));
    try {
        db.SetBlob(db.Row, db.Memo, "x");
        ADD_FAILURE() << "no error";
    } catch (const SSException& e) {
        EXPECT_EQ(e.ErrorCode(), -105);
        EXPECT_EQ(e.Message(), QStringLiteral("DataSet Is Editing!"));
    }
    // Without this the dataset would still be editing, and the write below would raise that error
    // instead of answering false.
    db.Ds.CancelEdit();

    // A row of another dataset is neither read nor written.
    TOpenBlobDb other;
    ASSERT_TRUE(other.SetBlob(other.Row, other.Memo, "theirs"));
    // Row and field match each other here, so only the dataset is foreign; this refusal is a false
    // answer, not an exception.
    EXPECT_FALSE(db.SetBlob(other.Row, other.Memo, "mine"));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    EXPECT_FALSE(db.Ds.ReadBlob(sink, other.Row, other.Memo));
    EXPECT_EQ(other.Blob(other.Row, other.Memo), QByteArray("theirs"));
}

TEST(SFBlobs, ABlankRowStopsBeingBlank)
{
    TOpenBlobDb db;
    TSFRowItem* blank = db.Root->Add(db.Item);
    ASSERT_TRUE(blank->RowState().Has(rsBlank));
    // Even a write that stores no bytes ends the blank state, so the rule hangs on the call and
    // not on the content.
    ASSERT_TRUE(db.SetBlob(blank, db.Memo, {}));
    EXPECT_FALSE(blank->RowState().Has(rsBlank));
}

TEST(SFBlobs, DeletedRowsFreeTheirBlobsAndFormats)
{
    TOpenBlobDb db;
    const int leadOnly = db.BlobRecords();
    TSFRowItem* child = db.AddItem(db.Row, QStringLiteral("A1"));
    ASSERT_TRUE(db.SetBlob(db.Row, db.Memo, Pattern(2500)));
    ASSERT_TRUE(db.SetBlob(child, db.Pic, Pattern(700)));
    child->SetFormat(CellFormat(QStringLiteral("Qty"), 0xFF));
    ASSERT_GE(db.Ds.RowFormatRecNo(child), 0);
    // Child 0 is db.Row; its own child A1 goes with it, so the blobs and formats of the whole
    // subtree must be freed.
    db.Root->DeleteItem(0);
    EXPECT_EQ(db.BlobRecords(), leadOnly);
    // Zero is right here, since "RowFormat" has no lead blob, unlike "BlobData".
    EXPECT_EQ(db.Ds.OthersStream(orfRowFormat).Count(), 0);
}

TEST(SFBlobs, FormatsOutliveTheRecordCache)
{
    // 300 rows through a cache of 128 nodes: most nodes are recycled, and with them the
    // formats they held; those come back from the rows' format blobs.
    TSFBlobDb db;
    db.Item->SetChunkCapacity(SFMinChunkCapacity);
    TSFRowItem* root = db.Open();
    constexpr int rows = 300;
    for (int i = 0; i < rows; ++i) {
        TSFRowItem* row = db.AddItem(root, QStringLiteral("R%1").arg(i));
        // A colour of i + 1 is unique to the row, so a format brought back for the wrong row would
        // be noticed.
        row->SetFormat(CellFormat(QStringLiteral("Qty"), i + 1));
    }
    // Reading starts only after all rows are added: at most 128 of the 300 can still hold a node,
    // so at least 172 formats must be reloaded.
    for (int i = 0; i < rows; ++i) {
        TCellFormat format;
        ASSERT_TRUE(root->GetChildren(i)->GetFormat(QStringLiteral("Qty"), format)) << i;
        EXPECT_EQ(int32_t(format.Color), i + 1);
    }
}

namespace {
// Each test gets an empty file system of its own. fs must stay declared before scope, which refers
// to it and so has to be destroyed first.
struct SFBlobsStored : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }
};
} // namespace

TEST_F(SFBlobsStored, BlobsAndFormatsSurviveSaveAndReopen)
{
    const QByteArray big = Pattern(70000, 3);
    const QString text = QStringLiteral("投标文件 \U0001F600");
    const TCellFormat rowWide = CellFormat({}, 0x00FF00, 11);
    const TCellFormat qtyCell = CellFormat(QStringLiteral("Qty"), 0x0000FF);
    const TCellFormat tableFormat = CellFormat({}, 0x123456, 9);
    const TCellFormat codeColumn = CellFormat(QStringLiteral("Code"), 0x654321);
    QByteArray rowFormats;
    int64_t id64 = 0;
    {
        TSFBlobDb db;
        db.Ds.DatabaseName = kBlobsDbPath;
        TSFRowItem* root = db.Open();
        // A row with neither blob nor format, placed first so that the row under test is child 1
        // and a mix-up of rows would show.
        db.AddItem(root, QStringLiteral("plain"));
        TSFRowItem* row = db.AddItem(root, QStringLiteral("A"), 2);
        id64 = row->Id64();
        ASSERT_TRUE(db.SetBlob(row, db.Memo, big));
        ASSERT_TRUE(db.Ds.SaveBlobString(text, row, db.Pic));
        row->SetFormat(rowWide);
        row->SetFormat(qtyCell);
        db.Item->SetFormat(tableFormat);
        db.Item->SetFormat(codeColumn);
        rowFormats = db.Ds.RowFormatBytes(row);
        // Each format takes 46 bytes, in the order set: the row-wide one first, then Qty.
        ASSERT_EQ(rowFormats.size(), 2 * 46);
        ASSERT_TRUE(db.Ds.Save());
    }
    // A new dataset, built after the first one is gone, so what it reads can only come from the
    // saved file.
    TSFBlobDb db;
    db.Ds.DatabaseName = kBlobsDbPath;
    db.Ds.Open();
    TSFRowItem* row = db.Ds.SFRoot()->GetChildren(1);
    ASSERT_EQ(row->Id64(), id64);
    EXPECT_EQ(db.Blob(row, db.Memo), big);
    QString back;
    EXPECT_TRUE(db.Ds.ReadBlobString(back, row, db.Pic));
    EXPECT_EQ(back, text);
    EXPECT_EQ(db.Ds.RowFormatBytes(row), rowFormats);
    EXPECT_EQ(db.Ds.RowFormatBytes(db.Ds.SFRoot()->GetChildren(0)), QByteArray());
    TCellFormat format;
    ASSERT_TRUE(db.Item->GetFormat({}, format));
    EXPECT_EQ(int32_t(format.Color), int32_t(tableFormat.Color));
    EXPECT_EQ(int(format.FontSize), 9);
    ASSERT_TRUE(db.Item->GetFormat(QStringLiteral("Code"), format));
    EXPECT_EQ(int32_t(format.Color), int32_t(codeColumn.Color));
    ASSERT_TRUE(db.Item->GetFormat(QStringLiteral("Qty"), format));
    // GetFormat answers true for Qty although the table has no such format; Defines tells the
    // difference. It also shows that the Code colour left in the variable was cleared.
    EXPECT_FALSE(format.Defines());

    // Changed again after reopening: the stored references are written over, not leaked.
    const int formatRecords = db.Ds.OthersStream(orfRowFormat).Count();
    // The blob shrinks from 92 to 46 bytes but is still needed for the row-wide format, so its
    // record count stays the same.
    row->DeleteFormat(QStringLiteral("Qty"));
    ASSERT_TRUE(db.SetBlob(row, db.Memo, "short"));
    EXPECT_EQ(db.Ds.OthersStream(orfRowFormat).Count(), formatRecords);
    ASSERT_TRUE(db.Ds.Save());
    db.Ds.Close();
    db.Ds.Open();
    // The row is fetched again, as the pointer taken before Close belongs to the earlier opening.
    row = db.Ds.SFRoot()->GetChildren(1);
    EXPECT_EQ(db.Blob(row, db.Memo), QByteArray("short"));
    EXPECT_EQ(db.Ds.RowFormatBytes(row), rowFormats.left(46));
}

TEST_F(SFBlobsStored, DamagedFormatBlobIsRefusedAtOpening)
{
    {
        TSFBlobDb db;
        db.Ds.DatabaseName = kBlobsDbPath;
        TSFRowItem* row = db.AddItem(db.Open(), QStringLiteral("A"));
        row->SetFormat(CellFormat({}, 1));
        TSDSRecordFile& formats = db.Ds.OthersStream(orfRowFormat);
        ASSERT_EQ(formats.Count(), 1);
        // The blob's only piece claims more bytes than a piece holds.
        QByteArray piece(formats.DataLength(), '\0');
        piece[0] = char(0x7F);
        // Written straight to record 0, past the blob calls, so that Save stores the damaged piece
        // as it is and only the next opening meets it.
        formats.Write(0, piece.constData());
        ASSERT_TRUE(db.Ds.Save());
    }
    TSFBlobDb db;
    db.Ds.DatabaseName = kBlobsDbPath;
    try {
        db.Ds.Open();
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Damaged Database File:RowFormat!")))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("文件不可识别或已损坏！")))
            << e.Message().toStdString();
    }
    // A refused opening must not leave the dataset half open.
    EXPECT_FALSE(db.Ds.Active());
}

TEST_F(SFBlobsStored, ReadOnlyDatabaseKeepsItsBlobs)
{
    {
        TSFBlobDb db;
        db.Ds.DatabaseName = kBlobsDbPath;
        ASSERT_TRUE(db.SetBlob(db.AddItem(db.Open(), QStringLiteral("A")), db.Memo, "kept"));
        ASSERT_TRUE(db.Ds.Save());
    }
    TSFBlobDb db;
    db.Ds.DatabaseName = kBlobsDbPath;
    db.Ds.SetReadOnly(true);
    db.Ds.Open();
    TSFRowItem* row = db.Ds.SFRoot()->GetChildren(0);
    EXPECT_FALSE(db.SetBlob(row, db.Memo, "changed"));
    // An empty source would free the blob, so a read-only database has to refuse this as well as
    // new bytes.
    EXPECT_FALSE(db.SetBlob(row, db.Memo, {}));
    EXPECT_EQ(db.Blob(row, db.Memo), QByteArray("kept"));
}
