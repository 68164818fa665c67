// The pricing project's after-open upgrade of older files, the auxiliary fee rows of fee tables
// and the whole-tree renumbering of fee-template expressions.
#include "uFileDatahandle.h"

#include "uFileDataHelper_Fees.h"

#include <algorithm>

using file_schema::ClassId;

namespace {

// These characters hold a token together in RenumberFyXmExpr. Because '.' and '#' are among them,
// "#GC.E10" and "R1.5" are each read as one token, and no part of them is taken for a row
// variable.
bool IsIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'#';
}

// Posts `values` into `row` as one edit.
void PostRowValues(TSFDataSet& ds, TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    // A row that cannot be edited keeps its values, and the caller is not told. Null fields are
    // passed over, and the remaining values go into the one edit that Post closes.
    if (!ds.Edit(row))
        return;
    for (const auto& [field, value] : values)
        if (field)
            row->SetPropValue(field, value);
    ds.Post();
}

// The rows of `cls` among the children of `row`.
std::vector<TSFRowItem*> ChildrenOfClass(TSFRowItem* row, TSFClass* cls)
{
    // Only direct children are looked at, in child order. A null row gives an empty list, so
    // callers can pass on an aggregate that was not found. The result is a separate list, so the
    // children may be added to or deleted while it is walked.
    std::vector<TSFRowItem*> rows;
    if (!row)
        return rows;
    for (int i = 0; i < row->Count(); ++i)
        if (row->GetChildren(i)->SFClassDef() == cls)
            rows.push_back(row->GetChildren(i));
    return rows;
}

TSFRowItem* FirstChildOfClass(TSFRowItem* row, TSFClass* cls)
{
    std::vector<TSFRowItem*> rows = ChildrenOfClass(row, cls);
    return rows.empty() ? nullptr : rows.front();
}

} // namespace

// Without a root the current version is answered, so a file without one does not read as older
// than the current format.
int TFileDataHandler::RootVersionSubId()
{
    TSFRowItem* root = Root();
    return root ? root->GetPropAsInteger(Fields().Root.VersionSubId) : CurrentVersionSubId;
}

void TFileDataHandler::SetRootVersionSubId(int value)
{
    if (TSFRowItem* root = Root())
        PostRowValues(sdFile(), root, {{Fields().Root.VersionSubId, TSVariant(value)}});
}

// Runs the upgrade steps in a fixed order, each gated by the version on the root. A file at 450,
// if HandleUpgrade leaves that number as it is, skips the steps for below 300 and up to 400 but
// gets the renumbering and the FyJs step; one at 550 gets only the FyJs step of these. The root is
// stamped after the last gate, because an earlier stamp would close the gates still to come.
// UpgradeFillFlb and RecalcForKeysMissingOnFile have no version gate and decide from the data.
void TFileDataHandler::UpgradeData()
{
    TSFDataSet& ds = sdFile();
    if (ds.ReadOnly() || !FQtGc)
        return;
    // The fee templates the file brought: those the version upgrades load from the library
    // number their rows over the whole tree already and are not renumbered.
    const std::vector<TSFRowItem*> fileTemplates = RootVersionSubId() <= 500 ? AllFyMbbRows() : std::vector<TSFRowItem*>();
    // The template list above must be taken before this call, since afterwards templates loaded
    // from the library could no longer be told from those of the file.
    FFileDataImp->HandleUpgrade();
    if (RootVersionSubId() == 100)
        FFileDataImp->RecalcAllDwGc();
    const bool recalcGroup = RootVersionSubId() < 300;
    if (recalcGroup)
        ds.Tasks().PostCalc(FQtGc, ctcDefault, ds.Tasks().BuildCalcTag(0, nullptr, FQtGc), false);
    if (RootVersionSubId() <= 400 && JjGf() == jgk13Qd)
        UpgradeZjCsJsJc();
    UpgradeFillFlb();
    const bool renumber = RootVersionSubId() <= 500;
    const bool fyJs = RootVersionSubId() <= 600;
    if (renumber || fyJs) {
        // Disabling the queue drops what was queued: the group's recalculation is queued again.
        ds.Tasks().SetDisableTask(true);
        try {
            if (renumber)
                UpgradeFyMbbRowNo(fileTemplates);
            if (fyJs)
                UpgradeFyJs();
        } catch (...) {
            // The queue is enabled again before the exception goes on; otherwise the project would
            // stay open with its calculation tasks disabled.
            ds.Tasks().SetDisableTask(false);
            throw;
        }
        ds.Tasks().SetDisableTask(false);
        if (recalcGroup)
            ds.Tasks().PostCalc(FQtGc, ctcDefault, ds.Tasks().BuildCalcTag(0, nullptr, FQtGc), false);
    }
    if (RootVersionSubId() < CurrentVersionSubId)
        SetRootVersionSubId(CurrentVersionSubId);
    RecalcForKeysMissingOnFile();
}

