// Fee-template files: the exact text written, reading it back into the same tree, nesting by
// level, files that are not templates, damaged files and failed saves.
#include "calc_engine_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uVtXml.h"
#include "ubizFyb.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Reads through QFile rather than the faked file system, so the data comes from disk even while a
// test redirects files. A file that cannot be opened gives an empty array and no error, which is
// why the golden text is checked for being non-empty before it is compared.
QByteArray DataFile(const char* name)
{
    QFile file(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/biz/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString FilePath = QStringLiteral("/fyb/template.xml");

// Member order matters: useFiles is built from files, so it must be declared after it, and since
// members are destroyed in reverse order the redirection ends before the fake file system goes
// away.
struct FybFileTest : CalcEngineTest {
    platform::FakeFileSystem files;
    platform::ScopedFileSystem useFiles {files};
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    // The name holds an ampersand and angle brackets, which XML text cannot carry unescaped, so
    // each save and reload of the title also exercises escaping.
    TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("1"), QStringLiteral("建筑&装饰 <一类>"));

    // The folder has to exist first, because a save into a folder that is not there returns false.
    FybFileTest() { files.makeDirectories(QStringLiteral("/fyb")); }

    // The rate is given in percent, so 15 goes with the text E1*15%. The parent may be the
    // template or another item, which is how the tests build deeper levels.
    TSFRowItem* Item(TSFRowItem* parent, const QString& mc, const QString& bh, const QString& bds, double fl,
        const QString& jss, const QString& dyBds, const QString& smFw = {})
    {
        TSFRowItem* row = b.FyXm(parent, mc, bds, jss);
        return b.Set(row, {{f.FyXm.Bh, bh}, {f.FyXm.Fl, fl}, {f.FyXm.DyBds, dyBds}, {f.FyXm.SmFw, smFw}});
    }

    // The tree below a template as "level:Mc|Bh|Bds|Fl|Jss|DyBds|SmFw" lines, depth first.
    static void Describe(TSFRowItem* parent, int level, QStringList& out)
    {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* r = parent->GetChildren(i);
            // Jss and DyBds can contain percent signs. They go in with the last arg call, all
            // three texts at once, so their content is not searched again for placeholders. An
            // item with only a name gives "0:P|||0|||".
            out << QStringLiteral("%1:%2|%3|%4|%5|%6|%7|%8")
                       .arg(level)
                       .arg(calcrow::TextOf(r, QStringLiteral("Mc")), calcrow::TextOf(r, QStringLiteral("Bh")),
                           calcrow::TextOf(r, QStringLiteral("Bds")))
                       .arg(calcrow::FloatOf(r, QStringLiteral("Fl")))
                       .arg(calcrow::TextOf(r, QStringLiteral("Jss")), calcrow::TextOf(r, QStringLiteral("DyBds")),
                           calcrow::TextOf(r, QStringLiteral("SmFw")));
            Describe(r, level + 1, out);
        }
    }
    static QStringList Tree(TSFRowItem* tpl)
    {
        QStringList out;
        Describe(tpl, 0, out);
        return out;
    }

    // Stores the bytes under the fixed path and loads them from there. Files that are not
    // templates come back as a result code, while damaged ones raise, so callers need to expect
    // both.
    int Load(TSFRowItem* tpl, const QByteArray& content, bool overTitle = false)
    {
        files.setContent(FilePath, content);
        return TbizFyb::LoadTemplateFromFile(tpl, FilePath, overTitle);
    }
};

