// The design-number lookup without a window: the signed request, the reply's rows, the paging
// state over a scripted transfer, the settings and the write-back into a project's overview.
#include "json.h"
#include "uFileData.h"
#include "uOther_SjBhQuery.h"
#include "uRegistry.h"
#include "uSCommand.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using file_schema::ClassId;

namespace {

// The settings test expects the same 34-character text as the built-in default.
const QString kKey = QStringLiteral("KT6E2A90B7C41F5D38A2E7B0C9D4F1A635");

// A fixed clock makes the time stamp, and with it the signature, repeatable: this moment is sent
// as 20261214093005. The milliseconds are not part of the stamp.
QDateTime fixedTime(int ms = 0)
{
    return QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5, ms));
}

TSjBhSettings settings(const QString& host = QStringLiteral("https://xm.example.com"))
{
    return {host, QStringLiteral("8072"), kKey};
}

// A reply as the outside system writes it: "result" a JSON text of a list of "mainTable"s.
QByteArray replyOf(const QByteArray& list)
{
    QByteArray escaped = list;
    // Backslashes are doubled before the quotes are escaped. In the other order the backslash just
    // put before each quote would be doubled too, and the quote would end the text early.
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return "{\"code\":\"SUCCESS\",\"result\":\"" + escaped + "\"}";
}

// Gives rows with consecutive ids from first on, so pageOf(30, 31) holds 31 to 60. The id of the
// first row then tells which page is loaded.
QByteArray pageOf(int rows, int first = 1)
{
    QByteArray list = "[";
    for (int i = 0; i < rows; ++i) {
        if (i)
            list += ',';
        const QByteArray n = QByteArray::number(first + i);
        list += "{\"mainTable\":{\"id\":" + n + ",\"xmbh\":\"XM" + n + "\",\"xmmc\":\"工程" + n
            + "\",\"sjh\":\"SJ" + n + "\"}}";
    }
    return replyOf(list + "]");
}

// The transfer of the tests: answers from a queue and keeps each request.
struct ScriptedTransfer {
    std::vector<TSjBhRequest> requests;
    std::deque<TSjBhReply> replies;
    TSjBhTransfer Function()
    {
        // The function refers to this object, so the object has to outlive the query that uses it.
        return [this](const TSjBhRequest& request) {
            requests.push_back(request);
            // With an empty queue the reply has Ok false, so an unplanned request shows up as a
            // failed transfer.
            if (replies.empty())
                return TSjBhReply {};
            TSjBhReply reply = replies.front();
            replies.pop_front();
            return reply;
        };
    }
};

QByteArray decodedJson(const TSjBhRequest& request)
{
    EXPECT_TRUE(request.Body.startsWith("datajson="));
    // Skips the nine characters of "datajson=" and undoes the percent encoding, which leaves the
    // JSON as it was before it was put into the form body.
    return QByteArray::fromPercentEncoding(request.Body.mid(9));
}

} // namespace

// The object is compared byte by byte because order matters and "mainTable" occurs twice, first
// empty and then with the filter. The page number and size are sent as texts, not numbers.
TEST(SjBhQuery, RequestIsTheSignedOrderedObject)
{
    // The transfer can stay empty, since BuildRequest only composes the request and sends nothing.
    TSjBhQuery query(settings(), {}, [] { return fixedTime(); });
    const TSjBhRequest request = query.BuildRequest(3, TSjBhColumn::XmMc, QStringLiteral("道路"));
    EXPECT_EQ(request.Url,
        QStringLiteral("https://xm.example.com/api/cube/restful/interface/getModeDataPageList/getCRProject"));
    const QByteArray expected = QStringLiteral(
        R"({"operationinfo":{"operator":"8072"},"mainTable":{},"pageInfo":{"pageNo":"3","pageSize":"30"},)"
        R"("mainTable":{"sjh":"","xmbh":"","xmmc":"道路"},)"
        R"("header":{"systemid":"KT","currentDateTime":"20261214093005","Md5":"02d7b731d21ac9266bd4430e87fc7b82"}})")
                                    .toUtf8();
    // Json keeps the plain object and Body the encoded form; both must carry the same bytes.
    EXPECT_EQ(request.Json, expected);
    EXPECT_EQ(decodedJson(request), expected);
    // Form encoding leaves nothing that would end the value early.
    for (const char c : request.Body.mid(9))
        EXPECT_TRUE(QByteArray("&=+ \"{}").indexOf(c) < 0) << c;
    EXPECT_TRUE(request.Headers.contains("Content-Type: application/x-www-form-urlencoded"));
    // Signature is also checked alone with a short key, so a failure here points to the hash and
    // not to the layout of the request.
    EXPECT_EQ(TSjBhQuery::Signature(QStringLiteral("secret"), QStringLiteral("20261214093005")),
        QStringLiteral("15c5a750f328fb53135bd24a98c1f76d"));
}

