// The about box against a fake service: the version menu, the three check messages, the
// download folder (never created by the box), the about text and its stripping, and the wait
// for the update assistant with its stored status.
#include "dialog_test_helpers.h"
#include "uAboutBox.h"

#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uFakeJsbService.h"
#include "uPathService.h"
#include "uSpecialFolders.h"
#include "uWidgetTest.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// A program folder and a local application-data folder of their own, and a service over them.
struct AboutFixture {
    // The service keeps a pointer to `paths`, and the program folder and XDG_STATE_HOME belong to
    // the whole process, so two fixtures must not be alive at once.
    AboutFixture()
    {
        // The old value has to be read before the next line overwrites it; the destructor puts it
        // back for the tests that follow.
        previousState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        TPathService::SetProgramFolder(program.path());
        service.Paths = &paths;
    }
    ~AboutFixture()
    {
        TPathService::SetProgramFolder({});
        qputenv("XDG_STATE_HOME", previousState);
    }

    // An update assistant in the program folder that ends with `body`.
    void Assistant(const QString& body) const
    {
        // The script first checks its own call: with "exit 7" as body it ends with 7 when its
        // first argument is Tenvora and with 9 otherwise. Opening for writing empties the file, so
        // a later call replaces the earlier script.
        QFile file(program.filePath(QStringLiteral("Renvane")));
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n[ \"$1\" = Tenvora ] || exit 9\n" + body.toUtf8() + "\n");
        // Closing writes the buffered script out, so that it is complete on disk before a test has
        // it run.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Members go in reverse order: the service before the paths it points to, and the two
    // temporary folders last, which removes them with all that was put in them.
    QTemporaryDir program, state;
    QByteArray previousState;
    TPathService paths {QStringLiteral("Tenvora")};
    TFakeJsbService service;
    ui::TScriptedDialogs dialogs;
};

} // namespace

TEST(AboutBoxTest, WithoutTheAssistantOnlyADisabledCheckAndNoText)
{
    AboutFixture f;
    ui::TAboutBox box(nullptr, &f.service);
    EXPECT_EQ(box.lblVer->text(), QStringLiteral("版本号：24.1.1.24"));
    EXPECT_FALSE(box.actCheckVersion->isEnabled());
    EXPECT_FALSE(box.actOpenDownloadDir->isVisible());
    // The program folder is a fresh temporary one without any text file, hence the placeholder.
    EXPECT_EQ(box.Memo1->toPlainText(), QStringLiteral("no about.rtf"));
    box.show();
    uitest::Shot(box, QStringLiteral("about_no_rtf"), QStringLiteral("frames"));

    // The permission changes after the first box was built, so the expectations are put to a
    // second box made afterwards.
    f.service.CanCheckApp = true;
    ui::TAboutBox allowed(nullptr, &f.service);
    EXPECT_TRUE(allowed.actCheckVersion->isEnabled());
    EXPECT_TRUE(allowed.actOpenDownloadDir->isVisible());
}

TEST(AboutBoxTest, EachCheckStatusGivesItsMessage)
{
    AboutFixture f;
    f.service.CanCheckApp = true;
    ui::TAboutBox box(nullptr, &f.service);
    // Two different statuses, 2 and -1, share the failure text.
    const struct {
        int status;
        QString message;
    } cases[] = {
        {0, QStringLiteral("当前版本[24.1.1.24]已经是最新版本。")},
        {1, QStringLiteral("检查到了新版本，等下载好会提醒您安装。")},
        {2, QStringLiteral("检查更新失败 :-(")},
        {-1, QStringLiteral("检查更新失败 :-(")},
    };
    for (const auto& c : cases) {
        // One box serves all four cases, so the status has to be asked for at the moment of the
        // check, not when the box is built.
        f.service.CheckStatus = c.status;
        box.actCheckVersion->trigger();
        // Stops the test here on an empty list, where back() would be undefined.
        ASSERT_FALSE(f.dialogs.Messages.empty());
        EXPECT_EQ(f.dialogs.Messages.back().Text, c.message) << c.status;
        EXPECT_EQ(f.dialogs.Messages.back().Title, QStringLiteral("提示"));
    }
    EXPECT_EQ(f.service.StatusRequests, 4);
}

