// The template and rate questions of the query vocabulary: comparing and sharing fee templates,
// the rates written in fee formulas, the tender specialty of a bill kind and the rows of the
// project group's engineering-fee tables.
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_FeesInternal.h"

#include "uFloatRound.h"
#include "uListHelpers.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"

#include <algorithm>
#include <cmath>

using namespace file_data_fees;

namespace {

// Rate fields are named F1 to F50. SameRates compares that whole range and FindFlhField searches
// formulas for it, so both follow this bound.
constexpr int kRateFieldCount = 50;

// A missing table, a missing field and a non-finite value all read as 0. SameRates therefore
// treats a template without a rate table as equal to one whose rates are all zero.
double RateByName(TSFRowItem* flb, const QString& name)
{
    TSFRowField* field = flb ? flb->GetFieldByName(name) : nullptr;
    if (!field)
        return 0;
    const double value = flb->GetPropAsFloat(field);
    return std::isfinite(value) ? value : 0.0;
}

// The template's specialty class: GcLb_, which repairs an empty GcLb; GcLb itself until that
// calculated field has a value.
QString ClassTextOf(TSFRowItem* fyMbb)
{
    const QString repaired = row_field::Text(fyMbb, QStringLiteral("GcLb_"));
    return repaired.isEmpty() ? row_field::Text(fyMbb, QStringLiteral("GcLb")) : repaired;
}

// Formula texts are compared and searched in this form, so "A * F1" and "A*F1" count as the same
// formula.
QString WithoutBlanks(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace())
            result += c;
    return result;
}

// Whether the row is of the project's class `id` or, for a row of another project, of the class
// of the same name there.
bool IsOfClassNamed(TdmlFileData& fd, const TSFRowItem* row, ClassId id)
{
    // Class objects belong to one dataset, so a pointer test would reject rows of another project.
    // The name is compared instead, and the comparison code reads its fields by name for the same
    // reason.
    return row && row->SFClassDef()->Name() == fd.Class(id)->Name();
}

// The items of a template or item, in order.
std::vector<TSFRowItem*> ItemsOf(TdmlFileData& fd, TSFRowItem* row)
{
    std::vector<TSFRowItem*> items;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (IsOfClassNamed(fd, child, ClassId::FyXm))
            items.push_back(child);
    }
    return items;
}

// Compares two item trees in step, level by level. Order matters: the same items in another
// sequence are different. Mc is compared trimmed, Jss and Bds exactly, and rows that are not fee
// items are left out on both sides before the counts are compared.
bool SameItemTrees(TdmlFileData& fd, TSFRowItem* a, TSFRowItem* b)
{
    const std::vector<TSFRowItem*> left = ItemsOf(fd, a);
    const std::vector<TSFRowItem*> right = ItemsOf(fd, b);
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        TSFRowItem* x = left[i];
        TSFRowItem* y = right[i];
        if (row_field::Text(x, QStringLiteral("Mc")).trimmed() != row_field::Text(y, QStringLiteral("Mc")).trimmed()
            || row_field::Text(x, QStringLiteral("Jss")) != row_field::Text(y, QStringLiteral("Jss"))
            || row_field::Text(x, QStringLiteral("Bds")) != row_field::Text(y, QStringLiteral("Bds"))
            || !SameItemTrees(fd, x, y))
            return false;
    }
    return true;
}

TSFRowItem* RateTableByName(TSFRowItem* fyMbb)
{
    return fyMbb->QueryAggObjByName(QStringLiteral("Flb"));
}

bool SameRates(TSFRowItem* a, TSFRowItem* b)
{
    TSFRowItem* left = RateTableByName(a);
    TSFRowItem* right = RateTableByName(b);
    // Either table may be null here; RateByName then yields 0 for the whole range.
    for (int n = 1; n <= kRateFieldCount; ++n) {
        const QString name = QStringLiteral("F%1").arg(n);
        if (!SameValue(RateByName(left, name), RateByName(right, name)))
            return false;
    }
    return true;
}

