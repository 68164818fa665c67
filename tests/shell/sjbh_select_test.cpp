// The design-number lookup window over the loopback server: the signed form post as it goes on
// the wire, the failures of the first and of later queries, the size cap, a hostile host, a huge
// reply, and the dialog driven by keys and clicks writing the choice into a project.
#include "uDiagnostics.h"
#include "uDialogSeam.h"
#include "uFileData.h"
#include "uFraSjBhSelect.h"
#include "uFrmExecuter.h"
#include "uFrmHttpGet.h"
#include "uLoopbackServer.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using file_schema::ClassId;
using testsupport::LoopbackServer;

namespace {

// Tests the lookup from the request bytes to the edited project. A test scripts a reply, status or
// stall for its own path on the shared loopback server, then queries through a TfraSjBhSelect or
// through Execute, which queries first and opens the dialog only if that succeeds. The server's
// log shows what was sent; the frame, the scripted dialogs and the project's rows show what became
// of the answer. Script must be called before the query it is meant for. This text is expected for
// every kind of transfer failure.
const QString kNetError = QStringLiteral("网络通讯不稳定，请确定网络性能后重试！");
// The request path with its slashes turned into underscores; with the test's prefix before it and
// a kind after it, this names the script file.
const QString kScriptName = QStringLiteral("api_cube_restful_interface_getModeDataPageList_getCRProject");

// The time goes into the signed header as 20261214093005, so a fixed one keeps the expected body
// the same on every run.
QDateTime fixedTime()
{
    return QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5));
}

// Backslashes go first. In the other order, those added before the quotes would be doubled as
// well.
QByteArray escapedInString(QByteArray text)
{
    return text.replace('\\', "\\\\").replace('"', "\\\"");
}

// A reply of `rows` projects numbered from `first`.
QByteArray pageReply(int rows, int first = 1)
{
    // The row list is built as JSON of its own and then escaped, because the reply carries it as a
    // string in "result", not as an array.
    QByteArray list = "[";
    list.reserve(rows * 90 + 2);
    for (int i = 0; i < rows; ++i) {
        if (i)
            list += ',';
        const QByteArray n = QByteArray::number(first + i);
        list += "{\"mainTable\":{\"id\":" + n + ",\"xmbh\":\"XM-" + n + "\",\"xmmc\":\"福州市政道路改造工程第"
            + n + "标段\",\"sjh\":\"SJ" + n + "\"}}";
    }
    return "{\"code\":\"SUCCESS\",\"result\":\"" + escapedInString(list + "]") + "\"}";
}

// Holds a small project in memory and the scripts for one test. `ds` and `fs` refer into `data`,
// so `data` has to be declared before them.
struct SjBhSelect : ::testing::Test {
    LoopbackServer& server = LoopbackServer::Get();
    QString prefix; // each test scripts its own path
    THttpGetLimits limits;
    TdmlFileData data;
    TSFDataSet& ds = data.sdFile();
    const file_schema::TFields& fs = data.Fields();
    TSFRowItem* name = nullptr;
    TSFRowItem* number = nullptr;
    TSFRowItem* design = nullptr;

    void SetUp() override
    {
        // The server and its log are shared by all tests; the test's name as path prefix keeps
        // scripts and logged queries apart.
        prefix = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The loopback server speaks plain http, which has to be allowed expressly.
        limits.Options.AllowHttp = true;
        limits.Options.ReadTimeoutMs = 5000;
        limits.ProgressTimeoutMs = 20000;
        ds.Options.Include(sfoMemory);
        ds.Open();
        TSFRowItem* root = ds.CreateRoot(data.Class(ClassId::Root));
        TSFRowItem* group = root->Add(data.Class(ClassId::GcGkLb));
        // The three rows share one group. Execute is given only the design number's row and must
        // find the other two from there.
        name = Item(group, QStringLiteral("工程名称"), QStringLiteral("原名称"));
        number = Item(group, QStringLiteral("工程编号"), QStringLiteral("原编号"));
        design = Item(group, QStringLiteral("设计编号"), {});
        // Switched on only after the rows are filled, so the setup is no undo step: CanUndo() is
        // false until the lookup itself writes something.
        ds.EnableLog = true;
    }

