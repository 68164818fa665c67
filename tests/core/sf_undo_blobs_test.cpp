// Undo and redo of blob edits (one above 3 MiB), row and table cell formats, multi-field edits
// next to blob edits, and the delete of a subtree whose rows carry formats and blobs: each
// checked for the same Id64s, values, formats and blobs after undo and again after redo.
#include "sf_blob_test_helpers.h"

namespace {

// The database the tests here share: a blob database opened with its root, and shorthands for the
// command manager. The edits made after a Begin() and before the next one form one step, which a
// single Undo() takes back. A failing ASSERT_TRUE in these helpers leaves the helper, not the test
// that called it, so the test goes on with its next line.
struct TUndoBlobDb : TSFBlobDb {
    TSFRowItem* Root = nullptr;
    TUndoBlobDb()
    {
        Root = Open();
        Ds.EnableLog = true;
    }
    void Begin() { ASSERT_TRUE(Ds.CmdMgr()->StartTransaction(QStringLiteral("step"), nullptr, nullptr)); }
    void Undo() { ASSERT_TRUE(Ds.CmdMgr()->Undo()); }
    void Redo() { ASSERT_TRUE(Ds.CmdMgr()->Redo()); }

    // Everything a row shows, its subtree included: Id64, values, row state, formats, blobs.
    QString State(TSFRowItem* row)
    {
        // A blob is written as hash/size, which keeps a blob of 3 MiB out of the compared text. A
        // missing blob reads "none", so it differs from a stored one of any content.
        auto blob = [&](TSFRowField* field) {
            const std::optional<QByteArray> bytes = Blob(row, field);
            return bytes ? QString::number(qHash(*bytes)) + u'/' + QString::number(bytes->size())
                         : QStringLiteral("none");
        };
        // A call of arg fills the lowest-numbered markers left, so the calls must keep this order:
        // the Id64 takes %1, code and quantity together take %2 and %3, the blank flag %4, and the
        // last three strings %5 to %7.
        QString text = QStringLiteral("%1:%2:%3 blank=%4 fmt=%5 memo=%6 pic=%7")
                           .arg(row->Id64())
                           .arg(row->GetPropAsString(Code), row->GetPropAsString(Qty))
                           .arg(row->RowState().Has(rsBlank))
                           .arg(QString::fromLatin1(Ds.RowFormatBytes(row).toHex()), blob(Memo), blob(Pic));
        // Children follow in their order, nested in brackets, so a row that comes back under
        // another parent or at another position changes the text.
        for (int i = 0; i < row->Count(); ++i)
            text += QStringLiteral(" [") + State(row->GetChildren(i)) + u']';
        return text;
    }
    // Starts at the root's children: a change to the root's own values, format or blobs does not
    // show here. Without children the text is empty.
    QString Tree()
    {
        QString text;
        for (int i = 0; i < Root->Count(); ++i)
            text += State(Root->GetChildren(i)) + u'\n';
        return text;
    }
};

} // namespace

TEST(SFUndoBlobs, BlobEditsGoBackAndForth)
{
    TUndoBlobDb db;
    TSFRowItem* row = db.AddItem(db.Root, QStringLiteral("A"));
    // Just above the 3 MiB the edit zone once kept of an old blob.
    const QByteArray big = Pattern(3145728 + 1000, 5);
    // The stored value after each step: set, replaced by a large one, replaced by a small one,
    // removed. The nullopt is passed to SetBlob as an empty array, which removes the blob.
    const std::optional<QByteArray> steps[] = {QByteArray("first"), big, QByteArray("last"), std::nullopt};
    for (const auto& bytes : steps) {
        db.Begin();
        ASSERT_TRUE(db.SetBlob(row, db.Memo, bytes.value_or(QByteArray())));
    }
    // One record stays in the blob storage even when no row has a blob, so a count of 1 means that
    // the old contents were all given back.
    const int leadOnly = 1;
    EXPECT_EQ(db.BlobRecords(), leadOnly);
    // Backwards through the steps: i = 3 undoes the removal and expects steps[2], "last"; i = 1
    // undoes the large blob and expects "first"; i = 0 undoes the first set and expects no blob.
    for (int i = 3; i >= 0; --i) {
        db.Undo();
        EXPECT_EQ(db.Blob(row, db.Memo), i > 0 ? steps[i - 1] : std::nullopt) << i;
    }
    for (const auto& bytes : steps) {
        db.Redo();
        EXPECT_EQ(db.Blob(row, db.Memo), bytes);
    }
    EXPECT_EQ(db.BlobRecords(), leadOnly);
}