// For "F1=3" this is "F1"; a line without an equals sign is taken whole as the name.
QString LineName(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

// Walks the items depth first and merges their rates into `lines`, which holds "name=value" texts.
// `changes` counts lines rewritten or appended and is carried through the recursion by reference.
void CollectFlChangesOf(TdmlFileData& fd, TSFRowItem* list, QStringList& lines, int& changes)
{
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* item = list->GetChildren(i);
        if (!Is(fd, item, ClassId::FyXm))
            continue;
        QString name;
        double value = 0;
        // The exact search is used, so a formula that does not end in "*Fn" adds nothing. Zero
        // rates are skipped as well and leave an existing line as it was.
        if (GetFyXmFlValue(fd, item, name, true, value) && !name.isEmpty() && value != 0) {
            const QString text = platform::FloatToText(value);
            const auto at = std::find_if(
                lines.begin(), lines.end(), [&](const QString& line) { return LineName(line) == name; });
            if (at != lines.end()) {
                const QString line = name + u'=' + text;
                // An unchanged line is not counted. With "F1=3" in the list, an item giving 5
                // rewrites it to "F1=5" and adds one change; a second item giving 5 adds none.
                if (*at != line) {
                    *at = line;
                    ++changes;
                }
            } else if (value > 0) {
                // Only positive rates start a new line; a negative one can do no more than rewrite
                // a line that already exists.
                lines.append(QStringLiteral("%1=%2").arg(name, text));
                ++changes;
            }
        }
        // Runs for items without a usable rate too, since the items below them may have one.
        CollectFlChangesOf(fd, item, lines, changes);
    }
}

// The list of the project group's engineering-fee table (made when missing) held by `aggField`.
TSFRowItem* GcZFybList(TdmlFileData& fd, TSFRowField* aggField)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    if (!qtGc)
        return nullptr;
    TSFRowItem* gcz = qtGc->QueryAggObj(fd.Fields().QtGc.GcZFyb);
    if (!gcz) {
        // The lookup above does not create the table, so creation is tried only when it found
        // none. A search through this helper can therefore add a sub-row to the project group.
        try {
            gcz = qtGc->GetAggObj(fd.Fields().QtGc.GcZFyb);
        } catch (...) {
            return nullptr; // a read-only project makes no sub-rows
        }
    }
    return gcz ? gcz->QueryAggObj(aggField) : nullptr;
}

// Returns the first child of the class whose text equals `text` exactly, case and blanks included.
TSFRowItem* ChildByText(TdmlFileData& fd, TSFRowItem* list, ClassId id, TSFRowField* field, const QString& text)
{
    if (!list)
        return nullptr;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* child = list->GetChildren(i);
        if (Is(fd, child, id) && child->GetPropAsString(field) == text)
            return child;
    }
    return nullptr;
}

// The name an engineering-fee item looks its rows up by: the trimmed text of `field`, else the
// trimmed Mc.
QString GcFyXmLookupName(TdmlFileData& fd, TSFRowItem* gcFyXm, TSFRowField* field)
{
    // A row of another class gives an empty name, which the row overloads below take as nothing to
    // look up.
    if (!Is(fd, gcFyXm, ClassId::GcFyXm))
        return {};
    const QString text = gcFyXm->GetPropAsString(field).trimmed();
    return text.isEmpty() ? gcFyXm->GetPropAsString(fd.Fields().GcFyXm.Mc).trimmed() : text;
}

} // namespace

// ---- template comparison and sharing

bool IsSameFyMb(TdmlFileData& fd, TSFRowItem* fyMbRow, TSFRowItem* otherFyMbRow)
{
    if (!IsOfClassNamed(fd, fyMbRow, ClassId::FyMbb) || !IsOfClassNamed(fd, otherFyMbRow, ClassId::FyMbb))
        return false;
    if (fyMbRow == otherFyMbRow)
        return true;
    // Fields left out of the general comparison. GcLb and GcLb_ are compared by prefix further
    // down, so two numbered copies of one specialty can still match; names the other row does not
    // have are skipped.
    TSFRowFieldArray excluded;
    for (const char* name : {"Bh", "Mc", "GcLb", "GcLb_", "SyFw", "FlList", "FfMs"})
        if (TSFRowField* field = otherFyMbRow->GetFieldByName(QString::fromLatin1(name)))
            excluded.push_back(field);
    if (!TSFRowItemHelper::SameFieldValues(fyMbRow, otherFyMbRow, excluded))
        return false;
    const QString prefix = GetGcLbPrefix(ClassTextOf(fyMbRow));
    const QString otherPrefix = GetGcLbPrefix(ClassTextOf(otherFyMbRow));
    // The second stripping lets templates numbered at different depths match. For "A-1-2" and
    // "A-3" the first prefixes are "A-1" and "A", which differ; stripped once more both are "A",
    // so the comparison goes on.
    if (prefix != otherPrefix && GetGcLbPrefix(prefix) != GetGcLbPrefix(otherPrefix))
        return false;
    // The flat rate comparison runs first, so the recursive walk over the items is reached only
    // when the rates agree.
    return SameRates(fyMbRow, otherFyMbRow) && SameItemTrees(fd, fyMbRow, otherFyMbRow);
}

