// One vocabulary for arrays and string lists: searching, filtering and summing with callbacks,
// delimited texts read as lists, name matching by similarity, and numbers written inside text.
// Everything is a stateless function (or a static method) and may be called from any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <functional>
#include <type_traits>

// A random-access sequence of T read by index: QList<T>, std::vector<T>, std::span<const T>.
template <typename C, typename T>
concept TItemsOf = requires(const C& c, qsizetype i)
{
    {
        c.size()
        } -> std::convertible_to<qsizetype>;
    requires std::same_as<std::remove_cvref_t<decltype(c[i])>, T>;
};

// A matcher takes either a position (0 to n-1) or an item; exactly one of the two, so the
// operations below know which to pass. A generic lambda that accepts both is refused.
template <typename F, typename T>
concept TMatcherOf = std::predicate<F&, qsizetype>
!= std::predicate<F&, const T&>;

// A value callback for Sum, over positions or over items (exactly one of the two).
template <typename F, typename T>
concept TValueCallbackOf
    = (std::is_invocable_r_v<double, F&, qsizetype> != std::is_invocable_r_v<double, F&, const T&>);

// Static operations over sequences of T. Equality is T's operator== (code units for strings,
// identity for pointers, ordinal for enumerations); the "empty value" that the item-finding
// operations return when nothing is found is T{} (empty string, null pointer, ordinal 0).
// The count of a sequence is read once at the start; a callback that shrinks the sequence
// under the walk ends the walk early instead of reading past the end.
template <typename T> class TArrayUtils {
public:
    TArrayUtils() = delete;

    // True when some item equals `value`.
    template <TItemsOf<T> C> static bool Contains(const C& items, const T& value)
    {
        return IndexOf(items, value) >= 0;
    }

    // True when at least one of `values` is among `items` (values tested in order).
    template <TItemsOf<T> C, TItemsOf<T> V> static bool Contains(const C& items, const V& values)
    {
        return Find(values, [&items](const T& value) { return IndexOf(items, value) >= 0; }) >= 0;
    }

    // Index of the first item equal to `value`, -1 when none.
    template <TItemsOf<T> C> static qsizetype IndexOf(const C& items, const T& value)
    {
        return Find(items, [&value](const T& item) { return item == value; });
    }

    // A new list of the same length: each item copied, passed to `handler` (which may change
    // it through the reference) and stored as the handler left it.
    template <TItemsOf<T> C, std::invocable<T&> H> static QList<T> HandleItems(const C& items, H handler)
    {
        QList<T> out;
        const qsizetype n = qsizetype(items.size());
        out.reserve(n);
        for (qsizetype i = 0; i < n && i < qsizetype(items.size()); ++i) {
            T item = items[i];
            handler(item);
            out.append(std::move(item));
        }
        return out;
    }

    // First index the matcher accepts, -1 when none. An index matcher never reads the items.
    template <TItemsOf<T> C, TMatcherOf<T> F> static qsizetype Find(const C& items, F matcher)
    {
        const qsizetype n = qsizetype(items.size());
        for (qsizetype i = 0; i < n && i < qsizetype(items.size()); ++i) {
            if (accepts(items, i, matcher))
                return i;
        }
        return -1;
    }

    // The item at Find's index, T{} when none.
    template <TItemsOf<T> C, TMatcherOf<T> F> static T FindItem(const C& items, F matcher)
    {
        return itemAt(items, Find(items, std::move(matcher)));
    }

    // Like Find, walking from the last index down to 0.
    template <TItemsOf<T> C, TMatcherOf<T> F> static qsizetype ReFind(const C& items, F matcher)
    {
        for (qsizetype i = qsizetype(items.size()) - 1; i >= 0; --i) {
            if (i < qsizetype(items.size()) && accepts(items, i, matcher))
                return i;
        }
        return -1;
    }

    // The item at ReFind's index, T{} when none.
    template <TItemsOf<T> C, TMatcherOf<T> F> static T ReFindItem(const C& items, F matcher)
    {
        return itemAt(items, ReFind(items, std::move(matcher)));
    }

    // The accepted items, in order.
    template <TItemsOf<T> C, TMatcherOf<T> F> static QList<T> Filter(const C& items, F matcher)
    {
        QList<T> out;
        const qsizetype n = qsizetype(items.size());
        for (qsizetype i = 0; i < n && i < qsizetype(items.size()); ++i) {
            if (accepts(items, i, matcher))
                out.append(items[i]);
        }
        return out;
    }

    // Number of accepted indices or items.
    template <TItemsOf<T> C, TMatcherOf<T> F> static qsizetype Count(const C& items, F matcher)
    {
        qsizetype count = 0;
        const qsizetype n = qsizetype(items.size());
        for (qsizetype i = 0; i < n && i < qsizetype(items.size()); ++i) {
            if (accepts(items, i, matcher))
                ++count;
        }
        return count;
    }

    // Sum of the callback's values, accumulated as double from 0.
    template <TItemsOf<T> C, TValueCallbackOf<T> F> static double Sum(const C& items, F value)
    {
        double sum = 0;
        const qsizetype n = qsizetype(items.size());
        for (qsizetype i = 0; i < n && i < qsizetype(items.size()); ++i) {
            if constexpr (std::is_invocable_r_v<double, F&, const T&>)
                sum += value(items[i]);
            else
                sum += value(i);
        }
        return sum;
    }

    // Calls `proc` for each item in order.
    template <TItemsOf<T> C, std::invocable<const T&> P> static void ForEach(const C& items, P proc)
    {
        const qsizetype n = qsizetype(items.size());
        for (qsizetype i = 0; i < n && i < qsizetype(items.size()); ++i)
            proc(items[i]);
    }

private:
    template <typename C, typename F> static bool accepts(const C& items, qsizetype i, F& matcher)
    {
        if constexpr (std::predicate<F&, const T&>)
            return matcher(items[i]);
        else
            return matcher(i);
    }

    template <typename C> static T itemAt(const C& items, qsizetype i) { return i >= 0 ? T(items[i]) : T {}; }
};

