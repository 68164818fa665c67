// The tender and bid import: entry points, the importer's roads and checks, the archive rules
// and the refusals of bad input.
#include "exchange_test_helpers.h"
#include "ztb_export_helpers.h"
#include "ztb_import_test_helpers.h"

#include "uAnsiCodec.h"
#include "uExchangeData.h"
#include "uFileData.h"
#include "uFileDataHelperForZtb.h"
#include "uIntf_FileDataImps.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uZipFile.h"
#include "uZtbExporter.h"
#include "uZtbImporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <zip.h>

namespace ztb_import_test {

using namespace exchange;
using namespace exchange_test;

namespace {

// The fixture behind the import tests: it makes a bid project, writes a tender into the test
// folder, runs the import and walks the resulting rows. The base class supplies the host, the
// folder and the collected diagnostics that the tests use directly.
struct ZtbImportTest : PricingProjectTest {
    // Projects are given the address of this registry, so it has to outlive them. It does as long
    // as handlers stay locals of a test body, which are destroyed before the fixture's members.
    TFileDataImpRegistry registry = ImportRegistry();

    // A new bid project with the overview items an import fills; with `reopen` saved and opened
    // again, so that it has the measure object of bill files (chosen when a project opens).
    int projects = 0;
    // Without a name the projects are called bid1.kys, bid2.kys and so on, so one test can hold
    // several at once. The counter moves only when no name is passed. With `reopen` the handler
    // that comes back is a second one, opened from the saved file.
    std::unique_ptr<TFileDataHandler> BidProject(const QString& name = {}, bool reopen = false)
    {
        // The host is shared by the whole test, so this replaces whatever templates were set
        // before. Tests that need TNoGcTemplates set them and call NewProject themselves instead
        // of coming through here.
        host->Templates = std::make_shared<TBidGcTemplates>();
        auto fd = NewProject(name.isEmpty() ? QStringLiteral("bid%1.kys").arg(++projects) : name,
            {.JjGf = jgk13Qd, .WorkKind = fwkTb}, &registry);
        AddImportOverview(*fd);
        if (!reopen)
            return fd;
        const QString path = SaveAndClose(fd);
        return Open(path, &registry);
    }
    // Gives the concrete class behind the interface, for the settings and the progress callbacks.
    // The cast is to a reference, so a registry that made some other helper ends the test with
    // std::bad_cast instead of handing on a null pointer.
    static TFileDataHelperForZtb& Helper(TFileDataHandler& fd)
    {
        return dynamic_cast<TFileDataHelperForZtb&>(*fd.ZtbImp());
    }
    // Answers the full path so that the call can stand as an argument of an import. Several loops
    // pass the same name for case after case and count on the new bytes taking the place of the
    // old ones.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = PathOf(name);
        WriteBytes(path, bytes);
        return path;
    }
    // Imports on the bid road; answers the error text, empty on success.
    static QString ImportZb(TFileDataHandler& fd, const QString& path, QString* hint = nullptr)
    {
        // The import writes into a local text first. The caller's `hint` is set only after
        // success, so after a refusal it still holds what it held before the call.
        QString h;
        try {
            // The boolean answer is dropped here: a refusal that comes back as false without an
            // exception also gives an empty text. Tests about such a refusal, like the one with an
            // unsaved done file, call Ztb_Import themselves.
            fd.ZtbImp()->Ztb_Import(path, nullptr, h);
        } catch (const std::exception& e) {
            return ExceptionText(e);
        }
        if (hint)
            *hint = h;
        return {};
    }
    // Takes direct children only, in their order, and answers an empty list for a null row.
    // Together with QList::value(0), which gives null when there is no such element, calls can be
    // nested down several levels and a missing level shows up as a failed expectation, not a
    // crash.
    static QList<TSFRowItem*> ChildrenOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
    {
        QList<TSFRowItem*> rows;
        for (int i = 0; row && i < row->Count(); ++i)
            if (row->GetChildren(i)->ClassDef() == fd.Class(id))
                rows << row->GetChildren(i);
        return rows;
    }
    // Looks the field up by name on the row itself, so one helper serves rows of different
    // classes. The row must not be null. Inside the tests this member hides exchange_test::Text,
    // which is why rows of the exchange dataset are read with the qualified name.
    static QString Text(TSFRowItem* row, const char* name)
    {
        return row->GetPropAsString(row->GetFieldByName(QString::fromLatin1(name)));
    }
};

// Follows one fixture down the tree: overview, single project, unit project, division, bill, then
// the bill's features and contents. Sizes are checked with ASSERT before an element is indexed,
// because going on with a short list would read past its end.
TEST_F(ZtbImportTest, TenderListBecomesTheBidProjectTree)
{
    auto fd = BidProject({}, true);
    QString hint;
    ASSERT_EQ(ImportZb(*fd, FixturePath(QStringLiteral("import/tender_two_units.zbqd")), &hint), QString());

    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#GcMc")), QStringLiteral("滨江路小学扩建工程"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#GcBjh")), QStringLiteral("2301000123"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#ZbZbFw")), QStringLiteral("土建 & 安装"));
    EXPECT_EQ(fd->QtGc()->GetPropAsString(fd->Fields().QtGc.Mc), QStringLiteral("滨江路小学扩建工程"));
    // The general description goes to the tender category's notes.
    TSFRowItem* category = fd->sdFile().FindObject(QStringLiteral("#ZbZbFw"), true)->SFParent();
    QString notes;
    // The notes are a blob field and are therefore read through the file object, not through
    // GetPropAsString like the plain fields.
    fd->sdFile().ReadBlobString(notes, category, fd->Fields().GcGkLb.BzSm);
    EXPECT_EQ(notes, QStringLiteral("见招标文件"));

    const QList<TSFRowItem*> dxGcs = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc);
    ASSERT_EQ(dxGcs.size(), 1);
    EXPECT_EQ(Text(dxGcs[0], "Mc"), QStringLiteral("教学楼"));
    EXPECT_EQ(Text(dxGcs[0], "Guid"), QStringLiteral("{6F1C2D3E-0001-4A5B-8C7D-000000000001}"));
    const QList<TSFRowItem*> dwGcs = ChildrenOf(*fd, dxGcs[0], ClassId::DwGc);
    ASSERT_EQ(dwGcs.size(), 2);
    EXPECT_EQ(Text(dwGcs[0], "Mc"), QStringLiteral("建筑工程"));
    EXPECT_EQ(dwGcs[0]->GetPropAsInteger(fd->Fields().DwGc.ZtbKind), int(ztbTj));
    EXPECT_EQ(dwGcs[1]->GetPropAsInteger(fd->Fields().DwGc.ZtbKind), int(ztbAz));

    // If the unit project had no FbFx row this would be null, ChildrenOf would answer an empty
    // list, and the size check below would report it.
    TSFRowItem* fbFx = ChildrenOf(*fd, dwGcs[0], ClassId::FbFx).value(0);
    const QList<TSFRowItem*> fbs = ChildrenOf(*fd, fbFx, ClassId::Fb);
    ASSERT_EQ(fbs.size(), 1);
    EXPECT_EQ(Text(fbs[0], "Mc"), QStringLiteral("房屋建筑与装饰工程"));
    EXPECT_EQ(fbs[0]->GetPropAsInteger(fd->Fields().Fb.ZtbKind), int(ztbTj));
    // The unit project keeps the kinds of its divisions as a set packed into the bits of an
    // integer. The set has to be unpacked with FromBits before it can be asked for the kind of the
    // division just checked.
    EXPECT_TRUE(TZtbZySet::FromBits(uint32_t(dwGcs[0]->GetPropAsInteger(fd->Fields().DwGc.ZtbKindSet)))
                    .Contains(ztbTj));
    const QList<TSFRowItem*> qds = ChildrenOf(*fd, fbs[0], ClassId::Qd);
    ASSERT_EQ(qds.size(), 1);
    TSFRowItem* qd = qds[0];
    EXPECT_EQ(Text(qd, "Bh"), QStringLiteral("010101001001"));
    // The bill keeps its full twelve digits in one field and the code without the running number
    // in another: 010101001001 gives 010101001, its first nine digits.
    EXPECT_EQ(Text(qd, "OrigBh"), QStringLiteral("010101001"));
    EXPECT_EQ(Text(qd, "Mc"), QStringLiteral("平整场地"));
    EXPECT_EQ(Text(qd, "Dw"), QStringLiteral("m2"));
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(fd->Fields().Qd.Sl), 1250.5);
    EXPECT_TRUE(qd->GetPropAsBoolean(fd->Fields().Qd.DyFx));

    // Features and work contents are not among the bill's children. They hang on it as aggregate
    // objects reached through a field, and the answer is checked for null before its rows are
    // counted.
    TSFRowItem* features = qd->QueryAggObj(fd->Fields().Qd.XmTz);
    ASSERT_NE(features, nullptr);
    ASSERT_EQ(features->Count(), 2);
    EXPECT_EQ(Text(features->GetChildren(0), "Mc"), QStringLiteral("土壤类别"));
    EXPECT_EQ(Text(features->GetChildren(0), "Nr"), QStringLiteral("三类土"));
    EXPECT_TRUE(features->GetChildren(1)->GetPropAsBoolean(fd->Fields().QdXmTz.Output));
    TSFRowItem* contents = qd->QueryAggObj(fd->Fields().Qd.GzNr);
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->Count(), 1);
    EXPECT_EQ(Text(contents->GetChildren(0), "NrMs"), QStringLiteral("土方挖填"));

    // Measures and other items of the unit project come in under their categories and groups.
    TSFRowItem* aqWm = fd->ZtbImp()->Ztb_GetAqWmCsFl(fd->ZtbImp()->Ztb_GetZjCsRow(dwGcs[0]));
    ASSERT_NE(aqWm, nullptr);
    ASSERT_EQ(aqWm->Count(), 1);
    EXPECT_EQ(Text(aqWm->GetChildren(0), "Mc"), QStringLiteral("安全文明施工"));
    EXPECT_EQ(aqWm->GetChildren(0)->Count(), 1); // its nested item
    // Other items are a plain child of the unit project, but the groups below them are found
    // through the helper, so these checks also cover the helper's way of finding a group.
    TSFRowItem* qtXm = ChildrenOf(*fd, dwGcs[0], ClassId::QtXm).value(0);
    TSFRowItem* zlJe = fd->ZtbImp()->Ztb_GetZlJeFl(qtXm);
    ASSERT_NE(zlJe, nullptr);
    ASSERT_EQ(zlJe->Count(), 1);
    EXPECT_EQ(Text(zlJe->GetChildren(0), "Mc"), QStringLiteral("设计变更"));
    EXPECT_EQ(fd->ZtbImp()->Ztb_GetJrgFl(qtXm)->Count(), 1);

    // The second unit project's name with quotes and angle brackets comes through whole.
    TSFRowItem* fb2
        = ChildrenOf(*fd, ChildrenOf(*fd, dwGcs[1], ClassId::FbFx).value(0), ClassId::Fb).value(0);
    // Null here means that some level above was missing: the FbFx row of the second unit project
    // or its first division.
    ASSERT_NE(fb2, nullptr);
    EXPECT_EQ(
        Text(ChildrenOf(*fd, fb2, ClassId::Qd).value(0), "Mc"), QStringLiteral("塑料管 \"PP-R\" <DN25>"));
}

// GetQdGfFromXml is static and needs no project: it gets a path and answers the family as a
// number. The same file name is written again for each case, so the answer cannot come from an
// earlier content.
TEST_F(ZtbImportTest, TheBillFamilyOfAFileComesFromItsDocumentElementAndVersion)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int qdGf;
    };
    // Root element and version work together: the general root gives 0, the water-works root gives
    // 2 for 1.0(2018) and 3 for 1.1(2024). The last case carries the known version 1.1(2024) under
    // a foreign root and still gets -1, so the version alone decides nothing.
    const Case cases[] = {
        {"general", TenderXml({}), 0},
        {"water works 2018", TenderXml({.Version = QStringLiteral("1.0(2018)"), .Water = true}), 2},
        {"water works 2024", TenderXml({.Version = QStringLiteral("1.1(2024)"), .Water = true}), 3},
        {"other root", QByteArrayLiteral("<?xml version=\"1.0\"?><其他行业工程施工价格清单 版本号=\"1.1(2024)\"/>"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TZtbImporter::GetQdGfFromXml(Write(QStringLiteral("family.xml"), c.bytes)), c.qdGf);
    }
}

