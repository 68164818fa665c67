// The pricing layer's walk with bad input: hostile exchange files through the import entry
// point, a save killed mid-write, a disk that fills during an export, fee expressions that divide
// by zero or refer to themselves, and libraries missing from the program data. Each one gives a
// clear message in the system's words, loses nothing of the project, and the project can be
// edited, recalculated and saved afterwards.
#include "../support/uForwardingFileSystem.h"
#include "biz/file_datahandle_test_helpers.h"
#include "exchange_test_helpers.h"
#include "ztb_export_helpers.h"
#include "ztb_import_test_helpers.h"

#include "uCalcDiagnostics.h"
#include "uCalcRegistry.h"
#include "uExchangeData.h"
#include "uFileData.h"
#include "uFileDataHelperForZtb.h"
#include "uIntf_FileDataImps.h"
#include "uMachineIds.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Golden.h"
#include "uPricingProjectBuilder_ProjectFees.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uSFDataSet.h"
#include "uSysServiceHost.h"
#include "uZipFile.h"
#include "uZtbData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace acceptance_bad_input {

using namespace exchange;
using namespace exchange_test;

// The calculation engine, installed for the life of a test.
struct TEngine {
    TEngine() { InstallCalcEngine(); }
    ~TEngine() { ReleaseCalcEngine(); }
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;
};

// Every row of the project below the dataset's root, aggregates included, one line a row with
// the values of its fields in name order (empty and zero values left out): two projects print
// alike when they hold the same data. The root's utility rows, which an opened file carries and
// a new one does not yet, and aggregates that hold nothing, which a save leaves out, are not
// printed.
void DumpRows(TSFRowItem* row, const QString& indent, QStringList& out, bool aggregate = false)
{
    TSFClass* cls = row->SFClassDef();
    if (cls->DefName() == QStringLiteral("Utility"))
        return;
    QStringList values;
    std::vector<TSFRowItem*> aggregates;
    for (int i = 0; i < cls->Count(); ++i) {
        auto* field = static_cast<TSFRowField*>(cls->Fields(i));
        // Fields of another module (the settlement fields of summary rows) cannot be read.
        if (field->FieldName() == QStringLiteral("StoreAddr") || field->FieldType() == sftBlob || !field->Active())
            continue;
        if (field->FieldType() == sftAggField) {
            if (TSFRowItem* agg = row->QueryAggObj(field))
                aggregates.push_back(agg);
            continue;
        }
        const QString text = row->GetPropAsString(field);
        if (!text.isEmpty() && text != QStringLiteral("0"))
            values << field->FieldName() + u'=' + text;
    }
    if (aggregate && values.isEmpty() && aggregates.empty() && row->Count() == 0)
        return;
    values.sort();
    out << indent + cls->DefName() + u' ' + values.join(u' ');
    for (TSFRowItem* agg : aggregates)
        DumpRows(agg, indent + QStringLiteral("| "), out, true);
    for (int i = 0; i < row->Count(); ++i)
        DumpRows(row->GetChildren(i), indent + QStringLiteral("  "), out);
}

QString DumpProject(TFileDataHandler& fd)
{
    QStringList out;
    DumpRows(fd.sdFile().SFRoot(), {}, out);
    return out.join(u'\n');
}

// The rows of `id` below `row`, depth first.
void CollectRows(TFileDataHandler& fd, TSFRowItem* row, ClassId id, std::vector<TSFRowItem*>& out)
{
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (child->SFClassDef() == fd.Class(id))
            out.push_back(child);
        CollectRows(fd, child, id, out);
    }
}

std::vector<TSFRowItem*> RowsOf(TFileDataHandler& fd, ClassId id)
{
    std::vector<TSFRowItem*> rows;
    CollectRows(fd, fd.QtGc(), id, rows);
    return rows;
}

// The text an operation raises; empty when it raises nothing.
QString ErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& e) {
        return ExceptionText(e);
    }
    return {};
}

