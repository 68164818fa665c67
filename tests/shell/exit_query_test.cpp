// Closing the program: one question for all unsaved documents, worded for the active one alone
// or with the count, and the two passes of Yes that close what needs no saving first.
#include "uDialogSeam.h"
#include "uJsbDocWindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the exit question and the recent-list update against fake windows that only record what was
// done to them. docs() builds the windows from letters, runQuery() hands them to JsbExitCloseQuery
// with callbacks that note each question and each finished save, and freed() then reads which
// windows were closed. The first test takes a table of answers along that path; the second calls
// PutOpenFilesToRecentList directly. FreeDocWindow only sets a flag, so the vector keeps the
// windows alive and their state can still be read after the query.
struct TFakeDoc final : IJsbDocWindow {
    QString Name;
    bool Edited = false;
    bool Freed = false;
    bool DocEdited() const override { return Edited; }
    QString DocFileName() const override { return Name; }
    void FreeDocWindow() override { Freed = true; }
};

struct TRun {
    QStringList Questions;
    QStringList Saved;
    bool MayClose = false;
};

// Windows named by letters; `edited` lists the edited ones; the last window is active unless
// `active` names another (or '-' for none).
TRun runQuery(std::vector<std::unique_ptr<TFakeDoc>>& docs, int answer, const QString& cancelSaveOf = {},
    char active = 0)
{
    QList<IJsbDocWindow*> children;
    IJsbDocWindow* activeDoc = nullptr;
    for (auto& doc : docs) {
        children << doc.get();
        // With windows a, b, c and `active` 0 each turn overwrites the pointer, so c is left; with
        // 'a' only the first one matches; with '-' it stays null.
        if (active == 0 || (active != '-' && doc->Name == QChar::fromLatin1(active)))
            activeDoc = doc.get();
    }
    TRun run;
    run.MayClose = JsbExitCloseQuery(
        children, activeDoc,
        [&](const QString& text) {
            run.Questions << text;
            return answer;
        },
        [&](IJsbDocWindow* child) {
            // False plays a save the user cancelled, and the name is then not recorded. An unset
            // cancelSaveOf equals an empty file name, so a window needs a name for its save to
            // succeed here.
            if (child->DocFileName() == cancelSaveOf)
                return false;
            run.Saved << child->DocFileName();
            return true;
        });
    return run;
}

std::vector<std::unique_ptr<TFakeDoc>> docs(const QString& names, const QString& edited)
{
    std::vector<std::unique_ptr<TFakeDoc>> list;
    for (const QChar name : names) {
        auto doc = std::make_unique<TFakeDoc>();
        doc->Name = name;
        doc->Edited = edited.contains(name);
        list.push_back(std::move(doc));
    }
    return list;
}

// Names come in window order, not in the order of closing: "ac" tells that b stayed open, not that
// a went first.
QString freed(const std::vector<std::unique_ptr<TFakeDoc>>& list)
{
    QString names;
    for (const auto& doc : list)
        if (doc->Freed)
            names += doc->Name;
    return names;
}

TEST(ExitQuery, QuestionAndAnswersDecideWhatCloses)
{
    const QString one = QStringLiteral("当前文件尚未保存，是否在退出程序前先保存？");
    const QString two = QStringLiteral("有2个文件尚未保存，是否在退出程序前先保存这些文件？");
    const QString oneOfMany = QStringLiteral("有1个文件尚未保存，是否在退出程序前先保存这些文件？");
    struct Case {
        const char* what;
        const char* names;
        const char* edited;
        char active;
        int answer;
        const char* cancelSaveOf;
        QString question;
        bool mayClose;
        const char* saved;
        const char* freed;
    };
    const Case cases[] = {
        {"nothing edited: no question", "abc", "", 0, ui::mrCancel, "", {}, true, "", "abc"},
        {"no window at all", "", "", 0, ui::mrCancel, "", {}, true, "", ""},
        {"only the active one edited", "abc", "c", 0, ui::mrNo, "", one, true, "", "abc"},
        {"one edited that is not active", "abc", "a", 'c', ui::mrNo, "", oneOfMany, true, "", "abc"},
        {"two edited, Cancel keeps both", "abc", "ab", 0, ui::mrCancel, "", two, false, "", ""},
        {"two edited, No closes all", "abc", "ab", 0, ui::mrNo, "", two, true, "", "abc"},
        {"two edited, Yes saves the active first", "abc", "ab", 'a', ui::mrYes, "", two, true, "ab", "abc"},
        {"Yes and a cancelled save keep the program", "abc", "ab", 0, ui::mrYes, "b", two, false, "a", "ac"},
        {"Escape answers like Cancel", "ab", "a", 0, ui::mrNone, "", oneOfMany, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = docs(QString::fromLatin1(c.names), QString::fromLatin1(c.edited));
        const TRun run = runQuery(list, c.answer, QString::fromLatin1(c.cancelSaveOf), c.active);
        // An empty question in the table expects no call at all: even a blank text asked would
        // leave one entry in the recorded list.
        EXPECT_EQ(run.Questions, c.question.isEmpty() ? QStringList() : QStringList {c.question});
        EXPECT_EQ(run.MayClose, c.mayClose);
        EXPECT_EQ(run.Saved.join(QString()), QString::fromLatin1(c.saved));
        EXPECT_EQ(freed(list), QString::fromLatin1(c.freed));
    }
}

TEST(ExitQuery, OpenFilesGoToTheTopOfTheRecentListOnce)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.kjsb"));
    const QString b = dir.filePath(QStringLiteral("b.kjsb"));
    auto list = docs(QStringLiteral("xyz"), QString());
    list[0]->Name = a;
    list[1]->Name.clear();
    // The same file as `b` in another spelling. No folder `sub` is made, so the match cannot
    // depend on the disk. The list's old entries for a and b give way to the open windows' own
    // spelling, in window order, and the unnamed second window adds nothing.
    list[2]->Name = dir.filePath(QStringLiteral("sub/../b.kjsb"));
    QList<IJsbDocWindow*> children {list[0].get(), list[1].get(), list[2].get()};
    QStringList recent {QStringLiteral("/old/one.kjsb"), b, a};
    EXPECT_TRUE(PutOpenFilesToRecentList(children, recent));
    EXPECT_EQ(recent,
        (QStringList {a, dir.filePath(QStringLiteral("sub/../b.kjsb")), QStringLiteral("/old/one.kjsb")}));
    QStringList again = recent;
    EXPECT_FALSE(PutOpenFilesToRecentList({list[0].get()}, again)) << "already first: nothing moves";
    EXPECT_EQ(again, recent);
}

} // namespace