    TSFRowItem* Item(TSFRowItem* group, const QString& caption, const QString& value)
    {
        TSFRowItem* row = group->Add(data.Class(ClassId::GcGkXm));
        EXPECT_TRUE(ds.Edit(row));
        row->SetPropAsString(fs.GcGkXm.Mc, caption);
        row->SetPropAsString(fs.GcGkXm.SValue, value);
        EXPECT_EQ(ds.Post(), 0);
        return row;
    }

    QString Value(TSFRowItem* row) { return row->GetPropAsString(fs.GcGkXm.SValue); }

    TSjBhSettings Settings() const
    {
        return {server.Http(QLatin1Char('/') + prefix), QStringLiteral("8072"),
            QStringLiteral("KT6E2A90B7C41F5D38A2E7B0C9D4F1A635")};
    }

    // What the server does with the next queries: a reply body, a status, a stall (seconds).
    void Script(const char* kind, const QByteArray& content)
    {
        // Drops whatever was scripted earlier, so at most one kind is in force. A null `kind` just
        // clears.
        for (const char* other : {"reply", "status", "stall"})
            QFile::remove(server.Root() + '/' + prefix + '_' + kScriptName + '.' + other);
        if (kind)
            server.PutFile(prefix + '_' + kScriptName + '.' + QString::fromLatin1(kind), content);
    }

    std::unique_ptr<TfraSjBhSelect> Frame()
    {
        return std::make_unique<TfraSjBhSelect>(Settings(), TfraSjBhSelect::HttpTransfer(limits), fixedTime);
    }

    void Execute()
    {
        TfraSjBhSelect::Execute(data, design, Settings(), TfraSjBhSelect::HttpTransfer(limits), fixedTime);
    }

    // The queries of this test that reached the server.
    QJsonArray Posts() const
    {
        // Keeps the entries under this test's prefix, since the log also holds those of other
        // tests.
        QJsonArray posts;
        for (const QJsonValue& entry : server.Log())
            if (entry[QStringLiteral("path")].toString().startsWith(
                    QLatin1Char('/') + prefix + QLatin1Char('/')))
                posts.append(entry);
        return posts;
    }
};

QString header(const QJsonObject& entry, const QString& name)
{
    for (const QJsonValue& line : entry[QStringLiteral("headers")].toArray())
        if (line[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return line[1].toString();
    return QStringLiteral("<none>");
}

// Clicks Cancel of the progress window of the running request, after `delayMs`.
void cancelSoon(int delayMs)
{
    // The request is started after this call and holds the test up, so the click has to come from
    // a timer while it waits. The window is looked up among all widgets, since the test has no
    // pointer to it.
    QTimer::singleShot(delayMs, [] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* form = qobject_cast<TFrmHttpGet*>(widget); form && !form->Finished())
                form->btnCancel->click();
    });
}

} // namespace

