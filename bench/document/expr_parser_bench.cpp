// Expanding a template text of about 10 KB with 100 embedded expressions, as a report memo
// or a document paragraph is filled in: once with the compiled texts cached, once cold.
#include "uExprParser.h"
#include "uRptFuncExt.h"

#include <benchmark/benchmark.h>

namespace {

// Expands a generated text of 100 fragments, filler followed by a bracketed formula, through
// ParseAsStr. TBenchDict supplies the variables: A is 12.5, any other one-character name is 3, and
// longer names are reported as not found. The cached benchmark keeps one parser for all passes,
// the cold one builds a new parser for each.
class TBenchDict : public IVarValueDict {
public:
    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        if (AName.size() != 1)
            return false;
        AValue = TSVariant(AName[0] == u'A' ? 12.5 : 3.0);
        return true;
    }
};

QString TemplateText()
{
    QString text;
    for (int i = 0; i < 100; ++i) {
        // Filler is padded to 90 characters whatever the digits of i. The formulas all differ, so
        // none can reuse another's compiled text.
        text += QStringLiteral("第%1项工程的说明文字，").arg(i).repeated(4).leftJustified(90, u'。');
        text += QStringLiteral("[FRound(A*B+%1, 2)]").arg(i);
    }
    return text;
}

void Expand(TExprParser& parser, const QString& text, benchmark::State& state)
{
    TBenchDict dict;
    QString value, message;
    if (!parser.ParseAsStr(text, nullptr, value, message, &dict, QStringLiteral("[,]")))
        state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(value);
}

} // namespace

static void BM_ParseAsStrTenKilobytesCached(benchmark::State& state)
{
    TScriptContext script;
    TRptFuncExt::Reg(script);
    TExprParser parser(script);
    const QString text = TemplateText();
    for (auto _ : state)
        Expand(parser, text, state);
    // size() counts UTF-16 units of two bytes each.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ParseAsStrTenKilobytesCached)->Unit(benchmark::kMicrosecond);

static void BM_ParseAsStrTenKilobytesCold(benchmark::State& state)
{
    const QString text = TemplateText();
    for (auto _ : state) {
        state.PauseTiming();
        auto script = std::make_unique<TScriptContext>();
        // Registration has to come before the move, which leaves script empty.
        TRptFuncExt::Reg(*script);
        TExprParser parser(std::move(script));
        state.ResumeTiming();
        Expand(parser, text, state);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ParseAsStrTenKilobytesCold)->Unit(benchmark::kMicrosecond);
