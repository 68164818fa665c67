// The upgrade of files by the version that last edited them, and the version stamps of create
// and save.
#include "file_imp_test_fixture.h"

#include "uAppVersion.h"
#include "uFakeFileSystem.h"

using file_schema::ClassId;

namespace {

// Builds small projects, stamps them by hand with an old version, runs the upgrade either directly
// through HandleUpgrade or by reopening the saved file, and checks what changed in the project
// tree. Stamps follow one rule throughout: SaveFile writes the running program's version, while
// sdFile().SaveToDatabase() keeps what SetVersions put there, so an old file has to be stamped by
// hand after any SaveFile. Later tests compare text dumps of a project before and after reopening,
// and check how references inside fee templates are renumbered.
struct FileUpgradeTest : FileImpTest {
    // Sets the root's last-edit version and, when given, the first version of its history.
    static void SetVersions(TFileDataHandler& fd, const QString& lastEdit, const QString& first = {})
    {
        TSFRowItem* root = fd.Root();
        Put(root, {{"LastEditVersion", lastEdit}});
        TSFRowItem* history = root->GetAggObj(fd.Fields().Root.HisVersions);
        // A new project already has a history row with the running version. Left in place, it
        // would count as the file's first version.
        history->ClearItems();
        // Tests for null, not for empty: a null `first` leaves the history without rows, while an
        // empty but non-null string would still add a row.
        if (!first.isNull())
            Put(history->Add(fd.Class(ClassId::Version)), {{"NewValue", first}});
    }
    static int HistoryCount(TFileDataHandler& fd)
    {
        TSFRowItem* history = fd.Root()->QueryAggObj(fd.Fields().Root.HisVersions);
        return history ? history->Count() : 0;
    }
    // The history must exist and hold row i, as nothing is checked here; callers assert
    // HistoryCount first.
    static TSFRowItem* History(TFileDataHandler& fd, int i)
    {
        return fd.Root()->QueryAggObj(fd.Fields().Root.HisVersions)->GetChildren(i);
    }
    // A bid file whose last attached tender file is "a.xml" with `xml`.
    static void AttachXml(TFileDataHandler& fd, const QByteArray& xml)
    {
        TPricingProjectBuilder b(fd);
        // The extension is in upper case, so the cases that expect a mark also show that a name
        // not spelt ".xml" is accepted.
        PutBlob(b.ZbFile(QStringLiteral("a.XML")), "Data", xml);
    }
    static QByteArray QtHyXml()
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><其他行业工程施工价格清单 版本=\"1\"/>").toUtf8();
    }
};

} // namespace

TEST_F(FileUpgradeTest, StepsRunByTheLastEditVersion)
{
    // A bill-mode tender file from a template group without a fee-template category and with
    // only the general overview category: step 2 fills GcMb, step 3 adds the two categories.
    struct Case {
        const char* version;
        bool gcMb;
        bool categories;
    };
    const Case cases[] = {
        {"", true, true},
        {"18.1.34.16", true, true},
        {"18.1.35.12", true, true},
        {"18.1.35.13", true, false},
        {"18.1.42.2", true, false},
        {"18.1.42.10", false, false},
        {"18.1.43", false, false},
        {"24.1.1.44", false, false},
        {"abc", false, false}, // not numeric: compared as text, newer than every threshold
        {"18.x.1", false, false}, // a text part is compared as text: "x" is newer than "1"
        {"18", true, true}, // equal as far as it goes: not newer
    };
    int n = 0;
    for (const Case& c : cases) {
        auto fd = Project(jgk13Qd, fwkZb, QStringLiteral("u%1.kys").arg(++n));
        TPricingProjectBuilder b(*fd);
        b.Group({{fd->Fields().QtGc.MbFl, QStringLiteral("上海2013清单")}});
        b.GcGkLb(1, QStringLiteral("工程概况"));
        SetVersions(*fd, QString::fromLatin1(c.version));
        fd->FileDataImp()->HandleUpgrade();
        EXPECT_EQ(Text(fd->QtGc(), "GcMb"), c.gcMb ? QStringLiteral("2013工程量清单") : QString()) << c.version;
        // The order is part of the check: category 3 comes before 2. The parentheses keep the
        // commas of the list from splitting the macro's arguments.
        EXPECT_EQ(CategoryLbs(*fd), c.categories ? (QList<int> {1, 3, 2}) : QList<int> {1}) << c.version;
        // A second run changes nothing.
        const QList<int> lbs = CategoryLbs(*fd);
        // Counted only where both categories are expected, because Category gives null for one
        // that is absent.
        const int items = c.categories ? Category(*fd, 2)->Count() + Category(*fd, 3)->Count() : 0;
        fd->FileDataImp()->HandleUpgrade();
        EXPECT_EQ(CategoryLbs(*fd), lbs) << c.version;
        if (c.categories) {
            // The list of categories alone would not show a second run adding the same items again
            // inside them.
            EXPECT_EQ(Category(*fd, 2)->Count() + Category(*fd, 3)->Count(), items) << c.version;
        }
    }
}

