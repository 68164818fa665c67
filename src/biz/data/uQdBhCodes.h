// Bill codes over the project's sequence store: drawing a code under a prefix, the temporary
// (supplementary) code of a specialty, releasing a code's number, and the relative codes of
// road-works bill files (-1, -2 … or -a, -b …).
#pragma once

#include "uAllMark.h"

#include <QString>

class IQdSeq;
class TFileDataHandler;
class TSFRowItem;

namespace qd_bh {

// `n` written with `digits` digits, zero-padded; a longer text keeps its rightmost digits.
QString PadNo(int n, int digits);

// The 2-digit prefix of a specialty's supplementary codes; empty for a kind without one.
QString KindPrefix(TDeGljKind kind);

// Draws the next code under the prefix in `bh`: `bh` becomes the (possibly replaced) prefix and
// the number in 3 digits, or in 6 in a water-works tender file when the given prefix had 3
// characters. False, `bh` unchanged, when the store has no number left.
bool NextQdBh(IQdSeq& seq, QString& bh, bool slQdZtb);

// The temporary code of a specialty (the first is "01B001" for dgkTj); `origBh` becomes the
// prefix drawn under. Empty for a kind without a prefix or when nothing is left.
QString TempQdBhOfKind(IQdSeq& seq, TDeGljKind kind, QString& origBh);
// The same; when the kind gives no code, the specialties are tried from the last (水利) back to
// the first (土建).
QString TempQdBh(IQdSeq& seq, TDeGljKind kind, QString& origBh);

// The prefix and number a code was drawn as: 12-digit national and "沪" local codes and
// supplementary codes give their last 3 digits; water-works codes ("SLA"/"SLB" and 6 digits)
// give their 3 letters and the 6-digit number. False for any other text.
bool SplitReleasable(const QString& bh, QString& prefix, int& number);
// Gives the code's number back to the store; false when nothing was released.
bool ClearBhSeq(IQdSeq& seq, const QString& bh);

// The relative index of the k-th (0-based) bill of a road-works division: digits give k + 1,
// letters "a" … "z", then "aa" … "az", "ba" … (the letter of k div 26 before that of k mod 26).
QString GlIndex(int k, bool letters);
// The new road-works code of the k-th bill whose trimmed code is `bh` below a parent showing
// `parentShowBh`: a code with "-" past its start keeps everything up to its last "-"; otherwise
// "-" and letters when the parent's shown code ends with a digit, digits when it does not.
QString GlQdBh(const QString& bh, const QString& parentShowBh, int k);

// Road-works renumbering below `root`: every non-blank bill with a code or a name, found through
// single projects, unit projects, division-items roots and divisions, gets the relative code of
// its place among the bill children of its parent (only written when it differs). Answers the
// number of bills visited.
int RebuildGlQdBh(TFileDataHandler& fd, TSFRowItem* root);

} // namespace qd_bh