void TFileDataHandler::RecalcForKeysMissingOnFile()
{
    // Files saved while a key a rule wrote on posting was not entered (the levels' "#GC", the
    // fee templates' "#FyMb" codes) hold totals worked out without those rows: a lump-sum
    // measure on "#GC.E1" at 0, a bill still on the template it had before a rate change. The
    // rows enter their keys as they load; what was calculated without them is done again.
    TSFDataSet& ds = sdFile();
    // Project rows and fee templates are tested together, and one row with a key that is not on
    // file is enough to queue the whole recalculation. Rows with an empty key do not count.
    std::vector<TSFRowItem*> rows = ProjectNodes();
    const std::vector<TSFRowItem*> templates = AllFyMbbRows();
    rows.insert(rows.end(), templates.begin(), templates.end());
    const bool missing = std::any_of(rows.begin(), rows.end(),
        [&](TSFRowItem* row) { return !row->GetKey().isEmpty() && !ds.RowKeyOnFile(row); });
    if (!missing)
        return;
    FFileDataImp->RecalcAllDwGc();
    ds.Tasks().PostCalc(FQtGc, ctcDefault, ds.Tasks().BuildCalcTag(0, nullptr, FQtGc), false);
}

// Rewrites the bases of lump-sum measure items in two steps: first the measures rows of the group,
// the single projects and the unit projects are gathered, then the items below their lump-sum
// parts are visited. The group and single projects hold the measures row as an aggregate, a unit
// project as a child, hence the two ways of finding it.
void TFileDataHandler::UpgradeZjCsJsJc()
{
    const file_schema::TFields& fs = Fields();
    std::vector<TSFRowItem*> csRows;
    if (TSFRowItem* cs = FQtGc->QueryAggObj(fs.QtGc.Cs))
        csRows.push_back(cs);
    for (TSFRowItem* node : ProjectNodes()) {
        if (node->SFClassDef() == Class(ClassId::DxGc)) {
            if (TSFRowItem* cs = node->QueryAggObj(fs.DxGc.Cs))
                csRows.push_back(cs);
        } else if (node->SFClassDef() == Class(ClassId::DwGc)) {
            if (TSFRowItem* cs = FirstChildOfClass(node, Class(ClassId::Cs)))
                csRows.push_back(cs);
        }
    }
    // An item written by this version shows its base in the print form this version gives it
    // ("#GC.E10" as "分部分项费合计"): its base already means what it says and is left alone.
    auto writtenInNewForm = [&](TSFRowItem* item, const QString& jsJc) {
        QString dys;
        // A print form equal to the expression itself proves nothing about which form the item was
        // written in, so such an item is still treated as old.
        return FZjCsXmImp && FZjCsXmImp->GetJsJcDys(item, jsJc, dys) && dys != jsJc
            && item->GetPropAsString(fs.ZjCsXm.JsJcDys) == dys;
    };
    auto upgradeItem = [&](TSFRowItem* item) {
        if (item->SFClassDef() != Class(ClassId::ZjCsXm))
            return;
        const QString jsJc = item->GetPropAsString(fs.ZjCsXm.JsJc);
        if (writtenInNewForm(item, jsJc))
            return;
        // Only a base that is exactly one of these texts is changed; "#GC.E10*0.5" stays as it is.
        // Neither result matches a condition here, so a second pass would change nothing:
        // "#GC.E28" becomes "#GC.E28+#GC.E31", which is no longer equal to "#GC.E28".
        if (jsJc == QStringLiteral("#GC.E10"))
            PostRowValues(sdFile(), item, {{fs.ZjCsXm.JsJc, TSVariant(QStringLiteral("#GC.E1"))}});
        else if (jsJc == QStringLiteral("#GC.E28"))
            PostRowValues(sdFile(), item, {{fs.ZjCsXm.JsJc, TSVariant(QStringLiteral("#GC.E28+#GC.E31"))}});
    };
    for (TSFRowItem* cs : csRows) {
        for (TSFRowItem* zjCs : ChildrenOfClass(cs, Class(ClassId::ZjCs))) {
            for (int i = 0; i < zjCs->Count(); ++i) {
                TSFRowItem* child = zjCs->GetChildren(i);
                for (int j = 0; j < child->Count(); ++j) {
                    TSFRowItem* grandChild = child->GetChildren(j);
                    // Items lie two or three levels below the lump-sum part. A row with children
                    // is taken as a grouping row: its children are upgraded and its own base is
                    // left alone. A row without children is upgraded itself.
                    if (grandChild->Count() > 0) {
                        for (int k = 0; k < grandChild->Count(); ++k)
                            upgradeItem(grandChild->GetChildren(k));
                    } else {
                        upgradeItem(grandChild);
                    }
                }
            }
        }
    }
}