TEST(SFUndoBlobs, UndoOfABlobOnABlankRowMakesItBlankAgain)
{
    TUndoBlobDb db;
    // Add without the Edit and Post that AddItem makes leaves the row blank.
    TSFRowItem* blank = db.Root->Add(db.Item);
    ASSERT_TRUE(blank->RowState().Has(rsBlank));
    db.Begin();
    ASSERT_TRUE(db.SetBlob(blank, db.Memo, "note"));
    EXPECT_FALSE(blank->RowState().Has(rsBlank));
    // The step changed two things, the blob and the blank flag, and one undo has to put both back.
    db.Undo();
    EXPECT_TRUE(blank->RowState().Has(rsBlank));
    EXPECT_EQ(db.Blob(blank, db.Memo), std::nullopt);
    db.Redo();
    EXPECT_FALSE(blank->RowState().Has(rsBlank));
    EXPECT_EQ(db.Blob(blank, db.Memo), QByteArray("note"));
}

TEST(SFUndoBlobs, FieldEditUndoKeepsTheCurrentBlob)
{
    // The multi-field record holds the whole record, blob references included; replaying it
    // must not bring back a reference whose blob was freed since.
    TUndoBlobDb db;
    TSFRowItem* row = db.AddItem(db.Root, QStringLiteral("A"), 1);
    TSFRowItem* other = db.AddItem(db.Root, QStringLiteral("B"));
    db.Begin();
    ASSERT_TRUE(db.SetBlob(row, db.Memo, "one"));
    db.Begin();
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsFloat(db.Qty, 2);
    ASSERT_EQ(db.Ds.Post(), 0);
    db.Begin();
    // Replaces "one", so from here on the record of the Qty edit refers to a blob that is no
    // longer the current one.
    ASSERT_TRUE(db.SetBlob(row, db.Memo, Pattern(4000)));
    // An unlogged blob takes the place the first blob had.
    db.Ds.EnableLog = false;
    // Makes no undo step, so the two undos below take back the second blob and then the quantity
    // of `row`.
    ASSERT_TRUE(db.SetBlob(other, db.Memo, "zz"));
    db.Ds.EnableLog = true;
    // The first undo stores "one" again, and the second replays the whole record of the Qty edit.
    // Were the old blob reference replayed with it, `row` would read "zz" from the reused place.
    // The first step is not undone, so "one" has to stay.
    db.Undo();
    db.Undo();
    EXPECT_EQ(row->GetPropAsFloat(db.Qty), 1);
    EXPECT_EQ(db.Blob(row, db.Memo), QByteArray("one"));
    EXPECT_EQ(db.Blob(other, db.Memo), QByteArray("zz"));
    db.Redo();
    db.Redo();
    EXPECT_EQ(row->GetPropAsFloat(db.Qty), 2);
    EXPECT_EQ(db.Blob(row, db.Memo), Pattern(4000));
}

TEST(SFUndoBlobs, RowAndTableFormatsGoBackAndForth)
{
    TUndoBlobDb db;
    TSFRowItem* row = db.AddItem(db.Root, QStringLiteral("A"));
    const QString empty = db.Tree();
    db.Begin();
    // An empty field name means the row's own format, a field name the format of that cell. Both
    // are set in one step, so one undo has to remove both.
    row->SetFormat(CellFormat({}, 0x11, 10));
    row->SetFormat(CellFormat(QStringLiteral("Qty"), 0x22));
    const QString formatted = db.Tree();
    db.Begin();
    row->DeleteFormat(QStringLiteral("Qty"));
    const QString lessFormatted = db.Tree();
    db.Undo();
    EXPECT_EQ(db.Tree(), formatted);
    db.Undo();
    EXPECT_EQ(db.Tree(), empty);
    // Tree() compares the format bytes; this checks as well that the row has no format record any
    // more, which -1 stands for.
    EXPECT_EQ(db.Ds.RowFormatRecNo(row), -1);
    db.Redo();
    EXPECT_EQ(db.Tree(), formatted);
    db.Redo();
    EXPECT_EQ(db.Tree(), lessFormatted);

    // The table: its own format and a column's.
    const QByteArray before = TSFDataSet::ClassFormatBytes(db.Item);
    db.Begin();
    db.Item->SetFormat(CellFormat({}, 0x33, 12));
    db.Item->SetFormat(CellFormat(QStringLiteral("Code"), 0x44));
    const QByteArray after = TSFDataSet::ClassFormatBytes(db.Item);
    // Two formats, the table's and the one for Code, at 46 bytes each: 92 bytes.
    ASSERT_EQ(after.size(), 2 * 46);
    db.Undo();
    EXPECT_EQ(TSFDataSet::ClassFormatBytes(db.Item), before);
    TCellFormat format;
    // GetFormat succeeds for a column without a format of its own too, so Defines() is what tells
    // whether the undo cleared it.
    ASSERT_TRUE(db.Item->GetFormat(QStringLiteral("Code"), format));
    EXPECT_FALSE(format.Defines());
    db.Redo();
    EXPECT_EQ(TSFDataSet::ClassFormatBytes(db.Item), after);
    ASSERT_TRUE(db.Item->GetFormat(QStringLiteral("Code"), format));
    EXPECT_EQ(int32_t(format.Color), int32_t(0x44));
}