// The shared fixture: a bid project imported from a tender list, priced (every bill gets a norm
// with a labour price), recalculated and saved. The temporary folder of the program is one of
// the test's own, so that what an import leaves there can be seen.
struct BadInputWalk : PricingProjectTest {
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    TEngine engine;
    TFileDataImpRegistry registry = ImportRegistry();
    platform::FakeMachineIds ids;
    std::optional<platform::ScopedMachineIds> scopedIds;
    const QString tender = FixturePath(QStringLiteral("import/tender_two_units.zbqd"));

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        ids.processor = QStringLiteral("BFEBFBFF000906EA");
        ids.disk = QStringLiteral("S3Z2NB0K");
        ids.network = QStringLiteral("00-1A-2B-3C-4D-5E");
        scopedIds.emplace(ids);
        host->Templates = std::make_shared<TBidGcTemplates>();
    }
    void TearDown() override
    {
        scopedIds.reset();
        if (oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    }

    QString PrivateTmp() const { return QDir(tmp.path()).filePath(QStringLiteral("tenvora-%1").arg(::getuid())); }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = PathOf(name);
        WriteBytes(path, bytes);
        return path;
    }

    // A new bid project with the overview items an import fills.
    std::unique_ptr<TFileDataHandler> BidProject(const QString& name, int qdGf = 0)
    {
        auto fd = NewProject(name, {.JjGf = jgk13Qd, .WorkKind = fwkTb, .QdGf = qdGf}, &registry);
        AddImportOverview(*fd);
        return fd;
    }

    // The walk's project: the tender imported, every bill priced by a norm, recalculated, saved.
    std::unique_ptr<TFileDataHandler> PricedProject(const QString& name = QStringLiteral("walk.kys"), int extraBills = 0)
    {
        auto fd = BidProject(name);
        QString hint;
        EXPECT_TRUE(fd->ZtbImp()->Ztb_Import(tender, nullptr, hint)) << hint.toStdString();
        TPricingProjectBuilder b(*fd);
        Price(b, *fd, extraBills);
        TSFRowItem* lb = b.GcGkLb(9, QStringLiteral("投标信息"), QStringLiteral("说明"));
        for (const char* key : {"#Tbr", "#TbDlr", "#TbBzr", "#TbBzSj", "#XmJl", "#XmJlSfz", "#XmJlSjh", "#Gq", "#ZbZl"})
            b.Add(lb, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QString::fromUtf8(key)}});
        Recalculate(*fd);
        EXPECT_TRUE(fd->SaveFile());
        return fd;
    }

    // Prices every bill: a norm of a labour and a material line, the bill's fee template (direct
    // cost, management fee and profit, tax, total), and a template at each project level that
    // carries the totals up to the bid total.
    // With `extraBills`, each unit's first division gets that many more priced bills.
    static void Price(TPricingProjectBuilder& b, TFileDataHandler& fd, int extraBills = 0)
    {
        const file_schema::TFields& f = fd.Fields();
        int n = 0;
        for (TSFRowItem* dw : RowsOf(fd, ClassId::DwGc)) {
            ++n;
            AddLevelTemplate(b, dw, QStringLiteral("DW%1").arg(n),
                {{"fbfx", "分部分项工程费", "E10"}, {"sj", "税金", "R1*F1"}, {"hj", "合计", "R1+R2"}}, {{"F1", 0.09}});
            TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("QD%1").arg(n), QStringLiteral("清单取费"),
                QStringLiteral("default"), {{"F1", 0.10}, {"F2", 0.09}});
            for (const auto& [bh, bds] : {std::pair {"zjf", "E1"}, std::pair {"gl", "R1*F1"},
                     std::pair {"sj", "(R1+R2)*F2"}, std::pair {"hj", "R1+R2+R3"}})
                b.Set(b.FyXm(mb, QString::fromLatin1(bh), QString::fromLatin1(bds)), {{f.FyXm.Bh, QString::fromLatin1(bh)}});
            std::vector<TSFRowItem*> bills;
            CollectRows(fd, dw, ClassId::Qd, bills);
            std::vector<TSFRowItem*> divisions;
            CollectRows(fd, dw, ClassId::Fb, divisions);
            for (int i = 0; i < extraBills && !divisions.empty(); ++i)
                bills.push_back(b.Qd(divisions.front(), QStringLiteral("010101%1").arg(100000 + i),
                    {.Mc = QStringLiteral("加项%1").arg(i + 1), .Dw = QStringLiteral("m2"), .Sl = 10.0 + i}));
            for (TSFRowItem* qd : bills) {
                if (qd->GetPropAsString(f.Qd.Bh).isEmpty())
                    continue;
                UseFeeTemplate(b, qd, mb);
                TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1-1"), {.Kind = int(dgkTj), .Mc = QStringLiteral("人工平整"), .Sl = 1});
                b.Set(de, {{f.De.Dw, QStringLiteral("m2")}, {f.De.SlExpr, QStringLiteral("1")}, {f.De.TzSl, 1.0}});
                AddPricedFxGlj(b, de, QStringLiteral("R1"), int(dgkRg), 112.5, 0.0537, QStringLiteral("工日"));
                AddPricedFxGlj(b, de, QStringLiteral("M1"), int(dgkCl), 33.33, 1.0235, QStringLiteral("kg"));
            }
        }
        for (TSFRowItem* dx : RowsOf(fd, ClassId::DxGc))
            AddLevelTemplate(b, dx, QStringLiteral("DX"), {{"hj", "合计", "E99"}});
        AddLevelTemplate(b, fd.QtGc(), QStringLiteral("QT"), {{"hj", "合计", "E99"}});
        AddGcVariableItems(b);
    }

    // A full recalculation from the project root, run to quiescence.
    static void Recalculate(TFileDataHandler& fd)
    {
        TSFDataSet& ds = fd.sdFile();
        ds.Tasks().SetDisableTask(false);
        ds.Tasks().DispatchCalc(fd.QtGc(), 0, ctcDefault);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
    }

    static double TbZj(TFileDataHandler& fd) { return fd.QtGc()->GetPropAsFloat(fd.Fields().QtGc.TbZj); }

    // The bid road's import; answers the raised text, empty when the import ran.
    static QString ImportError(TFileDataHandler& fd, const QString& path, QString* hint = nullptr)
    {
        QString h;
        const QString error = ErrorOf([&] { fd.ZtbImp()->Ztb_Import(path, nullptr, h); });
        if (hint)
            *hint = h;
        return error;
    }

    // The project still works: a user's edit of a resource content raises the bid total, the
    // save succeeds and the reopened file holds the edit.
    void ExpectUsable(std::unique_ptr<TFileDataHandler>& fd, const char* label)
    {
        SCOPED_TRACE(label);
        TSFDataSet& ds = fd->sdFile();
        ASSERT_FALSE(ds.Tasks().DisableTask()) << "calculation tasks left held off";
        std::vector<TSFRowItem*> lines = RowsOf(*fd, ClassId::FxGlj);
        ASSERT_FALSE(lines.empty());
        TSFRowItem* line = lines.front();
        TSFRowItem* qd = line->SFParent()->SFParent();
        const double before = TbZj(*fd);
        const double hl = line->GetPropAsFloat(fd->Fields().FxGlj.Hl) + 0.5;
        ASSERT_TRUE(ds.Edit(line));
        line->SetPropAsFloat(fd->Fields().FxGlj.Hl, hl);
        line->SetPropAsFloat(fd->Fields().FxGlj.TzHl, hl);
        ASSERT_EQ(ds.Post(), 0);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
        const double after = TbZj(*fd);
        EXPECT_GT(after, before) << "the edit reached the bid total";
        EXPECT_GT(qd->GetPropAsFloat(fd->Fields().Qd.Zj), 0);
        const QString dump = DumpProject(*fd);
        const QString path = fd->sdFile().DatabaseName;
        ASSERT_TRUE(fd->SaveFile());
        fd.reset();
        fd = Open(path, &registry);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(TbZj(*fd), after);
        EXPECT_EQ(DumpProject(*fd), dump);
    }
};

// ---- hostile exchange files

// A hostile document type and the project name a file carrying it imports under.
struct TEntityCase {
    const char* Label;
    QByteArray DocType;
    QByteArray Name;
};

// A document type whose lol0 is "lol" and each lol<i> ten lol<i-1>: lol9 would be a billion
// of them.
QByteArray LaughsDocType()
{
    QByteArray laughs = "<!DOCTYPE 上海市工程量清单电子文件 [<!ENTITY lol0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        const QByteArray inner = "&lol" + QByteArray::number(i - 1) + ";";
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"" + inner.repeated(10) + "\">";
    }
    return laughs + "]>";
}