TEST(SjBhQuery, EachFilterColumnFillsOnlyItsFieldAndAnyTextStaysValid)
{
    const struct {
        TSjBhColumn column;
        const char* field;
    } columns[] = {{TSjBhColumn::XmBh, "xmbh"}, {TSjBhColumn::XmMc, "xmmc"}, {TSjBhColumn::SjBh, "sjh"}};
    // The values cover what JSON has to escape: quotes, a backslash, a tab, a line break and a
    // control character, besides text outside ASCII. Each has to come back unchanged after
    // encoding and parsing.
    const QString values[] = {QStringLiteral("A-01"), QStringLiteral(R"(say "x" \ y)"),
        QString::fromUtf16(u"tab\tnl\n\u0001"), QStringLiteral("设计编号")};
    TSjBhQuery query(settings(), {}, [] { return fixedTime(); });
    for (const auto& c : columns) {
        for (const QString& value : values) {
            const TSjBhRequest request = query.BuildRequest(1, c.column, value);
            const std::unique_ptr<TJSON> root = TJSON::ParseUtf8(decodedJson(request).replace(
                "\"mainTable\":{},", "")); // the reader refuses repeated names: drop the empty one
            ASSERT_TRUE(root) << request.Json.constData();
            const TJSON* filter = root->JSONByName(QStringLiteral("mainTable"));
            ASSERT_TRUE(filter);
            // The fields that are not filtered must be present and empty. The default "?"
            // separates a missing field from an empty one, which would otherwise look alike.
            for (const char* field : {"xmbh", "xmmc", "sjh"})
                EXPECT_EQ(filter->GetAsStringDef(QString::fromLatin1(field), QStringLiteral("?")),
                    qstrcmp(field, c.field) == 0 ? value : QString())
                    << field;
        }
    }
}

TEST(SjBhQuery, TwoRequestsInOneSecondCarryTheSameSignature)
{
    int ms = 0;
    // Each reading moves the clock on by 400 ms, so the first two give 400 and 800 within the same
    // second. The stamp has whole seconds, hence equal requests.
    TSjBhQuery query(settings(), {}, [&ms] { return fixedTime(ms += 400); });
    const QByteArray first = query.BuildRequest(1, TSjBhColumn::XmBh, {}).Json;
    const QByteArray second = query.BuildRequest(1, TSjBhColumn::XmBh, {}).Json;
    EXPECT_EQ(first, second);
    // One second more changes the stamp and so the signed object, which shows that the equality
    // above does not come from a constant.
    TSjBhQuery later(settings(), {}, [] { return fixedTime().addSecs(1); });
    EXPECT_NE(later.BuildRequest(1, TSjBhColumn::XmBh, {}).Json, first);
}

