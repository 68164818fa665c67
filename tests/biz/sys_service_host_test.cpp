// The program's system service over the shipped configuration data: its answers against a
// golden list, the unit table, the project templates, and damaged or missing data files.
#include "file_datahandle_test_helpers.h"
#include "uGljGsLbData.h"
#include "uSysServiceHost.h"
#include "uTestPathService.h"
#include "uUserDataHandle.h"
#include "uTextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The macro must expand to a string literal, since it is joined with the path at compile time. The
// shipped files are therefore read from the source tree, whatever the working directory of the
// test run.
const QString kShippedConfig = QStringLiteral(TENVORA_SOURCE_DIR "/data/Config");

QString HostFactorText(IUnitConverter& units, const QString& from, const QString& to)
{
    // The start value -1 never reaches the text: a refused pair reads "none". Twelve significant
    // digits keep binary rounding noise out of the golden text.
    double factor = -1;
    return units.GetFactor(from, to, factor) ? QString::number(factor, 'g', 12) : QStringLiteral("none");
}

// Every answer of the host over the shipped data, one line each.
QStringList HostAnswers(TSysServiceHost& host)
{
    // The order and wording of these lines are part of the golden file, which is compared as one
    // text. A question added, moved or reworded here needs the same change there.
    QStringList lines;
    IUnitConverter& units = *host.GetDwConverter();
    // The pairs cover multiples of one unit, both directions, differing letter case, units of
    // different kinds, a unit with itself and an empty unit.
    const std::pair<const char*, const char*> pairs[] = {{"m2", "10m2"}, {"10m2", "m2"}, {"m2", "100m2"},
        {"100m2", "10m2"}, {"t", "kg"}, {"KG", "t"}, {"10t", "kg"}, {"km", "m"}, {"m3", "l"}, {"亩", "m2"},
        {"m", "m2"}, {"个", "kg"}, {"t", "t"}, {"", "m"}};
    for (const auto& [from, to] : pairs)
        lines << QStringLiteral("factor %1>%2 %3")
                     .arg(QString::fromUtf8(from), QString::fromUtf8(to),
                         HostFactorText(units, QString::fromUtf8(from), QString::fromUtf8(to)));
    for (const char* unit : {"t", "kg", "m3", "100m3", "个", "km"}) {
        int decimals = -1;
        const bool fixed = units.GetFixedDecimals(QString::fromUtf8(unit), decimals);
        lines << QStringLiteral("decimals %1 %2")
                     .arg(QString::fromUtf8(unit), fixed ? QString::number(decimals) : "none");
    }
    // The last code has blanks around it, so the golden line also fixes how padding is treated.
    // The bool answer prints as 1 or 0.
    for (const char* code : {"011702001", "011702032", "010101001", " 011702005 "})
        lines << QStringLiteral("formwork %1 %2")
                     .arg(QString::fromUtf8(code))
                     .arg(host.GetFormworkCodes()->IsFormworkCode(QString::fromUtf8(code)));
    lines << QStringLiteral("bjsm %1").arg(host.GetBjSmDict()->Descriptions().join(u','));
    lines << QStringLiteral("bjsm 甲供材料 %1").arg(host.GetBjSmDict()->MarkOf(QStringLiteral("甲供材料")));
    lines << QStringLiteral("invalid %1").arg(host.InvalidChars());
    IGcTemplates& t = *host.GetGcTemplates();
    const std::tuple<TJjGfKind, int, const char*> selectors[]
        = {{jgk13Qd, 1, ""}, {jgk13Qd, 2, ""}, {jgk13Qd, 16, ""}, {jgk18GlQd, 0, ""}, {jgk2kDe, 0, ""}};
    for (const auto& [jjGf, ztbZy, gcLx] : selectors) {
        TGcTemplateSelector s;
        s.JjGf = jjGf;
        s.ZtbZy = ztbZy;
        s.GcLx = QString::fromUtf8(gcLx);
        lines << QStringLiteral("key %1/%2 %3").arg(int(jjGf)).arg(ztbZy).arg(t.GetTemplateKey(s));
    }
    const file_schema::TFields& fs = t.GetTemplateData()->Fields();
    // Single-project and unit-project keys go through the same lookup. "Nope" has no rows, so its
    // line ends after the key.
    for (const char* key : {"Jz13", "JzZs13", "DefaultDx_2", "DefaultDx_3", "Nope"}) {
        QStringList names;
        // The name field depends on the row's class. A single project also lists its unit projects
        // after slashes, so one holding a single unit project reads like "单项工程/建筑工程".
        for (TSFRowItem* row : t.GetTemplateRows(QString::fromUtf8(key))) {
            QString name
                = row->GetPropAsString(row->ClassDef()->DefName() == u"DxGc" ? fs.DxGc.Mc : fs.DwGc.Mc);
            if (row->ClassDef()->DefName() == u"DxGc")
                for (int i = 0; i < row->Count(); ++i)
                    name += u'/' + row->GetChildren(i)->GetPropAsString(fs.DwGc.Mc);
            names << name;
        }
        lines << QStringLiteral("rows %1 %2").arg(QString::fromUtf8(key), names.join(u','));
    }
    for (TJjGfKind jjGf : {jgk13Qd, jgk18GlQd, jgk16De}) {
        // The handler is held for the whole pass because the rows read below belong to its file. A
        // template without a root row gives no aggregate, and its line then ends after the
        // standard's number.
        auto gcGk = host.GetGcGkTemplate(jjGf);
        QStringList ids;
        TSFRowItem* agg = gcGk->sdFile().SFRoot()
            ? static_cast<TFileDataHandler*>(gcGk.get())->QtGc()->QueryAggObj(gcGk->Fields().QtGc.GcGk)
            : nullptr;
        for (int i = 0; agg && i < agg->Count(); ++i) {
            TSFRowItem* lb = agg->GetChildren(i);
            QString text = QString::number(lb->GetPropAsInteger(gcGk->Fields().GcGkLb.Lb)) + u':';
            // Each group reads as its number, a colon and its item ids run together, so a changed
            // order of items shows up as well as a missing one.
            for (int j = 0; j < lb->Count(); ++j)
                text += lb->GetChildren(j)->GetPropAsString(gcGk->Fields().GcGkXm.Id);
            ids << text;
        }
        lines << QStringLiteral("gcgk %1 %2").arg(int(jjGf)).arg(ids.join(u' '));
    }
    lines << QStringLiteral("hints %1").arg(host.Hints().size());
    return lines;
}

