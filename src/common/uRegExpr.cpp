// The PCRE2 wrapper: compile once, match with the step and depth limits, and the per-thread cache
// of the whole-text test.
#include "uRegExpr.h"

// Wraps one compiled PCRE2 pattern with its match data and limits, for 16-bit code units; the
// macro must be set before pcre2.h is included. The constructor compiles the pattern and on
// failure leaves an error text instead. Both matching methods go through Run, which turns PCRE2's
// return code into a TResult and answers BadPattern when nothing was compiled. IsRegExprMatch
// keeps one such object per thread, since a match writes into the object's match data.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

// The PCRE2 free functions accept null, so a partly built object can be destroyed.
struct TRegExpr::TImpl {
    pcre2_code* Code = nullptr;
    pcre2_match_data* Match = nullptr;
    pcre2_match_context* Context = nullptr;

    ~TImpl()
    {
        pcre2_match_context_free(Context);
        pcre2_match_data_free(Match);
        pcre2_code_free(Code);
    }
};

TRegExpr::TRegExpr(const QString& pattern, bool caseless)
    : FImpl(std::make_unique<TImpl>())
    , FPattern(pattern)
    , FCaseless(caseless)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    FImpl->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
        PCRE2_UTF | (caseless ? PCRE2_CASELESS : 0), &error, &offset, nullptr);
    if (!FImpl->Code) {
        PCRE2_UCHAR message[256] = {};
        pcre2_get_error_message(error, message, sizeof message / sizeof message[0]);
        FErrorText = QStringLiteral("%1 (%2)")
                         .arg(QString::fromUtf16(reinterpret_cast<const char16_t*>(message)))
                         .arg(qulonglong(offset));
        return;
    }
    FImpl->Match = pcre2_match_data_create_from_pattern(FImpl->Code, nullptr);
    FImpl->Context = pcre2_match_context_create(nullptr);
    if (!FImpl->Match || !FImpl->Context) {
        FErrorText = QStringLiteral("out of memory");
        pcre2_code_free(FImpl->Code);
        // Nulled so that IsValid answers false and the destructor does not free the code again.
        FImpl->Code = nullptr;
        return;
    }
    pcre2_set_match_limit(FImpl->Context, kMatchLimit);
    pcre2_set_depth_limit(FImpl->Context, kDepthLimit);
}

// Defaulted here because unique_ptr needs the complete TImpl to destroy it.
TRegExpr::~TRegExpr() = default;
TRegExpr::TRegExpr(TRegExpr&&) noexcept = default;
TRegExpr& TRegExpr::operator=(TRegExpr&&) noexcept = default;

bool TRegExpr::IsValid() const
{
    // FImpl is null after a move.
    return FImpl && FImpl->Code;
}

TRegExpr::TResult TRegExpr::MatchWhole(QStringView text)
{
    // With both anchors "a|ab" still matches "ab": the end anchor makes PCRE2 try the second
    // alternative.
    return Run(text, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

TRegExpr::TResult TRegExpr::Search(QStringView text)
{
    return Run(text, 0);
}

TRegExpr::TResult TRegExpr::Run(QStringView text, uint32_t options)
{
    if (!IsValid())
        return TResult::BadPattern;
    // An empty view may carry no data pointer; PCRE2 wants one even for no characters.
    static const char16_t kEmpty[1] = {0};
    const auto* subject = text.isNull() ? kEmpty : reinterpret_cast<const char16_t*>(text.utf16());
    const int rc = pcre2_match(FImpl->Code, reinterpret_cast<PCRE2_SPTR>(subject), PCRE2_SIZE(text.size()), 0,
        options, FImpl->Match, FImpl->Context);
    if (rc >= 0)
        return TResult::Matched;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
        return TResult::LimitReached;
    // Other errors, such as malformed UTF-16 in the text, count as no match.
    return TResult::NoMatch;
}

bool IsRegExprMatch(QStringView text, const QString& pattern)
{
    thread_local std::unique_ptr<TRegExpr> cached;
    if (!cached || cached->Pattern() != pattern || cached->Caseless())
        cached = std::make_unique<TRegExpr>(pattern);
    return cached->IsWholeMatch(text);
}