TEST_F(FileUpgradeTest, NormFilesOfAFewVersionsLoseAnEmptyTenderCategory)
{
    struct Case {
        const char* version;
        bool value;
        bool kept;
    };
    const Case cases[] = {
        {"18.1.34.16", false, true},
        {"18.1.34.17", false, false},
        {"18.1.34.20", false, false},
        {"18.1.34.20", true, true},
        {"18.1.34.24", false, false},
        {"18.1.34.25", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto fd = Project(jgk16De, fwkYs, QStringLiteral("n%1.kys").arg(++n));
        TPricingProjectBuilder b(*fd);
        b.GcGkLb(1, QStringLiteral("工程概况"));
        TSFRowItem* zb = b.GcGkLb(2, QStringLiteral("招标"));
        // The category does hold an item, so "empty" here means that no item has a value, not that
        // there are no items.
        TSFRowItem* item = b.Add(zb, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QStringLiteral("#ZbZbr")}});
        if (c.value)
            Put(item, {{"SValue", QStringLiteral("某单位")}});
        SetVersions(*fd, QString::fromLatin1(c.version));
        fd->FileDataImp()->HandleUpgrade();
        EXPECT_EQ(Category(*fd, 2) != nullptr, c.kept) << c.version << c.value;
    }
}

TEST_F(FileUpgradeTest, OtherIndustryBidFilesAreMarkedByTheirFirstVersion)
{
    struct Case {
        const char* lastEdit;
        const char* first; // null: no history
        QByteArray xml;
        TFileWorkKind kind;
        bool marked;
    };
    const QByteArray other = QStringLiteral("<?xml version=\"1.0\"?><上海市工程量清单电子文件/>").toUtf8();
    const Case cases[] = {
        {"24.1.1.44", "24.1.1.15", QtHyXml(), fwkTb, true},
        {"24.1.1.20", "24.1.1.11", QtHyXml(), fwkTb, true},
        {"24.1.1.44", "24.1.1.17", QtHyXml(), fwkTb, true},
        {"24.1.1.44", "24.1.1.10", QtHyXml(), fwkTb, false},
        {"24.1.1.44", "24.1.1.18", QtHyXml(), fwkTb, false},
        {"24.1.1.45", "24.1.1.15", QtHyXml(), fwkTb, false},
        {"24.1.1.44", nullptr, QtHyXml(), fwkTb, false},
        {"24.1.1.44", "24.1.1.15", QtHyXml(), fwkZb, false}, // a tender file
        {"24.1.1.44", "24.1.1.15", other, fwkTb, false},
        // A blob that does not parse: not other-industry, the project unchanged.
        {"24.1.1.44", "24.1.1.15", QtHyXml().left(60), fwkTb, false},
        {"24.1.1.44", "24.1.1.15", QByteArray("\xff\xfe<not xml", 10), fwkTb, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto fd = Project(jgk13Qd, c.kind, QStringLiteral("q%1.kys").arg(++n));
        AttachXml(*fd, c.xml);
        // A null `first` must become a null QString, not an empty one, or SetVersions would add a
        // history row with an empty version.
        SetVersions(*fd, QString::fromLatin1(c.lastEdit), c.first ? QString::fromLatin1(c.first) : QString());
        EXPECT_NO_THROW(fd->FileDataImp()->HandleUpgrade());
        EXPECT_EQ(Int(fd->QtGc(), "IsQtHy") != 0, c.marked) << n;
    }
}

TEST_F(FileUpgradeTest, GeneralItemBillsOfOldRoadWorksFilesGetTheirAmountAsFeeBase)
{
    // An old road-works bill file: bills of the general-items division "100" (one nested a level
    // down), of division "200", one with a fee base of its own and one without an amount. The
    // amounts stand as the old version stored them, with no fee base behind them.
    struct Bill {
        const char* bh;
        bool nested;
        const char* fbBh;
        double zj;
        const char* fyJs;
        bool written;
    };
    // Only the first two bills qualify. 102-1 shows that a fee base of one space counts as none
    // and that nesting below the division does not matter. The others each fail one condition: a
    // base of their own, an amount of 0, or another division.
    const Bill bills[] = {
        {"101-1", false, "100", 1234.5, "", true},
        {"102-1", true, "100", 80, " ", true},
        {"103-1", false, "100", 500, "300", false},
        {"104-1", false, "100", 0, "", false},
        {"201-1", false, "200", 900, "", false},
    };
    for (const char* version : {"18.1.35.9", "18.1.35.10"}) {
        SCOPED_TRACE(version);
        auto fd = Project(jgk18GlQd, fwkZb, QStringLiteral("g%1.kys").arg(QString::fromLatin1(version)));
        TPricingProjectBuilder b(*fd);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("道路"));
        TSFRowItem* d100 = b.Fb(dw, QStringLiteral("100"), QStringLiteral("总则"));
        TSFRowItem* nested = b.Fb(d100, QStringLiteral("100-1"), QStringLiteral("保险"));
        TSFRowItem* d200 = b.Fb(dw, QStringLiteral("200"), QStringLiteral("路基"));
        std::vector<TSFRowItem*> rows;
        for (const Bill& bill : bills) {
            // `nested` is tested first, so 102-1 goes under 100-1 although its fbBh names the
            // division itself.
            TSFRowItem* parent = bill.nested ? nested : QString::fromLatin1(bill.fbBh) == u"100" ? d100 : d200;
            TSFRowItem* qd = b.Qd(parent, QString::fromLatin1(bill.bh), {.Mc = QStringLiteral("清单"), .Dw = QStringLiteral("总额"), .Sl = 1});
            b.Set(qd, {{fd->Fields().Qd.Zj, bill.zj}, {fd->Fields().Qd.FyJs, QString::fromLatin1(bill.fyJs)}});
            rows.push_back(qd);
        }
        SetVersions(*fd, QString::fromLatin1(version));
        fd->FileDataImp()->HandleUpgrade();
        const bool upgraded = QString::fromLatin1(version) == u"18.1.35.9";
        for (size_t i = 0; i < rows.size(); ++i) {
            const Bill& bill = bills[i];
            SCOPED_TRACE(bill.bh);
            const bool written = upgraded && bill.written;
            EXPECT_EQ(Text(rows[i], "FyJs"), written ? QString::number(bill.zj) : QString::fromLatin1(bill.fyJs));
            EXPECT_EQ(Text(rows[i], "SlExpr"), written ? QStringLiteral("1") : QString());
            EXPECT_EQ(rows[i]->GetPropAsFloat(fd->Fields().Qd.FyFl), written ? 100 : 0);
            EXPECT_EQ(rows[i]->GetPropAsFloat(fd->Fields().Qd.ZhDj), written ? bill.zj : 0);
            EXPECT_EQ(rows[i]->GetPropAsFloat(fd->Fields().Qd.Sl), 1);
        }
    }
}

