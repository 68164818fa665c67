// Fee-table evaluation: whether a row carries its own fee calculation, which template it uses,
// mirroring the template's items into the fee rows, and evaluating every item into its fee row
// while collecting the sums the row calculators write into their rows.
#include "uCalcBase.h"

#include "uCalcRowValues.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using file_schema::ClassId;

namespace {

// Group numbers are read from at most this many digits.
constexpr int MaxFyGroupDigits = 100;

bool IsPrjType(TFileObjType type)
{
    return type == fotQtGc || type == fotDxGc || type == fotDwGc;
}

// Runs `fn` with the dataset's no-skip-row mode on, restoring the previous mode on every way out.
template <class Fn> auto WithNoSkipRow(TSFDataSet& ds, Fn&& fn)
{
    // The destructor also runs when fn throws. It switches the mode off only if it was off before,
    // so a nested use leaves the outer one's mode on.
    struct TRestore {
        TSFDataSet& Ds;
        bool Was;
        ~TRestore()
        {
            if (!Was)
                Ds.DisableNoSkipRow();
        }
    } restore {ds, ds.NoSkipRowEnabled()};
    ds.EnableNoSkipRow();
    return fn();
}

} // namespace

// Splits a fee code at its first dot: "gf110.2" gives Kind "gf110" and Group 2. Without a dot the
// whole text is the kind, and the group fields keep their defaults.
TFyCode SplitFyCode(const QString& bh)
{
    TFyCode code;
    const qsizetype dot = bh.indexOf(u'.');
    if (dot < 0) {
        code.Kind = bh;
        return code;
    }
    code.Kind = bh.left(dot);
    const QStringView digits = QStringView(bh).mid(dot + 1, MaxFyGroupDigits);
    int64_t value = 0;
    if (digits.isEmpty())
        code.GroupOk = false;
    for (QChar c : digits) {
        // The range is tested before the next digit is added, so value stays within 64 bits
        // however long the text is. The last digit is covered by the test after the loop.
        if (c < u'0' || c > u'9' || value > std::numeric_limits<int>::max()) {
            code.GroupOk = false;
            break;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > std::numeric_limits<int>::max())
        code.GroupOk = false;
    code.Group = code.GroupOk ? int(value) : 0;
    return code;
}

// The state of one CalcFyb call.
struct TCalcBase::TFybRun {
    TFileDataHandler& Fd;
    TFybSums& Sums;
    TSFRowItem* Dest;
    // When set, the tables are walked and numbered but no item is evaluated.
    bool RowsSkipped;
    bool Round;
    bool PrjRow;
    // Decides which gf rows count towards GfFy; see EvalFyItem.
    bool GlQd;
    bool CalcMode1;
    bool Notify;
    // 0 is the full walk, 1 the repeat for top-level tax rows.
    int Pass = 0;
    // Pre-order number of the current row, the same numbering that R<n> uses; it must be reset
    // before a second walk.
    int RowNo = 0;
    bool Nested = false;
    // Set once a gf110 or gf120 row has added its value to a target row; one of the conditions for
    // the second pass.
    bool ShareGiven = false;
    // Social-insurance targets by group number.
    std::map<int, std::vector<TSbFyRecord>> Targets;
};

// Decides whether the row calculates its own fee table. dest and FCtx.FileData must be set.
// rowsSkipped works both ways: it may arrive set, and it may be set here.
bool TCalcBase::IsOwnFyb(TSFRowItem* dest, bool& rowsSkipped)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const TFileObjType type = TdmlFileData::RowToFileType(dest);
    TSFRowItem* parent = dest->SFParent();
    const TFileObjType parentType = TdmlFileData::RowToFileType(parent);
    const bool deOrFx = type == fotDe || type == fotFxGlj;

    // The search starts at the row itself, so a fotDwGc row finds itself and is its own table
    // holder through the last test below.
    TSFRowItem* dwGc = dest;
    while (dwGc && TdmlFileData::RowToFileType(dwGc) != fotDwGc)
        dwGc = dwGc->SFParent();
    if (dwGc) {
        if (rowsSkipped)
            return true;
        const int jfMs = int(calcrow::FloatOf(dwGc, QStringLiteral("JfMs")));
        // JfMs moves the fee tables between levels: with 1 the fotFb rows carry them, with 2 the
        // fotDe and fotFxGlj rows directly under a fotFb. fotQd rows qualify with either value.
        bool own = (jfMs == 2 && deOrFx && parentType == fotFb)
            || (fd.ZhDjOnDe() && deOrFx && parentType == fotQd) || type == fotQd
            || (type == fotFb && jfMs == 1) || dest == dwGc;
        if (!own && jfMs == 2 && (type == fotQd || type == fotFb)) {
            // A fotFb row under JfMs 2 still counts as owner, but with rowsSkipped set CalcFyb
            // only shapes its table and evaluates nothing in it.
            rowsSkipped = true;
            own = true;
        }
        return own;
    }
    const TFileWorkKind workKind = fd.WorkKind();
    if (workKind == fwkZb || workKind == fwkTb)
        return type == fotQd || type == fotDxGc || type == fotQtGc
            || (fd.ZhDjOnDe() && deOrFx && parentType == fotQd);
    // The group has no switch of its own for the norm-level fee tables outside units: the
    // visibility of the whole-project norm part stands for it.
    return calcrow::FloatOf(fd.QtGc(), QStringLiteral("ZtDx_Visible")) != 0;
}

