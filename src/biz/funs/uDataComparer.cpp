/*
 * Compares rows of two project trees by value and tells whether they are the same, or at which
 * position the first difference lies. TDataComparer is the entry: it finds the project of the
 * source row and sets up a TDataCompare worker, which holds the progress, the cancel state and the
 * lookup caches for that one call. The worker's SameRow chooses a method by the class of the
 * destination row; that method compares a chosen set of fields, pairs children by position and
 * recurses, so equal rows in another order count as different. A cancelled walk also ends as a
 * difference, so a negative answer is not proof of one.
 */
#include "uDataComparer.h"

#include "uAllMark.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"

#include <algorithm>
#include <cmath>

using file_schema::ClassId;

namespace data_compare {

constexpr double kRoundStep = 1e-5;
constexpr double kTolerance = 1e-12;

// Rounds to five decimals, halves away from zero: 1.234567 scales to 123456.7, gets 0.5 added and
// is cut to 123457, giving 1.23457. Negative values subtract 0.5, so that -1.234567 mirrors this.
double Round5(double x)
{
    const double scaled = x / kRoundStep;
    return std::trunc(scaled + (x < 0 ? -0.5 : 0.5)) * kRoundStep;
}

// The value of `name` in a comma list of name=value entries; empty when absent.
QString RateEntry(const QString& list, const QString& name)
{
    for (const QString& entry : list.split(QLatin1Char(','))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // The name must match exactly, without trimming, so "F10=2" is not taken for "F1". The
        // split is at the first equals sign, so a value may contain another one; entries without
        // one are skipped.
        if (eq >= 0 && entry.left(eq) == name)
            return entry.mid(eq + 1);
    }
    return {};
}

// The first child of `row` whose Lb is `lb`.
TSFRowItem* ChildWithLb(TSFRowItem* row, int lb)
{
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        // The field is looked up per child, as children may differ in class; those without an Lb
        // field are passed over.
        TSFRowField* f = child ? child->GetFieldByName(QStringLiteral("Lb")) : nullptr;
        if (f && child->GetPropAsInteger(f) == lb)
            return child;
    }
    return nullptr;
}

} // namespace data_compare

// ---- progress

QString TDataWalkProgress::AddStep(const QString& stepPath, const QString& segment)
{
    // The first segment gets no leading separator: "A" and then "B" give "A\B".
    return stepPath.isEmpty() ? segment : stepPath + QLatin1Char('\\') + segment;
}

// Returns true when the walk must stop. A count of 0 leaves the percentage alone but still raises
// the event.
bool TDataWalkProgress::Step(const QString& stepPath, int index, int count)
{
    if (count > 0) {
        // The total number of rows is not known beforehand, so each step takes a share of what
        // remains to 100. From 0, a list of four goes 25, 62, 90, 100: the second step adds 50% of
        // 75, cut to 37. The value never falls, however the lists nest. The 64-bit product keeps
        // long lists from overflowing.
        const auto share = uint16_t(int64_t(index + 1) * 100 / count);
        const int grown = FPercent + int(share) * (100 - int(FPercent)) / 100;
        FPercent = uint16_t(std::clamp(grown, 0, 100));
    }
    return Check(stepPath);
}

bool TDataWalkProgress::Check(const QString& stepPath)
{
    // Cancelling is final: once set, the event is not raised again and every later call answers
    // true.
    if (FCancelled)
        return true;
    if (FEvent) {
        // Starts as false, so a callback that leaves it alone lets the walk go on.
        bool cancel = false;
        FEvent(stepPath, std::clamp(int(FPercent), 0, 100), cancel);
        FCancelled = cancel;
    }
    return FCancelled;
}

// ---- the interface: one worker per call

namespace data_compare {

// Without a source row the destination project stands in. A source row that belongs to no project
// gives null, which the worker's SameRow treats as a difference.
TFileDataHandler* SourceProject(TSFRowItem* sourceRow, TFileDataHandler& fallback)
{
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(sourceRow);
    return fd ? fd : (sourceRow ? nullptr : &fallback);
}

} // namespace data_compare

// Compares the two rows' own fields, including the objects held in aggregate fields; child rows
// are not walked.
bool TDataComparer::SameAllField(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit, const TProgressEvent& progress)
{
    TDataCompare worker(FFileData, data_compare::SourceProject(sourceRow, FFileData), forEdit, progress);
    return worker.SameAllField(destRow, sourceRow);
}

