// The value file: finders that create nothing, codes ignoring case where they should, bookmarks,
// expressions, table records and errors, embedded and PDF files, versions, writes refused on a
// read-only file, and a whole document saved twice and reopened intact.
#include "document_test_helpers.h"
#include "uDmlValue.h"
#include "uFakeFileSystem.h"
#include "uSFDataHelpers.h"
#include "uSSException.h"

#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order: the value file goes first, while the fake file system is
// still in place, then the scope, then the file system it refers to. Keep this order when adding
// members.
struct ValueFileTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TDmlValue vf;

    void SetUp() override
    {
        fs.makeDirectories(QStringLiteral("/db"));
        // The option is set before OpenAsNew, so the new file is created with it.
        vf.sd.Options.Include(sfoMemory);
        vf.OpenAsNew(vfkTb);
    }

    TSFRowItem* Root() { return vf.Root(); }
    // Tells whether a holder row exists without creating it, which is what the tests on finders
    // need.
    bool HasHolder(TSFRowField* field) { return Root()->QueryAggObj(field) != nullptr; }
};

// Runs the operation and returns the text of its error. An empty result means that nothing was
// raised; exceptions of other types pass through and fail the test.
QString ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST_F(ValueFileTest, NewFileHasOnlyItsRootAndFindersCreateNothing)
{
    EXPECT_EQ(vf.FileKind(), vfkTb);
    EXPECT_EQ(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("A")), nullptr);
    EXPECT_EQ(vf.FindTableRow(QStringLiteral("T")), nullptr);
    EXPECT_EQ(vf.FindTableRecordErr(QStringLiteral("T")), QString());
    EXPECT_EQ(vf.FindBookmarkRow(QStringLiteral("p"), QStringLiteral("c")), nullptr);
    EXPECT_EQ(vf.FindBookmarkRow(1), nullptr);
    EXPECT_EQ(vf.FindPDFFiles(), nullptr);
    EXPECT_EQ(vf.ReadFileData(QStringLiteral("F")), nullptr);
    EXPECT_EQ(vf.FindTBQDFileName(), QString());
    // Clearing an error and deleting a file or table that do not exist are harmless as well, and
    // must not create the holder they look in.
    vf.SetTableRecordErr(QStringLiteral("T"), QString());
    vf.DeletePdfFile(QStringLiteral("F"));
    vf.DeleteTableRow(QStringLiteral("T"));
    // Checked after all calls above, so a single one of them that created a holder would be
    // noticed.
    for (TSFRowField* holder : {vf.sd_Root_DataProps, vf.sd_Root_DataTables, vf.sd_Root_DataTableErrs,
             vf.sd_Root_Bookmarks, vf.sd_Root_PDFFiles, vf.sd_Root_HisVersions})
        EXPECT_FALSE(HasHolder(holder)) << holder->FieldName().toStdString();
}

TEST_F(ValueFileTest, ItemCodesIgnoreCaseAndEachClassIsSearchedOnItsOwn)
{
    TSFRowItem* row = vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("abc"));
    EXPECT_EQ(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("ABC")), row);
    EXPECT_EQ(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("Abc")), row);
    EXPECT_EQ(vf.FindPropRow(vf.sd_BlobProp_Code, QStringLiteral("abc")), nullptr);
    // The same code in another class is a second row, so the holder then has two children.
    TSFRowItem* asInt = vf.GetPropRow(vf.sd_IntProp_Code, QStringLiteral("abc"));
    EXPECT_NE(asInt, row);
    EXPECT_EQ(Root()->QueryAggObj(vf.sd_Root_DataProps)->Count(), 2);

    EXPECT_TRUE(vf.PostValue(row, QStringLiteral("甲")));
    EXPECT_FALSE(vf.PostValue(row, QStringLiteral("甲"))) << "an unchanged value is not written";
    EXPECT_EQ(vf.GetValue(row), QStringLiteral("甲"));
    EXPECT_EQ(vf.GetCode(asInt), QStringLiteral("abc"));
    // The root has neither a code nor a value field: asking gives an empty text, and posting is
    // answered with false instead of an error.
    EXPECT_EQ(vf.GetCode(Root()), QString());
    EXPECT_FALSE(vf.PostValue(Root(), QStringLiteral("x")));

    // The class is part of the key for deletion too: the string row goes, the integer row of the
    // same code stays.
    vf.DeletePropRow(vf.sd_StrProp_Code, QStringLiteral("ABC"));
    EXPECT_EQ(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("abc")), nullptr);
    EXPECT_NE(vf.FindPropRow(vf.sd_IntProp_Code, QStringLiteral("abc")), nullptr);
}

