// The resource questions of the project query vocabulary: marks, supplied and tender materials,
// the bills that use a summary row, the machine analysis of a resource, and resource prices.
#include "uFileDataHelper_Resources.h"

#include "uFileDataHelper_Internal.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uNumberText.h"
#include "ubizDataFileClasses.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

using namespace file_data_helper;

namespace {

constexpr int kMatKind = 2; // the material category and resource kind
constexpr int kMachineKind = 3;

bool IsResourceRow(const TdmlFileData& fd, const TSFRowItem* row)
{
    return IsOf(fd, row, ClassId::Glj) || IsOf(fd, row, ClassId::FxGlj) || IsOf(fd, row, ClassId::GljHz);
}

// The field of the same name on a resource, analysed resource or summary row; nil otherwise.
#define TV_RESOURCE_FIELD(fd, row, name)                                                                   \
    (IsOf(fd, row, ClassId::Glj)         ? (fd).Fields().Glj.name                                          \
            : IsOf(fd, row, ClassId::FxGlj) ? (fd).Fields().FxGlj.name                                     \
            : IsOf(fd, row, ClassId::GljHz) ? (fd).Fields().GljHz.name                                     \
                                            : static_cast<TSFRowField*>(nullptr))

// A row that is no resource has no such field and gives an empty text, so callers need no class
// test of their own.
QString ResourceBj(const TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowField* field = TV_RESOURCE_FIELD(fd, row, Bj);
    return field ? row->GetPropAsString(field) : QString();
}

int ResourceKind(const TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowField* field = TV_RESOURCE_FIELD(fd, row, Kind);
    return field ? row->GetPropAsInteger(field) : 0;
}

// A null field stands for a row of another class and gives 0. The row itself is not tested, so it
// must exist whenever the field does.
double ResourceFloat(TSFRowItem* row, TSFRowField* field)
{
    return field ? row->GetPropAsFloat(field) : 0.0;
}

bool HasMark(const TdmlFileData& fd, TSFRowItem* row, ClassId id, TGljMark mark)
{
    // The class test comes first, so a null row answers false before its marks are read. The cast
    // is needed because GetGljMarksOf takes a non-const file.
    return IsOf(fd, row, id) && GetGljMarksOf(const_cast<TdmlFileData&>(fd), row).Contains(mark);
}

// The rows that refer to the key the row bears; none for a row without key.
std::vector<TSFRowItem*> ReferrersOf(TdmlFileData& fd, TSFRowItem* row)
{
    const QString key = row ? row->GetKey() : QString();
    return key.isEmpty() ? std::vector<TSFRowItem*>() : fd.sdFile().GetReferList(key);
}

bool HasReferrer(TdmlFileData& fd, TSFRowItem* row)
{
    return row && fd.sdFile().HaveRefer(row);
}

// The row that owns the summary list a summary row lies in: a bill, division or project.
TSFRowItem* SummaryOwner(TdmlFileData& fd, TSFRowItem* gljHz)
{
    return FindQdOrGcRow(fd, gljHz);
}

// The rows of a bill's summary category of `kind` that hold gmZbCl, in order.
std::vector<TSFRowItem*> ZbClRowsOf(TdmlFileData& fd, TSFRowItem* qdRow, int kind)
{
    std::vector<TSFRowItem*> rows;
    if (!IsOf(fd, qdRow, ClassId::Qd))
        return rows;
    // A bill without a summary list or without this category gives an empty result, since
    // FindGljLbOfKind accepts a null list and the loop tests lb.
    TSFRowItem* lb = FindGljLbOfKind(fd, qdRow->QueryAggObj(fd.Fields().Qd.GljHz), kind);
    for (int i = 0; lb && i < lb->Count(); ++i)
        if (TSFRowItem* row = lb->GetChildren(i); HasMark(fd, row, ClassId::GljHz, TGljMark::gmZbCl))
            rows.push_back(row);
    return rows;
}

// Compares name, specification and unit position by position, so the same materials in another
// order count as different. Two empty lists are equal.
bool SameZbClRows(TdmlFileData& fd, TSFRowItem* qd, TdmlFileData& otherFd, TSFRowItem* otherQd, int kind)
{
    const std::vector<TSFRowItem*> mine = ZbClRowsOf(fd, qd, kind);
    const std::vector<TSFRowItem*> theirs = ZbClRowsOf(otherFd, otherQd, kind);
    if (mine.size() != theirs.size())
        return false;
    // Each file has its own field objects, so a row must be read through the fields of the file it
    // belongs to.
    const auto& f = fd.Fields().GljHz;
    const auto& g = otherFd.Fields().GljHz;
    for (size_t i = 0; i < mine.size(); ++i)
        if (mine[i]->GetPropAsString(f.Mc) != theirs[i]->GetPropAsString(g.Mc)
            || mine[i]->GetPropAsString(f.Gg) != theirs[i]->GetPropAsString(g.Gg)
            || mine[i]->GetPropAsString(f.Dw) != theirs[i]->GetPropAsString(g.Dw))
            return false;
    return true;
}

// Declared ahead because this test and AllReferrersAreTbZbCl call each other.
bool IsTbZbClRowOf(TdmlFileData& fd, TSFRowItem* gljHz, bool strict, std::unordered_set<TSFRowItem*>& path);

// The test of the rows above the bills; `path` holds the rows being tested, so a summary row
// that refers back to one of them (a damaged file) ends the walk instead of looping.
bool AllReferrersAreTbZbCl(TdmlFileData& fd, TSFRowItem* gljHz, bool strict, std::unordered_set<TSFRowItem*>& path)
{
    // A referrer that is no summary row (an analysed resource outside any bill) is no bid
    // answer, so it fails.
    const std::vector<TSFRowItem*> referrers = ReferrersOf(fd, gljHz);
    // Without this test a row that nothing refers to would pass, as the loop below would find no
    // referrer that fails.
    if (referrers.empty())
        return false;
    for (TSFRowItem* referrer : referrers)
        if (!IsTbZbClRowOf(fd, referrer, strict, path))
            return false;
    return true;
}

// A summary row under a bill is judged by its own values. A row higher up has no verdict of its
// own: it counts when each of its referrers counts, down to the bills.
bool IsTbZbClRowOf(TdmlFileData& fd, TSFRowItem* gljHz, bool strict, std::unordered_set<TSFRowItem*>& path)
{
    if (!IsOf(fd, gljHz, ClassId::GljHz))
        return false;
    const auto& f = fd.Fields().GljHz;
    if (Ancestor(fd, gljHz, ClassId::Qd, false)) {
        // The row must be in use and must name its source in LyBh; the non-strict test asks no
        // more than this.
        if (!HasReferrer(fd, gljHz) || gljHz->GetPropAsString(f.LyBh).isEmpty())
            return false;
        if (!strict)
            return true;
        // From here on the strict test applies. Kinds 1 and 2 need a price other than 0, while the
        // other kinds pass without one.
        const int zbClKind = gljHz->GetPropAsInteger(f.ZbClKind);
        if ((zbClKind == 1 || zbClKind == 2) && gljHz->GetPropAsFloat(f.Dj) == 0)
            return false;
        if (!gljHz->GetPropAsBoolean(f.TbXyAllZbSl))
            return false;
        // A machine also needs a selected machine analysis; other resource kinds are done at this
        // point.
        return gljHz->GetPropAsInteger(f.Kind) != kMachineKind || HasJxFx(fd, gljHz);
    }
    // Above the bills: every row that refers to the summary row must count.
    if (!path.insert(gljHz).second)
        return false;
    const bool counts = AllReferrersAreTbZbCl(fd, gljHz, strict, path);
    // The row leaves the path once it is tested, so a row reached again through another branch is
    // tested anew and is not mistaken for a loop.
    path.erase(gljHz);
    return counts;
}

// Follows the references from a summary row down to the bills. A referrer is accepted when its
// owner lies deeper than both the starting owner and the current one, so the walk moves down the
// tree, and seen keeps a row from being visited twice.
void CollectLyQdRows(TdmlFileData& fd, int startLevel, TSFRowItem* current, TSFRowItems* qdGljHzRows,
    TSFRowItems& qdRows, std::unordered_set<TSFRowItem*>& seen)
{
    TSFRowItem* currentOwner = SummaryOwner(fd, current);
    // A row without an owner gets level -1, which lets an owner at any level from 0 up pass the
    // test below.
    const int currentLevel = currentOwner ? currentOwner->Level() : -1;
    for (TSFRowItem* referrer : ReferrersOf(fd, current)) {
        if (referrer == current || !IsOf(fd, referrer, ClassId::GljHz) || !seen.insert(referrer).second)
            continue;
        TSFRowItem* owner = SummaryOwner(fd, referrer);
        if (!owner || owner->Level() <= startLevel || owner->Level() <= currentLevel)
            continue;
        // A bill ends its branch. It is added in the same step as the summary row that led to it,
        // so the two lists stay in step.
        if (IsOf(fd, owner, ClassId::Qd)) {
            qdRows.Add(owner);
            if (qdGljHzRows)
                qdGljHzRows->Add(referrer);
        } else if (IsOf(fd, owner, ClassId::DxGc) || IsOf(fd, owner, ClassId::DwGc) || IsOf(fd, owner, ClassId::Fb)) {
            // Projects and divisions are only stations on the way: their summary rows are followed
            // further but are not reported.
            CollectLyQdRows(fd, startLevel, referrer, qdGljHzRows, qdRows, seen);
        }
    }
}

// Whether an analysed resource other than `self` refers to `keyRow`, directly or through the
// summary rows that refer to it.
bool HasOtherFxGljReferrer(
    TdmlFileData& fd, TSFRowItem* keyRow, TSFRowItem* self, std::unordered_set<TSFRowItem*>& seen)
{
    // A row seen before answers false because its referrers are already being examined; this also
    // ends circular references.
    if (!seen.insert(keyRow).second)
        return false;
    for (TSFRowItem* referrer : ReferrersOf(fd, keyRow)) {
        if (IsOf(fd, referrer, ClassId::FxGlj) && referrer != self)
            return true;
        if (IsOf(fd, referrer, ClassId::GljHz) && HasOtherFxGljReferrer(fd, referrer, self, seen))
            return true;
    }
    return false;
}

// The decimals of a number's text: the characters after its first ".".
int DecimalsOf(const QString& text)
{
    // The text 3.250 gives 3, since trailing zeros count, and 12 gives 0.
    const qsizetype dot = text.indexOf(u'.');
    return dot < 0 ? 0 : int(text.size() - dot - 1);
}

double Finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

// ---- marks

int GetGljMarkMask(TdmlFileData& fd)
{
    // As bits, 9 is 1001 and 1 is 0001: bit 0 counts in every file, bit 3 only where IsSlQdZtb
    // holds.
    return IsSlQdZtb(fd) ? 9 : 1;
}

bool HasGljMarkOf(TdmlFileData& fd, TGljMarks marks)
{
    // One shared bit is enough. Marks outside the mask do not make a row marked, even though
    // GetGljMarksOf returns them.
    return (marks.ToBits() & uint32_t(GetGljMarkMask(fd))) != 0;
}

TGljMarks GetGljMarksOf(TdmlFileData& fd, TSFRowItem* row)
{
    TSFRowField* field = TV_RESOURCE_FIELD(fd, row, GljMark);
    // Keeps the low eight bits of the stored number; a stored 0x109 reads as 0x09. Rows that are
    // no resource have no marks.
    return field ? TGljMarks::FromBits(uint64_t(row->GetPropAsInt64(field)) & 0xFFu) : TGljMarks();
}

bool IsGljMarked(TdmlFileData& fd, TSFRowItem* gljRow)
{
    return HasGljMarkOf(fd, GetGljMarksOf(fd, gljRow));
}

bool IsFxGljMarked(TdmlFileData& fd, TSFRowItem* row)
{
    return IsOf(fd, row, ClassId::FxGlj) && HasGljMarkOf(fd, GetGljMarksOf(fd, row));
}

bool IsGljHzMarked(TdmlFileData& fd, TSFRowItem* gljHz)
{
    return IsOf(fd, gljHz, ClassId::GljHz) && HasGljMarkOf(fd, GetGljMarksOf(fd, gljHz));
}

bool IsFxGljZbCl(TdmlFileData& fd, TSFRowItem* fxGlj)
{
    return HasMark(fd, fxGlj, ClassId::FxGlj, TGljMark::gmZbCl);
}

bool IsGljHzZbCl(TdmlFileData& fd, TSFRowItem* gljHz)
{
    return HasMark(fd, gljHz, ClassId::GljHz, TGljMark::gmZbCl);
}

bool IsGljHzZbJx(TdmlFileData& fd, TSFRowItem* gljHz)
{
    return HasMark(fd, gljHz, ClassId::GljHz, TGljMark::gmZbJx);
}

bool IsZgClHzRow(TdmlFileData& fd, TSFRowItem* gljHzRow)
{
    if (!IsGljHzZbCl(fd, gljHzRow))
        return false;
    // Outside IsSlQdZtb files the mark alone decides. Within them ZbClKind must also be 0, so a
    // marked row of kind 1 or 2 is refused.
    return !IsSlQdZtb(fd) || gljHzRow->GetPropAsInteger(fd.Fields().GljHz.ZbClKind) == 0;
}

bool IsZgFxClRow(TdmlFileData& fd, TSFRowItem* fxGljRow)
{
    if (!IsFxGljZbCl(fd, fxGljRow))
        return false;
    // The same rule as IsZgClHzRow, read from the analysed resource's own ZbClKind.
    return !IsSlQdZtb(fd) || fxGljRow->GetPropAsInteger(fd.Fields().FxGlj.ZbClKind) == 0;
}

bool IsZcSbGlj(TdmlFileData& fd, TSFRowItem* row)
{
    return IsResourceRow(fd, row) && IsZcSbMark(ResourceBj(fd, row));
}

bool IsZcSbFxGlj(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsOf(fd, row, ClassId::FxGlj))
        return false;
    const QString bj = ResourceBj(fd, row);
    // Looks for the letters anywhere in the mark, in upper case, so a mark of several letters
    // qualifies through one of them.
    return bj.contains(u'G') || bj.contains(u'P');
}