// The nested expansion, an external entity naming `secretUrl`, with `parameterEntity` an external
// parameter entity, and an external document type.
std::vector<TEntityCase> EntityCases(const QByteArray& secretUrl, bool parameterEntity)
{
    std::vector<TEntityCase> cases = {
        {"billion laughs", LaughsDocType(), "&lol9;"},
        {"external entity", "<!DOCTYPE 上海市工程量清单电子文件 [<!ENTITY xxe SYSTEM \"" + secretUrl + "\">]>", "&xxe;"},
    };
    if (parameterEntity)
        cases.push_back({"external parameter entity",
            "<!DOCTYPE 上海市工程量清单电子文件 [<!ENTITY % p SYSTEM \"" + secretUrl + "\"> %p;]>", "滨江路小学扩建工程"});
    cases.push_back(
        {"external document type", "<!DOCTYPE 上海市工程量清单电子文件 SYSTEM \"" + secretUrl + "\">", "滨江路小学扩建工程"});
    return cases;
}

// A tender list with a document type before its document element and `name` as the project's
// name.
QByteArray WithDocType(const QByteArray& tender, const QByteArray& docType, const QByteArray& name)
{
    QByteArray bytes = tender;
    const qsizetype root = bytes.indexOf("<上海市工程量清单电子文件");
    bytes.insert(root, docType + "\n");
    bytes.replace("<工程名称>滨江路小学扩建工程</工程名称>", "<工程名称>" + name + "</工程名称>");
    return bytes;
}

// A file with a hostile document type imported as the plain one: the project bears the name
// as written, nothing else differs from `expected`, and the secret was never read.
void ExpectImportedAsPlain(TFileDataHandler& fd, const TEntityCase& c, const QString& expected)
{
    const QString name = QString::fromUtf8(c.Name);
    EXPECT_EQ(OverviewValue(fd, QStringLiteral("#GcMc")), name);
    QString imported = DumpImportedProject(fd);
    imported.replace(name, QStringLiteral("滨江路小学扩建工程"));
    EXPECT_EQ(imported, expected);
    EXPECT_FALSE(DumpProject(fd).contains(QStringLiteral("TOP-SECRET"))) << "the secret was read";
}

// Files refused while reading: the project is left as it was (also on disk), nothing is left in
// the temporary folder, calculation runs again, and the project can be edited and saved.
TEST_F(BadInputWalk, HostileFilesAreRefusedAndTheProjectCarriesOn)
{
    auto fd = PricedProject();
    const QString projectPath = fd->sdFile().DatabaseName;
    const QByteArray plain = FileBytes(tender);

    // Enciphered with another key than the project's.
    TExchangeSettings otherKey = dynamic_cast<TFileDataHelperForZtb&>(*fd->ZtbImp()).Settings();
    otherKey.CipherKey[0] ^= 0x5A;
    const QString enciphered = PathOf(QStringLiteral("other_key.zbqd"));
    {
        auto module = CreateZtbDataModule(zpkZb, TZtbWording::General);
        module->ApplySettings(otherKey);
        ReadInto(*module, tender);
        WriteFrom(*module, enciphered, true);
    }
    QByteArray v2016 = plain;
    v2016.replace("版本号=\"1.2(2023)\"", "版本号=\"1.1(2016)\"");
    QByteArray v99 = plain;
    v99.replace("版本号=\"1.2(2023)\"", "版本号=\"9.9(2099)\"");
    QByteArray bidKind = plain;
    bidKind.replace("文件类型=\"ZBQD\"", "文件类型=\"TBQD\"");
    QByteArray noKind = plain;
    noKind.replace(" 文件类型=\"ZBQD\"", "");
    const QByteArray noXml = QByteArrayLiteral("PK\x03\x04 this is no archive");

    struct Case {
        const char* Label;
        QString Path;
        QString Error; // the whole text raised, or its start when `Prefix`
        bool Prefix = false;
    };
    const QString read = QStringLiteral("Xml文件读取错误！\r");
    const Case cases[] = {
        {"wrong cipher key", enciphered, read, true},
        {"water-works file for a general project", FixturePath(QStringLiteral("water_tbqd_2024.tbqd")),
            read + QStringLiteral("无法识别的元素或属性名称: 上海市水利工程量清单电子文件"), true},
        {"version 1.1(2016)", Write(QStringLiteral("v2016.zbqd"), v2016),
            QStringLiteral("错误的Xml文件类型或版本！\r\r2023年10月份起，启用新的工程量清单文件版本1.2(2023)")},
        {"unknown version", Write(QStringLiteral("v99.zbqd"), v99), QStringLiteral("错误的Xml文件类型或版本！")},
        {"a bid list on the bid road", Write(QStringLiteral("bid.zbqd"), bidKind),
            QStringLiteral("错误的Xml文件类型或版本！")},
        {"no file kind", Write(QStringLiteral("nokind.zbqd"), noKind), QStringLiteral("文件信息不完整！")},
        {"an archive that is none", Write(QStringLiteral("broken.zip"), noXml), QStringLiteral("无效的压缩文件！")},
        // A plain file that does not read is deciphered and read again: both refusals are named.
        {"truncated", Write(QStringLiteral("cut.zbqd"), plain.left(plain.size() / 2)),
            read + QStringLiteral("XML 文件不完整！（第"), true},
        {"missing file", PathOf(QStringLiteral("nowhere.zbqd")), read, true},
    };
    const QString dump = DumpProject(*fd);
    const double total = TbZj(*fd);
    const QByteArray saved = FileBytes(projectPath);
    const QStringList tmpEntries = FolderEntries(PrivateTmp());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        QString hint = QStringLiteral("stale");
        const QString error = ImportError(*fd, c.Path, &hint);
        if (c.Prefix)
            EXPECT_TRUE(error.startsWith(c.Error) && error.size() > c.Error.size()) << error.toStdString();
        else
            EXPECT_EQ(error, c.Error);
        EXPECT_TRUE(hint.isEmpty()) << hint.toStdString();
        EXPECT_EQ(DumpProject(*fd), dump);
        EXPECT_EQ(TbZj(*fd), total);
        EXPECT_FALSE(fd->sdFile().Tasks().DisableTask());
        EXPECT_EQ(FileBytes(projectPath), saved);
        EXPECT_EQ(FolderEntries(PrivateTmp()), tmpEntries);
    }
    ExpectUsable(fd, "after the refusals");

    // The same enciphered file reads with its own key: the refusal was the key's.
    auto other = BidProject(QStringLiteral("other.kys"));
    dynamic_cast<TFileDataHelperForZtb&>(*other->ZtbImp()).SetSettings(otherKey);
    EXPECT_EQ(ImportError(*other, enciphered), QString());
    EXPECT_EQ(RowsOf(*other, ClassId::DwGc).size(), 2u);
}