TEST_F(SjBhSelect, TheQueryGoesOutAsTheSignedFormPost)
{
    Script("reply", pageReply(30));
    auto frame = Frame();
    // Column 2 is the design number: the value must arrive in "sjh" while "xmbh" and "xmmc" stay
    // empty. The text carries quotes, a backslash and a Chinese character to try the escaping.
    frame->cbColumn->setCurrentIndex(2);
    frame->edtValue->setText(QStringLiteral(R"(SJ "12" \ 道)"));
    frame->DoFilter();

    const QJsonArray posts = Posts();
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject post = posts[0].toObject();
    EXPECT_EQ(post[QStringLiteral("method")].toString(), QStringLiteral("POST"));
    EXPECT_EQ(post[QStringLiteral("path")].toString(),
        QLatin1Char('/') + prefix
            + QStringLiteral("/api/cube/restful/interface/getModeDataPageList/getCRProject"));
    EXPECT_EQ(
        header(post, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(header(post, QStringLiteral("Accept-Encoding")), QStringLiteral("UTF-8"));
    EXPECT_EQ(header(post, QStringLiteral("Accept-Language")), QStringLiteral("zh-CN,zh;q=0.9"));
    EXPECT_EQ(header(post, QStringLiteral("Accept")),
        QStringLiteral(
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,"
            "application/signed-exchange;v=b3"));
    EXPECT_TRUE(
        header(post, QStringLiteral("User-Agent")).startsWith(QLatin1String("Mozilla/5.0 (Windows NT 6.1")));
    EXPECT_EQ(header(post, QStringLiteral("Expect")), QStringLiteral("<none>"));

    // The log keeps the body in base64, which preserves its exact bytes.
    const QByteArray body = QByteArray::fromBase64(post[QStringLiteral("body")].toString().toLatin1());
    ASSERT_TRUE(body.startsWith("datajson="));
    // Compared as text and not as parsed JSON: the order of the members matters, and "mainTable"
    // stands twice, which a parsed object would not keep.
    const QByteArray expected = QStringLiteral(
        R"({"operationinfo":{"operator":"8072"},"mainTable":{},"pageInfo":{"pageNo":"1","pageSize":"30"},)"
        R"("mainTable":{"sjh":"SJ \"12\" \\ 道","xmbh":"","xmmc":""},)"
        R"("header":{"systemid":"KT","currentDateTime":"20261214093005","Md5":"02d7b731d21ac9266bd4430e87fc7b82"}})")
                                    .toUtf8();
    // Skips the nine characters of "datajson=".
    EXPECT_EQ(QByteArray::fromPercentEncoding(body.mid(9)), expected);

    // The reply's rows, Chinese intact, and a full page opens the next one.
    EXPECT_EQ(frame->Query().PageRowCount(), 30);
    EXPECT_EQ(frame->grdData->RowCount(), 31); // the title row and the page
    EXPECT_EQ(frame->RowValues(frame->SelectedItem()).XmMc, QStringLiteral("福州市政道路改造工程第1标段"));
    // Thirty rows are a full page by the "pageSize" sent, so there may be more; page 1 has none
    // before it.
    EXPECT_TRUE(frame->actNextPage->isEnabled());
    EXPECT_FALSE(frame->actPrePage->isEnabled());
}

TEST_F(SjBhSelect, AFailedFirstQueryOpensNoDialog)
{
    // Each row is one way to fail. Cancel comes after 300 ms, ahead of the 500 ms read timeout, so
    // that row really tests the button. The last reply is 20 * 1024 * 1024 bytes long.
    const struct {
        const char* name;
        const char* kind;
        QByteArray content;
        bool refused;
        int cancelAfterMs;
    } cases[] = {
        {"status 500", "status", "500", false, 0},
        {"refused", nullptr, {}, true, 0},
        {"stalled", "stall", "3", false, 0},
        {"cancelled", "stall", "4", false, 300},
        {"over the cap", "reply", QByteArray(20 << 20, 'x'), false, 0},
    };
    // Well below the stalls of 3 and 4 seconds, so the stalled case ends by timeout and not by a
    // late answer.
    limits.Options.ReadTimeoutMs = 500;
    for (const auto& c : cases) {
        Script(c.kind, c.content);
        // Made anew for each case, so a title recorded in one cannot show up in the next.
        ui::TScriptedDialogs dialogs;
        if (c.cancelAfterMs)
            cancelSoon(c.cancelAfterMs);
        TSjBhSettings settings = Settings();
        if (c.refused)
            settings.Host = QStringLiteral("http://127.0.0.1:1");
        try {
            TfraSjBhSelect::Execute(data, design, settings, TfraSjBhSelect::HttpTransfer(limits), fixedTime);
            // Reached only if Execute returned normally, which is a failure in each of these
            // cases.
            ADD_FAILURE() << c.name;
        } catch (const ESjBhNetError& e) {
            EXPECT_EQ(e.Message(), kNetError) << c.name;
        }
        EXPECT_TRUE(dialogs.ModalTitles.isEmpty()) << c.name;
        EXPECT_EQ(Value(design), QString()) << c.name;
        EXPECT_FALSE(ds.CmdMgr()->CanUndo()) << c.name; // the project was not touched
    }
    Script(nullptr, {});
}