bool TDataComparer::SameChildren(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit, const TProgressEvent& progress)
{
    // Two missing rows are the same, one missing row is a difference.
    if (!destRow || !sourceRow)
        return !destRow && !sourceRow;
    QList<TSFRowItem*> dest, source;
    for (int i = 0; i < destRow->Count(); ++i)
        dest.append(destRow->GetChildren(i));
    for (int i = 0; i < sourceRow->Count(); ++i)
        source.append(sourceRow->GetChildren(i));
    // The counts must be settled before the call below, because IndexOfDiffRow answers -1 for an
    // empty source list whatever the destination holds.
    if (dest.size() != source.size())
        return false;
    if (dest.isEmpty())
        return true;
    return IndexOfDiffRow(dest, source, forEdit, progress) == -1;
}

bool TDataComparer::SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit, const TProgressEvent& progress)
{
    TDataCompare worker(FFileData, data_compare::SourceProject(sourceRow, FFileData), forEdit, progress);
    return worker.SameRow(destRow, sourceRow, {});
}

int TDataComparer::IndexOfDiffRow(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows,
    bool forEdit, const TProgressEvent& progress)
{
    // The first source row decides the project, so the list must have one.
    if (sourceRows.isEmpty())
        return -1;
    // One worker serves the whole list: the first row's project stands for all source rows, and
    // the caches and progress are shared between the pairs.
    TDataCompare worker(FFileData, data_compare::SourceProject(sourceRows.first(), FFileData), forEdit, progress);
    return worker.IndexOfDiffRow(destRows, sourceRows);
}

// ---- the worker

TDataCompare::TDataCompare(
    TFileDataHandler& fileData, TFileDataHandler* srcFileData, bool forEdit, TDataProgressEvent progress)
    : TFileDataImpBase(fileData)
    , FSrcFD(srcFileData)
    , FProgress(std::move(progress))
    , FForEdit(forEdit)
    , FQdMode(IsQdMode(fileData))
    , FTbFile(IsTbFile(fileData))
{
}

// Equality means equal after rounding to five decimals. So 0.123451 and 0.123454 are the same
// (both 0.12345), while 0.123454 and 0.123456 differ (0.12345 and 0.12346). The small tolerance,
// at least 1e-12 and growing with the magnitude, absorbs the error of multiplying by the step.
bool TDataCompare::SameFloat(double a, double b)
{
    const double ra = data_compare::Round5(a);
    const double rb = data_compare::Round5(b);
    const double tolerance = std::max(std::min(std::fabs(ra), std::fabs(rb)) * data_compare::kTolerance,
        data_compare::kTolerance);
    return std::fabs(ra - rb) <= tolerance;
}

// The field is looked up on each row separately, since the two rows may have different class
// definitions.
bool TDataCompare::SameField(TSFRowItem* row, TSFRowItem* sourceRow, const QString& fieldName)
{
    return SameFieldOf(row, sourceRow, row->GetFieldByName(fieldName), sourceRow->GetFieldByName(fieldName));
}

bool TDataCompare::SameFieldOf(TSFRowItem* row, TSFRowItem* sourceRow, TSFRowField* f, TSFRowField* sf)
{
    // A missing field and an inactive one count alike: the pair is the same when neither side has
    // a usable field, and different when just one side has.
    if (!f || !sf || !f->Active() || !sf->Active())
        return (!f || !f->Active()) == (!sf || !sf->Active());
    // The tolerant comparison needs a float on both sides; other pairs, mixed kinds included,
    // compare as text.
    if (f->FieldKind() == sfkFloat && sf->FieldKind() == sfkFloat)
        return SameFloat(row->GetPropAsFloat(f), sourceRow->GetPropAsFloat(sf));
    return row->GetPropAsString(f) == sourceRow->GetPropAsString(sf);
}

bool TDataCompare::SameFields(TSFRowItem* row, TSFRowItem* sourceRow, std::initializer_list<const char16_t*> names) const
{
    for (const char16_t* name : names) {
        const auto& [f, sf] = FieldPair(row, sourceRow, name);
        if (!SameFieldOf(row, sourceRow, f, sf))
            return false;
    }
    return true;
}

// Caches the two field lookups per pair of classes and name, because SameFields asks for the same
// names on row after row. Missing fields are cached as null pointers, which SameFieldOf handles.
// The cache grows although the method is const.
const std::pair<TSFRowField*, TSFRowField*>& TDataCompare::FieldPair(
    TSFRowItem* row, TSFRowItem* sourceRow, const char16_t* name) const
{
    const TFieldPairKey key {row->SFClassDef(), sourceRow->SFClassDef(), name};
    auto it = FFieldPairs.find(key);
    if (it == FFieldPairs.end()) {
        const QString fieldName = QString::fromUtf16(name);
        it = FFieldPairs.emplace(key, std::pair(row->GetFieldByName(fieldName), sourceRow->GetFieldByName(fieldName)))
                 .first;
    }
    return it->second;
}

