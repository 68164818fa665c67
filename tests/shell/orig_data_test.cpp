// A new document's source: packages written here with "\" names read by the ends of their names
// into file data, attachments repacked, broken or oversized packages storing nothing, and data
// XML sources imported or refused with their messages. Packages zipped by other tools (code-page
// names, link entries) come from tests/data/shell/make_packages.py.
#include "common/cost_test_helpers.h"
#include "common/zip_test_helpers.h"
#include "shell_test_paths.h"
#include "uAnsiCodec.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFrmJsbChild.h"
#include "uImportUtils.h"
#include "uPathService.h"
#include "uXmlDocLoader.h"
#include "uZipFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString w(const char16_t* text)
{
    return QString::fromUtf16(text);
}

const QByteArray kZbXml = QStringLiteral(R"(<招标文件数据 文件类型="招标文件"><正文>
    <数据项子目 数据项代码="CZ1">桥梁工程</数据项子目></正文></招标文件数据>)")
                              .toUtf8();

struct OrigData : ::testing::Test {
    QTemporaryDir dir;
    TShellTestPaths paths {dir.path()};
    TDmlData data;
    TDmlValue vf;

    void SetUp() override
    {
        const QString dict = dir.filePath(QStringLiteral("dict.xml"));
        Write(dict,
            QStringLiteral(R"(<模板><数据字典/><正文>
            <项 数据项代码="CT1" 子目名称="工程名称" 数据类型="string" 招标数据项代码="CZ1"/>
            </正文></模板>)")
                .toUtf8());
        ASSERT_EQ(data.LoadFrom(dict), QString());
    }
    void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    struct Entry {
        QString Name;
        QByteArray Data;
        bool Stored = false;
    };
    QString Package(const std::vector<Entry>& entries, const QString& name = QStringLiteral("src.CZB"))
    {
        const QString path = dir.filePath(name);
        TZipFile zip(path);
        for (const Entry& e : entries)
            zip.Add(e.Name, e.Data, !e.Stored);
        zip.Commit();
        return path;
    }
    QStringList Load(const QString& path, TValueFileKind kind, const TOrigDataCaps& caps = {})
    {
        vf.OpenAsNew(kind);
        return LoadOrigDataFile(&data, &vf, path, &paths, caps);
    }
    QByteArray Stored(const char* code)
    {
        std::unique_ptr<QBuffer> buffer = vf.ReadFileData(QString::fromLatin1(code));
        return buffer ? buffer->data() : QByteArray("<none>");
    }
    QString Value(const char* code)
    {
        TSFRowItem* row = vf.FindPropRow(vf.sd_StrProp_Code, QString::fromLatin1(code));
        return row ? vf.GetValue(row) : QStringLiteral("<none>");
    }
    QStringList StoredCodes()
    {
        QStringList codes;
        for (const char* code :
            {"ZbXml", "ZYXml", "ZBPdf", "ZYPdf", "ZGXJPDF", "ZBQDZBF4", "ZBQDXml", "TBGSXml", "YSGSXml",
                "OtherZbPdfFile", "OtherZyPdfFile", "OtherZbZipFile", "OtherZyZipFile"})
            if (vf.HasFileData(QString::fromLatin1(code)))
                codes << QString::fromLatin1(code);
        return codes;
    }
    // The repacked attachments: "name=bytes" per entry.
    QStringList Repacked(const char* code)
    {
        const QString path = dir.filePath(QStringLiteral("repacked.zip"));
        Write(path, Stored(code));
        QStringList out;
        for (const TZipEntry& e : ReadZipEntries(path))
            out << e.Name + u'=' + QString::fromUtf8(e.Data);
        return out;
    }
};

