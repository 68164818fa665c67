// Scripted file choices and the save-as walk that every pane saving an attachment shares.
#pragma once

#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uFakeFileSystem.h"

#include <functional>
#include <gtest/gtest.h>

namespace panestest {

// A file dialog answer choosing `path`.
inline ui::TScriptedDialogs::TFileAction PickFile(const QString& path)
{
    return [path](ui::TFileRequest&, QStringList& files) {
        files = {path};
        return true;
    };
}

// Saves the selected attachment (holding "%PDF-2") through `saveAs`: over an older file, with
// the overwrite and open-folder questions answered Yes, then into a read-only folder, which
// says so and leaves the older file as it was.
inline void ExpectAttachmentSaveAs(platform::FakeFileSystem& fs, ui::TScriptedDialogs& dialogs,
    platform::gui::RecordingDesktop& desktop, const std::function<void()>& saveAs)
{
    fs.makeDirectories(QStringLiteral("/out"));
    fs.setContent(QStringLiteral("/out/a.pdf"), QByteArray("old"));
    dialogs.Messages.clear();
    dialogs.FileAnswers.push_back(PickFile(QStringLiteral("/out/a.pdf")));
    dialogs.MessageAnswers = {ui::mrYes, ui::mrYes};
    saveAs();
    ASSERT_EQ(dialogs.Messages.size(), 2u);
    EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("附件另存为"));
    EXPECT_EQ(dialogs.Messages[1].Title, QStringLiteral("附件导出完成"));
    EXPECT_EQ(fs.readAll(QStringLiteral("/out/a.pdf")), QByteArray("%PDF-2"));
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].target, QStringLiteral("/out/a.pdf"));

    fs.setContent(QStringLiteral("/out/b.pdf"), QByteArray("older"));
    fs.setReadOnly(QStringLiteral("/out"));
    dialogs.Messages.clear();
    dialogs.FileAnswers.push_back(PickFile(QStringLiteral("/out/b.pdf")));
    dialogs.MessageAnswers = {ui::mrYes};
    saveAs();
    EXPECT_EQ(dialogs.Messages.size(), 2u);
    EXPECT_EQ(fs.readAll(QStringLiteral("/out/b.pdf")), QByteArray("older"));
}

} // namespace panestest
