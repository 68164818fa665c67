// The tender package export: the package checked raw and by python3's zipfile, read back into a
// new bid, the field checks and their messages, the target questions, failures that leave an
// old package alone, placeholders, and the amendment box.
#include "common/zip_test_helpers.h"
#include "shell_test_paths.h"
#include "uDmlData.h"
#include "uFakeJsbService.h"
#include "uFraExportTbFile.h"
#include "uFraExportZbFile.h"
#include "uFraExportZgYsFile.h"
#include "uFraExportZgYsSqFile.h"
#include "uFrmExecuter.h"
#include "uJsbFileHandler.h"
#include "uMachineIds.h"
#include "uPathService.h"
#include "uSysOption.h"
#include "uZipFile.h"
#include "ui/dialog_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// Exercises the four package exports (tender, bid, prequalification, application) from filled-in
// frame to finished file. The fixture builds a document of the wanted kind, Frame() fills an
// export frame for the tender, and DoExport() yields the target path, or an empty string when it
// stopped. Tests then compare the message boxes shown, the raw entries of the archive and, through
// LoadOrigDataFile, what a new document reads back. The program folder, the fake exporter and the
// scripted dialogs are shared by all steps of a test, so a step that changes them has to restore
// them, and Messages() empties the record for the next step.
QString z(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Writes a few fixed bytes in place of a rendered document, so a test can tell by hash that the
// package holds exactly what the exporter produced. Clearing Ok makes the export fail without
// leaving a file.
class TFakeExporter final : public IDocExporter {
public:
    bool Ok = true;
    int Calls = 0;
    bool ExportToPDFFile(const QString& AFileName) override
    {
        // Counted before the Ok check, so failed calls count too and zero means the export never
        // got this far.
        ++Calls;
        if (!Ok)
            return false;
        QFile file(AFileName);
        return file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4 tender") > 0;
    }
};

const QString kDataFolder = QStringLiteral(TENVORA_SOURCE_DIR "/data");

// Members are built in declaration order and destroyed in reverse: `ids` must precede `scopedIds`,
// and `dir` must precede `paths`, which takes its path. Frames are locals of the tests and so go
// before the handler, exporter and service they point to.
struct ExportZb : ::testing::Test {
    platform::FakeMachineIds ids;
    platform::ScopedMachineIds scopedIds {ids};
    QTemporaryDir dir;
    TShellTestPaths paths {dir.path()};
    TFakeJsbService sys;
    TFakeExporter exporter;
    std::unique_ptr<TJsbFileHandler> handler;
    TScriptedDialogs scripted;
    QString bill, ceiling;

    void SetUp() override
    {
        // FieldChecksStopWithTheirMessages calls SetUp again for each case, so everything set here
        // must bear being set twice: the folder is reassigned, the handler replaced and both files
        // rewritten.
        paths.ProgramFolder = kDataFolder;
        sys.Paths = &paths;
        handler = Document(vfkZb);
        bill = Write("bill.ZBQD", "<bill>ZBQD</bill>");
        ceiling = Write("ceiling.pdf", "%PDF-1.4 ceiling");
    }
    // A document of the kind over the program's dictionary, project code "P1" + "X7"; a tender
    // also gets its project name.
    std::unique_ptr<TJsbFileHandler> Document(TValueFileKind kind)
    {
        // The value file is moved into the handler below, which leaves `vf` null; from then on it
        // is reached through doc->ValueFile().
        auto vf = std::make_unique<TDmlValue>();
        vf->OpenAsNew(kind);
        auto doc = std::make_unique<TJsbFileHandler>(&sys, std::move(vf));
        doc->Data()->LoadFrom(DictTemplateFileName(kDataFolder, kind));
        doc->LoadDefaultValues();
        // The two codes are looked up by kind, so one body serves all four documents. It is
        // imported after the default values, which makes P1 and X7 the last values written, and
        // the code rows are bound only once they are there.
        QString body = QStringLiteral(
            "<数据项子目 数据项代码=\"%1\">P1</数据项子目><数据项子目 数据项代码=\"%2\">X7</数据项子目>")
                           .arg(QString::fromUtf16(ProjectCodeHeadCodes[kind]),
                               QString::fromUtf16(ProjectCodeTailCodes[kind]));
        if (kind == vfkZb)
            body += z(u"<数据项子目 数据项代码=\"CZ01000087\">桥梁工程</数据项子目>");
        QString error;
        EXPECT_TRUE(ImportDataXmlStream(doc->Data(), doc->ValueFile(),
            QStringLiteral("<a><正文>%1</正文></a>").arg(body).toUtf8(), {}, error))
            << error.toStdString();
        doc->BuildCodeRowsBinds();
        return doc;
    }
    // Takes a path relative to the test's folder and makes missing folders on the way, as
    // "options/SysOption.ini" needs. An existing file is truncated, so writing again restores its
    // first content.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // The marker keeps a missing file apart from an empty one, so a lost package cannot pass for a
    // blank one.
    QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // A frame that would export as it is: each test then changes only what it examines. It has no
    // parent widget, so the unique_ptr owns it, and it points to the current handler, which must
    // not be replaced while the frame lives.
    std::unique_ptr<TFraExportZbFile> Frame(const QString& target)
    {
        auto frame = std::make_unique<TFraExportZbFile>(nullptr, &sys, &exporter, handler.get());
        frame->edtFileName->setText(target);
        frame->edtZbQdFileName->setText(bill);
        frame->edtZbZgXjPDFFileName->setText(ceiling);
        return frame;
    }
    // Names exactly as stored, in archive order and with their backslashes, so comparing the list
    // checks the order of entries too.
    QStringList RawNames(const QString& path)
    {
        QStringList names;
        for (const TRawZipEntry& e : ReadRawZip(path))
            names << QString::fromUtf8(e.Name);
        return names;
    }
    // What the exports left in the temporary folder: their work folders and the folder above them.
    QStringList WorkFolders()
    {
        // The parent's own name is appended while it exists, so an empty list proves that both the
        // work folders and the folder above them are gone; a leftover empty parent still gives one
        // entry.
        const QDir parent(dir.filePath(z(u"systmp/科途技术标")));
        return parent.exists() ? parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot) << parent.dirName()
                               : QStringList();
    }
    // Reading clears the record, so each call returns only the messages since the one before. A
    // second call in a row gives an empty list.
    QStringList Messages()
    {
        QStringList out;
        for (const TMessageRequest& m : scripted.Messages)
            out << m.Text;
        scripted.Messages.clear();
        return out;
    }
};

