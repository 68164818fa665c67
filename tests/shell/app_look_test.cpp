// The program's icon and the Chinese texts of Qt's own dialogs.
#include "uAppLook.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(AppLook, QtsOwnButtonsSpeakChineseAndEveryWindowHasTheIcon)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    const QLocale before;
    ASSERT_TRUE(InstallAppLook(*app)) << "Qt's Chinese translation (qt6-translations-l10n) is missing";
    QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
    for (const int size : {16, 32, 256})
        EXPECT_EQ(QApplication::windowIcon().pixmap(size).width(), size);
    // The rest of this program's tests run with Qt's own texts.
    for (QTranslator* translator : app->findChildren<QTranslator*>()) {
        QApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(before);
    QApplication::setWindowIcon(QIcon());
}
