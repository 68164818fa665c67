// A whole value file of each kind (values, tables with attached files, bookmarks, PDF files,
// long text outside GBK) saved twice, closed and reopened: the same tree, the same contents.
#include "document_test_helpers.h"
#include "uDmlValue.h"
#include "uSFDataHelpers.h"

#include <gtest/gtest.h>

namespace {

// The path lies in the fake file system and serves each kind in turn, so the file must be removed
// before the next kind starts.
const QString kFile = QStringLiteral("/db/document.kjsb");
// Characters outside GBK (an emoji and a CJK extension B ideograph) must survive blob text.
const QString kLongText = QStringLiteral("施工组织设计：𠀀 与 😀，") + QString(600, QChar(u'长'));

// Writes at least one of each sort of content the round trip compares. The kind selects the codes
// of the project name and number, so it must be a valid index into both code tables.
void Fill(TDmlValue& vf, TValueFileKind kind)
{
    vf.OpenAsNew(kind);
    vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, QString::fromUtf16(ProjectNameCodes[kind])),
        QStringLiteral("示范工程"));
    vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, QString::fromUtf16(ProjectCodeHeadCodes[kind])),
        QStringLiteral("2024"));
    vf.PostValue(vf.GetPropRow(vf.sd_IntProp_Code, QStringLiteral("GQ")), QStringLiteral("365"));
    // The date goes into a float row as text, so the row class does not limit the value to digits.
    vf.PostValue(vf.GetPropRow(vf.sd_FloatProp_Code, QStringLiteral("RQ")), QStringLiteral("2024-03-01"));
    TSFRowItem* memo = vf.GetPropRow(vf.sd_BlobProp_Code, QStringLiteral("MEMO"));
    vf.PostValue(memo, kLongText);
    TSFRowItem* withExpr = vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("BH"));
    vf.SetExprAndVarNames(withExpr, QStringLiteral("[A]+[B]"), {QStringLiteral("A"), QStringLiteral("B")});

    TSFRowItem* table = vf.GetTableRow(QStringLiteral("ZYRY"));
    for (int r = 0; r < 3; ++r) {
        TSFRowItem* record = table->Add(vf.sd_DataRow);
        TSFRowItem* name = record->Add(vf.sd_StrProp);
        TSFRowItemHelper::SetStrValue(name, vf.sd_StrProp_Code, QStringLiteral("XM"), false);
        vf.SetCellFieldValue(name, QStringLiteral("人员%1").arg(r));
        TSFRowItem* cert = record->Add(vf.sd_StrProp);
        TSFRowItemHelper::SetStrValue(cert, vf.sd_StrProp_Code, QStringLiteral("ZS"), false);
        // The file name and the file data are rows below the cell itself, created on first
        // request. Record r gets 证书r.pdf, which the reopened file is asked for by number.
        vf.PostValue(vf.GetAsFileNameRow(cert), QStringLiteral("证书%1.pdf").arg(r));
        TSFRowItem* data = vf.GetAsFileDataRow(cert);
        // The content is written straight into the blob field through the data set instead of
        // through PostValue.
        vf.sd.SaveBlobString(QStringLiteral("%PDF cert %1").arg(r), data, vf.sd_BlobProp_Value);
    }
    vf.SetTableRecordErr(QStringLiteral("ZYRY"), QStringLiteral("第3行：证书过期"));
    // The two bookmark paths carry a backslash, brackets, quotes and blanks, characters that would
    // suffer if a path were escaped or trimmed on its way to the file.
    vf.SetBookmarkRow(1, QStringLiteral("第一章\\[1]"), QStringLiteral("A"));
    vf.SetBookmarkRow(2, QStringLiteral("\"第 二 章\""), QStringLiteral("B"));
    QBuffer pdf;
    // The header is 9 bytes, so the PDF has 9 + 5000 = 5009 bytes, the size expected after
    // reopening.
    pdf.setData(QByteArray("%PDF-1.4\n") + QByteArray(5000, '\x01'));
    pdf.open(QIODevice::ReadOnly);
    vf.SaveAsPDFFile(QStringLiteral("PDF1"), QStringLiteral("/home/u/投标函.pdf"), pdf);
    vf.SetTBQDFileName(QStringLiteral("bid.tbqd"));
    TSFRowItemHelper::SetStrValue(vf.Root(), vf.sd_Root_RecentPath, QStringLiteral("第一章\\[1]"), false);
}

