// Regular expressions of the program, through PCRE2 (UTF-16): one compiled pattern matched
// against the whole text or searched in it, every match bounded by a step and a depth limit so
// that a pattern that would backtrack without end stops early and answers "no match".
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>

class TRegExpr {
public:
    // Backtracking steps and nesting depth one match may take.
    static constexpr uint32_t kMatchLimit = 20000;
    static constexpr uint32_t kDepthLimit = 20000;

    enum class TResult { Matched, NoMatch, LimitReached, BadPattern };

    // Compiles `pattern` (UTF mode; `caseless` ignores case). A pattern that does not compile
    // gives an object that matches nothing (see ErrorText).
    explicit TRegExpr(const QString& pattern, bool caseless = false);
    ~TRegExpr();
    TRegExpr(TRegExpr&&) noexcept;
    TRegExpr& operator=(TRegExpr&&) noexcept;
    TRegExpr(const TRegExpr&) = delete;
    TRegExpr& operator=(const TRegExpr&) = delete;

    const QString& Pattern() const { return FPattern; }
    bool Caseless() const { return FCaseless; }
    bool IsValid() const;
    // PCRE2's message and the position of the fault for a pattern that did not compile; empty
    // for a valid one.
    const QString& ErrorText() const { return FErrorText; }

    // Whether the whole text matches (anchored at both ends).
    TResult MatchWhole(QStringView text);
    // Whether the pattern matches somewhere in the text.
    TResult Search(QStringView text);
    bool IsWholeMatch(QStringView text) { return MatchWhole(text) == TResult::Matched; }
    bool Contains(QStringView text) { return Search(text) == TResult::Matched; }

private:
    TResult Run(QStringView text, uint32_t options);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl; // the compiled pattern with its match data and limits
    QString FPattern;
    bool FCaseless = false;
    QString FErrorText;
};

// The whole-text test: whether all of `text` matches `pattern` (case-sensitive). A pattern that
// does not compile, or a match that runs into the limits, answers false. The pattern last asked
// for stays compiled, one per thread, so a caller that tests many texts against one pattern
// compiles it once.
bool IsRegExprMatch(QStringView text, const QString& pattern);