// The rate is set to 9 on the project's template before the import, and the import must bring it
// to 0 there as well as in the fee list of every unit project it creates.
TEST_F(ZtbImportTest, BidRoadStartsTheManagementFeeRateAtZeroOnEveryLevel)
{
    auto fd = BidProject();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* projectTpl = b.FyMbb(fd->QtGc(), QStringLiteral("MB0"), QStringLiteral("工程费用"));
    fd->FyMbbImp()->UpdateFyMbFlz(projectTpl, QStringLiteral("F1"), 9);
    // FlList is a text of name=value pairs joined by commas. For "F1=9,F2=3" the lambda splits at
    // the commas, finds the pair whose part before the equals sign is F1 and answers "9". A list
    // without F1 gives "none", so a missing rate is not mistaken for a zero one.
    const auto f1 = [&](TSFRowItem* tpl) {
        for (const QString& entry : tpl->GetPropAsString(fd->Fields().FyMbb.FlList).split(u','))
            if (entry.section(u'=', 0, 0) == QStringLiteral("F1"))
                return entry.section(u'=', 1);
        return QStringLiteral("none");
    };
    // Proves that the 9 really arrived. Without this check the zero after the import could be a
    // value that had been there from the start.
    ASSERT_EQ(f1(projectTpl), QStringLiteral("9"));
    ASSERT_EQ(ImportZb(*fd, FixturePath(QStringLiteral("import/tender_two_units.zbqd"))), QString());
    EXPECT_EQ(f1(projectTpl), QStringLiteral("0"));
    TSFRowItem* dx = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).value(0);
    for (TSFRowItem* dw : ChildrenOf(*fd, dx, ClassId::DwGc)) {
        // Each unit project has a fee list of its own, so the project's zero says nothing about
        // these. The list must also hold a row before its first one is read.
        TSFRowItem* list = dw->QueryAggObj(fd->Fields().DwGc.FyMb);
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->Count(), 0);
        EXPECT_EQ(f1(list->GetChildren(0)), QStringLiteral("0")) << Text(dw, "Mc").toStdString();
    }
}

TEST_F(ZtbImportTest, FeeHintsOfTheLevelsComeBackAsOneText)
{
    // The tender is the fixture with its tax rate turned from 9 to 0, replaced in the UTF-8 bytes
    // together with the surrounding markup so that no other 9 is touched. Were the markup absent
    // from the fixture, nothing would change and the hint checked below would not come.
    QByteArray tender = FileBytes(FixturePath(QStringLiteral("import/tender_two_units.zbqd")));
    tender.replace(QStringLiteral("<增值税项目明细项费率>9<").toUtf8(),
        QStringLiteral("<增值税项目明细项费率>0<").toUtf8());
    auto fd = BidProject({}, true);
    QString hint;
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("zero_tax.zbqd"), tender), &hint), QString());
    EXPECT_TRUE(hint.contains(QStringLiteral("税金 费率为零！"))) << hint.toStdString();
}

TEST_F(ZtbImportTest, EmptySavedDoneFileLeavesTheTenderAsItIs)
{
    // Nothing to pair with: the import is the one without a done file, with no hint about it.
    auto done = BidProject({}, true);
    // A done file with unsaved changes is refused before the import starts. This check makes sure
    // that the test gets past that gate and reaches the case of a saved but empty file.
    ASSERT_FALSE(done->sdFile().Edited());
    auto fd = BidProject();
    QString hint;
    // Called directly because ImportZb passes no done file and drops the boolean answer, and both
    // matter here.
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(
        FixturePath(QStringLiteral("import/tender_two_units.zbqd")), done.get(), hint));
    EXPECT_FALSE(hint.contains(QStringLiteral("已按新建投标导入"))) << hint.toStdString();
    EXPECT_EQ(ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).size(), 1);
    // The done file is a source only: the import must not have changed it.
    EXPECT_FALSE(done->sdFile().Edited());
}

TEST_F(ZtbImportTest, ImportedFixturesMatchTheirGoldenDumps)
{
    // Each fixture on its road into a project of its family; the dump holds the project tree,
    // the hints and, on the complete-file road, the difference to the file's total.
    struct Case {
        const char* Fixture;
        bool BidRoad;
        int QdGf; // the project's special tender version: 0 general
    };
    // The first fixture is taken on both roads. Its two dumps do not collide, since the
    // complete-file road adds ".complete" to the name of the golden file.
    const Case cases[] = {
        {"import/tender_two_units.zbqd", true, 0},
        {"import/tender_split_group.zbqd", true, 0},
        {"import/tender_two_units.zbqd", false, 0},
        {"import/bid_two_units.tbqd", false, 0},
        {"import/ceiling_two_units.zgxjqd", false, 0},
        {"import/water_2024.tbqd", false, 3},
        {"import/water_2018.tbqd", false, 2},
        {"import/water_2024.tbqd", false, 1},
    };
    // The loop variable must stay a reference into the array: its address is used below to work
    // out the index of the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fixture);
        const QString name = QString::fromLatin1(c.Fixture);
        std::unique_ptr<TFileDataHandler> fd;
        if (c.QdGf == 0) {
            fd = BidProject({}, true);
        } else {
            host->Templates = std::make_shared<TNoGcTemplates>();
            // `&c - cases` is the index of the case, which keeps the file names apart: the three
            // water-works cases become water3_5.kys, water2_6.kys and water1_7.kys.
            fd = NewProject(QStringLiteral("water%1_%2.kys").arg(c.QdGf).arg(&c - cases),
                {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = c.QdGf}, &registry);
            AddImportOverview(*fd);
            // The project's other items set up as a new project has them: their groups, the
            // independent quotes with their division.
            TSFRowItem* qtXm = fd->QtGc()->GetAggObj(fd->QtGc()->GetFieldByName(QStringLiteral("QtXm")));
            // Needed in this branch because the project is made without the bid templates. It has
            // to happen before the import, which looks for the groups of the other items.
            fd->QtXmImp()->InitDefData(qtXm);
        }
        QString hint;
        double diff = 0;
        QString error;
        // The exception is turned into a text and checked with EXPECT, so the test goes on to the
        // dump, which then shows how the project looks after the failure.
        try {
            if (c.BidRoad)
                fd->ZtbImp()->Ztb_Import(FixturePath(name), nullptr, hint);
            else
                fd->ZtbImp()->Ztb_ImportVt4(FixturePath(name), diff, hint);
        } catch (const std::exception& e) {
            error = ExceptionText(e);
        }
        EXPECT_EQ(error, QString());
        QString dump = DumpImportedProject(*fd);
        dump += QStringLiteral("Hint=%1\n").arg(hint);
        // Only the complete-file road measures a difference. It is written with two fixed decimals
        // so that the text does not depend on how a double happens to print.
        if (!c.BidRoad)
            dump += QStringLiteral("DiffValue=%1\n").arg(diff, 0, 'f', 2);
        // The complete-file road's dumps are named for it; a water-works project of another
        // version than the file's gives the same dump.
        const QString suffix = c.BidRoad ? QString() : QStringLiteral(".complete");
        const QString golden = FixturePath(
            QStringLiteral("golden/import/") + QFileInfo(name).fileName() + suffix + QStringLiteral(".txt"));
        // With the variable set, the golden file is overwritten just before it is read back, so
        // the comparison below passes whatever the dump holds. Changes made in such a run have to
        // be judged from the golden files themselves.
        if (qEnvironmentVariableIsSet("TENVORA_UPDATE_GOLDEN"))
            WriteBytes(golden, dump.toUtf8());
        EXPECT_EQ(dump, QString::fromUtf8(FileBytes(golden)));
    }
}

TEST_F(ZtbImportTest, ZipEntryIsChosenByTheListFolderOrAnExchangeExtension)
{
    const QByteArray tender = TenderXml({});
    // The length is given explicitly: five characters of two bytes each and the slash make 11
    // bytes. The name is built as raw bytes because it is not valid UTF-8.
    QByteArray gbkName
        = QByteArray("\xB9\xA4\xB3\xCC\xC1\xBF\xC7\xE5\xB5\xA5/", 11) + "t.xml"; // 工程量清单/ in GBK
    struct Case {
        const char* Label;
        std::vector<std::pair<QByteArray, QByteArray>> Entries; // raw names and contents
        bool Ok;
    };
    // An entry inside the list folder is found even behind other entries. Failing that, the
    // extension of the first entry counts, in upper or lower case, and .xml is not among those
    // accepted. A bare folder entry names no file, so the archive that starts with one is refused
    // although a.xml follows it.
    const Case cases[] = {
        {"folder rule after other entries",
            {{"readme.txt", "x"}, {QStringLiteral("工程量清单/t.xml").toUtf8(), tender}}, true},
        {"first entry .ZBQD", {{"A.ZBQD", tender}, {"b.txt", "x"}}, true},
        {"first entry .tbqd", {{"a.tbqd", tender}}, true},
        {"first entry .xml", {{"a.xml", tender}}, false},
        {"folder without file part", {{QStringLiteral("工程量清单/").toUtf8(), ""}, {"a.xml", tender}},
            false},
        {"GBK name without the UTF-8 flag", {{"readme.txt", "x"}, {gbkName, tender}}, true},
    };
    for (const Case& c : cases) {
        const QString path = PathOf(QStringLiteral("case.zip"));
        // The same path serves every case. The old archive is removed and ZIP_TRUNCATE is given as
        // well, so no entry of the previous case can be left in it.
        QFile::remove(path);
        int error = 0;
        // The archive is built with libzip directly because the test needs entry names stored as
        // given bytes, including a GBK name without the UTF-8 flag.
        zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        for (const auto& [name, data] : c.Entries) {
            // With 0 as the last argument libzip neither copies nor frees the buffer. It reads the
            // bytes when the archive is closed, so the entries must stay alive until zip_close;
            // they belong to the static-sized case table and do.
            zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
            // ZIP_FL_ENC_RAW stores the name without converting or checking it. When the call
            // succeeds the archive takes over the source, so it is not freed here.
            ASSERT_GE(zip_file_add(z, name.constData(), src, ZIP_FL_ENC_RAW), 0) << c.Label;
        }
        // The archive is written to disk by this call, so it has to come before the import.
        ASSERT_EQ(zip_close(z), 0) << c.Label;

        auto fd = BidProject();
        const QString error2 = ImportZb(*fd, path);
        if (c.Ok) {
            EXPECT_EQ(error2, QString()) << c.Label;
            EXPECT_EQ(ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).size(), 1) << c.Label;
        } else {
            EXPECT_EQ(error2, QStringLiteral("无效的压缩文件！")) << c.Label;
        }
    }
}

// The same generated tender is offered with different kinds and versions. The refusal text is
// compared whole, since the bid road adds a sentence about the newer version to the general
// message when it gets an older tender list.
TEST_F(ZtbImportTest, KindAndVersionAreCheckedPerRoad)
{
    struct Case {
        const char* Kind;
        const char* Version;
        bool Vt4;
        const char* Error; // empty: imports
    };
    // The bid road accepts ZBQD and turns away TBQD and ZGXJQD, which the complete-file road
    // takes. An unknown version or an unknown kind is refused on the latter too. An empty error
    // text marks the cases that must import.
    const Case cases[] = {
        {"ZBQD", "1.2(2023)", false, ""},
        {"TBQD", "1.2(2023)", false, "错误的Xml文件类型或版本！"},
        {"ZGXJQD", "1.2(2023)", false, "错误的Xml文件类型或版本！"},
        {"TBQD", "1.2(2023)", true, ""},
        {"ZGXJQD", "1.2(2023)", true, ""},
        {"ZBQD", "1.1(2016)", false,
            "错误的Xml文件类型或版本！\r\r2023年10月份起，启用新的工程量清单文件版本1.2(2023)"},
        {"ZBQD", "2.0(2030)", true, "错误的Xml文件类型或版本！"},
        {"QTQD", "1.2(2023)", true, "错误的Xml文件类型或版本！"},
    };
    for (const Case& c : cases) {
        TTenderFile file;
        file.Kind = QString::fromLatin1(c.Kind);
        file.Version = QString::fromLatin1(c.Version);
        const QString path = Write(QStringLiteral("kind.xml"), TenderXml(file));
        auto fd = BidProject();
        QString error;
        try {
            QString hint;
            double diff = 0;
            if (c.Vt4)
                fd->ZtbImp()->Ztb_ImportVt4(path, diff, hint);
            else
                fd->ZtbImp()->Ztb_Import(path, nullptr, hint);
        } catch (const std::exception& e) {
            error = ExceptionText(e);
        }
        EXPECT_EQ(error, QString::fromUtf8(c.Error)) << c.Kind << " " << c.Version << " " << c.Vt4;
        // `*c.Error != 0` is true when the expected text is not empty. A refused file must leave
        // no single project, an accepted one must bring at least one.
        EXPECT_EQ(ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).isEmpty(), *c.Error != 0)
            << c.Kind << " " << c.Version;
    }
}

