// The diagnostics sink collects what non-UI code reports.
#include "uDiagnostics.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Diagnostics, CollectorSeesReportsWhileInstalled)
{
    {
        CollectingDiagnostics outer;
        {
            // The collector created last receives the report. When it goes out of scope the outer
            // one takes over again, so outer ends up with the error alone.
            CollectingDiagnostics inner;
            reportWarning(QStringLiteral("数据量很大"));
            EXPECT_EQ(inner.texts(), QStringList {QStringLiteral("数据量很大")});
            EXPECT_EQ(inner.entries[0].level, DiagLevel::Warning);
        }
        reportError(QStringLiteral("second"), QStringLiteral("提示"));
        ASSERT_EQ(outer.entries.size(), 1u);
        EXPECT_EQ(outer.entries[0].title, QStringLiteral("提示"));
    }
    // With no collector left, reporting must still work.
    EXPECT_NO_THROW(reportInfo(QStringLiteral("to standard error")));
}