bool IsQtClfGlj(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsOf(fd, row, ClassId::FxGlj))
        return false;
    // The code to look for depends on the norm specification that applies to the row, so the same
    // resource code can match in one place and not in another.
    const QString code
        = GetDeGfOfRow(fd, row) == int(jgk16De) ? QStringLiteral("32421910") : QStringLiteral("M00000000");
    return row->GetPropAsString(fd.Fields().FxGlj.OrigBh) == code;
}

// ---- supplied and tender materials

bool IsZbClRow(TdmlFileData& fd, TSFRowItem* gljHz)
{
    if (!IsOf(fd, gljHz, ClassId::GljHz))
        return false;
    const auto& f = fd.Fields().GljHz;
    // AllJg 1 says the whole quantity is supplied, 2 that a part of it (Jgl) is; this test
    // answers 1 true and 2 false on purpose: a partly supplied row does not count as supplied
    // here, and any other value goes by the supplying specialty.
    switch (gljHz->GetPropAsInteger(f.AllJg)) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        break;
    }
    // 0 means that no supplying specialty is set, so it must be refused before it is compared with
    // the project's kind.
    const int jgKind = gljHz->GetPropAsInteger(f.JgKind);
    if (jgKind == 0)
        return false;
    // Either the supplying specialty is that of the row's own project, or HasDeDwGc confirms it
    // for the file.
    return jgKind == int(GetGcKindOfRow(fd, gljHz)) || HasDeDwGc(fd, TDeGljKind(jgKind));
}