TEST_F(OrigData, PackageEntriesGoUnderTheirCodesAndTheRestByDocumentKind)
{
    const std::vector<Entry> entries = {
        {w(u"施工电子招标正文\\"), {}},
        {w(u"施工电子招标正文\\P1zb.XML"), kZbXml},
        {w(u"施工电子招标正文\\P1ZB.PDF"), "tender pdf"},
        {w(u"工程量清单\\P1ZBQD.XML"), "<bill/>"},
        {w(u"最高投标限价文件"), {}},
        {w(u"其他附件资料文件\\说明ZB.pdf"), "attachment"},
    };
    const QString path = Package(entries);
    struct Case {
        TValueFileKind Kind;
        const char* OtherCode;
    };
    for (const Case& c : {Case {vfkTb, "OtherZbPdfFile"}, Case {vfkZgYsSq, "OtherZyPdfFile"}}) {
        SCOPED_TRACE(c.OtherCode);
        EXPECT_EQ(Load(path, c.Kind), QStringList());
        EXPECT_EQ(StoredCodes(),
            (QStringList {QStringLiteral("ZbXml"), QStringLiteral("ZBPdf"), QStringLiteral("ZBQDXml"),
                QString::fromLatin1(c.OtherCode)}));
        EXPECT_EQ(Stored("ZbXml"), kZbXml);
        EXPECT_EQ(Stored("ZBPdf"), "tender pdf");
        EXPECT_EQ(Stored("ZBQDXml"), "<bill/>");
        EXPECT_EQ(Stored(c.OtherCode), "attachment") << "an attachment folder wins over the name's end";
        EXPECT_EQ(Value("CT1"), w(u"桥梁工程"));
    }
}

TEST_F(OrigData, OtherEntriesAreRepackedIntact)
{
    struct Case {
        const char* Title;
        std::vector<Entry> Others;
        QStringList Expected;
    };
    const Case cases[] = {
        {"several keep their folders flattened",
            {{w(u"其他附件资料文件\\图纸\\a.dwg"), "A"}, {w(u"补正说明文件/b.pdf"), "B"}},
            {w(u"其他附件资料文件_图纸_a.dwg=A"), w(u"补正说明文件_b.pdf=B")}},
        {"a single non-PDF keeps its bare name", {{w(u"其他附件资料文件\\说明.doc"), "D"}},
            {w(u"说明.doc=D")}},
        {"a single one whose last part leads up takes its flattened name", {{w(u"sub/.."), "U"}},
            {w(u"sub_..=U")}},
        {"names of dots alone become plain names", {{w(u".."), "U"}, {w(u"其他附件资料文件\\."), "V"}},
            {w(u"_..=U"), w(u"其他附件资料文件_.=V")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        std::vector<Entry> entries = {{w(u"正文\\P1ZB.pdf"), "pdf"}};
        entries.insert(entries.end(), c.Others.begin(), c.Others.end());
        EXPECT_EQ(Load(Package(entries), vfkTb), QStringList());
        EXPECT_EQ(Repacked("OtherZbZipFile"), c.Expected);
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("tmp"))).entryList(QDir::Files), QStringList())
            << "the repack is removed";
    }

    // No temp folder to be had: the attachments are left out, the rest stored.
    paths.TempName = QStringLiteral("src.CZB/tmp");
    EXPECT_EQ(Load(Package(cases[0].Others), vfkTb), QStringList());
    EXPECT_EQ(StoredCodes(), QStringList());
}