// Class objects are compared by pointer, and a row may come from either project, so both projects'
// classes are tried. A null row has no class.
bool TDataCompare::IsClass(TSFRowItem* row, int classId) const
{
    if (!row)
        return false;
    const TSFClass* cls = row->SFClassDef();
    return cls == FFileData.Class(ClassId(classId)) || (FSrcFD && cls == FSrcFD->Class(ClassId(classId)));
}

// Compares definition names rather than pointers, so that rows of two different projects can
// match.
bool TDataCompare::SameClass(TSFRowItem* row, TSFRowItem* sourceRow) const
{
    return row && sourceRow && row->ClassDef()->DefName() == sourceRow->ClassDef()->DefName();
}

// Looks at direct children and returns the first match; a null row gives null, so callers need not
// test it first.
TSFRowItem* TDataCompare::ChildOfClass(TSFRowItem* row, int classId) const
{
    if (!row)
        return nullptr;
    for (int i = 0; i < row->Count(); ++i)
        if (TSFRowItem* child = row->GetChildren(i); IsClass(child, classId))
            return child;
    return nullptr;
}

// Returns the position of the first differing pair, or -1. The loop runs over the row's children,
// so surplus source children go unnoticed: 2 against 3 with two equal pairs gives -1. Use SameList
// where the counts must agree too.
template <class F>
int TDataCompare::DiffIndex(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath, F&& same, bool withProgress)
{
    const int count = row->Count();
    const int sourceCount = sourceRow->Count();
    for (int i = 0; i < count; ++i) {
        // A cancel comes back as an index, which callers read as a difference; that unwinds the
        // whole recursion without a separate signal.
        if (FProgress.Cancelled())
            return i;
        // The bound is tested first, so a source list that has run out counts as a difference at
        // this position.
        if (i >= sourceCount || !same(row->GetChildren(i), sourceRow->GetChildren(i)))
            return i;
        if (withProgress && FProgress.Step(stepPath, i, count))
            return i;
    }
    return -1;
}

// The counts are compared first, so lists of unequal length are settled without walking them.
template <class F>
bool TDataCompare::SameList(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath, F&& same, bool withProgress)
{
    return row->Count() == sourceRow->Count() && DiffIndex(row, sourceRow, stepPath, same, withProgress) == -1;
}

// Compares the objects held in an aggregate field of both rows. A missing field and a missing
// object count alike: absent on both sides is the same, on one side a difference.
template <class F>
bool TDataCompare::SameAgg(TSFRowItem* row, TSFRowItem* sourceRow, const QString& fieldName, F&& same)
{
    TSFRowField* f = row->GetFieldByName(fieldName);
    TSFRowField* sf = sourceRow->GetFieldByName(fieldName);
    TSFRowItem* agg = f ? row->QueryAggObj(f) : nullptr;
    TSFRowItem* sourceAgg = sf ? sourceRow->QueryAggObj(sf) : nullptr;
    if (!agg || !sourceAgg)
        return !agg && !sourceAgg;
    return same(agg, sourceAgg);
}

// Walks the fields of the destination row's class, so fields known only to the source class are
// not looked at. Inactive and blob fields are skipped.
bool TDataCompare::SameAllField(TSFRowItem* row, TSFRowItem* sourceRow)
{
    if (!row || !sourceRow)
        return !row && !sourceRow;
    TSFClass* cls = row->SFClassDef();
    for (int i = 0; i < cls->Count(); ++i) {
        TSRowField* field = cls->Fields(i);
        if (!field || !field->Active() || field->FieldKind() == sfkBlob)
            continue;
        // An aggregate field holds a row, not a value, so it goes through SameRow and gets the
        // rules of its own class.
        if (field->FieldKind() == sfkAggField) {
            const bool same = SameAgg(row, sourceRow, field->FieldName(),
                [this](TSFRowItem* a, TSFRowItem* b) { return SameRow(a, b, {}); });
            if (!same)
                return false;
        } else if (!SameField(row, sourceRow, field->FieldName())) {
            return false;
        }
    }
    return true;
}

int TDataCompare::IndexOfDiffRow(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows)
{
    const int count = int(destRows.size());
    for (int i = 0; i < count; ++i) {
        if (FProgress.Cancelled())
            return i;
        if (i >= sourceRows.size() || !SameRow(destRows[i], sourceRows[i], {}))
            return i;
        if (FProgress.Step({}, i, count))
            return i;
    }
    // Reached when all destination rows have a match. Surplus source rows then differ at the first
    // unmatched position: 2 destination rows against 3 source rows give 2, while equal lists give
    // -1.
    return sourceRows.size() > count ? count : -1;
}