// Inside a lookup scope the finders answer from an index: the same rows as the walk (the first
// of a code, case ignored, each class on its own), also after rows are added, deleted or
// renamed during the scope.
TEST_F(ValueFileTest, LookupScopeAnswersAsTheWalk)
{
    TSFRowItem* first = vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("Abc"));
    TSFRowItem* holder = Root()->QueryAggObj(vf.sd_Root_DataProps);
    // Added directly to the holder, because GetPropRow would answer the existing row instead of
    // creating a duplicate.
    TSFRowItem* second = holder->Add(vf.sd_StrProp); // a second row of the same code
    TSFRowItemHelper::SetStrValue(second, vf.sd_StrProp_Code, QStringLiteral("ABC"), false);
    TSFRowItem* asInt = vf.GetPropRow(vf.sd_IntProp_Code, QStringLiteral("abc"));
    // Ä against ä checks that ignoring case reaches beyond ASCII.
    TSFRowItem* wide = vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("工程Ä"));
    const std::vector<std::pair<TSFRowField*, QString>> asked {{vf.sd_StrProp_Code, "abc"},
        {vf.sd_IntProp_Code, "ABC"}, {vf.sd_BlobProp_Code, "abc"}, {vf.sd_StrProp_Code, "工程ä"},
        {vf.sd_StrProp_Code, "none"}};
    // Asks the same five questions each time, so the walk, the scope and the nested scope can be
    // compared as whole lists.
    auto answers = [&] {
        std::vector<TSFRowItem*> rows;
        for (const auto& [field, code] : asked)
            rows.push_back(vf.FindPropRow(field, code));
        return rows;
    };
    const std::vector<TSFRowItem*> walked = answers();
    // abc gives the first of its two string rows, ABC as integer gives its own row, and the blob
    // class and the code none have no match.
    EXPECT_EQ(walked, (std::vector<TSFRowItem*> {first, asInt, nullptr, wide, nullptr}));

    // The scope lives until the end of the test, so everything below is answered inside it.
    TDmlValue::TPropLookupScope scope(&vf);
    EXPECT_EQ(answers(), walked);
    {
        TDmlValue::TPropLookupScope nested(&vf);
        EXPECT_EQ(answers(), walked);
    }
    // Getting a row also has to find the existing one inside the scope; otherwise a further
    // duplicate would be created.
    EXPECT_EQ(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("ABC")), first);
    // The code none was asked for above without a match. Once a row of that name is added, the
    // earlier miss must no longer count.
    TSFRowItem* added = vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("None"));
    EXPECT_EQ(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("NONE")), added);
    // With the first row deleted, its duplicate becomes the first of the code and has to be found
    // in its place.
    vf.DeletePropRow(vf.sd_StrProp_Code, QStringLiteral("abc"));
    EXPECT_EQ(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("abc")), second);
    // The row is renamed through the helper, not through the value file. Afterwards the old code
    // must miss and the new one must hit.
    TSFRowItemHelper::SetStrValue(second, vf.sd_StrProp_Code, QStringLiteral("XYZ"), false);
    EXPECT_EQ(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("abc")), nullptr);
    EXPECT_EQ(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("xyz")), second);
    // Asking once without a match, just before the row is added directly, makes sure that a
    // remembered miss would be caught.
    EXPECT_EQ(vf.FindPropRow(vf.sd_BlobProp_Code, QStringLiteral("abc")), nullptr);
    TSFRowItem* direct = holder->Add(vf.sd_BlobProp); // added behind the value file's back
    TSFRowItemHelper::SetStrValue(direct, vf.sd_BlobProp_Code, QStringLiteral("abc"), false);
    EXPECT_EQ(vf.FindPropRow(vf.sd_BlobProp_Code, QStringLiteral("ABC")), direct);
}