TEST(SysServiceHost, AnswersOverTheShippedDataMatchTheGoldenList)
{
    TSysServiceHost host(kShippedConfig);
    const QStringList golden
        = ReadTextLines(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/biz/sys_service_host_golden.txt"));
    // Both lists are joined before comparing, so a failure is reported as a line-by-line
    // difference of the whole text.
    const QStringList answers = HostAnswers(host);
    EXPECT_EQ(answers.join(u'\n').toStdString(), golden.join(u'\n').toStdString());
}

TEST(SysServiceHost, UnitTableConvertsBothWaysAndKnowsFixedDecimals)
{
    TUnitTable units;
    // Only t>kg is registered. The reverse has to be derived as 1 / 1000 = 0.001, and the area
    // pairs below need no entry because only their leading numbers differ.
    units.AddFactor(QStringLiteral("t"), QStringLiteral("kg"), 1000);
    units.AddFixedDecimals(QStringLiteral("t"), 3);
    struct TCase {
        const char* from;
        const char* to;
        bool known;
        double factor;
    };
    // A leading number scales the base factor: from-number / to-number * base. "10m2" to "100m2"
    // is 10 / 100 = 0.1, and "100kg" to "t" is 100 * 0.001 = 0.1. Blanks and letter case do not
    // matter. The 7 in the unknown pairs is the caller's start value, not a factor.
    const TCase cases[] = {
        {"m2", "10m2", true, 0.1},
        {"10m2", "m2", true, 10},
        {"m2", "100m2", true, 0.01},
        {"100m2", "m2", true, 100},
        {"10m2", "100m2", true, 0.1},
        {"t", "kg", true, 1000},
        {"kg", "t", true, 0.001},
        {" T ", "KG", true, 1000},
        {"100kg", "t", true, 0.1},
        {"m", "kg", false, 7},
        {"kg", "", false, 7},
    };
    for (const TCase& c : cases) {
        // Starting at 7 shows that a refused pair leaves the caller's variable untouched; callers
        // such as ConvertLines rely on this for their default.
        double factor = 7;
        EXPECT_EQ(units.GetFactor(QString::fromUtf8(c.from), QString::fromUtf8(c.to), factor), c.known)
            << c.from << ">" << c.to;
        EXPECT_NEAR(factor, c.factor, 1e-12) << c.from << ">" << c.to;
        EXPECT_EQ(units.IsConvertible(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.known);
    }
    // CanConvert, the converter's older form, multiplies the caller's factor.
    double factor = 2;
    // The caller's 2 times the factor 1000 gives 2000, whereas GetFactor overwrites the variable.
    EXPECT_TRUE(units.CanConvert(nullptr, QStringLiteral("t"), QStringLiteral("kg"), factor));
    EXPECT_DOUBLE_EQ(factor, 2000);
    int decimals = -1;
    // The leading number is ignored here: "10t" takes the 3 decimals registered for "t".
    EXPECT_TRUE(units.GetFixedDecimals(QStringLiteral("10t"), decimals));
    EXPECT_EQ(decimals, 3);
    // Reset so that a write by the failing lookup would be noticed.
    decimals = -1;
    EXPECT_FALSE(units.GetFixedDecimals(QStringLiteral("kg"), decimals));
    EXPECT_EQ(decimals, -1);
}

struct SysServiceHostProject : PricingProjectTest { };

TEST_F(SysServiceHostProject, TemplatesCreateAKeysUnitProjectsUnderAParentAtAnIndex)
{
    TSysServiceHost sys(kShippedConfig);
    IGcTemplates& t = *sys.GetGcTemplates();
    auto fileData = NewProject();
    TFileDataHandler& fd = *fileData;
    const auto& fs = fd.Fields();
    TSFRowItem* dxGc = AddRow(fd, fd.QtGc(), ClassId::DxGc, {{fs.DxGc.Mc, QStringLiteral("一号楼")}});
    AddRow(fd, dxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("甲")}});
    AddRow(fd, dxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("乙")}});

    // The single project starts as 甲, 乙. Two unit projects inserted at index 1 give 甲, 建筑工程, 装饰工程,
    // 乙, and the next call with index 99 appends 安装工程. The three calls after it return 0 and must
    // leave this list unchanged.
    EXPECT_EQ(t.CreateDwGcs(QStringLiteral("JzZs13"), dxGc, 1), 2);
    EXPECT_EQ(t.CreateDwGcs(QStringLiteral("Az13"), dxGc, 99), 1); // past the end: at the end
    EXPECT_EQ(t.CreateDwGcs(QStringLiteral("Nope"), dxGc, 0), 0);
    EXPECT_EQ(t.CreateDwGcs(QStringLiteral("DefaultDx_2"), dxGc, 0), 0); // not a unit-project key
    EXPECT_EQ(
        t.CreateDwGcs(QStringLiteral("Jz13"), fd.QtGc(), 0), 0); // unit projects go under a single project
    QStringList names;
    for (int i = 0; i < dxGc->Count(); ++i) {
        names << dxGc->GetChildren(i)->GetPropAsString(fs.DwGc.Mc);
        // The key only serves to find the template row, so a copy in a project must not carry it.
        EXPECT_TRUE(dxGc->GetChildren(i)->GetPropAsString(fs.DwGc.Key).isEmpty());
    }
    EXPECT_EQ(names, QStringList({"甲", "建筑工程", "装饰工程", "乙", "安装工程"}));
    // The copies carry the template's content.
    EXPECT_EQ(dxGc->GetChildren(1)->Count(), 1);

    // The default single project: the row of "DefaultDx_%d" with 2, cloned into the group.
    TdmlFileData* data = t.GetTemplateData();
    ASSERT_NE(data, nullptr);
    // value(0) gives null for an empty list, so a missing template fails the check below instead
    // of reading out of range.
    TSFRowItem* source = t.GetTemplateRows(QStringLiteral("DefaultDx_%1").arg(2)).value(0);
    ASSERT_NE(source, nullptr);
    // The source row belongs to the template data and the clone to the project's file, so the
    // clone has to bring its child row along. Index 0 puts it ahead of 一号楼.
    TSFRowItem* clone = t.CloneGcRow(fd.QtGc(), source, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(fd.QtGc()->IndexOfItem(clone), 0);
    EXPECT_EQ(clone->GetPropAsString(fs.DxGc.Mc), QStringLiteral("单项工程"));
    EXPECT_TRUE(clone->GetPropAsString(fs.DxGc.Key).isEmpty());
    ASSERT_EQ(clone->Count(), 1);
    EXPECT_EQ(clone->GetChildren(0)->GetPropAsString(fs.DwGc.Mc), QStringLiteral("建筑工程"));
    EXPECT_TRUE(t.GetTemplateRows(QStringLiteral("Nope")).isEmpty());
    EXPECT_EQ(t.CloneGcRow(dxGc, source, 0), nullptr); // a single project under a single project

    // The default overview file opens as a project of its own.
    const QString file = t.GetDefaultGcGkFile(QStringLiteral("上海2013清单"));
    ASSERT_FALSE(file.isEmpty());
    auto overview = Open(file);
    ASSERT_NE(overview, nullptr);
    TSFRowItem* gcGk = overview->QtGc()->QueryAggObj(overview->Fields().QtGc.GcGk);
    ASSERT_NE(gcGk, nullptr);
    EXPECT_EQ(gcGk->Count(), 3);
    EXPECT_TRUE(t.GetDefaultGcGkFile(QStringLiteral("无此定额库")).isEmpty());
}