TEST(SjBhQuery, HostBecomesAnHttpAddressOrIsRefused)
{
    const QString path = QString::fromLatin1(TSjBhQuery::QueryPath);
    const struct {
        const char* host;
        const char* url; // null: refused
    } cases[] = {
        {"xm.example.com", "http://xm.example.com"},
        {"xm.example.com:8080", "http://xm.example.com:8080"},
        {"HTTPS://xm.example.com/", "HTTPS://xm.example.com"},
        {"http://10.0.0.7/gateway", "http://10.0.0.7/gateway"},
        {"file:///etc/passwd", nullptr},
        {"ftp://xm.example.com", nullptr},
        {"xm.example.com; rm -rf /", nullptr},
        {"$(reboot)", nullptr},
        {"https://xm.example.com/?a=1", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        if (c.url)
            EXPECT_EQ(TSjBhQuery::RequestUrl(QString::fromUtf8(c.host)), QString::fromUtf8(c.url) + path)
                << c.host;
        else
            EXPECT_THROW(TSjBhQuery::RequestUrl(QString::fromUtf8(c.host)), ESjBhHostError) << c.host;
    }
}

// ParseReply returns -1 for a reply it can't read and 0 for a readable empty list, so callers can
// tell the two apart. "result" has to be a text that itself holds a JSON list; a list placed there
// directly is refused.
TEST(SjBhQuery, ReplyRows)
{
    const struct {
        const char* name;
        QByteArray reply;
        // Counts the elements of the list, not the rows made from them. In "no mainTable" the list
        // has three elements, but only one has a mainTable, so the count is 3 with a single row.
        int count;
        std::vector<TSjBhRow> rows;
    } cases[] = {
        {"empty", "  \r\n", -1, {}},
        {"not json", "<html>502 Bad Gateway</html>", -1, {}},
        {"no result", R"({"code":"ERROR"})", -1, {}},
        {"result a number", R"({"result":12})", -1, {}},
        {"result a list", R"({"result":[{"mainTable":{"id":1}}]})", -1, {}},
        {"result text not json", R"({"result":"not json"})", -1, {}},
        {"result an object", replyOf(R"({"mainTable":{"id":1}})"), -1, {}},
        {"empty list", replyOf("[]"), 0, {}},
        {"missing members", replyOf(R"([{"mainTable":{}},{"mainTable":{"id":"7","xmmc":"名称"}}])"), 2,
            {{0, {}, {}, {}}, {7, {}, QStringLiteral("名称"), {}}}},
        {"no mainTable", replyOf(R"([{"other":1},3,{"mainTable":{"id":2,"sjh":"S2"}}])"), 3,
            {{2, {}, {}, QStringLiteral("S2")}}},
        {"odd id", replyOf(R"([{"mainTable":{"id":"x1","xmbh":"B"}},{"mainTable":{"id":null}}])"), 2,
            {{0, QStringLiteral("B"), {}, {}}, {0, {}, {}, {}}}},
        {"chinese and escapes",
            replyOf(
                R"([{"mainTable":{"id":5,"xmbh":"闽-2026\t01","xmmc":"福州\"东站\"𠀀工程","sjh":"ＳＪ１"}}])"),
            1,
            {{5, QString::fromUtf16(u"闽-2026\t01"), QString::fromUtf16(u"福州\"东站\"\U00020000工程"),
                QStringLiteral("ＳＪ１")}}},
    };
    for (const auto& c : cases) {
        // Starts with a leftover row to show that the output is replaced in every case, also when
        // the reply is refused and the result is -1.
        std::vector<TSjBhRow> rows {{9, QStringLiteral("old"), {}, {}}};
        EXPECT_EQ(TSjBhQuery::ParseReply(c.reply, rows), c.count) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(SjBhQuery, PagingMovesOnlyAfterAReply)
{
    // Declared before the query, so it is destroyed after it; the query holds a function that
    // points back here.
    ScriptedTransfer transfer;
    TSjBhQuery query(settings(), transfer.Function(), [] { return fixedTime(); });
    // Before the first query the page is 1 and neither direction is open, as nothing has been
    // loaded.
    EXPECT_EQ(query.PageNum(), 1);
    EXPECT_FALSE(query.CanNextPage());
    EXPECT_FALSE(query.CanPrePage());

    // Each step gives the call, its scripted reply and the state expected afterwards; the state
    // carries over to the next step. A full page of 30 rows opens the next page, and 29 rows mark
    // the last one. A failed transfer keeps the page and its rows, so after "next fails" the query
    // is still on page 2 with ids from 31. A reply that arrives but can't be read does move the
    // page: "pre unreadable" goes from 3 to 2 and leaves it empty, with the way back still open.
    const struct {
        const char* step;
        TSjBhReply reply;
        bool fails;
        int page, rowCount, firstId;
        bool canNext, canPre;
    } steps[] = {
        {"filter", {true, pageOf(30, 1)}, false, 1, 30, 1, true, false},
        {"next", {true, pageOf(30, 31)}, false, 2, 30, 31, true, true},
        {"next fails", {false, {}}, true, 2, 30, 31, true, true},
        {"next", {true, pageOf(29, 61)}, false, 3, 29, 61, false, true},
        {"next", {}, false, 3, 29, 61, false, true}, // no fourth page: nothing is sent
        {"pre unreadable", {true, "{\"result\":"}, false, 2, 0, 0, false, true}, // not JSON: an empty page
        {"pre", {true, pageOf(30, 1)}, false, 1, 30, 1, true, false},
        {"pre", {}, false, 1, 30, 1, true, false}, // page 1 has no previous page
        {"filter fails", {false, {}}, true, 1, 30, 1, true, false},
    };
    size_t sent = 0;
    for (const auto& s : steps) {
        const QByteArray name(s.step);
        // A step named exactly "next" or "pre" with a default reply is one the query must refuse.
        // "next fails" has an equal reply but another name, so it counts as sent.
        const bool sends = !(name == "next" && s.reply.Body.isEmpty() && !s.reply.Ok)
            && !(name == "pre" && s.reply.Body.isEmpty() && !s.reply.Ok);
        if (sends)
            transfer.replies.push_back(s.reply);
        const auto run = [&] {
            // The start of the name picks the call, so "next fails" runs NextPage and "pre
            // unreadable" runs PrePage.
            if (name.startsWith("filter"))
                return query.Filter();
            if (name.startsWith("next"))
                return query.NextPage();
            return query.PrePage();
        };
        if (s.fails) {
            try {
                run();
                // Reached only when the call returns although the transfer failed, which must not
                // pass unnoticed.
                ADD_FAILURE() << s.step;
            } catch (const ESjBhNetError& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("网络通讯不稳定，请确定网络性能后重试！"));
            }
        } else {
            // The call returns true when a request went out, even if the reply was unreadable, and
            // false when it was refused.
            EXPECT_EQ(run(), sends) << s.step;
        }
        // Failed transfers count too, as the request was made; refused steps add nothing, and the
        // comparison below would reveal a request too many.
        sent += sends ? 1 : 0;
        EXPECT_EQ(transfer.requests.size(), sent) << s.step;
        EXPECT_EQ(query.PageNum(), s.page) << s.step;
        EXPECT_EQ(query.PageRowCount(), s.rowCount) << s.step;
        EXPECT_EQ(query.Rows().empty() ? 0 : query.Rows().front().Id, s.firstId) << s.step;
        EXPECT_EQ(query.CanNextPage(), s.canNext) << s.step;
        EXPECT_EQ(query.CanPrePage(), s.canPre) << s.step;
        EXPECT_FALSE(query.Busy());
    }
    // The page asked for is the one sent.
    const std::unique_ptr<TJSON> third
        = TJSON::ParseUtf8(decodedJson(transfer.requests[3]).replace("\"mainTable\":{},", ""));
    // Requests 0 to 3 come from filter, next, next fails and next. The failed one did not move the
    // page, so the repeat asks for page 3 again and not for page 4.
    EXPECT_EQ(third->JSONByPath({QStringLiteral("pageInfo"), QStringLiteral("pageNo")})->AsString(),
        QStringLiteral("3"));
}