// A general file read for a water-works project is refused naming its document element.
TEST_F(BadInputWalk, AGeneralFileIsRefusedByAWaterWorksProject)
{
    auto water = BidProject(QStringLiteral("water.kys"), 3);
    const QString dump = DumpProject(*water);
    // The plain read's refusal first, then the deciphered read's.
    EXPECT_EQ(ImportError(*water, tender),
        QStringLiteral("Xml文件读取错误！\r无法识别的元素或属性名称: 上海市工程量清单电子文件（第138字节）\r不可识别的招投标文件！"));
    EXPECT_EQ(DumpProject(*water), dump);
    EXPECT_FALSE(water->sdFile().Tasks().DisableTask());
}

// Entities are never expanded and never fetched: a nested expansion stays one reference, an
// external entity (a file on this machine, or a document type of its own) is never read. The
// file imports as the plain tender does, its name the reference as written.
TEST_F(BadInputWalk, EntitiesAreNeitherExpandedNorFetched)
{
    const QByteArray plain = FileBytes(tender);
    const QString secret = Write(QStringLiteral("secret.txt"), "TOP-SECRET-7d1f");
    const QByteArray secretUrl = "file://" + QFile::encodeName(secret);
    const std::vector<TEntityCase> cases = EntityCases(secretUrl, true);
    auto reference = BidProject(QStringLiteral("reference.kys"));
    ASSERT_EQ(ImportError(*reference, tender), QString());
    const QString expected = DumpImportedProject(*reference);
    int n = 0;
    for (const TEntityCase& c : cases) {
        SCOPED_TRACE(c.Label);
        auto fd = BidProject(QStringLiteral("entities%1.kys").arg(++n));
        const QString path = Write(QStringLiteral("entities%1.zbqd").arg(n), WithDocType(plain, c.DocType, c.Name));
        ASSERT_EQ(ImportError(*fd, path), QString());
        ExpectImportedAsPlain(*fd, c, expected);
    }
}

// Entry names that climb out of a folder or name one elsewhere choose the content only: the
// file imports, and nothing is written under the name.
TEST_F(BadInputWalk, ArchiveEntryNamesNeverBecomePaths)
{
    const QByteArray plain = FileBytes(tender);
    QTemporaryDir outside;
    const QString absolute = outside.filePath(QStringLiteral("absolute.zbqd"));
    struct Case {
        const char* Label;
        QString Entry;
        QString Landing; // where a careless extraction would have put it
    };
    const QString work = PrivateTmp();
    const Case cases[] = {
        {"climbing", QStringLiteral("../../climbed.zbqd"), QDir(work).filePath(QStringLiteral("../../climbed.zbqd"))},
        {"absolute", absolute, absolute},
        {"backslashes", QStringLiteral("..\\..\\back.zbqd"), QDir(work).filePath(QStringLiteral("../../back.zbqd"))},
        {"inside the bill folder", QStringLiteral("工程量清单/../../../inside.zbqd"),
            QDir(work).filePath(QStringLiteral("../../inside.zbqd"))},
    };
    auto reference = BidProject(QStringLiteral("reference.kys"));
    ASSERT_EQ(ImportError(*reference, tender), QString());
    const QString expected = DumpImportedProject(*reference);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const QString zipPath = PathOf(QStringLiteral("names%1.zip").arg(++n));
        {
            TZipFile zip(zipPath);
            zip.Add(c.Entry, plain);
            zip.Commit();
        }
        auto fd = BidProject(QStringLiteral("names%1.kys").arg(n));
        const QStringList around = FolderEntries(dir.path());
        const QStringList tmpEntries = FolderEntries(work);
        ASSERT_EQ(ImportError(*fd, zipPath), QString());
        EXPECT_EQ(DumpImportedProject(*fd), expected);
        EXPECT_FALSE(QFile::exists(c.Landing)) << c.Landing.toStdString();
        EXPECT_EQ(FolderEntries(dir.path()), around);
        EXPECT_EQ(FolderEntries(work), tmpEntries);
        EXPECT_TRUE(FolderEntries(outside.path()).isEmpty());
    }
}

// Writes `size` bytes to `path` in pieces: `head`, then `filler` repeated and blanks for what
// is left, then `tail`. No image of the whole file is held.
void WriteLargeFile(const QString& path, const QByteArray& head, const QByteArray& filler, const QByteArray& tail, int64_t size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(head), head.size());
    QByteArray block;
    while (block.size() < (1 << 20))
        block += filler;
    int64_t left = size - head.size() - tail.size();
    while (left >= filler.size()) {
        const int64_t n = std::min<int64_t>(left, block.size()) / filler.size() * filler.size();
        ASSERT_EQ(file.write(block.constData(), n), n);
        left -= n;
    }
    const QByteArray blanks(left, ' ');
    ASSERT_EQ(file.write(blanks), blanks.size());
    ASSERT_EQ(file.write(tail), tail.size());
}