// Central dispatch by the class of the destination row; the methods below return here through
// SameAllField and SameOther. A new class without an entry falls to SameOther, which compares all
// its active, non-blob fields.
bool TDataCompare::SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Tested before the source project, so a row equals itself, and two null rows are equal, even
    // when no source project was found.
    if (destRow == sourceRow)
        return true;
    // Methods further down dereference FSrcFD, so a missing source project has to stop here.
    if (!destRow || !sourceRow || !FSrcFD)
        return false;
    if (IsClass(destRow, int(ClassId::FyMbb)))
        return SameFyMbb(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::FyXm)))
        return SameFyXm(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::FxGlj)))
        return SameFxGlj(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::JxFxKind)))
        return SameJxFxKind(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::JxFx)))
        return SameJxFx(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::De)))
        return SameDe(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::Qd)))
        return SameQd(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::Fb)))
        return SameFb(destRow, sourceRow, stepPath);
    // This class and DjCs share one method. The path label is added here because SameFbFx adds
    // none itself, unlike SameZjCs and SameQtXm.
    if (IsClass(destRow, int(ClassId::FbFx)))
        return SameFbFx(destRow, sourceRow, TDataWalkProgress::AddStep(stepPath, QStringLiteral("分部分项")));
    if (IsClass(destRow, int(ClassId::DjCs)))
        return SameFbFx(destRow, sourceRow, TDataWalkProgress::AddStep(stepPath, QStringLiteral("单价措施")));
    if (IsClass(destRow, int(ClassId::ZjCs)))
        return SameZjCs(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::ZjCsFl)))
        return SameZjCsFl(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::ZjCsXm)))
        return SameZjCsXm(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::Cs)))
        return SameCs(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::ZlJe)))
        return SameFields(destRow, sourceRow, {u"Mc", u"Dw", u"Je", u"Bz"});
    if (IsClass(destRow, int(ClassId::ZyGcZgj)))
        return SameFields(destRow, sourceRow, {u"Mc", u"FbCgFs", u"FbCgr", u"GcSx"});
    if (IsClass(destRow, int(ClassId::Jrg)))
        return SameFields(destRow, sourceRow, {u"Lx", u"Mc", u"Dw", u"Sl", u"Dj"});
    if (IsClass(destRow, int(ClassId::ZcbFwf)))
        return SameFields(destRow, sourceRow, {u"Mc", u"XmJz", u"Nr", u"Fl", u"Je"});
    if (IsClass(destRow, int(ClassId::QtXm)))
        return SameQtXm(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::QtXmFl)))
        return SameQtXmFl(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::DwGc)))
        return SameDwGc(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::DxGc)))
        return SameDxGc(destRow, sourceRow, stepPath);
    return SameOther(destRow, sourceRow, stepPath);
}

// ---- fee templates

bool TDataCompare::SameFlList(TSFRowItem* row, TSFRowItem* sourceRow) const
{
    // When FForEdit is set on a file for which IsTbFile holds, just the F1 entry counts:
    // "F1=3,F2=5" and "F1=3,F2=6" are then the same, while in other cases the whole text must
    // match.
    if (!(FForEdit && FTbFile))
        return SameField(row, sourceRow, QStringLiteral("FlList"));
    TSFRowField* f = row->GetFieldByName(QStringLiteral("FlList"));
    TSFRowField* sf = sourceRow->GetFieldByName(QStringLiteral("FlList"));
    if (!f || !sf)
        return !f && !sf;
    const QString rate = QStringLiteral("F1");
    return data_compare::RateEntry(row->GetPropAsString(f), rate)
        == data_compare::RateEntry(sourceRow->GetPropAsString(sf), rate);
}

// Handles both levels of the template tree, as rows of this class can hold further rows of the
// same class.
bool TDataCompare::SameFyMbb(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    auto sameTemplate = [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameFyMbb(a, b, stepPath); };
    // The class of the first child tells a container from a template. A container is judged by its
    // children alone; its own FlList is not compared.
    if (row->Count() > 0 && IsClass(row->GetChildren(0), int(ClassId::FyMbb)))
        return DiffIndex(row, sourceRow, stepPath, sameTemplate) == -1;
    if (!SameFlList(row, sourceRow))
        return false;
    return SameList(row, sourceRow, stepPath,
        [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameFyXm(a, b, stepPath); });
}

// Items nest, so the method calls itself for the children; the fields go first, as they are
// cheaper than a walk.
bool TDataCompare::SameFyXm(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!SameFields(row, sourceRow, {u"Bh", u"Mc", u"Jss", u"JsJc"}))
        return false;
    return SameList(row, sourceRow, stepPath,
        [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameFyXm(a, b, stepPath); });
}

// ---- norms, resources and bills

bool TDataCompare::SameNormChild(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Shared by SameQd, SameDe and SameFxGlj for their children. SameDe and SameFxGlj check the
    // class of the source row themselves.
    if (IsClass(row, int(ClassId::De)))
        return SameDe(row, sourceRow, stepPath);
    if (IsClass(row, int(ClassId::FxGlj)))
        return SameFxGlj(row, sourceRow, stepPath);
    // Children of other classes are not compared in detail, but they still count in the number of
    // children that SameList checks.
    return true;
}

