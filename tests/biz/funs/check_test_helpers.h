// Shared fixture of the checker tests: the engine and business objects installed, a new
// project of the given standard and work kind, the builder, a configuration folder with the
// invalid-character list, and a scripted prompt.
#pragma once

#include "pricing_calc_test_helpers.h"
#include "uPricingProjectBuilder_Checks.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uUserPrompt.h"

#include <QDir>
#include <QFile>
#include <functional>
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
    void UserEdit(TSFRowItem* row, TPricingRowValues values) { EditAsUser(fd->sdFile(), row, values); }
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

// ---- rule tables: each case builds its smallest failing project and its passing twin

struct CheckRules;

struct RuleCase {
    const char* name;
    TPricingGroupValues group;
    TCheckWorkKind run;
    // Builds the project; `fail` makes the failing form, otherwise the passing twin.
    std::function<void(CheckRules&, bool fail)> build;
    QString msg;
    TCheckResultKind kind;
    QString path;
    TCheckOptions options = {};
};

struct CheckRules : CheckTest {
    void Verify(const std::vector<RuleCase>& cases)
    {
        for (const RuleCase& c : cases) {
            SCOPED_TRACE(c.name);
            Open(c.group);
            c.build(*this, true);
            const TCheckResults failing = Run(c.run, nullptr, c.options);
            const auto found = With(failing, c.msg);
            ASSERT_FALSE(found.empty()) << Dump(failing).toStdString();
            EXPECT_EQ(found[0].ResultKind, c.kind);
            EXPECT_EQ(found[0].Path, c.path);
            Open(c.group);
            c.build(*this, false);
            const TCheckResults passing = Run(c.run, nullptr, c.options);
            EXPECT_TRUE(With(passing, c.msg).empty()) << Dump(passing).toStdString();
        }
    }
    TSFRowItem* Division(const QString& mc = QStringLiteral("土方")) { return b->Fb(CheckedUnit(*b), QStringLiteral("1"), mc); }
    TSFRowItem* Bill(TSFRowItem* parent, const QString& bh, const QString& mc, const QString& dw, double sl)
    {
        return b->Qd(parent, bh, {.Mc = mc, .Dw = dw, .OrigBh = bh.left(9), .Sl = sl});
    }
    // The bill 010101001001 挖土 of quantity 1 in the division 土方 of a new unit project.
    TSFRowItem* PlainBill() { return Bill(Division(), QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1); }
    // A summary row `bh` in the category of `kind` (named `lbMc`, made when missing) of a bill's
    // or project level's summary aggregate `field`, over the file's resource of the code (made
    // when missing: 水泥, t, price 300, tender-material mark); `values` name summary fields and
    // go to the resource when it has a field of that name (summary rows read them there), else
    // to the summary row, which also gets quantity 1.
    TSFRowItem* Summary(TSFRowItem* owner, TSFRowField* field, TPricingRowValues values = {},
        const QString& bh = QStringLiteral("C001"), const QString& lbMc = QStringLiteral("材料"), int kind = 2)
    {
        const file_schema::TGljFields& r = f().Glj;
        TSFRowItem* glj = b->FindGlj(bh);
        if (!glj)
            glj = AddResource(*b, bh,
                {{r.Mc, QStringLiteral("水泥")}, {r.Dw, QStringLiteral("t")}, {r.GljMark, 1}, {r.SrDj, 300.0},
                    {r.Dj, 300.0}, {r.Kind, kind}});
        TSFRowItem* list = owner->QueryAggObj(field);
        TSFRowItem* lb = nullptr;
        for (int i = 0; list && i < list->Count() && !lb; ++i)
            if (list->GetChildren(i)->GetPropAsInteger(f().GljLb.Kind) == kind)
                lb = list->GetChildren(i);
        if (!lb)
            lb = b->AddTo(owner, field, ClassId::GljLb, {{f().GljLb.Mc, lbMc}, {f().GljLb.Kind, kind}});
        const file_schema::TGljHzFields& g = f().GljHz;
        TSFRowItem* row = b->Add(lb, ClassId::GljHz, {{g.Bh, bh}, {g.Sl, 1.0}});
        TSFDataSet& ds = fd->sdFile();
        for (const auto& value : values) {
            TSFRowField* own = glj->GetFieldByName(value.first->FieldName());
            TSFRowItem* target = own ? glj : row;
            EXPECT_TRUE(ds.Edit(target));
            target->SetPropValue(own ? own : value.first, value.second);
            EXPECT_EQ(ds.Post(), 0);
        }
        return row;
    }
};

inline const QString kQdPath = QStringLiteral("单项部分\\土建\\分部分项\\土方\\");