// A scratch configuration folder holding copies of the shipped files.
struct SysServiceHostData : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        // QFile::copy does not overwrite, so an existing copy is removed first. This lets a test
        // call SetUp again to restore all shipped files; on the first call there is nothing to
        // remove.
        for (const QString& name : QDir(kShippedConfig).entryList(QDir::Files)) {
            QFile::remove(dir.filePath(name));
            ASSERT_TRUE(QFile::copy(kShippedConfig + u'/' + name, dir.filePath(name)));
        }
    }
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile::remove(dir.filePath(name));
        QFile file(dir.filePath(name));
        // A failed assertion leaves only this function, not the calling test. The file is closed
        // on return, so a host built afterwards reads all the bytes.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(SysServiceHostData, AMissingFileLeavesItsRulesOffWithAHintNamingIt)
{
    // Two files of different kinds are removed, and the hints are expected in this order. The
    // count of 2 also shows that the remaining files raise no hint.
    QFile::remove(dir.filePath(sys_config::kInvalidCharList));
    QFile::remove(dir.filePath(QStringLiteral("GcGk_18GlQd.txt")));
    TSysServiceHost host(dir.path());
    EXPECT_TRUE(host.InvalidChars().isEmpty());
    ASSERT_EQ(host.Hints().size(), 2);
    EXPECT_TRUE(host.Hints()[0].contains(sys_config::kInvalidCharList)) << host.Hints()[0].toStdString();
    EXPECT_TRUE(host.Hints()[1].contains(QStringLiteral("GcGk_18GlQd.txt"))) << host.Hints()[1].toStdString();
    EXPECT_EQ(host.GetGcGkTemplate(jgk18GlQd), nullptr);
    EXPECT_TRUE(host.GetGcTemplates()->GetDefaultGcGkFile(QStringLiteral("2018全国公路清单")).isEmpty());
    EXPECT_NE(host.GetGcGkTemplate(jgk13Qd), nullptr);
    // The path is put together without checking that the file exists: this one was removed above.
    EXPECT_EQ(
        host.GetConfigFileName(sys_config::kInvalidCharList), dir.filePath(sys_config::kInvalidCharList));

    // Without a configuration folder the rule objects are null, but the unit converter is still
    // there. It knows no pair and leaves the caller's 5 as it was.
    TSysServiceHost empty(QString {});
    EXPECT_EQ(empty.GetFormworkCodes(), nullptr);
    EXPECT_EQ(empty.GetGcTemplates(), nullptr);
    EXPECT_TRUE(empty.GetConfigFileName(sys_config::kInvalidCharList).isEmpty());
    double factor = 5;
    EXPECT_FALSE(empty.GetDwConverter()->GetFactor(QStringLiteral("t"), QStringLiteral("kg"), factor));
    EXPECT_EQ(factor, 5);
}