bool TDataCompare::SameFxGlj(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // The source row must be of this class, and the definition names must agree as well.
    if (!IsClass(sourceRow, int(ClassId::FxGlj)) || !SameClass(row, sourceRow))
        return false;
    if (!SameFields(row, sourceRow,
            {u"Kind", u"Mc", u"Dw", u"Gg", u"Mark", u"Lb", u"Bj", u"SrDj", u"DjSrKind", u"DjLyBz", u"Zsl", u"Fdl", u"Dj",
                u"WqdClBh", u"XyqBh"}))
        return false;
    // Which quantity fields count depends on the parent: directly under a Qd row these two,
    // elsewhere the three in the other branch. The destination row's parent decides for both rows.
    if (IsClass(row->SFParent(), int(ClassId::Qd))) {
        if (!SameFields(row, sourceRow, {u"AsQdHl", u"ZhDj"}))
            return false;
    } else if (!SameFields(row, sourceRow, {u"Hl", u"TzHl", u"HlExpr"})) {
        return false;
    }
    // Each project has its own cache, because the same Bh may lead to different rows in the two
    // projects.
    TSFRowItem* jxFx = JxFxOfLine(FFileData, row, FJxFxByBh);
    TSFRowItem* sourceJxFx = JxFxOfLine(*FSrcFD, sourceRow, FSrcJxFxByBh);
    // Missing on both sides is accepted and the walk goes on to the children; missing on one side
    // is a difference.
    if (!jxFx || !sourceJxFx) {
        if (jxFx || sourceJxFx)
            return false;
    } else if (DiffIndex(jxFx, sourceJxFx, stepPath,
                   [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameJxFxKind(a, b, stepPath); })
        != -1) {
        return false;
    }
    return SameList(row, sourceRow, stepPath,
        [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameNormChild(a, b, stepPath); });
}

// Finds the JxFx row of a line, remembering the result by the line's Bh so that lines sharing a Bh
// need one search. Null results are remembered too. The cached pointers hold only while the rows
// stay in place during the call.
TSFRowItem* TDataCompare::JxFxOfLine(TFileDataHandler& fd, TSFRowItem* line, QHash<QString, TSFRowItem*>& byBh)
{
    // A null line or a row of another class has no Bh to use as a key here, so it bypasses the
    // cache.
    if (!line || line->SFClassDef() != fd.Class(ClassId::FxGlj))
        return GetJxFxOfRow(fd, line, false);
    const QString bh = line->GetPropAsString(fd.Fields().FxGlj.Bh);
    auto it = byBh.constFind(bh);
    if (it == byBh.constEnd())
        it = byBh.insert(bh, GetJxFxOfRow(fd, line, false));
    return it.value();
}

bool TDataCompare::SameJxFxKind(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!SameClass(row, sourceRow) || !SameFields(row, sourceRow, {u"Selected", u"Mc", u"Hj"}))
        return false;
    if (row->Count() != sourceRow->Count())
        return false;
    // Must come before the first child is read below; two rows without children are the same at
    // this point.
    if (row->Count() == 0)
        return true;
    // The class of the first child decides how the whole list is compared: further kinds recurse
    // here, anything else goes to SameJxFx.
    TSFRowItem* first = row->GetChildren(0);
    if (!SameClass(first, sourceRow->GetChildren(0)))
        return false;
    if (IsClass(first, int(ClassId::JxFxKind)))
        return DiffIndex(row, sourceRow, stepPath,
                   [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameJxFxKind(a, b, stepPath); })
            == -1;
    return DiffIndex(row, sourceRow, stepPath,
               [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameJxFx(a, b, stepPath); })
        == -1;
}

// Rows of this class can nest, so the children are compared by the same rule, down to the last
// level.
bool TDataCompare::SameJxFx(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!SameClass(row, sourceRow) || !SameFields(row, sourceRow, {u"Selected", u"Mc", u"Dw", u"Dj", u"Hl", u"Hj"}))
        return false;
    return SameList(row, sourceRow, stepPath,
        [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameJxFx(a, b, stepPath); });
}

bool TDataCompare::SameDe(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!IsClass(sourceRow, int(ClassId::De)) || !SameClass(row, sourceRow))
        return false;
    if (!SameFields(row, sourceRow, {u"Kind", u"Bh", u"Mc", u"Dw", u"Dj", u"Mark", u"RgXs", u"ClXs"}))
        return false;
    // As in SameFxGlj, the parent of the destination row selects the quantity fields: AsQdHl and
    // ZhDj directly under a Qd row, otherwise Sl, TzSl and SlExpr.
    if (IsClass(row->SFParent(), int(ClassId::Qd))) {
        if (!SameFields(row, sourceRow, {u"AsQdHl", u"ZhDj"}))
            return false;
    } else if (!SameFields(row, sourceRow, {u"Sl", u"TzSl", u"SlExpr"})) {
        return false;
    }
    // Nested norms and resource lines are compared through SameNormChild, which leads back here
    // for a De row below a De row.
    return SameList(row, sourceRow, stepPath,
        [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameNormChild(a, b, stepPath); });
}