// Searches the direct children of `parent` in order. Classes are matched by name, so `parent` may
// be the template list of another project; `fyMbRow` itself is passed over when it sits in the
// same list.
TSFRowItem* FindFirstSameFyMbRowFrom(TdmlFileData& fd, TSFRowItem* parent, TSFRowItem* fyMbRow)
{
    if (!parent || !fyMbRow)
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (child != fyMbRow && IsOfClassNamed(fd, child, ClassId::FyMbb)
            && IsSameFyMb(fd, child, fyMbRow))
            return child;
    }
    return nullptr;
}

TSFRowItem* FindFirstSameFyMbRow(TdmlFileData& fd, TSFRowItem* fyMbRow)
{
    return fyMbRow ? FindFirstSameFyMbRowFrom(fd, fyMbRow->SFParent(), fyMbRow) : nullptr;
}

// A template is a copy when its class reads "base-number" and a sibling template bears the base as
// its Mc or its class. "X-2" is a copy if a sibling named "X" exists; without such a sibling the
// number alone proves nothing.
bool IsFyMbCopy(TdmlFileData& fd, TSFRowItem* fyMbRow)
{
    if (!Is(fd, fyMbRow, ClassId::FyMbb))
        return false;
    const file_schema::TFields& fs = fd.Fields();
    const QString gcLb = ClassTextOf(fyMbRow);
    const qsizetype dash = gcLb.indexOf(u'-');
    // Needs text on both sides of the first dash, so "-2" and "X-" are rejected. Because the first
    // dash decides, "A-B-2" fails the integer test that follows: its remainder is "B-2".
    if (dash <= 0 || dash >= gcLb.size() - 1)
        return false;
    bool isInteger = false;
    gcLb.mid(dash + 1).toInt(&isInteger);
    if (!isInteger)
        return false;
    const QString base = gcLb.left(dash);
    TSFRowItem* list = fyMbRow->SFParent();
    for (int i = 0; list && i < list->Count(); ++i) {
        TSFRowItem* other = list->GetChildren(i);
        if (other != fyMbRow && Is(fd, other, ClassId::FyMbb)
            && (other->GetPropAsString(fs.FyMbb.Mc) == base || ClassTextOf(other) == base))
            return true;
    }
    return false;
}

namespace {

// Whether a row of the division items or unit-price measures other than `row`, with a fee
// calculation of its own and not above `row`, uses the template. Enters bills and divisions with
// a fee calculation of their own.
bool OtherRowUsesTemplate(TdmlFileData& fd, TSFRowItem* container, TSFRowItem* fyMbb, TSFRowItem* row)
{
    for (int i = 0; i < container->Count(); ++i) {
        TSFRowItem* child = container->GetChildren(i);
        if (!IsOwn(fd, child))
            continue;
        // A child is tested with FindFyMb, so a template reached by inheritance counts the same as
        // one named by key.
        const bool fyCalc = IsFyCalcRow(fd, child);
        if (child != row && fyCalc && !TSFRowItemHelper::IsDescendantOf(row, child) && FindFyMb(fd, child) == fyMbb)
            return true;
        // Bills are entered whether or not they calculate fees themselves, while a division
        // without its own calculation is skipped with all that lies below it.
        const bool enter = Is(fd, child, ClassId::Qd) || (Is(fd, child, ClassId::Fb) && fyCalc);
        if (enter && OtherRowUsesTemplate(fd, child, fyMbb, row))
            return true;
    }
    return false;
}

} // namespace

