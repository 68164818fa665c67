// The walk, step 4: the priced project saved, closed and reopened with every value; the program's
// version stamps; a project of an older program version upgraded on open; a project saved
// without the keys its rules wrote recalculated on open; damaged and foreign files refused in the
// system's words with nothing written.
#include "acceptance_file_helpers.h"

#include "uAppVersion.h"
#include "uDmlValue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using file_schema::ClassId;

namespace acceptance_file {

struct FileWalk : TAcceptanceFileTest { };

QString Text(TSFRowItem* row, const char* field)
{
    return row->GetPropAsString(row->GetFieldByName(QString::fromLatin1(field)));
}

TSFRowItem* History(TFileDataHandler& fd)
{
    return fd.Root()->QueryAggObj(fd.Fields().Root.HisVersions);
}

// Each row of the version history as "OrigValue>NewValue".
QStringList HistoryTexts(TFileDataHandler& fd)
{
    QStringList texts;
    TSFRowItem* history = History(fd);
    for (int i = 0; history && i < history->Count(); ++i)
        texts << Text(history->GetChildren(i), "OrigValue") + u'>' + Text(history->GetChildren(i), "NewValue");
    return texts;
}

// The bytes and the modification time of a file, and the names in its folder.
struct TFileState {
    QByteArray Bytes;
    QDateTime Modified;
    QStringList Folder;
    bool operator==(const TFileState&) const = default;
};

void PrintTo(const TFileState& state, std::ostream* os)
{
    *os << state.Bytes.size() << " bytes " << QCryptographicHash::hash(state.Bytes, QCryptographicHash::Sha256).toHex().left(12).constData()
        << ", modified " << state.Modified.toString(Qt::ISODateWithMs).toStdString() << ", folder ["
        << state.Folder.join(u", "_s).toStdString() << "]";
}

TFileState StateOf(const QString& path)
{
    TFileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.Bytes = file.readAll();
    state.Modified = QFileInfo(path).lastModified();
    state.Folder = QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return state;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The offsets at which the record streams stored inside the file begin (each opens with the
// format's signature), after the file's own header.
std::vector<qsizetype> InnerStreams(const QByteArray& image)
{
    const QByteArray signature("\xD1\xE2\x30\x01", 4);
    std::vector<qsizetype> at;
    for (qsizetype i = image.indexOf(signature, 4); i >= 0; i = image.indexOf(signature, i + 4))
        at.push_back(i);
    return at;
}

// The base of the first lump-sum measure of every unit project, in tree order.
QStringList MeasureBases(TFileDataHandler& fd)
{
    auto first = [&fd](TSFRowItem* parent, ClassId id) -> TSFRowItem* {
        for (int i = 0; parent && i < parent->Count(); ++i)
            if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
                return parent->GetChildren(i);
        return nullptr;
    };
    QStringList bases;
    TSFRowItem* qtGc = fd.QtGc();
    for (int i = 0; i < qtGc->Count(); ++i)
        for (int j = 0; j < qtGc->GetChildren(i)->Count(); ++j) {
            TSFRowItem* zjCs = first(first(qtGc->GetChildren(i)->GetChildren(j), ClassId::Cs), ClassId::ZjCs);
            for (int k = 0; zjCs && k < zjCs->Count(); ++k)
                if (TSFRowItem* fl = zjCs->GetChildren(k); fl->Count() > 0) {
                    bases << Text(fl->GetChildren(0), "JsJc");
                    break;
                }
        }
    return bases;
}

// Every summary row of the group, the single projects and the unit projects with what it answers
// from the rows that refer to it: "<level> <code> Sl=… Shl=… Visible=… Dj=… Hj=… Jgl2=…". Read
// from the levels down, so that a project just opened reads them before any norm is loaded.
QStringList SummaryTexts(TFileDataHandler& fd)
{
    QStringList out;
    auto level = [&](TSFRowItem* gc) {
        TSFRowItem* hz = gc->QueryAggObj(gc->GetFieldByName(u"GljHz"_s));
        for (int c = 0; hz && c < hz->Count(); ++c) {
            TSFRowItem* category = hz->GetChildren(c);
            for (int i = 0; i < category->Count(); ++i) {
                TSFRowItem* row = category->GetChildren(i);
                QString line = Text(gc, "Mc") + u' ' + Text(row, "Bh");
                for (const char* field : {"Sl", "Shl", "Visible", "Dj", "Hj", "Jgl2"})
                    line += u' ' + QString::fromLatin1(field) + u'=' + Text(row, field);
                out << line;
            }
        }
    };
    TSFRowItem* qtGc = fd.QtGc();
    level(qtGc);
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (dxGc->SFClassDef() != fd.Class(ClassId::DxGc))
            continue;
        level(dxGc);
        for (int j = 0; j < dxGc->Count(); ++j)
            if (dxGc->GetChildren(j)->SFClassDef() == fd.Class(ClassId::DwGc))
                level(dxGc->GetChildren(j));
    }
    return out;
}

// The labour's summary row of the project's first unit (the labour's code, or a code made from
// it once a price of its own gave the unit its own resource).
TSFRowItem* FirstUnitLabour(TFileDataHandler& fd)
{
    TSFRowItem* dxGc = fd.QtGc()->GetChildren(0);
    for (int j = 0; j < dxGc->Count(); ++j) {
        TSFRowItem* dwGc = dxGc->GetChildren(j);
        if (dwGc->SFClassDef() != fd.Class(ClassId::DwGc))
            continue;
        TSFRowItem* hz = dwGc->QueryAggObj(dwGc->GetFieldByName(u"GljHz"_s));
        for (int c = 0; hz && c < hz->Count(); ++c)
            for (int i = 0; i < hz->GetChildren(c)->Count(); ++i)
                if (TSFRowItem* row = hz->GetChildren(c)->GetChildren(i); Text(row, "Bh").startsWith(acceptance::lib::kRg))
                    return row;
        return nullptr;
    }
    return nullptr;
}

} // namespace acceptance_file

using namespace acceptance_file;

TEST_F(FileWalk, SavedClosedAndReopenedTheProjectHoldsEveryValueAndItsStamps)
{
    const QString version = platform::AppVersion();
    ASSERT_FALSE(version.isEmpty());
    auto fd = BuildPriced(QStringLiteral("walk.kys"));
    ASSERT_NE(fd, nullptr);
    // A new project carries the program's version from its creation on.
    EXPECT_EQ(Text(fd->Root(), "CreateVersion"), version);
    EXPECT_EQ(Text(fd->Root(), "LastEditVersion"), version);
    EXPECT_EQ(HistoryTexts(*fd), QStringList {u">"_s + version});
    const QString saveTime = Text(History(*fd)->GetChildren(0), "SaveDateTime");
    EXPECT_TRUE(QDateTime::fromString(saveTime, u"yyyy-MM-dd hh:mm:ss"_s).isValid()) << saveTime.toStdString();

    const QString path = fd->sdFile().DatabaseName;
    ASSERT_TRUE(fd->SaveFile());
    const QString saved = DumpWhole(*fd);
    fd.reset();

    auto reopened = OpenProject(path);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->IsReadOnly());
    EXPECT_TRUE(reopened->IsOpendFromSavedFile());
    EXPECT_TRUE(SameDump(DumpWhole(*reopened), saved));
    // The figures are settled: a full recalculation of the reopened project moves none of them.
    ASSERT_TRUE(RecalcProject(*reopened));
    EXPECT_TRUE(SameDump(DumpWhole(*reopened), saved));

