// The general lexical scanner over a text: identifiers, numbers, quoted strings, symbols and
// keywords from tables, white space and comments, with line and column positions. The XML
// reader's attribute tokenizer derives from it and replaces its tables and character classes.
#pragma once

#include "uVtClasses.h"

#include <QList>
#include <QString>
#include <bitset>
#include <cstdint>

// A set of 8-bit characters.
class TCharSet {
public:
    TCharSet() = default;
    TCharSet(std::initializer_list<char16_t> chars)
    {
        for (char16_t c : chars)
            Include(c);
    }
    void Include(char16_t c) { FBits.set(c & 0xFF); }
    bool Contains(QChar c) const { return c.unicode() < 256 && FBits.test(c.unicode()); }

private:
    std::bitset<256> FBits;
};

// Space, TAB, CR or LF: the blanks the scanner skips and XML allows between markup.
inline bool IsBlankChar(QChar c)
{
    char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n';
}

// "A" to "Z" or "a" to "z".
inline bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// Token codes of the scanner. Positive codes come from the symbol and keyword tables.
enum TVtTokenCode : int {
    tcEnd = 0,
    tcUnknownSymbol = -102,
    tcIdent = -103,
    tcNumber = -105,
    tcString = -106,
    tcBlank = -107,
    tcComment = -108,
};

// Scans a copy of a text one token at a time. Not thread-safe; the shared tables are.
// Positions are 1-based unless a function says otherwise.
class TVtParser {
public:
    // Text mode over a copy of `text`; sets the default tables and options, then ToBegin.
    explicit TVtParser(const QString& text);
    virtual ~TVtParser() = default;

    // Replaces the text and goes back to its start.
    void SetText(const QString& text);
    // Back to the start of the text: no token, Token -107, empty Lexem, lines from 0.
    virtual void ToBegin();
    // Undoes the last scan: the next scan starts where it started.
    void Back();
    // Scans one token (with keyword lookup) and returns its code. Raises Exception
    // "Parser: The unknown symbol 'c'  $XXXX" for a control character or code 127; the scan
    // position then stays on that character.
    int GetNextToken();
    // GetNextToken, handing out the token text.
    virtual int GetNext(QString& lexem);
    // Reads tokens until `code` or the end of text; with `skipSubQueries`, only at parenthesis
    // nesting 0. Returns the last code read.
    int ToLexem(int code, bool skipSubQueries = false);
    // Reads tokens until one of `codes` at parenthesis nesting 0, or the end of text.
    int ToLexem(const QList<int>& codes);
    // True when a token equal to `lexem` lies ahead (identifiers compared ignoring ASCII case);
    // the scan stops after it, or at the end of text.
    bool ToLexem(const QString& lexem);

    static bool IsSymbolCode(int code) { return code >= 1 && code <= 28; }
    // Text of the first symbol with that code; empty when none.
    QString GetSymbolByCode(int code) const;
    // Character at a 1-based position; QChar(0) outside the text.
    QChar GetChar(qsizetype index) const;
    QChar Text(qsizetype index) const { return GetChar(index); }

    // 0-based positions of the scan now, at the start of the last scan and the one before.
    int64_t CurrPos() const { return FPos - 1; }
    int64_t PrevPos() const { return OldPos - 1; }
    int64_t PrevPrevPos() const { return OldOldPos - 1; }
    int64_t CurrLine() const { return FCurrLine; }
    int64_t PrevLine() const { return FPrevLine; }
    int64_t CurrCol() const { return FPos - FCurrBegLine; }
    int64_t PrevCol() const { return OldPos - FPrevBegLine; }
    // 1-based start and length of the current token text; -1 and 0 when none.
    qsizetype LexemPos() const { return FLexemPos; }
    qsizetype LexemLength() const { return FLexemLength; }

    int Token() const { return FToken; }
    const QString& Lexem() const { return FLexem; }
    const TIntValueStringList* SymbolLexems() const { return FSymbolLexems; }
    const TIntValueStringList* KeywordLexems() const { return FKeywordLexems; }

