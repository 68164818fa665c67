// The design-number lookup: one query round trip on the loopback server beside a bare client
// post of the same body to "/echo", a 30-row page into the window's grid, and a reply of
// 100,000 projects parsed and loaded (with the process's peak memory).
#include "uFraSjBhSelect.h"
#include "uLoopbackServer.h"
#include "uSGrid.h"

#include <QApplication>
#include <QThread>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

void SjBhApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process, as the other window benchmarks keep theirs.
    new QApplication(argc, argv);
}

THttpGetLimits LoopbackLimits()
{
    THttpGetLimits limits;
    limits.Options.AllowHttp = true;
    limits.Options.ProxyType = 0;
    return limits;
}

QByteArray PageReply(int rows)
{
    QByteArray list = "[";
    list.reserve(rows * 100 + 2);
    for (int i = 0; i < rows; ++i) {
        if (i)
            list += ',';
        const QByteArray n = QByteArray::number(i + 1);
        list += "{\\\"mainTable\\\":{\\\"id\\\":" + n + ",\\\"xmbh\\\":\\\"XM-" + n
            + "\\\",\\\"xmmc\\\":\\\"福州市政道路改造工程第" + n + "标段\\\",\\\"sjh\\\":\\\"SJ" + n
            + "\\\"}}";
    }
    return "{\"code\":\"SUCCESS\",\"result\":\"" + list + "]\"}";
}

QDateTime FixedTime()
{
    return QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5));
}

const char* const kScript = "bench_api_cube_restful_interface_getModeDataPageList_getCRProject.reply";

void BM_SjBhQueryRoundTrip(benchmark::State& state)
{
    SjBhApp();
    const testsupport::LoopbackServer& server = testsupport::LoopbackServer::Get();
    server.PutFile(QString::fromLatin1(kScript), PageReply(30));
    const TSjBhSettings settings {server.Http(QStringLiteral("/bench")), QStringLiteral("8072"),
        QStringLiteral("KT6E2A90B7C41F5D38A2E7B0C9D4F1A635")};
    TSjBhQuery query(settings, TfraSjBhSelect::HttpTransfer(LoopbackLimits()), FixedTime);
    query.SetFilter(TSjBhColumn::XmMc, QStringLiteral("道路"));
    for (auto _ : state) {
        query.Filter();
        if (query.PageRowCount() != 30)
            state.SkipWithError("the page did not arrive");
    }
}
BENCHMARK(BM_SjBhQueryRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same form body posted by a bare client to "/echo", waited for the same way.
void BM_SjBhBarePostEcho(benchmark::State& state)
{
    SjBhApp();
    const testsupport::LoopbackServer& server = testsupport::LoopbackServer::Get();
    const TSjBhSettings settings {server.Http(QStringLiteral("/bench")), QStringLiteral("8072"),
        QStringLiteral("KT6E2A90B7C41F5D38A2E7B0C9D4F1A635")};
    const TSjBhQuery query(settings, {}, FixedTime);
    const QByteArray body = query.BuildRequest(1, TSjBhColumn::XmMc, QStringLiteral("道路")).Body;
    const QString url = server.Http(QStringLiteral("/echo"));
    THTTPGet http;
    http.Limits() = LoopbackLimits();
    for (auto _ : state) {
        bool ok = false;
        http.SetOnDoneString([&](THTTPGet*, const QByteArray& result) { ok = result == body; });
        http.Info().URL = url;
        http.Info().PostQuery = body;
        http.SetWaitThread(true);
        http.GetString();
        if (!ok)
            state.SkipWithError("the echo did not arrive");
    }
}
BENCHMARK(BM_SjBhBarePostEcho)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page into the window: the reply parsed, the rows made and the grid showing them.
void BM_SjBhPageIntoGrid(benchmark::State& state)
{
    SjBhApp();
    const QByteArray reply = PageReply(int(state.range(0)));
    const TSjBhSettings settings {QStringLiteral("https://xm.example.com"), QStringLiteral("8072"),
        QStringLiteral("KT6E2A90B7C41F5D38A2E7B0C9D4F1A635")};
    TfraSjBhSelect frame(
        settings,
        [&reply](const TSjBhRequest&) {
            return TSjBhReply {true, reply};
        },
        FixedTime);
    frame.show();
    QApplication::processEvents();
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        frame.DoFilter();
        frame.grdData->repaint();
        if (frame.grdData->RowCount() != state.range(0) + 1)
            state.SkipWithError("the rows are not shown");
    }
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    state.counters["peak_rss_mb"] = double(after.ru_maxrss) / 1024.0;
    state.counters["peak_growth_mb"] = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SjBhPageIntoGrid)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SjBhPageIntoGrid)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