    // Saved again by the same version: the history keeps its one row.
    ASSERT_TRUE(reopened->SaveFile());
    reopened.reset();
    auto third = OpenProject(path);
    EXPECT_EQ(HistoryTexts(*third), QStringList {u">"_s + version});
    EXPECT_EQ(Text(third->Root(), "CreateVersion"), version);
    EXPECT_TRUE(SameDump(DumpWhole(*third), saved));
}

TEST_F(FileWalk, AProjectOfAnOlderVersionIsUpgradedOnOpenAndStampedOnItsNextSave)
{
    const QString version = platform::AppVersion();
    // A version whose tender and highest-price overview categories the open checks: the
    // program's own overview already holds every item, so the check adds none.
    const QString old = u"18.1.35.12"_s;
    auto fd = BuildPriced(QStringLiteral("old.kys"));
    ASSERT_NE(fd, nullptr);
    // The first unit's safety measure stays on the base that the old version wrote differently
    // ("#GC.E1"); the others are put on the division items ("#GC.E10"), which it wrote alike.
    for (const QString& base : MeasureBases(*fd))
        ASSERT_EQ(base, u"#GC.E1"_s);
    ASSERT_NO_FATAL_FAILURE(SetSafetyBase(*fd, u"#GC.E10"_s, 1));
    ASSERT_NO_FATAL_FAILURE(SetSafetyBase(*fd, u"#GC.E10"_s, 2));
    ASSERT_TRUE(RecalcProject(*fd));
    const QString path = fd->sdFile().DatabaseName;
    ASSERT_TRUE(fd->SaveFile());
    const QString figures = DumpFigures(*fd);
    const TOldMarks current = ReadOldMarks(*fd);
    const QStringList bases = MeasureBases(*fd);
    ASSERT_EQ(bases, (QStringList {u"#GC.E1"_s, u"#GC.E10"_s, u"#GC.E10"_s}));
    // The project as the old version left it: its stamps, its data version and the safety
    // measure on the base that version wrote.
    ASSERT_NO_FATAL_FAILURE(MakeOld(*fd, old));
    fd.reset();
    const TFileState before = StateOf(path);

    auto opened = OpenProject(path);
    ASSERT_NE(opened, nullptr);
    const TOldMarks after = ReadOldMarks(*opened);
    EXPECT_EQ(after.SafetyBase, u"#GC.E1"_s);
    EXPECT_EQ(after.VersionSubId, 700);
    // The overview (from the program data) and the template group need nothing.
    EXPECT_EQ(after.GcMb, current.GcMb);
    EXPECT_EQ(after.CategoryLbs, current.CategoryLbs);
    EXPECT_EQ(after.TenderItems, current.TenderItems);
    EXPECT_EQ(after.PriceLimitItems, current.PriceLimitItems);
    // The open upgraded the project in memory; the file is written at the next save only.
    EXPECT_EQ(Text(opened->Root(), "LastEditVersion"), old);
    const TFileState whileOpen = StateOf(path);
    EXPECT_EQ(whileOpen.Bytes, before.Bytes);
    EXPECT_EQ(whileOpen.Modified, before.Modified);

    // Data version 300 also runs the steps written for rows older than these (measure bases,
    // fee-row numbers and bases). They bring the old measure back to the base it was priced on
    // and leave every row this version wrote alone: the other units' measures on the division
    // items (#GC.E10) keep it, and a recalculation gives every figure the project was saved
    // with. The overview check finds the highest-price items as the program's overview made
    // them, edit controls and lengths included.
    ASSERT_TRUE(RecalcProject(*opened));
    const QString upgraded = DumpFigures(*opened);
    EXPECT_TRUE(SameDump(upgraded, figures));
    EXPECT_EQ(MeasureBases(*opened), bases);

    ASSERT_TRUE(opened->SaveFile());
    opened.reset();
    EXPECT_EQ(StateOf(path).Folder, before.Folder); // nothing left beside the file once it is closed
    auto reopened = OpenProject(path);
    EXPECT_EQ(Text(reopened->Root(), "CreateVersion"), old);
    EXPECT_EQ(Text(reopened->Root(), "LastEditVersion"), version);
    EXPECT_EQ(HistoryTexts(*reopened), (QStringList {u">"_s + old, old + u'>' + version}));
    const TOldMarks kept = ReadOldMarks(*reopened);
    EXPECT_EQ(kept.SafetyBase, u"#GC.E1"_s);
    EXPECT_EQ(kept.VersionSubId, 700);
    EXPECT_TRUE(SameDump(DumpFigures(*reopened), upgraded));
}