bool TDataCompare::SameQd(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // The code compared is OrigBh, so rows whose other code fields differ can still be the same.
    if (!IsClass(sourceRow, int(ClassId::Qd)) || !SameFields(row, sourceRow, {u"OrigBh", u"Mc", u"Dw", u"Sl"}))
        return false;
    // The row's name extends the path that the progress event shows for everything below it.
    const QString path = TDataWalkProgress::AddStep(stepPath, row->GetPropAsStringByName(QStringLiteral("Mc")));
    return SameList(row, sourceRow, path,
        [this, &path](TSFRowItem* a, TSFRowItem* b) { return SameNormChild(a, b, path); });
}

// ---- divisions

bool TDataCompare::SameQdModeChild(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Here a class mismatch is a difference for all kinds of child, before the choice below.
    if (row->ClassDef()->DefName() != sourceRow->ClassDef()->DefName())
        return false;
    if (IsClass(row, int(ClassId::Qd)))
        return IsClass(sourceRow, int(ClassId::Qd)) && SameQd(row, sourceRow, stepPath);
    if (IsClass(row, int(ClassId::Fb)))
        return IsClass(sourceRow, int(ClassId::Fb)) && SameFb(row, sourceRow, stepPath);
    // Children other than Qd and Fb need only agree in class.
    return true;
}

bool TDataCompare::SameDeModeChild(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // No class test up front: each of the three methods called here checks the source row's class
    // itself. Children of other classes count as equal.
    if (IsClass(row, int(ClassId::De)))
        return SameDe(row, sourceRow, stepPath);
    if (IsClass(row, int(ClassId::FxGlj)))
        return SameFxGlj(row, sourceRow, stepPath);
    if (IsClass(row, int(ClassId::Fb)))
        return SameFb(row, sourceRow, stepPath);
    return true;
}

bool TDataCompare::SameFb(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!IsClass(sourceRow, int(ClassId::Fb)) || !SameFields(row, sourceRow, {u"Mc", u"Dw", u"Sl"}))
        return false;
    // The path grows with each nested division: below "分部分项", a division named "A" reports
    // "分部分项\A".
    const QString path = TDataWalkProgress::AddStep(stepPath, row->GetPropAsStringByName(QStringLiteral("Mc")));
    // The mode is that of the destination project and sets which child classes are compared: Qd
    // and Fb here, De, FxGlj and Fb in the other mode.
    if (FQdMode)
        return SameList(row, sourceRow, path,
            [this, &path](TSFRowItem* a, TSFRowItem* b) { return SameQdModeChild(a, b, path); });
    return SameList(row, sourceRow, path,
        [this, &path](TSFRowItem* a, TSFRowItem* b) { return SameDeModeChild(a, b, path); });
}

bool TDataCompare::SameFbFx(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (row->Count() != sourceRow->Count())
        return false;
    // The child rows themselves are not compared, only what lies below them.
    return DiffIndex(row, sourceRow, stepPath, [this, &stepPath](TSFRowItem* a, TSFRowItem* b) {
        // The inner walk pairs the grandchildren, so two child rows differ only through what they
        // contain, and the mode picks the comparison as in SameFb.
        if (FQdMode)
            return DiffIndex(a, b, stepPath, [this, &stepPath](TSFRowItem* x, TSFRowItem* y) {
                return SameQdModeChild(x, y, stepPath);
            }) == -1;
        return DiffIndex(a, b, stepPath, [this, &stepPath](TSFRowItem* x, TSFRowItem* y) {
            return SameDeModeChild(x, y, stepPath);
        }) == -1;
    }) == -1;
}

// ---- measures

bool TDataCompare::SameZjCs(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Adds its own path label, so callers pass the path without it. The walk then goes from group
    // to item through SameZjCsFl and SameZjCsXm.
    const QString path = TDataWalkProgress::AddStep(stepPath, QStringLiteral("总价措施"));
    return SameList(row, sourceRow, path,
        [this, &path](TSFRowItem* a, TSFRowItem* b) { return SameZjCsFl(a, b, path); });
}

bool TDataCompare::SameZjCsFl(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // The name is used for the progress path alone; a group is judged by its items.
    const QString path = TDataWalkProgress::AddStep(stepPath, row->GetPropAsStringByName(QStringLiteral("Mc")));
    return SameList(row, sourceRow, path,
        [this, &path](TSFRowItem* a, TSFRowItem* b) { return SameZjCsXm(a, b, path); });
}