TEST_F(SjBhSelect, ALaterFailureKeepsThePageAndItsRows)
{
    Script("reply", pageReply(30));
    limits.Options.ReadTimeoutMs = 500;
    auto frame = Frame();
    frame->DoFilter();
    ASSERT_TRUE(frame->actNextPage->isEnabled());

    // Once a page is shown, a failed query is reported through the diagnostics and not thrown. The
    // collector has to be in place before the first failure.
    platform::CollectingDiagnostics errors;
    for (const char* kind : {"status", "stall"}) {
        // Either a 502 status or a stall of 2 seconds against the 500 ms timeout. Both leave page
        // 1, its 30 rows and the buttons as they were.
        Script(kind, QByteArray(kind) == "status" ? "502" : "2");
        frame->actNextPage->trigger();
        EXPECT_EQ(frame->Query().PageNum(), 1) << kind;
        EXPECT_EQ(frame->grdData->RowCount(), 31) << kind;
        EXPECT_TRUE(frame->actNextPage->isEnabled()) << kind;
        EXPECT_FALSE(frame->actPrePage->isEnabled()) << kind;
    }
    EXPECT_EQ(errors.texts(), QStringList({kNetError, kNetError}));

    // Rows 31 to 59: one short of a full page, so this is the last one and the next-page action
    // goes off.
    Script("reply", pageReply(29, 31));
    frame->actNextPage->trigger();
    EXPECT_EQ(frame->Query().PageNum(), 2);
    EXPECT_EQ(frame->grdData->RowCount(), 30);
    EXPECT_FALSE(frame->actNextPage->isEnabled());
    EXPECT_TRUE(frame->actPrePage->isEnabled());
    // Still the two earlier reports; the successful query added none.
    EXPECT_EQ(errors.texts().size(), 2);
}

TEST_F(SjBhSelect, AHostileHostIsRefusedAndSendsNothing)
{
    // The log is shared, so it is the unchanged length that shows nothing was sent.
    const int before = server.Log().size();
    for (const QString& host : {QStringLiteral("file:///etc/passwd"),
             QStringLiteral("127.0.0.1; touch /tmp/x"), QStringLiteral("`id`")}) {
        ui::TScriptedDialogs dialogs;
        TSjBhSettings settings = Settings();
        settings.Host = host;
        // The host error, not the network error: the address is turned down before any transfer
        // starts.
        EXPECT_THROW(TfraSjBhSelect::Execute(data, design, settings, TfraSjBhSelect::HttpTransfer(limits)),
            ESjBhHostError)
            << host.toStdString();
        EXPECT_TRUE(dialogs.ModalTitles.isEmpty());
    }
    EXPECT_EQ(server.Log().size(), before);
    // An empty host turns the lookup off: nothing opens, nothing is sent.
    ui::TScriptedDialogs dialogs;
    TSjBhSettings off = Settings();
    off.Host.clear();
    TfraSjBhSelect::Execute(data, design, off, TfraSjBhSelect::HttpTransfer(limits));
    EXPECT_TRUE(dialogs.ModalTitles.isEmpty());
    EXPECT_EQ(server.Log().size(), before);
}