bool IsTbZbClRow(TdmlFileData& fd, TSFRowItem* gljHz, bool strict)
{
    // The path starts empty for each question and is shared by the whole recursion below it.
    std::unordered_set<TSFRowItem*> path;
    return IsTbZbClRowOf(fd, gljHz, strict, path);
}

bool CanEditGljHzDj(TdmlFileData& fd, TSFRowItem* gljHz)
{
    if (!IsOf(fd, gljHz, ClassId::GljHz))
        return false;
    const auto& f = fd.Fields().GljHz;
    const QString bj = gljHz->GetPropAsString(f.Bj);
    // A mark that is not plain, or that contains A, rules out editing before the kind of file
    // matters.
    if (!IsPlainGljMark(bj) || bj.contains(u'A'))
        return false;
    bool allow;
    // Outside a bid file, or for an unmarked row, the price is open unless the row bears gmZbJx. A
    // marked row in a bid file is open in one case: an IsSlQdZtb file with ZbClKind 1.
    if (!IsTbFile(fd) || !IsGljHzMarked(fd, gljHz))
        allow = !IsGljHzZbJx(fd, gljHz);
    else
        allow = IsSlQdZtb(fd) && gljHz->GetPropAsInteger(f.ZbClKind) == 1;
    // The handler's checker is asked only after the rules above have allowed the edit, so it
    // cannot lift a refusal. For a file object that is no TFileDataHandler, the rules decide
    // alone.
    if (allow) {
        auto* handler = dynamic_cast<TFileDataHandler*>(&fd);
        if (handler && handler->DataEditCheckContainer())
            handler->DataEditChecker()->CellEdit(gljHz, f.SrDj, allow);
    }
    return allow;
}