// Returns the template and hands back the row's own table through fyb. The two are separate: the
// template may come from a row further up while the results still go into the row's own table.
TSFRowItem* TCalcBase::FindFybTemplate(TSFRowItem* dest, TSFRowItem*& fyb)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TFields& fs = fd.Fields();
    auto templateOf = [&](TSFRowItem* table) {
        // A table whose template link is empty, invalid or of another class counts as having none,
        // so the search goes on upwards.
        TSFRowItem* mb = table ? table->QueryAggObj(fs.Fyb.FyMb) : nullptr;
        return mb && !mb->Invalid() && mb->SFClassDef() == fd.Class(ClassId::FyMbb) ? mb : nullptr;
    };
    TSFRowField* fybField = dest->GetFieldByName(QStringLiteral("Fyb"));
    if (!fybField || fybField->FieldType() != sftAggField)
        return nullptr;
    // Project rows do not inherit: the template must hang on their own table, and a missing table
    // stays missing.
    if (IsPrjType(TdmlFileData::RowToFileType(dest))) {
        fyb = dest->QueryAggObj(fybField);
        return templateOf(fyb);
    }
    fyb = dest->QueryAggObj(fybField);
    if (!fyb)
        fyb = WithNoSkipRow(fd.sdFile(), [&] { return dest->GetAggObj(fybField); });
    if (TSFRowItem* mb = templateOf(fyb))
        return mb;
    // The parent fotQd row's table takes precedence over those of the divisions.
    TSFRowItem* parent = dest->SFParent();
    if (TdmlFileData::RowToFileType(parent) == fotQd)
        if (TSFRowItem* mb = templateOf(calcrow::QueryAgg(parent, QStringLiteral("Fyb"))))
            return mb;
    // Inherited: the divisions at or above the row, then the nearest project level's default
    // (the second template of its list).
    TSFRowItem* node = dest;
    while (node && TdmlFileData::RowToFileType(node) != fotFb && !IsPrjType(TdmlFileData::RowToFileType(node)))
        node = node->SFParent();
    // Nested divisions are tried from the inside out, so the nearest one with a template wins.
    while (node && TdmlFileData::RowToFileType(node) == fotFb) {
        if (TSFRowItem* mb = templateOf(calcrow::QueryAgg(node, QStringLiteral("Fyb"))))
            return mb;
        node = node->SFParent();
    }
    while (node && !IsPrjType(TdmlFileData::RowToFileType(node)))
        node = node->SFParent();
    TSFRowItem* list = calcrow::QueryAgg(node, QStringLiteral("FyMb"));
    if (list && list->Count() >= 2) {
        TSFRowItem* mb = list->GetChildren(1);
        return mb && mb->SFClassDef() == fd.Class(ClassId::FyMbb) ? mb : nullptr;
    }
    return nullptr;
}