// Lists the templates in the order of the project rows, and within each in child order. The
// aggregate field depends on the row's class, with the unit project's field as the fallback. A
// project row without the aggregate adds nothing.
std::vector<TSFRowItem*> TFileDataHandler::AllFyMbbRows()
{
    const file_schema::TFields& fs = Fields();
    std::vector<TSFRowItem*> rows;
    for (TSFRowItem* node : ProjectNodes()) {
        TSFRowField* field = node == FQtGc ? fs.QtGc.FyMb
            : node->SFClassDef() == Class(ClassId::DxGc) ? fs.DxGc.FyMb
                                                         : fs.DwGc.FyMb;
        TSFRowItem* fyMb = node->QueryAggObj(field);
        for (TSFRowItem* fyMbb : ChildrenOfClass(fyMb, Class(ClassId::FyMbb)))
            rows.push_back(fyMbb);
    }
    return rows;
}

// Judges the whole file by one sample, the first template of the first unit project in the first
// single project. If any link of that chain is missing, nothing is filled.
void TFileDataHandler::UpgradeFillFlb()
{
    const file_schema::TFields& fs = Fields();
    TSFRowItem* dxGc = FirstChildOfClass(FQtGc, Class(ClassId::DxGc));
    if (!dxGc || dxGc->Count() == 0)
        return;
    TSFRowItem* dwGc = FirstChildOfClass(dxGc, Class(ClassId::DwGc));
    TSFRowItem* fyMb = dwGc ? dwGc->QueryAggObj(fs.DwGc.FyMb) : nullptr;
    if (!fyMb || fyMb->Count() == 0)
        return;
    TSFRowItem* first = fyMb->GetChildren(0);
    // The sample calls for filling when it has no rate table, or when it has one but its rate list
    // is empty although it holds at least one non-blank row.
    bool needed = first->SFClassDef() == Class(ClassId::FyMbb) && !first->QueryAggObj(fs.FyMbb.Flb);
    if (!needed && first->SFClassDef() == Class(ClassId::FyMbb)
        && first->GetPropAsString(fs.FyMbb.FlList).isEmpty()) {
        for (int i = 0; i < first->Count() && !needed; ++i)
            needed = !first->GetChildren(i)->RowState().Has(rsBlank);
    }
    if (!needed)
        return;
    // Once the sample has decided, the templates of every project row are visited, including those
    // that already have a rate table.
    for (TSFRowItem* fyMbb : AllFyMbbRows()) {
        // A template without a rate table and without a rate to put in one has nothing to fill:
        // a table of zeros reads as no table, and would be rows the open added to the file.
        QStringList rates = fyMbb->GetPropAsString(fs.FyMbb.FlList).split(u',', Qt::SkipEmptyParts);
        if (!fyMbb->QueryAggObj(fs.FyMbb.Flb) && rates.isEmpty()
            && CollectFlChanges(*this, fyMbb, rates) == 0)
            continue;
        FFyMbbImp->FillFlb(fyMbb);
    }
}