bool IsGljHzVisible(TdmlFileData& fd, TSFRowItem* gljHz, bool byRefer)
{
    if (!IsOf(fd, gljHz, ClassId::GljHz))
        return false;
    const auto& f = fd.Fields().GljHz;
    if (!gljHz->GetPropAsBoolean(f.Visible))
        return false;
    // With byRefer a row in use shows even when its amounts are all 0; without it one amount other
    // than 0 is enough, negative ones included.
    if (byRefer)
        return HasReferrer(fd, gljHz);
    return gljHz->GetPropAsFloat(f.Sl) != 0 || gljHz->GetPropAsFloat(f.Hj) != 0
        || gljHz->GetPropAsFloat(f.Jgl) != 0;
}

// The first category of the kind wins. A null list gives null, which spares callers a test after
// QueryAggObj.
TSFRowItem* FindGljLbOfKind(TdmlFileData& fd, TSFRowItem* gljLbList, int kind)
{
    for (int i = 0; gljLbList && i < gljLbList->Count(); ++i)
        if (TSFRowItem* lb = gljLbList->GetChildren(i);
            IsOf(fd, lb, ClassId::GljLb) && lb->GetPropAsInteger(fd.Fields().GljLb.Kind) == kind)
            return lb;
    return nullptr;
}

