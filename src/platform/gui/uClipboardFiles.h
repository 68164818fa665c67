// The files on the clipboard, as the file manager copies them: the shell pastes them into a
// document, the data pane adds them as attachments.
#pragma once

#include <QString>
#include <QStringList>

namespace platform::gui {

// Appends the local paths of the clipboard's files in clipboard order and returns how many
// were appended; 0 when the clipboard holds no file list (text, a picture, nothing).
int GetClipboardFiles(QStringList& AList);
// The first of those paths; empty when there is none.
QString GetClipboardFirstFile();

} // namespace platform::gui
