// The clipboard's file list: the URL list of local files a file manager puts there.
#include "uClipboardFiles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace platform::gui {

int GetClipboardFiles(QStringList& AList)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasUrls())
        return 0;
    int count = 0;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        AList.append(url.toLocalFile());
        ++count;
    }
    return count;
}

QString GetClipboardFirstFile()
{
    QStringList files;
    return GetClipboardFiles(files) > 0 ? files.first() : QString();
}

} // namespace platform::gui