bool TDataCompare::SameZjCsXm(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!SameFields(row, sourceRow, {u"Bh", u"Mc", u"JsJc", u"JsJcDys", u"Hj"}))
        return false;
    // The last argument keeps nested items from moving the percentage or raising the event. A
    // cancel made earlier is still noticed, since DiffIndex tests it before each pair.
    return SameList(
        row, sourceRow, stepPath,
        [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameZjCsXm(a, b, stepPath); }, false);
}

bool TDataCompare::SameCs(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (FQdMode) {
        // In this mode the row needs both a ZjCs and a DjCs child on each side. A part missing
        // from both rows is also a difference here, unlike in SameAgg.
        TSFRowItem* zjCs = ChildOfClass(row, int(ClassId::ZjCs));
        TSFRowItem* sourceZjCs = ChildOfClass(sourceRow, int(ClassId::ZjCs));
        if (!zjCs || !sourceZjCs || !SameZjCs(zjCs, sourceZjCs, stepPath))
            return false;
        TSFRowItem* djCs = ChildOfClass(row, int(ClassId::DjCs));
        TSFRowItem* sourceDjCs = ChildOfClass(sourceRow, int(ClassId::DjCs));
        return djCs && sourceDjCs
            && SameFbFx(djCs, sourceDjCs, TDataWalkProgress::AddStep(stepPath, QStringLiteral("单价措施")));
    }
    // In the other mode the children are plain lines, compared by three fields without going
    // deeper.
    return SameList(row, sourceRow, stepPath,
        [this](TSFRowItem* a, TSFRowItem* b) { return SameFields(a, b, {u"CsMc", u"Sl", u"Dj"}); });
}

// ---- other items

bool TDataCompare::SameQtXm(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Adds its own path label, as SameZjCs does, and hands each child to SameQtXmFl.
    const QString path = TDataWalkProgress::AddStep(stepPath, QStringLiteral("其他项目"));
    return SameList(row, sourceRow, path,
        [this, &path](TSFRowItem* a, TSFRowItem* b) { return SameQtXmFl(a, b, path); });
}

bool TDataCompare::SameQtXmFl(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Class and child count are settled here for every kind, so the cases below can use DiffIndex
    // without a count test of their own.
    if (!SameClass(row, sourceRow) || row->Count() != sourceRow->Count())
        return false;
    TSFRowField* lbField = row->GetFieldByName(QStringLiteral("Lb"));
    // The kind is the remainder by 128, so a stored 130 selects the same case as 2. A row without
    // the field gets -1 and ends in the default case.
    const int lb = lbField ? row->GetPropAsInteger(lbField) % 128 : -1;
    const bool forBid = FForEdit && FTbFile;
    switch (lb) {
    case int(TQtXmLb::qxlZlJe):
        if (forBid)
            return false; // provisional sums of a bid are the tender's: never taken as equal
        return DiffIndex(row, sourceRow, stepPath, [this](TSFRowItem* a, TSFRowItem* b) {
            return SameFields(a, b, {u"Mc", u"Dw", u"Je", u"Bz"});
        }) == -1;
    case int(TQtXmLb::qxlZgjXx): {
        // The rule of the case above holds here too: under forBid the rows are reported as
        // different without looking at them.
        if (forBid)
            return false;
        // Of the children, just the first with Lb 1 is compared on each side; missing on both
        // sides is the same.
        TSFRowItem* zy = data_compare::ChildWithLb(row, 1);
        TSFRowItem* sourceZy = data_compare::ChildWithLb(sourceRow, 1);
        if (!zy || !sourceZy)
            return !zy && !sourceZy;
        return SameList(zy, sourceZy, stepPath, [this](TSFRowItem* a, TSFRowItem* b) {
            return SameFields(a, b, {u"Mc", u"FbCgFs", u"FbCgr", u"GcSx"});
        });
    }
    case int(TQtXmLb::qxlJrg):
        return DiffIndex(row, sourceRow, stepPath, [this](TSFRowItem* a, TSFRowItem* b) {
            return SameFields(a, b, {u"Lx", u"Mc", u"Dw", u"Sl", u"Dj"});
        }) == -1;
    case int(TQtXmLb::qxlZcbFwf):
        return DiffIndex(row, sourceRow, stepPath, [this](TSFRowItem* a, TSFRowItem* b) {
            return SameFields(a, b, {u"Mc", u"XmJz", u"Nr", u"Fl", u"Je"});
        }) == -1;
    case int(TQtXmLb::qxlDlBj): {
        // This kind matters only for files that pass IsSlQdZtb; for others the rows are the same
        // once class and count agree.
        if (!IsSlQdZtb(FFileData))
            return true;
        TSFRowItem* fb = ChildOfClass(row, int(ClassId::Fb));
        // The destination leads: without a division there is nothing to compare, but with one the
        // source must have an equal one.
        if (!fb)
            return true;
        TSFRowItem* sourceFb = ChildOfClass(sourceRow, int(ClassId::Fb));
        return sourceFb && SameFb(fb, sourceFb, stepPath);
    }
    default:
        // Kinds without a rule of their own are the same once class and child count agree.
        return true;
    }
}

