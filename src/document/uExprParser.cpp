// Running a parse: the lookup order of names, used and missing names, embedded expressions.
#include "uExprParser.h"

#include "uCommaText.h"

#include <algorithm>

// Installs the parser's name hook for the outermost parse and restores the context when it
// ends. A nested parse hands the outer parse its own dictionary back when it returns.
class TExprParser::TRunScope {
public:
    TRunScope(TExprParser& AParser, QStringList* AUsedVarNames, IVarValueDict* AVarValueDict)
        : FParser(AParser)
        , FOuterDict(AParser.FVarValueDict)
    {
        // Each level swaps in its own dictionary, but only the outermost resets the missing names
        // and sets the used-name list. A nested parse's AUsedVarNames is therefore ignored, and
        // the names it finds go to the outer list.
        FParser.FVarValueDict = AVarValueDict;
        if (FParser.FRuningCount <= 0) {
            FParser.FRuningCount = 0;
            FParser.FNotExistsVarNames.clear();
            FParser.FParsingVarNames = AUsedVarNames;
            FParser.FOrigGetValueEvent = FParser.FReport.GetValueHook();
            FParser.FReport.SetGetValueHook([&parser = FParser](const QString& name, TSVariant& value) {
                return parser.GetValueHook(name, value);
            });
        }
        ++FParser.FRuningCount;
    }

    ~TRunScope()
    {
        // A nested parse leaves the hook and the missing names in place, so a name missed inside
        // it also fails the outer parse.
        if (--FParser.FRuningCount > 0) {
            FParser.FVarValueDict = FOuterDict;
            return;
        }
        FParser.FParsingVarNames = nullptr;
        FParser.FVarValueDict = nullptr;
        // Hands the displaced hook back to the context. The null assignment then gives the member
        // a defined empty state, which LookupVar tests.
        FParser.FReport.SetGetValueHook(std::move(FParser.FOrigGetValueEvent));
        FParser.FOrigGetValueEvent = nullptr;
    }

private:
    TExprParser& FParser;
    IVarValueDict* FOuterDict;
};

TExprParser::TExprParser(TScriptContext& AScript)
    : FReport(AScript)
{
    FAllVarNames = FReport.VariableNames();
    // Letter order ignoring case, with a case-sensitive tie-break to make the order definite: b,
    // a, A becomes A, a, b. Names differing only in case both stay.
    std::sort(FAllVarNames.begin(), FAllVarNames.end(), [](const QString& a, const QString& b) {
        const int byLetters = a.compare(b, Qt::CaseInsensitive);
        return byLetters != 0 ? byLetters < 0 : a < b;
    });
    FAllVarNames.removeDuplicates();
}

// The base reference is bound before the pointer moves; moving transfers ownership only, so
// FReport still refers to the same context.
TExprParser::TExprParser(std::unique_ptr<TScriptContext> AScript)
    : TExprParser(*AScript)
{
    FOwnedReport = std::move(AScript);
}

bool TExprParser::Parse(const QString& AExpr, QStringList* AUsdedVarNames, TSVariant& AValue,
    QString& AErrMsg, IVarValueDict* AVarValueDict)
{
    TRunScope scope(*this, AUsdedVarNames, AVarValueDict);
    const bool ok = ParseOne(AExpr, AValue, AErrMsg);
    // CheckMissing stands first so that it runs even after a failed evaluation; its message then
    // replaces the engine's.
    return CheckMissing(AErrMsg) && ok;
}

bool TExprParser::ParseAsStr(const QString& AExpr, QStringList* AUsdedVarNames, QString& AValue,
    QString& AErrMsg, IVarValueDict* AVarValueDict, const QString& AExprDelimiters)
{
    TRunScope scope(*this, AUsdedVarNames, AVarValueDict);
    bool ok = false;
    if (AExprDelimiters.isEmpty()) {
        TSVariant value;
        ok = ParseOne(AExpr, value, AErrMsg);
        if (ok)
            AValue = ScriptValueToText(value);
    } else {
        ok = ExpandEmbedded(AExpr, AExprDelimiters, AValue, AErrMsg);
    }
    return CheckMissing(AErrMsg) && ok;
}