// Looks for a user of the template besides `row` in three steps: rows that refer to its key, then
// a fee table of `row` that names no template, and last a walk over rows that may reach the
// default template without a key. The first hit answers true.
bool IsFyMbShared(TdmlFileData& fd, TSFRowItem* fyMbRow, TSFRowItem* row)
{
    if (!Is(fd, fyMbRow, ClassId::FyMbb) || !IsOwn(fd, row))
        return false;
    const QString key = fyMbRow->GetKey();
    if (!key.isEmpty()) {
        const std::vector<TSFRowItem*> referrers = fd.sdFile().GetReferList(key);
        // A single reference is not examined; with more, each referrer is checked in turn.
        if (referrers.size() > 1)
            for (TSFRowItem* referrer : referrers) {
                // The reference may sit on a fee table, so it is traced to the row owning that
                // table. Otherwise the fee table of `row` itself would pass for another user.
                TSFRowItem* owner = Is(fd, referrer, ClassId::Fyb) ? referrer->SFParent() : referrer;
                if (owner && owner != row && !TSFRowItemHelper::IsDescendantOf(owner, row))
                    return true;
            }
    }
    // With an empty MbKey the row takes its template through the fallback rules of FindFyMb
    // instead of its own key, and a template found that way counts as shared at once.
    if (TSFRowItem* fyb = OwnFyb(fd, row); fyb && fyb->GetPropAsString(fd.Fields().Fyb.MbKey).isEmpty())
        return true;
    // The division rule behind FindFyMb falls back on the default-scope template without needing a
    // key. Templates of other scopes are not reached by that fallback, so the walk below is
    // skipped for them.
    if (fyMbRow->GetPropAsString(fd.Fields().FyMbb.SyFw) != kScopeDefault)
        return false;
    std::vector<TSFRowItem*> containers;
    // A row inside the division items or the unit-price measures is checked against that one
    // container. For a row outside both but within a unit project, the FbFx children of the unit
    // and the DjCs rows directly under its Cs children are searched.
    if (TSFRowItem* above = row->GetAncestorOfAny({fd.Class(ClassId::FbFx), fd.Class(ClassId::DjCs)}, true)) {
        containers.push_back(above);
    } else if (TSFRowItem* dwGc = row->GetAncestorOf(fd.Class(ClassId::DwGc), true)) {
        for (int i = 0; i < dwGc->Count(); ++i) {
            TSFRowItem* child = dwGc->GetChildren(i);
            if (Is(fd, child, ClassId::FbFx))
                containers.push_back(child);
            else if (Is(fd, child, ClassId::Cs))
                for (int j = 0; j < child->Count(); ++j)
                    if (Is(fd, child->GetChildren(j), ClassId::DjCs))
                        containers.push_back(child->GetChildren(j));
        }
    }
    for (TSFRowItem* container : containers)
        if (OtherRowUsesTemplate(fd, container, fyMbRow, row))
            return true;
    return false;
}

// Blank means that no direct child item has an Mc. A null or empty list is blank, and nested items
// are not looked at.
bool IsFyXmListBlank(TdmlFileData& fd, TSFRowItem* list)
{
    if (!list)
        return true;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* item = list->GetChildren(i);
        if (Is(fd, item, ClassId::FyXm) && !item->GetPropAsString(fd.Fields().FyXm.Mc).isEmpty())
            return false;
    }
    return true;
}

// Removes one trailing number and one dash before it: "X-12" and "X12" both give "X". Text without
// trailing digits comes back unchanged, so applying this again to "X" is harmless.
QString GetGcLbPrefix(const QString& text)
{
    QString rest = text;
    QString digits;
    if (!SplitTrailingDigits(rest, digits))
        return text;
    if (rest.endsWith(u'-'))
        rest.chop(1);
    return rest;
}

QString GetFyMbGcLbPrefix(TdmlFileData& fd, TSFRowItem* fyMbRow)
{
    return Is(fd, fyMbRow, ClassId::FyMbb) ? GetGcLbPrefix(ClassTextOf(fyMbRow))
                                           : QString();
}

// ---- rates