// A general project reads with the general wording, in which the water-works root element is
// unknown. The refusal therefore comes from the reader, names the root it met, and happens before
// any row is made.
TEST_F(ZtbImportTest, WaterWorksFileIsRefusedByTheReaderOfAGeneralProject)
{
    TTenderFile file;
    file.Water = true;
    file.Version = QStringLiteral("1.1(2024)");
    auto fd = BidProject();
    const QString error = ImportZb(*fd, Write(QStringLiteral("water.xml"), TenderXml(file)));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Xml文件读取错误！"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("上海市水利工程量清单电子文件"))) << error.toStdString();
    EXPECT_TRUE(ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).isEmpty());
}

TEST_F(ZtbImportTest, SplitPartsOfOneSingleProjectFoldIntoTheFirst)
{
    // Puts the group into the last two places of the GUID's fourth block: "05" gives
    // {6F1C2D3E-0001-4A5B-8C05-000000000001}, which stands for group 5.
    const auto guid = [](const char* group) {
        return QStringLiteral("{6F1C2D3E-0001-4A5B-8C%1-000000000001}").arg(QString::fromLatin1(group));
    };
    TTenderFile file;
    // Two parts share group 05, 食堂 is alone in group 06, and 门卫 carries "ZZ", which cannot be read
    // as hex. Four single projects in the file thus become three in the project.
    file.DxGcs = {
        {QStringLiteral("教学楼 -1"), guid("05"), QStringLiteral("房屋建筑与装饰工程"),
            {{QStringLiteral("010101001001")}}},
        {QStringLiteral("教学楼 -2"), guid("05"), QStringLiteral("房屋建筑与装饰工程"),
            {{QStringLiteral("010101001002")}}},
        {QStringLiteral("食堂 -1"), guid("06"), QStringLiteral("房屋建筑与装饰工程"),
            {{QStringLiteral("010101001003")}}},
        {QStringLiteral("门卫"), guid("ZZ"), QStringLiteral("房屋建筑与装饰工程"),
            {{QStringLiteral("010101002001")}}},
    };
    auto fd = BidProject();
    QString hint;
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("split.xml"), TenderXml(file)), &hint), QString());
    const QList<TSFRowItem*> dxGcs = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc);
    ASSERT_EQ(dxGcs.size(), 3);
    // The part suffix is cut off: "教学楼 -1" becomes "教学楼". The row then counts its parts, two here
    // and one for 食堂, whose suffix goes as well although no second part exists.
    EXPECT_EQ(Text(dxGcs[0], "Mc"), QStringLiteral("教学楼"));
    EXPECT_EQ(dxGcs[0]->GetPropAsInteger(fd->Fields().DxGc.Fys), 2);
    EXPECT_EQ(Text(dxGcs[1], "Mc"), QStringLiteral("食堂"));
    EXPECT_EQ(dxGcs[1]->GetPropAsInteger(fd->Fields().DxGc.Fys), 1);
    // A group number that is no hex number counts as no group, with a hint.
    EXPECT_EQ(Text(dxGcs[2], "Mc"), QStringLiteral("门卫"));
    EXPECT_TRUE(hint.contains(QStringLiteral("门卫"))) << hint.toStdString();
    // The continuing part is recorded on the group project, not imported; its bill number is
    // still taken.
    TSFRowItem* ext = dxGcs[0]->QueryAggObj(fd->Fields().DxGc.DxGcExtInfo);
    ASSERT_NE(ext, nullptr);
    QStringList recorded;
    for (int i = 0; i < ext->Count(); ++i)
        recorded << Text(ext->GetChildren(i), "Mc") + u'|' + Text(ext->GetChildren(i), "QdBh");
    // Five records in order: the first part's own name, then the second part's single project,
    // unit project, bill list and bill. Unit and list have neither of the two texts, so they
    // appear as a bare "|".
    EXPECT_EQ(recorded,
        (QStringList {QStringLiteral("教学楼 -1|"), QStringLiteral("教学楼 -2|"), QStringLiteral("|"),
            QStringLiteral("|"), QStringLiteral("|010101001002")}));
    // GetNextSeq takes the prefix by reference and so needs a variable. The file uses 001, 002 and
    // 003 under this prefix, 002 only in the part that was not imported. The answer 4 shows that
    // this number was reserved too; otherwise it would be 2.
    QString prefix = QStringLiteral("010101001");
    QString dw;
    EXPECT_EQ(fd->QdSeq()->GetNextSeq(prefix, dw), 4);

    // Another vendor's file has no groups.
    file.Vendor = QStringLiteral("其他厂商");
    auto other = BidProject(QStringLiteral("other.kys"));
    ASSERT_EQ(ImportZb(*other, Write(QStringLiteral("split2.xml"), TenderXml(file))), QString());
    // The same four single projects with the same GUIDs stay separate once the vendor differs, so
    // the grouping hangs on the vendor and not on the GUID alone.
    EXPECT_EQ(ChildrenOf(*other, other->QtGc(), ClassId::DxGc).size(), 4);
}

// Both functions are static and need no project, so this is a plain TEST without the fixture. It
// pins how codes are taken apart, on which the reserving of bill numbers during an import rests.
TEST(ZtbImporterCodes, BillCodesSplitIntoPrefixAndNumber)
{
    struct Case {
        const char* Bh;
        bool Water;
        const char* Prefix;
        int Number;
        bool Ok;
    };
    // Normally the last three characters are the number: 010101001003 gives 010101001 and 3. In
    // water-works mode a code such as SLA123456 is cut after its three letters instead, giving SLA
    // and 123456, where general mode gives SLA123 and 456. SLAxyz is accepted with number 0, while
    // a general code ending in 00A is refused but still reports its prefix.
    const Case cases[] = {
        {"010101001003", false, "010101001", 3, true},
        {"010101001999", true, "010101001", 999, true},
        {"SLA123456", true, "SLA", 123456, true},
        {"SLB0001", true, "SLB", 1, true},
        {"SLAxyz", true, "SLA", 0, true},
        {"SLA123456", false, "SLA123", 456, true},
        {"01010100100A", false, "010101001", 0, false},
        {"01", false, "", 0, false},
    };
    for (const Case& c : cases) {
        QString prefix, error;
        // Starts at -1 so that an expected 0 proves the function wrote it, on failure as well.
        int number = -1;
        EXPECT_EQ(TZtbImporter::SplitQdBh(QString::fromLatin1(c.Bh), c.Water, prefix, number, error), c.Ok)
            << c.Bh;
        EXPECT_EQ(prefix, QString::fromLatin1(c.Prefix)) << c.Bh;
        EXPECT_EQ(number, c.Number) << c.Bh;
        // The error text names the code exactly when the split fails; after a success it must not
        // mention it.
        EXPECT_EQ(error.contains(QString::fromLatin1(c.Bh)), !c.Ok) << c.Bh;
    }
    struct GuidCase {
        const char* Guid;
        int Group;
        bool Ok;
    };
    // The group is the hex value of the last two digits of the fourth block: 05 is 5 and 1a is
    // 1*16+10 = 26. FF is valid but means no group and gives 0. A non-hex digit or a GUID that is
    // too short gives 0 as well, but with the answer false.
    const GuidCase guids[] = {
        {"{6F1C2D3E-0001-4A5B-8C05-000000000001}", 5, true},
        {"{6F1C2D3E-0001-4A5B-8CFF-000000000001}", 0, true},
        {"{6F1C2D3E-0001-4A5B-8C1a-000000000001}", 26, true},
        {"{6F1C2D3E-0001-4A5B-8CG1-000000000001}", 0, false},
        {"{6F1C2D3E}", 0, false},
    };
    for (const GuidCase& g : guids) {
        int group = -1;
        EXPECT_EQ(TZtbImporter::GroupOfGuid(QString::fromLatin1(g.Guid), group), g.Ok) << g.Guid;
        EXPECT_EQ(group, g.Group) << g.Guid;
    }
}

// First the numbers of an imported file have to be taken in the project's number sequence, then a
// code whose last three places are no number has to stop the import with that code in the message.
TEST_F(ZtbImportTest, BillNumbersAreMarkedUsedAndBadCodesNamed)
{
    TTenderFile file;
    file.DxGcs[0].Qds = {{QStringLiteral("010101001001")}, {QStringLiteral("010101001003")}};
    auto fd = BidProject();
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("codes.xml"), TenderXml(file))), QString());
    QString prefix = QStringLiteral("010101001");
    QString dw;
    // With 001 and 003 taken, the first free number is 2. Asking also takes the number: the next
    // call answers 4, not 2 again.
    EXPECT_EQ(fd->QdSeq()->GetNextSeq(prefix, dw), 2);
    EXPECT_EQ(fd->QdSeq()->GetNextSeq(prefix, dw), 4);

    file.DxGcs[0].Qds = {{QStringLiteral("01010100100X")}};
    auto bad = BidProject(QStringLiteral("bad.kys"));
    EXPECT_TRUE(ImportZb(*bad, Write(QStringLiteral("badcode.xml"), TenderXml(file)))
                    .contains(QStringLiteral("01010100100X")));
}

// `xml` with `what` put in right before the first `before`.
QByteArray InsertedBefore(QByteArray xml, const QString& before, const QString& what)
{
    // The position is a byte offset, so the text searched for and the text put in are both
    // converted to UTF-8. Only the first occurrence counts, which matters where a closing tag
    // appears more than once.
    const qsizetype at = xml.indexOf(before.toUtf8());
    EXPECT_GE(at, 0) << before.toStdString();
    return xml.insert(at, what.toUtf8());
}

// A bill where no list holds it is named in the hint with where it stands, never dropped in
// silence; the bills in their lists import as ever.
TEST_F(ZtbImportTest, MisplacedBillsAreHintedNeverDroppedSilently)
{
    // A complete bill with GUID, code, name, unit and quantity. Nothing but its place is wrong, so
    // a hint can only be about the place.
    const QString stray = QStringLiteral(
        "<清单项子目><清单项子目序号 序号GUID=\"{S}\">9</清单项子目序号><项目编码>010101002001</项目编码>"
        "<项目名称>挖沟槽</项目名称><计量单位>m3</计量单位><工程量>2</工程量></清单项子目>");
    struct Case {
        const char* Where;
        // The markup is a closing tag, so the stray bill becomes the last child of that element.
        QString Before; // the stray bill goes right before this markup
        QString Place;
    } cases[] = {
        {"in the unit project", QStringLiteral("</单位工程>"),
            QStringLiteral("工程量清单/单项工程“教学楼”/单位工程“教学楼单位”")},
        {"in the division items, outside a list", QStringLiteral("</分部分项>"),
            QStringLiteral("工程量清单/单项工程“教学楼”/单位工程“教学楼单位”/分部分项")},
        {"in the bill list, outside a single project", QStringLiteral("</工程量清单>"),
            QStringLiteral("工程量清单")},
    };
    for (const Case& c : cases) {
        TTenderFile file;
        file.DxGcs[0].Qds = {{QStringLiteral("010101001001")}, {QStringLiteral("010101001002")},
            {QStringLiteral("010101001003")}};
        auto fd = BidProject();
        QString hint;
        ASSERT_EQ(
            ImportZb(*fd,
                Write(QStringLiteral("stray.xml"), InsertedBefore(TenderXml(file), c.Before, stray)), &hint),
            QString())
            << c.Where;
        // The dump has one such text per bill row. Three means that the listed bills came in and
        // the stray one did not.
        EXPECT_EQ(DumpImportedProject(*fd).count(QStringLiteral(" Qd Xh=")), 3) << c.Where;
        // The place is given as a path of element names, with the names of the single project and
        // unit project in quotes where the path runs through them. For a bill directly in the bill
        // list only that one element is left.
        EXPECT_TRUE(hint.contains(
            QStringLiteral("清单“010101002001 挖沟槽”位于%1，不在任何专业工程清单中，未导入。").arg(c.Place)))
            << c.Where << ": " << hint.toStdString();
    }
}

