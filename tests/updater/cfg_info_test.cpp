// Reading update manifests: the attributes, the description, and refusal of hostile or
// broken documents.
#include "uCfgInfo.h"
#include "uException.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace updater;

namespace {

// A missing file is reported but does not stop the test, since the ASSERT macros cannot be used in
// a function that returns a value. The caller then gets empty data.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TENVORA_TEST_DATA "/updater/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

} // namespace

TEST(CfgInfoTest, LoadsAttributesAndTrimmedDescription)
{
    TCfgInfo info;
    info.Load(fixture("normal.xml"));
    EXPECT_EQ(info.AppName(), QStringLiteral("筑衡施工招投标编制工具"));
    EXPECT_EQ(info.VerNum(), QStringLiteral("2.0.10"));
    // The ampersand is written as an entity in the XML, so this also checks that attribute values
    // are unescaped.
    EXPECT_EQ(info.DownloadUrl(), QStringLiteral("https://example.invalid/Tenvora_2.0.10.exe?a=1&b=2"));
    EXPECT_EQ(info.CRC32(), 6699u);
    EXPECT_EQ(info.View().WebPageUrl, QStringLiteral("https://example.invalid/news"));
    EXPECT_TRUE(info.View().BkgPicUrl.isEmpty());
    EXPECT_EQ(info.Description(), QStringLiteral("修正若干问题。"));
}

TEST(CfgInfoTest, ReadsDocumentsDeclaredGbk)
{
    TCfgInfo info;
    info.Load(fixture("gbk_declared.xml"));
    EXPECT_EQ(info.AppName(), QStringLiteral("筑衡"));
    EXPECT_EQ(info.Description(), QStringLiteral("新版本说明"));
}

// Load must be all or nothing: after each refusal the version of the first manifest is still
// there, so a caller never sees a half-read document.
TEST(CfgInfoTest, RefusesBrokenAndHostileManifestsAndKeepsThePreviousOne)
{
    TCfgInfo info;
    info.Load(fixture("normal.xml"));
    for (const char* name : {"doctype_entity.xml", "missing_vernum.xml", "vernum_with_path.xml",
             "crc32_unreadable.xml", "malformed.xml"}) {
        EXPECT_THROW(info.Load(fixture(name)), Exception) << name;
        EXPECT_EQ(info.VerNum(), QStringLiteral("2.0.10")) << name;
    }
    QByteArray oversized = fixture("normal.xml");
    // The spaces go into the description, which keeps the document well formed, so only its size
    // can be the reason for the refusal.
    oversized.insert(oversized.indexOf("修正"), QByteArray(TCfgInfo::MaxSize, ' '));
    EXPECT_THROW(info.Load(oversized), Exception);
    EXPECT_THROW(info.Load(QByteArray()), Exception);
    // The other attributes are in order; the checksum has 3 digits where a SHA-256 in hexadecimal
    // has 64.
    EXPECT_THROW(
        info.Load(QByteArray(
            "<Update AppName=\"A\" VerNum=\"1\" DownloadUrl=\"https://h.invalid/a\" SHA256=\"abc\"/>")),
        Exception);
}