// Gives the fee table the template's shape, matching rows by position at every level. Returns true
// only if rows were added or deleted, which tells CalcFyb that the row numbering is out of date.
bool TCalcBase::MirrorFyb(TSFRowItem* fybNode, TSFRowItem* mbNode)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFDataSet& ds = fd.sdFile();
    bool changed = false;
    const int want = mbNode->Count();
    while (fybNode->Count() < want) {
        TSFRowItem* fyh = fybNode->Add(fd.Class(ClassId::Fyh));
        if (fyh && ds.Edit(fyh)) {
            fyh->SetPropAsFloat(fd.Fields().Fyh.Jsz, 0);
            ds.Post();
        }
        changed = true;
    }
    while (fybNode->Count() > want) {
        // Surplus rows go from the end, so the remaining ones keep their position opposite their
        // template items.
        fybNode->DeleteItem(fybNode->Count() - 1);
        changed = true;
    }
    for (int i = 0; i < want; ++i)
        changed = MirrorFyb(fybNode->GetChildren(i), mbNode->GetChildren(i)) || changed;
    return changed;
}

void TCalcBase::WriteFyhValue(TFybRun& run, TSFRowItem* fyh, double value)
{
    TSFDataSet& ds = run.Fd.sdFile();
    if (fyh && ds.Edit(fyh)) {
        fyh->SetPropAsFloat(run.Fd.Fields().Fyh.Jsz, value);
        ds.Post();
    }
    if (run.Notify && fyh) {
        // The value is already posted, so an exception from the notification must not stop the
        // walk.
        try {
            ds.RowNotify(fyh);
        } catch (...) {
        }
    }
}

// Evaluates one template item into its fee row: formula, precision, sums, rounding, then the
// write. A false result lets WalkFyb repeat an item that has children; EvalFyExpr leaves 0 after a
// failed formula, which is what the row holds until then.
bool TCalcBase::EvalFyItem(TFybRun& run, TSFRowItem* fyXm, TSFRowItem* fyh, int rowNo, bool underGf)
{
    TFileDataHandler& fd = run.Fd;
    const file_schema::TFields& fs = fd.Fields();
    TFybSums& sums = run.Sums;
    TCalcDiagnostics& diagnostics = fd.CalcDiagnostics();

    double value = 0;
    bool ok = false;
    const int jsFs = fyXm->GetPropAsInteger(fs.FyXm.JsFs);
    const QString bds = fyXm->GetPropAsString(fs.FyXm.Bds);
    if (jsFs == 0) {
        ok = EvalFyExpr(fyh, bds, rowNo, value);
    } else if (jsFs == 1) {
        // The marks restrict this one item. They are cleared after it, or the next item's
        // expression would still run under them.
        FCtx.CalcMarks = fyXm->GetPropAsString(fs.FyXm.GljBj);
        if (bds.trimmed().isEmpty())
            ok = CalcMarkedSum(0, value);
        else
            ok = EvalFyExpr(fyh, bds, rowNo, value);
        FCtx.CalcMarks.clear();
    } else {
        // A method this routine does not evaluate: the fee row keeps what it holds and adds to
        // no sum.
        diagnostics.Add(fyh, bds, QStringLiteral("计算方式%1不能计算").arg(jsFs));
        return false;
    }

    // The precision is applied before the value is added, so the sums and the fee row start from
    // the same figure.
    if (run.CalcMode1)
        value = fd.ValuePrecAsDeJg(value);
    const QString bh = fyXm->GetPropAsString(fs.FyXm.Bh);
    const TFyCode code = SplitFyCode(bh);
    // The second pass reaches this point for sj rows only; the test keeps every other sum as the
    // first pass left it.
    if (run.Pass == 0 || code.Kind == u"sj") {
        if (code.Kind == u"sj") {
            if (run.PrjRow)
                value = fd.Ztb_FormatJg(value);
            sums.SjFy += value;
        } else if (code.Kind == u"gf100") {
            // A gf100 row is only registered as the target of its group. This case must come
            // before the general gf case, which would add its amount at once; CalcFyb adds it at
            // the end if no share arrived.
            if (!code.GroupOk) {
                diagnostics.Add(fyh, bh, QStringLiteral("费用代号的组号无效"));
            } else {
                // One registration per fee row: the retry after the children keeps the first.
                std::vector<TSbFyRecord>& group = run.Targets[code.Group];
                bool known = false;
                for (const TSbFyRecord& rec : group)
                    known = known || rec.SbFyh == fyh;
                if (!known)
                    group.push_back({fyh, 0, 0});
            }
        } else if (code.Kind.startsWith(u"gf")) {
            if (run.PrjRow)
                value = fd.Ztb_FormatJg(value);
            // A gf row and its children must not both count. With gf = 100 and a child gf1 = 60,
            // both branches add 100: the first accepts the plain gf code only, the second skips
            // rows below a gf row.
            if (run.GlQd ? code.Kind == u"gf" : !underGf)
                sums.GfFy += value;
            // These two codes go to ZfGjj; every other gf code, plain gf included, goes to SbFy.
            if (code.Kind == u"gf200" || code.Kind == u"gf5") {
                sums.ZfGjj += value;
            } else {
                sums.SbFy += value;
                if (code.Kind == u"gf1")
                    sums.Gf1 += value;
                else if (code.Kind == u"gf2")
                    sums.Gf2 += value;
                else if (code.Kind == u"gf3")
                    sums.Gf3 += value;
                else if (code.Kind == u"gf4")
                    sums.Gf4 += value;
            }
            if (code.Kind == u"gf110" || code.Kind == u"gf120") {
                if (!code.GroupOk) {
                    diagnostics.Add(fyh, bh, QStringLiteral("费用代号的组号无效"));
                } else if (run.Targets.empty() || code.Group > run.Targets.rbegin()->first) {
                    diagnostics.Add(fyh, bh, SbFyConfigErrorText);
                } else {
                    auto it = run.Targets.find(code.Group);
                    if (it == run.Targets.end() || it->second.empty()) {
                        diagnostics.Add(fyh, bh, QStringLiteral("没有对应的社保费用行"));
                    } else {
                        // If a group has several targets, the share goes to the one registered
                        // last.
                        TSbFyRecord& target = it->second.back();
                        ++target.ZxCount;
                        target.ZxFy += value;
                        // The target row is rewritten with the running total after each share:
                        // shares of 30 and 20 leave first 30, then 50, replacing what its own
                        // formula gave.
                        WriteFyhValue(run, target.SbFyh, run.PrjRow ? fd.Ztb_FormatJg(target.ZxFy) : target.ZxFy);
                        run.ShareGiven = true;
                        diagnostics.Resolve(fyh, bh);
                    }
                }
            }
        }
        // The whole code is compared here, and the value is assigned rather than added, so the
        // last such row counts.
        if (bh == u"gl")
            sums.GlfLr = value;
    }
    // Rounding comes after the sums, which therefore add unrounded amounts; the fee row and
    // sums.Value get the rounded one.
    if (run.Round)
        value = RoundHalfEven(value);
    WriteFyhValue(run, fyh, value);
    sums.Value = value;
    return ok;
}

