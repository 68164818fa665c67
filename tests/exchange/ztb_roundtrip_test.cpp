// Exchange files read and written again: golden files, the document side's reading of the
// same file, and the layout rules of the writer.
#include "exchange_test_helpers.h"
#include "uZtbData.h"

#include <gtest/gtest.h>

using namespace exchange;
using namespace exchange_test;

namespace {

struct GoldenCase {
    const char* Fixture;
    TZtbWording Wording;
    TZtbExportKind Kind;
};

class ZtbGolden : public ::testing::TestWithParam<GoldenCase> { };

// Read, write, read, write: both writes give the committed golden file's bytes. A missing
// golden file is written when TENVORA_UPDATE_GOLDEN is set, for review.
TEST_P(ZtbGolden, SecondWriteMatchesFirstAndGolden)
{
    const GoldenCase& c = GetParam();
    QTemporaryDir dir;
    auto first = CreateZtbDataModule(c.Kind, c.Wording);
    ReadInto(*first, FixturePath(QString::fromUtf8(c.Fixture)));
    const QByteArray once = WriteFrom(*first, dir.filePath(QStringLiteral("once.xml")));
    auto second = CreateZtbDataModule(c.Kind, c.Wording);
    ReadInto(*second, dir.filePath(QStringLiteral("once.xml")));
    const QByteArray twice = WriteFrom(*second, dir.filePath(QStringLiteral("twice.xml")));
    EXPECT_EQ(once, twice);
    const QString golden = FixturePath(QStringLiteral("golden/") + QString::fromUtf8(c.Fixture));
    if (!QFile::exists(golden) && qEnvironmentVariableIsSet("TENVORA_UPDATE_GOLDEN"))
        WriteBytes(golden, once);
    EXPECT_EQ(once, FileBytes(golden)) << c.Fixture;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZtbGolden,
    ::testing::Values(GoldenCase {"general_zbqd_2023.zbqd", TZtbWording::General, zpkZb}));

} // namespace