QString FindFlhField(const QString& text, bool exact)
{
    if (!text.contains(u'F'))
        return {};
    const QString compact = WithoutBlanks(text);
    // The leading star makes the match definite: a text ending in "*F12" does not end in "*F1", so
    // the order of this loop does not matter.
    for (int n = 1; n <= kRateFieldCount; ++n)
        if (const QString name = QStringLiteral("F%1").arg(n); compact.endsWith(u'*' + name))
            return name;
    if (exact)
        return {};
    // Counts down because a substring test confuses short and long names: "A*F12+B" also contains
    // "*F1", and counting up would answer F1 instead of F12.
    for (int n = kRateFieldCount; n >= 1; --n)
        if (const QString name = QStringLiteral("F%1").arg(n); compact.contains(u'*' + name))
            return name;
    // The last resort accepts a name without a star before it, again from the highest number down.
    for (int n = kRateFieldCount; n >= 1; --n)
        if (const QString name = QStringLiteral("F%1").arg(n); compact.contains(name))
            return name;
    return {};
}

// Recovers the rate by trial. Bds holds the formula with the field name and Jss the same formula
// with a percentage filled in; each percentage found in Jss is put into Bds, and the one that
// reproduces Jss is the rate.
bool GetFyXmFlValue(TdmlFileData& fd, TSFRowItem* fyXmRow, QString& flName, bool exact, double& value)
{
    if (!Is(fd, fyXmRow, ClassId::FyXm))
        return false;
    const file_schema::TFields& fs = fd.Fields();
    const QString bds = fyXmRow->GetPropAsString(fs.FyXm.Bds);
    if (bds.isEmpty())
        return false;
    const QString name = FindFlhField(bds, exact);
    if (name.isEmpty())
        return false;
    // Set before the rate is known, so a false result can still leave the field name in `flName`;
    // `value` changes only on a match.
    flName = name;
    const QString jss = fyXmRow->GetPropAsString(fs.FyXm.Jss);
    if (jss.isEmpty())
        return false;
    const QList<double> candidates = ExtractPercentValues(jss, true);
    const QString compactJss = WithoutBlanks(jss);
    bool matched = false;
    for (double candidate : candidates) {
        if (!std::isfinite(candidate))
            continue;
        QString filled = bds;
        // With Bds "A*F1" and Jss "A*3%", the candidate 3 gives "A*3%" and matches. The result is
        // thus in percent, 3 and not 0.03. Blanks and letter case are ignored in the comparison.
        filled.replace(name, platform::FloatToText(candidate) + u'%');
        if (WithoutBlanks(filled).compare(compactJss, Qt::CaseInsensitive) == 0) {
            value = candidate;
            matched = true;
        }
    }
    return matched;
}

int CollectFlChanges(TdmlFileData& fd, TSFRowItem* fyXmList, QStringList& list)
{
    int changes = 0;
    if (IsOwn(fd, fyXmList))
        CollectFlChangesOf(fd, fyXmList, list, changes);
    return changes;
}

// Pairs keep the row order, and rows with the same name are all kept. A row that is not the
// project's own gives an empty result.
std::vector<std::pair<QString, double>> GetFlhPairs(TdmlFileData& fd, TSFRowItem* flbRow)
{
    std::vector<std::pair<QString, double>> pairs;
    if (!IsOwn(fd, flbRow))
        return pairs;
    const file_schema::TFields& fs = fd.Fields();
    for (int i = 0; i < flbRow->Count(); ++i) {
        TSFRowItem* flh = flbRow->GetChildren(i);
        if (Is(fd, flh, ClassId::Flh))
            pairs.emplace_back(flh->GetPropAsString(fs.Flh.Mc), FeeFinite(flh->GetPropAsFloat(fs.Flh.Value)));
    }
    return pairs;
}

// ---- specialty of a project row