TEST_F(ValueFileTest, ValueTooLongForItsFieldIsRefusedNotCut)
{
    TSFRowItem* row = vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("A"));
    vf.PostValue(row, QStringLiteral("old"));
    // One character more than the field holds, which is the smallest length that must be refused.
    const QString tooLong(vf.sd_StrProp_Value->Length() + 1, QLatin1Char('x'));
    EXPECT_EQ(ErrorOf([&] { vf.PostValue(row, tooLong); }),
        QStringLiteral("字符数量超出%1个").arg(vf.sd_StrProp_Value->Length()));
    // The second way of writing a value has the same limit and the same message.
    EXPECT_EQ(ErrorOf([&] { vf.SetCellFieldValue(row, tooLong); }),
        QStringLiteral("字符数量超出%1个").arg(vf.sd_StrProp_Value->Length()));
    EXPECT_EQ(vf.GetValue(row), QStringLiteral("old"));
    TSFRowItem* blob = vf.GetPropRow(vf.sd_BlobProp_Code, QStringLiteral("L"));
    EXPECT_TRUE(vf.PostValue(blob, tooLong)) << "long text goes into a blob whole";
    EXPECT_EQ(vf.GetValue(blob), tooLong);
}

TEST_F(ValueFileTest, SetCellFieldValueClearsAutoInputedAndAnswersAnyChange)
{
    TSFRowItem* str = vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("S"));
    TSFRowItem* blob = vf.GetPropRow(vf.sd_BlobProp_Code, QStringLiteral("B"));
    // A string row and a blob row take the same steps, since each stores its value in a field of
    // its own class.
    for (TSFRowItem* row : {str, blob}) {
        SCOPED_TRACE(row->ClassDef()->DefName().toStdString());
        // Each class has its own AutoInputed field, so it is looked up by name on the row at hand.
        TSFRowField* autoField = row->GetFieldByName(QStringLiteral("AutoInputed"));
        TSFRowItemHelper::SetBoolValue(row, autoField, true);
        // PostValue leaves the AutoInputed mark alone; that is why the next call still finds
        // something to change.
        vf.PostValue(row, QStringLiteral("v"));
        EXPECT_TRUE(vf.SetCellFieldValue(row, QStringLiteral("v"))) << "only AutoInputed changed";
        EXPECT_FALSE(row->GetPropAsBoolean(autoField));
        // Now neither the value nor the mark differs, so the answer is false; the new value w
        // below makes it true again.
        EXPECT_FALSE(vf.SetCellFieldValue(row, QStringLiteral("v")));
        EXPECT_TRUE(vf.SetCellFieldValue(row, QStringLiteral("w")));
        EXPECT_EQ(vf.GetValue(row), QStringLiteral("w"));
    }
    // The root has no value to set, so the answer is false and nothing is raised.
    EXPECT_FALSE(vf.SetCellFieldValue(Root(), QStringLiteral("w")));
}