// An import refused halfway leaves the project as it was: rows, overview values and the
// project's name, and no step to undo.
TEST_F(ZtbImportTest, ARefusalHalfwayLeavesTheProjectAsItWas)
{
    // The first single project and the first bill of the second are good, and the bad code comes
    // last. By then rows have already been made, so leaving the project unchanged takes a real
    // rollback and not just an early check.
    TTenderFile badCode;
    badCode.Vendor = QStringLiteral("其他厂商"); // no split single projects: both are imported
    badCode.DxGcs.push_back(TTenderDxGc {QStringLiteral("实验楼")});
    badCode.DxGcs[1].Qds = {{QStringLiteral("010501003001")}, {QStringLiteral("01050100300X")}};
    QByteArray noList = TenderXml({});
    // Everything from the bill list on is cut off and the two open elements are closed by hand.
    // The XML is well formed again, so the refusal is about the missing list and not about the
    // markup.
    noList = noList.left(noList.indexOf("<工程量清单")) + "</正文></上海市工程量清单电子文件>";
    struct Case {
        const char* Name;
        QByteArray Xml;
        QString Error;
    } cases[] = {
        {"bad code in the second single project", TenderXml(badCode),
            QStringLiteral("清单编码“01050100300X”的末三位不是数字！")},
        {"no bill list", noList, QStringLiteral("文件信息不完整！")},
    };
    // Both states of the undo log are tried: putting the project back must work with logging off
    // too, and the import must hand the switch back as it found it.
    for (const bool logging : {false, true}) {
        for (const Case& c : cases) {
            auto fd = BidProject();
            fd->sdFile().EnableLog = logging;
            // The overview is filled with the user's own values first. With empty items a rollback
            // that merely cleared them would look right.
            for (const char* key : {"#GcBjh", "#GcMc", "#Bdh"}) {
                TSFRowItem* item = fd->sdFile().FindObject(QString::fromLatin1(key), true);
                ASSERT_TRUE(fd->sdFile().Edit(item));
                item->SetPropAsString(
                    fd->Fields().GcGkXm.SValue, QStringLiteral("用户的") + QString::fromLatin1(key));
                fd->sdFile().Post();
            }
            const QString before = DumpImportedProject(*fd);
            // Taken after the edits above, since with logging on these may be steps to undo
            // themselves. The refused import must neither add a step nor remove one.
            const bool couldUndo = fd->sdFile().CmdMgr()->CanUndo();
            EXPECT_EQ(ImportZb(*fd, Write(QStringLiteral("refused.xml"), c.Xml)), c.Error) << c.Name;
            EXPECT_EQ(DumpImportedProject(*fd), before) << c.Name;
            EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#GcMc")), QStringLiteral("用户的#GcMc")) << c.Name;
            EXPECT_EQ(fd->QtGc()->GetPropAsString(fd->Fields().QtGc.Mc), QStringLiteral("测试工程"))
                << c.Name;
            EXPECT_EQ(fd->sdFile().CmdMgr()->CanUndo(), couldUndo) << c.Name;
            // A rollback done by undoing must not leave its steps behind as something to redo, or
            // the user could bring the refused import back.
            EXPECT_FALSE(fd->sdFile().CmdMgr()->CanRedo()) << c.Name;
            EXPECT_EQ(fd->sdFile().EnableLog, logging) << c.Name;
            // The flag says that an import is running, so it has to be cleared on the way out
            // through an exception as well.
            EXPECT_FALSE(fd->Importting) << c.Name;
        }
    }
}

// Codes a unit project uses twice and identifiers the file uses twice are named in the hint.
TEST_F(ZtbImportTest, RepeatedCodesAndIdentifiersAreHinted)
{
    TTenderFile file;
    file.DxGcs[0].Qds = {
        {QStringLiteral("010101001001")}, {QStringLiteral("010101001001")}, {QStringLiteral("010101001002")}};
    // No GUID is given, so this single project gets the generator's default one, the same as the
    // first. That makes the two occurrences the hint must count.
    file.DxGcs.push_back(TTenderDxGc {QStringLiteral("实验楼")}); // the same single-project GUID
    auto fd = BidProject();
    QString hint;
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("repeats.xml"), TenderXml(file)), &hint), QString());
    // The count is per unit project: both uses of the code stand in the same one. The code used
    // once must not appear in the hint, which the last check covers.
    EXPECT_TRUE(hint.contains(QStringLiteral("单位工程“教学楼单位”中清单编码“010101001001”重复2次。")))
        << hint.toStdString();
    EXPECT_TRUE(
        hint.contains(QStringLiteral("序号GUID“{6F1C2D3E-0001-4A5B-8C7D-000000000001}”在文件中出现2次。")))
        << hint.toStdString();
    EXPECT_FALSE(hint.contains(QStringLiteral("010101001002"))) << hint.toStdString();
}

// Numbers that are no finite numbers are refused on both roads with the field and the value,
// and the project stays as it was (so one project serves every case of a road).
TEST_F(ZtbImportTest, NonFiniteNumbersAreRefusedOnBothRoads)
{
    // The generator writes this element for the bill. It is the anchor the cases replace, so a
    // change of the generator's output has to be followed here.
    const QString quantity = QStringLiteral("<工程量>1</工程量>");
    struct Case {
        QString To; // what takes the place of `quantity`, or of the total when empty
        const char* Value;
        QString Field;
    } cases[] = {
        {QStringLiteral("<工程量>%1</工程量>"), "NaN", QStringLiteral("工程量")},
        {QStringLiteral("<工程量>1</工程量><综合单价>%1</综合单价>"), "inf", QStringLiteral("综合单价")},
        {QStringLiteral("<工程量>1</工程量><综合单价>1</综合单价><合价>%1</合价>"), "-inf",
            QStringLiteral("合价")},
        {{}, "1e309", QStringLiteral("总合计")},
        {QStringLiteral("<工程量>%1</工程量>"), "１２３", QStringLiteral("工程量")},
    };
    // The kind of the file goes with the road: ZBQD for the bid road, TBQD for the complete-file
    // road. With the wrong kind the refusal would be about the file type and not about the number.
    for (const bool tender : {true, false}) {
        auto fd = BidProject();
        const QString before = DumpImportedProject(*fd);
        for (const Case& c : cases) {
            TTenderFile file;
            file.Kind = tender ? QStringLiteral("ZBQD") : QStringLiteral("TBQD");
            QString xml = QString::fromUtf8(TenderXml(file));
            const QString value = QString::fromUtf8(c.Value);
            // An empty `To` marks the case about the total, which is an attribute and not an
            // element. Its 1e309 has the form of a number but is beyond the range of a double,
            // about 1.8e308, and would turn into infinity.
            if (c.To.isEmpty())
                xml.replace(QStringLiteral("总合计=\"0\""), QStringLiteral("总合计=\"%1\"").arg(value));
            else
                xml.replace(quantity, c.To.arg(value));
            const QString path = Write(QStringLiteral("number.xml"), xml.toUtf8());
            QString error;
            try {
                QString hint;
                double diff = 0;
                if (tender)
                    fd->ZtbImp()->Ztb_Import(path, nullptr, hint);
                else
                    fd->ZtbImp()->Ztb_ImportVt4(path, diff, hint);
            } catch (const std::exception& e) {
                error = ExceptionText(e);
            }
            // The expected start names the field and quotes the value as the file has it,
            // full-width digits included. It stops at the opening of the position, which is left
            // open because it differs from case to case.
            EXPECT_TRUE(error.startsWith(
                QStringLiteral("Xml文件读取错误！\r“%1”的值“%2”不是有效的数字！（第").arg(c.Field, value)))
                << error.toStdString();
            EXPECT_EQ(DumpImportedProject(*fd), before) << c.Value;
        }
    }
}

// Texts longer than their fields are cut with a short hint that names the field; control
// characters a file cannot hold are dropped with a hint.
TEST_F(ZtbImportTest, OverlongAndControlCharacterTextsGetShortHints)
{
    TTenderFile file;
    // The control character 0x01 is a placeholder at this point; it is exchanged below for a zero
    // byte in the finished XML.
    file.DxGcs[0].Qds[0].Mc = QStringLiteral("挖\x01土");
    // Written as character references, they are the same characters.
    file.DxGcs[0].Qds.push_back({QStringLiteral("010101002001"), QStringLiteral("&#1;平整场地&#x1F;")});
    // 200 << 10 is 204800 characters, and in UTF-8 each takes three bytes, so the file grows by
    // about 600 KB. The hint counts characters, which is why it speaks of 204800.
    QByteArray xml = TenderXml(file).replace(
        "<工程名称>生成工程</工程名称>", "<工程名称>" + QByteArray("名").repeated(200 << 10) + "</工程名称>");
    // The length 1 is needed: without it the QByteArray would end at the zero byte and the
    // placeholder would be deleted instead of replaced.
    xml.replace("\x01", QByteArray("\0", 1));
    auto fd = BidProject();
    QString hint;
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("long.xml"), xml), &hint), QString());
    // The hint must stay short although the text is huge. It quotes just the first 20 characters
    // and an ellipsis.
    EXPECT_LT(hint.size(), 1000);
    EXPECT_TRUE(hint.contains(QStringLiteral("“工程名称”超长（204800个字符），已截断为200个字符：%1…（第")
                                  .arg(QString(20, QChar(u'名')))))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("“项目名称”中有1个文件不能含有的控制字符，已删除：挖土（第")))
        << hint.toStdString();
    // Both references, one decimal and one hexadecimal, are counted: two characters removed from
    // one name, and the name quoted without them.
    EXPECT_TRUE(
        hint.contains(QStringLiteral("“项目名称”中有2个文件不能含有的控制字符，已删除：平整场地（第")))
        << hint.toStdString();
    EXPECT_TRUE(DumpImportedProject(*fd).contains(QStringLiteral(" Mc=挖土 ")))
        << DumpImportedProject(*fd).toStdString();
    EXPECT_TRUE(DumpImportedProject(*fd).contains(QStringLiteral(" Mc=平整场地 ")));
}

// Hostile sizes are refused as soon as a limit is passed, in the user's words: an element of
// endless attributes, a text past the node limit, a zipped list padded with blanks.
TEST_F(ZtbImportTest, HostileSizesAreRefusedAtTheirLimits)
{
    const QByteArray tender = TenderXml({});
    QByteArray attributes = tender;
    // A hundred attributes against a limit of 64. They share one name, which is not well formed
    // either, but the expected refusal is the one about the count, so the limit strikes first.
    attributes.replace("<正文>", "<正文" + QByteArray(" a=\"1\"").repeated(100) + ">");
    QByteArray longName = tender;
    // 30000 characters of three bytes are 90000 bytes, past the 65536 set below.
    longName.replace("<工程名称>生成工程", "<工程名称>" + QByteArray("名").repeated(30000));
    QByteArray padded = tender;
    // A megabyte of blanks compresses to almost nothing, so the archive is small and the limit has
    // to act on the inflated text.
    padded.replace("<正文>", "<正文>" + QByteArray(1 << 20, ' '));
    const QString zipped = PathOf(QStringLiteral("padded.zip"));
    {
        // The inner block ends the life of the writer before the archive is read.
        TZipFile zip(zipped);
        zip.Add(QStringLiteral("工程量清单/a.zbqd"), padded);
        zip.Commit();
    }
    // What follows the cause is the message of the deciphered attempt every plain-looking file gets.
    struct Case {
        const char* Name;
        QString Path;
        QString Error;
    } cases[] = {
        {"attributes", Write(QStringLiteral("attributes.xml"), attributes),
            QStringLiteral("第121字节处：元素“正文”的属性超过64个！（位置：上海市工程量清单电子文件）\r")},
        {"long name", Write(QStringLiteral("name.xml"), longName),
            QStringLiteral("第201字节处：XML节点超过64 "
                           "KB的限制！（位置：上海市工程量清单电子文件/正文/项目基本信息/工程名称）\r")},
        {"padded zip", zipped,
            QStringLiteral("第129字节处：XML节点超过64 KB的限制！（位置：上海市工程量清单电子文件/正文）\r")},
    };
    auto fd = BidProject();
    // The settings are copied, changed in one value and set again, so the key and the other limits
    // stay as the project had them. One project serves all cases, since each of them is refused.
    TExchangeSettings settings = Helper(*fd).Settings();
    settings.XmlLimits.MaxNodeBytes = 64 << 10;
    Helper(*fd).SetSettings(settings);
    for (const Case& c : cases) {
        const QString error = ImportZb(*fd, c.Path);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Xml文件读取错误！\r") + c.Error))
            << c.Name << ": " << error.toStdString();
    }
}

TEST_F(ZtbImportTest, UnknownSpecialtySkipsTheUnitProjectWithAHint)
{
    TTenderFile file;
    file.DxGcs[0].ZyLb = QStringLiteral("建筑");
    auto fd = BidProject();
    QString hint;
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("zy.xml"), TenderXml(file)), &hint), QString());
    const QList<TSFRowItem*> dxGcs = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc);
    ASSERT_EQ(dxGcs.size(), 1);
    // The single project is kept but stays without a unit project. An unknown specialty is no
    // reason to refuse the file; the hint has to name it instead.
    EXPECT_TRUE(ChildrenOf(*fd, dxGcs[0], ClassId::DwGc).isEmpty());
    EXPECT_TRUE(hint.contains(QStringLiteral("建筑"))) << hint.toStdString();
}

TEST_F(ZtbImportTest, CompleteFileRoadSaysPricesWereNotImportedAndMeasuresTheTotal)
{
    struct Case {
        const char* Zhj;
        double Diff;
    };
    // The prices are not brought in, so the difference equals the file's total rounded to two
    // places: 0.004 becomes 0, 100.006 becomes 100.01, and a negative total keeps its sign.
    const Case cases[] = {{"0", 0}, {"0.004", 0}, {"100.006", 100.01}, {"-3.5", -3.5}};
    for (const Case& c : cases) {
        TTenderFile file;
        file.Kind = QStringLiteral("TBQD");
        file.Zhj = QString::fromLatin1(c.Zhj);
        auto fd = BidProject();
        QString hint;
        // Starts at a value none of the cases expects, so that a 0 must have been written by the
        // import.
        double diff = 99;
        ASSERT_TRUE(fd->ZtbImp()->Ztb_ImportVt4(Write(QStringLiteral("tb.xml"), TenderXml(file)), diff, hint))
            << c.Zhj;
        EXPECT_TRUE(hint.contains(QStringLiteral("未导入清单综合单价组成"))) << hint.toStdString();
        EXPECT_DOUBLE_EQ(diff, c.Diff) << c.Zhj;
        EXPECT_EQ(ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).size(), 1);
    }
}