TEST_F(OrigData, BrokenOrOversizedPackageStoresNothing)
{
    const QByteArray big(3000, 'x');
    const std::vector<Entry> entries = {
        {w(u"施工电子招标正文\\P1ZB.XML"), kZbXml},
        {w(u"施工电子招标正文\\P1ZB.PDF"), big, true},
        {w(u"其他附件资料文件\\a.pdf"), "A"},
    };
    const QString path = Package(entries);

    TOrigDataCaps small;
    small.EntryCap = 2000;
    EXPECT_EQ(Load(path, vfkTb, small).size(), 1);
    EXPECT_EQ(StoredCodes(), QStringList()) << "entry over its cap";
    small = {};
    small.PackageCap = 3000;
    EXPECT_EQ(Load(path, vfkTb, small).size(), 1);
    EXPECT_EQ(StoredCodes(), QStringList()) << "package over its cap";
    EXPECT_EQ(Value("CT1"), QStringLiteral("<none>"));

    // A byte of the stored PDF spoiled: its CRC fails after the tender data was already read.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(big);
    ASSERT_GT(at, 0);
    bytes[at + 1500] = 'y';
    file.seek(0);
    file.write(bytes);
    file.close();
    const QStringList messages = Load(path, vfkTb);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(w(u"P1ZB.PDF"))) << messages[0].toStdString();
    EXPECT_EQ(StoredCodes(), QStringList());
    EXPECT_EQ(Value("CT1"), QStringLiteral("<none>"));

    // Cut short, not a zip at all, or missing: the format message.
    Write(dir.filePath(QStringLiteral("cut.CZB")), bytes.left(bytes.size() / 2));
    Write(dir.filePath(QStringLiteral("text.CZY")), "just text");
    for (const char* name : {"cut.CZB", "text.CZY", "missing.CZB"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(dir.filePath(QString::fromLatin1(name)), vfkTb), QStringList {kOrigDataBadFormat});
        EXPECT_EQ(StoredCodes(), QStringList());
    }
}

