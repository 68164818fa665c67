// Shared fixture of the checker tests: the engine and business objects installed, a new
// project of the given standard and work kind, the builder, a configuration folder with the
// invalid-character list, and a scripted prompt.
#pragma once

#include "pricing_calc_test_helpers.h"
#include "uPricingProjectBuilder_Checks.h"
#include "uUserPrompt.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

// Answers the questions from a script and records them.
struct TScriptedPrompt final : IUserPrompt {
    std::vector<bool> Answers;
    QStringList Asked; // "title|message"
    bool Throws = false;
    bool AskYesNo(const QString& message, const QString& title) override
    {
        Asked << title + u'|' + message;
        if (Throws)
            throw std::runtime_error("prompt failed");
        if (Answers.empty())
            return false;
        const bool answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
};

struct CheckTest : PricingProjectTest {
    TRowCalcInstall install;
    std::unique_ptr<TFileDataHandler> fd;
    std::unique_ptr<TPricingProjectBuilder> b;
    std::shared_ptr<TScriptedPrompt> prompt = std::make_shared<TScriptedPrompt>();

    CheckTest()
    {
        host->ConfigFolder = dir.filePath(QStringLiteral("config"));
        QDir().mkpath(host->ConfigFolder);
        QFile list(host->ConfigFolder + QStringLiteral("/InvalidCharList.txt"));
        if (list.open(QIODevice::WriteOnly))
            list.write("#$\n");
        Open({});
    }
    ~CheckTest() override
    {
        if (fd)
            fd->sdFile().Tasks().SetDisableTask(true);
        b.reset();
    }

    void Open(const TPricingGroupValues& values)
    {
        b.reset();
        fd = NewProject(QStringLiteral("p.kys"), values);
        b = std::make_unique<TPricingProjectBuilder>(*fd);
        checker().SetUserPrompt(prompt);
    }
    IDataChecker& checker() const { return *fd->Checker(); }
    const file_schema::TFields& f() const { return fd->Fields(); }

    // One run; the whole group unless a row is given.
    TCheckResults Run(TCheckWorkKind kind, TSFRowItem* row = nullptr, const TCheckOptions& options = {},
        int* count = nullptr)
    {
        TCheckResults results;
        const int n = checker().Check(kind, row ? row : fd->QtGc(), results, {}, false, options);
        if (count)
            *count = n;
        return results;
    }
    static std::vector<TCheckResultItem> With(const TCheckResults& results, const QString& msg)
    {
        std::vector<TCheckResultItem> found;
        for (const TCheckResultItem& item : results)
            if (item.Msg == msg)
                found.push_back(item);
        return found;
    }
    static QString Dump(const TCheckResults& results)
    {
        QStringList lines;
        for (const TCheckResultItem& item : results)
            lines << QStringLiteral("%1|%2|%3").arg(int(item.ResultKind)).arg(item.Msg, item.Path);
        return lines.join(u'\n');
    }
};