TEST_F(ZtbImportTest, ImportHoldsTasksOffAndRecalculatesOnceAlsoWhenItFails)
{
    auto fd = BidProject();
    TSFTaskRunner& tasks = fd->sdFile().Tasks();
    // The file fails in the reader. The same project then takes a good file, so whatever the
    // import switched off at its start must be on again after the failure.
    const QString bad = Write(QStringLiteral("bad.xml"), QByteArray("<not closed"));
    EXPECT_NE(ImportZb(*fd, bad), QString());
    // DisableTask answers whether tasks are held off. Left set, it would stop later recalculations
    // of the project; the second check makes sure that nothing is left waiting either.
    EXPECT_FALSE(tasks.DisableTask());
    EXPECT_FALSE(fd->sdFile().HaveUnFinishedTask());
    ASSERT_EQ(ImportZb(*fd, FixturePath(QStringLiteral("import/tender_two_units.zbqd"))), QString());
    EXPECT_FALSE(tasks.DisableTask());
    EXPECT_FALSE(fd->sdFile().HaveUnFinishedTask());
}

// An entry with a blank, a comma or a quote is put in quotes and its own quotes are doubled: d,"e"
// becomes "d,""e""". A plain entry stays bare and an empty list gives an empty text.
TEST(ZtbImportHints, HintLinesJoinAsOneCommaText)
{
    EXPECT_EQ(TFileDataHelperForZtb::CommaText(
                  {QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d,\"e\"")}),
        QStringLiteral("a,\"b c\",\"d,\"\"e\"\"\""));
    EXPECT_EQ(TFileDataHelperForZtb::CommaText({QStringLiteral("税金 费率为零！")}),
        QStringLiteral("\"税金 费率为零！\""));
    EXPECT_EQ(TFileDataHelperForZtb::CommaText({}), QString());
}

TEST_F(ZtbImportTest, BadInputIsRefusedLeavingProjectAndTemporaryFolderAsTheyWere)
{
    // Temporary files go to a folder of the test's own, so that comparing its entries before and
    // after an import shows whatever was left behind.
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // The guard also runs when an ASSERT leaves the test early, so later tests get their TMPDIR
    // back. It is declared after the folder and therefore runs before the folder is removed.
    auto restore = qScopeGuard([&] {
        if (oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    });
    const QByteArray tender = TenderXml({});
    const QString privateTmp = QDir(tmp.path()).filePath(QStringLiteral("tenvora-%1").arg(::getuid()));

    // The archive is complete only after Commit, so the path is handed out after it.
    const auto zipOf = [&](const QString& name, std::vector<std::pair<QString, QByteArray>> entries) {
        const QString path = PathOf(name);
        TZipFile zip(path);
        for (const auto& [entry, data] : entries)
            zip.Add(entry, data);
        zip.Commit();
        return path;
    };
    // An archive whose only entry inflates past the cap (as its directory says).
    const QString bomb
        = zipOf(QStringLiteral("bomb.zip"), {{QStringLiteral("a.zbqd"), QByteArray(4 << 20, ' ')}});
    // An archive whose entry claims 4 KB and inflates to a tender padded with comments past the
    // cap: the claim is not believed, the stream stops at the cap.
    QByteArray padded = tender;
    // A comment of 7 bytes is repeated 2097152 / 7 = 299593 times, about 2 MB against the cap of 1
    // MB. It is valid XML, so the parser itself has no reason to stop.
    padded.replace("<正文>", "<正文>" + QByteArray("<!---->").repeated((2 << 20) / 7));
    QByteArray lying = FileBytes(zipOf(QStringLiteral("liar.zip"), {{QStringLiteral("a.zbqd"), padded}}));
    // The uncompressed size of the local header and of the central directory's entry.
    const std::pair<QByteArray, int> sizes[] = {{QByteArrayLiteral("PK\x03\x04"), 22}, {QByteArrayLiteral("PK\x01\x02"), 24}};
    // The false size of 4096 goes into both headers, so the archive does not contradict itself.
    // Four little-endian bytes are overwritten in place and no other offset moves.
    for (const auto& [header, at] : sizes)
        qToLittleEndian<quint32>(4096, lying.data() + lying.indexOf(header) + at);
    const QString liar = Write(QStringLiteral("liar.zip"), lying);
    // An archive without entries: the end record alone.
    const QString empty
        = Write(QStringLiteral("empty.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    const QString fullZip
        = zipOf(QStringLiteral("full.zip"), {{QStringLiteral("工程量清单/a.zbqd"), tender}});
    // An archive's directory stands at its end, so the first 60 bytes leave an archive that cannot
    // be opened.
    const QString truncatedZip = Write(QStringLiteral("cut.zip"), FileBytes(fullZip).left(60));
    const QString truncatedXml = Write(QStringLiteral("cut.zbqd"), tender.left(tender.size() / 2));
    // The tender itself is whole and only trailing blanks bring it over the cap, so this refusal
    // is about the size alone.
    const QString big = Write(QStringLiteral("big.zbqd"), tender + QByteArray(2 << 20, ' '));
    // Enciphered with one key, read with another.
    QString enciphered = PathOf(QStringLiteral("enc.zbqd"));
    {
        // The file is enciphered with a key of 0x11 bytes, while the projects below read with 0x22
        // bytes.
        auto module = CreateZtbDataModule(exchange::zpkTb, TZtbWording::General);
        TExchangeSettings settings;
        settings.CipherKey.fill(0x11);
        module->ApplySettings(settings);
        ReadInto(*module, Write(QStringLiteral("plain.zbqd"), tender));
        WriteFrom(*module, enciphered, true);
    }

    // Text in UTF-16 with half a surrogate pair, in GBK with a byte that starts no character; a
    // character reference to no character, and one that is no reference at all.
    QByteArray halfPair = WideText(QString::fromUtf8(tender), "\xFF\xFE", 2, false);
    // Two bytes of byte order mark and 40 units of two bytes put this at offset 82, which is the
    // 83rd byte the expected message names. The bytes 00 D8 are the unit D800 in little-endian
    // order, a first half without its second.
    halfPair[2 + 40 * 2] = '\x00';
    halfPair[2 + 40 * 2 + 1] = '\xD8';
    const QString utf16 = Write(QStringLiteral("utf16.zbqd"), halfPair);
    // The declaration is changed along with the bytes, so that the file says what it is and only
    // the inserted byte is wrong.
    QByteArray gbk = platform::AnsiCodec::encode(QString::fromUtf8(tender).replace(
        QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"GBK\"")));
    // One past the start of the tag, that is right after its "<". The expected message says
    // badByte + 1 because it counts bytes from one.
    const qsizetype badByte = gbk.indexOf(platform::AnsiCodec::encode(u"<正文>")) + 1;
    gbk.insert(badByte, '\x80');
    const QString gb = Write(QStringLiteral("gbk.zbqd"), gbk);
    QByteArray surrogate = tender;
    surrogate.replace("<工程名称>生成工程</工程名称>", "<工程名称>生成&#xD800;工程</工程名称>");
    const QString noCharacter = Write(QStringLiteral("surrogate.zbqd"), surrogate);
    TTenderFile malformed;
    malformed.DxGcs[0].Qds[0].Mc = QStringLiteral("&#;平整场地");
    const QString noReference = Write(QStringLiteral("malformed.zbqd"), TenderXml(malformed));

    struct Case {
        const char* Label;
        QString Path;
        // Where the message goes on with details that are checked separately or left open, only
        // its beginning stands here.
        QString Error; // the start of the refusal
    };
    const Case cases[] = {
        {"UTF-16 text with half a surrogate pair", utf16,
            QStringLiteral("Xml文件读取错误！\r第83字节处：不是有效的UTF-16LE编码！")},
        {"GBK text with a byte that starts no character", gb,
            QStringLiteral("Xml文件读取错误！\r第%1字节处：不是有效的GB18030编码！").arg(badByte + 1)},
        {"reference to no character", noCharacter, QStringLiteral("Xml文件读取错误！\r第")},
        {"malformed reference", noReference, QStringLiteral("Xml文件读取错误！\r第")},
        {"zip bomb", bomb, QStringLiteral("Xml文件读取错误！\r文件大小超过允许的1 MB！")},
        {"zip bomb claiming less", liar, QStringLiteral("Xml文件读取错误！\r“a.zbqd”解压后超过1048576字节的限制")},
        {"empty archive", empty, QStringLiteral("无效的压缩文件！")},
        {"truncated archive", truncatedZip, QStringLiteral("无效的压缩文件！")},
        {"truncated file", truncatedXml, QStringLiteral("Xml文件读取错误！")},
        {"over the size cap", big, QStringLiteral("Xml文件读取错误！")},
        {"wrong key", enciphered,
            QStringLiteral("Xml文件读取错误！\r不可识别的招投标文件！\r密钥错误或文件已损坏！")},
    };
    for (const Case& c : cases) {
        auto fd = BidProject();
        TExchangeSettings settings = Helper(*fd).Settings();
        // The cap of 1048576 bytes all the size cases above are built against. It is lowered
        // through the settings so that the test files can stay small.
        settings.MaxFileSize = 1 << 20;
        settings.CipherKey.fill(0x22);
        Helper(*fd).SetSettings(settings);
        // Taken after the project and its settings are ready, so any difference afterwards comes
        // from the import.
        const QString before = DumpImportedProject(*fd);
        const QStringList entries = FolderEntries(privateTmp); // the project's own work folder
        const QString error = ImportZb(*fd, c.Path);
        EXPECT_TRUE(error.startsWith(c.Error)) << c.Label << ": " << error.toStdString();
        // The general opening of the message would fit other failures as well, so for these cases
        // the part that names the cause is looked for too.
        if (c.Path == big) {
            EXPECT_TRUE(error.contains(QStringLiteral("文件大小超过允许的1 MB！"))) << error.toStdString();
        }
        if (c.Path == noCharacter) {
            EXPECT_TRUE(error.contains(QStringLiteral("字节处：字符引用“&#xD800;”不是有效的字符！")))
                << error.toStdString();
        }
        if (c.Path == noReference) {
            EXPECT_TRUE(error.contains(QStringLiteral("字节处：字符引用“&#;”的写法不正确！")))
                << error.toStdString();
        }
        // Some of these files hold zero bytes. None may reach the message, where it would cut the
        // text short wherever it is handled as a C string.
        EXPECT_FALSE(error.contains(QChar(0))) << c.Label;
        EXPECT_EQ(DumpImportedProject(*fd), before) << c.Label;
        EXPECT_EQ(FolderEntries(privateTmp), entries) << c.Label;
    }

    // A zip-slip entry chooses the content, never a path: nothing is written beside or above.
    const QString slip = zipOf(QStringLiteral("slip.zip"), {{QStringLiteral("../../slipped.zbqd"), tender}});
    auto fd = BidProject(QStringLiteral("slip.kys"));
    const QStringList entries = FolderEntries(privateTmp);
    // The entry is accepted for its .zbqd extension and imports like any other. The checks below
    // look where its name would lead from the test folder and from the private one.
    EXPECT_EQ(ImportZb(*fd, slip), QString());
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("../../slipped.zbqd"))));
    EXPECT_FALSE(QFile::exists(QDir(privateTmp).filePath(QStringLiteral("../../slipped.zbqd"))));
    EXPECT_EQ(FolderEntries(privateTmp), entries);

    // An unsaved done file: refused before anything is read.
    auto done = BidProject(QStringLiteral("done.kys"));
    // Adding a row without saving is what makes the done file count as edited.
    TPricingProjectBuilder(*done).DxGc(QStringLiteral("改过"));
    ASSERT_TRUE(done->sdFile().Edited());
    auto target = BidProject(QStringLiteral("target.kys"));
    QString hint;
    // The path leads to no file. Had the import tried to read it, the outcome would be a reading
    // error; the answer false with the hint about saving shows that the done file is looked at
    // first.
    EXPECT_FALSE(target->ZtbImp()->Ztb_Import(PathOf(QStringLiteral("missing.zbqd")), done.get(), hint));
    EXPECT_EQ(hint, QStringLiteral("请在文件保存后更新标书！"));
    EXPECT_TRUE(ChildrenOf(*target, target->QtGc(), ClassId::DxGc).isEmpty());
}

} // namespace