TEST_F(FileWalk, DamagedAndForeignFilesAreRefusedInTheSystemsWordsAndNothingIsWritten)
{
    auto fd = BuildPriced(QStringLiteral("good.kys"));
    ASSERT_NE(fd, nullptr);
    const QString goodPath = fd->sdFile().DatabaseName;
    ASSERT_TRUE(fd->SaveFile());
    fd.reset();
    QByteArray image;
    {
        QFile good(goodPath);
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        image = good.readAll();
    }
    const std::vector<qsizetype> inner = InnerStreams(image);
    ASSERT_FALSE(inner.empty()) << "the project file holds its tables as record streams";
    auto flipped = [&](std::initializer_list<qsizetype> offsets) {
        QByteArray bytes = image;
        for (qsizetype at : offsets)
            bytes[at] = char(bytes[at] ^ 0x5A);
        return bytes;
    };
    // The document tool's value file of a bid.
    QByteArray valueFile;
    {
        const QString docPath = PathOf(u"doc/bid.kjsb"_s);
        QDir().mkpath(QFileInfo(docPath).absolutePath());
        TDmlValue value;
        value.sd.DatabaseName = docPath;
        value.OpenAsNew(vfkTb);
        value.SetCurrAppVersion(platform::AppVersion());
        ASSERT_TRUE(value.sd.Save());
        value.sd.Close();
        QFile doc(docPath);
        ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
        valueFile = doc.readAll();
    }

    const QString damaged = u"文件不可识别或已损坏！"_s;
    const QString unknownFormat = u"文件格式不可识别，软件可能需要升级！"_s;
    struct Case {
        const char* name;
        QByteArray bytes;
        QString words; // the system's words the refusal carries
    };
    const Case cases[] = {
        {"empty", QByteArray(), damaged},
        {"header cut short", image.left(40), damaged},
        {"half of the file", image.left(image.size() / 2), damaged},
        {"last byte missing", image.left(image.size() - 1), damaged},
        {"signature flipped", flipped({0}), damaged},
        {"record length flipped", flipped({12}), damaged},
        {"a stored table's header flipped", flipped({inner[0]}), damaged},
        {"a stored table's record length flipped", flipped({inner[0] + 12}), damaged},
        {"the document tool's value file", valueFile, unknownFormat},
        {"an exchange file", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><工程造价文件/>"_s.toUtf8(), damaged},
        {"a zip archive", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), damaged},
        {"a PDF", QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"), damaged},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file alone in a folder of its own, so that anything written beside it shows.
        const QString path = PathOf(u"bad%1/工程.kys"_s.arg(++n));
        WriteFile(path, c.bytes);
        const TFileState before = StateOf(path);
        QString refusal;
        try {
            auto opened = OpenProject(path);
            ADD_FAILURE() << "opened";
        } catch (const std::exception& e) {
            refusal = QString::fromUtf8(e.what());
        }
        EXPECT_TRUE(refusal.contains(c.words)) << refusal.toStdString();
        EXPECT_EQ(StateOf(path), before);
    }
    // The good file beside them opens as it was saved.
    EXPECT_NE(OpenProject(goodPath), nullptr);
}

// Summary rows are keyed under their owner's id and the norms' lines refer to them by that key:
// a project just opened answers a summary row's quantities, visibility and prices from the file
// before any norm is loaded, and a price change on a summary row reaches every norm below it,
// loaded or not, exactly as in the same project with every row loaded; twice over, with a save
// in between.
TEST_F(FileWalk, SummaryRowsAnswerBeforeTheirNormsAreLoadedAndTheirPriceChangesReachTheNorms)
{
    auto fd = BuildPriced(QStringLiteral("summary.kys"));
    ASSERT_NE(fd, nullptr);
    const QString path = fd->sdFile().DatabaseName;
    ASSERT_TRUE(fd->SaveFile());
    QStringList summaries = SummaryTexts(*fd);
    ASSERT_FALSE(summaries.filter(u" Visible=True"_s).isEmpty());
    ASSERT_FALSE(summaries.filter(u" Shl=0 "_s).size() == summaries.size()) << "some loss rate is read";
    fd.reset();

    for (const double price : {170.0, 185.5}) {
        SCOPED_TRACE(price);
        // The same change in the project with every row loaded first.
        QString expected;
        {
            auto loaded = OpenProject(path);
            ASSERT_NE(loaded, nullptr);
            loaded->sdFile().LoadAllStubs();
            EXPECT_EQ(SummaryTexts(*loaded).join(u'\n'), summaries.join(u'\n'));
            TSFRowItem* labour = FirstUnitLabour(*loaded);
            ASSERT_NE(labour, nullptr);
            loaded->GljHzImp()->UpdateFieldValue(labour, {u"SrDj"_s}, {QVariant(price)}, false);
            ASSERT_TRUE(RecalcProject(*loaded));
            expected = DumpWhole(*loaded);
        }
        auto opened = OpenProject(path);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(SummaryTexts(*opened).join(u'\n'), summaries.join(u'\n'));
        TSFRowItem* labour = FirstUnitLabour(*opened);
        ASSERT_NE(labour, nullptr);
        opened->GljHzImp()->UpdateFieldValue(labour, {u"SrDj"_s}, {QVariant(price)}, false);
        ASSERT_TRUE(RecalcProject(*opened));
        EXPECT_TRUE(SameDump(DumpWhole(*opened), expected));
        const QStringList now = SummaryTexts(*opened);
        EXPECT_FALSE(now.filter(u" Dj=%1 "_s.arg(price)).isEmpty()) << now.join(u'\n').toStdString();
        summaries = now;
        ASSERT_TRUE(opened->SaveFile());
    }
}

namespace acceptance_file {

// The walk's project with the levelling bill's own rate (8 % instead of its template's 10 %).
void AdjustFirstBillRate(acceptance::TSmallProject& p)
{
    TFileDataHandler& fd = *p.File;
    TSFRowItem* qd = p.Qd[0][0];
    TSFRowItem* tpl = acceptance::FeeTemplateOf(fd, qd);
    ASSERT_NE(tpl, nullptr);
    ASSERT_TRUE(fd.FyMbbImp()->AdjustFlz(tpl, qd, u"F1"_s, 8));
    ASSERT_TRUE(fd.sdFile().Tasks().ProcessTasks());
}

const char* const kUnkeyedFixture = TENVORA_TEST_DATA "/biz/acceptance/unkeyed_project.kys";

} // namespace acceptance_file

// Writes the fixture of the next test with the program it runs in: the walk's project, fully
// recalculated, with the levelling bill's own rate, saved. The fixture was written by a program
// that left the keys its rules wrote on posting (the levels' "#GC", the fee templates' codes)
// out of the key dictionary; run with --gtest_also_run_disabled_tests.
TEST_F(FileWalk, DISABLED_WriteUnkeyedFixture)
{
    acceptance::TSmallProject p = BuildSmall(u"unkeyed.kys"_s);
    ASSERT_NE(p.File, nullptr);
    ASSERT_NO_FATAL_FAILURE(AdjustFirstBillRate(p));
    ASSERT_TRUE(p.File->SaveFile());
    const QString path = p.File->sdFile().DatabaseName;
    p.File.reset();
    QFile::remove(QString::fromUtf8(kUnkeyedFixture));
    ASSERT_TRUE(QFile::copy(path, QString::fromUtf8(kUnkeyedFixture)));
}

// A project saved by a program that did not enter the keys its rules wrote: the levels' "#GC"
// and the fee templates' codes are missing from its saved dictionary, and the bill whose rate was
// changed still had its template's old rate (1760 instead of 1728, and every total above it),
// its own template's code being found by no one. The open finds those keys missing and
// recalculates the project: every figure is the hand-worked one of the walk after that rate
// change, and the next save keeps them.
TEST_F(FileWalk, AProjectSavedWithoutTheKeysItsRulesWroteOpensRecalculated)
{
    const QString path = PathOf(u"unkeyed.kys"_s);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(kUnkeyedFixture), path));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // The levelling bill, unit 0's measures and total, single project 0's and the group's totals,
    // to the cent.
    auto figures = [](TFileDataHandler& fd) {
        const file_schema::TFields& f = fd.Fields();
        TSFRowItem* dxGc = fd.QtGc()->GetChildren(0);
        TSFRowItem* dwGc = dxGc->GetChildren(0);
        TSFRowItem* fbFx = dwGc->GetChildren(0);
        EXPECT_EQ(fbFx->SFClassDef(), fd.Class(ClassId::FbFx));
        TSFRowItem* qd = fbFx->GetChildren(0)->GetChildren(0);
        std::vector<qint64> cents;
        for (double value : {qd->GetPropAsFloat(f.Qd.Zj), dwGc->GetPropAsFloat(f.DwGc.Csf), dwGc->GetPropAsFloat(f.DwGc.Zj),
                 dxGc->GetPropAsFloat(f.DxGc.Zj), fd.QtGc()->GetPropAsFloat(f.QtGc.Zj)})
            cents.push_back(qRound64(value * 100));
        return cents;
    };
    // By hand (small_project_edits.md, step 1): the bill 1600 + 8 % = 1728; unit 0's measures
    // 2 % of its direct costs 27519.20 = 550.38, its total 36729; the single project 36729 +
    // 27359 = 64088; the group 64088 + 46757 = 110845.
    const std::vector<qint64> expected {172800, 55038, 3672900, 6408800, 11084500};
    {
        auto fd = OpenProject(path);
        ASSERT_NE(fd, nullptr);
        EXPECT_NE(figures(*fd), expected) << "the fixture holds the figures of the keys it lacked";
        ASSERT_TRUE(fd->sdFile().Tasks().ProcessTasks());
        EXPECT_EQ(figures(*fd), expected);
        ASSERT_TRUE(fd->SaveFile());
    }
    auto reopened = OpenProject(path);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->sdFile().Tasks().HaveUnFinishedTask()) << "nothing is missing any more";
    EXPECT_EQ(figures(*reopened), expected);
}
