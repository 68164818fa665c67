// Fee templates of a pricing project.
#include "uFyMbbDataImp.h"

#include "uBizDataRegistry.h"
#include "uFeeTableRules.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uListHelpers.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"
#include "uSVariant.h"
#include "uSysDataHandle.h"
#include "ubizRateList.h"

#include <QSet>
#include <cmath>
#include <functional>
#include <limits>

using file_schema::ClassId;

namespace fymb_imp {

// SyFw value of the template that serves the project row itself. CopyFyMbData and LoadGcFyMb
// aside, copies are made without it, because lookups such as FilterFyMbFlRowsByFyMbFlz stop at the
// first template that carries it.
const QString ScopeProject = QStringLiteral("-");
const QString ScopeDefault = QStringLiteral("default");
const QString KeyPrefix = QStringLiteral("#FyMb");

// A null row gives false, so callers can pass the result of a failed lookup straight in.
bool Is(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

// Edits the row, runs `set` and posts; a refused edit or post cancels and raises.
void Post(TSFRowItem* row, const std::function<void()>& set)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    // Thrown before the try block, so CancelEdit does not run when no edit was opened. A null row
    // and a row without a data set end here too.
    if (!ds || !ds->Edit(row))
        throw EFDImpException(QStringLiteral("费用模板不能修改"));
    try {
        set();
        // A refused post throws inside the try on purpose of control flow: it takes the same path
        // as an exception from `set`, so the edit is cancelled before the caller sees the error.
        if (ds->Post() != 0)
            throw EFDImpException(QStringLiteral("费用模板不能修改"));
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
}

// Writes only a changed value, so setting the same text again opens no edit and posts nothing.
// Unlike Post, it ignores a null row or field instead of raising.
void SetText(TSFRowItem* row, TSFRowField* field, const QString& value)
{
    if (row && field && row->GetPropAsString(field) != value)
        Post(row, [&] { row->SetPropAsString(field, value); });
}

// The shortest text that reads back as the value (up to 15 significant digits).
QString RateText(double value)
{
    // Fifteen digits drop binary rounding noise: 0.1 + 0.2 is written as "0.3", not
    // "0.30000000000000004".
    return QString::number(value, 'g', 15);
}

// One "name=value" entry of a rate list: field number n of the rate table and the value in
// percent. False for an entry that is not a rate of the table's form.
bool ParseRateEntry(const QString& entry, int& n, double& value)
{
    const qsizetype eq = entry.indexOf(u'=');
    // Covers both a missing "=" (-1) and an empty name (0).
    if (eq < 1)
        return false;
    const QString name = entry.left(eq);
    if (!name.startsWith(u'F'))
        return false;
    bool ok = false;
    value = entry.mid(eq + 1).left(100).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    // "F12=3.5" gives n = 12 and value = 3.5. The number may still be zero or negative here, as in
    // "F-3"; the range 1 to 50 is checked by WriteFlbFromList.
    n = name.mid(1, 10).toInt(&ok);
    return ok && n != std::numeric_limits<int>::max();
}

TSFRowItem* ProjectRowOf(TSFRowItem* fyMbb)
{
    return fyMbb ? static_cast<TSFRowItem*>(fyMbb->TrunkParentObj()) : nullptr;
}

// The templates of one list: its children of the template class.
std::vector<TSFRowItem*> TemplatesOf(TFileDataHandler& fd, TSFRowItem* list)
{
    std::vector<TSFRowItem*> rows;
    for (int i = 0; list && i < list->Count(); ++i)
        if (TSFRowItem* child = list->GetChildren(i); Is(fd, child, ClassId::FyMbb))
            rows.push_back(child);
    return rows;
}

// Every fee item below the template in tree order.
void CollectItems(TFileDataHandler& fd, TSFRowItem* parent, std::vector<TSFRowItem*>& items)
{
    // Each item is stored before its own children, so its position in the vector is its 0-based
    // row number in the fee table; UpdateFyXmExpr relies on that. A child of another class is
    // skipped together with everything below it.
    for (int i = 0; i < parent->Count(); ++i)
        if (TSFRowItem* child = parent->GetChildren(i); Is(fd, child, ClassId::FyXm)) {
            items.push_back(child);
            CollectItems(fd, child, items);
        }
}

// A fee table refers to its template by key text in MbKey, not by pointer, so a template must have
// its key before it can be bound.
void BindFyb(TFileDataHandler& fd, TSFRowItem* fyb, const QString& key)
{
    SetText(fyb, fd.Fields().Fyb.MbKey, key);
}

std::shared_ptr<ISysDataReader> ReaderOf(TFileDataHandler& fd)
{
    return fd.IsQdMode() ? fd.QdDataReader() : fd.DeDataReader();
}

} // namespace fymb_imp

using namespace fymb_imp;

// Installs the class-wide hooks that the rest of the object depends on: the key written at each
// post of a template and the calculated class field GcLb_. The handlers capture `this` or field
// pointers and are called long after the constructor has returned.
TFyMbbDataImp::TFyMbbDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    TSFClass* cls = FFileData.Class(ClassId::FyMbb);
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    // The key follows the row: an edited or empty key is replaced by "#FyMb" and the row's id.
    TSFPostEvent previous = cls->BeforePost;
    TSFRowField* bh = f.Bh;
    cls->BeforePost = [previous, bh](TSFRowItem* row, TSFPostStatus status) {
        // The handler found on the class is kept and runs first, so hooks installed earlier still
        // work and the key test below sees their changes.
        if (previous)
            previous(row, status);
        const QString key = KeyPrefix + row->HexId();
        // A stored key that was not edited is left alone even if it does not match the row's id,
        // so fee tables that hold it in MbKey still find the template.
        if ((row->GetPropChanged(bh) || row->GetPropAsString(bh).isEmpty()) && row->GetPropAsString(bh) != key)
            row->SetPropAsString(bh, key);
    };
    cls->OnBuildKey = [](TSFRowItem*, const QString& key) { return key; };
    // Reading GcLb_ computes the class on demand and stores nothing. It equals GcLb whenever that
    // is filled, so code comparing classes can read GcLb_ for both cases.
    f.GcLb_->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(RepairedGcLb(row)); };
}

