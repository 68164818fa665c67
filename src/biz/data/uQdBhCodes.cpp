/*
 * Builds, splits and renumbers bill codes. Drawn codes take their number from a sequence store,
 * which may replace the prefix it is asked for and answers 0 when it has none left;
 * SplitReleasable undoes that composition so that ClearBhSeq can hand the number back. Road-works
 * codes use no store: RebuildGlQdBh first collects the bills, then derives each code from the
 * bill's place under its parent and the parent's shown code.
 */
#include "uQdBhCodes.h"

#include "uFileData.h"
#include "uFileDatahandle.h"
#include "uIntf_FileDataImps.h"
#include "uRegExpr.h"
#include "uSFDataSet.h"

#include <QList>
#include <array>
#include <utility>

namespace {

// The specialties with supplementary codes, in the order they are searched.
constexpr std::array<std::pair<TDeGljKind, const char16_t*>, 12> QdBhKindPrefixes = {{
    {dgkTj, u"01"},
    {dgkFg, u"02"},
    {dgkAz, u"03"},
    {dgkSz, u"04"},
    {dgkYl, u"05"},
    {dgkKs, u"06"},
    {dgkGzw, u"07"},
    {dgkGd, u"08"},
    {dgkBp, u"09"},
    {dgkFx, u""},
    {dgkRf, u""},
    {dgkSl, u"50"},
}};

// The bills renumbered by the road-works rule, in walk order.
void CollectGlQdRows(TFileDataHandler& fd, TSFRowItem* parent, QList<TSFRowItem*>& bills)
{
    const file_schema::TQdFields& q = fd.Fields().Qd;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* row = parent->GetChildren(i);
        if (!row)
            continue;
        switch (TdmlFileData::RowToFileType(row)) {
        case fotQd:
            if (!row->RowState().Has(rsBlank)
                && (!row->GetPropAsString(q.Bh).isEmpty() || !row->GetPropAsString(q.Mc).isEmpty()))
                bills << row;
            break;
        case fotDxGc:
        case fotDwGc:
        case fotFbFx:
        case fotFb:
            CollectGlQdRows(fd, row, bills);
            break;
        default:
            break;
        }
    }
}

} // namespace

QString qd_bh::PadNo(int n, int digits)
{
    // For 3 digits, 7 becomes "007" and 1234 becomes "234".
    const QString text = QString::number(n).rightJustified(digits, u'0');
    return text.right(digits);
}

QString qd_bh::KindPrefix(TDeGljKind kind)
{
    for (const auto& [k, prefix] : QdBhKindPrefixes)
        if (k == kind)
            return QString::fromUtf16(prefix);
    return {};
}

bool qd_bh::NextQdBh(IQdSeq& seq, QString& bh, bool slQdZtb)
{
    // The store works on a copy, so `bh` is still the caller's text if the draw fails.
    QString prefix = bh;
    QString dw;
    const int n = seq.GetNextSeq(prefix, dw);
    if (n == 0)
        return false;
    // The width follows the size of the given prefix, since `bh` is read before it is assigned. In
    // a tender file "SLA" with number 12 gives "SLA000012" if the store keeps the prefix.
    bh = prefix + PadNo(n, slQdZtb && bh.size() == 3 ? 6 : 3);
    return true;
}

QString qd_bh::TempQdBhOfKind(IQdSeq& seq, TDeGljKind kind, QString& origBh)
{
    QString prefix = KindPrefix(kind);
    if (prefix.isEmpty())
        return {};
    QString dw;
    const int n = seq.GetNextSeq(prefix, dw);
    if (n == 0)
        return {};
    // This is the prefix as the store left it, which can differ from the one of KindPrefix; on
    // failure `origBh` is not touched.
    origBh = prefix;
    return prefix + PadNo(n, 3);
}

QString qd_bh::TempQdBh(IQdSeq& seq, TDeGljKind kind, QString& origBh)
{
    QString code = TempQdBhOfKind(seq, kind, origBh);
    for (auto at = QdBhKindPrefixes.rbegin(); code.isEmpty() && at != QdBhKindPrefixes.rend(); ++at)
        code = TempQdBhOfKind(seq, at->first, origBh);
    return code;
}

bool qd_bh::SplitReleasable(const QString& bh, QString& prefix, int& number)
{
    static TRegExpr pattern(QStringLiteral(u"^(\\d{12}|沪\\d{12}|SL[AB]\\d{6}|\\d{2}B\\d{3})$"));
    if (bh.size() <= 2 || !pattern.IsWholeMatch(bh))
        return false;
    // Water-works numbers were drawn under the 3 letters with 6 digits.
    const int digits = bh.startsWith(u"SL") ? 6 : 3;
    bool ok = false;
    // "01B007" splits into "01B" and 7, "SLA000012" into "SLA" and 12.
    number = bh.right(digits).toInt(&ok);
    prefix = bh.left(bh.size() - digits);
    return ok;
}

bool qd_bh::ClearBhSeq(IQdSeq& seq, const QString& bh)
{
    QString prefix;
    int number = 0;
    return SplitReleasable(bh, prefix, number) && seq.ReleaseSeq(prefix, number);
}

QString qd_bh::GlIndex(int k, bool letters)
{
    if (!letters)
        return QString::number(k + 1);
    // The last letter comes from the remainder, the one before it from the quotient less one: 25
    // gives "z", 26 "aa" and 52 "ba".
    QString text(QChar(u'a' + k % 26));
    if (k / 26 > 0)
        text.prepend(QChar(u'a' + (k / 26 - 1) % 26));
    return text;
}

QString qd_bh::GlQdBh(const QString& bh, const QString& parentShowBh, int k)
{
    const QString b = bh.trimmed();
    const QString s = parentShowBh.trimmed();
    const int dash = b.lastIndexOf(u'-');
    // With k = 4, "202-1-2" becomes "202-1-5". A code such as "-3" has its dash at 0 and is formed
    // anew from the parent's shown code.
    if (dash > 0)
        return b.left(dash + 1) + GlIndex(k, false);
    // The bound of 128 admits ASCII digits only, as isDigit also accepts the digits of other
    // scripts.
    const bool letters = !s.isEmpty() && s.back().isDigit() && s.back().unicode() < 128;
    return u'-' + GlIndex(k, letters);
}

int qd_bh::RebuildGlQdBh(TFileDataHandler& fd, TSFRowItem* root)
{
    if (!root)
        return 0;
    QList<TSFRowItem*> bills;
    CollectGlQdRows(fd, root, bills);
    const file_schema::TFields& fs = fd.Fields();
    for (TSFRowItem* bill : bills) {
        TSFRowItem* parent = bill->SFParent();
        TSFRowField* showBh = parent ? parent->GetFieldByName(QStringLiteral("ShowBh")) : nullptr;
        const QString s = showBh ? parent->GetPropAsString(showBh) : QString();
        int k = 0;
        // Blank bills before this one count too, although they are not renumbered themselves, so
        // they leave gaps in the sequence.
        for (int i = 0; parent && i < parent->Count() && parent->GetChildren(i) != bill; ++i)
            if (TdmlFileData::RowToFileType(parent->GetChildren(i)) == fotQd)
                ++k;
        const QString code = GlQdBh(bill->GetPropAsString(fs.Qd.Bh), s, k);
        // A bill that already has its code is not edited or posted, but it still counts in the
        // result.
        if (code == bill->GetPropAsString(fs.Qd.Bh))
            continue;
        fd.sdFile().Edit(bill);
        bill->SetPropAsString(fs.Qd.Bh, code);
        fd.sdFile().Post();
    }
    return int(bills.size());
}
