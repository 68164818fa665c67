// Exchange files read and written again: golden files, the document side's reading of the
// same file, and the layout rules of the writer.
#include "bill_generator_helpers.h"
#include "exchange_test_helpers.h"
#include "uBimData.h"
#include "uZtbData.h"

#include <functional>

#include <gtest/gtest.h>

using namespace exchange;
using namespace exchange_test;

namespace {

struct GoldenCase {
    const char* Fixture;
    std::function<std::unique_ptr<TExchangeData>()> Make;
};

GoldenCase Ztb(const char* fixture, TZtbExportKind kind, TZtbWording wording)
{
    return {fixture, [=] { return std::unique_ptr<TExchangeData>(CreateZtbDataModule(kind, wording)); }};
}

GoldenCase Bim(const char* fixture)
{
    return {fixture, [] { return std::unique_ptr<TExchangeData>(NewBimDb()); }};
}

class ZtbGolden : public ::testing::TestWithParam<GoldenCase> { };

// Read, write, read, write: both writes give the committed golden file's bytes. A missing
// golden file is written when TENVORA_UPDATE_GOLDEN is set, for review.
TEST_P(ZtbGolden, SecondWriteMatchesFirstAndGolden)
{
    const GoldenCase& c = GetParam();
    QTemporaryDir dir;
    auto first = c.Make();
    ReadInto(*first, FixturePath(QString::fromUtf8(c.Fixture)));
    const QByteArray once = WriteFrom(*first, dir.filePath(QStringLiteral("once.xml")));
    auto second = c.Make();
    ReadInto(*second, dir.filePath(QStringLiteral("once.xml")));
    const QByteArray twice = WriteFrom(*second, dir.filePath(QStringLiteral("twice.xml")));
    EXPECT_EQ(once, twice);
    const QString golden = FixturePath(QStringLiteral("golden/") + QString::fromUtf8(c.Fixture));
    if (!QFile::exists(golden) && qEnvironmentVariableIsSet("TENVORA_UPDATE_GOLDEN"))
        WriteBytes(golden, once);
    EXPECT_EQ(once, FileBytes(golden)) << c.Fixture;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZtbGolden,
    ::testing::Values(Ztb("general_zbqd_2023.zbqd", zpkZb, TZtbWording::General),
        Ztb("general_tbqd_2023.tbqd", zpkTb, TZtbWording::General),
        Ztb("general_zgxjqd_2023.zgxjqd", zpkZgXj, TZtbWording::General),
        Ztb("water_tbqd_2024.tbqd", zpkTb, TZtbWording::Water2024),
        Ztb("water_tbqd_2018.tbqd", zpkTb, TZtbWording::Water2018), Bim("bim/export_pricing.xml"),
        Bim("bim/tender_bills.xml"), Bim("bim/contract_change.xml"), Bim("bim/progress_payment.xml"),
        Bim("bim/project_change.xml")),
    [](const ::testing::TestParamInfo<GoldenCase>& info) {
        QString name = QString::fromUtf8(info.param.Fixture);
        name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
        return name.toStdString();
    });

} // namespace

namespace {

// Generated bid and tender lists read back row for row and write the same bytes again.
TEST(ZtbGenerated, GeneratedListsRoundTrip)
{
    QTemporaryDir dir;
    for (const QString& kind : {QStringLiteral("TBQD"), QStringLiteral("ZBQD")}) {
        auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
        ztb->Init();
        GenerateBills(*ztb, kind, 3);
        const int rows = ztb->sd.ObjCount();
        const QByteArray once = WriteFrom(*ztb, dir.filePath(QStringLiteral("once.xml")));
        ReadInto(*ztb, dir.filePath(QStringLiteral("once.xml")));
        EXPECT_EQ(ztb->sd.ObjCount(), rows);
        EXPECT_EQ(WriteFrom(*ztb, dir.filePath(QStringLiteral("twice.xml"))), once);
    }
}

} // namespace