// String arrays, string lists and delimited texts.
//
// A delimited text is read strictly: only the delimiter separates items (spaces belong to
// them); an item that begins with '"' runs to the matching closing quote, may hold the
// delimiter, and loses its quotes ("" inside stands for one quote); text between the
// closing quote and the next delimiter stays in the item; an unclosed quote runs to the end.
// With the delimiter QChar(0) the items are the lines (CR, LF or CR LF). Empty items are
// dropped.
class TStrArrayUtils : public TArrayUtils<QString> {
public:
    using TArrayUtils<QString>::IndexOf;
    // Receives an item by reference and may replace it; an empty function means no handler.
    using TItemHandler = std::function<void(QString&)>;

    // Split characters of the similarity refinement, in the order they are tried.
    static const QString SimilaritySplits;

    // Appends every non-empty item of `AItems` to `ADestList`, in order.
    static void Fill(QStringList& ADestList, const QStringList& AItems);
    // The same for the items from `AFirst` to `ALast`, both clipped to the array.
    static void Fill(QStringList& ADestList, const QStringList& AItems, qsizetype AFirst, qsizetype ALast);
    // Appends the non-empty items of the delimited text.
    static void Fill(QStringList& ADestList, QStringView ASrcText, QChar ADelimiter);

    // Position of `AItem` among the items of the text, ignoring case; -1 when absent.
    static qsizetype IndexOf(QStringView ASrcText, QChar ADelimiter, QStringView AItem);
    // The first (last) item, or `ASrcText` itself when the text has no item.
    static QString FirstItemOf(const QString& ASrcText, QChar ADelimiter);
    static QString LastItemOf(const QString& ASrcText, QChar ADelimiter);
    // True and the item when `AIndex` is below the number of items; false otherwise with
    // `AItemValue` unchanged. A negative index throws Exception ("List index out of bounds").
    static bool TryGetItem(QStringView ASrcText, QChar ADelimiter, qsizetype AIndex, QString& AItemValue);
    // The item, or `ADefValue` where TryGetItem answers false (also throws on a negative index).
    static QString GetItemDef(
        QStringView ASrcText, QChar ADelimiter, qsizetype AIndex, const QString& ADefValue);

