// Name matching by text similarity: normalisation, the similarity order and the best-match
// search over candidates; the score itself is platform::Sim. See uListHelpers.h.
#include "uListHelpers.h"

#include "uTextSimilarity.h"

#include <algorithm>

namespace {

const QString kRemovedSimChars = QStringLiteral(" ~\\\u3001()\uFF08\uFF09\u5185\u5916");

int compareScores(double a, double b)
{
    // The higher score comes first, so 80 against 60 gives -1.
    return a > b ? -1 : (a < b ? 1 : 0);
}

// Rule 5 of the similarity order: the first position, within the reference, where A and B
// differ and exactly one of them has the reference's character decides.
int compareByReferenceChars(QStringView a, QStringView b, QStringView ref)
{
    const qsizetype n = std::min({a.size(), b.size(), ref.size()});
    for (qsizetype i = 0; i < n; ++i) {
        // Positions where neither text matches the reference are passed over as well. With
        // reference "abc", "abx" goes before "ayc": position 1 decides and the later match of
        // "ayc" is not looked at.
        if (a[i] == b[i])
            continue;
        if (a[i] == ref[i])
            return -1;
        if (b[i] == ref[i])
            return 1;
    }
    return 0;
}

} // namespace

QString NormalizeSimText(QStringView AText)
{
    QString out = AText.toString();
    // The two words must go before the single characters. If 内 and 外 were removed first, the words
    // would no longer be found and their 以 would stay behind.
    out.remove(QStringLiteral("以内"));
    out.remove(QStringLiteral("以外"));
    out.removeIf([](QChar c) { return kRemovedSimChars.contains(c); });
    return out;
}

double TextSimilarity(QStringView A, QStringView B, bool ARaw)
{
    if (ARaw)
        return platform::Sim(A, B, true);
    // Case is ignored in both branches; ARaw only decides whether the texts are normalised.
    return platform::Sim(NormalizeSimText(A), NormalizeSimText(B), true);
}

bool IsSimilarText(QStringView A, QStringView B, double AThreshold)
{
    if (TextSimilarity(A, B, false) >= AThreshold)
        return true;
    const QStringView tested = B.size() < A.size() ? B : A;
    const QStringView other = B.size() < A.size() ? A : B;
    // This second test uses the texts as written, with case, and does not count repetitions: "aa"
    // passes against "abc". An empty shorter text always passes.
    return std::all_of(tested.begin(), tested.end(), [other](QChar c) { return other.contains(c); });
}

int CompareBySimilarity(QStringView A, QStringView B, QStringView ARef, bool ANoFinalCompare)
{
    if (A == B)
        return 0;
    // A result of 0 means the rule could not decide, and control falls to the next one. The raw
    // scores below can still separate texts that become equal through normalisation.
    if (int c = compareScores(TextSimilarity(A, ARef, false), TextSimilarity(B, ARef, false)))
        return c;
    if (int c = compareScores(TextSimilarity(A, ARef, true), TextSimilarity(B, ARef, true)))
        return c;
    if (A.size() != B.size())
        return A.size() > B.size() ? -1 : 1;
    if (int c = compareByReferenceChars(A, B, ARef))
        return c;
    // Here 0 can be returned for different texts, so a sort that must keep their given order has
    // to be stable.
    if (ANoFinalCompare)
        return 0;
    // The texts are known to differ at this point, so the comparison cannot be 0 and two outcomes
    // are enough.
    return A.compare(B) > 0 ? -1 : 1;
}

double TStrArrayUtils::GetSimilarity(
    const QString& AItem1, const QString& AItem2, bool AIgnoreCase, QStringView ASplits)
{
    if (AItem1.isEmpty() || AItem2.isEmpty())
        return 0;
    const double s = TextSimilarity(AItem1, AItem2, AIgnoreCase);
    // With s = 0 the formula at the end would give 0 anyway, and from 99 up the refinement is
    // skipped.
    if (s == 0 || s >= 99)
        return s;
    QString first = AItem1;
    QString second = AItem2;
    bool removed = false;
    for (QChar c : ASplits) {
        const bool inFirst = first.contains(c);
        const bool inSecond = second.contains(c);
        // A split character found in both items, or in neither, stays. For "A-1" and "A1" the
        // hyphen is removed from the first, leaving equal texts.
        if (inFirst != inSecond) {
            (inFirst ? first : second).remove(c);
            removed = true;
        }
    }
    if (!removed)
        return s;
    const double t = platform::Sim(first, second, AIgnoreCase);
    // The gain is scaled by s, so a weak first score profits little: s = 80, t = 100 gives 96,
    // while s = 20, t = 100 gives 36.
    return t > s ? s + s * (t - s) / 100 : s;
}