TEST_F(ValueFileTest, ExpressionsKeepTheirVariablesInOrder)
{
    TSFRowItem* row = vf.GetPropRow(vf.sd_FloatProp_Code, QStringLiteral("F"));
    vf.SetExprAndVarNames(row, QString(), {});
    EXPECT_EQ(vf.FindExprRow(row), nullptr) << "no empty expression row is created";
    // The names are given as B, A although the expression reads A first. The list must come back
    // in the caller's order and is not derived from the expression text.
    vf.SetExprAndVarNames(row, QStringLiteral("[A]+[B]"), {QStringLiteral("B"), QStringLiteral("A")});
    QStringList names;
    vf.GetExprVarNames(row, names);
    EXPECT_EQ(names, (QStringList {QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(vf.GetRowExpr(row), QStringLiteral("[A]+[B]"));
    vf.SetExprAndVarNames(row, QString(), {});
    ASSERT_NE(vf.FindExprRow(row), nullptr) << "an existing expression row stays, emptied";
    // The variables are children of the expression row, so emptying it has to remove them along
    // with the text.
    EXPECT_EQ(vf.FindExprRow(row)->Count(), 0);
    EXPECT_EQ(vf.GetRowExpr(row), QString());
    // A row class without an expression gives null even from the Get call, so callers cannot rely
    // on a row being created.
    EXPECT_EQ(vf.FindExprRow(Root()), nullptr);
    EXPECT_EQ(vf.GetExprRow(Root()), nullptr);
}

TEST_F(ValueFileTest, TablesRecordsAndTheirErrors)
{
    TSFRowItem* table = vf.GetTableRow(QStringLiteral("ZYRY"));
    EXPECT_EQ(vf.GetTableRow(QStringLiteral("ZYRY")), table);
    EXPECT_EQ(vf.FindTableRow(QStringLiteral("zyry")), nullptr) << "table codes compare exactly";
    TSFRowItem* record = table->Add(vf.sd_DataRow);
    TSFRowItem* cell = record->Add(vf.sd_StrProp);
    TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Code, QStringLiteral("XM"), false);
    // Field codes within a record ignore case, unlike the table codes just above.
    EXPECT_EQ(vf.FindFieldRow(record, QStringLiteral("xm")), cell);
    EXPECT_EQ(vf.FindFieldRow(record, QStringLiteral("ZC")), nullptr);

    vf.SetTableRecordErr(QStringLiteral("ZYRY"), QStringLiteral("第1行：姓名必填"));
    // The second message replaces the first, because a table has at most one error row.
    vf.SetTableRecordErr(QStringLiteral("ZYRY"), QStringLiteral("第2行：姓名必填"));
    EXPECT_EQ(vf.FindTableRecordErr(QStringLiteral("ZYRY")), QStringLiteral("第2行：姓名必填"));
    EXPECT_EQ(Root()->QueryAggObj(vf.sd_Root_DataTableErrs)->Count(), 1);

    // The table row itself survives, so the pointer table remains usable; its records and the
    // error text go together.
    vf.DeleteTableRecords(QStringLiteral("ZYRY"));
    EXPECT_EQ(table->Count(), 0);
    EXPECT_EQ(vf.FindTableRecordErr(QStringLiteral("ZYRY")), QString());
    // An error is set again so that deleting the whole table has one to take along.
    vf.SetTableRecordErr(QStringLiteral("ZYRY"), QStringLiteral("e"));
    vf.DeleteTableRow(QStringLiteral("ZYRY"));
    EXPECT_EQ(vf.FindTableRow(QStringLiteral("ZYRY")), nullptr);
    EXPECT_EQ(vf.FindTableRecordErr(QStringLiteral("ZYRY")), QString());
}

TEST_F(ValueFileTest, BookmarksKeepOneRowPerLocationAndCompareExactly)
{
    vf.SetBookmarkRow(5, QStringLiteral("A\\[1]"), QStringLiteral("C1"));
    EXPECT_TRUE(vf.IsMatchedBookmarkRow(5, QStringLiteral("A\\[1]"), QStringLiteral("C1")));
    EXPECT_FALSE(vf.IsMatchedBookmarkRow(5, QStringLiteral("a\\[1]"), QStringLiteral("C1")));
    EXPECT_EQ(vf.FindBookmarkRow(QStringLiteral("a\\[1]"), QStringLiteral("C1")), nullptr);

    // The location is already bookmarked under number 5. Setting it under 2 renumbers it instead
    // of adding a row, so 5 is no longer found and the count stays at 1.
    vf.SetBookmarkRow(2, QStringLiteral("A\\[1]"), QStringLiteral("C1"));
    TSFRowItem* holder = Root()->QueryAggObj(vf.sd_Root_Bookmarks);
    ASSERT_EQ(holder->Count(), 1);
    EXPECT_EQ(vf.FindBookmarkRow(5), nullptr);
    TSFRowItem* two = vf.FindBookmarkRow(2);
    ASSERT_NE(two, nullptr);
    vf.SetBookmarkRow(2, QStringLiteral("A\\[1]"), QStringLiteral("C1"));
    // The same pointer shows that the row was kept and not deleted and created anew.
    EXPECT_EQ(vf.FindBookmarkRow(2), two) << "the same location again changes nothing";
    EXPECT_EQ(holder->Count(), 1);

    // Here the number is known and the location is new, the reverse of the case above; again one
    // row must remain.
    vf.SetBookmarkRow(2, QStringLiteral("B"), QStringLiteral("C2"));
    EXPECT_EQ(holder->Count(), 1) << "a bookmark moves to its new location";
    EXPECT_TRUE(vf.IsMatchedBookmarkRow(2, QStringLiteral("B"), QStringLiteral("C2")));
}

TEST_F(ValueFileTest, EmbeddedFilesStreamsAndPaths)
{
    // The content is put into the fake file system, so saving by path reads it from there and
    // touches no real disk.
    fs.setContent(QStringLiteral("/db/plan.pdf"), QByteArray("%PDF-1.4 plan", 13));
    vf.SaveFileData(QStringLiteral("F1"), QStringLiteral("/db/plan.pdf"));
    EXPECT_TRUE(vf.HasFileData(QStringLiteral("f1")));
    // Given a list, one code with content is enough: X is missing, F1 is there.
    EXPECT_TRUE(vf.HasFileData(QStringList {QStringLiteral("X"), QStringLiteral("F1")}));
    EXPECT_FALSE(vf.HasFileData(QStringList {QStringLiteral("X")}));
    std::unique_ptr<QBuffer> content = vf.ReadFileData(QStringLiteral("F1"));
    ASSERT_NE(content, nullptr);
    // The buffer comes back at its start, so a caller can read it without seeking.
    EXPECT_EQ(content->pos(), 0);
    EXPECT_EQ(content->data(), QByteArray("%PDF-1.4 plan"));

    QBuffer appended;
    appended.open(QIODevice::ReadWrite);
    appended.write("head:");
    // The content goes in at the stream's current position and the answer is the number of bytes
    // written: 13 after the 5 of head:, 18 in total.
    EXPECT_EQ(vf.ReadFileData(QStringLiteral("F1"), appended), 13);
    EXPECT_EQ(appended.data(), QByteArray("head:%PDF-1.4 plan"));
    // A missing code writes nothing and answers 0 instead of raising.
    EXPECT_EQ(vf.ReadFileData(QStringLiteral("none"), appended), 0);

    const QString error
        = ErrorOf([&] { vf.SaveFileData(QStringLiteral("F2"), QStringLiteral("/db/missing.pdf")); });
    EXPECT_EQ(error, QStringLiteral("无法打开文件：/db/missing.pdf"));
    EXPECT_FALSE(vf.HasFileData(QStringLiteral("F2"))) << "an unreadable file stores nothing";
}

TEST_F(ValueFileTest, PdfFilesAreRecordedOnceAndDeletedWithTheirContent)
{
    QBuffer stream;
    stream.setData("%PDF a");
    stream.open(QIODevice::ReadOnly);
    // The stream is moved to position 3 on purpose: storing from there would lose the first three
    // bytes.
    stream.seek(3);
    vf.SaveAsPDFFile(QStringLiteral("P1"), QStringLiteral("/tmp/a.pdf"), stream);
    EXPECT_EQ(vf.ReadFileData(QStringLiteral("P1"))->data(), QByteArray("%PDF a")) << "stored from the start";
    // The same code again updates the path in the existing row; the count of 1 below rules out a
    // second entry.
    vf.SaveAsPDFFile(QStringLiteral("P1"), QStringLiteral("/tmp/b.pdf"), stream);
    TSFRowItem* files = vf.FindPDFFiles();
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->Count(), 1);
    EXPECT_EQ(files->GetChildren(0)->GetPropAsString(vf.sd_PDFFile_FilePath), QStringLiteral("/tmp/b.pdf"));

    // Q is stored as plain file data, so no PDF entry exists for it and DeletePdfFile has nothing
    // to act on.
    vf.SaveFileData(QStringLiteral("Q"), stream);
    vf.DeletePdfFile(QStringLiteral("Q"));
    EXPECT_TRUE(vf.HasFileData(QStringLiteral("Q"))) << "a blob without a PDFFile row stays";
    vf.DeletePdfFile(QStringLiteral("P1"));
    // The holder stays behind without children, so the pointer files can still be asked.
    EXPECT_EQ(files->Count(), 0);
    EXPECT_FALSE(vf.HasFileData(QStringLiteral("P1")));
}

TEST_F(ValueFileTest, CellFilesAndBillFileNames)
{
    TSFRowItem* cell = vf.GetTableRow(QStringLiteral("T"))->Add(vf.sd_DataRow)->Add(vf.sd_StrProp);
    // Finding answers null before the first Get call, so looking at a cell does not attach a file
    // to it.
    EXPECT_EQ(vf.FindAsFileDataRow(cell), nullptr);
    TSFRowItem* data = vf.GetAsFileDataRow(cell);
    TSFRowItem* name = vf.GetAsFileNameRow(cell);
    EXPECT_EQ(data->ClassDef(), vf.sd_BlobProp);
    EXPECT_EQ(name->ClassDef(), vf.sd_StrProp);
    // Asking again answers the same row, so a cell has one data row however often it is requested.
    EXPECT_EQ(vf.GetAsFileDataRow(cell), data);
    vf.PostValue(name, QStringLiteral("证书.pdf"));
    EXPECT_EQ(vf.FindAsFileName(cell), QStringLiteral("证书.pdf"));

    vf.SetTBQDFileName(QStringLiteral("bid.tbqd"));
    vf.SetZBQDFileName(QStringLiteral("tender.zbqd"));
    EXPECT_EQ(vf.FindTBQDFileName(), QStringLiteral("bid.tbqd"));
    EXPECT_EQ(vf.FindZBQDFileName(), QStringLiteral("tender.zbqd"));
    // The bill's file name is an ordinary string item under the code TBQDFileName, so it can also
    // be reached through the item finders.
    EXPECT_NE(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("TBQDFileName")), nullptr);
}