TEST_F(FileUpgradeTest, ANewFileCarriesItsVersionAndOneHistoryRow)
{
    const QString version = platform::AppVersion();
    // An empty version would equal a field that was never stamped, and the checks below would pass
    // without proving anything.
    ASSERT_FALSE(version.isEmpty());
    auto fd = Project();
    EXPECT_EQ(Text(fd->Root(), "CreateVersion"), version);
    EXPECT_EQ(Text(fd->Root(), "LastEditVersion"), version);
    ASSERT_EQ(HistoryCount(*fd), 1);
    EXPECT_EQ(Text(History(*fd, 0), "OrigValue"), QString());
    EXPECT_EQ(Text(History(*fd, 0), "NewValue"), version);
    EXPECT_TRUE(QDateTime::fromString(Text(History(*fd, 0), "SaveDateTime"), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                    .isValid());
    // This save is made by the same version that created the file, so it must not add a second
    // history row.
    const QString path = SaveAndClose(fd);
    auto reopened = Open(path, &registry);
    EXPECT_EQ(Text(reopened->Root(), "CreateVersion"), version);
    EXPECT_EQ(HistoryCount(*reopened), 1);
}

TEST_F(FileUpgradeTest, AnOldFileIsUpgradedOnOpenAndStampedOnSave)
{
    const QString version = platform::AppVersion();
    auto fd = Project();
    // The group name without a GcMb and the lone general category give two upgrade steps something
    // to do, so their results show whether the upgrade ran during opening.
    TPricingProjectBuilder(*fd).Group({{fd->Fields().QtGc.MbFl, QStringLiteral("上海2013清单")}});
    TPricingProjectBuilder(*fd).GcGkLb(1, QStringLiteral("工程概况"));
    SetVersions(*fd, QStringLiteral("18.1.34.16"), QStringLiteral("18.1.34.16"));
    const QString path = fd->sdFile().DatabaseName;
    // Saved as the old program left it: the stamp is put back by hand after the save stamped it.
    ASSERT_TRUE(fd->SaveFile());
    SetVersions(*fd, QStringLiteral("18.1.34.16"), QStringLiteral("18.1.34.16"));
    // SaveFile would stamp the running version again and the file would no longer look old.
    fd->sdFile().SaveToDatabase();
    fd.reset();

    auto opened = Open(path, &registry);
    // The upgrade read the old version before anything stamped it.
    EXPECT_EQ(Text(opened->QtGc(), "GcMb"), QStringLiteral("2013工程量清单"));
    EXPECT_EQ(CategoryLbs(*opened), (QList<int> {1, 3, 2}));
    // Upgrading on open changes the data but not the stamp; the version moves on only with the
    // next SaveFile.
    EXPECT_EQ(Text(opened->Root(), "LastEditVersion"), QStringLiteral("18.1.34.16"));
    ASSERT_TRUE(opened->SaveFile());
    EXPECT_EQ(Text(opened->Root(), "LastEditVersion"), version);
    ASSERT_EQ(HistoryCount(*opened), 2);
    EXPECT_EQ(Text(History(*opened, 1), "OrigValue"), QStringLiteral("18.1.34.16"));
    EXPECT_EQ(Text(History(*opened, 1), "NewValue"), version);
    // The stamp already equals the running version, so another save adds no row.
    ASSERT_TRUE(opened->SaveFile());
    EXPECT_EQ(HistoryCount(*opened), 2);
    opened.reset();
    EXPECT_EQ(HistoryCount(*Open(path, &registry)), 2);
}

TEST_F(FileUpgradeTest, AFailedSaveLeavesTheOldFileAndItsStamp)
{
    platform::FakeFileSystem fs;
    // Declared before the handler, so the fake file system is still in place when the handler is
    // destroyed.
    platform::ScopedFileSystem scope {fs};
    fs.makeDirectories(QStringLiteral("/prj"));
    TFileDataHandlerParams params = Params(QStringLiteral("/prj/a.kys"), &registry);
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {});
    SetVersions(*fd, QStringLiteral("18.1.34.16"), QStringLiteral("18.1.34.16"));
    fd->sdFile().SaveToDatabase();
    // The good content is written and copied before the fault is set, so there is a complete old
    // file to compare with after the failed save.
    const QByteArray old = *fs.content(QStringLiteral("/prj/a.kys"));

    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    EXPECT_FALSE(fd->SaveFile());
    EXPECT_EQ(*fs.content(QStringLiteral("/prj/a.kys")), old);
    fs.recoverFromCrash();
    // The file is read again through a new handler, so the checks see the stamp on disk and not
    // whatever the failed save left in memory.
    fd.reset();
    TFileDataHandlerParams reopen = Params(QStringLiteral("/prj/a.kys"), &registry);
    reopen.InMemory = true;
    auto opened = TFileDataHandler::Create(reopen);
    EXPECT_EQ(Text(opened->Root(), "LastEditVersion"), QStringLiteral("18.1.34.16"));
    EXPECT_EQ(HistoryCount(*opened), 1);
}