TEST(SjBhQuery, TransferErrorsAndBadHostsRaiseAndBusyRefusesASecondQuery)
{
    TSjBhQuery throwing(
        settings(), [](const TSjBhRequest&) -> TSjBhReply { throw std::runtime_error("reset"); });
    // Whatever the transfer throws reaches the caller as ESjBhNetError. Busy must be cleared on
    // that way out as well, or the query would refuse every later call.
    EXPECT_THROW(throwing.Filter(), ESjBhNetError);
    EXPECT_FALSE(throwing.Busy());

    int calls = 0;
    TSjBhQuery hostile(settings(QStringLiteral("file:///etc")), [&calls](const TSjBhRequest&) {
        ++calls;
        return TSjBhReply {true, pageOf(1)};
    });
    EXPECT_THROW(hostile.Filter(), ESjBhHostError);
    // The host is checked before anything is sent, so the transfer must not have been called at
    // all.
    EXPECT_EQ(calls, 0);

    // A query started again from the transfer's event loop does nothing.
    TSjBhQuery* self = nullptr;
    // Starts as true, so only the refused inner call can make it false.
    bool nested = true;
    // The function needs the query it is being passed to, so it goes through self, which is set
    // after construction and before the first Filter. During the transfer the query is busy:
    // paging is closed and the inner Filter returns false, while the outer one finishes normally.
    TSjBhQuery reentrant(settings(), [&](const TSjBhRequest&) {
        EXPECT_TRUE(self->Busy());
        EXPECT_FALSE(self->CanNextPage());
        nested = self->Filter();
        return TSjBhReply {true, pageOf(30)};
    });
    self = &reentrant;
    EXPECT_TRUE(reentrant.Filter());
    EXPECT_FALSE(nested);
    EXPECT_EQ(reentrant.PageRowCount(), 30);
}