// Files far beyond any tender's size: an archive whose entry says it is past the size cap is
// refused before it is read, one that claims less is refused at its start; a 200 MB file of
// nothing readable is refused at its start; a 200 MB tender (its bulk comments) imports as the
// small one does. The files are made in the test and removed after it.
TEST_F(BadInputWalk, OversizedFilesStopAtTheirBounds)
{
    auto fd = PricedProject();
    const QString dump = DumpProject(*fd);
    const QStringList tmpEntries = FolderEntries(PrivateTmp());
    const int64_t cap = TExchangeSettings::DefaultMaxFileSize;

    // A sparse file of zeros, deflated by the archive to a few hundred kilobytes.
    QTemporaryDir big;
    const QString zeros = big.filePath(QStringLiteral("zeros.zbqd"));
    {
        QFile file(zeros);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(cap + (8 << 20)));
    }
    const QString bomb = big.filePath(QStringLiteral("bomb.zip"));
    {
        TZipFile zip(bomb);
        zip.AddFile(QStringLiteral("工程量清单/a.zbqd"), zeros);
        zip.Commit();
    }
    QFile::remove(zeros);
    ASSERT_LT(QFileInfo(bomb).size(), 4 << 20);
    EXPECT_EQ(ImportError(*fd, bomb), QStringLiteral("Xml文件读取错误！\r文件大小超过允许的512 MB！"));
    // The same archive claiming its entry is 4 KB: read from the archive, its start is no XML
    // and deciphers to none.
    QByteArray lying = FileBytes(bomb);
    const auto claim = [&](qsizetype at) {
        ASSERT_GT(at, 0);
        qToLittleEndian<quint32>(4096, lying.data() + at);
    };
    claim(lying.indexOf(QByteArrayLiteral("PK\x03\x04")) + 22);
    claim(lying.indexOf(QByteArrayLiteral("PK\x01\x02")) + 24);
    const QString liar = big.filePath(QStringLiteral("liar.zip"));
    WriteBytes(liar, lying);
    lying.clear();
    QFile::remove(bomb);
    EXPECT_EQ(ImportError(*fd, liar),
        QStringLiteral("Xml文件读取错误！\r不可识别的招投标文件！\r密钥错误或文件已损坏！"));
    QFile::remove(liar);

    // 200 MB of zero bytes: not plain, and its deciphered start is no XML.
    const int64_t size = int64_t(200) << 20;
    const QString garbage = big.filePath(QStringLiteral("garbage.zbqd"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    EXPECT_TRUE(ImportError(*fd, garbage).startsWith(QStringLiteral("Xml文件读取错误！\r")));
    QFile::remove(garbage);
    EXPECT_EQ(DumpProject(*fd), dump);
    EXPECT_EQ(FolderEntries(PrivateTmp()), tmpEntries);
    ExpectUsable(fd, "after the oversized files");

    // A 200 MB tender: the plain file with comments after its document element's start.
    const QByteArray plain = FileBytes(tender);
    const qsizetype cut = plain.indexOf("<正文>");
    const QString large = big.filePath(QStringLiteral("large.zbqd"));
    WriteLargeFile(large, plain.left(cut), QByteArray("<!--") + QByteArray(1000, 'x') + "-->\n", plain.mid(cut), size);
    ASSERT_EQ(QFileInfo(large).size(), size);
    auto reference = BidProject(QStringLiteral("reference.kys"));
    ASSERT_EQ(ImportError(*reference, tender), QString());
    auto target = BidProject(QStringLiteral("large.kys"));
    ASSERT_EQ(ImportError(*target, large), QString());
    QFile::remove(large);
    EXPECT_EQ(DumpImportedProject(*target), DumpImportedProject(*reference));
}

// ---- writes that stop half way

// The real file system, with a hook on every write to a file below `Folder` (the temporary file
// of an atomic save included): the hook may fail the write or stop the process.
class TWatchedFileSystem final : public ForwardingFileSystem {
public:
    // Called before `count` bytes are written; `written` bytes went to watched files before.
    std::function<void(int64_t written, int64_t count)> OnWrite;
    QString Folder;

    std::unique_ptr<platform::IFile> open(const QString& path, platform::OpenMode mode) override
    {
        return Wrap(ForwardingFileSystem::open(path, mode), path);
    }
    std::unique_ptr<platform::IFile> openTemporary(const QString& folder) override
    {
        return Wrap(ForwardingFileSystem::openTemporary(folder), folder + QStringLiteral("/"));
    }

private:
    class TFile final : public platform::IFile {
    public:
        TFile(TWatchedFileSystem& fs, std::unique_ptr<platform::IFile> inner)
            : FFs(fs)
            , FInner(std::move(inner))
        {
        }
        int64_t readAt(int64_t pos, void* buffer, int64_t count) override { return FInner->readAt(pos, buffer, count); }
        int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) override
        {
            if (FFs.OnWrite)
                FFs.OnWrite(FFs.FWritten, count);
            const int64_t written = FInner->writeSomeAt(pos, buffer, count);
            FFs.FWritten += written;
            return written;
        }
        int64_t size() override { return FInner->size(); }
        void resize(int64_t newSize) override { FInner->resize(newSize); }
        void flush() override { FInner->flush(); }
        void sync() override { FInner->sync(); }
        QString path() const override { return FInner->path(); }

    private:
        TWatchedFileSystem& FFs;
        std::unique_ptr<platform::IFile> FInner;
    };

    std::unique_ptr<platform::IFile> Wrap(std::unique_ptr<platform::IFile> file, const QString& path)
    {
        if (Folder.isEmpty() || !path.startsWith(Folder + u'/'))
            return file;
        return std::make_unique<TFile>(*this, std::move(file));
    }

    int64_t FWritten = 0;
};

// A save killed from outside while it writes: a child process opens the last saved project,
// changes every bill and saves; once a given share of the new image has gone to disk it says so
// through a pipe and waits, and the parent kills it with SIGKILL. The file left is the last
// saved project, whole, and it carries on as any project does.
TEST_F(BadInputWalk, ASaveKilledMidWriteLeavesTheLastSavedProject)
{
    auto fd = PricedProject(QStringLiteral("big.kys"), 20);
    ASSERT_EQ(RowsOf(*fd, ClassId::Qd).size(), 42u);
    ASSERT_GT(TbZj(*fd), 0);
    const QString path = fd->sdFile().DatabaseName;
    const QString dump = DumpProject(*fd);
    fd.reset();
    const QByteArray saved = FileBytes(path);
    ASSERT_GT(saved.size(), 100000) << saved.size();

    // The child's save: stops after `share` of the previous image's size has been written.
    const auto killedSave = [&](double share) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            int code = 3;
            try {
                TWatchedFileSystem fs;
                fs.Folder = dir.path();
                platform::ScopedFileSystem scope(fs);
                auto child = Open(path, &registry);
                TPricingProjectBuilder b(*child);
                for (TSFRowItem* qd : RowsOf(*child, ClassId::Qd))
                    b.Set(qd, {{child->Fields().Qd.Mc, QStringLiteral("改过的清单")}});
                const int64_t stop = int64_t(double(saved.size()) * share);
                fs.OnWrite = [&](int64_t written, int64_t count) {
                    if (written + count < stop)
                        return;
                    const char byte = 1;
                    if (::write(ready[1], &byte, 1) == 1)
                        for (;;)
                            ::pause();
                };
                code = child->SaveFile() ? 0 : 1;
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool stopped = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (stopped)
            ::kill(pid, SIGKILL);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(stopped) << "the save ended before the kill point, status " << status;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    };

    for (double share : {0.05, 0.95}) {
        SCOPED_TRACE(share);
        killedSave(share);
        EXPECT_EQ(FileBytes(path), saved);
        auto reopened = Open(path, &registry);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(DumpProject(*reopened), dump);
    }
    auto reopened = Open(path, &registry);
    ExpectUsable(reopened, "after the killed saves");
    // The next save took away what the killed ones left beside the file.
    EXPECT_EQ(FolderEntries(dir.path()).filter(QStringLiteral(".tmp")), QStringList {});
}