double SumZbClHj(TdmlFileData& fd, TSFRowItem* gljLbList)
{
    TSFRowItem* lb = FindGljLbOfKind(fd, gljLbList, kMatKind);
    double sum = 0;
    for (int i = 0; lb && i < lb->Count(); ++i)
        if (TSFRowItem* row = lb->GetChildren(i); HasMark(fd, row, ClassId::GljHz, TGljMark::gmZyCl))
            sum += row->GetPropAsFloat(fd.Fields().GljHz.Hj);
    return sum;
}

bool IsQdWithZbCl(TdmlFileData& fd, TSFRowItem* qdRow)
{
    return !ZbClRowsOf(fd, qdRow, kMatKind).empty();
}

bool IsGlQdWithZbCl(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsGlQdFile(fd))
        return false;
    // The search includes the row itself, so a bill and the rows below it get the same answer. A
    // bill with an empty Guid does not count.
    TSFRowItem* qd = Ancestor(fd, row, ClassId::Qd, true);
    return qd && !qd->GetPropAsString(fd.Fields().Qd.Guid).isEmpty() && IsQdWithZbCl(fd, qd);
}

bool IsGlQdZgXm(TdmlFileData& fd, TSFRowItem* row)
{
    if (!IsGlQdFile(fd))
        return false;
    TSFRowItem* qd = Ancestor(fd, row, ClassId::Qd, true);
    // The bill's own ZgXm flag is enough here; the material rows are searched only when it is not
    // set.
    return qd && !qd->GetPropAsString(fd.Fields().Qd.Guid).isEmpty()
        && (qd->GetPropAsBoolean(fd.Fields().Qd.ZgXm) || IsQdWithZbCl(fd, qd));
}