namespace {

// The project tree below the group, one line per row with its stored values sorted by name;
// identities, storage addresses and times are left out.
void DumpTree(TSFRowItem* parent, QStringList& out, const QString& indent)
{
    static const QStringList skipped {QStringLiteral("Guid"), QStringLiteral("Xh"), QStringLiteral("StoreAddr"),
        QStringLiteral("Id"), QStringLiteral("CreateTime"), QStringLiteral("LastEditTime")};
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* row = parent->GetChildren(i);
        TSFClass* cls = row->SFClassDef();
        QStringList values;
        for (int f = 0; f < cls->Count(); ++f) {
            auto* field = static_cast<TSFRowField*>(cls->Fields(f));
            if (field->FieldType() == sftAggField || field->FieldType() == sftBlob || skipped.contains(field->FieldName()))
                continue;
            const QString text = row->GetPropAsString(field);
            // An unset value and a plain "0" are both dropped, so a recalculation that stores 0
            // where nothing stood makes no difference.
            if (!text.isEmpty() && text != QStringLiteral("0"))
                values << field->FieldName() + u'=' + text;
        }
        // Sorting keeps the text independent of the order in which the class declares its fields.
        values.sort();
        out << indent + cls->DefName() + u' ' + values.join(u' ');
        DumpTree(row, out, indent + QStringLiteral("  "));
    }
}