// Walks template and fee table side by side, each row before its children. Rows are numbered even
// if they are not evaluated, so the numbers stay equal to those of the auxiliary numbering: a
// first row with two children takes 1 to 3, and the next top-level row is 4.
void TCalcBase::WalkFyb(TFybRun& run, TSFRowItem* mbNode, TSFRowItem* fybNode, int depth, bool underGf)
{
    const file_schema::TFields& fs = run.Fd.Fields();
    // The smaller count keeps both indexes valid should the tables still differ in length.
    const int count = std::min(mbNode->Count(), fybNode->Count());
    for (int i = 0; i < count; ++i) {
        TSFRowItem* fyXm = mbNode->GetChildren(i);
        TSFRowItem* fyh = fybNode->GetChildren(i);
        const int rowNo = ++run.RowNo;
        const bool hasChildren = fyXm->Count() > 0;
        if (hasChildren)
            run.Nested = true;
        const QString kind = SplitFyCode(fyXm->GetPropAsString(fs.FyXm.Bh)).Kind;
        // The second pass evaluates the top-level tax rows only.
        const bool evaluate = !run.RowsSkipped && (run.Pass == 0 || (depth == 0 && kind == u"sj"));
        bool ok = true;
        if (evaluate) {
            // While this flag is set RZ does not resolve, so a row that sums its children fails
            // here instead of adding up their old amounts.
            FCtx.PreOrder = true;
            ok = EvalFyItem(run, fyXm, fyh, rowNo, underGf);
            FCtx.PreOrder = false;
        }
        if (hasChildren)
            WalkFyb(run, fyXm, fyh, depth + 1, underGf || kind == u"gf");
        // Now the children hold their new amounts. A formula "RZ" over children of 30 and 20 fails
        // on the first attempt and gives 50 here. A leaf is not repeated, since nothing below it
        // has changed.
        if (evaluate && !ok && hasChildren)
            EvalFyItem(run, fyXm, fyh, rowNo, underGf);
    }
}