TEST(AboutBoxTest, DownloadFolderOpensOnlyWhenTheAssistantMadeIt)
{
    AboutFixture f;
    platform::gui::RecordingDesktop desktop;
    ui::TAboutBox box(nullptr, &f.service);
    // The fixture points XDG_STATE_HOME at its own temporary folder, so the path lies in there and
    // does not exist at first, whatever the user's real state folder holds.
    const QString folder = f.state.filePath(QStringLiteral("Keltostar/Updater"));
    EXPECT_EQ(box.DownloadFolder(), folder);

    box.actOpenDownloadDirExecute();
    ASSERT_EQ(f.dialogs.Messages.size(), 1u);
    EXPECT_EQ(f.dialogs.Messages[0].Text, QStringLiteral("请先检查版本，保持自动下载更新状态"));
    EXPECT_TRUE(desktop.requests.empty());
    EXPECT_FALSE(QDir(folder).exists()) << "the box must not create the assistant's folder";

    // The assistant's own call makes the folder the box opens.
    EXPECT_EQ(platform::SpecialFolders::updaterFolder(QString::fromUtf16(platform::SpecialFolders::AppWord)),
        folder + u'/');
    box.actOpenDownloadDirExecute();
    // Still the one message of the first try: the second try opened the folder and said nothing.
    EXPECT_EQ(f.dialogs.Messages.size(), 1u);
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].kind, platform::gui::RecordingDesktop::Kind::Folder);
    EXPECT_EQ(desktop.requests[0].target, folder);
}

TEST(AboutBoxTest, ShowsTheProgramsAboutTextAndClosesOnEnterOrEscape)
{
    AboutFixture f;
    // Replaces the fixture's empty folder before any box is built, since the text is read from
    // there; the fixture's destructor resets it.
    TPathService::SetProgramFolder(QStringLiteral(TENVORA_SOURCE_DIR "/data"));
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        // A fresh box for each key, as the first key already closes it.
        ui::TAboutBox box(nullptr, &f.service);
        const QString text = box.Memo1->toPlainText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Tenvora 招标投标文件编制工具\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("更新助手 Renvane"))) << text.toStdString();
        // A backslash or brace here would be RTF markup that got through, and the font name an
        // entry of the font table.
        EXPECT_FALSE(
            text.contains(u'\\') || text.contains(u'{') || text.contains(QStringLiteral("微软雅黑")));
        box.show();
        if (key == Qt::Key_Return)
            uitest::Shot(box, QStringLiteral("about_text"), QStringLiteral("frames"));
        // The key goes to the memo, so the box must also close on a key that lands in its text.
        QTest::keyClick(box.Memo1, static_cast<Qt::Key>(key));
        // Escape ends as Accepted too, where a plain QDialog would reject.
        EXPECT_EQ(box.result(), QDialog::Accepted);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(AboutBoxTest, RichTextIsStrippedToItsText)
{
    const struct {
        const char* rtf;
        QString text;
    } cases[] = {
        {R"({\rtf1\ansi\ansicpg936{\fonttbl{\f0 Tahoma;}}{\colortbl;\red1\green2\blue3;}\f0 One\par Two\tab x})",
            QStringLiteral("One\nTwo\tx")},
        {R"({\rtf1 \'d6\'d0\'ce\'c4})", QStringLiteral("中文")},
        {R"({\rtf1\uc1 \u20013?\u25991\'3f!})", QStringLiteral("中文!")},
        {R"({\rtf1\uc0 \u-3913 x})", QString(QChar(char16_t(61623))) + u'x'},
        {R"({\rtf1 {\*\unknowndest hidden}shown \{braces\} and \\})",
            QStringLiteral("shown {braces} and \\")},
        {R"({\rtf1 a\~b\_c\-d})", QStringLiteral("a b-cd")},
        {R"({\rtf1 {\info{\title T}}body)", QStringLiteral("body")}, // unclosed groups
        {R"(}}} plain \'zz \)", QStringLiteral("plain")}, // stray closers, a bad hex byte, a lone "\"
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::AboutTextFromRtf(QByteArray(c.rtf)), c.text) << c.rtf;

    // Nesting beyond any sense neither overflows nor loses the text after it.
    const QByteArray deep = QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + " after";
    // Text at the deepest level is kept as well, with the blank before "after".
    EXPECT_EQ(ui::AboutTextFromRtf(deep), QStringLiteral("deep after"));
}

TEST(AboutBoxTest, DirectCheckShowsTheExitCodesMessageAndNothingWithoutOne)
{
    AboutFixture f;
    ui::TAboutBox box(nullptr, &f.service);
    box.lblCheckUpdateClick();
    EXPECT_TRUE(f.dialogs.Messages.empty()) << "no assistant, no exit code, no message";
    for (const int code : {0, 1, 7}) {
        // The box made before any assistant existed is used on, so the script is looked for at the
        // click. 7 stands for a code beyond the known statuses.
        f.Assistant(QStringLiteral("exit %1").arg(code));
        box.lblCheckUpdateClick();
        ASSERT_FALSE(f.dialogs.Messages.empty());
        EXPECT_EQ(f.dialogs.Messages.back().Text, ui::VersionCheckMessage(code)) << code;
    }
    // One message for each of the three codes and none from the first click.
    EXPECT_EQ(f.dialogs.Messages.size(), 3u);
}