bool TExprParser::ParseOne(const QString& AExpr, TSVariant& AValue, QString& AErrMsg)
{
    AErrMsg.clear();
    // The whole text is first tried as a name. A lookup may itself evaluate and throw, which
    // becomes an ordinary failure here; exceptions from Calc below are not caught.
    try {
        // A bare variable needs no compiling.
        if (LookupVar(AExpr, AValue))
            return true;
    } catch (const std::exception& e) {
        const auto* own = dynamic_cast<const Exception*>(&e);
        AErrMsg = own ? own->Message() : QString::fromUtf8(e.what());
        return false;
    }
    // Collected errors count as failure when Calc gives no message, so leftovers of an earlier
    // expression must go first.
    FReport.Errors().clear();
    FReport.Calc(AExpr, AValue, AErrMsg);
    if (AErrMsg.isEmpty())
        AErrMsg = FReport.Errors().join(QStringLiteral("\r\n"));
    return AErrMsg.isEmpty();
}

bool TExprParser::ExpandEmbedded(
    const QString& AExpr, const QString& AExprDelimiters, QString& AValue, QString& AErrMsg)
{
    const qsizetype comma = AExprDelimiters.indexOf(u',');
    const QString open = comma < 0 ? AExprDelimiters : AExprDelimiters.left(comma);
    const QString close = comma < 0 ? QString() : AExprDelimiters.mid(comma + 1, 255);
    QStringList errors;
    QString out;
    qsizetype done = 0;
    for (;;) {
        // An empty opening mark would match at every position, so it ends the loop and the text is
        // copied unchanged.
        const qsizetype start = open.isEmpty() ? -1 : AExpr.indexOf(open, done);
        QString inner;
        qsizetype end = 0;
        if (start < 0 || !ExtractBracketed(AExpr, start, open, close, inner, end))
            break;
        out += QStringView(AExpr).mid(done, start - done);
        TSVariant value;
        QString message;
        if (ParseOne(inner, value, message)) {
            out += ScriptValueToText(value);
        } else {
            // Equal messages are listed once, though each failing expression still leaves its own
            // "?".
            if (!errors.contains(message))
                errors.append(message);
            out += u'?';
        }
        // Literal text resumes after the closing mark. With "[,]" and x = 5, "A[x]B" has start 1
        // and end 3, so done becomes 4 and the result is "A5B".
        done = end + 1;
    }
    out += QStringView(AExpr).mid(done);
    AValue = out;
    AErrMsg = CommaText(errors);
    return errors.isEmpty();
}

bool TExprParser::LookupVar(const QString& AName, TSVariant& AValue)
{
    // A blank name counts as found and yields itself, so a blank expression succeeds and never
    // enters the used names.
    if (AName.trimmed().isEmpty()) {
        AValue = TSVariant(AName);
        return true;
    }
    // The caller's dictionary wins over the context's variables, and the displaced hook comes
    // last.
    bool found = FVarValueDict && FVarValueDict->FindVarValue(AName, AValue);
    if (!found)
        found = FReport.FindVariable(AName, AValue);
    if (!found && FOrigGetValueEvent) {
        TSVariant value;
        // The hook fills a local, so a refused or empty answer leaves AValue alone.
        if (FOrigGetValueEvent(AName, value) && !value.IsEmpty()) {
            AValue = value;
            found = true;
        }
    }
    if (found && FParsingVarNames && !FParsingVarNames->contains(AName))
        FParsingVarNames->append(AName);
    return found;
}

// The engine asks for a name it cannot resolve itself. An identifier nobody knows is noted
// as missing and reads as Null, so that one evaluation reports every missing name; any other
// unknown name (CJK, dotted) is left to the engine's own error.
bool TExprParser::GetValueHook(const QString& AName, TSVariant& AValue)
{
    if (LookupVar(AName, AValue))
        return true;
    if (!IsAsciiIdentifier(AName))
        return false;
    // The search must use the same case-blind order as the insertion. After "Abc", a missing "ABC"
    // is found equal and not added, so the first spelling is reported.
    const auto at = std::lower_bound(FNotExistsVarNames.begin(), FNotExistsVarNames.end(), AName,
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (at == FNotExistsVarNames.end() || at->compare(AName, Qt::CaseInsensitive) != 0)
        FNotExistsVarNames.insert(at, AName);
    AValue = TSVariant::Null();
    return true;
}

bool TExprParser::CheckMissing(QString& AErrMsg) const
{
    if (FNotExistsVarNames.isEmpty())
        return true;
    AErrMsg = QStringLiteral("变量未找到: %1").arg(CommaText(FNotExistsVarNames));
    return false;
}