bool TFyMbbDataImp::IsTemplate(const TSFRowItem* row) const
{
    return Is(FFileData, row, ClassId::FyMbb);
}

// Derives a class from the library only for the default and the project template; another template
// with an empty class stays without one. The result is empty too when there is no reader or no
// project row.
QString TFyMbbDataImp::RepairedGcLb(TSFRowItem* fyMbb)
{
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    const QString gcLb = fyMbb->GetPropAsString(f.GcLb);
    if (!gcLb.isEmpty())
        return gcLb;
    const QString scope = fyMbb->GetPropAsString(f.SyFw);
    if (scope != ScopeDefault && scope != ScopeProject)
        return {};
    const std::shared_ptr<ISysDataReader> reader = ReaderOf(FFileData);
    TSFRowItem* gc = ProjectRowOf(fyMbb);
    if (!reader || !gc)
        return {};
    const std::vector<TDeGljKind> kinds = GetGcKindsOfRow(FFileData, gc);
    QList<TSFRowItem*> categories;
    reader->FillMatchedFyMbFlRows(QList<TDeGljKind>(kinds.begin(), kinds.end()), categories, {},
        fyMbb->GetPropAsString(f.Wh), {});
    // The matching categories must agree on one GcLx, with blank ones ignored: "A", "", "A" gives
    // "A", while "A", "B" gives an empty text because the choice would be ambiguous.
    QString common;
    for (TSFRowItem* category : categories) {
        const QString gcLx = row_field::Text(category, QStringLiteral("GcLx"));
        if (gcLx.isEmpty())
            continue;
        if (common.isEmpty())
            common = gcLx;
        else if (gcLx != common)
            return {};
    }
    return common;
}

// ---- rates

void TFyMbbDataImp::WriteFlbFromList(TSFRowItem* fyMbb, const QStringList& entries)
{
    TSFRowField* flbField = FFileData.Fields().FyMbb.Flb;
    // In read-only mode the table is only queried, not requested through GetAggObj; without a
    // table there is nothing to write to.
    TSFRowItem* flb = FFileData.IsReadOnly() ? fyMbb->QueryAggObj(flbField) : fyMbb->GetAggObj(flbField);
    if (!flb)
        return;
    std::vector<std::pair<TSFRowField*, double>> writes;
    for (const QString& entry : entries) {
        int n = 0;
        double value = 0;
        if (!ParseRateEntry(entry, n, value) || n <= 0 || n > 50)
            continue;
        // The field name is rebuilt from the parsed number, so "F07=5" and "F7=5" address the same
        // field F7.
        TSFRowField* field = flb->GetFieldByName(QStringLiteral("F%1").arg(n));
        if (!field)
            continue;
        // Duplicates are merged before writing: "F3=5,F3=6" leaves a single write of 0.06 to F3.
        auto same = std::find_if(writes.begin(), writes.end(), [field](const auto& w) { return w.first == field; });
        if (same != writes.end())
            same->second = value / 100;
        else
            writes.emplace_back(field, value / 100);
    }
    // Values already in the table are dropped, so a list that changes nothing causes no edit. What
    // remains is written under one post, and a failure cancels the whole set.
    std::erase_if(writes, [flb](const auto& w) { return flb->GetPropAsFloat(w.first) == w.second; });
    if (!writes.empty())
        Post(flb, [&] {
            for (const auto& w : writes)
                flb->SetPropAsFloat(w.first, w.second);
        });
}

void TFyMbbDataImp::FillFlb(TSFRowItem* fyMbb)
{
    if (!IsTemplate(fyMbb))
        return;
    TSFRowField* flList = FFileData.Fields().FyMbb.FlList;
    QStringList entries = fyMbb->GetPropAsString(flList).split(u',', Qt::SkipEmptyParts);
    // CollectFlChanges may alter `entries`, and the stored list is rewritten only if it reports
    // changes. This comes before the table is written so that both are built from the same
    // entries. A read-only file skips the collection and uses the stored list as it is.
    if (!FFileData.IsReadOnly() && CollectFlChanges(FFileData, fyMbb, entries) > 0)
        SetText(fyMbb, flList, entries.join(u','));
    WriteFlbFromList(fyMbb, entries);
}

