// The text scanner: raw scanning step, table lookup by bisection, keyword mapping and the
// token-skipping helpers.
#include "uVtParser.h"

namespace {

// Folds only ASCII lower case, so 'a' (97) becomes 'A' (65) and accented or CJK letters stay as
// they are. LookUp applies it to the scanned text but not to the table's keys, so a key containing
// a lower-case ASCII letter can never match.
char16_t upperAscii(QChar c)
{
    char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') ? char16_t(u - 32) : u;
}

// Starts from 1, so a null or empty table still gives a usable bound for the length loop in
// ScanSymbol.
qsizetype longestKey(const TIntValueStringList* table)
{
    qsizetype longest = 1;
    for (int i = 0; table && i < table->Count(); ++i)
        longest = std::max(longest, table->Keys(i).size());
    return longest;
}

} // namespace

const TIntValueStringList& TVtParser::DefaultSymbols()
{
    static const TIntValueStringList table = [] {
        TIntValueStringList t;
        int code = 0;
        for (char16_t c = 0x21; c <= 0x60; ++c) {
            // Digits and capital letters get no code and leave no gap in the numbering: '!' is 1,
            // '(' is 8, ')' is 9, '/' is 15, ':' is 16 and '`' is 28. The ToLexem helpers depend
            // on 8 and 9 being the parentheses.
            if ((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A))
                continue;
            t.Add(QString(QChar(c)), ++code);
        }
        // LookUp bisects, so the keys must be in ascending order before the table is shared.
        t.Sort();
        return t;
    }();
    return table;
}

const TCharSet& TVtParser::DefaultSymbolChars()
{
    static const TCharSet chars = [] {
        TCharSet set;
        const TIntValueStringList& symbols = DefaultSymbols();
        for (int i = 0; i < symbols.Count(); ++i)
            set.Include(symbols.Keys(i).at(0).unicode());
        return set;
    }();
    return chars;
}

const TIntValueStringList& TVtParser::DefaultKeywords()
{
    static const TIntValueStringList table = [] {
        TIntValueStringList t;
        t.Add(QStringLiteral("AND"), 29);
        t.Add(QStringLiteral("NOT"), 30);
        t.Add(QStringLiteral("OR"), 31);
        t.Sort();
        return t;
    }();
    return table;
}

TVtParser::TVtParser(const QString& text)
    : FCurrentBlock(text)
    , FTextLength(text.size())
{
    // A virtual call inside a constructor runs this class's own version. A derived scanner
    // therefore has to install its tables in its own constructor body, after this one has
    // finished.
    InitSyntax();
}

void TVtParser::InitSyntax()
{
    SetTables(&DefaultSymbols(), DefaultSymbolChars(), &DefaultKeywords());
    FCommentBegin = QStringLiteral("/*");
    FCommentEnd = QStringLiteral("*/");
    FDecSeparator = QLatin1Char('.');
    FOmitBlank = true;
    FUppered = true;
    FQuotedString = false;
    ToBegin();
}

// The longest key is measured once here, so a longer symbol added to the table later would not be
// tried. symbolChars must hold the first character of every symbol, because ScanSymbol consults it
// before any lookup.
void TVtParser::SetTables(
    const TIntValueStringList* symbols, const TCharSet& symbolChars, const TIntValueStringList* keywords)
{
    FSymbolLexems = symbols;
    FSymbolChars = symbolChars;
    FKeywordLexems = keywords;
    FLongestSymbol = longestKey(symbols);
}

void TVtParser::SetText(const QString& text)
{
    FCurrentBlock = text;
    FTextLength = text.size();
    ToBegin();
}

void TVtParser::ToBegin()
{
    FPos = OldPos = OldOldPos = 1;
    FCurrLine = FPrevLine = 0;
    FCurrBegLine = FPrevBegLine = 1;
    FToken = tcBlank;
    FLexem.clear();
    FLexemPos = -1;
    FLexemLength = 0;
}