TEST(SjBhQuery, SettingsComeFromTheSystemScope)
{
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("system.ini"));
    platform::Registry registry(dir.filePath(QStringLiteral("user.ini")), system);
    // Neither file has been written yet, so this reads the built-in defaults.
    const TSjBhSettings defaults = ReadSjBhSettings(registry);
    EXPECT_TRUE(defaults.Host.startsWith(QLatin1String("https://")));
    EXPECT_EQ(defaults.SignKey, kKey);
    EXPECT_EQ(defaults.SignKey.size(), 34);
    EXPECT_FALSE(defaults.OperatorId.isEmpty());

    QFile file(system);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Host is present but empty, which is not the same as missing: the empty value is kept and the
    // default does not step in.
    file.write("[SOFTWARE]\nKeltostar\\Tenvora\\SjBh\\Host=\nKeltostar\\Tenvora\\SjBh\\OperatorId=42\n"
               "Keltostar\\Tenvora\\SjBh\\SignKey=KT00000000000000000000000000000000\n");
    file.close();
    // A new registry object is used, so the values come from the file just written and not from
    // anything the first one may have kept.
    const TSjBhSettings read
        = ReadSjBhSettings(platform::Registry(dir.filePath(QStringLiteral("user.ini")), system));
    EXPECT_TRUE(read.Host.isEmpty()); // the lookup is off
    EXPECT_EQ(read.OperatorId, QStringLiteral("42"));
    EXPECT_EQ(read.SignKey, QStringLiteral("KT00000000000000000000000000000000"));
}

namespace {

// A project with an overview group of items, built from the project schema.
struct SjBhProject : ::testing::Test {
    // Has to stay the first member, because ds and fs are references into it and are bound in the
    // order of declaration.
    TdmlFileData data;
    TSFDataSet& ds = data.sdFile();
    const file_schema::TFields& fs = data.Fields();
    TSFRowItem* group = nullptr;

    void SetUp() override
    {
        ds.Options.Include(sfoMemory);
        ds.Open();
        TSFRowItem* root = ds.CreateRoot(data.Class(ClassId::Root));
        group = root->Add(data.Class(ClassId::GcGkLb));
    }

    TSFRowItem* Item(const QString& name, const QString& value)
    {
        TSFRowItem* row = group->Add(data.Class(ClassId::GcGkXm));
        // Values are set between Edit and Post, and Post returns 0 on success. A failure is
        // reported, but the row is still returned.
        EXPECT_TRUE(ds.Edit(row));
        row->SetPropAsString(fs.GcGkXm.Mc, name);
        row->SetPropAsString(fs.GcGkXm.SValue, value);
        EXPECT_EQ(ds.Post(), 0);
        return row;
    }

    QString Value(TSFRowItem* row) { return row->GetPropAsString(fs.GcGkXm.SValue); }
};

} // namespace