// Updates the text list first and the table second, since a missing table is built from the list.
// With "F1=3,F2=5", setting F2 to 6.5 stores "F1=3,F2=6.5" and 0.065 in field F2. Fee item amounts
// are not touched here.
bool TFyMbbDataImp::SetFyMbFlz(TSFRowItem* fyMbb, const QString& flName, double fl)
{
    if (!IsTemplate(fyMbb) || flName.isEmpty() || !std::isfinite(fl) || FFileData.IsReadOnly())
        return false;
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    QStringList entries = fyMbb->GetPropAsString(f.FlList).split(u',', Qt::SkipEmptyParts);
    const QString entry = flName + u'=' + RateText(fl);
    bool found = false;
    for (QString& line : entries)
        if (line.section(u'=', 0, 0) == flName) {
            line = entry;
            found = true;
            break;
        }
    // A rate not yet in the list is appended rather than refused.
    if (!found)
        entries.append(entry);
    SetText(fyMbb, f.FlList, entries.join(u','));
    TSFRowItem* flb = fyMbb->QueryAggObj(f.Flb);
    if (!flb) {
        WriteFlbFromList(fyMbb, entries);
        return false;
    }
    TSFRowField* field = flb->GetFieldByName(flName);
    // The list may have been rewritten even though the result is false: the return value speaks of
    // the table alone.
    if (!field || flb->GetPropAsFloat(field) == fl / 100)
        return false;
    Post(flb, [&] { flb->SetPropAsFloat(field, fl / 100); });
    return true;
}

// Keeps a rate change local to scopeRow. If the template is shared beyond that row, the row's fee
// table is first bound to a clone and the rate is then set on the clone, so the other users keep
// their old rate. `fyMbb` is changed to the clone, and callers must go on with that pointer.
bool TFyMbbDataImp::AdjustFlz(TSFRowItem*& fyMbb, TSFRowItem* scopeRow, const QString& flName, double fl)
{
    if (!IsTemplate(fyMbb))
        return false;
    if (scopeRow && IsFyMbShared(FFileData, fyMbb, scopeRow)) {
        TSFRowItem* clone = CloneFyMb(fyMbb, -1);
        if (TSFRowItem* fyb = GetFybOfRow(FFileData, scopeRow))
            BindFyb(FFileData, fyb, clone->GetKey());
        FFileData.FyMbbImp()->RenameFyMb(clone);
        fyMbb = clone;
    }
    return SetFyMbFlz(fyMbb, flName, fl);
}

// ---- copies

TSFRowItem* TFyMbbDataImp::AppendTemplate(TSFRowItem* list)
{
    TSFRowItem* row = list->Add(FFileData.Class(ClassId::FyMbb));
    // The empty post has a purpose: it fires the BeforePost hook, which gives the new row its key
    // before anyone binds to it.
    if (row)
        Post(row, [] { });
    return row;
}

TSFRowItem* TFyMbbDataImp::CloneFyMb(TSFRowItem* fyMbb, int index)
{
    TSFRowItem* list = IsTemplate(fyMbb) ? fyMbb->SFParent() : nullptr;
    if (!list || FFileData.IsReadOnly())
        return nullptr;
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    // An index outside 0 to Count() - 1, such as the -1 passed by AdjustFlz, appends the clone at
    // the end of the list.
    TSFRowItem* clone = index >= 0 && index < list->Count() ? list->Insert(index, FFileData.Class(ClassId::FyMbb))
                                                            : list->Add(FFileData.Class(ClassId::FyMbb));
    if (!clone)
        return nullptr;
    // Posted before the copy so that the clone already owns a key formed from its own id.
    Post(clone, [] { });
    // Bh and SyFw are held back: copying the key would make fee tables of the source ambiguous,
    // and copying the scope would give the list a second default or project template.
    TSFRowItemHelper::AssignFieldsExcept(clone, fyMbb, {f.Bh, f.SyFw}, true, false);
    // The source's class may exist only as the calculated GcLb_. The clone does not take over the
    // scope from which RepairedGcLb derives it, so the text is stored in the clone now.
    if (clone->GetPropAsString(f.GcLb).isEmpty())
        SetText(clone, f.GcLb, fyMbb->GetPropAsString(f.GcLb_));
    TSFRowItemHelper::CopyChildrenFrom(clone, fyMbb, true, true);
    return clone;
}