namespace {

// Records the positions and captions the import reports.
struct TRecordingProgress final : IBizProgress {
    bool Running = false;
    // Kept apart from Values because GetValue answers it: the import and export start from the
    // current position. A test can also set it directly to say where an earlier job left the
    // indicator.
    int Position = 0;
    QList<int> Values;
    QStringList Steps;
    int Ends = 0;
    bool IsProgressing() const override { return Running; }
    // Captions go into the same list as step names, so the tests look in one place for what the
    // user was shown.
    void BeginProgress(const QString& caption, bool) override
    {
        Running = true;
        Steps << caption;
    }
    void SetStepName(const QString& name) override { Steps << name; }
    int GetValue() const override { return Position; }
    // Values are stored as they come, without clamping or sorting, so that a step back or a value
    // out of range stays visible to the tests.
    void SetValue(int value) override
    {
        Position = value;
        Values << value;
    }
    // The relative steps are ignored: movement made through them does not show up in Values.
    void PushStep(int) override { }
    void StepIt() override { }
    void PopStep() override { }
    // Counted so that an indicator ended twice or not at all is noticed, which the flag alone
    // would not show.
    void EndProgress() override
    {
        Running = false;
        ++Ends;
    }
};

TEST_F(ZtbImportTest, ProgressReadsUpToEightyThenImportsAndEnds)
{
    auto progress = std::make_shared<TRecordingProgress>();
    // Put on the host before the project is made and the import runs, so that the first reported
    // values are caught.
    host->Progress = progress;
    auto fd = BidProject();
    ASSERT_EQ(ImportZb(*fd, FixturePath(QStringLiteral("import/tender_two_units.zbqd"))), QString());
    ASSERT_GE(progress->Values.size(), 3);
    // The import reports 1 and 2 before it reads. The helper keeps the 2 as the origin from which
    // the reading is scaled.
    EXPECT_EQ(progress->Values.mid(0, 2), (QList<int> {1, 2}));
    EXPECT_EQ(Helper(*fd).OrigProgress(), 2);
    // Reading: from 2 up to 80, never back.
    const qsizetype importStart = progress->Values.indexOf(80);
    // indexOf answers -1 when 80 was never reported, so this also catches an import that skipped
    // the end of the reading.
    ASSERT_GT(importStart, 1);
    for (qsizetype i = 2; i <= importStart; ++i)
        EXPECT_GE(progress->Values[i], progress->Values[i - 1]) << i;
    EXPECT_TRUE(progress->Steps.contains(QStringLiteral("读取招标文件")));
    EXPECT_TRUE(progress->Steps.contains(QStringLiteral("导入招标文件")));
    EXPECT_FALSE(progress->Running);
    EXPECT_EQ(progress->Ends, 1);

    // The callbacks' arithmetic, truncated.
    Helper(*fd).DoReadProgress(50);
    // Reading is spread over the 78 points between the origin 2 and 80, in whole numbers: half way
    // is 2 + 78 * 50 / 100 = 41.
    EXPECT_EQ(progress->Position, 2 + 78 * 50 / 100);
    Helper(*fd).DoWriteProgress(100);
    EXPECT_EQ(progress->Position, 100);
}

// A tender saved in UTF-16 or GB18030, plain or enciphered with the project's key, imports as
// its UTF-8 form does, with its reading shown up to 80 and never going back.
TEST_F(ZtbImportTest, ATenderInAnyEncodingPlainOrEncipheredImportsAsItsUtf8FormDoes)
{
    const QString fixture = FixturePath(QStringLiteral("import/tender_two_units.zbqd"));
    // The UTF-8 fixture imported by the same code gives the expected dump and hint, so this test
    // needs no golden file.
    auto reference = BidProject();
    QString expectedHint;
    ASSERT_EQ(ImportZb(*reference, fixture, &expectedHint), QString());
    const QString expected = DumpImportedProject(*reference);
    const QString text = QString::fromUtf8(FileBytes(fixture));
    // The declared encoding is changed to match the bytes made from the text. The copy keeps
    // `text` unchanged for the next case, since QString::replace works in place.
    const auto declaring = [&](const char* encoding) {
        return QString(text).replace(QStringLiteral("encoding=\"UTF-8\""),
            QStringLiteral("encoding=\"%1\"").arg(QLatin1String(encoding)));
    };
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Wrap;
    } cases[] = {
        {"UTF-16LE", WideText(declaring("UTF-16"), "\xFF\xFE", 2, false), false},
        {"UTF-16BE, enciphered", WideText(declaring("UTF-16"), "\xFE\xFF", 2, true), true},
        {"GB18030, enciphered", platform::AnsiCodec::encode(declaring("GB18030")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto progress = std::make_shared<TRecordingProgress>();
        host->Progress = progress;
        auto fd = BidProject();
        // The key is taken from the project's own settings, so the project has to exist before the
        // file can be enciphered.
        const QByteArray bytes = c.Wrap ? Enciphered(Helper(*fd).Settings().CipherKey, c.Bytes) : c.Bytes;
        QString hint;
        ASSERT_EQ(
            ImportZb(*fd, Write(QStringLiteral("encoded%1.zbqd").arg(&c - cases), bytes), &hint), QString());
        EXPECT_EQ(DumpImportedProject(*fd), expected);
        EXPECT_EQ(hint, expectedHint);
        const qsizetype importStart = progress->Values.indexOf(80);
        ASSERT_GT(importStart, 1);
        for (qsizetype i = 2; i <= importStart; ++i)
            EXPECT_GE(progress->Values[i], progress->Values[i - 1]) << i;
    }
}

TEST_F(ZtbImportTest, ExportWritesEachFileFromFivePastTheBuildingAndEndsTheIndicator)
{
    auto progress = std::make_shared<TRecordingProgress>();
    host->Progress = progress;
    auto fd = BidProject();
    ASSERT_EQ(ImportZb(*fd, FixturePath(QStringLiteral("import/tender_two_units.zbqd"))), QString());
    {
        TPricingProjectBuilder b(*fd);
        // Gives each bill that has a code a quota item with a labour cost, so the bid has prices
        // to write. Rows without a code are passed over.
        ForEachLoadedRow(fd->QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == fd->Class(ClassId::Qd) && !Text(row, "Bh").isEmpty())
                b.Set(b.De(row, QStringLiteral("01-1-1-1"), {.Mc = QStringLiteral("人工")}),
                    {{fd->Fields().De.Rgf, 40.0}});
        });
        // The import's overview has no bidder's details. This category adds the keys for the bid's
        // own information before the export.
        TSFRowItem* lb = b.GcGkLb(9, QStringLiteral("投标信息"), QStringLiteral("说明"));
        for (const char* key : {"#Tbr", "#TbDlr", "#TbBzr", "#TbBzSj", "#XmJl", "#XmJlSfz", "#XmJlSjh", "#Gq", "#ZbZl"})
            b.Add(lb, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QString::fromUtf8(key)}});
    }
    // Where the building left the indicator.
    progress->Position = 40;
    // Drops what the import recorded, so that the checks below see the export alone. The count of
    // ends is kept and compared as a difference instead.
    progress->Values.clear();
    progress->Steps.clear();
    const int ends = progress->Ends;
    QString hint;
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Export(PathOf(QStringLiteral("bid.tbqd")), TZtbExportKinds {zpkTb}, hint))
        << hint.toStdString();
    ASSERT_GE(progress->Values.size(), 2);
    // Five past the 40 set above. The same value must have become the helper's origin, from which
    // the writing goes on without stepping back.
    EXPECT_EQ(progress->Values.front(), 45);
    EXPECT_EQ(Helper(*fd).OrigProgress(), 45);
    for (qsizetype i = 1; i < progress->Values.size(); ++i)
        EXPECT_GE(progress->Values[i], progress->Values[i - 1]) << i;
    EXPECT_GT(progress->Values.back(), 45);
    EXPECT_LE(progress->Values.back(), 100);
    EXPECT_TRUE(progress->Steps.contains(QStringLiteral("导出 投标文件"))) << progress->Steps.join(u',').toStdString();
    EXPECT_FALSE(progress->Running);
    EXPECT_EQ(progress->Ends, ends + 1);
}

TEST_F(ZtbImportTest, WaterWorksWordingFollowsTheFileVersion)
{
    struct Case {
        int ProjectQdGf;
        const char* Version;
    };
    // A file of either wording goes into a water-works project of any version.
    const Case cases[]
        = {{1, "1.1(2024)"}, {2, "1.1(2024)"}, {15, "1.1(2024)"}, {3, "1.0(2018)"}, {1, "1.0(2018)"}};
    for (const Case& c : cases) {
        // The bill code SLA000001 and the water-works specialty go with the water-works document;
        // the same content is used for both versions, and only the tax element differs.
        TTenderFile file;
        file.Water = true;
        file.Version = QString::fromLatin1(c.Version);
        file.DxGcs[0].ZyLb = QStringLiteral("水利工程-土方工程");
        file.DxGcs[0].Qds = {{QStringLiteral("SLA000001"), QStringLiteral("土方开挖")}};
        // The tax list's name differs between the wordings: read with the wrong one it fails.
        file.DxGcs[0].DwGcTail = file.Version == QStringLiteral("1.0(2018)")
            ? QStringLiteral("<单位工程-税金项目/>")
            : QStringLiteral("<单位工程-增值税项目/>");
        host->Templates = std::make_shared<TNoGcTemplates>();
        auto fd = NewProject(QStringLiteral("w%1.kys").arg(c.ProjectQdGf),
            {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = c.ProjectQdGf}, &registry);
        AddImportOverview(*fd);
        ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("water.xml"), TenderXml(file))), QString())
            << c.ProjectQdGf << c.Version;
        TSFRowItem* dw
            = ChildrenOf(*fd, ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).value(0), ClassId::DwGc).value(0);
        ASSERT_NE(dw, nullptr) << c.ProjectQdGf << c.Version;
        // The unit project's kind comes from the specialty text 水利工程-土方工程, whatever version the
        // project has.
        EXPECT_EQ(dw->GetPropAsInteger(fd->Fields().DwGc.ZtbKind), int(ztbSlTj));
        QString prefix = QStringLiteral("SLA");
        QString unit;
        // SLA000001 is split after its three letters, so number 1 is taken under the prefix SLA
        // and the next free one is 2.
        EXPECT_EQ(fd->QdSeq()->GetNextSeq(prefix, unit), 2) << c.ProjectQdGf << c.Version;
    }
}

TEST_F(ZtbImportTest, WaterWorksEquipmentListFillsTheUnitProjectsEquipmentRows)
{
    TTenderFile file;
    file.Water = true;
    file.Version = QStringLiteral("1.1(2024)");
    file.DxGcs[0].ZyLb = QStringLiteral("水利工程-安装工程");
    // This list name is what sends the bill to the equipment rows instead of a division of the
    // unit project.
    file.DxGcs[0].QdMc = QStringLiteral("【水利工程-设备专用分部】");
    // Four features follow the quantity 2. The generator numbers their GUIDs in order, {T-1} to
    // {T-4}, which is how the checks below tell which feature filled which field.
    file.DxGcs[0].Qds = {{QStringLiteral("SLB000007"), QStringLiteral("水泵"), 2,
        {{QStringLiteral("主要特征"), QStringLiteral("立式")},
            {QStringLiteral("规格"), QStringLiteral("200QW")},
            {QStringLiteral("设备编号"), QStringLiteral("P-1")},
            {QStringLiteral("其他"), QStringLiteral("略")}}}};
    auto fd
        = NewProject(QStringLiteral("sb.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 3}, &registry);
    host->Templates = std::make_shared<TNoGcTemplates>();
    AddImportOverview(*fd);
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("sb.xml"), TenderXml(file))), QString());
    TSFRowItem* dw
        = ChildrenOf(*fd, ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).value(0), ClassId::DwGc).value(0);
    ASSERT_NE(dw, nullptr);
    // No division is made; the equipment list takes the list's name and the bill.
    EXPECT_TRUE(ChildrenOf(*fd, ChildrenOf(*fd, dw, ClassId::FbFx).value(0), ClassId::Fb).isEmpty());
    TSFRowItem* slSb = dw->QueryAggObj(fd->Fields().DwGc.SlSb);
    ASSERT_NE(slSb, nullptr);
    EXPECT_EQ(Text(slSb, "Mc"), QStringLiteral("【水利工程-设备专用分部】"));
    ASSERT_EQ(slSb->Count(), 1);
    TSFRowItem* sb = slSb->GetChildren(0);
    EXPECT_EQ(Text(sb, "QdBh"), QStringLiteral("SLB000007"));
    // For a water-works code the part without the running number is the three letters: SLB000007
    // gives SLB.
    EXPECT_EQ(Text(sb, "QdOrigBh"), QStringLiteral("SLB"));
    EXPECT_EQ(Text(sb, "Mc"), QStringLiteral("水泵"));
    EXPECT_DOUBLE_EQ(sb->GetPropAsFloat(fd->Fields().SlSb.Sl), 2);
    // Features with a known name go into their own fields: 主要特征 to Tz, 规格 to Gg, 设备编号 to SbBh. The
    // text of Tz stays 立式 although the later 其他 takes over the GUID field beside it.
    EXPECT_EQ(Text(sb, "Tz"), QStringLiteral("立式"));
    EXPECT_EQ(Text(sb, "Gg"), QStringLiteral("200QW"));
    EXPECT_EQ(Text(sb, "SbBh"), QStringLiteral("P-1"));
    EXPECT_EQ(Text(sb, "TzGuid"), QStringLiteral("{T-4}")); // "其他" sets only its guid
    EXPECT_EQ(Text(sb, "GgGuid"), QStringLiteral("{T-2}"));
}

} // namespace

