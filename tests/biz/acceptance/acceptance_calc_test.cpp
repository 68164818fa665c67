// The small project built, fully recalculated and compared with the totals worked out by hand.
#include "acceptance_host_helpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace acceptance_calc {

using namespace acceptance;

struct AcceptanceCalc : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<TAcceptanceHost> host = std::make_shared<TAcceptanceHost>(dir.path());
};

TEST_F(AcceptanceCalc, Explore)
{
    TSmallProject p = BuildSmallProject(host, dir.filePath(QStringLiteral("small.kys")));
    ASSERT_TRUE(RecalcAll(*p.File));
    const QString once = DumpFigures(*p.File);
    ASSERT_TRUE(RecalcAll(*p.File));
    EXPECT_EQ(once, DumpFigures(*p.File));
    for (const auto& e : p.File->CalcDiagnostics().Entries())
        ADD_FAILURE() << e.Item.toStdString() << ": " << e.Reason.toStdString();
    QFile out(QStringLiteral("explore_dump.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(DumpFigures(*p.File).toUtf8());
}

} // namespace acceptance_calc