TEST_F(SysServiceHostData, ADamagedOrOversizedFileIsRefusedNamingIt)
{
    struct TCase {
        QString file;
        QByteArray bytes;
    };
    // The mark declares the bytes as UTF-8. The code page test below writes its file without one.
    const QByteArray bom("\xEF\xBB\xBF");
    // Each case breaks one rule, among them: a factor must be a number and not zero, a pair needs
    // its ">", decimals are not negative, keys are unique and limited in length, a single project
    // names only defined unit projects, and an overview file may not lie outside the folder. The
    // last three overview cases have a field too few, a 9 in the second field and a word in the
    // third. The final file is one byte over the size limit.
    const TCase cases[] = {
        {sys_config::kUnitTable, bom + "[Factors]\r\nt>kg=abc\r\n"},
        {sys_config::kUnitTable, bom + "[Factors]\r\nt>kg=0\r\n"},
        {sys_config::kUnitTable, bom + "[Factors]\r\ntkg=1000\r\n"},
        {sys_config::kUnitTable, bom + "[Decimals]\r\nt=-1\r\n"},
        {sys_config::kUnitTable, bom + "[Factors\r\n"},
        {sys_config::kBjSmDict, bom + "主材\r\n"},
        {sys_config::kGcTemplates, bom + "[Select]\r\n2|*|*=Jz13\r\n"},
        {sys_config::kGcTemplates, bom + "[Dw]\r\nA=甲\r\nA=乙\r\n"},
        {sys_config::kGcTemplates, bom + "[Dx]\r\nD=单项|NoSuchKey\r\n"},
        {sys_config::kGcTemplates, bom + "[Dw]\r\nAVeryLongTemplateKey=甲\r\n"},
        {sys_config::kGcTemplates, bom + "[GcGk]\r\n上海2013清单=../outside.txt\r\n"},
        {QStringLiteral("GcGk_13Qd.txt"), bom + "#GcMc=工程名称\r\n"},
        {QStringLiteral("GcGk_13Qd.txt"), bom + "[1|" + QString(70, u'名').toUtf8() + "]\r\n"},
        {QStringLiteral("GcGk_13Qd.txt"), bom + "[2|招标]\r\n#ZbZbr=招标人|1|0|100\r\n"},
        {QStringLiteral("GcGk_13Qd.txt"), bom + "[2|招标]\r\n#ZbZbr=招标人|9|0|0|100\r\n"},
        {QStringLiteral("GcGk_13Qd.txt"), bom + "[2|招标]\r\n#ZbZbr=招标人|1|是|0|100\r\n"},
        {sys_config::kFormworkCodes, QByteArray(int(sys_config::kMaxConfigFileBytes) + 1, '1')},
    };
    for (const TCase& c : cases) {
        // Restores every file, so only this case's file is damaged. Otherwise the host could stop
        // at the damage of an earlier case and name the wrong file.
        SetUp();
        Write(c.file, c.bytes);
        try {
            // The files are read in the constructor, so the refusal has to come from here and no
            // host exists afterwards.
            TSysServiceHost host(dir.path());
            ADD_FAILURE() << c.file.toStdString() << ": accepted " << c.bytes.left(60).toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("文件不可识别或已损坏！")))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(c.file)) << e.Message().toStdString();
        }
    }
}