// The group row itself is not printed, only what lies below it. The closing line break belongs to
// the text that the golden file must match.
QString DumpProject(TFileDataHandler& fd)
{
    QStringList out;
    DumpTree(fd.QtGc(), out, {});
    return out.join(u'\n') + u'\n';
}

} // namespace

TEST_F(FileUpgradeTest, ANewProjectFromTemplatesSurvivesSaveReopenAndRecalculation)
{
    host->Templates = templates;
    templates->KeyOf = [](const TGcTemplateSelector& s) { return QStringLiteral("K%1").arg(s.QdKind); };
    auto fd = Project(jgk13Qd, fwkZb, QStringLiteral("golden.kys"));
    IFileDataImp& imp = *fd->FileDataImp();
    imp.InitFileOptions();
    TSFRowItem* dx = imp.NewDxGc(fd->QtGc(), -1, ztbTj, dgkTj, dgkUnknown);
    ASSERT_NE(dx, nullptr);
    ASSERT_NE(imp.NewDwGcOf(dx, dgkTj, dgkTj, ztbTj, QStringLiteral("建筑工程"), false, -1), nullptr);
    ASSERT_NE(imp.NewDwGcOf(dx, dgkAz, dgkAz, ztbAz, {}, false, -1), nullptr);
    ASSERT_NE(imp.NewDxGc(dx, -1, ztbSzTj, dgkSz, dgkUnknown), nullptr);
    // Pending tasks are run before each of the two dumps, so both show the settled state.
    fd->sdFile().ProcessTasks();
    const QString before = DumpProject(*fd);
    const QString path = SaveAndClose(fd);

    auto reopened = Open(path, &registry);
    reopened->FileDataImp()->RecalcAllDwGc();
    reopened->sdFile().ProcessTasks();
    const QString after = DumpProject(*reopened);
    // The dump after reopening and recalculating must equal the one before saving, which catches
    // values lost in the file as well as stored values that a recalculation would change. The
    // golden text then catches a change that affects both dumps alike.
    EXPECT_EQ(after.toStdString(), before.toStdString());
    QFile golden(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/biz/file_new_project_golden.txt"));
    // Without the golden text the test fails and prints the current tree.
    if (!golden.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no golden text; the tree is:\n" << after.toStdString();
        return;
    }
    EXPECT_EQ(after.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

// ---- fee templates the upgrade itself loads

#include "uDwGcDataImp.h"

namespace file_upgrade_templates {

// The unit-project object of a road-works file whose general-chapter templates come from the
// library: a template numbered over the whole tree, as the program writes templates now.
class TLoadingDwGcImp final : public TDwGcDataImp {
public:
    using TDwGcDataImp::TDwGcDataImp;
    bool LoadGlZzFyMb(TSFRowItem* dwGcRow) override
    {
        TPricingProjectBuilder b(FFileData);
        AddNumberedTemplate(b, dwGcRow, QStringLiteral("L1"), QStringLiteral("R4"));
        return true;
    }
    // A template A, B(b1), C, D whose last item reads `dExpr`.
    static TSFRowItem* AddNumberedTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& bh, const QString& dExpr)
    {
        TSFRowItem* mb = b.FyMbb(gc, bh, bh);
        b.FyXm(mb, QStringLiteral("A"), QStringLiteral("E1"));
        TSFRowItem* parent = b.FyXm(mb, QStringLiteral("B"), QStringLiteral("RZ"));
        b.FyXm(parent, QStringLiteral("b1"), QStringLiteral("E2"));
        b.FyXm(mb, QStringLiteral("C"), QStringLiteral("R1"));
        b.FyXm(mb, QStringLiteral("D"), dExpr);
        return mb;
    }
};

struct UpgradeTemplatesTest : FileUpgradeTest {
    // A member of the fixture, so it outlives the handlers that the test creates with its address.
    TFileDataImpRegistry loading = MakeLoading();
    static TFileDataImpRegistry MakeLoading()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        // Registered after the standard objects, so that it takes the DwGc slot from the one
        // installed there.
        r.Register<TFileDataSlot::DwGc>([](TFileDataHandler& fd) { return std::make_shared<TLoadingDwGcImp>(fd); });
        return r;
    }
    static QString LastExpr(TFileDataHandler& fd, const QString& bh)
    {
        TSFRowItem* dw = fd.QtGc()->GetChildren(0)->GetChildren(0);
        TSFRowItem* list = dw->QueryAggObj(fd.Fields().DwGc.FyMb);
        for (int i = 0; list && i < list->Count(); ++i)
            if (Text(list->GetChildren(i), "Mc") == bh)
                return Text(list->GetChildren(i)->GetChildren(list->GetChildren(i)->Count() - 1), "Bds");
        return QStringLiteral("<none>");
    }
};

} // namespace file_upgrade_templates

using namespace file_upgrade_templates;

// An old road-works file's own template is renumbered over the whole tree; the template the
// upgrade loads from the library is numbered so already and keeps its references.
TEST_F(UpgradeTemplatesTest, TemplatesLoadedByTheUpgradeAreNotRenumbered)
{
    auto fd = NewProject(QStringLiteral("old_gl.kys"), {.JjGf = jgk18GlQd, .WorkKind = fwkZb}, &loading);
    {
        TPricingProjectBuilder b(*fd);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("道路"), {.Kind = int(dgkGl), .QdKind = int(dgkGl)});
        // The file's own template numbers its top-level items: R3 is C.
        TLoadingDwGcImp::AddNumberedTemplate(b, dw, QStringLiteral("F1"), QStringLiteral("R3"));
    }
    const QString path = fd->sdFile().DatabaseName;
    ASSERT_TRUE(fd->SaveFile());
    // Both values are set after SaveFile, which would replace the version, and are then written
    // with SaveToDatabase.
    SetVersions(*fd, QStringLiteral("18.1.36.4"), QStringLiteral("18.1.36.4"));
    Put(fd->Root(), {{"VersionSubId", QStringLiteral("300")}});
    ASSERT_EQ(fd->sdFile().SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    fd.reset();

    auto opened = Open(path, &loading);
    EXPECT_EQ(LastExpr(*opened, QStringLiteral("F1")), QStringLiteral("R4")); // C counted over the tree
    // Had this template been renumbered too, its R4 would have been taken as the fourth top-level
    // item, D, and turned into R5.
    EXPECT_EQ(LastExpr(*opened, QStringLiteral("L1")), QStringLiteral("R4")); // as loaded
}