void TFyMbbDataImp::RemoveNoUsedFyMb(const QStringList& keys)
{
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    for (const QString& key : keys) {
        TSFRowItem* row = key.isEmpty() ? nullptr : FFileData.sdFile().FindObject(key, true);
        // An unknown or empty key gives a null row and is skipped here. A template that is still
        // referred to also stays, so callers have to rebind fee tables before offering the old key
        // for removal.
        if (!IsTemplate(row) || FFileData.sdFile().HaveRefer(row))
            continue;
        const QString scope = row->GetPropAsString(f.SyFw);
        // The project and default templates stay even when nothing refers to them; of the others,
        // only those IsFyMbCopy accepts are removed.
        if (scope == ScopeProject || scope == ScopeDefault || !IsFyMbCopy(FFileData, row))
            continue;
        TSFRowItemHelper::RemoveFromParent(row);
    }
}

// Folds a template into an equal one. Returns true only if the row was replaced, in which case
// `fyMbb` points to the surviving template; otherwise the row and the pointer are unchanged.
// Project and default templates are not folded away.
bool TFyMbbDataImp::ReplaceBySamedFyMb(TSFRowItem*& fyMbb)
{
    if (!IsTemplate(fyMbb))
        return false;
    const QString scope = fyMbb->GetPropAsString(FFileData.Fields().FyMbb.SyFw);
    if (scope == ScopeProject || scope == ScopeDefault)
        return false;
    TSFRowItem* same = FindFirstSameFyMbRow(FFileData, fyMbb);
    if (!same)
        return false;
    const QString key = same->GetKey();
    // Fee tables are moved to the surviving key before the duplicate is removed; in the other
    // order they would hold the key of a row that is gone. Referrers of other classes are left as
    // they are.
    for (TSFRowItem* referrer : FFileData.sdFile().GetReferList(fyMbb->GetKey()))
        if (Is(FFileData, referrer, ClassId::Fyb))
            BindFyb(FFileData, referrer, key);
    TSFRowItemHelper::RemoveFromParent(fyMbb);
    fyMbb = same;
    return true;
}

void TFyMbbDataImp::ReplaceFyMb(TSFRowItem* scopeRow, TSFRowItem* newFyMbb)
{
    TSFRowItem* fyb = IsTemplate(newFyMbb) ? GetFybOfRow(FFileData, scopeRow) : nullptr;
    if (!fyb)
        return;
    // Read before BindFyb overwrites it, because the old key is the filter for the rows below.
    const QString oldKey = fyb->GetPropAsString(FFileData.Fields().Fyb.MbKey);
    const QString newKey = newFyMbb->GetKey();
    BindFyb(FFileData, fyb, newKey);
    // Without an old key the filter would match the rows below that have no binding of their own
    // and bind them all.
    if (oldKey.isEmpty())
        return;
    // Divisions and bills are entered; their other children are rebound as direct children.
    std::function<void(TSFRowItem*)> visit = [&](TSFRowItem* parent) {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* child = parent->GetChildren(i);
            if (TSFRowItemHelper::IsBlank(child))
                continue;
            TSFRowItem* own = GetFybOfRowEx(FFileData, child, false);
            // Only rows that shared the old template follow the change. A row bound to a different
            // template keeps it, yet a division or bill of that kind is still entered, as deeper
            // rows may use the old key.
            if (own && own->GetPropAsString(FFileData.Fields().Fyb.MbKey) == oldKey)
                BindFyb(FFileData, own, newKey);
            if (Is(FFileData, child, ClassId::Fb) || Is(FFileData, child, ClassId::Qd))
                visit(child);
        }
    };
    visit(scopeRow);
}

// Finds or makes the template that equals fyMbb except for one rate, leaving fyMbb itself
// unchanged. A trial copy is appended, given the rate and compared with its siblings; it is kept
// only if none matches. Refused input returns fyMbb, so the caller gets back what it passed in.
TSFRowItem* TFyMbbDataImp::GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString& flName, double fl)
{
    TSFRowItem* list = IsTemplate(fyMbb) ? fyMbb->SFParent() : nullptr;
    if (!list || FFileData.IsReadOnly() || flName.isEmpty() || !std::isfinite(fl))
        return fyMbb;
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    TSFRowItem* candidate = AppendTemplate(list);
    TSFRowItemHelper::AssignFieldsExcept(candidate, fyMbb, {f.Bh, f.SyFw}, true, false);
    TSFRowItemHelper::CopyChildrenFrom(candidate, fyMbb, true, true);
    FFileData.FyXmImp()->UpdateFyXmFlz(candidate, flName, fl);
    // The candidate was appended last, so walking back from it covers all older siblings, nearest
    // first, including fyMbb. A rate that changes nothing can therefore lead back to the source.
    for (int i = list->IndexOf(candidate) - 1; i >= 0; --i) {
        TSFRowItem* sibling = list->GetChildren(i);
        if (IsTemplate(sibling) && IsSameFyMb(FFileData, sibling, candidate)) {
            TSFRowItemHelper::RemoveFromParent(candidate);
            return sibling;
        }
    }
    FFileData.FyMbbImp()->RenameFyMb(candidate);
    return candidate;
}

// ---- categories and the library