// A disk that fills while the bid list is written: the export fails with the disk's reason, the
// file exported before stays byte for byte, nothing is left beside it, and once there is room
// the same export succeeds. The kernel's own limit on a file's size (in a child process) ends
// the same way.
TEST_F(BadInputWalk, AFullDiskDuringExportKeepsThePreviousFile)
{
    auto fd = PricedProject();
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("bid.tbqd"));
    QString hint;
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Export(target, TZtbExportKinds {zpkTb}, hint)) << hint.toStdString();
    const QByteArray previous = FileBytes(target);
    ASSERT_GT(previous.size(), 4096);

    // A change that the next export carries.
    {
        TPricingProjectBuilder b(*fd);
        b.Set(RowsOf(*fd, ClassId::Qd).front(), {{fd->Fields().Qd.Mc, QStringLiteral("改过的清单")}});
    }
    Recalculate(*fd);

    struct Case {
        const char* Label;
        int64_t Room; // bytes that fit
    };
    for (const Case& c : {Case {"no room at all", 0}, Case {"room for a part", 3000}}) {
        SCOPED_TRACE(c.Label);
        TWatchedFileSystem fs;
        fs.Folder = out.path();
        fs.OnWrite = [&](int64_t written, int64_t count) {
            if (written + count > c.Room)
                throw platform::FileSystemError(QStringLiteral("write failed: No space left on device"), ENOSPC, target);
        };
        platform::ScopedFileSystem scope(fs);
        const QString error = ErrorOf([&] { fd->ZtbImp()->Ztb_Export(target, TZtbExportKinds {zpkTb}, hint); });
        EXPECT_EQ(error, QStringLiteral("无法写入文件 %1：磁盘空间不足").arg(target));
        EXPECT_EQ(FileBytes(target), previous);
        EXPECT_EQ(FolderEntries(out.path()), QStringList {QStringLiteral("bid.tbqd")});
    }

    // The kernel refuses to let the file grow past a limit: SIGXFSZ ignored, the write fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {rlim_t(previous.size() / 2), rlim_t(previous.size() / 2)};
        int code = 3;
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            QString childHint;
            const QString error = ErrorOf([&] { fd->ZtbImp()->Ztb_Export(target, TZtbExportKinds {zpkTb}, childHint); });
            code = error.startsWith(QStringLiteral("无法写入文件 ") + target) ? 0 : 1;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FileBytes(target), previous);
    EXPECT_EQ(FolderEntries(out.path()), QStringList {QStringLiteral("bid.tbqd")});

    // With room again the export writes the change.
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Export(target, TZtbExportKinds {zpkTb}, hint)) << hint.toStdString();
    EXPECT_NE(FileBytes(target), previous);
    EXPECT_TRUE(FileBytes(target).contains("改过的清单"));
    ExpectUsable(fd, "after the failed exports");
}

// ---- fee expressions that cannot be worked out

// The worked example of the calculation tests (one bill priced through its fee table: direct
// cost E1, management fee and profit "gl" R1*F1, tax "sj" (R1+R2)*F2, total R1+R2+R3) with some
// of its items' formulas replaced. A formula that divides by zero or refers to itself, directly
// or through another item, is worth 0: the calculation ends, every total is what the same
// project gives with 0 written in its place, and the failure is in the diagnostic list.
TEST_F(BadInputWalk, FeeFormulasThatDivideByZeroOrLoopAreWorthZeroAndListed)
{
    using TFormulas = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        const char* Label;
        TFormulas Planted; // item code, formula
        TFormulas Control; // the same items written as what they are worth
        std::vector<const char*> Listed; // the formulas the diagnostic list names
    };
    const Case cases[] = {
        {"division by zero", {{"gl", "R1/0"}}, {{"gl", "0"}}, {"R1/0"}},
        {"division by a difference of zero", {{"gl", "R1/(F1-0.1)"}}, {{"gl", "0"}}, {"R1/(F1-0.1)"}},
        {"its own row", {{"gl", "R2*F1"}}, {{"gl", "0"}}, {"R2*F1"}},
        {"a later row that uses it", {{"gl", "R3"}, {"sj", "R2*F2"}}, {{"gl", "0"}, {"sj", "0"}}, {"R3"}},
    };
    int n = 0;
    std::unique_ptr<TFileDataHandler> last;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // Builds the example with `formulas`, recalculates it, and answers the project.
        const auto run = [&](const TFormulas& formulas, const QString& name) {
            auto fd = NewProject(name, {}, &registry);
            {
                TPricingProjectBuilder b(*fd);
                const TGoldenTotalsProject p = BuildGoldenTotalsProject(b, *fd, TGoldenPrecision::CalcMode0);
                for (int i = 0; i < p.FyMbb->Count(); ++i) {
                    TSFRowItem* item = p.FyMbb->GetChildren(i);
                    for (const auto& [bh, bds] : formulas)
                        if (item->GetPropAsString(fd->Fields().FyXm.Bh) == QString::fromLatin1(bh))
                            b.Set(item, {{fd->Fields().FyXm.Bds, QString::fromLatin1(bds)}});
                }
            }
            TSFDataSet& ds = fd->sdFile();
            ds.Tasks().SetDisableTask(false);
            ds.Tasks().DispatchCalc(fd->QtGc(), 0, ctcDefault);
            EXPECT_TRUE(ds.Tasks().ProcessTasks()) << "the calculation ended";
            EXPECT_FALSE(ds.Tasks().HaveUnFinishedTask());
            return fd;
        };
        auto planted = run(c.Planted, QStringLiteral("planted%1.kys").arg(++n));
        auto control = run(c.Control, QStringLiteral("control%1.kys").arg(n));
        EXPECT_EQ(control->CalcDiagnostics().Count(), 0);
        EXPECT_GT(TbZj(*control), 0);
        for (ClassId id : {ClassId::Qd, ClassId::Fb, ClassId::DwGc, ClassId::DxGc}) {
            const std::vector<TSFRowItem*> a = RowsOf(*planted, id), b = RowsOf(*control, id);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_EQ(a[i]->GetPropAsFloat(a[i]->GetFieldByName(QStringLiteral("Zj"))),
                    b[i]->GetPropAsFloat(b[i]->GetFieldByName(QStringLiteral("Zj"))))
                    << a[i]->SFClassDef()->DefName().toStdString() << " " << i;
        }
        EXPECT_EQ(TbZj(*planted), TbZj(*control));
        QStringList listed;
        for (const TCalcDiagnostic& entry : planted->CalcDiagnostics().Entries()) {
            listed << entry.Item;
            EXPECT_FALSE(entry.Reason.isEmpty()) << entry.Item.toStdString();
        }
        for (const char* formula : c.Listed)
            EXPECT_TRUE(listed.contains(QString::fromLatin1(formula))) << formula << " not in " << listed.join(u' ').toStdString();
        last = std::move(planted);
    }
    ExpectUsable(last, "after the failed formulas");
}