TEST_F(FybFileTest, SavedTextIsExactAndReadsBackIntoTheSameTree)
{
    // The last text mixes a line break, a tab and both kinds of quote. XML normalises raw breaks
    // and tabs in attribute values, and a raw quote can end one, so such characters are a hard
    // case for the round trip.
    TSFRowItem* a = Item(mb, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("E1*F1"), 15,
        QStringLiteral("E1*15%"), QStringLiteral("E1×15%"),
        QStringLiteral("第一行\r\n第二行 '单' \"双\"\t制表"));
    Item(a, QStringLiteral("A1"), QStringLiteral("1.1"), {}, 0, {}, {});
    Item(a, QStringLiteral("A2"), QStringLiteral("1.2"), {}, 12.5, {}, {});
    Item(mb, QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("R1+R2"), 0, QStringLiteral("R1+R2"),
        QStringLiteral("[1]+[2]"));

    ASSERT_TRUE(TbizFyb::SaveToFile(mb, FilePath));
    const QByteArray golden = DataFile("two_items.xml");
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(files.content(FilePath).value_or(QByteArray()).toStdString(), golden.toStdString());

    // Read back into another template: the same tree, formulas taken as written.
    TSFRowItem* other = b.FyMbb(dw, QStringLiteral("2"), QStringLiteral("旧名"));
    // This item must be gone after the load: the file replaces the existing items and is not
    // appended to them. The second load shows the same, as the tree still has four lines: A, A1,
    // A2 and B.
    b.FyXm(other, QStringLiteral("旧项目"));
    ASSERT_EQ(TbizFyb::LoadTemplateFromFile(other, FilePath, false), TbizFyb::LoadOk);
    EXPECT_EQ(Tree(other), Tree(mb));
    EXPECT_EQ(calcrow::TextOf(other, QStringLiteral("Mc")), QStringLiteral("旧名"));
    ASSERT_EQ(TbizFyb::LoadTemplateFromFile(other, FilePath, true), TbizFyb::LoadOk);
    EXPECT_EQ(calcrow::TextOf(other, QStringLiteral("Mc")), QStringLiteral("建筑&装饰 <一类>"));
    EXPECT_EQ(Tree(other).size(), 4);

    // An empty template still closes its root with an end tag.
    TSFRowItem* empty = b.FyMbb(dw, QStringLiteral("3"), QStringLiteral("空"));
    ASSERT_TRUE(TbizFyb::SaveToFile(empty, FilePath));
    EXPECT_EQ(QString::fromUtf8(files.content(FilePath).value_or(QByteArray())),
        QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FyMbb Mc=\"空\">\r\n</FyMbb>"));
    // Only a template row can be saved. An item raises, unlike a failed write, which returns
    // false.
    EXPECT_THROW(TbizFyb::SaveToFile(a, FilePath), Exception);
}

TEST_F(FybFileTest, LevelsNestItemsUnderTheNearestShallowerOne)
{
    const QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FyMbb Mc=\"x\">"
                            "\r\n<FyXm Level=\"0\" Mc=\"P\"/>\r\n<FyXm Level=\"2\" Mc=\"Q\"/>"
                            "\r\n<!-- between items -->text<FyXm Level=\"1\" Mc=\"R\"/>"
                            "\r\n<FyXm Level=\"abc\" Mc=\"S\" Fl=\"1,5\"/>"
                            "\r\n<Note/>\r\n<FyXm Level=\"0\" Mc=\"after the note\"/>\r\n</FyMbb>";
    // Q asks for level 2 but lands at depth 1, since P is the nearest shallower item. R at level 1
    // also goes under P, not under Q. The unreadable level of S puts it at the top and its rate
    // "1,5" reads as 0. Comments and loose text are skipped, but the Note element ends the items,
    // so the one after it is absent.
    ASSERT_EQ(Load(mb, text), TbizFyb::LoadOk);
    EXPECT_EQ(Tree(mb), QStringList({QStringLiteral("0:P|||0|||"), QStringLiteral("1:Q|||0|||"),
                            QStringLiteral("1:R|||0|||"), QStringLiteral("0:S|||0|||")}))
        << Tree(mb).join(u'\n').toStdString();
}