void TFyMbbDataImp::FilterFyMbFlRowsByFyMbFlz(TSFRowItem* fyMbRoot, QList<TSFRowItem*>& categories)
{
    // Narrows the categories to those whose rate table agrees best with the project template's
    // rates. Without templates or without a project template the list is left as it is.
    if (!fyMbRoot || categories.isEmpty())
        return;
    TSFRowItem* project = nullptr;
    for (TSFRowItem* row : TemplatesOf(FFileData, fyMbRoot))
        if (row->GetPropAsString(FFileData.Fields().FyMbb.SyFw) == ScopeProject) {
            project = row;
            break;
        }
    if (!project)
        return;
    TRateList rates;
    rates.Load(project);
    const std::shared_ptr<TSysDataHandler> library = FFileData.SysQdData();
    std::vector<int> scores;
    int best = 0;
    for (TSFRowItem* category : categories) {
        int score = 0;
        const QString flId = row_field::Text(category, QStringLiteral("Flb"));
        TSFRowItem* table = library && !flId.isEmpty() ? library->FindRow(flId) : nullptr;
        for (int i = 0; table && i < table->Count(); ++i) {
            TSFRowItem* flh = table->GetChildren(i);
            TSFRowField* bh = flh->GetFieldByName(QStringLiteral("Bh"));
            TSFRowField* flz = flh->GetFieldByName(QStringLiteral("Flz"));
            // One point per library rate that equals the project's rate under the same Bh exactly,
            // with no tolerance.
            if (bh && flz && flh->GetPropAsFloat(flz) == rates.GetValue(flh->GetPropAsString(bh)))
                ++score;
        }
        scores.push_back(score);
        best = std::max(best, score);
    }
    QList<TSFRowItem*> kept;
    // Ties are kept in their original order: scores 3, 5, 5 leave the second and third category.
    // If the library is absent every score is 0, which is also the best, and nothing is removed.
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (scores[size_t(i)] == best)
            kept.append(categories[i]);
    categories = kept;
}

// Maps the project row's class, the pricing mode and the charging mode to the name of a category
// field, then looks up the template whose code that field holds. A null gcRow is valid and selects
// the field for tables below project level.
TSFRowItem* TFyMbbDataImp::FindSysFyMb(TSFRowItem* gcRow, TSFRowItem* category, int jfMs, int zhDjKind)
{
    if (!category)
        return nullptr;
    const bool billMode = FFileData.IsQdMode();
    auto byKind = [zhDjKind](const char* qfy, const char* noSj, const char* std) {
        return QString::fromLatin1(zhDjKind == 1 ? qfy : zhDjKind == 2 ? noSj : std);
    };
    // For a unit project in bill mode, zhDjKind 1 selects "QfyDjZFyb" and jfMs is ignored; outside
    // bill mode, jfMs 1 selects "FbjfZFyb" and zhDjKind is ignored. The name stays empty for a
    // non-project row with jfMs 0 outside bill mode, and the result is then null.
    QString field;
    if (Is(FFileData, gcRow, ClassId::DwGc))
        field = billMode ? byKind("QfyDjZFyb", "QfyNoSjDjZFyb", "ZhdjZFyb")
                         : QString::fromLatin1(jfMs == 0 ? "DwGcFyb" : jfMs == 1 ? "FbjfZFyb" : "ZhdjZFyb");
    else if (Is(FFileData, gcRow, ClassId::DxGc))
        field = billMode ? byKind("QfyDxGcFyb", "QfyNoSjDxGcFyb", "DxGcFyb") : QStringLiteral("DxGcFyb");
    else if (Is(FFileData, gcRow, ClassId::QtGc))
        field = billMode ? byKind("QfyZtGcFyb", "QfyNoSjZtGcFyb", "ZtGcFyb") : QStringLiteral("ZtGcFyb");
    else if (billMode)
        field = byKind("QfyDjFyb", "QfyNoSjDjFyb", "ZhdjFyb");
    else if (jfMs != 0)
        field = QString::fromLatin1(jfMs == 1 ? "FbFyb" : "ZhdjFyb");
    const QString code = field.isEmpty() ? QString() : row_field::Text(category, field);
    TSFDataSet* library = category->SFOwner();
    if (code.isEmpty() || !library)
        return nullptr;
    TSFRowItem* row = library->FindObject(code, true);
    // The code could name an object of another class, so only a FybMb row is accepted.
    return row && row->SFClassDef() && row->SFClassDef()->DefName() == QStringLiteral("FybMb") ? row : nullptr;
}

void TFyMbbDataImp::LoadGcFyMb(TSFRowItem* fyMbRoot, const QString& fyMbKey)
{
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    if (!fyMbRoot || !rules || FFileData.IsReadOnly())
        return;
    // Removal runs from the end, and Count() is read again each time because the list shrinks. All
    // templates below the root go, including copies, before the single project template is added.
    while (fyMbRoot->Count() > 0)
        TSFRowItemHelper::RemoveFromParent(fyMbRoot->GetChildren(fyMbRoot->Count() - 1));
    TSFRowItem* tpl = rules->AddEmptyFybMb(FFileData, fyMbRoot, QStringLiteral("工程费用表"), ScopeProject, {}, {}, true);
    if (!tpl)
        return;
    rules->LoadTemplate(FFileData, tpl, fyMbKey, {}, false);
    for (int i = 0; i < tpl->Count(); ++i)
        if (TSFRowItem* item = tpl->GetChildren(i); Is(FFileData, item, ClassId::FyXm))
            rules->ReapplyItemExpr(tpl, item, nullptr);
    // Runs last because it collects rates from the items, which LoadTemplate has only now brought
    // in.
    FillFlb(tpl);
}

