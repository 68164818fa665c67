// Fuzz target of the expression engine and the document's expression parser: any text as one
// expression and as a text with embedded expressions, over the general report functions and a
// small dictionary. Nothing may crash or hang; a success carries no message, and a text
// without an opening delimiter comes back unchanged.
#include "uExprParser.h"
#include "uRptFuncExt.h"

#include <cstdint>
#include <cstdlib>

namespace {

class TFuzzDict : public IVarValueDict {
public:
    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        if (AName == QLatin1String("A")) {
            AValue = TSVariant(6);
            return true;
        }
        if (AName == QLatin1String("S")) {
            AValue = TSVariant("a,b c");
            return true;
        }
        if (AName == QLatin1String("N")) {
            AValue = TSVariant::Null();
            return true;
        }
        return false;
    }
};

TExprParser& Parser()
{
    static TScriptContext script;
    static TExprParser parser = [] {
        TRptFuncExt::Reg(script);
        script.AddVariable(QStringLiteral("V"), TSVariant(1.5));
        return TExprParser(script);
    }();
    return parser;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TFuzzDict dict;
    TSVariant value;
    QString message;
    QStringList used;
    if (Parser().Parse(text, &used, value, message, &dict) && !message.isEmpty())
        std::abort();
    QString expanded;
    if (Parser().ParseAsStr(text, &used, expanded, message, &dict, QStringLiteral("[,]"))
        && !message.isEmpty())
        std::abort();
    if (!text.contains(u'[') && expanded != text)
        std::abort();
    return 0;
}
