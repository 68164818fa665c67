// Speed of the template-text editors' evaluation: a 20-page formatted template holding 200
// expressions replaced in place, a text of thousands of expressions (the work grows with the
// text, not with the text times the expressions), and one evaluation step of a template that
// uses 100 codes.
#include "uExprParser.h"
#include "uRichParser.h"
#include "uRptFuncExt.h"
#include "uVarValueDictIntf.h"

#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

class TCodeDict : public IVarValueDict {
public:
    QHash<QString, TSVariant> Values;
    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        const auto it = Values.constFind(AName);
        if (it == Values.constEnd())
            return false;
        AValue = *it;
        return true;
    }
};

struct TParserSetup {
    TScriptContext script;
    std::shared_ptr<TExprParser> parser;
    TCodeDict dict;
    explicit TParserSetup(int codes)
    {
        TRptFuncExt::Reg(script);
        parser = std::make_shared<TExprParser>(script);
        for (int i = 0; i < codes; ++i)
            dict.Values.insert(QStringLiteral("C%1").arg(i), TSVariant(QStringLiteral("第%1项的值").arg(i)));
    }
};

// 20 pages of 45 lines, bold and plain runs; every fifth line holds one of 200 expressions.
void BuildRichTemplate(QTextDocument& doc)
{
    QTextCursor cursor(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat plain;
    int expr = 0;
    for (int line = 0; line < 20 * 45; ++line) {
        if (line > 0)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("第%1条 ").arg(line + 1), bold);
        cursor.insertText(QStringLiteral("投标人应按招标文件的要求编制投标文件，并对其内容负责。"), plain);
        if (line % 5 == 0 && expr < 200)
            cursor.insertText(QStringLiteral("[C%1]").arg(expr++), bold);
    }
}

// Parses a fresh copy of `source` in each round (the copy untimed).
void ParseEachRound(benchmark::State& state, TParserSetup& setup, const QTextDocument& source)
{
    QString error;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QTextDocument> doc(source.clone());
        state.ResumeTiming();
        error.clear();
        TRichParser(setup.parser.get()).Parse(*doc, nullptr, error, &setup.dict, QStringLiteral("[,]"));
    }
    state.counters["failed"] = error.isEmpty() ? 0 : 1;
}

void BM_RichParser20Pages200Expressions(benchmark::State& state)
{
    TParserSetup setup(200);
    QTextDocument source;
    BuildRichTemplate(source);
    ParseEachRound(state, setup, source);
}
BENCHMARK(BM_RichParser20Pages200Expressions)->Unit(benchmark::kMillisecond);

// One line per expression, `state.range(0)` of them: a template made to be slow.
void BM_RichParserManyExpressions(benchmark::State& state)
{
    const int count = int(state.range(0));
    TParserSetup setup(100);
    QTextDocument source;
    QTextCursor cursor(&source);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("第%1项：[C%2]").arg(i + 1).arg(i % 100));
    }
    ParseEachRound(state, setup, source);
}
BENCHMARK(BM_RichParserManyExpressions)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The step the memo editors run at idle: the whole template evaluated with its used codes listed.
void BM_EvaluationStep100Codes(benchmark::State& state)
{
    TParserSetup setup(100);
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("第%1项：[C%1]；").arg(i);
    for (auto _ : state) {
        QStringList used;
        QString value;
        QString error;
        if (!setup.parser->ParseAsStr(text, &used, value, error, &setup.dict, QStringLiteral("[,]")))
            state.SkipWithError("the template did not evaluate");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EvaluationStep100Codes)->Unit(benchmark::kMicrosecond);

} // namespace
