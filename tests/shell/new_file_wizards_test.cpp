// The new tender, new bid and new application wizards: the source check over extension and
// content, the tender wizard's two options, drops, the shared source histories, the hints, and
// each wizard shown in its dialog.
#include "shell_test_paths.h"
#include "uFraNewTbFile.h"
#include "uFraNewZbFile.h"
#include "uFrmExecuter.h"
#include "uTextFile.h"
#include "uZipFile.h"
#include "ui/dialog_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// Tests the tender, bid and application wizards in two ways: as bare frames, where DoExecute
// judges the name in the combo box and gives back a message, and inside their modal dialogs, where
// queued actions press buttons and keys. The fixture first writes a set of good and bad packages
// and XML files, then hands its folder to the wizards through TShellTestPaths. Histories go
// through files below that folder; the tender and application wizards share one and the bid wizard
// has another. Expected texts are written as UTF-16 literals, which the small converter at the top
// turns into QString.
QString n(const char16_t* text)
{
    return QString::fromUtf16(text);
}

struct Wizards : ::testing::Test {
    // Has to stay declared before paths, which is built from its path.
    QTemporaryDir dir;
    TShellTestPaths paths {dir.path()};

    void SetUp() override
    {
        // The application-data folder must exist beforehand: the history test shows that nothing
        // is loaded or saved when it does not.
        QDir(dir.path()).mkpath(QStringLiteral("roaming"));
        // Packages hold their kind's data entry: a tender's "ZB.XML", a prequalification's
        // "ZY.XML"; "swapped.CZY" is a tender package under the other extension.
        const struct {
            const char* Name;
            // Most entries use a backslash as separator, as a package may hold it, while lower.czy
            // has a slash and a lower-case name. Both spellings have to be recognised.
            const char16_t* Entry;
        } packages[] = {{"t.CZB", u"施工电子招标正文\\P1ZB.XML"}, {"swapped.CZY", u"施工电子招标正文\\ZB.XML"},
            {"p.CZY", u"施工电子资格预审正文\\P1ZY.XML"}, {"lower.czy", u"资格预审正文/zy.xml"},
            {"foreign.CZB", u"照片/现场.jpg"}, {"emptydata.CZB", u"施工电子招标正文\\ZB.XML"}};
        for (const auto& package : packages) {
            TZipFile zip(File(package.Name));
            // emptydata.CZB has the right entry name with no bytes in it, so a check of the name
            // alone would wrongly accept it. The other packages get a tiny XML text, which is
            // enough for this check.
            zip.Add(n(package.Entry), QByteArray(package.Name) == "emptydata.CZB" ? QByteArray() : "<a/>");
            if (QByteArray(package.Name) == "foreign.CZB")
                zip.Add(n(u"说明.txt"), "readme");
            zip.Commit();
        }
        // A package extension over content that is no zip: this must give the format message, not
        // the one about a package without its data entry.
        Write("broken.CZB", "not a zip");
        Write("doc.pdf", "%PDF-1.4");
        // The XML sources differ in two points, the 文件类型 attribute and the 正文 node. This file and
        // the next have both, notype.xml lacks the attribute, and the two nobody files lack the
        // node.
        Write("tender.xml", n(u"<招标文件数据 文件类型=\"招标文件\"><正文/></招标文件数据>").toUtf8());
        Write("preq.XML",
            n(u"<资格预审文件数据 文件类型=\"资格预审文件\"><正文/></资格预审文件数据>").toUtf8());
        Write("notype.xml", n(u"<数据><正文/></数据>").toUtf8());
        Write("nobody.xml", n(u"<数据 文件类型=\"招标文件\"/>").toUtf8());
        Write("nobody2.xml", n(u"<数据 文件类型=\"资格预审文件\"/>").toUtf8());
        Write("malformed.xml", "<a><b></a>");
        // Well-formed XML, unlike malformed.xml, but the document type declaration with its entity
        // is to be refused with the same message.
        Write("doctype.xml", "<!DOCTYPE a [<!ENTITY x \"y\">]><a/>");
    }
    QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // A failed assertion here leaves just this helper; SetUp goes on with the next file. The file
    // is closed when the QFile goes out of scope, so its content is complete for the reader.
    void Write(const char* name, const QByteArray& bytes)
    {
        QFile file(File(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Must agree with the folder made in SetUp. An empty name gives the history folder itself,
    // which is how the history test creates it.
    QString HistoryPath(const QString& file) const
    {
        return dir.filePath(QStringLiteral("roaming/") + kNewFileHistoryFolder + u'/' + file);
    }
};

// What each wizard answers for a source; "" is accepted.
TEST_F(Wizards, SourceCheckOverExtensionAndContent)
{
    struct Case {
        const char* Source; // a file of the test folder; "" an empty name, "~" blanks only
        // The message expected from each wizard for this source; an empty one means that DoExecute
        // must answer true.
        QString Tender, Bid, Application;
    };
    const QString ok;
    const QString badFormat = n(u"源文件格式错误");
    const QString fileFormat = n(u"文件格式错误");
    const QString noBody = n(u"所选文件中不存在【正文】节点");
    const QString notPreq = n(u"所选文件不是资格预审文件");
    const QString notTender = n(u"所选文件不是招标文件");
    // A zip without its kind's data entry would start an empty document.
    const QString notTenderZip = n(u"所选文件不是招标文件：压缩包中没有招标数据文件（*ZB.XML）");
    const QString notPreqZip = n(u"所选文件不是资格预审文件：压缩包中没有资格预审数据文件（*ZY.XML）");
    // The content decides, not the extension: swapped.CZY is refused as a prequalification and
    // accepted as a tender. The kind is tested before the body: nobody.xml is a tender without 正文,
    // so the bid wizard reports the lacking node while the other two already refuse the kind.
    // nobody2.xml is the mirror case.
    const Case cases[] = {
        {"", n(u"请选择的电子资格预审文件"), n(u"请选择施工电子招标文件"), n(u"请选择资格预审电子文件")},
        {"~", n(u"请选择的电子资格预审文件"), n(u"请选择施工电子招标文件"), n(u"请选择资格预审电子文件")},
        {"missing.CZY", n(u"选择的电子资格预审文件不存在"), n(u"选择的电子招标文件不存在"),
            n(u"选择的资格预审电子文件不存在")},
        {"t.CZB", notPreqZip, ok, notPreqZip},
        {"swapped.CZY", notPreqZip, ok, notPreqZip},
        {"p.CZY", ok, notTenderZip, ok},
        {"lower.czy", ok, notTenderZip, ok},
        {"foreign.CZB", notPreqZip, notTenderZip, notPreqZip},
        {"emptydata.CZB", notPreqZip, notTenderZip, notPreqZip},
        {"broken.CZB", badFormat, badFormat, badFormat},
        {"doc.pdf", badFormat, badFormat, badFormat},
        {"tender.xml", notPreq, ok, notPreq},
        {"preq.XML", ok, notTender, ok},
        {"notype.xml", notPreq, notTender, notPreq},
        {"nobody.xml", notPreq, noBody, notPreq},
        {"nobody2.xml", noBody, notTender, noBody},
        {"malformed.xml", fileFormat, fileFormat, fileFormat},
        {"doctype.xml", fileFormat, fileFormat, fileFormat},
    };
    for (const Case& c : cases) {
        const QString source = QString::fromLatin1(c.Source);
        // "~" turns into three blanks, which have to give the same message as an empty name. Any
        // other source becomes a full path in the test folder.
        const QString name = source.isEmpty() ? QString()
            : source == u'~'                  ? QStringLiteral("   ")
                                              : File(c.Source);
        SCOPED_TRACE(c.Source);

        TFraNewZbFile tender(nullptr, &paths);
        // Without this option the tender wizard ignores the source and would accept each row.
        tender.rbWithZgYs->setChecked(true);
        tender.cmbFileName->setEditText(name);
        QString message;
        EXPECT_EQ(tender.DoExecute(message), c.Tender.isEmpty());
        EXPECT_EQ(message, c.Tender);
        // The chosen name is published on success and stays empty after a refusal, so a caller
        // cannot pick up a refused file.
        EXPECT_EQ(tender.sFileName, c.Tender.isEmpty() ? name : QString());

        TFraNewTbFile bid(nullptr, &paths);
        bid.cmbZbFileName->setEditText(name);
        // The same variable serves three wizards; clearing it keeps a text from the wizard before
        // out of this comparison.
        message.clear();
        EXPECT_EQ(bid.DoExecute(message), c.Bid.isEmpty());
        EXPECT_EQ(message, c.Bid);

        TFraNewZgYsSqFile application(nullptr, &paths);
        application.cmbZbFileName->setEditText(name);
        message.clear();
        EXPECT_EQ(application.DoExecute(message), c.Application.isEmpty());
        EXPECT_EQ(message, c.Application);
    }
}

TEST_F(Wizards, PlainTenderIgnoresTheSource)
{
    TFraNewZbFile tender(nullptr, &paths);
    tender.rbWithZgYs->setChecked(true);
    tender.cmbFileName->setEditText(File("broken.CZB"));
    QString message;
    // The broken source must be refused first. Otherwise the success after the switch to the plain
    // option would prove nothing, as the name stays in the box.
    EXPECT_FALSE(tender.DoExecute(message));
    tender.rbNoZgYs->setChecked(true);
    // isHidden() and not isVisible(): the frame is not shown here, so isVisible() would be false
    // in either case.
    EXPECT_TRUE(tender.cmbFileName->isHidden());
    message.clear();
    EXPECT_TRUE(tender.DoExecute(message));
    EXPECT_EQ(message, QString());
    EXPECT_EQ(tender.sFileName, QString());
}

TEST_F(Wizards, BidWizardKeepsBlanksForTheExistenceTest)
{
    TFraNewTbFile bid(nullptr, &paths);
    // "t.CZB " with a trailing blank is another file name, so it is reported as not existing
    // although t.CZB is there. Names made of blanks alone count as empty, as the table above
    // shows.
    bid.cmbZbFileName->setEditText(File("t.CZB") + QStringLiteral(" "));
    QString message;
    EXPECT_FALSE(bid.DoExecute(message));
    EXPECT_EQ(message, n(u"选择的电子招标文件不存在"));
}

TEST_F(Wizards, DropsTakeTheFirstAcceptedFile)
{
    // The order matters: doc.pdf is refused by all three, lower.czy suits the tender and
    // application wizards, and t.CZB is the first that suits the bid wizard, which has to skip two
    // files to reach it.
    const QStringList dropped = {File("doc.pdf"), File("lower.czy"), File("t.CZB"), File("tender.xml")};
    TFraNewZbFile tender(nullptr, &paths);
    EXPECT_TRUE(tender.HandleFiles(dropped));
    EXPECT_EQ(tender.cmbFileName->currentText(), File("lower.czy"));
    TFraNewTbFile bid(nullptr, &paths);
    EXPECT_TRUE(bid.HandleFiles(dropped));
    EXPECT_EQ(bid.cmbZbFileName->currentText(), File("t.CZB"));
    TFraNewZgYsSqFile application(nullptr, &paths);
    EXPECT_TRUE(application.HandleFiles(dropped));
    EXPECT_EQ(application.cmbZbFileName->currentText(), File("lower.czy"));
    EXPECT_EQ(application.cmbZbFileName->itemText(0), File("lower.czy")) << "on top of the history";
    // With no acceptable file in the drop the answer is false.
    EXPECT_FALSE(bid.HandleFiles({File("doc.pdf")}));
}

TEST_F(Wizards, HistoryLoadsTenAndPrunesMissingFromTheEnd)
{
    QDir().mkpath(HistoryPath({}));
    QStringList existing;
    // Twelve empty files, two more than the history keeps. Loading looks at whether a file exists,
    // not at its content.
    for (int i = 0; i < 12; ++i) {
        existing << dir.filePath(QStringLiteral("h%1.CZY").arg(i));
        QFile(existing.last()).open(QIODevice::WriteOnly);
    }
    struct Case {
        const char* Title;
        QStringList Lines;
        QStringList Expected;
    };
    // Ten existing files and two that do not exist make 12 lines. Dropping the two leaves h0 to
    // h9, exactly ten.
    QStringList missingTail = existing.mid(0, 10);
    missingTail << dir.filePath(QStringLiteral("gone1.CZY")) << dir.filePath(QStringLiteral("gone2.CZY"));
    QStringList missingMiddle = existing;
    missingMiddle[3] = dir.filePath(QStringLiteral("gone3.CZY"));
    QStringList expectedMiddle = missingMiddle;
    expectedMiddle.removeAt(3);
    expectedMiddle = expectedMiddle.mid(0, 10);
    const Case cases[] = {
        {"last two missing", missingTail, existing.mid(0, 10)},
        {"all there", existing, existing.mid(0, 10)},
        {"one missing in the middle", missingMiddle, expectedMiddle},
        {"short list kept whole, missing or not", missingTail.mid(8), missingTail.mid(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // Each row overwrites the file. The last row's four lines, h8, h9, gone1 and gone2, stay
        // on disk for the combo box checks below, so that row must remain last. Being no longer
        // than ten, it keeps even the names without a file.
        WriteTextLines(HistoryPath(kZgYsHistoryFile), c.Lines);
        EXPECT_EQ(TSourceHistory(&paths, kZgYsHistoryFile).Load(), c.Expected);
    }

    // The tender and the application wizards share the list; the bid wizard has its own.
    TFraNewZbFile tender(nullptr, &paths);
    tender.LoadHistory();
    EXPECT_EQ(ComboItems(tender.cmbFileName), missingTail.mid(8));
    TFraNewZgYsSqFile application(nullptr, &paths);
    application.LoadHistory();
    EXPECT_EQ(ComboItems(application.cmbZbFileName), missingTail.mid(8));
    TFraNewTbFile bid(nullptr, &paths);
    bid.LoadHistory();
    // Nothing has written the bid wizard's own list yet, and the filled shared list must not show
    // up here.
    EXPECT_EQ(ComboItems(bid.cmbZbFileName), QStringList());

    // A history that cannot be read as a file, or no application-data folder: no history.
    QDir().mkpath(HistoryPath(kZbHistoryFile));
    // A folder now stands at the path of the history file, so it cannot be opened for reading; the
    // result is an empty list, not an error.
    EXPECT_EQ(TSourceHistory(&paths, kZbHistoryFile).Load(), QStringList());
    // The history objects get a pointer to paths, so the new name counts for those made from here
    // on. Save must then do nothing, without creating the folder.
    paths.AppDataName = QStringLiteral("nowhere");
    EXPECT_EQ(TSourceHistory(&paths, kZgYsHistoryFile).Load(), QStringList());
    TSourceHistory(&paths, kZgYsHistoryFile).Save({QStringLiteral("/x.CZY")});
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("nowhere"))).exists());
}

TEST(SourceHistory, AddPutsOnTopAndKeepsTen)
{
    QStringList items = {QStringLiteral("/a.CZB"), QStringLiteral("/b.CZB")};
    // False means that the name was already on top and the list is unchanged.
    EXPECT_FALSE(TSourceHistory::Add(items, QStringLiteral("/a.CZB")));
    EXPECT_EQ(items, (QStringList {QStringLiteral("/a.CZB"), QStringLiteral("/b.CZB")}));
    // A known name moves up and is not entered twice: a, b becomes b, a.
    EXPECT_TRUE(TSourceHistory::Add(items, QStringLiteral("/b.CZB")));
    EXPECT_EQ(items, (QStringList {QStringLiteral("/b.CZB"), QStringLiteral("/a.CZB")}));
    EXPECT_TRUE(TSourceHistory::Add(items, QStringLiteral("/A.CZB"))) << "paths compare exactly";
    EXPECT_EQ(items.size(), 3);
    // Three entries and 12 new ones would make 15. Trimming to ten from the end leaves /n11 down
    // to /n2, so the older three are gone.
    for (int i = 0; i < 12; ++i)
        TSourceHistory::Add(items, QStringLiteral("/n%1.CZB").arg(i));
    EXPECT_EQ(items.size(), 10);
    EXPECT_EQ(items.first(), QStringLiteral("/n11.CZB"));
}

TEST_F(Wizards, HintsNameMissingFiles)
{
    TFraNewZbFile tender(nullptr, &paths);
    tender.rbWithZgYs->setChecked(true);
    EXPECT_EQ(tender.cmbFileName->toolTip(), n(u"请选择施工电子资格预审文件"));
    // The hint follows the edit text at once; no events are processed between the change and the
    // check. An existing file clears it.
    tender.cmbFileName->setEditText(QStringLiteral("/no/such.CZY"));
    EXPECT_EQ(tender.cmbFileName->toolTip(), n(u"文件不存在\n\r/no/such.CZY"));
    tender.cmbFileName->setEditText(File("p.CZY"));
    EXPECT_EQ(tender.cmbFileName->toolTip(), QString());

    TFraNewTbFile bid(nullptr, &paths);
    bid.cmbZbFileName->setEditText(QStringLiteral("/no/such.CZB"));
    // The bid wizard puts its hint on the label and not on the combo box. The label also turns red
    // for a file that does not exist, and with an existing one it goes back to black and shows the
    // full path.
    EXPECT_EQ(bid.lblZbFileName->toolTip(), n(u"文件不存在/no/such.CZB"));
    EXPECT_EQ(bid.lblZbFileName->palette().color(QPalette::WindowText), QColor(Qt::red));
    bid.cmbZbFileName->setEditText(File("t.CZB"));
    EXPECT_EQ(bid.lblZbFileName->toolTip(), File("t.CZB"));
    EXPECT_EQ(bid.lblZbFileName->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// The cast is unchecked, so this may be used just for dialogs opened by a wizard's Execute, whose
// host is a TFrmExecuter.
TFrmExecuter& HostOf(QDialog& dialog)
{
    return static_cast<TFrmExecuter&>(dialog);
}

TEST_F(Wizards, DialogsConfirmAndRememberTheSource)
{
    // Must exist before the first Execute, which would otherwise wait for a user. The queued
    // actions are used up in order, one for each dialog.
    TScriptedDialogs scripted;
    // The tender wizard: the plain option first, then a prequalification package.
    scripted.ModalActions.push_back([](QDialog& dialog) {
        uitest::Shot(dialog, QStringLiteral("new_tender_wizard"));
        HostOf(dialog).PressOk();
    });
    // The old text shows that the plain option really clears the caller's variable, not merely
    // leaves it alone.
    QString source = QStringLiteral("stale");
    EXPECT_TRUE(TFraNewZbFile::Execute(&paths, source));
    EXPECT_EQ(source, QString());
    scripted.ModalActions.push_back([this](QDialog& dialog) {
        // The frame is found by its object name, so a changed name breaks this lookup. A failed
        // assertion ends this action alone, not the test around it.
        auto* frame
            = dynamic_cast<TFraNewZbFile*>(dialog.findChild<QWidget*>(QStringLiteral("FraNewZbFile")));
        ASSERT_TRUE(frame);
        frame->rbWithZgYs->setChecked(true);
        frame->cmbFileName->setEditText(File("p.CZY"));
        uitest::Idle();
        uitest::Shot(dialog, QStringLiteral("new_tender_wizard_with_prequalification"));
        HostOf(dialog).PressOk();
    });
    EXPECT_TRUE(TFraNewZbFile::Execute(&paths, source));
    EXPECT_EQ(source, File("p.CZY"));
    // A confirmed source goes into the history file; the plain run before it added no line.
    EXPECT_EQ(ReadTextLines(HistoryPath(kZgYsHistoryFile)), QStringList {File("p.CZY")});

    // The bid wizard with a dropped package proposed: confirming at once takes it.
    scripted.ModalActions.push_back([](QDialog& dialog) {
        uitest::Idle();
        uitest::Shot(dialog, QStringLiteral("new_bid_wizard"));
        HostOf(dialog).PressOk();
    });
    // The proposed package is in the box from the start, so OK works without typing. Its name
    // lands in the bid wizard's list, not in the shared one.
    EXPECT_EQ(TFraNewTbFile::Execute(&paths, n(u"创建施工技术标投标工程文件"), File("t.CZB")), File("t.CZB"));
    EXPECT_EQ(ReadTextLines(HistoryPath(kZbHistoryFile)), QStringList {File("t.CZB")});

    // The application wizard: a refused source keeps the dialog open with its message.
    scripted.ModalActions.push_back([this](QDialog& dialog) {
        auto* frame = dynamic_cast<TFraNewZgYsSqFile*>(
            dialog.findChild<QWidget*>(QStringLiteral("FraNewZgYsSqFile")));
        ASSERT_TRUE(frame);
        // A tender file is the wrong kind here. OK must leave the dialog open, so the same action
        // can put in a proper package and confirm.
        frame->cmbZbFileName->setEditText(File("tender.xml"));
        uitest::Idle();
        HostOf(dialog).PressOk();
        EXPECT_TRUE(dialog.isVisible());
        frame->cmbZbFileName->setEditText(File("p.CZY"));
        uitest::Idle();
        uitest::Shot(dialog, QStringLiteral("new_application_wizard"));
        HostOf(dialog).PressOk();
    });
    EXPECT_EQ(TFraNewZgYsSqFile::Execute(&paths, n(u"创建资格预审申请文件"), {}), File("p.CZY"));
    // One message for two presses of OK: the refused source gives it and the accepted one adds
    // none.
    ASSERT_EQ(scripted.Messages.size(), size_t(1));
    EXPECT_EQ(scripted.Messages[0].Text, n(u"所选文件不是资格预审文件"));
    EXPECT_EQ(scripted.ModalTitles,
        (QStringList {n(u"创建施工技术标招标工程文件"), n(u"创建施工技术标招标工程文件"),
            n(u"创建施工技术标投标工程文件"), n(u"创建资格预审申请文件")}));

    // Cancelled: nothing chosen.
    EXPECT_EQ(TFraNewTbFile::Execute(&paths, n(u"重新载入招标文件"), File("t.CZB")), QString());
    // No queued action is left, so the dialog ends as cancelled. The call above does the same and
    // returns an empty name even though a package was proposed.
    EXPECT_FALSE(TFraNewZbFile::Execute(&paths, source));
}

// Keys as a user presses them: Enter where the focus stands, with no waiting in between.
TEST_F(Wizards, EnterPressesTheExecuteButtonAndAFocusedButtonTakesItItself)
{
    TScriptedDialogs scripted;
    // The focus is set first because the meaning of Enter depends on it: a focused button takes
    // the key itself, elsewhere it goes to the default button.
    const auto pressEnter = [](QWidget* focus) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
    };
    // The tender wizard opens on its ticked option: Enter there confirms, the option stays.
    bool ticked = false;
    scripted.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame = dynamic_cast<TFraNewZbFile*>(dialog.findChild<QWidget*>(QStringLiteral("FraNewZbFile")));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(HostOf(dialog).btnOk()->isDefault());
        pressEnter(frame->rbNoZgYs);
        // Read inside the action, while the frame still exists. The flag starts as false, so an
        // action that did not run would be noticed.
        ticked = frame->rbNoZgYs->isChecked();
        EXPECT_FALSE(dialog.isVisible());
    });
    QString source = QStringLiteral("stale");
    EXPECT_TRUE(TFraNewZbFile::Execute(&paths, source));
    EXPECT_TRUE(ticked);
    EXPECT_EQ(source, QString());

    // The bid wizard opens empty (OK disabled); the name typed and Enter at once confirm it.
    scripted.ModalActions.push_back([this](QDialog& dialog) {
        auto* frame = dynamic_cast<TFraNewTbFile*>(dialog.findChild<QWidget*>(QStringLiteral("FraNewTbFile")));
        ASSERT_TRUE(frame);
        frame->cmbZbFileName->setFocus();
        // The keys follow each other without idle time, so OK has to be enabled by the typing
        // itself; if that waited for an idle moment, Enter would find it disabled.
        QTest::keyClicks(frame->cmbZbFileName, File("t.CZB"));
        QTest::keyClick(frame->cmbZbFileName, Qt::Key_Return);
    });
    EXPECT_EQ(TFraNewTbFile::Execute(&paths, n(u"创建施工技术标投标工程文件"), {}), File("t.CZB"));

    // A refused name: Enter shows the wizard's message and keeps it open; Enter on the focused
    // cancel button then cancels.
    scripted.ModalActions.push_back([this, &pressEnter](QDialog& dialog) {
        auto* frame = dynamic_cast<TFraNewZgYsSqFile*>(
            dialog.findChild<QWidget*>(QStringLiteral("FraNewZgYsSqFile")));
        ASSERT_TRUE(frame);
        // The suffix makes a name that is not on disk, so the refusal comes from the existence
        // test and not from the broken content.
        frame->cmbZbFileName->setEditText(File("broken.CZB") + QStringLiteral(".missing"));
        pressEnter(frame->cmbZbFileName);
        EXPECT_TRUE(dialog.isVisible());
        pressEnter(HostOf(dialog).btnClose());
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(TFraNewZgYsSqFile::Execute(&paths, n(u"创建资格预审申请文件"), {}), QString());
    // The count is still one after the second Enter: had that key reached the default OK button,
    // the name would have been refused again with a second message.
    ASSERT_EQ(scripted.Messages.size(), size_t(1));
    EXPECT_EQ(scripted.Messages[0].Text, n(u"选择的资格预审电子文件不存在"));
}

} // namespace