    // `AItems` in the list's standard delimited form (items separated by the delimiter and
    // by white space, an item holding white space, '"' or the delimiter written in quotes)
    // with `AItem` added at the end unless already present (ignoring case). An empty `AItem`
    // is not added.
    static QString AddItem(const QString& AItems, const QString& AItem, QChar ADelimiter);
    // The pieces of `AText` between `AOldDelimiter`s (empty pieces kept, an empty last piece
    // dropped), joined with `ANewDelimiter` as Join does.
    static QString ReJoin(QStringView AText, QChar AOldDelimiter, QChar ANewDelimiter);

    // The arrays one after the other.
    static QStringList Join(const QList<QStringList>& AArrays);
    // The items from `AFirst` to `ALast` (clipped to the array; empty text when ALast < AFirst)
    // joined: leading empty items leave no trace, later ones leave a doubled delimiter, and
    // delimiters at the end of the result are removed. `AHandler`, when given, rewrites each
    // item first.
    static QString Join(const QStringList& AItems, QChar ADelimiter, qsizetype AFirst, qsizetype ALast,
        const TItemHandler& AHandler = {});
    // All items joined the same way; trailing delimiters are removed only for a delimiter of
    // one character.
    static QString Join(
        const QStringList& AItems, const QString& ADelimiter, const TItemHandler& AHandler = {});

    // True when every item that is not blank converts to a 32-bit integer / a number / a
    // Boolean (a number, true when not 0, or "True" / "False" in any letter case). Numbers
    // are read locale-independently; an empty array gives true.
    static bool IsAllInt(const QStringList& AItems);
    static bool IsAllNumber(const QStringList& AItems);
    static bool IsAllBoolean(const QStringList& AItems);

    // Similarity of two items. 0 when either is empty. The first score s is TextSimilarity
    // (raw when `AIgnoreCase`, normalised otherwise); s is returned when it is 0 or at least
    // 99. Otherwise each character of `ASplits` that occurs in one item only is removed from
    // that item; when something was removed and t = Sim(refined items, AIgnoreCase) beats s,
    // the result is s + s * (t - s) / 100 (s = 50, t = 80 give 65); else s.
    static double GetSimilarity(
        const QString& AItem1, const QString& AItem2, bool AIgnoreCase, QStringView ASplits);
    // Similarity of two lists: the mean of every item's GetAvgSimilarity against the other
    // list, over the items of both; 0 when either list is empty.
    static double GetSimilarity(const QStringList& AItems1, const QStringList& AItems2, bool AIgnoreCase);
    // Mean GetSimilarity of the list's items against `AItem` (SimilaritySplits); 0 for an empty list.
    static double GetAvgSimilarity(const QStringList& AItems, const QString& AItem, bool AIgnoreCase);

    // Index of the item most like `AText`, -1 when no item beats `ABest` (which is read and
    // raised to the best item's score). An item's score is GetSimilarity (SimilaritySplits),
    // times 1.1 when the item contains `AText` (case-sensitive), so it may exceed 100. On an
    // equal score the longer item wins; on equal length too, the item whose first half
    // (length div 2) scores strictly higher against `AText` wins; otherwise the earlier stays.
    // With ABest 0 the first non-empty item is taken even when it scores 0.
    static qsizetype IndexOfMaxSimilarity(
        const QStringList& AItems, const QString& AText, double& ABest, bool AIgnoreCase);
    static qsizetype IndexOfMaxSimilarity(const QStringList& AItems, const QString& AText, bool AIgnoreCase);
};