// ---- project levels

bool TDataCompare::SameAsDeSqSh(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Gathers the SqShBc children of both rows first, so they are paired by their order among
    // themselves and other children in between do not shift the pairs.
    QList<TSFRowItem*> lists, sourceLists;
    for (int i = 0; i < row->Count(); ++i)
        if (TSFRowItem* c = row->GetChildren(i); IsClass(c, int(ClassId::SqShBc)))
            lists.append(c);
    for (int i = 0; i < sourceRow->Count(); ++i)
        if (TSFRowItem* c = sourceRow->GetChildren(i); IsClass(c, int(ClassId::SqShBc)))
            sourceLists.append(c);
    if (lists.size() != sourceLists.size())
        return false;
    for (qsizetype i = 0; i < lists.size(); ++i) {
        // Tested per list, because lists without rows never reach the cancel test inside
        // DiffIndex.
        if (FProgress.Cancelled())
            return false;
        const int diff = DiffIndex(lists[i], sourceLists[i], stepPath,
            [this](TSFRowItem* a, TSFRowItem* b) { return SameFields(a, b, {u"XmMc", u"Dw", u"Dj"}); });
        if (diff != -1)
            return false;
    }
    return true;
}

// Compares the parts one after another and stops at the first difference: the FyMb object, the
// FbFx tree, the Cs rows, and last a part that depends on the mode.
bool TDataCompare::SameDwGc(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    auto sameFyMb = [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameFyMbb(a, b, stepPath); };
    if (!SameAgg(row, sourceRow, QStringLiteral("FyMb"), sameFyMb))
        return false;
    TSFRowItem* fbFx = ChildOfClass(row, int(ClassId::FbFx));
    TSFRowItem* sourceFbFx = ChildOfClass(sourceRow, int(ClassId::FbFx));
    // This part is required: a row that lacks it is different, even if the other row lacks it too.
    if (!fbFx || !sourceFbFx
        || !SameFbFx(fbFx, sourceFbFx, TDataWalkProgress::AddStep(stepPath, QStringLiteral("分部分项"))))
        return false;
    // Checked between the large parts, so that a cancelled run does not start on the next one.
    if (FProgress.Cancelled())
        return false;
    TSFRowItem* cs = ChildOfClass(row, int(ClassId::Cs));
    TSFRowItem* sourceCs = ChildOfClass(sourceRow, int(ClassId::Cs));
    // Optional part: missing on both sides is accepted, missing on one side is a difference.
    if (cs || sourceCs) {
        if (!cs || !sourceCs || !SameCs(cs, sourceCs, stepPath))
            return false;
    }
    if (FProgress.Cancelled())
        return false;
    // The mode chooses the last part: QtXm here, which may be missing on both sides, or the SqShBc
    // lists otherwise.
    if (FQdMode) {
        TSFRowItem* qtXm = ChildOfClass(row, int(ClassId::QtXm));
        TSFRowItem* sourceQtXm = ChildOfClass(sourceRow, int(ClassId::QtXm));
        if (!qtXm || !sourceQtXm)
            return !qtXm && !sourceQtXm;
        return SameQtXm(qtXm, sourceQtXm, stepPath);
    }
    return SameAsDeSqSh(row, sourceRow, stepPath);
}

bool TDataCompare::SameDxGc(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Only the three objects in aggregate fields are compared, not the child rows below this
    // level. The chain stops at the first that differs, so later parts are then not walked.
    return SameAgg(row, sourceRow, QStringLiteral("FyMb"),
               [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameFyMbb(a, b, stepPath); })
        && SameAgg(row, sourceRow, QStringLiteral("Cs"),
            [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameCs(a, b, stepPath); })
        && SameAgg(row, sourceRow, QStringLiteral("QtXm"),
            [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameQtXm(a, b, stepPath); });
}

// Fallback for classes SameRow does not name: class names, active non-blob fields and children
// must all agree.
bool TDataCompare::SameOther(TSFRowItem* row, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!SameClass(row, sourceRow) || !SameAllField(row, sourceRow))
        return false;
    // Children go back through SameRow, so a known class below an unknown one still gets its own
    // rules.
    return SameList(row, sourceRow, stepPath,
        [this, &stepPath](TSFRowItem* a, TSFRowItem* b) { return SameRow(a, b, stepPath); });
}