void TFileDataHandler::UpgradeFyMbbRowNo(const std::vector<TSFRowItem*>& fyMbbRows)
{
    // The list was taken before the version upgrades ran, and these may have replaced templates.
    // Each pointer is therefore only compared with the current rows, and it is used as a row only
    // after it has been found among them.
    const std::vector<TSFRowItem*> now = AllFyMbbRows();
    for (TSFRowItem* fyMbb : fyMbbRows)
        if (std::find(now.begin(), now.end(), fyMbb) != now.end())
            DoUpgradeAFyMbbAsGRowNo(fyMbb);
}

// Fills the FyJs fields of divisions and unit-price measures from their Zj. In road-works bill
// files it also reaches nested divisions and gives the bills of a "100" division their price as
// the fee base.
void TFileDataHandler::UpgradeFyJs()
{
    const file_schema::TFields& fs = Fields();
    TSFDataSet& ds = sdFile();
    TSFClass* fbCls = Class(ClassId::Fb);
    TSFClass* qdCls = Class(ClassId::Qd);
    const bool glQd = IsGlQdFile();
    TSFRowItem* last100 = nullptr;
    auto setFyJs = [&](TSFRowItem* row) {
        // The fields are looked up by name because divisions and measure rows of different classes
        // pass through here. A row that lacks either field is left unchanged.
        TSFRowField* fyJs = row->GetFieldByName(QStringLiteral("FyJs"));
        TSFRowField* zj = row->GetFieldByName(QStringLiteral("Zj"));
        if (fyJs && zj)
            PostRowValues(ds, row, {{fyJs, TSVariant(row->GetPropAsFloat(zj))}});
    };
    // Every non-blank bill below a "100" division, nested divisions included.
    std::function<void(TSFRowItem*)> upgrade100Bills = [&](TSFRowItem* fb) {
        for (int i = 0; i < fb->Count(); ++i) {
            TSFRowItem* child = fb->GetChildren(i);
            if (child->SFClassDef() == fbCls) {
                upgrade100Bills(child);
            } else if (child->SFClassDef() == qdCls && !child->RowState().Has(rsBlank)) {
                // The bill's unit price becomes its fee base at a rate of 100, and its labour,
                // material, machine and equipment parts are cleared. A ZhDj of 250 gives FyJs 250
                // and FyFl 100, with the four parts at 0.
                PostRowValues(ds, child,
                    {{fs.Qd.FyJs, TSVariant(child->GetPropAsFloat(fs.Qd.ZhDj))}, {fs.Qd.FyFl, TSVariant(100.0)},
                        {fs.Qd.Rgf, TSVariant(0.0)}, {fs.Qd.Clf, TSVariant(0.0)}, {fs.Qd.Jxf, TSVariant(0.0)},
                        {fs.Qd.Sbf, TSVariant(0.0)}});
            }
        }
    };
    std::function<void(TSFRowItem*)> upgradeNested = [&](TSFRowItem* fb) {
        for (TSFRowItem* child : ChildrenOfClass(fb, fbCls)) {
            setFyJs(child);
            upgradeNested(child);
        }
    };
    for (TSFRowItem* node : ProjectNodes()) {
        if (node->SFClassDef() == Class(ClassId::DwGc)) {
            for (TSFRowItem* fbFx : ChildrenOfClass(node, Class(ClassId::FbFx))) {
                for (TSFRowItem* fb : ChildrenOfClass(fbFx, fbCls)) {
                    // The code is tested only on divisions directly below the FbFx row; deeper
                    // ones are reached through the recursion. The cleared fields do not include
                    // Zj, so setFyJs below still copies the division's stored total.
                    if (glQd && fb->GetPropAsString(fs.Fb.FbBh) == QStringLiteral("100")) {
                        upgrade100Bills(fb);
                        PostRowValues(ds, fb,
                            {{fs.Fb.Rgf, TSVariant(0.0)}, {fs.Fb.Clf, TSVariant(0.0)}, {fs.Fb.Jxf, TSVariant(0.0)}});
                        last100 = fb;
                    }
                    setFyJs(fb);
                    if (glQd)
                        upgradeNested(fb);
                }
            }
        }
        if (TSFRowItem* djCs = GetDjCsRow(node))
            for (int i = 0; i < djCs->Count(); ++i)
                setFyJs(djCs->GetChildren(i));
    }
    if (last100) {
        // UpgradeData calls this with the task queue disabled, so it is enabled before the
        // calculation is dispatched.
        ds.Tasks().SetDisableTask(false);
        ds.Tasks().DispatchCalc(last100, 0, ctcDefault);
    }
}