void TFyMbbDataImp::LoadFromMbFl(TSFRowItem* fyMbb, TSFRowItem* category, int from, int mode)
{
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    if (!IsTemplate(fyMbb) || !category || !rules)
        return;
    const bool projectScope = fyMbb->GetPropAsString(FFileData.Fields().FyMbb.SyFw) == ScopeProject;
    // Only a project-scope template passes its project row. Outside bill mode with `from` = 1, the
    // project template of a unit project is read from "FbjfZFyb", any other template from "FbFyb".
    TSFRowItem* libTpl = FindSysFyMb(projectScope ? ProjectRowOf(fyMbb) : nullptr, category, from,
        int(FFileData.ZhDjKind()));
    if (libTpl)
        rules->LoadTemplate(FFileData, fyMbb, libTpl->GetKey(), {}, mode == 1);
    const QString flId = row_field::Text(category, QStringLiteral("Flb"));
    // The rates come from the category, not from the template, so they are loaded even if no
    // library template was found.
    if (!flId.isEmpty())
        rules->LoadSysRates(FFileData, fyMbb, flId);
}

// ---- bindings and names

void TFyMbbDataImp::CopyFyMbData(TSFRowItem* row, TSFRowItem* sourceFyMbb)
{
    if (!row || !IsTemplate(sourceFyMbb) || FFileData.IsReadOnly())
        return;
    (void)FindFyMb(FFileData, row); // the template that applied before; it stays (see below)
    // The template set that applies to the target row, which may differ from the one holding
    // sourceFyMbb. A binding must stay within this list.
    TSFRowItem* list = GetFyMbOfRow(FFileData, row);
    if (!list)
        return;
    // A source from the same list is bound directly; otherwise an equal template in the list is
    // reused, and only if there is none is a copy added.
    TSFRowItem* chosen = sourceFyMbb->SFParent() == list ? sourceFyMbb
                                                         : FindFirstSameFyMbRowFrom(FFileData, list, sourceFyMbb);
    if (!chosen) {
        chosen = AppendTemplate(list);
        while (chosen->Count() > 0)
            TSFRowItemHelper::RemoveFromParent(chosen->GetChildren(chosen->Count() - 1));
        TSFRowItemHelper::CopyChildrenFrom(chosen, sourceFyMbb, true, true);
        // Only the key is held back, so unlike in CloneFyMb the scope is carried over. The
        // children were copied above, after any rows the new template started with had been
        // cleared.
        TSFRowItemHelper::AssignFieldsExcept(chosen, sourceFyMbb, {FFileData.Fields().FyMbb.Bh}, true, false);
        FFileData.FyMbbImp()->RenameFyMb(chosen);
    }
    // The previously bound template is never removed here: the test for an unused copy asks
    // for a repaired class that differs from the stored one, which an empty scope never gives.
    if (TSFRowItem* fyb = GetFybOfRow(FFileData, row))
        BindFyb(FFileData, fyb, chosen->GetKey());
}

// Gives the template a class text no other non-project template of its list has: the bare base
// name if free, else the base with the lowest free number.
void TFyMbbDataImp::RenameFyMb(TSFRowItem* fyMbb)
{
    TSFRowItem* list = IsTemplate(fyMbb) ? fyMbb->SFParent() : nullptr;
    if (!list)
        return;
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    QSet<QString> used;
    for (TSFRowItem* sibling : TemplatesOf(FFileData, list))
        if (sibling != fyMbb && sibling->GetPropAsString(f.SyFw) != ScopeProject)
            used.insert(sibling->GetPropAsString(f.GcLb_));
    // An existing number is stripped first so that copies of copies do not pile up suffixes:
    // "AB-2" becomes "AB", not "AB-2-1".
    QString base = GetFyMbGcLbPrefix(FFileData, fyMbb);
    QString digits;
    QString rest = base;
    if (SplitTrailingDigits(rest, digits) && !digits.isEmpty()) {
        if (rest.endsWith(u'-'))
            rest.chop(1);
        base = rest;
    }
    if (!used.contains(base)) {
        SetText(fyMbb, f.GcLb, base);
        return;
    }
    // With "AB" and "AB-2" taken, the result is "AB-1": gaps are filled. The loop ends because
    // `used` is finite.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1-%2").arg(base).arg(n);
        if (!used.contains(name)) {
            SetText(fyMbb, f.GcLb, name);
            return;
        }
    }
}

bool TFyMbbDataImp::MergeOrRenameFyMb(TSFRowItem*)
{
    return false;
}

// ---- provisional sums

