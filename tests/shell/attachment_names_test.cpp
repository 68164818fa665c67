// Attachment names a clerk may pick, made of device names, dots, spaces, extensions, letter cases
// and Chinese characters, on the way through the attachment lists, the package export and a new
// document's import, and through the import of the same files zipped by another program under
// the names they came with. Every call returns; every name the program writes is one Windows
// can use and tells apart from the others beside it; every attachment's bytes are found once.
//
// Budget: TENVORA_NAME_ROUNDS random rounds (100 unless set) from seed TENVORA_NAME_SEED (1
// unless set), round r drawn from seed + r, after the fixed rounds of the table. A round that
// fails is shrunk to the fewest of its files that still fail, which the failure prints with its
// seed. A call that has not returned after kNameRoundSeconds ends the program naming its round.
#include "common/zip_test_helpers.h"
#include "shell_test_paths.h"
#include "uDialogSeam.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uException.h"
#include "uFakeJsbService.h"
#include "uFraExportZbFile.h"
#include "uFraValueFrames.h"
#include "uFrmJsbChild.h"
#include "uZipFile.h"
#include "ui/dialog_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <unistd.h>

namespace {

QString n16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Far longer than any round of a few files takes under the sanitizers on a busy machine; only a
// loop that never ends reaches it.
constexpr unsigned kNameRoundSeconds = 120;

// The round under way, written out by the alarm when it does not come back.
char gNameRound[8192];
size_t gNameRoundLength = 0;

void NameRoundTimedOut(int)
{
    const char head[] = "\nA call did not return within the round's time; the round: ";
    (void)!::write(STDERR_FILENO, head, sizeof head - 1);
    (void)!::write(STDERR_FILENO, gNameRound, gNameRoundLength);
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(3);
}

// Arms the alarm for one round described by `text`; disarmed when it goes.
class TNameRoundAlarm {
public:
    explicit TNameRoundAlarm(const QString& text)
    {
        const QByteArray bytes = text.toUtf8().left(qsizetype(sizeof gNameRound));
        std::memcpy(gNameRound, bytes.constData(), size_t(bytes.size()));
        gNameRoundLength = size_t(bytes.size());
        struct sigaction action { };
        action.sa_handler = NameRoundTimedOut;
        ::sigaction(SIGALRM, &action, nullptr);
        ::alarm(kNameRoundSeconds);
    }
    ~TNameRoundAlarm() { ::alarm(0); }
    TNameRoundAlarm(const TNameRoundAlarm&) = delete;
    TNameRoundAlarm& operator=(const TNameRoundAlarm&) = delete;
};

// The rules of Windows the names are held to, written out here on their own: one file for names
// alike but for letter case and the dots and spaces that end them; a device for a name whose
// part before its first dot, without the spaces that end it, is a device word in any case.
QString WindowsSeesAs(const QString& name)
{
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1] == u'.' || name[end - 1] == u' '))
        --end;
    return name.left(end).toUpper();
}

bool NamesADevice(const QString& name)
{
    QString word = name.section(u'.', 0, 0).toUpper();
    while (word.endsWith(u' '))
        word.chop(1);
    static const QStringList words = [] {
        QStringList all = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
            QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        for (int digit = 0; digit <= 9; ++digit)
            all << QStringLiteral("COM%1").arg(digit) << QStringLiteral("LPT%1").arg(digit);
        return all;
    }();
    return words.contains(word);
}

// One attachment of a round: the name it is picked under, in which list, whether the clerk picks
// it from disk ("+", the proposal accepted) or the wizard hands it over as the document's own.
struct TNamedFile {
    QString Name;
    bool Amendment = false;
    bool FromDisk = false;
};

struct TNameRound {
    const char* Title;
    std::vector<TNamedFile> Files;
};

QString DescribeRound(const std::vector<TNamedFile>& files)
{
    QStringList parts;
    for (const TNamedFile& f : files)
        parts << QStringLiteral("\"%1\"%2%3")
                     .arg(f.Name, f.Amendment ? QStringLiteral(" amendment") : QString(),
                         f.FromDisk ? QStringLiteral(" from disk") : QString());
    return parts.join(QStringLiteral(", "));
}