bool GetZtbKindOfQdKind(int qdKind, const QString& text, TZtbZy& ztbKind)
{
    // These kinds settle the specialty by themselves, so `text` is not consulted and may be empty.
    switch (qdKind) {
    case 8:
        ztbKind = ztbTj;
        return true;
    case 9:
        ztbKind = ztbAz;
        return true;
    case 12:
        ztbKind = ztbFx;
        return true;
    case 17:
        ztbKind = ztbMf;
        return true;
    case 24:
        ztbKind = ztbFg;
        return true;
    default:
        break;
    }
    struct TChoice {
        const char16_t* Name;
        TZtbZy Kind;
    };
    static const std::vector<TChoice> kKind10 = {
        {u"市政工程-土建", ztbSzTj}, {u"市政工程-安装", ztbSzAz}, {u"市政管网工程-给水燃气管道工程", ztbGw}};
    static const std::vector<TChoice> kKind15 = {{u"城市轨道交通工程-土建", ztbGdTj}, {u"城市轨道交通工程-安装", ztbGdAz}};
    static const std::vector<TChoice> kKind20 = {{u"水利土方工程", ztbSlTj}, {u"水利泵站等工程", ztbSlBz},
        {u"水利水闸等工程", ztbSlSz}, {u"水利护岸等工程", ztbSlHa}, {u"水利安装工程", ztbSlAz}};
    static const std::vector<TChoice> kKind22 = {{u"园林绿化工程-种植", ztbYlZz}, {u"园林绿化工程-养护", ztbYlYh}};
    // The four kinds here cover several specialties, and `text` decides among them. Any other kind
    // has no choices and answers false with `ztbKind` untouched.
    const std::vector<TChoice>* choices = qdKind == 10 ? &kKind10
        : qdKind == 15                                 ? &kKind15
        : qdKind == 20                                 ? &kKind20
        : qdKind == 22                                 ? &kKind22
                                                       : nullptr;
    if (!choices || text.isEmpty())
        return false;
    QStringList names;
    for (const TChoice& choice : *choices)
        names.append(QString::fromUtf16(choice.Name));
    // Takes the closest name, not an equal one, so `text` may differ in wording. The names are
    // built in the order of the choices, which lets the index pick the matching kind.
    const qsizetype index = IndexOfMaxSimilarityIn(names, text, false);
    if (index < 0 || index >= names.size())
        return false;
    ztbKind = (*choices)[size_t(index)].Kind;
    return true;
}

// ---- the engineering-fee tables of the project group

TSFRowItem* FindGcFyXmFlbRow(TdmlFileData& fd, const QString& mc)
{
    TSFRowItem* list = GcZFybList(fd, fd.Fields().GcFyb.Flb);
    return ChildByText(fd, list, ClassId::GcFyXmFlb, fd.Fields().GcFyXmFlb.Mc, mc);
}

TSFRowItem* FindGcFyXmJsbRow(TdmlFileData& fd, const QString& mc)
{
    TSFRowItem* list = GcZFybList(fd, fd.Fields().GcFyb.Jsb);
    return ChildByText(fd, list, ClassId::GcFyXmJsb, fd.Fields().GcFyXmJsb.Mc, mc);
}

TSFRowItem* FindGcFyXmJfXmRow(TdmlFileData& fd, const QString& mc)
{
    TSFRowItem* list = GcZFybList(fd, fd.Fields().GcFyb.Jsb);
    if (!list)
        return nullptr;
    const file_schema::TFields& fs = fd.Fields();
    // The JfXm rows sit one level deeper, in a list held by each GcFyXmJsb row, so those lists are
    // searched in turn and the first match in row order wins.
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* jsb = list->GetChildren(i);
        if (!Is(fd, jsb, ClassId::GcFyXmJsb))
            continue;
        if (TSFRowItem* found
            = ChildByText(fd, jsb->QueryAggObj(fs.GcFyXmJsb.JfXm), ClassId::GcFyXmJfXm, fs.GcFyXmJfXm.WzMc, mc))
            return found;
    }
    return nullptr;
}

TSFRowItem* FindGcFyXmFlbRow(TdmlFileData& fd, TSFRowItem* gcFyXmRow)
{
    const QString name = GcFyXmLookupName(fd, gcFyXmRow, fd.Fields().GcFyXm.Flb);
    // An empty name stops here; otherwise the exact comparison would match a table row whose own
    // name is blank.
    return name.isEmpty() ? nullptr : FindGcFyXmFlbRow(fd, name);
}

TSFRowItem* FindGcFyXmJfXmRow(TdmlFileData& fd, TSFRowItem* gcFyXmRow)
{
    const QString name = GcFyXmLookupName(fd, gcFyXmRow, fd.Fields().GcFyXm.JfXm);
    return name.isEmpty() ? nullptr : FindGcFyXmJfXmRow(fd, name);
}

TSFRowItem* FindGcFyXmJsbRow(TdmlFileData& fd, TSFRowItem* gcFyXmRow)
{
    // The name comes from the Slb field but is looked up among the rows of the Jsb list.
    const QString name = GcFyXmLookupName(fd, gcFyXmRow, fd.Fields().GcFyXm.Slb);
    return name.isEmpty() ? nullptr : FindGcFyXmJsbRow(fd, name);
}