TEST_F(ExportZb, PackageFollowsTheFormatAndReadsBackIntoABid)
{
    const QString code = handler->FindProjectCode();
    EXPECT_EQ(code, QStringLiteral("P1X7"));
    // The dot is in the folder name and the file name has no extension: the export must add .CZB
    // to "out" and not take ".2/out" for an extension.
    auto frame = Frame(dir.filePath(QStringLiteral("v1.2/out")));
    frame->FFraOtherFiles->AddFile(z(u"说明ZB.pdf"), "attachment one");
    frame->ckbBc->click();
    frame->FFraBcFiles->AddFile(z(u"补正.doc"), "amendment");
    scripted.MessageAnswers = {mrYes}; // create the folder
    const QString target = frame->DoExport();
    // GoogleTest evaluates the streamed text only when the assertion fails, so Messages() is not
    // emptied here on success and the next line still finds the folder question.
    ASSERT_EQ(target, dir.filePath(QStringLiteral("v1.2/out.CZB"))) << Messages().join(u'|').toStdString();
    EXPECT_EQ(Messages(), QStringList {z(u"目录%1/v1.2/不存在, 是否立即创建？").arg(dir.path())});
    EXPECT_EQ(WorkFolders(), QStringList()) << "the work folder is removed";

    const QStringList expected = {z(u"施工电子招标正文\\") + code + QStringLiteral("ZB.XML"),
        z(u"施工电子招标正文\\") + code + QStringLiteral("TBGS.XML"),
        z(u"施工电子招标正文\\") + code + QStringLiteral("ZB.PDF"),
        z(u"工程量清单\\") + code + QStringLiteral("ZBQD.XML"),
        z(u"最高投标限价文件\\") + code + QStringLiteral("ZGXJ.PDF"), z(u"其他附件资料文件\\说明ZB.pdf"),
        z(u"补正说明文件\\补正.doc")};
    EXPECT_EQ(RawNames(target), expected);
    for (const TRawZipEntry& e : ReadRawZip(target)) {
        // Bit 0x800 of the ZIP flags marks the name as UTF-8, without which other readers may
        // garble the Chinese names; method 8 is deflate.
        EXPECT_TRUE(e.Flags & 0x800) << e.Name.constData();
        EXPECT_EQ(e.Method, 8) << e.Name.constData();
    }
    const QJsonObject py = ReadZipWithPython(target);
    ASSERT_FALSE(py.isEmpty());
    EXPECT_TRUE(py[QStringLiteral("bad")].isNull());
    const QJsonArray entries = py[QStringLiteral("entries")].toArray();
    ASSERT_EQ(entries.size(), 7);
    // Indexes follow `expected`: 2 is the exported PDF, 3 the bill, 4 the ceiling price file. The
    // hashes show that another ZIP reader unpacks the same bytes that went in.
    EXPECT_EQ(entries[2].toObject()[QStringLiteral("sha")].toString(), Sha256Hex("%PDF-1.4 tender"));
    EXPECT_EQ(entries[3].toObject()[QStringLiteral("sha")].toString(), Sha256Hex(Read(bill)));
    EXPECT_EQ(entries[4].toObject()[QStringLiteral("sha")].toString(), Sha256Hex(Read(ceiling)));

    // The package starts a bid: the tender data imported, each entry under its code, and the
    // bid format carrying the tender's values under the bid's codes.
    TDmlData bidData;
    bidData.LoadFrom(DictTemplateFileName(kDataFolder, vfkTb));
    TDmlValue bid;
    bid.OpenAsNew(vfkTb);
    EXPECT_EQ(LoadOrigDataFile(&bidData, &bid, target, &paths, {}), QStringList());
    const auto value = [](TDmlValue& vf, const char* code) {
        TSFRowItem* row = vf.FindPropRow(vf.sd_StrProp_Code, QString::fromLatin1(code));
        return row ? vf.GetValue(row) : QStringLiteral("<none>");
    };
    // The tender held this name under CZ01000087; finding it under CT01000003 shows that it was
    // carried over to the bid's code.
    EXPECT_EQ(value(bid, "CT01000003"), z(u"桥梁工程"));
    for (const char* stored : {"ZbXml", "TBGSXml", "ZBPdf", "ZBQDXml", "ZGXJPDF", "OtherZbZipFile"})
        EXPECT_TRUE(bid.HasFileData(QString::fromLatin1(stored))) << stored;
    EXPECT_EQ(bid.ReadFileData(QStringLiteral("ZBQDXml"))->data(), Read(bill));
    // A second blank bid is filled from the stored TBGSXml alone. The first bid could owe its
    // values to other entries of the package; this one proves that the format file itself carries
    // them.
    TDmlValue fromFormat;
    fromFormat.OpenAsNew(vfkTb);
    QString error;
    ASSERT_TRUE(ImportDataXmlStream(
        &bidData, &fromFormat, bid.ReadFileData(QStringLiteral("TBGSXml"))->data(), {}, error));
    EXPECT_EQ(value(fromFormat, "CT01000003"), z(u"桥梁工程"));
    // Only the head part of the project code belongs here: P1, not the joined P1X7.
    EXPECT_EQ(value(fromFormat, "CT01000001"), QStringLiteral("P1"));
}