// ---- libraries missing from the program data

// The program's own data holds no libraries, and here one data file is missing too. The host
// names the missing file; a tender still imports, each bill's library lookup saying in the
// system's words that the bill library is not there; a norm looked up by its code is not
// found and nothing is inserted, and asking for the norm library says it is not there; the
// project is priced, edited and saved.
TEST_F(BadInputWalk, LibrariesMissingFromTheProgramDataAreNamedAndTheProjectCarriesOn)
{
    const QString config = PathOf(QStringLiteral("Config"));
    ASSERT_TRUE(QDir().mkpath(config));
    const QDir programData(QStringLiteral(TENVORA_TEST_DATA "/../../data/Config"));
    for (const QString& name : programData.entryList(QDir::Files)) {
        if (name != QStringLiteral("UnitTable.txt")) {
            ASSERT_TRUE(QFile::copy(programData.filePath(name), QDir(config).filePath(name))) << name.toStdString();
        }
    }
    ASSERT_TRUE(QDir().mkpath(host->Paths->ComputeTempPath()->GetFullName()));
    auto service = std::make_shared<TSysServiceHost>(config, host->Paths);
    EXPECT_EQ(service->Hints(),
        QStringList {QStringLiteral("缺少配置文件：%1").arg(QDir(config).filePath(QStringLiteral("UnitTable.txt")))});

    auto fd = TFileDataHandler::InnCreate(PathOf(QStringLiteral("nolib.kys")), service, false, &registry);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkTb});
    AddImportOverview(*fd);
    diagnostics.entries.clear();
    QString hint;
    ASSERT_EQ(ImportError(*fd, tender, &hint), QString());
    const QString noBills = QStringLiteral("2013工程量清单计价规范数据库没有？");
    EXPECT_TRUE(diagnostics.texts().contains(noBills)) << diagnostics.texts().join(u'\n').toStdString();
    std::vector<TSFRowItem*> bills;
    for (TSFRowItem* qd : RowsOf(*fd, ClassId::Qd))
        if (!qd->GetPropAsString(fd->Fields().Qd.Bh).isEmpty())
            bills.push_back(qd);
    ASSERT_EQ(bills.size(), 2u);
    EXPECT_EQ(bills.front()->GetPropAsString(fd->Fields().Qd.Mc), QStringLiteral("平整场地"));

    diagnostics.entries.clear();
    const std::shared_ptr<ISysDataReader> reader = fd->GetDeDBReader(bills.front());
    ASSERT_NE(reader, nullptr);
    const int before = bills.front()->Count();
    EXPECT_EQ(reader->ReadData(QStringLiteral("01-1-1-1"), bills.front(), -1, false), 0);
    EXPECT_EQ(bills.front()->Count(), before);
    EXPECT_EQ(reader->GetSysData(jgk2kDe), nullptr);
    EXPECT_EQ(diagnostics.texts(), QStringList {QStringLiteral("2000预算定额计价规范数据库没有？")});

    {
        TPricingProjectBuilder b(*fd);
        Price(b, *fd);
    }
    Recalculate(*fd);
    EXPECT_GT(TbZj(*fd), 0);
    ASSERT_TRUE(fd->SaveFile());
    ExpectUsable(fd, "without libraries");
}

// ---- the project fee table