TEST(SFUndoBlobs, DeletedSubtreeComesBackWithFormatsAndBlobs)
{
    TUndoBlobDb db;
    db.AddItem(db.Root, QStringLiteral("before"));
    TSFRowItem* a = db.AddItem(db.Root, QStringLiteral("A"), 1);
    db.AddItem(db.Root, QStringLiteral("after"));
    TSFRowItem* a1 = db.AddItem(a, QStringLiteral("A1"), 2);
    TSFRowItem* a11 = db.AddItem(a1, QStringLiteral("A11"), 3);
    db.AddItem(a, QStringLiteral("A2"), 4);
    // The blobs differ in size and pattern, so one that came back on the wrong row or in the wrong
    // field would change the text. They sit on the deleted row and two levels below it, as the
    // formats do.
    ASSERT_TRUE(db.SetBlob(a, db.Memo, Pattern(5000, 1)));
    ASSERT_TRUE(db.SetBlob(a, db.Pic, Pattern(30, 2)));
    ASSERT_TRUE(db.SetBlob(a11, db.Memo, Pattern(1500, 3)));
    a->SetFormat(CellFormat({}, 0x55, 14));
    a11->SetFormat(CellFormat(QStringLiteral("Code"), 0x66));
    const QString before = db.Tree();
    const int blobRecords = db.BlobRecords();

    db.Begin();
    // Index 1 is "A", between "before" and "after"; A1, A11 and A2 go with it. The rows left have
    // neither blobs nor formats, so the blob storage falls back to its one record and the row
    // formats to none.
    db.Root->DeleteItem(1);
    const QString deleted = db.Tree();
    EXPECT_EQ(db.BlobRecords(), 1);
    EXPECT_EQ(db.Ds.OthersStream(orfRowFormat).Count(), 0);
    // The second round undoes a delete made by Redo() rather than by DeleteItem, so a redo has to
    // save the formats and blobs for the next undo as well.
    for (int round = 0; round < 2; ++round) {
        db.Undo();
        EXPECT_EQ(db.Tree(), before) << round;
        EXPECT_EQ(db.BlobRecords(), blobRecords);
        db.Redo();
        EXPECT_EQ(db.Tree(), deleted) << round;
        EXPECT_EQ(db.BlobRecords(), 1);
    }
}

TEST(SFUndoBlobs, ReplayForARowThatIsGoneNamesTheRecords)
{
    TUndoBlobDb db;
    TSFRowItem* row = db.AddItem(db.Root, QStringLiteral("A"));
    db.Begin();
    ASSERT_TRUE(db.SetBlob(row, db.Memo, "x"));
    row->SetFormat(CellFormat({}, 1));
    db.Ds.EnableLog = false; // the row goes without a record that could bring it back
    db.Root->DeleteItem(0);
    db.Ds.EnableLog = true;
    try {
        // Must throw: both records of the step name a row that no longer exists. The one message
        // has to carry both errors, so the first failure may not hide the second.
        db.Ds.CmdMgr()->Undo();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Restore BlobField Error!")))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Restore RowFormat Error!")))
            << e.Message().toStdString();
    }
    // The failed replay must not bring the row back in part.
    EXPECT_EQ(db.Root->Count(), 0);
}
