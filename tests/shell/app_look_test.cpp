// The program's icon and the Chinese texts of Qt's own dialogs.
#include "uAppLook.h"

#include "uFonts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGlyphRun>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// The families that draw `text` in `font`, in lower case as the font engines may report them.
QStringList drawingFamilies(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families.append(run.rawFont().familyName().toLower());
    return families;
}

} // namespace

TEST(AppLook, QtsOwnButtonsSpeakChineseAndEveryWindowHasTheIcon)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    const QLocale before;
    const QFont fontBefore = QApplication::font();
    ASSERT_TRUE(InstallAppLook(*app)) << "Qt's Chinese translation (qt6-translations-l10n) is missing";
    QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
    for (const int size : {16, 32, 256})
        EXPECT_EQ(QApplication::windowIcon().pixmap(size).width(), size);
    // The windows' texts: Latin in the face the table gives "Tahoma", Chinese in the one it gives
    // "微软雅黑", whatever the desktop's default family is.
    EXPECT_EQ(drawingFamilies(QStringLiteral("Name"), QApplication::font()),
        QStringList {platform::gui::ResolveFontFamily(QStringLiteral("Tahoma")).toLower()});
    EXPECT_EQ(drawingFamilies(QStringLiteral("工程名称"), QApplication::font()),
        QStringList {platform::gui::ResolveFontFamily(QStringLiteral("微软雅黑")).toLower()});
    // The rest of this program's tests run with Qt's own texts and the test's font.
    for (QTranslator* translator : app->findChildren<QTranslator*>()) {
        QApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(before);
    QApplication::setWindowIcon(QIcon());
    QApplication::setFont(fontBefore);
}