namespace {

// Adds an exchange dataset beside the project, so that the row operations of the helper can be
// called one by one, without a file or a whole import.
struct ZtbRowOperationsTest : ZtbImportTest {
    std::unique_ptr<TdmlZtb> ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::General);

    // A main-resource row of the exchange dataset with its category, code and values.
    TSFRowItem* ZyRcjMx(const QString& lb, const QString& bm)
    {
        // The dataset is initialised at each call, so a row from an earlier call should not be
        // used after the next one.
        ztb->Init();
        TSFRowItem* row = ztb->RootRow()->Add(ztb->Class(TZtbClass::ZyRcjMx));
        // Values are set between Edit and Post, as the dataset's rows require; the row is handed
        // out once it is posted.
        EXPECT_TRUE(ztb->sd.Edit(row));
        row->SetPropAsString(ztb->Field(TZtbField::ZyRcjMx_RcjLb), lb);
        row->SetPropAsString(ztb->Field(TZtbField::ZyRcjMx_RcjBm), bm);
        row->SetPropAsString(ztb->Field(TZtbField::ZyRcjMx_RcjMc), QStringLiteral("中砂"));
        row->SetPropAsString(ztb->Field(TZtbField::ZyRcjMx_RcjDw), QStringLiteral("t"));
        row->SetPropAsFloat(ztb->Field(TZtbField::ZyRcjMx_RcjDj), 0);
        ztb->sd.Post();
        return row;
    }
};

TEST_F(ZtbRowOperationsTest, UnitProjectGoesUnderTheSingleProjectOfTheParentAndStartsEmpty)
{
    auto fd = BidProject();
    IFileDataHelperForZtb& helper = *fd->ZtbImp();
    TSFRowItem* dx = helper.Ztb_NewDxGc(fd->QtGc(), ztbTj, dgkTj);
    ASSERT_NE(dx, nullptr);
    TSFRowItem* dw = helper.Ztb_NewDwGc(dx, ztbTj, dgkTj);
    ASSERT_NE(dw, nullptr);
    TSFRowItem* fb = helper.Ztb_NewFb(ChildrenOf(*fd, dw, ClassId::FbFx).value(0));
    ASSERT_NE(fb, nullptr);
    TSFRowItem* qd = helper.Ztb_NewQd(fb);
    ASSERT_NE(qd, nullptr);
    // A bill as parent stands for its single project.
    TSFRowItem* second = helper.Ztb_NewDwGc(qd, ztbAz, dgkAz);
    ASSERT_NE(second, nullptr);
    // The new unit project stands beside the first one, directly under the single project, and not
    // somewhere below the bill it was asked from.
    EXPECT_EQ(second->SFParent(), dx);
    EXPECT_TRUE(ChildrenOf(*fd, ChildrenOf(*fd, second, ClassId::FbFx).value(0), ClassId::Fb).isEmpty());
    // Without a single project above: none.
    EXPECT_EQ(helper.Ztb_NewDwGc(fd->QtGc(), ztbTj, dgkTj), nullptr);
    EXPECT_EQ(helper.Ztb_NewDwGc(nullptr, ztbTj, dgkTj), nullptr);
    // The measure nodes of a unit project or its measures row; none for other rows.
    TSFRowItem* cs = ChildrenOf(*fd, dw, ClassId::Cs).value(0);
    // Whether a unit project gets a measures row depends on the templates, so the two lookups are
    // compared only when there is one.
    if (cs) {
        EXPECT_EQ(helper.Ztb_GetZjCsRow(dw), ChildrenOf(*fd, cs, ClassId::ZjCs).value(0));
        EXPECT_EQ(helper.Ztb_GetDjCsRow(cs), ChildrenOf(*fd, cs, ClassId::DjCs).value(0));
    }
    // A row of another class, or null, is answered with null instead of an error, so lookups can
    // be nested without checks between them.
    EXPECT_EQ(helper.Ztb_GetZjCsRow(qd), nullptr);
    EXPECT_EQ(helper.Ztb_GetDjCsRow(nullptr), nullptr);
    // Features and work contents of a bill.
    EXPECT_NE(helper.Ztb_NewXmTz(qd), nullptr);
    EXPECT_NE(helper.Ztb_NewGcNr(qd), nullptr);
    // Making a row also makes the list that holds it: after one call each of the two lists has
    // exactly one row.
    EXPECT_EQ(qd->QueryAggObj(fd->Fields().Qd.XmTz)->Count(), 1);
    EXPECT_EQ(qd->QueryAggObj(fd->Fields().Qd.GzNr)->Count(), 1);
}

TEST_F(ZtbRowOperationsTest, BillIsFilledFromTheLibraryByItsNineDigitCode)
{
    // The library is finished and set on the host before the project is made, so the bill can be
    // looked up in it.
    TPricingLibraryBuilder lb(PathOf(QStringLiteral("qd13.lib")), jgk13Qd);
    lb.Qd(QStringLiteral("010101001"), QStringLiteral("010101001"), QStringLiteral("库中名称"),
        QStringLiteral("m2"));
    host->SetLibrary(jgk13Qd, lb.Finish());
    auto fd = BidProject();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* qd
        = b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("单位")), QStringLiteral("1")),
            QStringLiteral("010101001003"));
    // The bill's code is 010101001003 and the library knows 010101001, so the running number has
    // to be left out of the search. The bill was built without a name, so the name can come from
    // the library only.
    fd->ZtbImp()->Ztb_ReadQdData(qd);
    EXPECT_EQ(Text(qd, "Mc"), QStringLiteral("库中名称"));
}

TEST_F(ZtbRowOperationsTest, ProvisionalMaterialCodeCarriesTheTenderCodePieces)
{
    struct Case {
        int QdGf;
        const char* Lb;
        const char* OrigBh;
        int Kind;
        int ZbClKind;
    };
    // In a general project the code is the builder's own, _ZBCL001 for material and equipment
    // alike. In a water-works project it is made from the first piece of the tender code: A1 gives
    // _ZBCLA1 for material and _ZBJXA1 for machinery. The kind of provisional material changes
    // with it.
    const Case cases[] = {
        // A provisional price keeps the builder's own code.
        {0, "材料", "_ZBCL001", int(dgkCl), int(zbclkZgDj)},
        {0, "设备", "_ZBCL001", int(dgkSb), int(zbclkZgDj)},
        {1, "机械", "_ZBJXA1", int(dgkJx), int(zbclkYqTgDjFx)},
        {1, "材料", "_ZBCLA1", int(dgkCl), int(zbclkYqTgDj)},
    };
    for (const Case& c : cases) {
        host->Templates = std::make_shared<TNoGcTemplates>();
        auto fd = NewProject(QStringLiteral("zgj%1.kys").arg(c.QdGf),
            {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = c.QdGf}, &registry);
        // The tender code has three pieces divided by bars. The whole text, the second piece C2
        // and the class name belonging to the third piece 3 each land in a field of their own, as
        // checked below.
        TSFRowItem* from = ZyRcjMx(QString::fromUtf8(c.Lb), QStringLiteral("A1|C2|3"));
        const QString bh = fd->ZtbImp()->Ztb_GetZgjClBh(from, {}, false);
        ASSERT_FALSE(bh.isEmpty()) << c.Lb;
        // The method answers a code and not a row, so the resource it made is looked up in the
        // project under that code.
        TSFRowItem* glj = fd->FindGljRow(bh);
        ASSERT_NE(glj, nullptr) << c.Lb;
        EXPECT_EQ(Text(glj, "ZbBh"), QStringLiteral("A1|C2|3")) << c.Lb;
        EXPECT_EQ(Text(glj, "SysGljBh"), QStringLiteral("C2")) << c.Lb;
        EXPECT_EQ(Text(glj, "GljFl"), ZgjClMcOfNo(QStringLiteral("3"))) << c.Lb;
        EXPECT_EQ(Text(glj, "OrigBh"), QString::fromLatin1(c.OrigBh)) << c.Lb;
        EXPECT_EQ(glj->GetPropAsInteger(glj->GetFieldByName(QStringLiteral("Kind"))), c.Kind) << c.Lb;
        EXPECT_EQ(glj->GetPropAsInteger(glj->GetFieldByName(QStringLiteral("ZbClKind"))), c.ZbClKind)
            << c.QdGf << c.Lb;
    }
}

} // namespace

namespace ztb_import_more {

// Counts entries whose text is exactly the given one; a message that merely contains it does not
// count.
int CountDiagnostics(const platform::CollectingDiagnostics& diagnostics, const QString& text)
{
    int count = 0;
    for (const platform::Diagnostic& d : diagnostics.entries)
        count += d.text == text ? 1 : 0;
    return count;
}

TEST_F(ZtbImportTest, AMissingBillLibraryIsReportedOncePerImport)
{
    const QString missing = QStringLiteral("2013工程量清单计价规范数据库没有？");
    TTenderFile file;
    // Three bills with different codes: reporting the missing library per bill would give three
    // messages for one import.
    file.DxGcs[0].Qds = {{QStringLiteral("010101001001")}, {QStringLiteral("010101002001")},
        {QStringLiteral("010101003001")}};
    const QString path = Write(QStringLiteral("three.zbqd"), TenderXml(file));
    for (int import = 1; import <= 2; ++import) {
        auto fd = BidProject();
        ASSERT_EQ(ImportZb(*fd, path), QString());
        // The diagnostics pile up over the whole test, so the expected count equals the number of
        // imports so far: 1, then 2.
        EXPECT_EQ(CountDiagnostics(diagnostics, missing), import) << import;
    }
    // With the library the bills are filled from it and nothing is reported.
    TPricingLibraryBuilder lb(PathOf(QStringLiteral("qd13.lib")), jgk13Qd);
    // The library holds one of the three codes. A code it does not know must not be taken for a
    // missing library, so the count stays at 2 after the third import.
    lb.Qd(QStringLiteral("010101002"), QStringLiteral("010101002"), QStringLiteral("挖一般土方"),
        QStringLiteral("m3"));
    host->SetLibrary(jgk13Qd, lb.Finish());
    auto fd = BidProject();
    ASSERT_EQ(ImportZb(*fd, path), QString());
    EXPECT_EQ(CountDiagnostics(diagnostics, missing), 2);
}

TEST_F(ZtbImportTest, ANewProjectTakesTheLumpSumMeasuresAsASavedOneDoes)
{
    // A project made new and one saved and opened again take the same rows.
    for (const bool reopen : {false, true}) {
        // Both projects take the same fixture and must pass the same checks; `reopen` is put into
        // the messages to tell which of them failed.
        auto fd = BidProject({}, reopen);
        ASSERT_EQ(ImportZb(*fd, FixturePath(QStringLiteral("import/tender_two_units.zbqd"))), QString());
        TSFRowItem* dw = ChildrenOf(*fd, ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).value(0), ClassId::DwGc).value(0);
        ASSERT_NE(dw, nullptr);
        IFileDataHelperForZtb& ztb = *fd->ZtbImp();
        TSFRowItem* aqWm = ztb.Ztb_GetAqWmCsFl(ztb.Ztb_GetZjCsRow(dw));
        TSFRowItem* qtCs = ztb.Ztb_GetQtCsFl(ztb.Ztb_GetZjCsRow(dw));
        ASSERT_NE(aqWm, nullptr) << reopen;
        ASSERT_NE(qtCs, nullptr) << reopen;
        ASSERT_EQ(aqWm->Count(), 1) << reopen;
        // The GUID comes from the file, so the row is the imported one and not a default row of
        // the template.
        EXPECT_EQ(Text(aqWm->GetChildren(0), "Guid"), QStringLiteral("{6F1C2D3E-0007-4A5B-8C7D-000000000001}"));
        EXPECT_EQ(Text(aqWm->GetChildren(0)->GetChildren(0), "Mc"), QStringLiteral("环境保护"));
        ASSERT_EQ(qtCs->Count(), 1) << reopen;
        EXPECT_EQ(Text(qtCs->GetChildren(0), "Mc"), QStringLiteral("夜间施工"));
    }
}