TEST_F(OrigData, DataXmlSourcesAreImportedOrRefused)
{
    struct Case {
        const char* Name;
        QByteArray Xml;
        QString Message; // "*": any message
        QString Value;
    };
    const Case cases[] = {
        {"good.xml", kZbXml, {}, w(u"桥梁工程")},
        {"upper.XML", kZbXml, {}, w(u"桥梁工程")},
        {"nobody.xml", "<招标文件数据/>", kImportNoBody, QStringLiteral("<none>")},
        {"broken.xml", "<a><正文>", QStringLiteral("*"), QStringLiteral("<none>")},
        {"entities.xml", "<!DOCTYPE a [<!ENTITY x \"y\">]><a><正文/></a>", QStringLiteral("*"),
            QStringLiteral("<none>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        Write(path, c.Xml);
        const QStringList messages = Load(path, vfkTb);
        if (c.Message.isEmpty())
            EXPECT_EQ(messages, QStringList());
        else if (c.Message == QStringLiteral("*"))
            EXPECT_EQ(messages.size(), 1);
        else
            EXPECT_EQ(messages, QStringList {c.Message});
        EXPECT_EQ(Value("CT1"), c.Value);
        EXPECT_EQ(StoredCodes(), QStringList());
    }
}

QString fixture(const char* name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/shell/") + QString::fromLatin1(name);
}

TEST_F(OrigData, CodePageAndUtf8NamesGiveTheSameDocument)
{
    // The same four files zipped four ways: code-page names with the UTF-8 flag clear (as Windows
    // tools write them), UTF-8 names with the flag set, UTF-8 names without the flag (Info-ZIP in
    // a UTF-8 locale, "/" between folder and file), and code-page names with a Unicode path field.
    // Then Info-ZIP again with attachments whose names hold one two-byte character each, bytes
    // that read as code-page text too.
    const QStringList attachments = {
        w(u"其他附件资料文件_说明ZB.pdf=attachment one"), w(u"其他附件资料文件_图纸目录.dwg=attachment two")};
    const std::pair<const char*, QStringList> cases[] = {
        {"cp936_names.CZB", attachments},
        {"utf8_names.CZB", attachments},
        {"infozip_names.CZB", attachments},
        {"unicode_path.CZB", attachments},
        {"infozip_two_byte.CZB",
            {w(u"其他附件资料文件_面积m².txt=attachment two"),
                w(u"其他附件资料文件_说明·ZB.pdf=attachment one")}},
    };
    for (const auto& [name, repacked] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(fixture(name), vfkTb), QStringList());
        EXPECT_EQ(StoredCodes(),
            (QStringList {
                QStringLiteral("ZbXml"), QStringLiteral("ZBPdf"), QStringLiteral("OtherZbZipFile")}));
        EXPECT_EQ(Stored("ZBPdf"), "%PDF-1.4 tender pdf") << "an attachment never replaces the tender PDF";
        EXPECT_EQ(Repacked("OtherZbZipFile"), repacked);
        EXPECT_EQ(Value("CT1"), w(u"桥梁工程"));
    }
}

TEST_F(OrigData, AttachmentsEndingOnOneNameAreNumberedAndNamed)
{
    // Names that differ in the package and end on one file name in the repack: folders flattened,
    // characters a file name cannot hold made "_", case, long names cut to 200 characters. The
    // first keeps its name, later ones are numbered before the extension, and the message names
    // each renamed attachment; every file is in the repack with its own bytes.
    const QString folder = w(u"其他附件资料文件\\");
    const QString flat = w(u"其他附件资料文件_");
    const QString longStem(230, u'长');
    const QString cutStem = (flat + longStem).left(196);
    struct Case {
        const char* Title;
        std::vector<Entry> Others;
        QStringList Repacked;
        QStringList Renamed; // "package name>repacked name"
    };
    const Case cases[] = {
        {"a folder flattened",
            {{folder + QLatin1String("a_b.txt"), "A"}, {folder + QLatin1String("a\\b.txt"), "B"}},
            {flat + QLatin1String("a_b.txt=A"), flat + QLatin1String("a_b(1).txt=B")},
            {folder + QLatin1String("a\\b.txt>") + flat + QLatin1String("a_b(1).txt")}},
        {"a character made safe, three ways",
            {{folder + QLatin1String("x?.txt"), "Q"}, {folder + QLatin1String("x_.txt"), "U"},
                {folder + QLatin1String("x*.txt"), "S"}},
            {flat + QLatin1String("x_.txt=Q"), flat + QLatin1String("x_(1).txt=U"),
                flat + QLatin1String("x_(2).txt=S")},
            {folder + QLatin1String("x_.txt>") + flat + QLatin1String("x_(1).txt"),
                folder + QLatin1String("x*.txt>") + flat + QLatin1String("x_(2).txt")}},
        {"case", {{folder + QLatin1String("Sub\\A.txt"), "1"}, {folder + QLatin1String("sub_a.txt"), "2"}},
            {flat + QLatin1String("Sub_A.txt=1"), flat + QLatin1String("sub_a(1).txt=2")},
            {folder + QLatin1String("sub_a.txt>") + flat + QLatin1String("sub_a(1).txt")}},
        {"long names alike in their first 200 characters",
            {{folder + longStem + QLatin1String("1.txt"), "L1"},
                {folder + longStem + QLatin1String("2.txt"), "L2"}},
            {cutStem + QLatin1String(".txt=L1"), cutStem.left(193) + QLatin1String("(1).txt=L2")},
            {folder + longStem + QLatin1String("2.txt>") + cutStem.left(193) + QLatin1String("(1).txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        std::vector<Entry> entries = {{w(u"正文\\P1ZB.pdf"), "pdf"}};
        entries.insert(entries.end(), c.Others.begin(), c.Others.end());
        QStringList renamed;
        for (const QString& pair : c.Renamed)
            renamed << w(u"“%1”改名为“%2”").arg(pair.section(u'>', 0, 0), pair.section(u'>', 1));
        EXPECT_EQ(Load(Package(entries), vfkTb),
            QStringList {w(u"其他附件中有重名的文件，打包时已改名：\n") + renamed.join(u'\n')});
        EXPECT_EQ(StoredCodes(), (QStringList {QStringLiteral("ZBPdf"), QStringLiteral("OtherZbZipFile")}));
        EXPECT_EQ(Repacked("OtherZbZipFile"), c.Repacked);
    }
}

TEST_F(OrigData, NamesWindowsCannotUseAreRenamedOnceAndTheMessageSaysWhy)
{
    // A device name stays one whatever follows its first dot ("AUX.tar(1).gz" is still AUX): it
    // is numbered once after its device word, and the message calls it a name Windows cannot
    // use, apart from the names that came twice. A single PDF is stored as it is, unnamed.
    const QString flat = w(u"其他附件资料文件_");
    const QString unusable = w(u"其他附件中有Windows不能使用的文件名，打包时已改名：\n");
    struct Case {
        const char* Title;
        std::vector<Entry> Others;
        const char* StoredAs;
        QStringList Repacked;
        QStringList Messages;
    };
    const Case cases[] = {
        {"the only attachment", {{w(u"其他附件资料文件/con.backup.txt"), "C"}}, "OtherZbZipFile",
            {QStringLiteral("con(1).backup.txt=C")},
            {unusable + w(u"“其他附件资料文件/con.backup.txt”改名为“con(1).backup.txt”")}},
        {"two extensions", {{w(u"其他附件资料文件\\AUX.tar.gz"), "A"}}, "OtherZbZipFile",
            {QStringLiteral("AUX(1).tar.gz=A")},
            {unusable + w(u"“其他附件资料文件\\AUX.tar.gz”改名为“AUX(1).tar.gz”")}},
        {"a PDF", {{w(u"补正说明文件/NUL.2023.pdf"), "N"}}, "OtherZbPdfFile", {}, {}},
        {"beside names that come twice",
            {{QStringLiteral("Lpt1 .x.y"), "L"}, {w(u"其他附件资料文件\\a_b.txt"), "1"},
                {w(u"其他附件资料文件\\a\\b.txt"), "2"}},
            "OtherZbZipFile",
            {QStringLiteral("Lpt1(1) .x.y=L"), flat + QStringLiteral("a_b.txt=1"),
                flat + QStringLiteral("a_b(1).txt=2")},
            {w(u"其他附件中有重名的文件，打包时已改名：\n“其他附件资料文件\\a\\b.txt”改名为“") + flat
                + QStringLiteral("a_b(1).txt”\n") + unusable + w(u"“Lpt1 .x.y”改名为“Lpt1(1) .x.y”")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        std::vector<Entry> entries = {{w(u"正文\\P1ZB.pdf"), "pdf"}};
        entries.insert(entries.end(), c.Others.begin(), c.Others.end());
        EXPECT_EQ(Load(Package(entries), vfkTb), c.Messages);
        EXPECT_EQ(StoredCodes(), (QStringList {QStringLiteral("ZBPdf"), QString::fromLatin1(c.StoredAs)}));
        if (c.Repacked.isEmpty())
            EXPECT_EQ(Stored(c.StoredAs), c.Others.front().Data);
        else
            EXPECT_EQ(Repacked(c.StoredAs), c.Repacked);
    }
}

TEST_F(OrigData, TwoFilesOfOneKindRefuseThePackage)
{
    // The second would be imported or stored over the first without a word: the package is
    // refused naming both, and nothing is stored.
    const QString otherXml = QString::fromUtf8(kZbXml).replace(w(u"桥梁"), w(u"隧道"));
    const QString bad = kOrigDataBadFormat;
    struct Case {
        std::vector<Entry> Entries;
        QString Message;
    };
    const Case cases[] = {
        {{{w(u"正文\\P1ZB.XML"), kZbXml}, {w(u"正文\\P2ZB.XML"), otherXml.toUtf8()}},
            bad + w(u"：压缩包中有两个数据文件“正文\\P1ZB.XML”和“正文\\P2ZB.XML”")},
        {{{w(u"正文\\P1ZB.XML"), kZbXml}, {w(u"正文\\P1ZB.PDF"), "pdf"}, {w(u"资格\\P1ZY.xml"), kZbXml}},
            bad + w(u"：压缩包中有两个数据文件“正文\\P1ZB.XML”和“资格\\P1ZY.xml”")},
        {{{w(u"正文\\P1ZB.PDF"), "one"}, {w(u"其他附件资料文件\\a.pdf"), "A"}, {w(u"附录\\P2ZB.pdf"), "two"}},
            bad + w(u"：压缩包中有两个同类文件“正文\\P1ZB.PDF”和“附录\\P2ZB.pdf”")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        EXPECT_EQ(Load(Package(c.Entries), vfkTb), QStringList {c.Message});
        EXPECT_EQ(StoredCodes(), QStringList());
        EXPECT_EQ(Value("CT1"), QStringLiteral("<none>"));
    }
    // An empty entry of the kind is no second file.
    EXPECT_EQ(
        Load(Package({{w(u"正文\\P1ZB.XML"), kZbXml}, {w(u"正文\\P2ZB.XML"), {}}}), vfkTb), QStringList());
    EXPECT_EQ(Value("CT1"), w(u"桥梁工程"));
}

TEST_F(OrigData, NamesAlikeOnceDecodedRefuseThePackage)
{
    // The platform unpacks these entries into one file: which one the document would get is
    // anybody's guess, so the package is refused as one with a name twice, naming both.
    const QString otherXml = QString::fromUtf8(kZbXml).replace(w(u"桥梁"), w(u"隧道"));
    const std::pair<QString, QStringList> cases[] = {
        {Package(
             {{w(u"正文\\P1ZB.XML"), kZbXml}, {w(u"正文/P1ZB.XML"), otherXml.toUtf8()}}, w(u"slashes.CZB")),
            {w(u"正文\\P1ZB.XML"), w(u"正文/P1ZB.XML")}},
        {Package({{w(u"正文\\P1ZB.XML"), kZbXml}, {w(u"正文\\p1zb.xml"), otherXml.toUtf8()}}, w(u"case.CZB")),
            {w(u"正文\\P1ZB.XML"), w(u"正文\\p1zb.xml")}},
        {Package({{w(u"正文\\Ａ.pdf"), "a"}, {w(u"正文\\ａ.pdf"), "b"}}, w(u"fullwidth_case.CZB")),
            {w(u"正文\\Ａ.pdf"), w(u"正文\\ａ.pdf")}},
        {Package({{w(u"附件\\e\u0301.pdf"), "a"}, {w(u"附件\\\u00e9.pdf"), "b"}}, w(u"composed.CZB")),
            {w(u"附件\\e\u0301.pdf"), w(u"附件\\\u00e9.pdf")}},
        {Package({{w(u"附件\\a.txt"), "a"}, {w(u"附件\\a.txt. "), "b"}}, w(u"trailing.CZB")),
            {w(u"附件\\a.txt"), w(u"附件\\a.txt. ")}},
        {fixture("cp936_and_utf8_alike.CZB"),
            {w(u"施工电子招标正文\\P1ZB.XML"), w(u"施工电子招标正文\\P1ZB.XML")}},
    };
    for (const auto& [path, names] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(Load(path, vfkTb),
            QStringList {
                kOrigDataBadFormat + w(u"：压缩包中有两个同名文件“%1”和“%2”").arg(names[0], names[1])});
        EXPECT_EQ(StoredCodes(), QStringList());
        EXPECT_EQ(Value("CT1"), QStringLiteral("<none>"));
    }
}

// Bounds of the packages from other programs, loose enough for a sanitizer build on a busy
// machine; the package benchmark holds the strict ones.
constexpr double kOtherPackageSeconds = 30;
constexpr double kOtherPackagePeakMb = 600;

TEST_F(OrigData, PackagesFromOtherProgramsAreReadOrRefusedWithinBounds)
{
    // Packages as other programs write them, made byte by byte where the flags matter: each is
    // read with its files compared with the sources, or refused naming the package or its files
    // with nothing stored, within its bounds.
    const auto utf8 = [](const char16_t* name) { return QString::fromUtf16(name).toUtf8(); };
    const auto ansi
        = [](const char16_t* name) { return platform::AnsiCodec::encode(QString::fromUtf16(name)); };
    const TRawZipWrite zbXml {utf8(u"施工电子招标正文/P1ZB.XML"), kZbXml};
    const TRawZipWrite zbPdf {utf8(u"施工电子招标正文/P1ZB.PDF"), "%PDF-1.4 tender"};
    const TRawZipWrite note {utf8(u"其他附件资料文件/说明ZB.pdf"), "%PDF-1.4 note"};
    const TRawZipWrite drawing {ansi(u"其他附件资料文件/图纸目录.dwg"), "drawing"};
    const QStringList attachments
        = {w(u"其他附件资料文件_说明ZB.pdf=%PDF-1.4 note"), w(u"其他附件资料文件_图纸目录.dwg=drawing")};
    const auto flagged = [](TRawZipWrite e) {
        e.Flags = 0x800;
        return e;
    };
    const auto many = [&](int count) {
        std::vector<TRawZipWrite> entries {flagged(zbXml)};
        for (int i = 0; i < count; ++i)
            entries.push_back(flagged({QStringLiteral("其他附件资料文件/%1.txt").arg(i).toUtf8(), "x"}));
        return entries;
    };
    // 30 attachments of 60 MiB of zeros each, declaring their sizes or 1,000 bytes.
    const auto zeros = [&](bool honest) {
        TRawZipWrite zero;
        zero.Deflate = RepeatedDeflate({}, QByteArray(4096, '\0'), qint64(60) << 20, {}, zero.Crc);
        zero.Size = honest ? 60u << 20 : 1000;
        zero.Flags = 0x800;
        std::vector<TRawZipWrite> entries {flagged(zbXml)};
        for (int i = 0; i < 30; ++i) {
            zero.Name = QStringLiteral("其他附件资料文件/%1.dat").arg(i).toUtf8();
            entries.push_back(zero);
        }
        return entries;
    };
    struct Case {
        const char* Title;
        std::vector<TRawZipWrite> Entries;
        QStringList Stored; // the codes stored; none when refused
        QStringList Repacked; // the attachments read, "name=bytes"
        QString Message; // a refusal's message
    };
    const QString path = dir.filePath(QStringLiteral("other.CZB"));
    const QString overCap = w(u"源文件“%1”未载入：解压后的内容超过1073741824字节的限制").arg(path);
    const QStringList dataPdfAndOthers
        = {QStringLiteral("ZbXml"), QStringLiteral("ZBPdf"), QStringLiteral("OtherZbZipFile")};
    const Case cases[] = {
        {"Info-ZIP names beside one in the code page, no tender PDF", {zbXml, note, drawing},
            {QStringLiteral("ZbXml"), QStringLiteral("OtherZbZipFile")}, attachments, {}},
        {"the same with the tender PDF", {zbXml, zbPdf, note, drawing}, dataPdfAndOthers, attachments, {}},
        {"a folder zipped by a Mac",
            {flagged({utf8(u"P1/"), {}}), flagged({utf8(u"P1/施工电子招标正文/P1ZB.XML"), kZbXml}),
                flagged({utf8(u"__MACOSX/P1/施工电子招标正文/._P1ZB.XML"), "\0\x05\x16\x07 Mac OS X"}),
                flagged({utf8(u"P1/施工电子招标正文/P1ZB.PDF"), "%PDF-1.4 tender"}),
                flagged({utf8(u"P1/其他附件资料文件/说明ZB.pdf"), "%PDF-1.4 note"}),
                flagged({utf8(u"__MACOSX/P1/其他附件资料文件/._说明ZB.pdf"), "\0\x05\x16\x07 Mac OS X"}),
                flagged({utf8(u"P1/其他附件资料文件/图纸目录.dwg"), "drawing"})},
            dataPdfAndOthers,
            {w(u"P1_其他附件资料文件_说明ZB.pdf=%PDF-1.4 note"),
                w(u"P1_其他附件资料文件_图纸目录.dwg=drawing")},
            {}},
        {"names that differ in case",
            {flagged(zbXml), flagged({utf8(u"其他附件资料文件/A.txt"), "A"}),
                flagged({utf8(u"其他附件资料文件/a.txt"), "a"})},
            {}, {},
            kOrigDataBadFormat
                + w(u"：压缩包中有两个同名文件“其他附件资料文件/A.txt”和“其他附件资料文件/a.txt”")},
        {"70,000 entries", many(70000), {}, {}, w(u"源文件“%1”中的文件超过10000个的限制，未载入").arg(path)},
        {"30 attachments of 60 MiB of zeros", zeros(true), {}, {}, overCap},
        {"the same declaring 1,000 bytes each", zeros(false), {}, {},
            w(u"源文件“%1”已损坏，未载入：“其他附件资料文件/0.dat”已损坏：解压后比记录的1000字节多")
                .arg(path)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        WriteRawZip(path, c.Entries);
        QStringList messages;
        const costtest::TWorkCost cost = costtest::CostOfWork([&] { messages = Load(path, vfkTb); });
        EXPECT_LT(cost.Seconds, kOtherPackageSeconds);
        EXPECT_LT(cost.PeakGrowthMb, kOtherPackagePeakMb);
        EXPECT_EQ(StoredCodes(), c.Stored);
        if (c.Message.isEmpty()) {
            EXPECT_EQ(messages, QStringList());
            EXPECT_EQ(Repacked("OtherZbZipFile"), c.Repacked);
            EXPECT_EQ(Value("CT1"), w(u"桥梁工程"));
            if (c.Stored.contains(QStringLiteral("ZBPdf")))
                EXPECT_EQ(Stored("ZBPdf"), "%PDF-1.4 tender");
        } else {
            EXPECT_EQ(messages, QStringList {c.Message});
            EXPECT_EQ(Value("CT1"), QStringLiteral("<none>"));
        }
    }
}

TEST_F(OrigData, LinkEntriesAreRepackedAsPlainFiles)
{
    EXPECT_EQ(Load(fixture("symlink_entry.CZB"), vfkTb), QStringList());
    EXPECT_EQ(Repacked("OtherZbZipFile"),
        (QStringList {w(u"其他附件资料文件_link-to-passwd=/etc/passwd"), w(u"其他附件资料文件_dirlink=/"),
            w(u"其他附件资料文件_说明.doc=doc")}))
        << "a link keeps its target as text; nothing it names is read";
    const std::vector<TRawZipEntry> raw = ReadRawZip(dir.filePath(QStringLiteral("repacked.zip")));
    ASSERT_EQ(raw.size(), 3u);
    for (const TRawZipEntry& e : raw) {
        SCOPED_TRACE(e.Name.toStdString());
        EXPECT_EQ((e.ExtAttr >> 16) & 0170000, 0100000u) << "written as a regular file";
    }
}

TEST_F(OrigData, DataXmlOverItsLimitRefusesThePackageBeforeStoringAnything)
{
    // Spaces deflate a thousandfold: a small package whose data XML inflates past its limit,
    // listed after an attachment and the tender PDF.
    QByteArray xml = kZbXml;
    xml.append(QByteArray(XmlMaxDocumentBytes, ' '));
    const QString path = Package(
        {{w(u"其他附件资料文件\\a.pdf"), "A"}, {w(u"正文\\P1ZB.PDF"), "pdf"}, {w(u"正文\\P1ZB.XML"), xml}});
    xml.clear();
    const QStringList messages = Load(path, vfkTb);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(w(u"P1ZB.XML"))) << messages[0].toStdString();
    EXPECT_EQ(StoredCodes(), QStringList());
    EXPECT_EQ(Value("CT1"), QStringLiteral("<none>"));
}

} // namespace