void TVtParser::Back()
{
    // OldPos is left as it is, so a second call without a scan in between moves nothing further.
    FPos = OldPos;
}

QChar TVtParser::GetChar(qsizetype index) const
{
    // At checks only the upper bound, so positions below 1 have to be stopped here.
    return index >= 1 ? At(index) : QChar(0);
}

bool TVtParser::IsSymbolChar(QChar c) const
{
    // '_' (0x5F) is left out because IsAlpha claims it. The ranges are wider than the default
    // table: '{' passes here, but ScanSymbol finds no key for it and returns tcUnknownSymbol.
    char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x5E) || u == 0x60
        || (u >= 0x7B && u <= 0x7E);
}

bool TVtParser::IsAlpha(QChar c) const
{
    char16_t u = c.unicode();
    // Everything above 127 counts as a letter, surrogates included, so a character stored as two
    // units is not split between tokens.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u > 127;
}

bool TVtParser::IsDigit(QChar c) const
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool TVtParser::IsQuote(QChar c) const
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

bool TVtParser::IsIdentQuote(QChar) const
{
    return false;
}

bool TVtParser::IsIdentChar(QChar c) const
{
    // '$' may continue an identifier but not start one: "a$b" is one token, while "$a" is symbol 4
    // followed by an identifier.
    return IsAlpha(c) || IsDigit(c) || c == QLatin1Char('$');
}

bool TVtParser::IsInlineComment(QChar c, qsizetype index) const
{
    return c == QLatin1Char('/') && At(index + 1) == QLatin1Char('/');
}

void TVtParser::CountLineBreak()
{
    // FPos stands on CR or LF; a CR LF pair counts once.
    if (At(FPos) == QLatin1Char('\r') && At(FPos + 1) == QLatin1Char('\n'))
        ++FPos;
    ++FPos;
    ++FCurrLine;
    // The new line begins just after the break, which makes the column, FPos - FCurrBegLine, 0
    // there.
    FCurrBegLine = FPos;
}

void TVtParser::SkipToCharCountingLines(QChar c)
{
    while (FPos <= FTextLength && At(FPos) != c) {
        QChar here = At(FPos);
        if (here == QLatin1Char('\r') || here == QLatin1Char('\n'))
            CountLineBreak();
        else
            ++FPos;
    }
}

void TVtParser::SkipToChar(QChar c)
{
    while (FPos <= FTextLength && At(FPos) != c)
        ++FPos;
}

void TVtParser::SkipBlanks()
{
    while (FPos <= FTextLength && IsBlankChar(At(FPos))) {
        if (At(FPos) == QLatin1Char('\r') || At(FPos) == QLatin1Char('\n'))
            CountLineBreak();
        else
            ++FPos;
    }
}

// Skips a comment starting at FPos when there is one; true when it did.
bool TVtParser::SkipComment()
{
    QChar c = At(FPos);
    // Setting FOmitInlineComment turns recognition off, so "//" is then scanned as symbols.
    // FOmitComment differs: it drops comments that were recognized.
    if (!FOmitInlineComment && IsInlineComment(c, FPos)) {
        // Stops in front of the line break so that SkipBlanks counts it.
        while (FPos <= FTextLength && At(FPos) != QLatin1Char('\r') && At(FPos) != QLatin1Char('\n'))
            ++FPos;
        return true;
    }
    // Every text starts with an empty string, so without the first test an empty FCommentBegin
    // would turn everything into a comment.
    if (FCommentBegin.isEmpty()
        || QStringView(FCurrentBlock).mid(FPos - 1).startsWith(FCommentBegin) == false)
        return false;
    FPos += FCommentBegin.size();
    qsizetype end = FCommentEnd.isEmpty() ? -1 : FCurrentBlock.indexOf(FCommentEnd, FPos - 1);
    qsizetype stop = end < 0 ? FTextLength + 1 : end + 1;
    while (FPos < stop) {
        if (At(FPos) == QLatin1Char('\r') || At(FPos) == QLatin1Char('\n'))
            CountLineBreak();
        else
            ++FPos;
    }
    if (end >= 0)
        FPos = end + 1 + FCommentEnd.size();
    return true;
}

