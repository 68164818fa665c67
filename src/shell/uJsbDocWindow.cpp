// The exit question's two passes and the open files' return to the recent list.
#include "uJsbDocWindow.h"

#include "uDialogSeam.h"
#include "uRecentFiles.h"

// Asks once about unsaved documents when the program closes, then saves and frees the windows; it
// also puts open files back on top of the recent list. The working list is reversed with the
// active window last, and saving takes from its end: windows A, B, C with B active give C, A, B,
// saved as B, A, C. An answer other than Yes or No frees nothing. The recent-list half works on
// names, so these can be gathered before FreeDocWindow ends the windows.
bool JsbExitCloseQuery(const QList<IJsbDocWindow*>& children, IJsbDocWindow* active,
    const std::function<int(const QString& text)>& ask, const std::function<bool(IJsbDocWindow*)>& saveChild)
{
    // From the highest window index down, with the active window moved to the end.
    QList<IJsbDocWindow*> list(children.rbegin(), children.rend());
    if (active && list.removeOne(active))
        list.append(active);
    if (list.isEmpty())
        return true;
    const auto edited = static_cast<int>(
        std::count_if(list.begin(), list.end(), [](IJsbDocWindow* child) { return child->DocEdited(); }));
    if (edited > 0) {
        const QString text = edited == 1 && list.last()->DocEdited()
            ? QStringLiteral("当前文件尚未保存，是否在退出程序前先保存？")
            : QStringLiteral("有%1个文件尚未保存，是否在退出程序前先保存这些文件？").arg(edited);
        const int answer = ask(text);
        if (answer != ui::mrYes && answer != ui::mrNo)
            return false;
        if (answer == ui::mrYes) {
            // Backwards, so taking an entry out leaves the lower indices still to visit unchanged.
            for (qsizetype i = list.size() - 1; i >= 0; --i)
                if (!list.at(i)->DocEdited())
                    list.takeAt(i)->FreeDocWindow();
            while (!list.isEmpty()) {
                IJsbDocWindow* child = list.last();
                if (!saveChild(child))
                    return false;
                // Off the list before it is freed, so no pointer to a window that may be gone
                // stays behind.
                list.removeLast();
                child->FreeDocWindow();
            }
        }
    }
    for (IJsbDocWindow* child : list)
        child->FreeDocWindow();
    return true;
}

bool PutOpenFilesToRecentList(const QList<IJsbDocWindow*>& children, QStringList& recentFiles)
{
    QStringList names;
    for (IJsbDocWindow* child : children)
        names << child->DocFileName();
    return PutOpenFilesToRecentList(names, recentFiles);
}

bool PutOpenFilesToRecentList(const QStringList& openFileNames, QStringList& recentFiles)
{
    bool changed = false;
    // Last name first, since each is prepended: open A, B over recent B, C leaves B in place, then
    // gives A, B, C.
    for (qsizetype i = openFileNames.size() - 1; i >= 0; --i) {
        const QString& name = openFileNames.at(i);
        if (name.isEmpty() || (!recentFiles.isEmpty() && SameFile(recentFiles.first(), name)))
            continue;
        for (qsizetype j = recentFiles.size() - 1; j >= 0; --j)
            if (SameFile(recentFiles.at(j), name))
                recentFiles.removeAt(j);
        recentFiles.prepend(name);
        changed = true;
    }
    while (recentFiles.size() > MaxRecentFiles)
        recentFiles.removeLast();
    return changed;
}