bool IsSameZbClOfQd(TdmlFileData& fd, TSFRowItem* qdRow, TdmlFileData& otherFd, TSFRowItem* otherQdRow)
{
    if (!IsOf(fd, qdRow, ClassId::Qd) || !IsOf(otherFd, otherQdRow, ClassId::Qd))
        return false;
    // The flag is compared first because it is cheap; the two summary lists are built only for
    // bills that agree on it.
    if (qdRow->GetPropAsBoolean(fd.Fields().Qd.ZgXm) != otherQdRow->GetPropAsBoolean(otherFd.Fields().Qd.ZgXm))
        return false;
    if (!SameZbClRows(fd, qdRow, otherFd, otherQdRow, kMatKind))
        return false;
    // Machines are compared in addition to materials when the first file satisfies IsSlQdZtb; the
    // kind of the other file is not asked.
    return !IsSlQdZtb(fd) || SameZbClRows(fd, qdRow, otherFd, otherQdRow, kMachineKind);
}

bool IsSameZbClOfQd(TdmlFileData& fd, TSFRowItem* qdRow, TSFRowItem* otherQdRow)
{
    return IsSameZbClOfQd(fd, qdRow, fd, otherQdRow);
}

void GetGljHzLyQdRows(TdmlFileData& fd, TSFRowItem* gljHzRow, TSFRowItems* qdGljHzRows, TSFRowItems& qdRows)
{
    if (!IsOf(fd, gljHzRow, ClassId::GljHz))
        return;
    TSFRowItem* startOwner = SummaryOwner(fd, gljHzRow);
    // The starting row counts as seen, so a reference that leads back to it is not followed. Rows
    // are added to the caller's lists without clearing them first.
    std::unordered_set<TSFRowItem*> seen{gljHzRow};
    CollectLyQdRows(fd, startOwner ? startOwner->Level() : -1, gljHzRow, qdGljHzRows, qdRows, seen);
}

// ---- resources of the file

TSFRowItem* GetGljOfRow(TdmlFileData& fd, TSFRowItem* row)
{
    if (IsOf(fd, row, ClassId::Glj))
        return row;
    // Analysed resources and summary rows name their resource through Bh; other classes get no
    // field and end with null.
    TSFRowField* bhField = IsOf(fd, row, ClassId::FxGlj) ? fd.Fields().FxGlj.Bh
        : IsOf(fd, row, ClassId::GljHz)                  ? fd.Fields().GljHz.Bh
                                                         : nullptr;
    const QString bh = bhField ? row->GetPropAsString(bhField) : QString();
    if (bh.isEmpty())
        return nullptr;
    TSFRowItem* glj = fd.sdFile().FindObject(bh, true);
    // The code may belong to an object of another class, so the found row is returned only if it
    // is a resource.
    return IsOf(fd, glj, ClassId::Glj) ? glj : nullptr;
}