// The text with the words "以内" and "以外" and then the characters space ~ \ 、 ( ) （ ） 内 外
// removed; every other character stays, in order.
QString NormalizeSimText(QStringView AText);
// Sim(A, B, ignoring case), both texts normalised first unless `ARaw`.
double TextSimilarity(QStringView A, QStringView B, bool ARaw);
// True when TextSimilarity (normalised) reaches `AThreshold`, or else when every character of
// the shorter text (of A on equal lengths) occurs somewhere in the other.
bool IsSimilarText(QStringView A, QStringView B, double AThreshold);
// Order of A and B by likeness to `ARef`: negative when A comes first, positive when B does,
// 0 when equal. Decided by the first rule that tells them apart: the same text; the higher
// normalised TextSimilarity to `ARef`; the higher raw one; the longer text; at the positions
// (within `ARef`'s length) where A and B differ, the first one at which exactly one of them
// has `ARef`'s character; unless `ANoFinalCompare`, the text greater by code units first.
// It is a strict weak order, so it may drive a sort.
int CompareBySimilarity(QStringView A, QStringView B, QStringView ARef, bool ANoFinalCompare);
// TStrArrayUtils::IndexOfMaxSimilarity over the list, in list order.
qsizetype IndexOfMaxSimilarityOf(
    const QStringList& AStrings, const QString& AText, double& ABest, bool AIgnoreCase);
// The same starting from a best score of 0; the score is not returned.
qsizetype IndexOfMaxSimilarityIn(const QStringList& AStrings, const QString& AText, bool AIgnoreCase);

// Numbers written in text. Digits are '0' to '9' only.

// Moves digits from the end of `AText` to the front of `ADigits` while `ADigits` is shorter
// than 9 characters (what it held counts); true when at least one moved.
bool SplitTrailingDigits(QString& AText, QString& ADigits);
// The number at the end of the text ("x12" -> "12"), empty when there is none. With
// `AAllowDecimal` a point and integer digits in front of the trailing digits join it ("1.5").
QString GetTrailingNumber(QStringView AText, bool AAllowDecimal);
// The numbers written just in front of each "%", left to right ("A 5% B 10%" -> 5, 10). With
// `AOnlyStarred` only numbers written after a "*" count ("2*3%" -> 3).
QList<double> ExtractPercentValues(QStringView AText, bool AOnlyStarred);
// Smallest and largest number in front of a "%" ("3%~5%" -> 3, 5); false when none was read.
// A "%" at the very start ends the scan. `ASmallest` and `ALargest` are written only on true.
bool GetPercentRange(QStringView AText, double& ASmallest, double& ALargest);
// Receives a candidate code; true when it is already taken. It must be true for finitely
// many codes.
using TSerialExistsCheck = std::function<bool(const QString&)>;
// The code after `AText`: the number after the last "#" (else "号") that ends a piece, else
// the trailing digits, plus 1, padded with "0" to `AWidth` (0: the width found); `AStart`
// when the text holds no number. The text around the number is kept as it is. While
// `AExists` is given and answers true, the number goes on by 1.
QString GetNextSerialText(const QString& AText, const TSerialExistsCheck& AExists, int AWidth, int AStart);
// Splits the leading amount off a unit text ("100m3" -> 100, "m3"; "0m" -> 1, "m"). With
// `AAllowMultiplier` a leading 十/百/千/万 multiplies it ("10百m" -> 1000, "m"). False when
// nothing was split; a text shorter than 2 characters changes nothing. `AAmount` is set to 0
// first otherwise. An amount beyond 32 bits throws Exception; nothing is changed then.
bool SplitUnitAmount(QString& AUnit, int& AAmount, bool AAllowMultiplier);
// SplitUnitAmount on a copy: `AUnit` is not changed.
bool GetUnitAmount(const QString& AUnit, int& AAmount, bool AAllowMultiplier);