double TStrArrayUtils::GetAvgSimilarity(const QStringList& AItems, const QString& AItem, bool AIgnoreCase)
{
    // This guards the division below against an empty list.
    if (AItems.isEmpty())
        return 0;
    const double sum = Sum(AItems,
        [&](const QString& item) { return GetSimilarity(item, AItem, AIgnoreCase, SimilaritySplits); });
    return sum / double(AItems.size());
}

double TStrArrayUtils::GetSimilarity(const QStringList& AItems1, const QStringList& AItems2, bool AIgnoreCase)
{
    if (AItems1.isEmpty() || AItems2.isEmpty())
        return 0;
    // Each item of either list contributes one average, so the divisor is the sum of both sizes.
    // Averages of 75 for a single item and of 60 and 90 for two others give 225 / 3 = 75.
    const double sum = Sum(AItems1, [&](const QString& item) {
        return GetAvgSimilarity(AItems2, item, AIgnoreCase);
    }) + Sum(AItems2, [&](const QString& item) { return GetAvgSimilarity(AItems1, item, AIgnoreCase); });
    return sum / double(AItems1.size() + AItems2.size());
}

qsizetype TStrArrayUtils::IndexOfMaxSimilarity(
    const QStringList& AItems, const QString& AText, double& ABest, bool AIgnoreCase)
{
    auto scoreOf
        = [&](const QString& item) { return GetSimilarity(item, AText, AIgnoreCase, SimilaritySplits); };
    auto halfScoreOf = [&](const QString& item) { return scoreOf(item.left(item.size() / 2)); };
    qsizetype result = -1;
    // The empty start value matters on a tie: a non-empty item whose score merely equals the
    // incoming ABest is longer than this and is taken.
    QString bestItem;
    double bestHalfScore = 0;
    // The half score of the best item is computed only when a tie on equal length needs it, then
    // kept until the best item changes.
    bool bestHalfKnown = false;
    for (qsizetype i = 0; i < AItems.size(); ++i) {
        const QString& item = AItems[i];
        double score = scoreOf(item);
        // The bonus is applied before the comparison, so 95 becomes about 104.5 and beats an exact
        // score of 100 without it. An empty AText is contained in every item, but its score of 0
        // stays 0.
        if (item.contains(AText))
            score *= 1.1;
        bool take = score > ABest;
        if (!take && score == ABest) {
            if (item.size() != bestItem.size()) {
                take = item.size() > bestItem.size();
            } else {
                if (!bestHalfKnown) {
                    bestHalfScore = halfScoreOf(bestItem);
                    bestHalfKnown = true;
                }
                take = halfScoreOf(item) > bestHalfScore;
            }
        }
        if (take) {
            ABest = score;
            bestItem = item;
            // The stored half score belongs to the previous best item and must not be used for the
            // new one.
            bestHalfKnown = false;
            result = i;
        }
    }
    return result;
}

qsizetype TStrArrayUtils::IndexOfMaxSimilarity(
    const QStringList& AItems, const QString& AText, bool AIgnoreCase)
{
    // Starting from 0, an empty AText scores 0 everywhere, so the length rule picks the longest
    // item, and the earliest of equally long ones.
    double best = 0;
    return IndexOfMaxSimilarity(AItems, AText, best, AIgnoreCase);
}

qsizetype IndexOfMaxSimilarityOf(
    const QStringList& AStrings, const QString& AText, double& ABest, bool AIgnoreCase)
{
    return TStrArrayUtils::IndexOfMaxSimilarity(AStrings, AText, ABest, AIgnoreCase);
}

qsizetype IndexOfMaxSimilarityIn(const QStringList& AStrings, const QString& AText, bool AIgnoreCase)
{
    return TStrArrayUtils::IndexOfMaxSimilarity(AStrings, AText, AIgnoreCase);
}