TSFRowItem* GetJxFxOfRow(TdmlFileData& fd, TSFRowItem* row, bool create)
{
    TSFRowItem* glj = GetGljOfRow(fd, row);
    if (!glj)
        return nullptr;
    TSFRowField* field = fd.Fields().Glj.JxFx;
    // With create the analysis comes from GetAggObj, otherwise from QueryAggObj. Tests such as
    // HasJxFx pass false because they only want to look.
    return create ? glj->GetAggObj(field) : glj->QueryAggObj(field);
}

bool HasJxFx(TdmlFileData& fd, TSFRowItem* jxRow)
{
    TSFRowItem* jxFx = GetJxFxOfRow(fd, jxRow, false);
    // An analysis that exists but is not selected does not count.
    return jxFx && jxFx->GetPropAsBoolean(fd.Fields().JxFxKind.Selected);
}

bool HasOtherFxGljRef(TdmlFileData& fd, TSFRowItem* fxGlj)
{
    if (!IsOf(fd, fxGlj, ClassId::FxGlj))
        return false;
    TSFRowItem* glj = GetGljOfRow(fd, fxGlj);
    if (!glj)
        return false;
    // Starts at the resource itself and also goes through summary rows, so a use that reaches the
    // resource only by way of a summary is found too.
    std::unordered_set<TSFRowItem*> seen;
    return HasOtherFxGljReferrer(fd, glj, fxGlj, seen);
}

int RemoveUnusedGlj(TdmlFileData& fd, const QStringList& codes)
{
    int removed = 0;
    for (const QString& code : codes) {
        if (code.isEmpty())
            continue;
        TSFRowItem* glj = fd.sdFile().FindObject(code, true);
        // A resource with children is kept. To remove a whole branch, the codes of the children
        // must stand before the code of their parent.
        if (!IsOf(fd, glj, ClassId::Glj) || glj->Count() > 0)
            continue;
        // Only a resource whose parent is itself a resource can go, and not while something still
        // refers to it.
        TSFRowItem* parent = glj->SFParent();
        if (!IsOf(fd, parent, ClassId::Glj) || HasReferrer(fd, glj))
            continue;
        if (TSFRowItemHelper::RemoveFromParent(glj))
            ++removed;
    }
    return removed;
}

// ---- prices

int GetZbGljDjDigit(TdmlFileData& fd)
{
    constexpr int kDefault = 2;
    TSFRowItem* qtGc = FindQtGc(fd);
    TSFRowItem* options = qtGc ? qtGc->QueryAggObj(fd.Fields().QtGc.GBQOption) : nullptr;
    const auto& f = fd.Fields().NumDict;
    // The first entry with the key decides, even if its value turns out unusable; later entries
    // are not read.
    for (int i = 0; options && i < options->Count(); ++i) {
        TSFRowItem* entry = options->GetChildren(i);
        if (!IsOf(fd, entry, ClassId::NumDict)
            || entry->GetPropAsString(f.Key).compare(u"ZbGljDjDigit", Qt::CaseInsensitive) != 0)
            continue;
        // A stored value that is no sensible count of decimals keeps the default.
        const double value = entry->GetPropAsFloat(f.Value);
        // A value of 3.7 gives 3, because the fraction is cut off; 16, -1 or an infinite value
        // gives 2.
        return std::isfinite(value) && value >= 0 && value <= 15 ? int(value) : kDefault;
    }
    return kDefault;
}

