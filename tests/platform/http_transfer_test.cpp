// The HTTP request on a machine without the system's libcurl: it is loaded on the first
// transfer, so its absence must show as a failed transfer, never as a crash.
#include "uHttpTransfer.h"

#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// The library is loaded once per process, so the missing one is tried in a child of its own.
TEST(HttpTransferTest, MissingLibraryFailsEveryTransferWithItsText)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::SetHttpLibraryName("libcurl-absent.so.4");
            platform::THttpRequest request;
            request.Url = QStringLiteral("https://127.0.0.1:9/");
            platform::THttpOutcome outcome;
            for (int attempt = 0; attempt < 2; ++attempt) {
                outcome = platform::RunHttpTransfer(request, {}, {});
                if (outcome.Ok() || outcome.CurlCode != CURLE_FAILED_INIT || outcome.Connected)
                    std::_Exit(1);
            }
            std::fputs(outcome.Error.toUtf8().constData(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^网络连接失败：无法加载系统的网络组件 libcurl-absent\\.so\\.4。$");
}

} // namespace
