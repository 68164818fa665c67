// The expression compiler: a recursive-descent parser that emits the stack program directly.
// Binary chains are read in loops, so only parentheses, unary operators and calls nest.
#include "uScriptExpr_Internal.h"

#include "uNumberText.h"
#include "uVtParser.h"

#include <algorithm>
#include <cmath>

namespace {

// Accepts ASCII digits alone, where QChar::isDigit would also take the digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// CJK and other letters of names: anything beyond ASCII that is a letter, a digit or a mark,
// and both halves of a surrogate pair (the rare ideographs).
bool isIdentStart(QChar c)
{
    if (c.unicode() < 0x80)
        return c == u'_' || IsAsciiLetter(c);
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

bool isIdentPart(QChar c)
{
    return isIdentStart(c) || isDigit(c);
}

enum class TTok : uint8_t { End, Number, String, Name, Field, Symbol };

struct TToken {
    TTok Kind = TTok::End;
    // Counts from 0; syntaxError adds 1 for the message.
    qsizetype Pos = 0;
    QString Text; // name, field, symbol; the dataset of a field
    QString Field;
    // Set for number and string tokens, ready to be stored as a constant.
    TSVariant Value;
    bool Plain = false; // a name without dots or "#": may be a keyword or a function
};

// A row of the tables that keywordOf and symbolOf search, for words and for signs alike.
struct TKeyword {
    const char* Word;
    TScriptOperator Operator;
};

// Turns one expression into stack code in a single pass. The parse methods ask the lexer for one
// token at a time through peek and take, and emit an operator after its operands, so no syntax
// tree is built. Precedence follows the call chain: parseExpression for comparisons, parseSimple
// for + - or xor, parseTerm for * / div mod and, parseFactor for unary operators, parsePrimary for
// operands.
class TScriptCompiler {
public:
    // Keeps references to its three arguments, so they must outlive the compiler object.
    TScriptCompiler(const TScriptContext& script, const QString& text, const QStringList& locals)
        : FScript(script)
        , FText(text)
        , FLocals(locals)
    {
    }

    TScriptProgram Run()
    {
        if (FText.size() > ScriptMaxExprLength)
            throw EScriptError(QStringLiteral("表达式过长"));
        if (FText.trimmed().isEmpty())
            throw EScriptError(QStringLiteral("表达式为空"));
        FProgram.LocalCount = int(FLocals.size());
        parseExpression();
        const TToken& tok = peek(false);
        // parseExpression stops at the first token it cannot use. Without this test the tail of "1
        // 2" would be dropped silently.
        if (tok.Kind != TTok::End)
            unexpected(tok);
        // Moves the program out, so one compiler object serves for one Run.
        return std::move(FProgram);
    }

private:
    // Nesting of parentheses, unary operators and calls; the parser's recursion depth.
    class TNest {
    public:
        // Parsing recurses on the C++ stack, so this limit is what keeps a text of thousands of
        // opening brackets from exhausting it. The destructor gives the level back when the
        // construct ends.
        explicit TNest(TScriptCompiler& c)
            : FC(c)
        {
            if (++FC.FNesting > ScriptMaxNesting)
                throw EScriptError(QStringLiteral("表达式嵌套过深"));
        }
        ~TNest() { --FC.FNesting; }

    private:
        TScriptCompiler& FC;
    };

    [[noreturn]] void syntaxError(qsizetype pos, const QString& what) const
    {
        throw EScriptError(QStringLiteral("语法错误 (第 %1 个字符): %2").arg(pos + 1).arg(what));
    }

    [[noreturn]] void unexpected(const TToken& tok) const
    {
        if (tok.Kind == TTok::End)
            syntaxError(tok.Pos, QStringLiteral("意外的结尾"));
        syntaxError(tok.Pos, QStringLiteral("意外的“%1”").arg(FText.mid(tok.Pos, 20)));
    }

    // --- lexer -------------------------------------------------------------------------

    void skipBlanks()
    {
        // A zero character is not skipped as a blank, so lex reports it as invalid.
        while (FPos < FText.size() && FText[FPos].unicode() > 0 && FText[FPos].unicode() <= 0x20)
            ++FPos;
    }

    // The token at the current position. `operand` tells whether an operand may stand here,
    // which decides between "<" as an operator and "<name>".
    const TToken& peek(bool operand)
    {
        // `operand` matters only when a token is really read; a held token is returned whatever is
        // passed. The first look past a token must therefore pass the right value, as a "<"
        // already read as an operator stays one.
        if (!FHaveToken) {
            FToken = lex(operand);
            FHaveToken = true;
        }
        return FToken;
    }

    TToken take(bool operand)
    {
        peek(operand);
        // Clears the flag before moving the token out, so the next peek reads a new one and does
        // not return the emptied FToken.
        FHaveToken = false;
        return std::move(FToken);
    }

    bool isSymbol(bool operand, const char* symbol)
    {
        const TToken& tok = peek(operand);
        return tok.Kind == TTok::Symbol && tok.Text == QLatin1String(symbol);
    }

    void expectSymbol(bool operand, const char* symbol)
    {
        if (!isSymbol(operand, symbol)) {
            const TToken& tok = peek(operand);
            syntaxError(tok.Pos, QStringLiteral("缺少“%1”").arg(QLatin1String(symbol)));
        }
        take(operand);
    }

    TToken lex(bool operand)
    {
        skipBlanks();
        TToken tok;
        tok.Pos = FPos;
        // The token is still an End at this point, with Pos just past the text.
        if (FPos >= FText.size())
            return tok;
        const QChar c = FText[FPos];
        // Digits are tested first and a point leads to lexName, so a number needs a digit before
        // its point: 0.5 is read and .5 is an error.
        if (isDigit(c))
            return lexNumber(tok);
        if (c == u'\'' || c == u'#')
            return lexString(tok);
        // Where an operand may stand, "<" opens a bracketed name. After an operand it falls
        // through to the symbols below.
        if (operand && c == u'<')
            return lexAngleName(tok);
        if (isIdentStart(c) || c == u'.')
            return lexName(tok);
        // Longer signs stand first, or "<=" would be read as "<" and "=".
        static const char* const symbols[]
            = {"<>", "<=", ">=", "(", ")", ",", "+", "-", "*", "/", "=", "<", ">"};
        for (const char* s : symbols) {
            const QLatin1String sym(s);
            if (QStringView(FText).mid(FPos).startsWith(sym)) {
                tok.Kind = TTok::Symbol;
                tok.Text = sym;
                FPos += sym.size();
                return tok;
            }
        }
        syntaxError(FPos, QStringLiteral("无效的字符 (代码 %1)").arg(c.unicode()));
    }

    TToken lexNumber(TToken& tok)
    {
        bool isFloat = false;
        while (FPos < FText.size() && isDigit(FText[FPos]))
            ++FPos;
        if (FPos < FText.size() && FText[FPos] == u'.') {
            isFloat = true;
            ++FPos;
            while (FPos < FText.size() && isDigit(FText[FPos]))
                ++FPos;
        }
        if (FPos < FText.size() && (FText[FPos] == u'e' || FText[FPos] == u'E')) {
            qsizetype p = FPos + 1;
            if (p < FText.size() && (FText[p] == u'+' || FText[p] == u'-'))
                ++p;
            // The exponent is taken only if a digit follows. In "1e" the letter stays unread and
            // the test below rejects it.
            if (p < FText.size() && isDigit(FText[p])) {
                isFloat = true;
                FPos = p;
                while (FPos < FText.size() && isDigit(FText[FPos]))
                    ++FPos;
            }
        }
        // Refuses "12abc" and "1.2.3" here, where the message can point at the exact character.
        if (FPos < FText.size() && (isIdentPart(FText[FPos]) || FText[FPos] == u'.'))
            syntaxError(FPos, QStringLiteral("数字后面不能直接跟名称"));
        const QStringView digits = QStringView(FText).mid(tok.Pos, FPos - tok.Pos);
        tok.Kind = TTok::Number;
        qint64 whole = 0;
        // A run of digits too long for 64 bits is not an error but becomes a double below.
        if (!isFloat && platform::TryTextToInt64(digits, whole)) {
            // The upper bound is enough, as a literal has no sign; a minus in front is a unary
            // operator of its own.
            tok.Value = (whole <= INT32_MAX) ? TSVariant(int(whole)) : TSVariant(int64_t(whole));
            return tok;
        }
        double value = 0;
        if (!platform::TryTextToFloat(digits, value) || !std::isfinite(value))
            throw EScriptError(QStringLiteral("数值超出范围: %1").arg(digits));
        tok.Value = TSVariant(value);
        return tok;
    }

    // Quoted parts and #nn character codes glued together: 'a'#13#10'b'.
    TToken lexString(TToken& tok)
    {
        QString value;
        while (FPos < FText.size()) {
            if (FText[FPos] == u'\'') {
                // Starts behind the opening quote. A doubled quote stands for one, so 'it''s'
                // reads as it's.
                for (++FPos;; ++FPos) {
                    if (FPos >= FText.size())
                        throw EScriptError(QStringLiteral("字符串没有结束"));
                    if (FText[FPos] != u'\'') {
                        value += FText[FPos];
                    } else if (FPos + 1 < FText.size() && FText[FPos + 1] == u'\'') {
                        value += u'\'';
                        ++FPos;
                    } else {
                        ++FPos;
                        // Leaves the inner loop only. The outer one goes on with a quoted part or
                        // character code that follows directly; a blank in between ends the token.
                        break;
                    }
                }
            } else if (FText[FPos] == u'#') {
                value += lexCharCode();
            } else {
                break;
            }
        }
        tok.Kind = TTok::String;
        tok.Value = TSVariant(value);
        return tok;
    }

    // Reads one UTF-16 unit in decimal or, after "$", in hex: #65 and #$41 are both "A". A
    // character outside the basic plane takes two codes in a row.
    QChar lexCharCode()
    {
        const qsizetype start = FPos++;
        const bool hex = FPos < FText.size() && FText[FPos] == u'$';
        if (hex)
            ++FPos;
        uint code = 0;
        int digits = 0;
        while (FPos < FText.size()) {
            const QChar c = FText[FPos];
            int d = -1;
            if (isDigit(c))
                d = c.unicode() - u'0';
            else if (hex && c.toLower() >= u'a' && c.toLower() <= u'f')
                d = c.toLower().unicode() - u'a' + 10;
            if (d < 0)
                break;
            code = code * (hex ? 16 : 10) + uint(d);
            // Checked at each digit, so `code` stays far below the limit of uint however many
            // digits follow.
            if (code > 0xFFFF)
                syntaxError(start, QStringLiteral("字符代码超出范围"));
            ++digits;
            ++FPos;
        }
        if (digits == 0)
            syntaxError(start, QStringLiteral("“#”后缺少字符代码"));
        return QChar(char16_t(code));
    }

    // <any text>: the text between the brackets is the name; <DS."Field"> a dataset field.
    TToken lexAngleName(TToken& tok)
    {
        // The first ">" closes the name, so a name in brackets cannot contain one.
        const qsizetype close = FText.indexOf(u'>', FPos + 1);
        if (close < 0)
            syntaxError(FPos, QStringLiteral("缺少“>”"));
        const QString inner = FText.mid(FPos + 1, close - FPos - 1);
        if (inner.trimmed().isEmpty())
            syntaxError(FPos, QStringLiteral("“<>”中缺少名称"));
        FPos = close + 1;
        tok.Kind = TTok::Name;
        tok.Text = inner;
        const qsizetype dot = inner.indexOf(QLatin1String(".\""));
        // The size test makes sure that the closing quote is not the opening one: DS." stays a
        // plain name, while DS."" is a field with an empty name.
        if (dot > 0 && inner.endsWith(u'"') && inner.size() >= dot + 3) {
            tok.Kind = TTok::Field;
            // For DS."Name" the dot is at 2 and the size is 9, so the field takes 4 characters
            // from position 4. Doubled quotes inside become single ones.
            tok.Text = inner.left(dot);
            tok.Field = inner.mid(dot + 2, inner.size() - dot - 3)
                            .replace(QLatin1String("\"\""), QLatin1String("\""));
        }
        return tok;
    }

    void skipIdentParts()
    {
        while (FPos < FText.size() && isIdentPart(FText[FPos]))
            ++FPos;
    }

    // Reads names with up to two leading dots, inner dots and a closing "#". Such names lose
    // Plain, which keeps them from being taken for keywords, functions or parameters.
    TToken lexName(TToken& tok)
    {
        int leadingDots = 0;
        while (FPos < FText.size() && FText[FPos] == u'.' && leadingDots < 2) {
            ++FPos;
            ++leadingDots;
        }
        if (FPos >= FText.size() || !isIdentStart(FText[FPos]))
            syntaxError(tok.Pos, QStringLiteral("“.”后缺少名称"));
        skipIdentParts();
        bool plain = leadingDots == 0;
        // DS."Field"
        if (plain && FPos + 1 < FText.size() && FText[FPos] == u'.' && FText[FPos + 1] == u'"')
            return lexQuotedField(tok);
        // A dot belongs to the name only when a name character follows it; otherwise it is left
        // for the next token.
        while (FPos + 1 < FText.size() && FText[FPos] == u'.' && isIdentPart(FText[FPos + 1])) {
            ++FPos;
            skipIdentParts();
            plain = false;
        }
        if (FPos < FText.size() && FText[FPos] == u'#') {
            ++FPos;
            plain = false;
        }
        tok.Kind = TTok::Name;
        tok.Text = FText.mid(tok.Pos, FPos - tok.Pos);
        tok.Plain = plain;
        return tok;
    }

    TToken lexQuotedField(TToken& tok)
    {
        tok.Kind = TTok::Field;
        tok.Text = FText.mid(tok.Pos, FPos - tok.Pos);
        // Skips the dot and the opening quote, then reads as lexString does, with a doubled quote
        // standing for one.
        for (FPos += 2;; ++FPos) {
            if (FPos >= FText.size())
                throw EScriptError(QStringLiteral("字符串没有结束"));
            if (FText[FPos] != u'"') {
                tok.Field += FText[FPos];
            } else if (FPos + 1 < FText.size() && FText[FPos + 1] == u'"') {
                tok.Field += u'"';
                ++FPos;
            } else {
                ++FPos;
                return tok;
            }
        }
    }

    // --- emitter -----------------------------------------------------------------------

    void emitOp(
        TScriptOp op, int push, int32_t a = 0, int32_t b = 0, TScriptOperator oper = TScriptOperator::None)
    {
        FProgram.Code.push_back({op, oper, a, b});
        // `push` is the net change of the stack, and it must match what the instruction does at
        // run time, or MaxStack comes out wrong. For 1 + 2 * 3 three constants raise the depth to
        // 3, and the two operators bring it back to 1.
        FDepth += push;
        FProgram.MaxStack = std::max(FProgram.MaxStack, FDepth);
    }

    void emitConst(const TSVariant& value)
    {
        // Equal constants are not merged; each use gets an entry of its own, and addName does the
        // same for names.
        FProgram.Consts.push_back(value);
        emitOp(TScriptOp::Const, 1, int32_t(FProgram.Consts.size() - 1));
    }

    int32_t addName(const QString& name)
    {
        FProgram.Names.push_back(name);
        return int32_t(FProgram.Names.size() - 1);
    }

    // --- parser ------------------------------------------------------------------------

    static TScriptOperator keywordOf(const TToken& tok, std::initializer_list<TKeyword> words)
    {
        // Bracketed and dotted names are not Plain, so <and> is a data name and not the operator.
        if (tok.Kind != TTok::Name || !tok.Plain)
            return TScriptOperator::None;
        for (const TKeyword& k : words) {
            if (tok.Text.compare(QLatin1String(k.Word), Qt::CaseInsensitive) == 0)
                return k.Operator;
        }
        return TScriptOperator::None;
    }

    static TScriptOperator symbolOf(const TToken& tok, std::initializer_list<TKeyword> symbols)
    {
        if (tok.Kind != TTok::Symbol)
            return TScriptOperator::None;
        for (const TKeyword& k : symbols) {
            if (tok.Text == QLatin1String(k.Word))
                return k.Operator;
        }
        return TScriptOperator::None;
    }

    // Stops an operator word from being used as an operand, as in "1 + mod". True and False are
    // missing here because they are operands.
    static bool isReserved(const TToken& tok)
    {
        return keywordOf(tok,
                   {{"not", TScriptOperator::Not}, {"div", TScriptOperator::IntDiv},
                       {"mod", TScriptOperator::Mod}, {"and", TScriptOperator::And},
                       {"or", TScriptOperator::Or}, {"xor", TScriptOperator::Xor}})
            != TScriptOperator::None;
    }

    // Reads at most one comparison, so a = b = c ends at the second sign and is refused by the
    // caller. Comparisons bind loosest, which is why a = 1 and b = 2 needs brackets around both.
    void parseExpression()
    {
        parseSimple();
        // An operand has just ended, so "<" is read as an operator here. The operand after it is
        // looked up with true, which lets a < <b> work.
        const TScriptOperator op = symbolOf(peek(false),
            {{"=", TScriptOperator::Eq}, {"<>", TScriptOperator::Ne}, {"<", TScriptOperator::Lt},
                {">", TScriptOperator::Gt}, {"<=", TScriptOperator::Le}, {">=", TScriptOperator::Ge}});
        if (op == TScriptOperator::None)
            return;
        take(false);
        parseSimple();
        emitOp(TScriptOp::Binary, -1, 0, 0, op);
    }

    void parseSimple()
    {
        parseTerm();
        for (;;) {
            const TToken& tok = peek(false);
            // `tok` refers to the held token, which take moves away, so the operator is picked out
            // before that.
            TScriptOperator op = symbolOf(tok, {{"+", TScriptOperator::Add}, {"-", TScriptOperator::Sub}});
            if (op == TScriptOperator::None)
                op = keywordOf(tok, {{"or", TScriptOperator::Or}, {"xor", TScriptOperator::Xor}});
            if (op == TScriptOperator::None)
                return;
            take(false);
            parseTerm();
            // Emitting inside the loop groups from the left: 10 - 3 - 2 is (10 - 3) - 2, which is
            // 5.
            emitOp(TScriptOp::Binary, -1, 0, 0, op);
        }
    }

    // "and" has the rank of "*" and so binds tighter than "or", which parseSimple reads.
    void parseTerm()
    {
        parseFactor();
        for (;;) {
            const TToken& tok = peek(false);
            TScriptOperator op = symbolOf(tok, {{"*", TScriptOperator::Mul}, {"/", TScriptOperator::Div}});
            if (op == TScriptOperator::None)
                op = keywordOf(tok,
                    {{"div", TScriptOperator::IntDiv}, {"mod", TScriptOperator::Mod},
                        {"and", TScriptOperator::And}});
            if (op == TScriptOperator::None)
                return;
            take(false);
            parseFactor();
            emitOp(TScriptOp::Binary, -1, 0, 0, op);
        }
    }

    // Unary operators bind tightest, so not a = b means (not a) = b.
    void parseFactor()
    {
        const TToken& tok = peek(true);
        // A unary "+" leaves its operand as it is.
        const bool plus = tok.Kind == TTok::Symbol && tok.Text == QLatin1String("+");
        TScriptOperator op = keywordOf(tok, {{"not", TScriptOperator::Not}});
        if (op == TScriptOperator::None)
            op = symbolOf(tok, {{"-", TScriptOperator::Neg}});
        if (op != TScriptOperator::None || plus) {
            take(true);
            TNest nest(*this);
            // Recursion allows several signs in a row, as in - -5. The instruction follows the
            // operand, so the innermost sign is applied first.
            parseFactor();
            if (op != TScriptOperator::None)
                emitOp(TScriptOp::Unary, 0, 0, 0, op);
            return;
        }
        parsePrimary();
    }

    void parsePrimary()
    {
        // Takes the token by value, because reading on replaces the held one.
        TToken tok = take(true);
        switch (tok.Kind) {
        case TTok::Number:
        case TTok::String:
            emitConst(tok.Value);
            return;
        case TTok::Field:
            // The two addName calls may run in either order; each result is the index of its own
            // name, so the instruction is right both ways.
            emitOp(TScriptOp::Field, 1, addName(tok.Text), addName(tok.Field));
            return;
        case TTok::Name:
            parseName(tok);
            return;
        case TTok::Symbol:
            if (tok.Text == QLatin1String("(")) {
                TNest nest(*this);
                parseExpression();
                expectSymbol(false, ")");
                return;
            }
            break;
        case TTok::End:
            break;
        }
        unexpected(tok);
    }

    // Settles what a name means, and the order decides clashes: keyword, True or False, call with
    // brackets, parameter, function without required arguments, and last a name looked up at run
    // time.
    void parseName(const TToken& tok)
    {
        if (!tok.Plain) {
            emitOp(TScriptOp::Name, 1, addName(tok.Text));
            return;
        }
        if (isReserved(tok))
            unexpected(tok);
        if (tok.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0
            || tok.Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            emitConst(TSVariant(tok.Text.size() == 4));
            return;
        }
        // Comes before the parameters, so a name followed by "(" is a function even if a parameter
        // has the same name.
        if (isSymbol(false, "(")) {
            parseCall(tok);
            return;
        }
        const auto isLocal
            = [&tok](const QString& local) { return local.compare(tok.Text, Qt::CaseInsensitive) == 0; };
        const qsizetype local = std::find_if(FLocals.begin(), FLocals.end(), isLocal) - FLocals.begin();
        // find_if yields the end position when nothing matches, which is the list's size. The
        // index found is the slot that the Local instruction pushes.
        if (local < FLocals.size()) {
            emitOp(TScriptOp::Local, 1, int32_t(local));
            return;
        }
        const int method = FScript.FindMethodIndex(tok.Text);
        // Lets functions such as Date stand without brackets. One that needs arguments falls
        // through and is treated as a data name.
        if (method >= 0 && FScript.MethodAt(method).MinArgs == 0) {
            emitCall(method, 0);
            return;
        }
        emitOp(TScriptOp::Name, 1, addName(tok.Text));
    }

    // Compiles the arguments in order and then the call. The built-in IIF gets jumps instead, so
    // just one of its values is evaluated. IIF(a, 1, 2) becomes 0 Name, 1 JumpIfFalse to 4, 2
    // Const, 3 Jump to 5, 4 Const.
    void parseCall(const TToken& name)
    {
        TNest nest(*this);
        const int method = FScript.FindMethodIndex(name.Text);
        if (method < 0)
            throw EScriptError(QStringLiteral("未知的函数: %1").arg(name.Text));
        take(false); // "("
        const bool lazyChoice = FScript.MethodAt(method).Name == QLatin1String("IIF")
            && FScript.MethodAt(method).Category == QStringView(u"基本");
        int argc = 0;
        int32_t jumpIfFalse = -1, jumpOver = -1;
        const int depthBefore = FDepth;
        // Passes true because the first argument may begin with a bracketed name such as <x>.
        if (!isSymbol(true, ")")) {
            for (;;) {
                if (lazyChoice && argc == 1) {
                    // The target is not known yet, so the position is kept and its A is filled in
                    // when the third argument starts.
                    jumpIfFalse = int32_t(FProgram.Code.size());
                    emitOp(TScriptOp::JumpIfFalse, -1);
                } else if (lazyChoice && argc == 2 && jumpIfFalse >= 0) {
                    jumpOver = int32_t(FProgram.Code.size());
                    emitOp(TScriptOp::Jump, 0);
                    FProgram.Code[size_t(jumpIfFalse)].A = int32_t(FProgram.Code.size());
                    // At run time the second value is not on the stack when the third is
                    // evaluated. Without this reset the depth would count both and stay one too
                    // high.
                    FDepth = depthBefore;
                }
                parseExpression();
                ++argc;
                if (!isSymbol(false, ","))
                    break;
                take(false);
            }
        }
        expectSymbol(false, ")");
        if (lazyChoice) {
            // Must come before the line below, as jumpOver is still -1 with fewer than three
            // arguments.
            if (argc != 3)
                argumentCountError(method);
            FProgram.Code[size_t(jumpOver)].A = int32_t(FProgram.Code.size());
            return;
        }
        emitCall(method, argc);
    }

    [[noreturn]] void argumentCountError(int method) const
    {
        throw EScriptError(QStringLiteral("函数 %1 的参数个数不正确").arg(FScript.MethodAt(method).Name));
    }

    // The call with the declared defaults of the missing arguments pushed as constants.
    void emitCall(int method, int argc)
    {
        const TScriptMethodInfo& info = FScript.MethodAt(method);
        const int declared = int(info.ParamNames.size());
        // Checks the count before constants are added, so Defaults is read only from MinArgs
        // onward.
        if (argc < info.MinArgs || argc > declared)
            argumentCountError(method);
        for (int i = argc; i < declared; ++i)
            emitConst(info.Defaults[size_t(i)]);
        // The method finds a value for each declared parameter, given or default. Three arguments
        // replaced by one result change the depth by -2.
        emitOp(TScriptOp::Call, 1 - declared, method, declared);
    }

    const TScriptContext& FScript;
    const QString& FText;
    const QStringList& FLocals;
    TScriptProgram FProgram;
    // The next unread character, which lies behind the held token when FHaveToken is set.
    qsizetype FPos = 0;
    TToken FToken;
    bool FHaveToken = false;
    int FNesting = 0;
    // The stack depth at run time after the code emitted so far; its peak goes to MaxStack.
    int FDepth = 0;
};

} // namespace

TScriptProgram CompileScript(const TScriptContext& script, const QString& expr, const QStringList& localNames)
{
    // The compiler object lives for this call alone, so the references it keeps to the arguments
    // stay valid throughout.
    return TScriptCompiler(script, expr, localNames).Run();
}