TEST_F(ValueFileTest, VersionHistoryGrowsOnlyWhenTheVersionChanges)
{
    int tick = 0;
    // The clock advances one second per reading, which shows in the times below which call wrote
    // them.
    vf.Now = [&] { return QDateTime(QDate(2024, 3, 1), QTime(8, 30, tick++)); };
    vf.SetCurrAppVersion(QStringLiteral("24.1.1.24"));
    // The unchanged version adds no history entry but still moves the last edit time: the entry
    // keeps second 00 of the first call, the root has 01 of this one.
    vf.SetCurrAppVersion(QStringLiteral("24.1.1.24"));
    TSFRowItem* history = Root()->QueryAggObj(vf.sd_Root_HisVersions);
    ASSERT_EQ(history->Count(), 1);
    TSFRowItem* first = history->GetChildren(0);
    EXPECT_EQ(first->GetPropAsString(vf.sd_FileVersion_OrigValue), QString());
    EXPECT_EQ(first->GetPropAsString(vf.sd_FileVersion_NewValue), QStringLiteral("24.1.1.24"));
    EXPECT_EQ(first->GetPropAsString(vf.sd_FileVersion_SaveDateTime), QStringLiteral("2024-03-01 08:30:00"));
    EXPECT_EQ(Root()->GetPropAsString(vf.sd_Root_LastEditTime), QStringLiteral("2024-03-01 08:30:01"));
    // The new entry takes the version before it as its original value; the very first entry had
    // none and is empty there.
    vf.SetCurrAppVersion(QStringLiteral("24.2.0.1"));
    ASSERT_EQ(history->Count(), 2);
    EXPECT_EQ(
        history->GetChildren(1)->GetPropAsString(vf.sd_FileVersion_OrigValue), QStringLiteral("24.1.1.24"));
}