// Random names of the parts clerks' files are named with, few enough that names meet often.
class TNameMaker {
public:
    explicit TNameMaker(unsigned seed)
        : FRandom(seed)
    {
    }
    std::vector<TNamedFile> Round()
    {
        std::vector<TNamedFile> files(Pick(3) == 0 ? 1 : 2 + Pick(4));
        for (TNamedFile& file : files) {
            file.Name = Name();
            file.Amendment = Pick(4) == 0;
            file.FromDisk = Pick(2) == 0;
        }
        return files;
    }

private:
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(FRandom); }
    QString AnyCase(QString text)
    {
        for (QChar& c : text)
            if (Pick(2) == 0)
                c = Pick(2) ? c.toUpper() : c.toLower();
        return text;
    }
    QString Device()
    {
        static const char* const words[] = {"CON", "PRN", "AUX", "NUL"};
        const int kind = Pick(6);
        if (kind < 4)
            return AnyCase(QString::fromLatin1(words[kind]));
        return AnyCase(QString::fromLatin1(kind == 4 ? "COM" : "LPT")) + QString::number(1 + Pick(9));
    }
    QString Word()
    {
        static const char16_t* const words[]
            = {u"附件", u"说明", u"图纸", u"backup", u"a", u"CONSOLE", u"com10"};
        return AnyCase(n16(words[Pick(int(std::size(words)))]));
    }
    QString Extension()
    {
        static const char16_t* const extensions[] = {u"txt", u"tar", u"gz", u"pdf", u"2023", u"doc", u"备份"};
        return AnyCase(n16(extensions[Pick(int(std::size(extensions)))]));
    }
    QString Name()
    {
        QString name = Pick(5) < 3 ? Device() : Word();
        if (Pick(4) == 0)
            name += Pick(2) ? QStringLiteral(" ") : Word();
        for (int parts = Pick(4); parts > 0; --parts)
            name += (Pick(6) == 0 ? QStringLiteral(" .") : QStringLiteral(".")) + Extension();
        static const char* const ends[] = {"", "", "", "", ".", " ", ". ", " ."};
        return name + QString::fromLatin1(ends[Pick(int(std::size(ends)))]);
    }
    std::mt19937 FRandom;
};

const QString kOtherFolder = n16(u"其他附件资料文件");
const QString kAmendmentFolder = n16(u"补正说明文件");

struct AttachmentNames : ::testing::Test {
    QTemporaryDir dir;
    TShellTestPaths paths {dir.path()};
    TFakeJsbService sys;
    ui::TScriptedDialogs scripted;
    TDmlData data;
    int packages = 0;

    void SetUp() override
    {
        sys.Paths = &paths;
        const QString dict = dir.filePath(QStringLiteral("dict.xml"));
        WriteFile(dict,
            n16(uR"(<模板><数据字典/><正文><项 数据项代码="CT1" 子目名称="工程名称" 数据类型="string"/></正文></模板>)")
                .toUtf8());
        ASSERT_EQ(data.LoadFrom(dict), QString());
    }
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    // What a round got wrong, in words; empty when nothing.
    QStringList Run(const std::vector<TNamedFile>& files)
    {
        const TNameRoundAlarm alarm(DescribeRound(files));
        std::vector<QByteArray> bytes;
        for (size_t i = 0; i < files.size(); ++i)
            bytes.push_back(
                QStringLiteral("file %1 of package %2: %3").arg(i).arg(packages).arg(files[i].Name).toUtf8());
        QStringList faults;
        for (const auto& way : {&AttachmentNames::ThroughTheExport, &AttachmentNames::ZippedElsewhere}) {
            try {
                faults << (this->*way)(files, bytes);
            } catch (const Exception& e) {
                faults << QStringLiteral("raised \"%1\"").arg(e.Message());
            }
        }
        return faults;
    }