TEST_F(FybFileTest, FilesThatAreNoTemplatesChangeNothing)
{
    Item(mb, QStringLiteral("keep"), QStringLiteral("1"), QStringLiteral("E1"), 0, QStringLiteral("E1"), {});
    const QStringList before = Tree(mb);
    struct Case {
        const char* what;
        QByteArray text;
        int result;
    };
    // Each of these is refused with a result code before any item changes. The document type is
    // refused even though a template root follows, so the entity text E9 does not reach a formula.
    const Case cases[] = {
        {"foreign root", DataFile("foreign_root.xml"), TbizFyb::LoadNotTemplateFile},
        {"other declaration", "<?xml-stylesheet href=\"a\"?><FyMbb/>", TbizFyb::LoadNotTemplateFile},
        {"declaration only", "<?xml version=\"1.0\"?>", TbizFyb::LoadNotTemplateFile},
        {"document type first", "<!DOCTYPE FyMbb [<!ENTITY e \"E9\">]><FyMbb><FyXm Bds=\"&e;\"/></FyMbb>",
            TbizFyb::LoadNotTemplateFile},
        {"empty file", "", TbizFyb::LoadNotTemplateFile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(mb, c.text), c.result) << c.what;
        EXPECT_EQ(Tree(mb), before) << c.what;
    }
    EXPECT_EQ(TbizFyb::LoadTemplateFromFile(mb, QStringLiteral("/fyb/missing.xml"), true), TbizFyb::LoadFileMissing);
    EXPECT_EQ(Tree(mb), before);

    // Damaged files raise and leave the template as it was.
    const QByteArray damaged[] = {
        DataFile("truncated.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FyMbb><FyXm Level=\"0\" Mc=\"A\"/>",
        QByteArray("<FyMbb><FyXm Level=\"0\" Mc=\"\xC3\x28\"/></FyMbb>"),
    };
    // The second text has a complete item before the missing end tag, so an item already read must
    // not stay behind in the tree. In the third, byte C3 starts a two-byte UTF-8 character that 28
    // cannot continue.
    for (const QByteArray& text : damaged) {
        EXPECT_ANY_THROW(Load(mb, text)) << text.toStdString();
        EXPECT_EQ(Tree(mb), before) << text.toStdString();
    }
    // The size limit is shared by the whole class, so it is put back for later tests. The check in
    // between is an EXPECT, which does not leave the test early and skip the restore.
    const int64_t limit = TbizFyb::MaxTemplateFileSize();
    TbizFyb::SetMaxTemplateFileSize(64);
    EXPECT_ANY_THROW(Load(mb, DataFile("two_items.xml")));
    TbizFyb::SetMaxTemplateFileSize(limit);
    EXPECT_EQ(Tree(mb), before);
}

TEST_F(FybFileTest, ATemplateFileWithoutItemsLeavesOneBlankItem)
{
    Item(mb, QStringLiteral("old"), QStringLiteral("1"), {}, 0, {}, {});
    // The first text combines a byte order mark with bare carriage returns as line ends, the
    // second a self-closing root. Both count as valid templates, so the old item goes and one with
    // empty texts and rate 0 takes its place.
    for (const QByteArray& text : {QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r<FyMbb Mc=\"t\">\r</FyMbb>"),
             QByteArray("<FyMbb Mc=\"t\"/>")}) {
        ASSERT_EQ(Load(mb, text), TbizFyb::LoadOk) << text.toStdString();
        EXPECT_EQ(Tree(mb), QStringList({QStringLiteral("0:|||0|||")}));
    }
}