TSFRowItem* TFyMbbDataImp::ProvisionalTemplate(TSFRowItem* dwGc, const QString& name, bool keepTax)
{
    if (!Is(FFileData, dwGc, ClassId::DwGc) || FFileData.IsReadOnly())
        return nullptr;
    const file_schema::TFyMbbFields& f = FFileData.Fields().FyMbb;
    const file_schema::TFyXmFields& x = FFileData.Fields().FyXm;
    TSFRowItem* list = dwGc->QueryAggObjByName(QStringLiteral("FyMb"));
    if (!list)
        return nullptr;
    TSFRowItem* def = nullptr;
    for (TSFRowItem* row : TemplatesOf(FFileData, list))
        if (row->GetPropAsString(f.SyFw) == ScopeDefault) {
            def = row;
            break;
        }
    TSFRowItem* tpl = AppendTemplate(list);
    // Without a default template the new one starts with no copied items or rates, and only its
    // name and class are set below.
    if (def) {
        TSFRowItemHelper::CopyFieldsFrom(tpl, {f.SyFw, f.Kind, f.Wh, f.FlList, f.Flb}, def, false);
        TSFRowItemHelper::CopyChildrenFrom(tpl, def, true, true);
        std::vector<TSFRowItem*> items;
        CollectItems(FFileData, tpl, items);
        for (TSFRowItem* item : items) {
            const QString mc = item->GetPropAsString(x.Mc);
            if (keepTax && (mc == QStringLiteral("税金") || mc == QStringLiteral("增值税")))
                continue;
            // An item priced as something times a rate, such as "A*F3", loses its expression,
            // calculation base and displayed expression, so it adds no charge of its own. With
            // keepTax the two tax items named above are exempt.
            if (item->GetPropAsString(x.Bds).contains(QStringLiteral("*F")))
                Post(item, [&] {
                    item->SetPropAsString(x.Bds, {});
                    item->SetPropAsString(x.Jss, {});
                    item->SetPropAsString(x.DyBds, {});
                });
        }
    }
    // The scope copied from the default template must be cleared before the next step, as
    // ReplaceBySamedFyMb refuses a template with default scope. The list would also be left with
    // two defaults.
    Post(tpl, [&] {
        tpl->SetPropAsString(f.Mc, name);
        tpl->SetPropAsString(f.GcLb, name);
        tpl->SetPropAsString(f.SyFw, {});
    });
    // Repeated calls need not pile up templates: if an equal one exists, the new row is removed
    // and `tpl` points to the existing one.
    FFileData.FyMbbImp()->ReplaceBySamedFyMb(tpl);
    return tpl;
}

TSFRowItem* TFyMbbDataImp::GetGlQdZyGcZgjFyMb(TSFRowItem* dwGc)
{
    return ProvisionalTemplate(dwGc, QStringLiteral("暂估价"), false);
}

TSFRowItem* TFyMbbDataImp::GetGlQdZbClFyMb(TSFRowItem* dwGc)
{
    return ProvisionalTemplate(dwGc, QStringLiteral("材料暂估价"), true);
}

// The row's class decides which branches are reset; a row of any other class, or null, changes
// nothing.
void TFyMbbDataImp::ClearCustomedDefFyMb(TSFRowItem* parentRow, const QString& defMbKey)
{
    TFyMbReseter reseter(FFileData, defMbKey);
    if (Is(FFileData, parentRow, ClassId::DwGc))
        reseter.ResetAsDwGc(parentRow);
    else if (Is(FFileData, parentRow, ClassId::DxGc))
        reseter.ResetAsDxGc(parentRow);
    else if (Is(FFileData, parentRow, ClassId::QtGc))
        reseter.ResetAsQtGc(parentRow);
}

// ---- fee items

void TFyMbbDataImp::UpdateFyXmExpr(TSFRowItem* fyMbb, TSFRowItem* fromFyXm, bool increase)
{
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    if (!IsTemplate(fyMbb) || !rules)
        return;
    std::vector<TSFRowItem*> items;
    CollectItems(FFileData, fyMbb, items);
    const auto from = std::find(items.begin(), items.end(), fromFyXm);
    // The item must be in the tree at the time of the call, so for a removal this has to run
    // before the row is taken out.
    if (from == items.end())
        return;
    const int i0 = int(from - items.begin());
    TSFRowField* bds = FFileData.Fields().FyXm.Bds;
    // Only items after the given one are renumbered, using its 0-based position; expressions that
    // come back unchanged are not stored again.
    for (size_t i = size_t(i0) + 1; i < items.size(); ++i) {
        const QString expr = items[i]->GetPropAsString(bds);
        const QString renumbered = rules->RebuildRowVar(expr, i0, increase);
        if (renumbered != expr)
            rules->StoreItemExpr(fyMbb, items[i], renumbered);
    }
}

