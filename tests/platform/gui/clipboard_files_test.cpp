// The clipboard's files: a file list gives its local paths in order, anything else none.
#include "uClipboardFiles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

using namespace platform::gui;

// Puts a mixed URL list and then plain text on the application's clipboard, reading each back
// through both functions, whose only input is that clipboard.
TEST(ClipboardFiles, FileListInOrderAndNothingElse)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/标书/第二章.pdf")),
        QUrl(QStringLiteral("https://example.com/a.pdf")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/a b.doc"))});
    clipboard->setMimeData(files);
    // The entry already present shows that paths are appended: the https URL is skipped, so the
    // count is 2 while the list ends with 3 entries.
    QStringList list {QStringLiteral("kept")};
    EXPECT_EQ(GetClipboardFiles(list), 2);
    EXPECT_EQ(list, (QStringList {"kept", "/tmp/标书/第二章.pdf", "/tmp/a b.doc"}));
    EXPECT_EQ(GetClipboardFirstFile(), QStringLiteral("/tmp/标书/第二章.pdf"));

    // This replaces the file list, so a path held as mere text must yield no file.
    clipboard->setText(QStringLiteral("/tmp/标书/第二章.pdf"));
    list.clear();
    EXPECT_EQ(GetClipboardFiles(list), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(GetClipboardFirstFile(), QString());
    clipboard->clear();
}