TEST_F(SjBhSelect, AHugeListLoads)
{
    // Far more rows than the 30 asked for. All are shown, but since the count is not that of a
    // full page, no next page is offered.
    Script("reply", pageReply(100000));
    auto frame = Frame();
    frame->DoFilter();
    EXPECT_EQ(frame->Query().PageRowCount(), 100000);
    EXPECT_EQ(frame->grdData->RowCount(), 100001);
    EXPECT_FALSE(frame->actNextPage->isEnabled());
    Script(nullptr, {});
}

TEST_F(SjBhSelect, TheDialogDrivenByKeysAndClicksWritesTheChoiceBack)
{
    // Execute makes its first query before the dialog opens, so the empty page must be scripted
    // already.
    Script("reply", pageReply(0));
    ui::TScriptedDialogs dialogs;
    QString shot;
    bool okAtStart = true;
    bool okWithRows = false;
    // Runs inside Execute, while the dialog is up. What it notes in the captured variables is
    // checked after Execute has returned.
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto& host = dynamic_cast<ui::TFrmExecuter&>(dialog);
        auto* frame = dialog.findChild<TfraSjBhSelect*>();
        ASSERT_TRUE(frame);
        // Brings the OK button up to date before its state is read; the empty first page should
        // leave it disabled.
        host.UpdateActions();
        okAtStart = host.btnOk()->isEnabled();

        // "项目名称", a value and Enter.
        Script("reply", pageReply(30, 101));
        // One press of Down moves from the first column to the second, the project name.
        frame->cbColumn->setFocus();
        QTest::keyClick(frame->cbColumn, Qt::Key_Down);
        EXPECT_EQ(frame->cbColumn->currentText(), QStringLiteral("项目名称"));
        QTest::keyClicks(frame->edtValue, QStringLiteral("DL-7"));
        QTest::keyClick(frame->edtValue, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible()); // Enter queried, it did not press "确定"
        EXPECT_EQ(frame->grdData->RowCount(), 31);

        // The next page by a click.
        Script("reply", pageReply(12, 131));
        QTest::mouseClick(frame->btnNextPage, Qt::LeftButton);
        EXPECT_EQ(frame->Query().PageNum(), 2);
        EXPECT_FALSE(frame->actNextPage->isEnabled());
        host.UpdateActions();
        okWithRows = host.btnOk()->isEnabled();
        // Taken before the double click, which ends the dialog.
        shot = testsupport::SaveScreenshot(dialog, QStringLiteral("sjbh_select/page2"));

        // Double click on the third row.
        QWidget* cells = frame->grdData->viewport();
        // Row 0 is the title, so row 3 is the third project. The page starts at 131, which makes
        // it number 133.
        const QPoint third = frame->grdData->CellRect(2, 3).center();
        // A real double click begins with a plain one, so both are sent to the same point.
        QTest::mouseClick(cells, Qt::LeftButton, {}, third);
        QTest::mouseDClick(cells, Qt::LeftButton, {}, third);
    });
    // Returns once the double click has accepted the dialog; nothing in the action presses OK.
    Execute();
    ASSERT_EQ(dialogs.ModalTitles, QStringList({QStringLiteral("选择设计编号")}));
    EXPECT_FALSE(okAtStart); // an empty first page: nothing to choose
    EXPECT_TRUE(okWithRows);
    EXPECT_FALSE(shot.isEmpty());

    // The row's name, number and design number, as one undo step.
    EXPECT_EQ(Value(name), QStringLiteral("福州市政道路改造工程第133标段"));
    EXPECT_EQ(Value(number), QStringLiteral("XM-133"));
    EXPECT_EQ(Value(design), QStringLiteral("SJ133"));
    const QJsonArray posts = Posts();
    // The empty first page, the filtered query and the next page: one request each.
    ASSERT_EQ(posts.size(), 3);
    // A single undo must bring back all three rows, the design number to its empty start.
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    EXPECT_EQ(Value(name), QStringLiteral("原名称"));
    EXPECT_EQ(Value(number), QStringLiteral("原编号"));
    EXPECT_EQ(Value(design), QString());
    Script(nullptr, {});
}