// The numbers and identifiers of a class's rows in document order (with the code for bill
// items); features "其他" the bid adds to a bill without features are left out.
QStringList Numbered(TdmlZtb& db, TZtbClass cls, TZtbField xh, TZtbField guid, const QSet<QString>& tenderGuids)
{
    QStringList rows;
    for (TSFRowItem* row : RowsOf(db, cls)) {
        const QString g = exchange_test::Text(db, row, guid);
        // The caller passes the feature GUIDs of the tender; a feature of the bid whose GUID is
        // not among them was added by the export.
        if (cls == TZtbClass::XmTz && !tenderGuids.contains(g))
            continue;
        // A row becomes a text such as "1 {GUID}", so whole lists can be compared at once and a
        // wrong order shows as a difference too.
        QString line = exchange_test::Text(db, row, xh) + u' ' + g;
        if (cls == TZtbClass::QdxZm)
            line += u' ' + exchange_test::Text(db, row, TZtbField::QdxZm_XmBm);
        rows << line;
    }
    return rows;
}

TEST_F(ZtbImportTest, TheBidListGivesEveryPartOfASplitSingleProjectItsTenderNumbersBack)
{
    auto fd = BidProject();
    const QString tender = FixturePath(QStringLiteral("import/tender_split_group.zbqd"));
    QString hint;
    ASSERT_EQ(ImportZb(*fd, tender, &hint), QString());
    const QList<TSFRowItem*> dxGcs = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc);
    // The tender has three single projects. The two parts of 教学楼 are one row here, and 门卫 is the
    // other.
    ASSERT_EQ(dxGcs.size(), 2);
    EXPECT_EQ(Text(dxGcs[0], "Mc"), QStringLiteral("教学楼"));
    EXPECT_EQ(dxGcs[0]->GetPropAsInteger(fd->Fields().DxGc.Fys), 2);
    // The second part is one record per numbered element, its single project first: the
    // single project, unit, list, two bills with a feature and a work content each, two
    // lump-sum measures, a provisional sum and a day-work row.
    TSFRowItem* ext = dxGcs[0]->QueryAggObj(fd->Fields().DxGc.DxGcExtInfo);
    ASSERT_NE(ext, nullptr);
    // The first 1 is the record of the first part's own name. The rest belongs to the second part:
    // three for single project, unit and list, six for the bills, two measures, one provisional
    // sum and one day-work row, 14 in sum.
    EXPECT_EQ(ext->Count(), 1 + 1 + 1 + 1 + 2 * 3 + 2 + 1 + 1);

    // Priced by the host, with the bid's own overview, and written as the bid list.
    TPricingProjectBuilder b(*fd);
    ForEachLoadedRow(fd->QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == fd->Class(ClassId::Qd) && !Text(row, "Bh").isEmpty())
            b.Set(b.De(row, QStringLiteral("01-1-1-1"), {.Mc = QStringLiteral("人工")}), {{fd->Fields().De.Rgf, 40.0}});
    });
    TSFRowItem* lb = b.GcGkLb(9, QStringLiteral("投标信息"), QStringLiteral("说明"));
    for (const char* key : {"#Tbr", "#TbDlr", "#TbBzr", "#TbBzSj", "#XmJl", "#XmJlSfz", "#XmJlSjh", "#Gq", "#ZbZl"})
        b.Add(lb, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QString::fromUtf8(key)}});
    TZtbExportContext context;
    exchange_test::FixContext(context);
    const QString bid = PathOf(QStringLiteral("bid.tbqd"));
    ASSERT_TRUE(ZtbExportFiles(*fd, {bid, {exchange::zpkTb}, {}}, context, hint)) << hint.toStdString();
    // This hint would say that the records were not enough to write a part again, which would make
    // the comparisons below pointless.
    EXPECT_FALSE(hint.contains(QStringLiteral("拷贝信息不足"))) << hint.toStdString();

    // Tender and bid are read back into datasets of their own kind and compared there, so the test
    // does not depend on how the XML is laid out.
    auto zb = CreateZtbDataModule(exchange::zpkZb, TZtbWording::General);
    auto tb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::General);
    ReadInto(*zb, tender);
    ReadInto(*tb, bid);
    QSet<QString> tenderGuids;
    for (TSFRowItem* row : RowsOf(*zb, TZtbClass::XmTz))
        tenderGuids.insert(exchange_test::Text(*zb, row, TZtbField::XmTz_XhGuid));
    using C = TZtbClass;
    using F = TZtbField;
    const std::tuple<C, F, F> compared[] = {
        {C::DxGc, F::DxGc_DxGcXh, F::DxGc_XhGuid},
        {C::DwGc, F::DwGc_DwGcXh, F::DwGc_XhGuid},
        {C::ZyQd, F::ZyQd_QdXh, F::ZyQd_XhGuid},
        {C::QdxZm, F::QdxZm_QdxZmXh, F::QdxZm_XhGuid},
        {C::XmTz, F::XmTz_XmTzXh, F::XmTz_XhGuid},
        {C::GcNr, F::GcNr_GcNrXh, F::GcNr_XhGuid},
        {C::ZjCsZm, F::ZjCsZm_CsXh, F::ZjCsZm_XhGuid},
        {C::ZlJeMx, F::ZlJeMx_Xh, F::ZlJeMx_XhGuid},
        {C::JrgMx, F::JrgMx_Xh, F::JrgMx_XhGuid},
    };
    for (const auto& [cls, xh, guid] : compared) {
        const QStringList expected = Numbered(*zb, cls, xh, guid, tenderGuids);
        // Two empty lists would compare as equal, so the tender must have at least one row of the
        // class.
        EXPECT_FALSE(expected.isEmpty()) << XmlNameOf(*zb->Class(cls)).toStdString();
        EXPECT_EQ(Numbered(*tb, cls, xh, guid, tenderGuids), expected) << XmlNameOf(*zb->Class(cls)).toStdString();
    }
    QStringList names;
    // The suffixes dropped by the import are back, and the folded part stands in its old place
    // between the first part and 门卫.
    for (TSFRowItem* row : RowsOf(*tb, C::DxGc))
        names << exchange_test::Text(*tb, row, F::DxGc_DxGcMc);
    EXPECT_EQ(names, (QStringList {QStringLiteral("教学楼 -1"), QStringLiteral("教学楼 -2"), QStringLiteral("门卫")}));
}

TEST_F(ZtbImportTest, TenderMaterialsAreLinkedToTheSummaryRowsOfTheirBills)
{
    // A water-works tender: one bill and two provisional-price materials that name it.
    TTenderFile file;
    file.Water = true;
    file.Version = QStringLiteral("1.1(2024)");
    file.Vendor = QStringLiteral("其他厂商");
    file.DxGcs[0].ZyLb = QStringLiteral("水利工程-土方工程");
    file.DxGcs[0].Qds = {{QStringLiteral("SLA500101001"), QStringLiteral("混凝土浇筑"), 20}};
    // The GUID the generator gives the first bill. The materials refer to the bill by it, and it
    // serves below to find the bill in the project.
    const QString qdGuid = QStringLiteral("{6F1C2D3E-0004-4A5B-8C7D-000000001001}");
    // The first arg fills both places of %1 with the number; the call with three texts then fills
    // %2, %3 and %4 in one go. Material 2 thus gets the GUID {C2}.
    const auto material = [&](int n, const char* mc, const char* dj) {
        return QStringLiteral(
            "<材料暂估价明细><材料暂估价明细项序号 序号GUID=\"{C%1}\">%1</材料暂估价明细项序号>"
            "<材料暂估价明细项-名称>%2</材料暂估价明细项-名称><材料暂估价明细项-单位>t</材料暂估价明细项-单位>"
            "<材料暂估价明细项-单价>%3</材料暂估价明细项-单价><材料暂估价明细项-数量>1.5</材料暂估价明细项-数量>"
            "<对应清单项子目序号 序号GUID=\"%4\">1</对应清单项子目序号><项目清单编号>SLA500101001</项目清单编号>"
            "</材料暂估价明细>")
            .arg(n)
            .arg(QString::fromUtf8(mc), QString::fromLatin1(dj), qdGuid);
    };
    file.DxGcs[0].DwGcTail = QStringLiteral("<单位工程-其他项目><暂估价信息><材料暂估价>") + material(1, "钢筋", "4000")
        + material(2, "水泥", "0") + QStringLiteral("</材料暂估价></暂估价信息></单位工程-其他项目>");
    host->Templates = std::make_shared<TNoGcTemplates>();
    auto fd = NewProject(QStringLiteral("materials.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = 1}, &registry);
    AddImportOverview(*fd);
    QString hint;
    ASSERT_EQ(ImportZb(*fd, Write(QStringLiteral("materials.zbqd"), TenderXml(file)), &hint), QString());

    TSFRowItem* qd = nullptr;
    TSFRowItem* fl = nullptr;
    ForEachLoadedRow(fd->QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == fd->Class(ClassId::Qd) && Text(row, "Guid") == qdGuid)
            qd = row;
        // Other items may also exist outside a unit project, so the parent's class is checked
        // before the group of provisional materials is taken.
        if (row->SFClassDef() == fd->Class(ClassId::QtXm) && row->SFParent()
            && row->SFParent()->SFClassDef() == fd->Class(ClassId::DwGc))
            fl = fd->ZtbImp()->Ztb_GetClZgjFl(fd->ZtbImp()->Ztb_GetZgjXxFl(row));
    });
    ASSERT_NE(qd, nullptr);
    ASSERT_NE(fl, nullptr);
    ASSERT_EQ(fl->Count(), 2);
    for (int i = 0; i < fl->Count(); ++i) {
        TSFRowItem* cl = fl->GetChildren(i);
        SCOPED_TRACE(Text(cl, "Mc").toStdString());
        // The material row names the bill and the bill's summary row of its resource; that row
        // names the material row back.
        EXPECT_EQ(fd->sdFile().ObjectById(cl->GetPropAsInteger(cl->GetFieldByName(QStringLiteral("QdId")))), qd);
        // Rows refer to each other by stored ids, which have to be resolved through the file. The
        // checks go round in a circle: material to bill, material to summary row, and from there
        // back to the same material.
        TSFRowItem* hz = fd->sdFile().ObjectById(cl->GetPropAsInteger(cl->GetFieldByName(QStringLiteral("GljHzId"))));
        ASSERT_NE(hz, nullptr);
        EXPECT_EQ(hz->SFClassDef(), fd->Class(ClassId::GljHz));
        EXPECT_EQ(fd->sdFile().ObjectById(hz->GetPropAsInteger(hz->GetFieldByName(QStringLiteral("ClZgjMxId")))), cl);
        EXPECT_EQ(Text(hz, "Bh"), Text(cl, "Bh"));
        // The quantity written in the material's element arrives on the summary row.
        EXPECT_DOUBLE_EQ(hz->GetPropAsFloat(hz->GetFieldByName(QStringLiteral("ZbSl"))), 1.5);
    }

    // The bid list finds the provisional-price row of an owner-supplied material through the
    // link: its resource line keeps that row's identifier.
    {
        TPricingProjectBuilder b(*fd);
        // The bill gets its price after the import, and the links made then must still hold when
        // the export runs.
        b.Set(b.De(qd, QStringLiteral("01-1-1-1"), {.Mc = QStringLiteral("人工")}), {{fd->Fields().De.Rgf, 40.0}});
        TSFRowItem* lb = b.GcGkLb(9, QStringLiteral("投标信息"), QStringLiteral("说明"));
        for (const char* key : {"#Tbr", "#TbDlr", "#TbBzr", "#TbBzSj", "#XmJl", "#XmJlSfz", "#XmJlSjh", "#Gq", "#ZbZl"})
            b.Add(lb, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QString::fromUtf8(key)}});
    }
    TZtbExportContext context;
    exchange_test::FixContext(context);
    const QString bid = PathOf(QStringLiteral("materials.tbqd"));
    ASSERT_TRUE(ZtbExportFiles(*fd, {bid, {exchange::zpkTb}, {}}, context, hint)) << hint.toStdString();
    // A project of water-works version 1 writes its bid list in the older wording.
    auto tb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::Water2018);
    ReadInto(*tb, bid);
    QStringList lines;
    for (TSFRowItem* row : RowsOf(*tb, TZtbClass::ZyRcjMx))
        lines << exchange_test::Text(*tb, row, TZtbField::ZyRcjMx_RcjMc) + u' '
                + exchange_test::Text(*tb, row, TZtbField::ZyRcjMx_XhGuid);
    // 水泥 is the second material, the one with price 0. Its resource line must carry {C2}, the GUID
    // from the tender, which the export can get only by going from the summary row to the material
    // row.
    EXPECT_TRUE(lines.contains(QStringLiteral("水泥 {C2}"))) << lines.join(u',').toStdString();
}

} // namespace ztb_import_more

} // namespace ztb_import_test