TEST(ValueFileReadOnly, CreatingOperationsRaiseAndFindersStayQuiet)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/db"));
    {
        // The writer lives in its own block, so it is destroyed before the same path is opened
        // again below.
        TDmlValue writer;
        writer.sd.Options.Include(sfoMemory);
        writer.sd.DatabaseName = QStringLiteral("/db/ro.kjsb");
        writer.OpenAsNew(vfkZb);
        writer.PostValue(writer.GetPropRow(writer.sd_StrProp_Code, QStringLiteral("A")), QStringLiteral("1"));
        writer.GetTableRow(QStringLiteral("T"))->Add(writer.sd_DataRow);
        writer.SetTableRecordErr(QStringLiteral("T"), QStringLiteral("e"));
        ASSERT_TRUE(writer.sd.Save());
    }
    TDmlValue vf;
    vf.sd.Options.Include(sfoMemory);
    vf.sd.DatabaseName = QStringLiteral("/db/ro.kjsb");
    // Read-only is set before Open. The finders that follow must work in this state without
    // raising.
    vf.sd.SetReadOnly(true);
    vf.sd.FiledHashSize = TSFDataSet::shsMini;
    vf.sd.Open();
    EXPECT_EQ(vf.FileKind(), vfkZb);
    EXPECT_EQ(vf.GetValue(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("a"))), QStringLiteral("1"));
    EXPECT_EQ(vf.FindTableRecordErr(QStringLiteral("T")), QStringLiteral("e"));
    // The file to attach exists and the stream is open, so the saving operations can fail on the
    // read-only state alone.
    fs.setContent(QStringLiteral("/db/f.bin"), "x");
    QBuffer stream;
    stream.setData("x");
    stream.open(QIODevice::ReadOnly);
    // The list goes beyond creating: deletes, clears, a changed value and even an error text equal
    // to the stored one must be refused too. An operation that writes to the value file belongs
    // here when it is added.
    const std::vector<std::function<void()>> creating {
        [&] { vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("B")); },
        [&] { vf.GetTableRow(QStringLiteral("U")); },
        [&] { vf.SetTableRecordErr(QStringLiteral("T"), QString()); },
        [&] { vf.DeleteTableRecords(QStringLiteral("T")); },
        [&] { vf.DeleteTableRow(QStringLiteral("T")); },
        [&] { vf.SetTableRecordErr(QStringLiteral("T"), QStringLiteral("e")); },
        [&] { vf.SetBookmarkRow(1, QStringLiteral("p"), QStringLiteral("c")); },
        [&] { vf.GetPDFFiles(); },
        [&] { vf.SaveFileData(QStringLiteral("F"), QStringLiteral("/db/f.bin")); },
        [&] { vf.SaveAsPDFFile(QStringLiteral("F"), QStringLiteral("/db/f.bin"), stream); },
        [&] { vf.SetCurrAppVersion(QStringLiteral("1")); },
        [&] { vf.SetTBQDFileName(QStringLiteral("x")); },
        [&] { vf.DeletePropRow(vf.sd_StrProp_Code, QStringLiteral("A")); },
        [&] { vf.PostValue(vf.FindPropRow(vf.sd_StrProp_Code, QStringLiteral("A")), QStringLiteral("2")); },
    };
    // The operations share one message, so the index is printed to tell which of them behaved
    // differently.
    for (size_t i = 0; i < creating.size(); ++i)
        EXPECT_EQ(ErrorOf(creating[i]), QStringLiteral("当前只读状态，不能编辑!")) << "operation " << i;
    EXPECT_FALSE(vf.HasFileData(QStringLiteral("F")));
}