// Bisects by UTF-16 unit, with a shorter key ordered before a longer one that begins with it. For
// "or" among AND, NOT, OR, the middle key NOT is smaller, so the search moves right and returns
// 31. The result 0 means not found, so no entry may use 0 as its value.
int TVtParser::LookUp(const TIntValueStringList& table, qsizetype start, qsizetype length) const
{
    int lo = 0;
    int hi = table.Count() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const QString& key = table.Keys(mid);
        int cmp = 0;
        qsizetype common = std::min(key.size(), length);
        for (qsizetype i = 0; i < common && cmp == 0; ++i)
            cmp = int(key.at(i).unicode()) - int(upperAscii(At(start + i)));
        if (cmp == 0)
            cmp = key.size() < length ? -1 : (key.size() > length ? 1 : 0);
        if (cmp == 0)
            return table.Values(mid);
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

int TVtParser::ScanSymbol()
{
    qsizetype start = FPos;
    int code = 0;
    qsizetype found = 0;
    if (FSymbolLexems && FSymbolChars.Contains(At(start))) {
        // Keeps the longest match: with keys "<" and "<=", the text "<=" first records length 1,
        // then 2. A miss does not end the loop, since a longer key may still match.
        for (qsizetype len = 1; len <= FLongestSymbol && start + len - 1 <= FTextLength; ++len) {
            if (len > 1 && !IsSymbolChar(At(start + len - 1)))
                break;
            if (int c = LookUp(*FSymbolLexems, start, len)) {
                code = c;
                found = len;
            }
        }
    }
    if (found == 0) {
        // One character is consumed even without a match, so the next scan makes progress.
        FPos = start + 1;
        SetLexemRange(start);
        return tcUnknownSymbol;
    }
    FPos = start + found;
    SetLexemRange(start);
    return code;
}

int TVtParser::RawScan()
{
    // Saved before blanks and comments are skipped, so Back returns to the point ahead of them,
    // not to the token's first character.
    OldOldPos = OldPos;
    OldPos = FPos;
    FPrevLine = FCurrLine;
    FPrevBegLine = FCurrBegLine;
    FLexemPos = -1;
    FLexemLength = 0;
    // Repeats because blanks and comments can alternate; it ends at the first character that
    // belongs to neither.
    for (;;) {
        qsizetype blankStart = FPos;
        SkipBlanks();
        if (!FOmitBlank && FPos > blankStart) {
            SetLexemRange(blankStart);
            return tcBlank;
        }
        if (FPos > FTextLength)
            return tcEnd;
        qsizetype commentStart = FPos;
        if (!SkipComment())
            break;
        if (!FOmitComment) {
            SetLexemRange(commentStart);
            return tcComment;
        }
    }
    qsizetype start = FPos;
    QChar c = At(FPos);
    if (IsAlpha(c)) {
        ++FPos;
        while (FPos <= FTextLength && IsIdentChar(At(FPos)))
            ++FPos;
        SetLexemRange(start);
        return tcIdent;
    }
    if (IsDigit(c)) {
        while (FPos <= FTextLength && IsDigit(At(FPos)))
            ++FPos;
        // The separator is taken only with a digit behind it: "1.5" is one number, while "1." is a
        // number followed by a symbol.
        if (At(FPos) == FDecSeparator && FPos + 1 <= FTextLength && IsDigit(At(FPos + 1))) {
            FPos += 2;
            while (FPos <= FTextLength && IsDigit(At(FPos)))
                ++FPos;
        }
        SetLexemRange(start);
        return tcNumber;
    }
    // Tested before FPos moves, so scanning again raises the same exception.
    if (!IsSymbolChar(c) && !IsQuote(c) && !IsIdentQuote(c))
        throw Exception(
            QStringLiteral("Parser: The unknown symbol '%1'  $%2")
                .arg(c, QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper()));
    if (IsQuote(c)) {
        ++FPos;
        if (FAdvancedStringParsing)
            SkipToCharCountingLines(c);
        else
            SkipToChar(c);
        // For 'ab' at position 1, close is 4, giving text position 2 and length 4 - 1 - 1 = 2.
        // Without a closing quote, close lies one past the end and the rest of the text becomes
        // the string. A doubled quote is no escape; it ends one string and starts another.
        qsizetype close = FPos;
        if (FPos <= FTextLength)
            ++FPos;
        if (FQuotedString)
            SetLexemRange(start);
        else {
            FLexemPos = start + 1;
            FLexemLength = close - start - 1;
        }
        return tcString;
    }
    if (IsIdentQuote(c)) {
        ++FPos;
        SkipToChar(c);
        if (FPos <= FTextLength)
            ++FPos;
        // The quotes stay in the token text, unlike those of a string with FQuotedString off.
        SetLexemRange(start);
        return tcIdent;
    }
    return ScanSymbol();
}

QString TVtParser::ScannedText() const
{
    return FLexemLength > 0 ? FCurrentBlock.mid(FLexemPos - 1, FLexemLength) : QString();
}

int TVtParser::GetNextToken()
{
    int code = RawScan();
    // A symbol's text comes from the table, so keys sharing one code all read as the first of
    // them.
    FLexem = code >= 1 ? GetSymbolByCode(code) : ScannedText();
    if (code == tcIdent && !FOmitKeywords && FKeywordLexems) {
        // The lookup uses the range in the source text, so "and" yields 29 and, with FUppered set,
        // the lexem "AND".
        if (int keyword = LookUp(*FKeywordLexems, FLexemPos, FLexemLength)) {
            code = keyword;
            if (FUppered)
                FLexem = FLexem.toUpper();
        }
    }
    FToken = code;
    return code;
}

int TVtParser::GetNext(QString& lexem)
{
    int code = GetNextToken();
    lexem = FLexem;
    return code;
}

QString TVtParser::GetSymbolByCode(int code) const
{
    for (int i = 0; FSymbolLexems && i < FSymbolLexems->Count(); ++i)
        if (FSymbolLexems->Values(i) == code)
            return FSymbolLexems->Keys(i);
    return {};
}

int TVtParser::ToLexem(int code, bool skipSubQueries)
{
    int nesting = 0;
    for (;;) {
        int token = GetNextToken();
        if (token == tcEnd)
            return token;
        // An opening parenthesis is counted before the comparison and a closing one after it.
        // Searching for ',' in "(a, b), c" thus passes the inner comma at nesting 1 and returns
        // the outer one at 0.
        if (skipSubQueries && token == 8)
            ++nesting;
        if (token == code && (!skipSubQueries || nesting == 0))
            return token;
        if (skipSubQueries && token == 9)
            --nesting;
    }
}

int TVtParser::ToLexem(const QList<int>& codes)
{
    int nesting = 0;
    for (;;) {
        int token = GetNextToken();
        // Compared before the nesting changes, so 8 and 9 can themselves be among the codes.
        if (token == tcEnd || (nesting == 0 && codes.contains(token)))
            return token;
        if (token == 8)
            ++nesting;
        else if (token == 9)
            --nesting;
    }
}

bool TVtParser::ToLexem(const QString& lexem)
{
    for (;;) {
        int token = GetNextToken();
        if (token == tcEnd)
            return false;
        // Codes above 28 are taken as keywords, so a replacement keyword table must number from
        // 29. Ignoring case lets "not" find a keyword whose lexem was raised to "NOT"; symbols,
        // numbers and strings must match exactly.
        bool ident = token == tcIdent || (token > 28 && FKeywordLexems);
        if (ident ? FLexem.compare(lexem, Qt::CaseInsensitive) == 0 : FLexem == lexem)
            return true;
    }
}