// Follows one write-back through undo, redo, a repeat and a text that is too long. The steps build
// on each other, so their order can't be changed.
TEST_F(SjBhProject, WriteBackIsOneUndoStepOfTheChangedValues)
{
    TSFRowItem* kind = Item(QStringLiteral("工程类别"), QStringLiteral("市政"));
    TSFRowItem* name = Item(QStringLiteral("工程名称"), QStringLiteral("旧名称"));
    TSFRowItem* number = Item(QStringLiteral("招标工程编号"), QStringLiteral("XM7"));
    TSFRowItem* design = Item(QStringLiteral("设计编号"), QStringLiteral("SJ-old"));
    TSFRowItem* second = Item(QStringLiteral("工程名称（备用）"), QStringLiteral("备用"));
    // Logging starts only after the items are made. Otherwise their creation would sit in the undo
    // history and the checks on CanUndo below would fail.
    ds.EnableLog = true;
    ASSERT_FALSE(ds.CmdMgr()->CanUndo());

    const TSjBhRow chosen {
        11, QStringLiteral("XM7"), QStringLiteral("福州东站改造工程"), QStringLiteral("SJ-2026-11")};
    // The result counts the items whose value changed, here the name and the design number.
    EXPECT_EQ(WriteSjBhBack(data, design, chosen), 2); // the number is the same already
    EXPECT_EQ(Value(name), chosen.XmMc);
    EXPECT_EQ(Value(number), QStringLiteral("XM7"));
    EXPECT_EQ(Value(design), chosen.SjBh);
    EXPECT_EQ(Value(second), QStringLiteral("备用")); // only the first item of a name
    EXPECT_EQ(Value(kind), QStringLiteral("市政"));

    ASSERT_TRUE(ds.CmdMgr()->CanUndo());
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    EXPECT_EQ(Value(name), QStringLiteral("旧名称"));
    EXPECT_EQ(Value(design), QStringLiteral("SJ-old"));
    EXPECT_FALSE(ds.CmdMgr()->CanUndo()); // both values were one step
    ASSERT_TRUE(ds.CmdMgr()->Redo());
    EXPECT_EQ(Value(design), chosen.SjBh);

    // The same choice again changes nothing and adds no step.
    EXPECT_EQ(WriteSjBhBack(data, design, chosen), 0);
    // Takes back the step that was redone above. Nothing is left to undo after it, so the repeated
    // choice added no step, not even an empty one.
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    EXPECT_FALSE(ds.CmdMgr()->CanUndo());

    // A name longer than the item holds is kept to its length, and is the same the next time.
    const TSjBhRow longName {12, QStringLiteral("XM7"), QString(200, QChar(u'长')), chosen.SjBh};
    // Two changes again, because the undo just before restored the old name and the old design
    // number.
    EXPECT_EQ(WriteSjBhBack(data, design, longName), 2);
    EXPECT_EQ(Value(name), QString(fs.GcGkXm.SValue->Length(), QChar(u'长')));
    // The comparison has to use the shortened text. Comparing the full 200 characters with the
    // stored value would report a change each time.
    EXPECT_EQ(WriteSjBhBack(data, design, longName), 0);
}

// Without a name item the other two values are still written, so the result is 2. The number is
// found here under "工程编号", in the test above under "招标工程编号".
TEST_F(SjBhProject, AMissingNameItemIsSkipped)
{
    TSFRowItem* number = Item(QStringLiteral("工程编号"), {});
    TSFRowItem* design = Item(QStringLiteral("设计编号"), {});
    EXPECT_EQ(WriteSjBhBack(
                  data, design, {1, QStringLiteral("B-1"), QStringLiteral("名称"), QStringLiteral("S-1")}),
        2);
    EXPECT_EQ(Value(number), QStringLiteral("B-1"));
    EXPECT_EQ(Value(design), QStringLiteral("S-1"));
    // A row of another class is not an overview item.
    EXPECT_EQ(
        WriteSjBhBack(data, group, {1, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}), 0);
    // No row is treated like a row of the wrong class: nothing is written and the result is 0.
    EXPECT_EQ(WriteSjBhBack(data, nullptr, {}), 0);
}

TEST_F(SjBhProject, TheInstalledWindowIsOpenedForTheRow)
{
    TSFRowItem* design = Item(QStringLiteral("设计编号"), {});
    // The presenter is set for the whole program. With an empty one no window can be shown, and
    // ShowSjBhSelect reports that by returning false.
    SetSjBhSelectPresenter({});
    EXPECT_FALSE(ShowSjBhSelect(data, design));
    TSFRowItem* shownFor = nullptr;
    // Stands in for the window: it notes the project and row it is given, then throws to show that
    // ShowSjBhSelect does not swallow the error.
    SetSjBhSelectPresenter([&](TdmlFileData& project, TSFRowItem* row) {
        EXPECT_EQ(&project, &data);
        shownFor = row;
        throw ESjBhNetError(); // the first query's failure reaches the caller
    });
    EXPECT_THROW(ShowSjBhSelect(data, design), ESjBhNetError);
    EXPECT_EQ(shownFor, design);
    // The presenter refers to local variables of this test, so it must be removed before they go
    // out of scope.
    SetSjBhSelectPresenter({});
}