double CalcGljJg(TdmlFileData& fd, TSFRowItem* gljRow, double basePrice)
{
    if (!IsResourceRow(fd, gljRow))
        return 0;
    const double txZlXs = ResourceFloat(gljRow, TV_RESOURCE_FIELD(fd, gljRow, TxZlXs));
    const double fdl = ResourceFloat(gljRow, TV_RESOURCE_FIELD(fd, gljRow, Fdl));
    const double zsl = ResourceFloat(gljRow, TV_RESOURCE_FIELD(fd, gljRow, Zsl));
    const file_schema::TFields& fs = fd.Fields();
    const bool trunc = GroupBool(fd, fs.QtGc.TruncGljDj);
    const bool mode1 = IsCalcMode1(fd);
    // Stays 0 without truncation, which also switches off the intermediate rounding in mode 1.
    int decimals = 0;
    if (trunc) {
        const int kind = ResourceKind(fd, gljRow);
        // The order of these cases matters: kinds 4 and 5 get two decimals here even if the row is
        // marked, and the group's digit setting applies only to what is left.
        if (mode1 && IsQtHy(fd) && (kind == 4 || kind == 5))
            decimals = 2;
        else if (IsGljMarked(fd, gljRow))
            decimals = mode1 ? GetZbGljDjDigit(fd) : 2;
        else
            decimals = GroupInt(fd, fs.QtGc.TruncGljDjDigit, 2);
    }
    // The group's setting is an arbitrary integer; the limit keeps the later casts to uint16_t
    // from turning a negative number into a huge one.
    decimals = std::clamp(decimals, 0, 15);
    // A zsl of 13 gives 1.13. A zsl of -100 gives 0, which must not become a divisor.
    const double factor = zsl * 0.01 + 1;
    if (factor == 0)
        return 0;
    double price;
    if (mode1) {
        // With base price 113, zsl 13, txZlXs 1 and fdl 2, p is 100 and the price 102. Rounding p
        // before the other factors apply can change the last decimals, so this branch and the next
        // are not interchangeable.
        double p = basePrice / factor;
        if (decimals > 0)
            p = FloatRound(uint16_t(decimals), p);
        price = p * txZlXs * (fdl * 0.01 + 1);
    } else {
        // The same factors as in mode 1, but nothing is rounded until the end.
        price = basePrice * txZlXs * (fdl * 0.01 + 1) / factor;
    }
    if (trunc)
        price = FloatRound(uint16_t(decimals), price);
    return Finite(price);
}

// Works back from the result d to a price, then looks for the shortest rounding of it that still
// leads to d. For text 88.5, d 88.5, b 13, a 1 and c 0, the exact price is 100.005. Rounded to one
// decimal it is 100, and 100 / 1.13 is 88.4956, which calculation mode 0 rounds to 88.50, so the
// answer is 100.
double FindFitDj(TdmlFileData& fd, const QString& text, double a, double b, double c, double d)
{
    if (d == 0 || !std::isfinite(d))
        return 0;
    double p = d * (b * 0.01 + 1);
    // A c of -100 would make the divisor below 0, so it has a branch of its own.
    if (c == -100)
        p *= 2;
    else if (c != 0)
        p /= c * 0.01 + 1;
    // An a of 0 is left out to avoid dividing by it, and the forward calculation in the loop
    // leaves it out as well.
    if (a != 0 && a != 1)
        p /= a;
    p = Finite(p);
    // Starts with the smaller decimal count of the typed text and the number itself, so zeros
    // typed at the end do not raise the starting point.
    const int first = std::min(DecimalsOf(text.trimmed()), DecimalsOf(platform::FloatToText(d)));
    const int last = std::min(DecimalsOf(platform::FloatToText(p)), 15);
    const int calcMode = FindCalcMode(fd);
    // The loop stops before last, because rounding to the full decimals of p would only give p
    // again, which is the answer when no shorter price fits.
    for (int i = first; i < last; ++i) {
        const double r = FloatRound(uint16_t(i), p);
        // Repeats the calculation forwards from the rounded price: times a, times the c factor,
        // divided by the b factor. These steps must stay the inverse of those that produced p.
        double q = r;
        if (a != 0)
            q *= a;
        if (c != 0)
            q *= c * 0.01 + 1;
        if (b != 0 && b != -100)
            q /= b * 0.01 + 1;
        // An exact hit counts in every mode; a hit after rounding counts at two decimals in mode 0
        // and at three in mode 1.
        if (SameValue(q, d))
            return r;
        if ((calcMode == 0 && SameValue(FloatRound(2, q), d)) || (calcMode == 1 && SameValue(FloatRound(3, q), d)))
            return r;
    }
    return p;
}

#undef TV_RESOURCE_FIELD