TEST_F(SysServiceHostData, ADataFileInTheChineseCodePageReads)
{
    // These bytes are not valid UTF-8 and carry no byte order mark, so the reader has to recognise
    // the code page itself. The file replaces the whole dictionary, which is why exactly one
    // description is expected.
    Write(sys_config::kBjSmDict, QByteArray("\xD6\xF7\xB2\xC4=ZC\r\n")); // "主材=ZC" in GB18030
    TSysServiceHost host(dir.path());
    EXPECT_EQ(host.GetBjSmDict()->Descriptions(), QStringList {QStringLiteral("主材")});
    EXPECT_EQ(host.GetBjSmDict()->MarkOf(QStringLiteral("主材")), QStringLiteral("ZC"));
}

// A conversion scenario run through the system service interface: quantities of bill lines
// converted to the unit a material is priced in, factor 1 where the host knows none.
QList<double> ConvertLines(ISysService& sys)
{
    QList<double> result;
    const std::tuple<double, const char*, const char*> lines[]
        = {{2.5, "t", "kg"}, {1200, "kg", "t"}, {3, "100m2", "m2"}, {4, "个", "kg"}};
    auto units = sys.GetDwConverter();
    for (const auto& [quantity, from, to] : lines) {
        // Set anew for each line, because GetFactor leaves it alone for an unknown pair: 4 个 stays
        // 4, while 2.5 t becomes 2.5 * 1000 = 2500.
        double factor = 1;
        if (units)
            units->GetFactor(QString::fromUtf8(from), QString::fromUtf8(to), factor);
        result << quantity * factor;
    }
    return result;
}

