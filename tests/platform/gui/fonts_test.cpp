// The font table: every face the system names resolves to a family of the table and draws a
// Chinese line with no missing glyph; a family missing on the machine is reported once.
#include "uDiagnostics.h"
#include "uFonts.h"
#include "uWidgetTest.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QGridLayout>
#include <QLabel>
#include <QTextLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::gui;

namespace {

// Checks font substitution by the family a face resolves to, by the glyphs laid out for this line,
// and by the report made when a family is not installed. The first test installs no substitutions
// itself and relies on those in place when it starts; the second adds its own and removes them.
// The last test draws the same line on a sheet, for each table entry at both sizes.
const QString kChineseLine = QStringLiteral("招标文件 工程量清单 一金 ¥1,234.50");

// The glyph indexes the line is drawn with; 0 is the "missing glyph" of every font.
QList<quint32> glyphsOf(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    // The layout has no glyph runs until a line has been created between these calls.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    // Mixed text can split into several runs, so the indexes of all of them are gathered.
    for (const QGlyphRun& run : layout.glyphRuns())
        glyphs.append(run.glyphIndexes());
    return glyphs;
}

} // namespace

TEST(Fonts, EveryFaceResolvesToItsFamilyAndDrawsChinese)
{
    const struct {
        const char16_t* face;
        const char* family;
    } cases[] = {
        {u"微软雅黑", "WenQuanYi Micro Hei"},
        {u"黑体", "WenQuanYi Micro Hei"},
        {u"宋体", "AR PL UMing CN"},
        {u"仿宋", "AR PL UMing CN"},
        {u"楷体", "AR PL UMing CN"},
        {u"Tahoma", "DejaVu Sans"},
        {u"Arial", "DejaVu Sans"},
    };
    for (const auto& c : cases) {
        const QString face = QString::fromUtf16(c.face);
        EXPECT_EQ(ResolveFontFamily(face), QLatin1String(c.family)) << c.family;
        for (int points : {9, 12}) {
            const QFont font(face, points);
            // QFontInfo gives the family really matched, while QFont::family() would only repeat
            // the requested face.
            EXPECT_EQ(QFontInfo(font).family(), QLatin1String(c.family)) << c.family;
            const QList<quint32> glyphs = glyphsOf(kChineseLine, font);
            // An empty list would pass the next check without proving anything.
            EXPECT_FALSE(glyphs.isEmpty());
            EXPECT_FALSE(glyphs.contains(0u)) << c.family << " lacks a glyph";
        }
    }
    EXPECT_EQ(ResolveFontFamily(QStringLiteral("Courier New")), QStringLiteral("Courier New"));
}

TEST(Fonts, MissingFamilyIsReportedOnceAndTheNextOneIsUsed)
{
    const QList<TFontSubstitution> table = {{QStringLiteral("测试字体"),
        {QStringLiteral("No Such Family 7Q"), QStringLiteral("DejaVu Sans")}, {}}};
    platform::CollectingDiagnostics diagnostics;
    InstallFontSubstitutions(table);
    // The repeat must add no second entry, hence the count of 1 below.
    InstallFontSubstitutions(table);
    // Stops the test here on a wrong count, as entries[0] is read next.
    ASSERT_EQ(diagnostics.entries.size(), 1u);
    EXPECT_TRUE(diagnostics.entries[0].text.contains(QStringLiteral("No Such Family 7Q")));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("测试字体"), 10)).family(), QStringLiteral("DejaVu Sans"));
    // Substitutions are shared by the whole process, so this one would otherwise reach later
    // tests.
    QFont::removeSubstitutions(QStringLiteral("测试字体"));
}

TEST(Fonts, ScreenshotShowsEveryFaceAtNineAndTwelvePoints)
{
    QWidget sheet;
    // The sheet owns the grid and becomes parent of the labels added to it, so all go with it.
    auto* grid = new QGridLayout(&sheet);
    int row = 0;
    for (const TFontSubstitution& entry : FontSubstitutionTable()) {
        for (int points : {9, 12}) {
            const QFont font(entry.Face, points);
            grid->addWidget(
                new QLabel(
                    QStringLiteral("%1 %2pt → %3").arg(entry.Face).arg(points).arg(QFontInfo(font).family())),
                row, 0);
            auto* sample = new QLabel(kChineseLine + QStringLiteral("  Tender Bill 0123456789"));
            sample->setFont(font);
            // The row advances only after the sample is placed, keeping caption and sample side by
            // side.
            grid->addWidget(sample, row++, 1);
        }
    }
    sheet.setStyleSheet(QStringLiteral("background: white"));
    sheet.show();
    sheet.adjustSize();
    EXPECT_GT(sheet.width(), 0);
    testsupport::SaveScreenshot(sheet, QStringLiteral("ui_basics/fonts"));
}