// ---- auxiliary fee rows

void TFileDataHandler::BuildAssFyh(TSFRowItem* fyb)
{
    if (!fyb || fyb->SFClassDef() != Class(ClassId::Fyb))
        return;
    TSFDataSet& ds = sdFile();
    TSFClass* fyhCls = Class(ClassId::Fyh);
    TSFClass* assCls = Class(ClassId::AssFyh);
    std::vector<TSFRowItem*> fyhRows;
    // A fee row is listed before its children, so its place in the list is its row number less 1.
    // Rows of another class are neither counted nor entered.
    std::function<void(TSFRowItem*)> collect = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() != fyhCls)
                continue;
            fyhRows.push_back(child);
            collect(child);
        }
    };
    collect(fyb);
    TSFRowItem* ass = fyb->GetAggObj(Fields().Fyb.Ass);
    if (!ass)
        return;
    // Rounds up to whole auxiliary rows: 0 fee rows need 0, 32 need 1 and 33 need 2. Existing
    // auxiliary rows are reused in order and new ones are added only for the shortfall.
    const int needed = int((fyhRows.size() + 31) / 32);
    std::vector<TSFRowItem*> assRows = ChildrenOfClass(ass, assCls);
    while (int(assRows.size()) < needed)
        assRows.push_back(ass->Add(assCls));
    for (int r = 0; r < needed; ++r) {
        TSFRowItem* assRow = assRows[size_t(r)];
        if (!ds.Edit(assRow))
            continue;
        for (int f = 0; f < 32; ++f) {
            const size_t n = size_t(r * 32 + f);
            assRow->SetPropAsInteger(assCls->GetSFields(f), n < fyhRows.size() ? fyhRows[n]->GetId() : 0);
        }
        ds.Post();
    }
    // Deletes the surplus auxiliary rows from the end, so that the indexes still to be visited do
    // not shift. Children of other classes stay. With no fee rows the kept range is empty and
    // every auxiliary row goes.
    for (int i = ass->Count() - 1; i >= 0; --i) {
        TSFRowItem* child = ass->GetChildren(i);
        if (child->SFClassDef() != assCls)
            continue;
        if (std::find(assRows.begin(), assRows.begin() + needed, child) == assRows.begin() + needed)
            ass->DeleteItem(i);
    }
}

// Finds a fee row by its number, counted from 1 in the order BuildAssFyh lists them. Row 33 has
// index 32, which is auxiliary row 1, slot 0.
TSFRowItem* TFileDataHandler::FyhByRowNo(TSFRowItem* ass, int rowNo)
{
    if (!ass || rowNo < 1)
        return nullptr;
    TSFClass* assCls = Class(ClassId::AssFyh);
    const int assIndex = (rowNo - 1) / 32;
    std::vector<TSFRowItem*> assRows = ChildrenOfClass(ass, assCls);
    if (assIndex >= int(assRows.size())) {
        // Too few auxiliary rows means that the index does not reach this number, so it is rebuilt
        // once from the owning fee table and read again. If it is still too short, there is no
        // such row.
        BuildAssFyh(ass->SFParent());
        assRows = ChildrenOfClass(ass, assCls);
        if (assIndex >= int(assRows.size()))
            return nullptr;
    }
    const int id = assRows[size_t(assIndex)]->GetPropAsInteger(assCls->GetSFields((rowNo - 1) % 32));
    if (id <= 0)
        return nullptr;
    // The slot holds only an id, so the object found is checked to be a fee row before it is
    // handed out.
    TSFRowItem* row = sdFile().ObjectById(id);
    return row && row->SFClassDef() == Class(ClassId::Fyh) ? row : nullptr;
}