    // The lists filled as the wizard and the clerk fill them, the package written by the export,
    // and read back into a new bid.
    QStringList ThroughTheExport(const std::vector<TNamedFile>& files, const std::vector<QByteArray>& bytes)
    {
        QStringList faults;
        ui::TFraSelectFiles others(nullptr, {}, n16(u"附件资料文件"));
        ui::TFraSelectFiles amendments(nullptr, {}, n16(u"补正说明文件"));
        const QString round = dir.filePath(QStringLiteral("picked/%1").arg(++packages));
        for (size_t i = 0; i < files.size(); ++i) {
            ui::TFraSelectFiles& list = files[i].Amendment ? amendments : others;
            if (!files[i].FromDisk) {
                list.AddFile(files[i].Name, bytes[i]);
                continue;
            }
            const QString path = QStringLiteral("%1/%2/%3").arg(round).arg(i).arg(files[i].Name);
            WriteFile(path, bytes[i]);
            scripted.FileAnswers.push_back([path](ui::TFileRequest&, QStringList& chosen) {
                chosen = {path};
                return true;
            });
            // The proposal, when one comes, is accepted as it stands.
            scripted.ModalActions.push_back([](QDialog& dialog) {
                uitest::Idle();
                QTest::keyClick(&dialog, Qt::Key_Return);
            });
            list.btnAddClick();
            scripted.ModalActions.clear();
        }
        for (const ui::TFraSelectFiles* list : {&others, &amendments}) {
            const QString which = list == &others ? kOtherFolder : kAmendmentFolder;
            faults << Apart(list->Names(), which + QStringLiteral(" list"));
        }

        const QString target = dir.filePath(QStringLiteral("out/%1.CZB").arg(packages));
        QDir().mkpath(QFileInfo(target).absolutePath());
        TPackageContent content;
        content.Lists = PackageAttachmentLists(&others, false, &amendments, true);
        scripted.Messages.clear();
        if (WritePackageOrRefuse(target, content, &sys) != target)
            return faults << QStringLiteral("the export refused: ") + MessageTexts().join(u'|');
        if (!QFile::exists(target))
            return faults << QStringLiteral("the export wrote no package");
        std::map<QString, QStringList> written; // folder -> names
        std::vector<QByteArray> packed;
        for (const TZipEntry& e : ReadZipEntries(target)) {
            written[e.Name.section(u'\\', 0, 0)] << e.Name.section(u'\\', 1);
            packed.push_back(e.Data);
        }
        for (const auto& [folder, names] : written)
            faults << Apart(names, QStringLiteral("the package's ") + folder);
        faults << FoundOnce(bytes, packed, QStringLiteral("the package"));
        return faults << ReadBack(target, bytes, QStringLiteral("the import of the export"), false);
    }

    // The same files zipped by another program under the names they came with, the same name
    // twice too (a zip archive may hold it).
    QStringList ZippedElsewhere(const std::vector<TNamedFile>& files, const std::vector<QByteArray>& bytes)
    {
        const QString target = dir.filePath(QStringLiteral("elsewhere/%1.CZB").arg(packages));
        QDir().mkpath(QFileInfo(target).absolutePath());
        std::vector<TRawZipWrite> entries;
        for (size_t i = 0; i < files.size(); ++i)
            entries.push_back(
                {((files[i].Amendment ? kAmendmentFolder : kOtherFolder) + u'/' + files[i].Name).toUtf8(),
                    bytes[i], 0x800});
        WriteRawZip(target, entries);
        // Two names of one file as Windows sees them refuse the package; nothing else may.
        QSet<QString> seen;
        bool twice = false;
        for (const TNamedFile& f : files)
            twice = !Insert(
                        seen, WindowsSeesAs((f.Amendment ? kAmendmentFolder : kOtherFolder) + u'/' + f.Name))
                || twice;
        return ReadBack(target, bytes, QStringLiteral("the import of another program's package"), twice);
    }

    // A new bid started from the package: its attachments stored whole, under names apart.
    QStringList ReadBack(
        const QString& package, const std::vector<QByteArray>& bytes, const QString& what, bool refused)
    {
        QStringList faults;
        TDmlValue bid;
        bid.OpenAsNew(vfkTb);
        const QStringList messages = LoadOrigDataFile(&data, &bid, package, &paths, {});
        const bool wasRefused = messages.size() == 1 && messages[0].startsWith(kOrigDataBadFormat);
        if (refused || wasRefused) {
            if (refused != wasRefused)
                faults << QStringLiteral("%1: expected %2, got \"%3\"")
                              .arg(what, refused ? QStringLiteral("a refusal") : QStringLiteral("no refusal"),
                                  messages.join(u'|'));
            return faults;
        }
        for (const QString& message : messages)
            if (!message.contains(n16(u"打包时已改名")))
                faults << QStringLiteral("%1: the message \"%2\"").arg(what, message);
        if (bytes.size() == 1 && bid.HasFileData(QStringLiteral("OtherZbPdfFile"))) {
            if (bid.ReadFileData(QStringLiteral("OtherZbPdfFile"))->data() != bytes[0])
                faults << what + QStringLiteral(": the one PDF attachment is not stored whole");
            return faults;
        }
        if (!bid.HasFileData(QStringLiteral("OtherZbZipFile")))
            return faults << what + QStringLiteral(": no attachments stored");
        const QString repacked = dir.filePath(QStringLiteral("repacked.zip"));
        WriteFile(repacked, bid.ReadFileData(QStringLiteral("OtherZbZipFile"))->data());
        QStringList names;
        std::vector<QByteArray> stored;
        for (const TZipEntry& e : ReadZipEntries(repacked)) {
            names << e.Name;
            stored.push_back(e.Data);
            if (NamesADevice(e.Name) && !messages.join(u'\n').contains(n16(u"Windows不能使用的文件名")))
                faults << QStringLiteral("%1: \"%2\" kept without a word").arg(what, e.Name);
        }
        faults << Apart(names, what);
        return faults << FoundOnce(bytes, stored, what);
    }