void TFyMbbDataImp::UpdateFyXmJssFlz(TSFRowItem* fyMbb, const QString& flName, double)
{
    const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules();
    if (!IsTemplate(fyMbb) || !rules || flName.isEmpty())
        return;
    std::vector<TSFRowItem*> items;
    CollectItems(FFileData, fyMbb, items);
    TSFRowField* bds = FFileData.Fields().FyXm.Bds;
    TRateList rates;
    // The rates are read from the template itself, so the new value must already be stored there
    // when this is called.
    rates.Load(fyMbb);
    for (TSFRowItem* item : items) {
        const QString expr = item->GetPropAsString(bds);
        if (!expr.contains(flName))
            continue;
        const QStringList vars = TSFRowItem::GetCalcExprItems(expr).split(u',', Qt::SkipEmptyParts);
        // The substring test above also lets "F10" through when flName is "F1"; comparing whole
        // variable names here rejects it.
        if (std::any_of(vars.begin(), vars.end(), [&](const QString& var) {
                return var.section(u'=', 0, 0).compare(flName, Qt::CaseInsensitive) == 0;
            }))
            rules->ReapplyItemExpr(fyMbb, item, &rates);
    }
}

TSFRowItem* TFyMbbDataImp::InsertAt(TSFRowItem* fyMbb, TSFRowItem* parent, int index)
{
    if (!IsTemplate(fyMbb) || FFileData.IsReadOnly())
        return nullptr;
    TSFRowItem* owner = parent ? parent : fyMbb;
    TSFClass* cls = FFileData.Class(ClassId::FyXm);
    // An index equal to Count() is still a valid insert position; a negative or larger one
    // appends.
    TSFRowItem* item = index < 0 || index > owner->Count() ? owner->Add(cls) : owner->Insert(index, cls);
    if (!item)
        return nullptr;
    Post(item, [] { });
    // The item has to be in place first, because its position in tree order tells which row
    // references move up by one.
    UpdateFyXmExpr(fyMbb, item, true);
    return item;
}

// ---- resetting bindings

TFyMbReseter::TFyMbReseter(TFileDataHandler& fileData, const QString& defMbKey)
    : TFileDataImpBase(fileData)
    , FDefMbKey(defMbKey)
{
}

// "AB-3" is numbered. "A-3" is not, as its dash comes too early; "AB-0" is not, and neither is
// "AB-1-2", since "1-2" is no integer. The form matches the names RenameFyMb builds.
bool TFyMbReseter::IsNumberedClass(const QString& gcLb)
{
    const qsizetype dash = gcLb.indexOf(u'-');
    if (dash < 2)
        return false;
    bool ok = false;
    const int n = gcLb.mid(dash + 1).toInt(&ok);
    return ok && n > 0;
}

void TFyMbReseter::ResetAsDwGc(TSFRowItem* dwGc)
{
    if (!Is(FFileData, dwGc, ClassId::DwGc))
        return;
    // FindChild may find nothing; ResetBelow accepts a null root and does nothing.
    ResetBelow(TFileDataHandler::FindChild(dwGc, fotFbFx));
    if (TSFRowItem* cs = TFileDataHandler::FindChild(dwGc, fotCs))
        ResetBelow(TFileDataHandler::FindChild(cs, fotDjCs));
}

void TFyMbReseter::ResetAsDxGc(TSFRowItem* dxGc)
{
    // Here the measures hang on the project row as the aggregate object "Cs", whereas ResetAsDwGc
    // finds them as a child row.
    if (Is(FFileData, dxGc, ClassId::DxGc))
        if (TSFRowItem* cs = dxGc->QueryAggObjByName(QStringLiteral("Cs")))
            ResetBelow(TFileDataHandler::FindChild(cs, fotDjCs));
}

void TFyMbReseter::ResetAsQtGc(TSFRowItem* qtGc)
{
    if (Is(FFileData, qtGc, ClassId::QtGc))
        if (TSFRowItem* cs = qtGc->QueryAggObjByName(QStringLiteral("Cs")))
            ResetBelow(TFileDataHandler::FindChild(cs, fotDjCs));
}

void TFyMbReseter::ResetBelow(TSFRowItem* root)
{
    for (int i = 0; root && i < root->Count(); ++i) {
        TSFRowItem* child = root->GetChildren(i);
        if (Is(FFileData, child, ClassId::FxGlj) || Is(FFileData, child, ClassId::De)
            || Is(FFileData, child, ClassId::Qd) || Is(FFileData, child, ClassId::Fb))
            ResetRow(child);
        // Every child is entered, including those of classes that are not reset, so bindings
        // deeper down are still reached.
        ResetBelow(child);
    }
}

void TFyMbReseter::ResetRow(TSFRowItem* row)
{
    TSFRowItem* fyb = row->QueryAggObjByName(QStringLiteral("Fyb"));
    if (!fyb)
        return;
    const QString key = fyb->GetPropAsString(FFileData.Fields().Fyb.MbKey);
    TSFRowItem* tpl = key.isEmpty() ? nullptr : FFileData.sdFile().FindObject(key, true);
    // The stored class is tested, not the calculated one. A key that is empty or no longer leads
    // to a template does not protect the row, which then gets the default like the rest.
    if (Is(FFileData, tpl, ClassId::FyMbb) && IsNumberedClass(tpl->GetPropAsString(FFileData.Fields().FyMbb.GcLb)))
        return;
    BindFyb(FFileData, fyb, FDefMbKey);
}