TEST_F(ExportZb, AttachmentsWindowsTakesForOneFileAreRenamedAndReadBackOnce)
{
    // Attachments as the document hands them to the list: names Windows takes for one file (case,
    // a trailing dot or space) or for a device. The package holds every one under a name of its
    // own, keeping its extension; the message names each rename; a new bid reads the package
    // back with every attachment's bytes found once.
    using TFiles = std::vector<std::pair<QString, QByteArray>>;
    struct Case {
        const char* Title;
        TFiles Files;
        QStringList Listed;
    };
    // Comparison ignores case and the number rises until a name is free. In the last case CON.txt
    // cannot stay and becomes CON(1).txt; con(1).TXT would then clash with it, so con.TXT gets
    // number 2. A trailing dot or space is dropped before numbering, which makes "a.txt." and
    // "a.txt " the second and third a.txt.
    const Case cases[] = {
        {"names that differ in case",
            {{QStringLiteral("A.txt"), "upper"}, {QStringLiteral("a.txt"), "lower"}},
            {QStringLiteral("A.txt"), QStringLiteral("a(1).txt")}},
        {"one name twice", {{QStringLiteral("a.txt"), "one"}, {QStringLiteral("a.txt"), "two"}},
            {QStringLiteral("a.txt"), QStringLiteral("a(1).txt")}},
        {"a trailing dot and a trailing space",
            {{QStringLiteral("a.txt"), "plain"}, {QStringLiteral("a.txt."), "dot"},
                {QStringLiteral("a.txt "), "space"}},
            {QStringLiteral("a.txt"), QStringLiteral("a(1).txt"), QStringLiteral("a(2).txt")}},
        {"a device name", {{QStringLiteral("CON.txt"), "device"}, {QStringLiteral("con.TXT"), "again"}},
            {QStringLiteral("CON(1).txt"), QStringLiteral("con(2).TXT")}},
    };
    const QString folder = z(u"其他附件资料文件\\");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const QString target = dir.filePath(QStringLiteral("names.CZB"));
        // Every case writes to the same target; a package left by the previous one would bring up
        // the overwrite question, for which no answer is scripted.
        QFile::remove(target);
        auto frame = Frame(target);
        for (const auto& [name, bytes] : c.Files)
            frame->FFraOtherFiles->AddFile(name, bytes);
        EXPECT_EQ(frame->FFraOtherFiles->Names(), c.Listed);
        QStringList notes;
        for (size_t i = 0; i < c.Files.size(); ++i) {
            const QString& wanted = c.Files[i].first;
            const QString& listed = c.Listed[qsizetype(i)];
            const QString tip = frame->FFraOtherFiles->lstFiles->item(int(i))->toolTip();
            // A name kept as it was has no tooltip and no line in the message. Only real renames
            // are collected, in list order, since the export joins them in that order.
            if (wanted == listed) {
                EXPECT_EQ(tip, QString());
                continue;
            }
            notes << z(u"“%1”改名为“%2”").arg(wanted, listed);
            EXPECT_EQ(tip, notes.last());
        }
        ASSERT_EQ(frame->DoExport(), target);
        // All renames come in one message, and it only informs: the export has already returned
        // its target with no answer scripted.
        EXPECT_EQ(Messages(),
            QStringList {z(u"附件中有重名或Windows不能使用的文件名，打包时已改名：\n") + notes.join(u'\n')});

        QStringList written;
        // The tender's own files are skipped and the folder prefix cut off, so what remains must
        // equal the names the list showed.
        for (const QString& name : RawNames(target))
            if (name.startsWith(folder))
                written << name.mid(folder.size());
        EXPECT_EQ(written, c.Listed);

        TDmlData bidData;
        bidData.LoadFrom(DictTemplateFileName(kDataFolder, vfkTb));
        TDmlValue bid;
        bid.OpenAsNew(vfkTb);
        EXPECT_EQ(LoadOrigDataFile(&bidData, &bid, target, &paths, {}), QStringList());
        // The bid keeps all attachments as one ZIP under a single code. It goes to disk first
        // because ReadZipEntries is given a path.
        const QString repacked
            = Write("repacked.zip", bid.ReadFileData(QStringLiteral("OtherZbZipFile"))->data());
        QList<QByteArray> read;
        for (const TZipEntry& e : ReadZipEntries(repacked))
            read << e.Data;
        // Within a case each attachment has different bytes, so a count of one shows that none was
        // lost, doubled or overwritten by a namesake; the size check below rules out extras.
        for (const auto& [name, bytes] : c.Files)
            EXPECT_EQ(read.count(bytes), 1) << name.toStdString();
        EXPECT_EQ(read.size(), qsizetype(c.Files.size()));
    }
}