    bool OmitBlank() const { return FOmitBlank; }
    void SetOmitBlank(bool value) { FOmitBlank = value; }
    bool OmitComment() const { return FOmitComment; }
    void SetOmitComment(bool value) { FOmitComment = value; }
    bool OmitInlineComment() const { return FOmitInlineComment; }
    void SetOmitInlineComment(bool value) { FOmitInlineComment = value; }
    bool OmitKeywords() const { return FOmitKeywords; }
    void SetOmitKeywords(bool value) { FOmitKeywords = value; }
    bool Uppered() const { return FUppered; }
    void SetUppered(bool value) { FUppered = value; }
    bool QuotedString() const { return FQuotedString; }
    void SetQuotedString(bool value) { FQuotedString = value; }
    bool AdvancedStringParsing() const { return FAdvancedStringParsing; }
    void SetAdvancedStringParsing(bool value) { FAdvancedStringParsing = value; }
    QChar DecSeparator() const { return FDecSeparator; }
    void SetDecSeparator(QChar value) { FDecSeparator = value; }
    const QString& CommentBegin() const { return FCommentBegin; }
    void SetCommentBegin(const QString& value) { FCommentBegin = value; }
    const QString& CommentEnd() const { return FCommentEnd; }
    void SetCommentEnd(const QString& value) { FCommentEnd = value; }

    // The shared default tables: the 28 punctuation characters with codes 1..28, and the
    // keywords "AND" 29, "NOT" 30, "OR" 31.
    static const TIntValueStringList& DefaultSymbols();
    static const TCharSet& DefaultSymbolChars();
    static const TIntValueStringList& DefaultKeywords();

protected:
    // Sets the default tables and options (decimal separator '.', never the locale's), then ToBegin.
    virtual void InitSyntax();
    // Replaces the tables (shared, not owned; they must outlive the scanner).
    void SetTables(
        const TIntValueStringList* symbols, const TCharSet& symbolChars, const TIntValueStringList* keywords);
    virtual bool IsSymbolChar(QChar c) const;
    virtual bool IsAlpha(QChar c) const;
    virtual bool IsDigit(QChar c) const;
    virtual bool IsQuote(QChar c) const;
    virtual bool IsIdentQuote(QChar c) const;
    // Whether `c` continues an identifier: letters, digits and '$'.
    virtual bool IsIdentChar(QChar c) const;
    // Whether a line comment starts at `index` (holding `c`).
    virtual bool IsInlineComment(QChar c, qsizetype index) const;
    // Moves to the next `c` (or the end), counting the line breaks passed.
    virtual void SkipToCharCountingLines(QChar c);
    // Moves to the next `c` (or the end).
    virtual void SkipToChar(QChar c);
    // One scan step without keyword lookup; fills the token text and returns the code.
    int RawScan();
    // Text of the token of the last scan (quotes included only when QuotedString is set).
    QString ScannedText() const;

private:
    void SkipBlanks();
    void CountLineBreak();
    bool SkipComment();
    int ScanSymbol();
    int LookUp(const TIntValueStringList& table, qsizetype start, qsizetype length) const;
    void SetLexemRange(qsizetype start) { FLexemPos = start, FLexemLength = FPos - start; }
    QChar At(qsizetype index) const { return index <= FTextLength ? FCurrentBlock.at(index - 1) : QChar(0); }

    qsizetype OldPos = 1;
    qsizetype OldOldPos = 1;
    bool FOmitBlank = true;
    bool FOmitComment = false;
    bool FOmitInlineComment = false;
    bool FUppered = true;
    int64_t FCurrLine = 0;
    int64_t FPrevLine = 0;
    qsizetype FCurrBegLine = 1;
    qsizetype FPrevBegLine = 1;
    bool FQuotedString = false;
    bool FAdvancedStringParsing = false;
    QChar FDecSeparator = QLatin1Char('.');
    QString FCommentBegin;
    QString FCommentEnd;
    qsizetype FLexemPos = -1;
    qsizetype FLexemLength = 0;
    int FToken = tcBlank;
    QString FLexem;
    QString FCurrentBlock;
    qsizetype FTextLength = 0;
    qsizetype FPos = 1;
    const TIntValueStringList* FSymbolLexems = nullptr;
    TCharSet FSymbolChars;
    qsizetype FLongestSymbol = 1;
    const TIntValueStringList* FKeywordLexems = nullptr;
    bool FOmitKeywords = false;
};