TEST(SysServiceHostScenario, TheProgramAndTheFixtureHostAgree)
{
    TSysServiceHost program(kShippedConfig);
    TPricingTestHost fixture;
    // There is an entry for each direction converted by the scenario except 个>kg, so its fourth
    // line tests that both hosts fall back alike.
    fixture.UnitFactors = {
        {QStringLiteral("t>kg"), 1000}, {QStringLiteral("kg>t"), 0.001}, {QStringLiteral("100m2>m2"), 100}};
    const QList<double> expected {2500, 1.2, 300, 4};
    const QList<double> got = ConvertLines(program);
    // This compares the doubles exactly, so both hosts must arrive at the same factors bit for
    // bit. Only the comparison with the written values below allows a tolerance.
    EXPECT_EQ(got, ConvertLines(fixture));
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-9);
}

} // namespace

TEST_F(SysServiceHostData, ServesTheUserLibraryAndTheAttributionStoreItIsGiven)
{
    auto paths = std::make_shared<TTestPathService>(dir.filePath(QStringLiteral("paths")));
    TSysServiceHost host(dir.path(), paths);
    // Both stay null until a library is opened or a store is set; the host makes neither by
    // itself.
    EXPECT_EQ(host.GetUserLib(), nullptr);
    EXPECT_EQ(host.GetGljGsLbData(), nullptr);

    // A new writable library, saved; then opened read-only through a copy in the private
    // temporary folder.
    const QString userFile = dir.filePath(QStringLiteral("用户库.usr"));
    std::shared_ptr<TUserDataHandler> user = host.OpenUserLib(userFile, false);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(host.GetUserLib(), user);
    // The save has to come before the read-only opening, which copies the file from disk.
    ASSERT_TRUE(user->SaveData());
    // The library opened last becomes the one the host serves, while the first handler stays alive
    // through its own pointer.
    std::shared_ptr<TUserDataHandler> copy = host.OpenUserLib(userFile, true);
    EXPECT_EQ(host.GetUserLib(), copy);
    EXPECT_TRUE(copy->TempFileName().startsWith(paths->ComputeTempPath()->GetFullName())) << copy->TempFileName().toStdString();

    // A damaged library is served rebuilt, its bytes kept in the dated backup beside it.
    Write(QStringLiteral("bad.usr"), QByteArray("not a database at all"));
    std::shared_ptr<TUserDataHandler> rebuilt = host.OpenUserLib(dir.filePath(QStringLiteral("bad.usr")), false);
    EXPECT_EQ(host.GetUserLib(), rebuilt);
    // The pattern needs a blank after "bad", so it matches the backup but not the rebuilt bad.usr
    // itself.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("bad *.usr")}, QDir::Files).size(), 1);

    auto store = std::make_shared<TdmGljGsLbData>();
    host.SetGljGsLbData(store);
    EXPECT_EQ(host.GetGljGsLbData(), store);
}