// Needs FCtx.Dest and FCtx.FileData. sums is not cleared on entry, so the fees are added to what
// the caller passes in. The result tells whether the row has a fee calculation of its own.
bool TCalcBase::CalcFyb(TFybSums& sums, bool& rowsSkipped, bool round)
{
    TSFRowItem* dest = FCtx.Dest;
    if (!dest || !FCtx.FileData)
        return false;
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TFields& fs = fd.Fields();
    const TFileObjType type = TdmlFileData::RowToFileType(dest);

    bool own = IsOwnFyb(dest, rowsSkipped);
    TSFRowItem* fyb = nullptr;
    TSFRowItem* fyMb = nullptr;
    if (own) {
        fyMb = FindFybTemplate(dest, fyb);
    } else {
        // The table of a row without its own calculation is looked up only so that it can be
        // emptied at the end.
        fyb = calcrow::QueryAgg(dest, QStringLiteral("Fyb"));
    }

    if (own && fyMb && fyb) {
        if (IsPrjType(type))
            fd.CalcDiagnostics().Resolve(dest, NoFyMbText);
        // The shape must be settled before the numbering is checked, since added or deleted rows
        // shift the numbers.
        bool rebuild = MirrorFyb(fyb, fyMb);
        TSFRowItem* ass = fyb->QueryAggObj(fs.Fyb.Ass);
        if (!rebuild && ass) {
            // The auxiliary numbering must name every fee row at its pre-order number and no more.
            int rowNo = 0;
            std::function<bool(TSFRowItem*)> matches = [&](TSFRowItem* node) {
                for (int i = 0; i < node->Count(); ++i) {
                    TSFRowItem* child = node->GetChildren(i);
                    if (fd.FyhByRowNo(ass, ++rowNo) != child || !matches(child))
                        return false;
                }
                return true;
            };
            // One number past the last row must find nothing; otherwise the numbering still holds
            // entries for rows that are gone.
            rebuild = !matches(fyb) || fd.FyhByRowNo(ass, rowNo + 1) != nullptr;
        } else if (!ass) {
            rebuild = true;
        }
        // R<n> finds its row through this numbering, so it has to be right before the walk starts.
        if (rebuild)
            fd.BuildAssFyh(fyb);

        // The values are matched to the fields of TFybRun by position, so a change in the field
        // order there must be repeated here.
        TFybRun run {fd, sums, dest, rowsSkipped, round, IsPrjType(type), fd.IsGlQdFile(), fd.IsCalcMode1(),
            dest == fd.CurPrjNode(), 0, 0, false, false, {}};
        TContextScope scope(*this);
        FCtx.FyMb = fyMb;
        WalkFyb(run, fyMb, fyb, 0, false);
        // Shares rewrite gf100 rows after those were first evaluated, so a tax formula that read
        // such an amount may be out of date.
        if (fd.JjGf() == jgk13Qd && run.Nested && run.ShareGiven && !rowsSkipped) {
            // Only the tax is recomputed: the other sums and the social-insurance targets keep
            // what the first pass gave them, so nothing is counted twice.
            run.Pass = 1;
            run.RowNo = 0;
            sums.SjFy = 0;
            WalkFyb(run, fyMb, fyb, 0, false);
            // As after a full walk of the top level, the value is that of the last top-level row.
            if (fyb->Count() > 0)
                sums.Value = fyb->GetChildren(fyb->Count() - 1)->GetPropAsFloat(fs.Fyh.Jsz);
        }
        // A target without shares counts with its own amount, say 80, in both sums. One that got
        // 30 and 20 is left out, because SbFy already took these 50 from the share rows.
        for (const auto& entry : run.Targets)
            for (const TSbFyRecord& rec : entry.second)
                if (rec.ZxCount == 0 && rec.SbFyh) {
                    const double jsz = rec.SbFyh->GetPropAsFloat(fs.Fyh.Jsz);
                    sums.SbFy += jsz;
                    sums.GfFy += jsz;
                }
        return true;
    }

    // Without a template a fotFb row gives up ownership, so its table is emptied below. A project
    // row stays the owner, keeps its table and gets a diagnostic.
    if (own && !fyMb) {
        if (type == fotFb)
            own = false;
        else if (IsPrjType(type))
            fd.CalcDiagnostics().Add(dest, NoFyMbText, NoFyMbText);
    }
    if (!own && fyb) {
        // Leftover rows would keep amounts that no calculation updates any more.
        while (fyb->Count() > 0)
            fyb->DeleteItem(fyb->Count() - 1);
    }
    return own;
}
