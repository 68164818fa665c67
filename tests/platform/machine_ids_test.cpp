// The network card address of exchange files and the sanitiser of names from outside.
#include "uMachineIds.h"
#include "uSafeFileName.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

TEST(MacAddress, CleanedKeptOrMadeUp)
{
    platform::FakeMachineIds ids;
    platform::ScopedMachineIds scoped(ids);
    platform::ResetMacAddress();
    ids.network = QStringLiteral("AA:bb-0\x01-zZ");
    EXPECT_EQ(platform::GetMacAddress(), QStringLiteral("AAFbb-00-zF"));
    ids.network = QStringLiteral("11-22-33-44-55-66");
    EXPECT_EQ(platform::GetMacAddress(), QStringLiteral("AAFbb-00-zF")) << "the first answer is kept";

    platform::ResetMacAddress();
    ids.network.clear();
    const QRegularExpression pattern(QStringLiteral("^([0-9A-C][0-9A-F]-){5}[0-9A-C][0-9A-F]$"));
    const QString first = platform::GetMacAddress();
    EXPECT_TRUE(pattern.match(first).hasMatch()) << first.toStdString();
    for (const QString& pair : first.split(u'-'))
        EXPECT_LT(pair.toInt(nullptr, 16), 200);
    platform::GetMacAddress();
    EXPECT_EQ(ids.networkCalls, 3) << "a made-up address is not kept";
    platform::ResetMacAddress();
}

TEST(SafeFileName, KeepsTheLastComponentAndRefusesDots)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case {"a.pdf", "a.pdf"}, {"..\\..\\x.pdf", "x.pdf"}, {"/abs/path/y.doc", "y.doc"},
             {"c:\\dir\\z.txt", "z.txt"}, {"a*b?c\"d<e>f|g\x01.txt", "a_b_c_d_e_f_g_.txt"}, {"..", ""},
             {".", ""}, {"dir/", ""}, {"  ", ""}}) {
        EXPECT_EQ(platform::SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    const QString longName = QString(300, u'名') + QStringLiteral(".pdf");
    const QString cut = platform::SafeFileName(longName);
    EXPECT_EQ(cut.size(), platform::SafeFileNameMaxLength);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));
}