    static bool Insert(QSet<QString>& set, const QString& key)
    {
        const qsizetype before = set.size();
        set.insert(key);
        return set.size() > before;
    }
    // Faults of names that Windows cannot use or takes for one file.
    static QStringList Apart(const QStringList& names, const QString& where)
    {
        QStringList faults;
        QSet<QString> seen;
        for (const QString& name : names) {
            if (NamesADevice(name))
                faults << QStringLiteral("%1: \"%2\" is a device name").arg(where, name);
            if (!Insert(seen, WindowsSeesAs(name)))
                faults << QStringLiteral("%1: \"%2\" names a file named before").arg(where, name);
        }
        return faults;
    }
    static QStringList FoundOnce(
        const std::vector<QByteArray>& bytes, const std::vector<QByteArray>& found, const QString& where)
    {
        QStringList faults;
        for (const QByteArray& one : bytes)
            if (const auto count = std::count(found.begin(), found.end(), one); count != 1)
                faults << QStringLiteral("%1: \"%2\" found %3 times")
                              .arg(where, QString::fromUtf8(one))
                              .arg(count);
        if (found.size() != bytes.size())
            faults << QStringLiteral("%1: %2 files for %3").arg(where).arg(found.size()).arg(bytes.size());
        return faults;
    }
    QStringList MessageTexts()
    {
        QStringList texts;
        for (const ui::TMessageRequest& m : scripted.Messages)
            texts << m.Text;
        return texts;
    }

    // The fewest files of a failing round that still fail.
    std::vector<TNamedFile> Shrunk(std::vector<TNamedFile> files)
    {
        for (size_t i = 0; i < files.size() && files.size() > 1;) {
            std::vector<TNamedFile> fewer = files;
            fewer.erase(fewer.begin() + qsizetype(i));
            if (!Run(fewer).isEmpty())
                files = std::move(fewer);
            else
                ++i;
        }
        return files;
    }
};

int NameBudget(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

TEST_F(AttachmentNames, EveryNameIsOneWindowsCanUseAndEveryFileIsFoundOnce)
{
    const TNameRound fixed[] = {
        {"a device name before two extensions", {{QStringLiteral("con.backup.txt")}}},
        {"picked from disk", {{QStringLiteral("AUX.tar.gz"), false, true}}},
        {"a PDF", {{QStringLiteral("NUL.2023.pdf")}}},
        {"with the names its numbers give",
            {{QStringLiteral("AUX.tar.gz")}, {QStringLiteral("aux(1).tar.gz")},
                {QStringLiteral("Aux.tar.gz ")}, {QStringLiteral("aux(2).tar.gz"), true}}},
        {"one name in both lists", {{QStringLiteral("prn .x.y")}, {QStringLiteral("PRN .x.y."), true}}},
    };
    for (const TNameRound& round : fixed) {
        SCOPED_TRACE(round.Title);
        const QStringList faults = Run(round.Files);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }

    const int seed = NameBudget("TENVORA_NAME_SEED", 1);
    const int rounds = NameBudget("TENVORA_NAME_ROUNDS", 100);
    int failed = 0;
    qint64 names = 0;
    for (int r = 0; r < rounds && failed < 3; ++r) {
        const std::vector<TNamedFile> files = TNameMaker(unsigned(seed + r)).Round();
        names += qint64(files.size());
        if (Run(files).isEmpty())
            continue;
        ++failed;
        const std::vector<TNamedFile> fewest = Shrunk(files);
        ADD_FAILURE() << "seed " << seed + r << ": " << DescribeRound(fewest).toStdString() << "\n"
                      << Run(fewest).join(u'\n').toStdString();
    }
    RecordProperty("rounds", rounds);
    RecordProperty("names", std::to_string(names));
}

} // namespace