// A document whose attachment the full disk of its work folder refused: the refusal and a save
// while the disk is still full say so in the user's words and leave the document's file as it
// was; once there is room the document saves (strictly, as the program saves it), and reopened
// it holds every value and attachment as the user saw them before, nothing of the refused one.
TEST(ValueFileOnDisk, RefusedAttachmentOnAFullDiskThenSavedOnceThereIsRoom)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    fs.makeDirectories(QStringLiteral("/db"));
    fs.makeDirectories(QStringLiteral("/tmp/u"));
    const QString path = QStringLiteral("/db/bid.kjsb");
    // Both the first and the reopened document use these settings. The work folder lies in the
    // same fake file system as the document, so one capacity limits both.
    const auto onDisk = [&](TDmlValue& vf) {
        vf.sd.DatabaseName = path;
        vf.sd.WorkPathBaseFolders = [] { return QStringList {QStringLiteral("/tmp/u")}; };
        vf.sd.FiledHashSize = TSFDataSet::shsMini;
    };
    const auto pattern = [](int n, int seed) {
        QByteArray bytes(n, '\0');
        for (int i = 0; i < n; ++i)
            bytes[i] = char((i * 13 + seed + i / 241) & 0xFF);
        return bytes;
    };
    // What the user sees: values and attachments by code.
    std::map<QString, QString> values {{QStringLiteral("name"), QStringLiteral("一号楼")}};
    // These two maps are the expected state. They are changed along with the document, and the
    // refused photo is deliberately not entered.
    std::map<QString, QByteArray> files {{QStringLiteral("plan"), pattern(5000, 1)}};
    TDmlValue vf;
    onDisk(vf);
    vf.OpenAsNew(vfkTb);
    // In memory mode the work folder would not be put to the test, so the test stops here if that
    // option is set.
    ASSERT_FALSE(vf.sd.Options.Has(sfoMemory));
    vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("name")), values[QStringLiteral("name")]);
    const auto attach = [&](const QString& code, const QByteArray& bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        vf.SaveFileData(code, buffer);
    };
    attach(QStringLiteral("plan"), files[QStringLiteral("plan")]);
    // A large attachment keeps the blob stream's pages going out to the disk.
    files[QStringLiteral("drawing")] = pattern(5 << 20, 2);
    attach(QStringLiteral("drawing"), files[QStringLiteral("drawing")]);
    ASSERT_EQ(vf.sd.SaveToDatabase(true), TSFDataSet::TSaveResult::Saved);
    // The bytes of the good save, against which the file is compared after the failed one.
    const QByteArray saved = fs.readAll(path);

    constexpr int64_t kLots = int64_t(1) << 40;
    // A huge capacity is set first so that the free space can be measured. The difference is what
    // is in use, and 2000 on top leaves just that many bytes: with 9,000,000 in use the capacity
    // becomes 9,002,000.
    fs.setCapacity(kLots);
    fs.setCapacity(kLots - fs.freeSpace(QStringLiteral("/")) + 2000);
    // The photo needs 3 MiB where 2000 bytes are free, so it is refused.
    const QString refused = ErrorOf([&] { attach(QStringLiteral("photo"), pattern(3 << 20, 3)); });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("磁盘空间不足"))) << refused.toStdString();
    values[QStringLiteral("name")] = QStringLiteral("二号楼"); // typed after the refusal
    // The refusal must leave the document usable: a short value can still be changed while the
    // disk is full.
    vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("name")), values[QStringLiteral("name")]);
    const QString fullSave = ErrorOf([&] { vf.sd.SaveToDatabase(true); });
    EXPECT_TRUE(fullSave.startsWith(QStringLiteral("磁盘空间不足"))) << fullSave.toStdString();
    // Compared byte by byte, so a save that had begun to overwrite the document before running out
    // of space would be noticed.
    EXPECT_EQ(fs.readAll(path), saved);

    fs.setCapacity(-1);
    // The same open document is saved without being reopened, so it has to recover from both
    // failures by itself.
    ASSERT_EQ(vf.sd.SaveToDatabase(true), TSFDataSet::TSaveResult::Saved);
    vf.sd.Close();

    TDmlValue reopened;
    onDisk(reopened);
    reopened.sd.Open();
    TSFRowItem* props = reopened.Root()->QueryAggObj(reopened.sd_Root_DataProps);
    ASSERT_NE(props, nullptr);
    // One value and two attachments make three rows. An empty row left over from the photo would
    // raise the count, even if it had no content.
    EXPECT_EQ(props->Count(), int(values.size() + files.size()));
    for (const auto& [code, value] : values)
        EXPECT_EQ(reopened.GetValue(reopened.FindPropRow(reopened.sd_StrProp_Code, code)), value);
    for (const auto& [code, bytes] : files) {
        std::unique_ptr<QBuffer> content = reopened.ReadFileData(code);
        ASSERT_NE(content, nullptr) << code.toStdString();
        EXPECT_EQ(content->data(), bytes) << code.toStdString();
    }
    EXPECT_FALSE(reopened.HasFileData(QStringLiteral("photo")));
}