TEST_F(ExportZb, PackagesTheImportWouldRefuseAreNotWritten)
{
    // The caps the new-document load reads packages with, from the options: a package over any
    // is refused naming it, before the document is exported, and nothing is left behind.
    Write("options/SysOption.ini", "[Package]\nMaxEntries=7\nMaxEntryMB=1\nMaxPackageMB=2\n");
    // The ini is already on disk when the object that reads it is made. The caps become 7 entries,
    // 1048576 bytes for one entry and 2097152 bytes for the whole package.
    TSysOption options(nullptr, QStringLiteral("SysOption"),
        std::make_shared<TPathProvider>(dir.filePath(QStringLiteral("options"))));
    sys.Options = &options;
    const QString target = dir.filePath(QStringLiteral("caps.CZB"));
    // `big` is a single byte over the entry cap. `most` is 921600 bytes, under that cap, but three
    // of them make 2764800 and exceed the package cap, so each case breaks just the limit it is
    // meant for.
    const QByteArray big((1 << 20) + 1, 'x');
    const QByteArray most(900 << 10, 'y');
    struct Case {
        const char* Title;
        std::vector<std::pair<QString, QByteArray>> Files;
        QString Why;
    };
    // A tender package has five entries before any attachment: two XML files, the PDF, the bill
    // and the ceiling price. Three attachments make eight, one more than allowed.
    const Case cases[] = {
        {"too many entries",
            {{QStringLiteral("1.txt"), "1"}, {QStringLiteral("2.txt"), "2"}, {QStringLiteral("3.txt"), "3"}},
            z(u"文件超过7个的限制")},
        {"an attachment over its cap", {{QStringLiteral("big.dat"), big}},
            z(u"其中的“其他附件资料文件\\big.dat”超过1048576字节的限制")},
        {"the package over its cap",
            {{QStringLiteral("1.dat"), most}, {QStringLiteral("2.dat"), most},
                {QStringLiteral("3.dat"), most}},
            z(u"文件总共超过2097152字节的限制")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        auto frame = Frame(target);
        for (const auto& [name, bytes] : c.Files)
            frame->FFraOtherFiles->AddFile(name, bytes);
        EXPECT_EQ(frame->DoExport(), QString());
        EXPECT_EQ(Messages(), QStringList {z(u"无法导出“%1”：%2").arg(target, c.Why)});
        // The count is never reset in the loop, so zero holds for all the cases so far and not
        // just for this one.
        EXPECT_EQ(exporter.Calls, 0) << "refused before the document is exported";
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(WorkFolders(), QStringList());
    }
    // Within the caps the package is written, and reads back under the same caps.
    auto frame = Frame(target);
    // One attachment gives six entries and stays under both size caps, so the refusals above came
    // from the caps and not from the setup.
    frame->FFraOtherFiles->AddFile(QStringLiteral("1.dat"), most);
    ASSERT_EQ(frame->DoExport(), target) << Messages().join(u'|').toStdString();
    TDmlData bidData;
    bidData.LoadFrom(DictTemplateFileName(kDataFolder, vfkTb));
    TDmlValue bid;
    bid.OpenAsNew(vfkTb);
    EXPECT_EQ(LoadOrigDataFile(&bidData, &bid, target, &paths, TOrigDataCaps::FromOptions(&options)),
        QStringList());
    // `options` is a local of this test while `sys` belongs to the fixture, so the pointer is
    // cleared before its target goes.
    sys.Options = nullptr;
}

TEST_F(ExportZb, FieldChecksStopWithTheirMessages)
{
    const QString target = dir.filePath(QStringLiteral("t.CZB"));
    struct Case {
        const char* Title;
        std::function<void(TFraExportZbFile&)> Change;
        QString Message;
    };
    // Each case spoils one thing in a frame that is otherwise complete, so exactly one message is
    // expected. Fields holding only spaces must be treated as empty ones.
    const Case cases[] = {
        {"no templates",
            [this](TFraExportZbFile&) { paths.ProgramFolder = dir.filePath(QStringLiteral("empty")); },
            z(u"未找到招标数据导出模板文件")},
        {"blank target", [](TFraExportZbFile& f) { f.edtFileName->setText(QStringLiteral("  ")); },
            z(u"请输入要导出的施工电子招标CZB文件名称")},
        {"no bill", [](TFraExportZbFile& f) { f.edtZbQdFileName->clear(); },
            z(u"请选择招标工程量清单数据文件(*.ZBQD或*.XML)")},
        {"bill gone", [this](TFraExportZbFile&) { QFile::remove(bill); },
            z(u"请确认文件[%1]是否已经存在").arg(dir.filePath(QStringLiteral("bill.ZBQD")))},
        {"no ceiling price",
            [](TFraExportZbFile& f) { f.edtZbZgXjPDFFileName->setText(QStringLiteral(" ")); },
            z(u"请选择最高投标限价PDF文件")},
        {"PDF exporter fails", [this](TFraExportZbFile&) { exporter.Ok = false; }, z(u"导出PDF文件失败")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // Brings back the bill that the "bill gone" case deletes. It also replaces the handler,
        // which is possible because the previous frame ended with its turn of the loop.
        SetUp();
        auto frame = Frame(target);
        // Applied after the document and frame are built: both need the real templates, which the
        // first case takes out of the export's reach.
        c.Change(*frame);
        EXPECT_EQ(frame->DoExport(), QString());
        EXPECT_EQ(Messages(), QStringList {c.Message});
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(WorkFolders(), QStringList());
        paths.ProgramFolder = kDataFolder;
        // SetUp does not touch the exporter, so a failure switched on by a case would otherwise
        // last into whatever runs after it.
        exporter.Ok = true;
    }
}

TEST_F(ExportZb, AnOldPackageChangesOnlyByAWholeNewOne)
{
    const QString target = Write("old.CZB", "old package");
    // Typed without the extension, yet the question must name old.CZB: the check for an existing
    // file has to use the completed name.
    auto frame = Frame(dir.filePath(QStringLiteral("old")));

    scripted.MessageAnswers = {mrNo};
    EXPECT_EQ(frame->DoExport(), QString());
    EXPECT_EQ(Messages(), QStringList {z(u"文件已经存在, 即将被覆盖，是否继续导出？\r") + target});
    EXPECT_EQ(Read(target), "old package");

    // The user agrees to overwrite and the export fails afterwards, so the old package may be
    // replaced only once the new one is complete.
    exporter.Ok = false;
    scripted.MessageAnswers = {mrYes};
    EXPECT_EQ(frame->DoExport(), QString());
    EXPECT_EQ(Read(target), "old package") << "a failed export leaves the old package";
    // The pattern ends in a star to catch a half-written file with a suffix after .CZB as well;
    // only the old package may match.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.CZB*")}, QDir::Files),
        QStringList {QStringLiteral("old.CZB")});
    EXPECT_EQ(WorkFolders(), QStringList());
    // Drops the overwrite question and the failure message, which are not compared here, so they
    // do not show up in a later check.
    Messages();

    exporter.Ok = true;
    scripted.MessageAnswers = {mrYes};
    EXPECT_EQ(frame->DoExport(), target);
    EXPECT_EQ(ReadRawZip(target).size(), size_t(5));

    // A folder that cannot be made: its parent is a file.
    frame->edtFileName->setText(target + QStringLiteral("/sub/new.CZB"));
    // Yes answers the offer to create the folder. Creating it then fails because old.CZB is a
    // file, and only the last message tells of that.
    scripted.MessageAnswers = {mrYes};
    EXPECT_EQ(frame->DoExport(), QString());
    EXPECT_EQ(Messages().last(), z(u"创建导出目录失败"));
}

TEST_F(ExportZb, PlaceholdersStandForMissingParts)
{
    const QString target = dir.filePath(QStringLiteral("p.CZB"));
    struct Case {
        const char* Title;
        bool ForceOtherDir;
        bool TickAmendments;
        QStringList Tail; // the entries after the body and the bill and price files
    };
    // An attachment folder without files appears only when it is forced, as an entry bearing the
    // bare folder name. Ticking amendments with no file chosen adds nothing.
    const Case cases[] = {
        {"nothing attached", false, false, {}},
        {"empty folder wanted", true, false, {z(u"其他附件资料文件")}},
        {"amendments ticked with an empty list", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        QFile::remove(target);
        auto frame = Frame(target);
        frame->ckbForceOtherDir->setChecked(c.ForceOtherDir);
        if (c.TickAmendments)
            frame->ckbBc->click();
        ASSERT_EQ(frame->DoExport(), target) << Messages().join(u'|').toStdString();
        // Skips the five entries that every tender package starts with.
        EXPECT_EQ(RawNames(target).mid(5), c.Tail);
    }

    // A bill that vanished after the checks would leave its placeholder: the writer's rule.
    TPackageContent content;
    // Calls the writer directly, since DoExport would stop at a missing bill. BodyFolder gets no
    // entry of its own here: the single entry found below is the bill's folder.
    content.BodyFolder = z(u"施工电子招标正文");
    content.Files
        = {{z(u"工程量清单"), QStringLiteral("ZBQD.XML"), dir.filePath(QStringLiteral("gone.xml"))}};
    WritePackage(target, content, &paths);
    const std::vector<TRawZipEntry> raw = ReadRawZip(target);
    ASSERT_EQ(raw.size(), size_t(1));
    EXPECT_EQ(QString::fromUtf8(raw[0].Name), z(u"工程量清单"));
    EXPECT_EQ(raw[0].Size, 0u);
    // 0x10 is the DOS directory attribute, so the empty entry is marked as a folder although its
    // name has no trailing separator.
    EXPECT_EQ(raw[0].ExtAttr, 0x10u);
    EXPECT_EQ(raw[0].Method, 8);
}

TEST_F(ExportZb, AmendmentBoxKeepsTheDialogHeightAndItsFiles)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto frame = Frame(dir.filePath(QStringLiteral("a.CZB")));
    layout->addWidget(frame.get());
    form.show();
    form.layout()->activate();
    // Starts at the smallest height the form allows, so there is no spare room and showing the box
    // has to make the form grow.
    form.resize(600, form.minimumSizeHint().height());
    const int first = form.height();
    frame->ckbBc->click();
    EXPECT_FALSE(frame->grpBz->isHidden());
    EXPECT_GE(form.height(), first + frame->grpBz->height());
    frame->FFraBcFiles->AddFile(QStringLiteral("b.pdf"), "B");
    // Unticks and ticks again; the file added before must survive the box being hidden.
    frame->ckbBc->click();
    frame->ckbBc->click();
    EXPECT_EQ(frame->FFraBcFiles->Names(), QStringList {QStringLiteral("b.pdf")}) << "chosen files are kept";
    // The fourth click leaves the box unticked, so the height must return to where it began and
    // the export below must leave out b.pdf although the list still holds it.
    frame->ckbBc->click();
    EXPECT_EQ(form.height(), first);
    ASSERT_EQ(frame->DoExport(), dir.filePath(QStringLiteral("a.CZB")));
    EXPECT_FALSE(RawNames(dir.filePath(QStringLiteral("a.CZB"))).contains(z(u"补正说明文件\\b.pdf")))
        << "written only while ticked";
    // Adding the frame to the layout made the form its parent. Detaching it leaves the unique_ptr
    // as the only owner.
    layout->removeWidget(frame.get());
    frame->setParent(nullptr);
}

// The other three packages: what each holds, and what the other side reads back from them.
TEST_F(ExportZb, BidPrequalificationAndApplicationPackages)
{
    const QString attachment = z(u"其他附件资料文件\\证书.pdf");
    {
        auto bid = Document(vfkTb);
        TFraExportTbFile frame(nullptr, &sys, &exporter, bid.get());
        frame.edtFileName->setText(dir.filePath(QStringLiteral("bid")));
        frame.edtTbQdFileName->setText(bill);
        frame.FFraOtherFiles->AddFile(z(u"证书.pdf"), "cert");
        // With a real attachment the forced folder adds no placeholder: the list below has only
        // the file's own entry.
        frame.ckbForceOtherDir->setChecked(true);
        ASSERT_EQ(frame.DoExport(), dir.filePath(QStringLiteral("bid.CTB")))
            << Messages().join(u'|').toStdString();
        EXPECT_EQ(RawNames(dir.filePath(QStringLiteral("bid.CTB"))),
            (QStringList {z(u"施工电子投标正文\\P1X7TB.XML"), z(u"施工电子投标正文\\P1X7TB.PDF"),
                z(u"工程量清单\\P1X7TBQD.XML"), attachment}));
        EXPECT_EQ(bid->ValueFile()->FindTBQDFileName(), bill) << "stored after success";

        // Proposed next time; a stored name whose file is gone stops the export.
        TFraExportTbFile again(nullptr, &sys, &exporter, bid.get());
        // The new frame takes the bill's path from the document, where the successful export
        // stored it. Deleting the file then shows that the stored path is checked again at export.
        EXPECT_EQ(again.edtTbQdFileName->text(), bill);
        QFile::remove(bill);
        EXPECT_EQ(again.DoExport(), QString());
        EXPECT_EQ(Messages(), QStringList {z(u"请确认文件[%1]是否已经存在").arg(bill)});
    }
    {
        auto preq = Document(vfkZgYs);
        TFraExportZgYsFile frame(nullptr, &sys, &exporter, preq.get());
        frame.edtFileName->setText(dir.filePath(QStringLiteral("preq")));
        frame.FFraOtherFiles->AddFile(z(u"证书.pdf"), "cert");
        frame.ckbBc->click();
        frame.FFraBcFiles->AddFile(QStringLiteral("fix.pdf"), "fix");
        const QString target = dir.filePath(QStringLiteral("preq.CZY"));
        ASSERT_EQ(frame.DoExport(), target) << Messages().join(u'|').toStdString();
        // Unlike a tender, this package has no bill or ceiling price, so attachments and
        // amendments follow the three body files directly.
        EXPECT_EQ(RawNames(target),
            (QStringList {z(u"施工电子资格预审正文\\P1X7ZY.XML"), z(u"施工电子资格预审正文\\P1X7YSGS.XML"),
                z(u"施工电子资格预审正文\\P1X7ZY.PDF"), attachment, z(u"补正说明文件\\fix.pdf")}));

        // An application starts from it with the prequalification's code under its own codes.
        TDmlData data;
        data.LoadFrom(DictTemplateFileName(kDataFolder, vfkZgYsSq));
        TDmlValue application;
        application.OpenAsNew(vfkZgYsSq);
        EXPECT_EQ(LoadOrigDataFile(&data, &application, target, &paths, {}), QStringList());
        for (const char* code : {"ZYXml", "YSGSXml", "ZYPdf", "OtherZyZipFile"})
            EXPECT_TRUE(application.HasFileData(QString::fromLatin1(code))) << code;
        // The prequalification's head code P1 must arrive under the application's own code, just
        // as the tender's values did in the bid.
        TSFRowItem* head = application.FindPropRow(application.sd_StrProp_Code, QStringLiteral("CS01000001"));
        EXPECT_EQ(head ? application.GetValue(head) : QString(), QStringLiteral("P1"));

        // Asked again for the final name, answered No: the package stays.
        frame.edtFileName->setText(dir.filePath(QStringLiteral("preq")));
        scripted.MessageAnswers = {mrNo};
        EXPECT_EQ(frame.DoExport(), QString());
        EXPECT_EQ(scripted.Messages.back().Title, z(u"导出施工电子资格预审CZY文件"));
        Messages();
    }
    {
        auto application = Document(vfkZgYsSq);
        TFraExportZgYsSqFile frame(nullptr, &sys, &exporter, application.get());
        frame.edtFileName->setText(dir.filePath(QStringLiteral("app")));
        ASSERT_EQ(frame.DoExport(), dir.filePath(QStringLiteral("app.CYS")))
            << Messages().join(u'|').toStdString();
        // Nothing is attached and no box ticked, so only the two body files are written.
        EXPECT_EQ(RawNames(dir.filePath(QStringLiteral("app.CYS"))),
            (QStringList {
                z(u"施工电子资格预审申请正文\\P1X7YS.XML"), z(u"施工电子资格预审申请正文\\P1X7YS.PDF")}));
    }

    // Missing templates: a message each, nothing written.
    paths.ProgramFolder = dir.filePath(QStringLiteral("empty"));
    // Documents can still be built although the program folder is now empty: Document() reads its
    // dictionary from kDataFolder, not from `paths`. Only the exports miss their templates.
    auto bid = Document(vfkTb);
    TFraExportTbFile bidFrame(nullptr, &sys, &exporter, bid.get());
    auto application = Document(vfkZgYsSq);
    TFraExportZgYsSqFile appFrame(nullptr, &sys, &exporter, application.get());
    auto preq = Document(vfkZgYs);
    TFraExportZgYsFile preqFrame(nullptr, &sys, &exporter, preq.get());
    EXPECT_EQ(bidFrame.DoExport(), QString());
    EXPECT_EQ(appFrame.DoExport(), QString());
    EXPECT_EQ(preqFrame.DoExport(), QString());
    EXPECT_EQ(Messages(),
        (QStringList {z(u"未找到投标数据导出模板文件"), z(u"未找到资格预审申请数据导出模板文件"),
            z(u"未找到资格预审数据导出模板文件")}));
}

TEST_F(ExportZb, WizardShowsAndReturnsThePackage)
{
    // Execute() blocks until its dialog closes, so the steps to perform inside it are queued
    // beforehand.
    scripted.ModalActions.push_back([this](QDialog& dialog) {
        auto* frame
            = dynamic_cast<TFraExportZbFile*>(dialog.findChild<QWidget*>(QStringLiteral("FraExportZbFile")));
        // A failed ASSERT leaves only this lambda, not the test; the comparison of Execute's
        // result below then fails as well.
        ASSERT_TRUE(frame);
        frame->edtFileName->setText(dir.filePath(QStringLiteral("w.CZB")));
        frame->edtZbQdFileName->setText(bill);
        frame->edtZbZgXjPDFFileName->setText(ceiling);
        frame->FFraOtherFiles->AddFile(z(u"资质证书.pdf"), "x");
        uitest::Idle();
        uitest::Shot(dialog, QStringLiteral("export_tender_package"));
        static_cast<TFrmExecuter&>(dialog).PressOk();
    });
    EXPECT_EQ(TFraExportZbFile::Execute(nullptr, &sys, &exporter, handler.get()),
        dir.filePath(QStringLiteral("w.CZB")));
    EXPECT_EQ(scripted.ModalTitles, QStringList {z(u"导出施工电子招标CZB文件")});

    // The other three, pictured and closed.
    const auto shoot = [&](const char* name) {
        // `name` is captured by value because the action runs after shoot() has returned. OK is
        // not pressed, so each Execute below must return an empty string.
        scripted.ModalActions.push_back([name](QDialog& dialog) {
            uitest::Idle();
            uitest::Shot(dialog, QString::fromLatin1(name));
        });
    };
    auto bid = Document(vfkTb);
    shoot("export_bid_package");
    EXPECT_EQ(TFraExportTbFile::Execute(&sys, &exporter, bid.get()), QString());
    auto preq = Document(vfkZgYs);
    shoot("export_prequalification_package");
    EXPECT_EQ(TFraExportZgYsFile::Execute(nullptr, &sys, &exporter, preq.get()), QString());
    auto application = Document(vfkZgYsSq);
    shoot("export_application_package");
    EXPECT_EQ(TFraExportZgYsSqFile::Execute(&sys, &exporter, application.get()), QString());
    // Titles are not cleared between dialogs, so the first one, checked above, is skipped.
    EXPECT_EQ(scripted.ModalTitles.mid(1),
        (QStringList {z(u"导出施工电子投标CTB文件"), z(u"导出施工电子资格预审CZY文件"),
            z(u"导出施工电子资格预审申请CYS文件")}));
}

} // namespace