// ---- whole-tree numbering of fee-template expressions

QString TFileDataHandler::RenumberFyXmExpr(const QString& expr, const std::vector<int>& positions)
{
    QString result;
    result.reserve(expr.size());
    int i = 0;
    while (i < expr.size()) {
        if (!IsIdentChar(expr[i])) {
            result += expr[i++];
            continue;
        }
        int end = i;
        while (end < expr.size() && IsIdentChar(expr[end]))
            ++end;
        const QString ident = expr.mid(i, end - i);
        bool numeric = false;
        const int n = ident.size() > 1 && ident[0] == u'R' ? ident.mid(1).toInt(&numeric) : 0;
        bool digitsOnly = numeric;
        for (int k = 1; digitsOnly && k < ident.size(); ++k)
            digitsOnly = ident[k].isDigit();
        // The token must be "R" followed by digits alone, and its number must lie within
        // positions. "R", "RA", a number too large for an int and a number beyond the list are
        // copied as they stand.
        if (digitsOnly && n >= 1 && size_t(n) <= positions.size())
            result += u'R' + QString::number(positions[size_t(n - 1)]);
        else
            result += ident;
        i = end;
    }
    return result;
}

std::function<void(TSFRowItem* fyXm, const QString& expr)>& TFileDataHandler::DefaultStoreFyXmExpr()
{
    // One store function shared by all handlers, empty until it is assigned through the returned
    // reference.
    static std::function<void(TSFRowItem* fyXm, const QString& expr)> store;
    return store;
}

// Turns references that count only top-level items into references that count all rows of the
// template. If the first item has two children and two more items follow, the positions are 1, 4
// and 5, so "R2" in the third item becomes "R4". This must run once per template: with positions
// 1, 2, 5, 6, 7, "R3" becomes "R5", and a second run would make it "R7".
void TFileDataHandler::DoUpgradeAFyMbbAsGRowNo(TSFRowItem* fyMbb)
{
    if (!fyMbb)
        return;
    const file_schema::TFields& fs = Fields();
    TSFClass* fyXmCls = Class(ClassId::FyXm);
    std::vector<TSFRowItem*> topItems = ChildrenOfClass(fyMbb, fyXmCls);
    // The pre-order position (from 1) of each top-level item among all the template's rows.
    std::vector<int> positions;
    int position = 0;
    std::function<void(TSFRowItem*)> count = [&](TSFRowItem* row) {
        ++position;
        for (int i = 0; i < row->Count(); ++i)
            count(row->GetChildren(i));
    };
    for (int i = 0; i < fyMbb->Count(); ++i) {
        TSFRowItem* row = fyMbb->GetChildren(i);
        // The position is recorded before the row and its descendants are counted. Rows of other
        // classes take up numbers too but get no entry, which keeps the n-th entry matched to the
        // n-th top-level item.
        if (row->SFClassDef() == fyXmCls)
            positions.push_back(position + 1);
        count(row);
    }
    bool passedParent = false;
    for (TSFRowItem* item : topItems) {
        if (passedParent) {
            const QString expr = item->GetPropAsString(fs.FyXm.Bds);
            const QString renumbered = RenumberFyXmExpr(expr, positions);
            if (renumbered != expr) {
                // A store function of this handler goes first, then the shared default; without
                // either the text is posted directly into the field.
                if (OnStoreFyXmExpr)
                    OnStoreFyXmExpr(item, renumbered);
                else if (DefaultStoreFyXmExpr())
                    DefaultStoreFyXmExpr()(item, renumbered);
                else
                    PostRowValues(sdFile(), item, {{fs.FyXm.Bds, TSVariant(renumbered)}});
            }
        }
        // Set after the item has been handled, so the first item with children keeps its
        // expression. Its children are what first moves the numbers of the items after it. Only
        // top-level expressions are rewritten.
        if (item->Count() > 0)
            passedParent = true;
    }
}