// Every blob of the file in tree order, as bytes.
QList<QByteArray> Blobs(TDmlValue& vf)
{
    QList<QByteArray> blobs;
    // The walk below visits loaded rows, so the stubs have to be loaded first; otherwise blobs of
    // a reopened file could be missing from the list.
    vf.Root()->LoadStubs(true);
    ForEachLoadedRow(vf.Root(), [&](TSFRowItem* row) {
        if (row->ClassDef() == vf.sd_BlobProp)
            blobs << vf.sd.BlobContent(row, vf.sd_BlobProp_Value).value_or(QByteArray());
    });
    return blobs;
}

} // namespace

TEST(ValueFileRoundTrip, EachKindSavedTwiceReopensIntact)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/db"));
    for (int kind = 0; kind < ValueFileKindCount; ++kind) {
        SCOPED_TRACE(kind);
        TDmlValue original;
        original.sd.Options.Include(sfoMemory);
        original.sd.DatabaseName = kFile;
        int tick = 0;
        // A clock that moves one second per call makes the stored times repeatable.
        original.Now = [&] { return QDateTime(QDate(2024, 3, 1), QTime(8, 0, tick++)); };
        Fill(original, TValueFileKind(kind));
        original.SetCurrAppVersion(QStringLiteral("24.1.1.24"));
        ASSERT_TRUE(original.sd.Save());
        // Setting the same version before the second save must not add a history entry; the count
        // of 1 is checked below.
        original.SetCurrAppVersion(QStringLiteral("24.1.1.24"));
        ASSERT_TRUE(original.sd.Save());

        TDmlValue reopened;
        reopened.sd.Options.Include(sfoMemory);
        // The options, the name and the read-only state are set before Open, which works with
        // them.
        reopened.sd.DatabaseName = kFile;
        reopened.sd.FiledHashSize = TSFDataSet::shsMini;
        reopened.sd.SetReadOnly(true); // the original still holds the file
        ASSERT_TRUE(reopened.sd.Open());
        ASSERT_NE(reopened.Root(), nullptr);
        EXPECT_EQ(reopened.FileKind(), TValueFileKind(kind));
        // The trees are compared first, then the blob bytes separately, so a difference in content
        // shows even where the rows agree.
        EXPECT_TRUE(TSFRowItemHelper::SameAs(reopened.Root(), original.Root()));
        EXPECT_EQ(Blobs(reopened), Blobs(original));
        EXPECT_EQ(reopened.Root()->QueryAggObj(reopened.sd_Root_HisVersions)->Count(), 1);

        // The item was stored as MEMO and is asked for in lower case, since item codes ignore
        // case.
        EXPECT_EQ(reopened.GetValue(reopened.FindPropRow(reopened.sd_BlobProp_Code, QStringLiteral("memo"))),
            kLongText);
        EXPECT_EQ(reopened.GetValue(reopened.FindPropRow(
                      reopened.sd_StrProp_Code, QString::fromUtf16(ProjectNameCodes[kind]))),
            QStringLiteral("示范工程"));
        QStringList vars;
        reopened.GetExprVarNames(reopened.FindPropRow(reopened.sd_StrProp_Code, QStringLiteral("BH")), vars);
        EXPECT_EQ(vars, (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
        TSFRowItem* table = reopened.FindTableRow(QStringLiteral("ZYRY"));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->Count(), 3);
        // Index 2 is the last of the three records, so its certificate must be 证书2.pdf.
        TSFRowItem* cert = reopened.FindFieldRow(table->GetChildren(2), QStringLiteral("zs"));
        EXPECT_EQ(reopened.FindAsFileName(cert), QStringLiteral("证书2.pdf"));
        EXPECT_EQ(reopened.FindTableRecordErr(QStringLiteral("ZYRY")), QStringLiteral("第3行：证书过期"));
        EXPECT_TRUE(reopened.IsMatchedBookmarkRow(2, QStringLiteral("\"第 二 章\""), QStringLiteral("B")));
        EXPECT_EQ(reopened.ReadFileData(QStringLiteral("PDF1"))->size(), 5009);
        EXPECT_EQ(reopened.FindTBQDFileName(), QStringLiteral("bid.tbqd"));
        reopened.sd.Close();
        original.sd.Close();
        // Both data sets are closed before the file goes, so the next kind starts at an empty
        // path.
        fs.remove(kFile);
    }
}