TEST_F(FybFileTest, ARateOfTheFileReachesEveryTemplateOfTheSettings)
{
    TSFRowItem* sibling = b.FyMbb(dw, QStringLiteral("2"));
    b.Set(sibling, {{f.FyMbb.FlList, QStringLiteral("F1=3")}});
    TSFRowItem* elsewhere = b.FyMbb(b.DwGc(b.DxGc(QStringLiteral("另一单项")), QStringLiteral("安装")), QStringLiteral("9"));
    const QByteArray text = "<FyMbb><FyXm Level=\"0\" Mc=\"A\" Bds=\"E1*F2\" Fl=\"12.5\" Jss=\"E1*12.5%\"/>"
                            "<FyXm Level=\"0\" Mc=\"B\" Bds=\"\" Fl=\"7\"/></FyMbb>";
    // Item A ties its rate 12.5 to F2 through its formula. Item B has rate 7 but no formula to
    // name a rate, so it adds nothing to the lists. The sibling in the same unit keeps F1=3 and
    // gains F2, while the template of the other unit stays empty.
    ASSERT_EQ(Load(mb, text), TbizFyb::LoadOk);
    EXPECT_EQ(calcrow::TextOf(mb, QStringLiteral("FlList")), QStringLiteral("F2=12.5"));
    EXPECT_EQ(calcrow::TextOf(sibling, QStringLiteral("FlList")), QStringLiteral("F1=3,F2=12.5"));
    EXPECT_EQ(calcrow::TextOf(elsewhere, QStringLiteral("FlList")), QString());
    // The rate tables take the rate in hundredths.
    for (TSFRowItem* tpl : {mb, sibling})
        EXPECT_DOUBLE_EQ(calcrow::FloatOf(calcrow::QueryAgg(tpl, QStringLiteral("Flb")), QStringLiteral("F2")), 0.125);
    // Formulas are taken as written, not derived again.
    EXPECT_EQ(calcrow::TextOf(mb->GetChildren(0), QStringLiteral("Jss")), QStringLiteral("E1*12.5%"));
}

TEST_F(FybFileTest, LoadingIsOneUndoStep)
{
    // The undo log lives in the project's work folder on disk.
    platform::ScopedFileSystem realFiles {platform::posixFileSystem()};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("template.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DataFile("two_items.xml"));
    // Closing flushes the text to disk before the loader opens the same path.
    file.close();
    Item(mb, QStringLiteral("old"), QStringLiteral("1"), {}, 0, {}, {});
    b.Set(mb, {{f.FyMbb.Mc, QStringLiteral("旧名")}});
    const QStringList before = Tree(mb);
    TSFDataSet& ds = fd->sdFile();
    // Logging starts only after the old item and name are set, so the undo below meets the load
    // and not this preparation.
    ds.EnableLog = true;
    ASSERT_EQ(TbizFyb::LoadTemplateFromFile(mb, path, true), TbizFyb::LoadOk);
    EXPECT_EQ(Tree(mb).size(), 4);
    // A single undo has to bring back both the items and the overwritten title. If the load were
    // logged as several steps, one of them would still show the new content.
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    EXPECT_EQ(Tree(mb), before);
    EXPECT_EQ(calcrow::TextOf(mb, QStringLiteral("Mc")), QStringLiteral("旧名"));
}

TEST_F(FybFileTest, AFailedSaveKeepsThePreviousFile)
{
    Item(mb, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("E1"), 0, QStringLiteral("E1"), {});
    const QByteArray previous = "previous content";
    files.setContent(FilePath, previous);
    for (const auto fault : {platform::FakeFileSystem::WriteFault::NoSpace,
             platform::FakeFileSystem::WriteFault::IoError, platform::FakeFileSystem::WriteFault::ShortWrite}) {
        // The fault is set again for each kind of failure. The target must keep its old bytes each
        // time, so a save may not empty or overwrite it before the new text is completely written.
        files.failWriteAt(1, fault);
        EXPECT_FALSE(TbizFyb::SaveToFile(mb, FilePath));
        EXPECT_EQ(files.content(FilePath).value_or(QByteArray()), previous);
    }
    // A missing folder is reported as false too, without an exception.
    EXPECT_FALSE(TbizFyb::SaveToFile(mb, QStringLiteral("/no/such/folder/t.xml")));
}

} // namespace