// The group's fee table with bases that refer to themselves or go round through another item:
// the base check names the problem in the system's words, a loop stored anyway (a file written
// elsewhere may hold one) is recalculated to an end with finite amounts, and the project is
// edited, recalculated, saved and reopened as before, the loop still named after the reopen.
TEST_F(BadInputWalk, ProjectFeeTableLoopsAreNamedAndTheProjectCarriesOn)
{
    auto fd = PricedProject();
    const file_schema::TGcFyXmFields& x = fd->Fields().GcFyXm;
    TSFRowItem* g = nullptr;
    TSFRowItem* e = nullptr;
    TSFRowItem* m = nullptr;
    {
        TPricingProjectBuilder b(*fd);
        TSFRowItem* table = GcFybTable(b);
        g = GcFyXmItem(b, table, QStringLiteral("G"), QStringLiteral("工程施工费"), 1);
        e = GcFyXmItem(b, table, QStringLiteral("E"), QStringLiteral("设计费"), 5, QStringLiteral("G*0.02"));
        m = GcFyXmItem(b, table, QStringLiteral("M"), QStringLiteral("监理费"), 5, QStringLiteral("E*2"));
    }
    IGcFybDataImp& imp = *fd->GcZFybImp();
    imp.InitDict();
    imp.UpdateGcFy();
    const double tbZj = TbZj(*fd);
    ASSERT_GT(tbZj, 0);
    EXPECT_DOUBLE_EQ(g->GetPropAsFloat(x.Je), tbZj);
    EXPECT_NEAR(m->GetPropAsFloat(x.Je), tbZj * 0.04, 0.01);

    struct Case {
        TSFRowItem* Item;
        const char* Base;
        const char* Message;
    };
    const Case cases[] = {
        {e, "G*0.03", ""},
        {e, "G+e", "自身引用, 无法取值"},
        {m, "M*2", "自身引用, 无法取值"},
        {e, "G*0.02+M", "与费用行[M]循环引用"},
        {m, "G", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imp.CheckJsJs(c.Item, QString::fromUtf8(c.Base)), QString::fromUtf8(c.Message)) << c.Base;

    // Stored without the check: E and M use each other, and M itself.
    imp.UpdateJsJs(e, QStringLiteral("G*0.02+M"));
    imp.UpdateJsJs(m, QStringLiteral("M*0+E*2"));
    imp.UpdateJe(e, true);
    imp.UpdateGcFy();
    for (TSFRowItem* row : {e, m})
        EXPECT_TRUE(std::isfinite(row->GetPropAsFloat(x.Je))) << row->GetPropAsString(x.Bh).toStdString();
    EXPECT_EQ(imp.CheckJsJs(e), QStringLiteral("与费用行[M]循环引用"));
    EXPECT_EQ(imp.CheckJsJs(m), QStringLiteral("自身引用, 无法取值"));
    EXPECT_FALSE(fd->sdFile().Tasks().DisableTask());
    EXPECT_FALSE(fd->sdFile().Tasks().HaveUnFinishedTask());

    ExpectUsable(fd, "with the loops stored");
    IGcFybDataImp& reopened = *fd->GcZFybImp();
    reopened.InitDict();
    TSFRowItem* table = fd->QtGc()->QueryAggObj(fd->Fields().QtGc.GcZFyb);
    ASSERT_NE(table, nullptr);
    const auto byCode = [&](const char* bh) -> TSFRowItem* {
        for (int i = 0; i < table->Count(); ++i)
            if (table->GetChildren(i)->GetPropAsString(fd->Fields().GcFyXm.Bh) == QString::fromLatin1(bh))
                return table->GetChildren(i);
        return nullptr;
    };
    ASSERT_NE(byCode("E"), nullptr);
    ASSERT_NE(byCode("M"), nullptr);
    EXPECT_EQ(reopened.CheckJsJs(byCode("E")), QStringLiteral("与费用行[M]循环引用"));
    EXPECT_EQ(reopened.CheckJsJs(byCode("M")), QStringLiteral("自身引用, 无法取值"));
}

// ---- hostile BIM-platform files

// BIM-platform files the project must not take: a file of another kind than the entry expects
// (the project's own pricing file among them), another version, a file over the size cap and
// 200 MB of nothing readable. Each is refused in the system's words with the project as it was,
// calculation running again, and the project edited and saved afterwards.
TEST_F(BadInputWalk, HostileBimFilesAreRefusedAndTheProjectCarriesOn)
{
    auto fd = PricedProject();
    const QString pricing = PathOf(QStringLiteral("pricing.xml"));
    QString hint;
    ASSERT_TRUE(fd->ZtbImp()->Ztb_ExportBim(pricing, hint)) << hint.toStdString();
    const QString dump = DumpProject(*fd);
    const QStringList tmpEntries = FolderEntries(PrivateTmp());
    const QByteArray tender = FileBytes(FixturePath(QStringLiteral("bim/tender_bills.xml")));
    ASSERT_FALSE(tender.isEmpty());
    const QString tenderPath = Write(QStringLiteral("bim_tender.xml"), tender);
    QByteArray older = tender;
    older.replace("版本号=\"1.0(2018)\"", "版本号=\"1.0(2016)\"");
    const QString olderPath = Write(QStringLiteral("bim_older.xml"), older);

    QTemporaryDir big;
    const int64_t cap = TExchangeSettings::DefaultMaxFileSize;
    const auto sparse = [&](const QString& name, const QByteArray& head, int64_t size) {
        const QString path = big.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head);
        EXPECT_TRUE(file.resize(size));
        return path;
    };
    const QString overCap = sparse(QStringLiteral("over.xml"), tender, cap + 1);
    const QString zeros = sparse(QStringLiteral("zeros.xml"), {}, int64_t(200) << 20);

    TSFRowItem* fb = RowsOf(*fd, ClassId::Fb).front();
    using TEntry = std::function<void(const QString&)>;
    const TEntry asTender = [&](const QString& path) { fd->ZtbImp()->Ztb_ImportBim(path, hint); };
    const TEntry asProgress = [&](const QString& path) { fd->ZtbImp()->Ztb_ImportBimJdBl(path, hint); };
    const TEntry asProjectChange = [&](const QString& path) { fd->ZtbImp()->Ztb_ImportBimGcBg(path, hint); };
    const TEntry asContractChange = [&](const QString& path) { fd->ZtbImp()->Ztb_ImportBimPatch(path, fb, hint); };
    const QString wrongKind = QStringLiteral("错误的Xml文件类型或版本！");
    struct Case {
        const char* Label;
        const TEntry& Entry;
        QString Path;
        QString Message; // a prefix when it ends with "\r"
    };
    const Case cases[] = {
        {"the pricing file as a tender list", asTender, pricing, wrongKind},
        {"a tender list as progress", asProgress, tenderPath, wrongKind},
        {"a tender list as a project change", asProjectChange, tenderPath, wrongKind},
        {"a tender list as a contract change", asContractChange, tenderPath, wrongKind},
        {"another version", asTender, olderPath, wrongKind},
        {"over the size cap", asTender, overCap,
            QStringLiteral("Xml文件读取错误！\r文件大小超过允许的%1 MB！").arg(cap >> 20)},
        {"200 MB of zeros", asProgress, zeros, QStringLiteral("Xml文件读取错误！\r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const QString error = ErrorOf([&] { c.Entry(c.Path); });
        if (c.Message.endsWith(u'\r'))
            EXPECT_TRUE(error.startsWith(c.Message)) << error.toStdString();
        else
            EXPECT_EQ(error, c.Message);
        EXPECT_EQ(DumpProject(*fd), dump);
        EXPECT_FALSE(fd->Importting);
        EXPECT_FALSE(fd->sdFile().Tasks().DisableTask());
    }
    QFile::remove(overCap);
    QFile::remove(zeros);
    EXPECT_EQ(FolderEntries(PrivateTmp()), tmpEntries);
    ExpectUsable(fd, "after the hostile BIM files");
}

// Entities in a BIM-platform tender list are never expanded and never fetched: the platform's
// tender list with a nested expansion, an external entity or an external document type imports
// as the plain list does, a reference staying as written and the local file never read.
TEST_F(BadInputWalk, BimEntitiesAreNeitherExpandedNorFetched)
{
    const QByteArray plain = FileBytes(FixturePath(QStringLiteral("bim/tender_bills.xml")));
    ASSERT_TRUE(plain.contains("<工程名称>滨江路小学扩建工程</工程名称>"));
    const QString secret = Write(QStringLiteral("secret.txt"), "TOP-SECRET-51c9");
    const QByteArray secretUrl = "file://" + QFile::encodeName(secret);
    const std::vector<TEntityCase> cases = EntityCases(secretUrl, false);
    QString hint;
    auto reference = BidProject(QStringLiteral("bim_reference.kys"));
    const QString plainPath = Write(QStringLiteral("bim_plain.xml"), plain);
    ASSERT_EQ(ErrorOf([&] { reference->ZtbImp()->Ztb_ImportBim(plainPath, hint); }), QString());
    const QString expected = DumpImportedProject(*reference);
    ASSERT_TRUE(expected.contains(QStringLiteral("010501003"))) << "the fixture's bills arrive";
    int n = 0;
    for (const TEntityCase& c : cases) {
        SCOPED_TRACE(c.Label);
        auto fd = BidProject(QStringLiteral("bim_entities%1.kys").arg(++n));
        const QString path = Write(QStringLiteral("bim_entities%1.xml").arg(n), WithDocType(plain, c.DocType, c.Name));
        ASSERT_EQ(ErrorOf([&] { fd->ZtbImp()->Ztb_ImportBim(path, hint); }), QString());
        ExpectImportedAsPlain(*fd, c, expected);
    }
}

} // namespace acceptance_bad_input
