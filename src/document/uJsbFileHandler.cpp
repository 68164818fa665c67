// The file handler: value rows of dictionary items, value lists with the input history,
// stored values, project code and name, the shared text parser, and the binding table that
// keeps item and cell expressions current when a value changes.
#include "uJsbFileHandler.h"

#include "uDmlTableData.h"

#include "uCommaText.h"
#include "uExprParser.h"
#include "uIntf_KeyValues.h"
#include "uRptFuncExt.h"
#include "uXmlDocLoader.h"
#include "uXmlNodePath.h"

namespace {

// The same delimiters as ParseStr's default argument. RecomputeCell calls the parser directly with
// its own cacher, so it has to pass them itself.
const QString kExprDelimiters = QStringLiteral("[,]");

} // namespace

// `AValueFile` must not be null: the methods below use the value file without checking it.
TJsbFileHandler::TJsbFileHandler(IJsbService* ASys, std::unique_ptr<TDmlValue> AValueFile)
    : FSys(ASys)
    , FData(std::make_unique<TDmlData>(true))
    , FValueFile(std::move(AValueFile))
{
    BindComputedFields();
}

TJsbFileHandler::~TJsbFileHandler()
{
    // Rows held by the bindings and the cache go before the datasets that made them.
    FCodeExprRowsBindDict.clear();
    FValueRowCache.clear();
    FStrExprParser.reset();
    FFileValuesSaver.reset();
    // The datasets are members and go after this body. With the callbacks cleared, a field read
    // during that teardown cannot call back into a handler that is already half gone.
    for (TSFRowField* field : FData->ComputedFields()) {
        field->OnCalcField = nullptr;
        field->OnGetDrawText = nullptr;
    }
}

// Made on first request and shared from then on. The saver holds the handler as a bare pointer, so
// whoever keeps the result must drop it before the handler goes.
ICodeValuesCacherPtr TJsbFileHandler::ValueSaver()
{
    if (!FFileValuesSaver)
        FFileValuesSaver = std::make_shared<TFileValuesSaver>(this);
    return FFileValuesSaver;
}

// A new cacher for each call, so the pending edits of one caller are not seen by another.
ICodeValuesCacherPtr TJsbFileHandler::CreateValuesCacher()
{
    return std::make_shared<TTempCodeValuesCacher>(this);
}

IStrExprParser* TJsbFileHandler::StrExprParser()
{
    if (!FStrExprParser) {
        auto script = std::make_unique<TScriptContext>();
        // The functions are registered before the context is moved into the parser; after the move
        // `script` is null.
        TRptFuncExt::Reg(*script);
        FStrExprParser = std::make_unique<TExprParser>(std::move(script));
    }
    return FStrExprParser.get();
}

bool TJsbFileHandler::ParseStr(const QString& AExpr, QStringList* AUsdedVarNames, QString& AValue,
    QString& AErrMsg, const QString& AExprDelimiters)
{
    // The parser gets a bare pointer; this counted copy keeps the saver alive until the evaluation
    // is over.
    ICodeValuesCacherPtr saver = ValueSaver();
    return StrExprParser()->ParseAsStr(AExpr, AUsdedVarNames, AValue, AErrMsg, saver.get(), AExprDelimiters);
}

TCodeValueFinder TJsbFileHandler::DataFinder()
{
    // The finder captures the dictionary's bare pointer, so it must not be kept longer than the
    // handler.
    return [data = FData.get()](const QString& code) { return data->GetCodeValueStr(code); };
}

// ---- value lists

int TJsbFileHandler::FindValueList(TSFRowItem* APropRow, QStringList& AValues)
{
    // History entries come first in the list, the dictionary's choices after them; the result is
    // the sum of both counts. Date items get no history even when the dictionary asks for it,
    // because their classes are not in the test below.
    int count = 0;
    const TSFClass* cls = APropRow ? APropRow->SFClassDef() : nullptr;
    if (FData->IsNeedHistory(APropRow)
        && (cls == FData->sd_StrProp || cls == FData->sd_BlobProp || cls == FData->sd_IntProp
            || cls == FData->sd_FloatProp)) {
        // The history key is the item's name, not its code, so items with the same name share one
        // history.
        const QString key = FData->GetRowName(APropRow);
        if (!key.isEmpty())
            count += FindHistoryValues(key, AValues);
    }
    return count + FData->FindValueList(APropRow, DataFinder(), AValues, false);
}

int TJsbFileHandler::FindValueList(TSFRowItem* ATableRow, const QString& AFieldCaption,
    const QString& AFieldName, const TCodeValueFinder& ARelateCodeValueFinder, QStringList& AValues)
{
    // For a table cell the history key is the column's caption; with an empty caption only the
    // dictionary's choices are listed.
    int count = 0;
    if (!AFieldCaption.isEmpty() && FData->IsNeedHistory(ATableRow, AFieldName))
        count += FindHistoryValues(AFieldCaption, AValues);
    return count + FData->FindValueList(ATableRow, AFieldName, ARelateCodeValueFinder, AValues, false);
}

int TJsbFileHandler::FindHistoryValues(const QString& AKey, QStringList& AValues)
{
    IKeyValues* history = FSys ? FSys->KeyValues() : nullptr;
    if (!history)
        return 0;
    // A history store that fails (an unreadable history file) leaves the list as it was: the
    // dictionary's own choices still come.
    const qsizetype before = AValues.size();
    try {
        return history->FindValues(AKey, AValues);
    } catch (const Exception&) {
        // Cuts off what the store appended before it failed: a list of 2 that had grown to 5 goes
        // back to 2, and the count of 0 agrees with that.
        AValues.resize(before);
        return 0;
    }
}

QString TJsbFileHandler::FindValueListText(TSFRowItem* APropRow)
{
    QStringList values;
    FindValueList(APropRow, values);
    return CommaText(values);
}

QString TJsbFileHandler::FindValueListText(TSFRowItem* ATableRow, const QString& AFieldCaption,
    const QString& AFieldName, const TCodeValueFinder& ARelateCodeValueFinder)
{
    QStringList values;
    FindValueList(ATableRow, AFieldCaption, AFieldName, ARelateCodeValueFinder, values);
    return CommaText(values);
}

void TJsbFileHandler::CacheCustomValue(const QString&, const QString&) { }

// ---- value rows

TSFRowField* TJsbFileHandler::ValueCodeFieldOf(const TSFRowItem* APropRow) const
{
    // The field returned here decides which class of value row is searched or created, and it is
    // the outer key of the row cache. Null means the item has no single stored value; callers then
    // find, create and save nothing.
    const TSClass* cls = APropRow ? APropRow->ClassDef() : nullptr;
    if (!cls)
        return nullptr;
    if (cls == FData->sd_StrProp)
        return FValueFile->sd_StrProp_Code;
    if (cls == FData->sd_BlobProp)
        return FValueFile->sd_BlobProp_Code;
    if (cls == FData->sd_IntProp)
        return FValueFile->sd_IntProp_Code;
    // The value file has no date classes: dates keep their text in decimal rows.
    if (cls == FData->sd_FloatProp || cls == FData->sd_DateProp || cls == FData->sd_DateTimeProp)
        return FValueFile->sd_FloatProp_Code;
    return nullptr;
}

TSFRowItem* TJsbFileHandler::FindTableValueRow(TSFRowItem* ATablePropRow)
{
    return FValueFile->FindTableRow(FData->GetRowCode(ATablePropRow));
}

TSFRowItem* TJsbFileHandler::GetTableValueRow(TSFRowItem* ATablePropRow)
{
    return FValueFile->GetTableRow(FData->GetRowCode(ATablePropRow));
}

TSFRowItem* TJsbFileHandler::FindValueRow(TSFRowItem* APropRow)
{
    // A table's row is one of the value file's tables, never a stray row among the items.
    if (FData->IsTableRow(APropRow))
        return FindTableValueRow(APropRow);
    TSFRowField* codeField = ValueCodeFieldOf(APropRow);
    return codeField ? CachedPropRow(codeField, FData->GetRowCode(APropRow), false) : nullptr;
}

TSFRowItem* TJsbFileHandler::GetValueRow(TSFRowItem* APropRow)
{
    if (FData->IsTableRow(APropRow))
        return GetTableValueRow(APropRow);
    // Creates a missing item row, so this is the call for writers. Readers use FindValueRow, which
    // leaves the value file as it is. The result is still null for a class without a code field.
    TSFRowField* codeField = ValueCodeFieldOf(APropRow);
    return codeField ? CachedPropRow(codeField, FData->GetRowCode(APropRow), true) : nullptr;
}

TSFRowItem* TJsbFileHandler::CachedPropRow(TSFRowField* ACodeField, const QString& ACode, bool ACreate)
{
    // The value file finds item rows by walking them; expressions and grids ask for the same
    // rows over and over. A remembered row is used while it is in the file under that code.
    QHash<QString, TIntf<TSFRowItem>>& cache = FValueRowCache[ACodeField];
    auto it = cache.find(ACode);
    if (it != cache.end()) {
        TSFRowItem* row = it->Get();
        // The cache's counted reference keeps a deleted row's memory valid, so a live pointer
        // proves nothing. The row must still hang in the tree and still carry this code, or a
        // value would be read from or written to the wrong place.
        if (IsAttached(row) && row->GetPropAsString(ACodeField) == ACode)
            return row;
        cache.erase(it);
    }
    TSFRowItem* row
        = ACreate ? FValueFile->GetPropRow(ACodeField, ACode) : FValueFile->FindPropRow(ACodeField, ACode);
    // A miss is not remembered: a row created later by other means is found by the next call.
    if (row)
        cache.insert(ACode, TIntf<TSFRowItem>(row));
    return row;
}

bool TJsbFileHandler::WriteValue(TSFRowItem* AValueRow, const QString& AValue)
{
    // Returns whether the stored text changed, which is what propagation relies on to stop.
    // `AValueRow` must not be null.
    if (AValueRow->ClassDef() != FValueFile->sd_BlobProp)
        return FValueFile->PostValue(AValueRow, AValue);
    // Blob text is compared here first, so writing the same text again saves nothing and reports
    // no change.
    if (FValueFile->GetValue(AValueRow) == AValue)
        return false;
    FValueFile->sd.SaveBlobString(AValue, AValueRow, FValueFile->sd_BlobProp_Value);
    return true;
}

// ---- stored values, project code and name

void TJsbFileHandler::SaveValues(const TCodeValuePairs& AValues, QStringList* AModifiedCodes)
{
    for (const auto& [code, value] : AValues) {
        TSFRowItem* item = FData->FindPropRow(code);
        // Dates and date-times are written into their decimal rows as text, as reading and the
        // XML import treat them; tables and unknown codes have no value to store.
        if (!item || !ValueCodeFieldOf(item))
            continue;
        // Only codes whose value really changed are listed. Dependent expressions are not
        // recomputed here; the list has the form UpdateRelatedCells takes.
        if (WriteValue(GetValueRow(item), value) && AModifiedCodes)
            AModifiedCodes->append(code);
    }
}

QString TJsbFileHandler::FindProjectName()
{
    const int kind = FValueFile->FileKind();
    // The kind indexes a fixed array, so a value outside its range gives an empty name instead of
    // an out-of-range access.
    if (kind < 0 || kind >= ValueFileKindCount)
        return {};
    return FData->GetCodeValueStr(QString::fromUtf16(ProjectNameCodes.at(kind)));
}

QString TJsbFileHandler::FindProjectCode()
{
    const int kind = FValueFile->FileKind();
    if (kind < 0 || kind >= ValueFileKindCount)
        return {};
    // Head and tail are joined without a separator: "A1" and "007" give "A1007", and an empty part
    // leaves just the other.
    return FData->GetCodeValueStr(QString::fromUtf16(ProjectCodeHeadCodes.at(kind)))
        + FData->GetCodeValueStr(QString::fromUtf16(ProjectCodeTailCodes.at(kind)));
}

// ---- walking the dictionary

void TJsbFileHandler::WalkDictionary(const std::function<void(TSFRowItem* row)>& AVisitItemOrTable)
{
    // Depth first with an explicit stack. Only the root and chapters are opened; a table is handed
    // over whole and its children are not visited. The stack holds bare pointers, so the visitor
    // must not remove dictionary rows.
    std::vector<TSFRowItem*> stack {FData->sd.SFRoot()};
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        if (row->IsRoot() || FData->IsChapterRow(row)) {
            // Pushed last to first so that they are popped in dictionary order: children a, b, c
            // go in as c, b, a and a comes out first.
            for (int i = row->Count() - 1; i >= 0; --i)
                stack.push_back(row->GetChildren(i));
        } else {
            AVisitItemOrTable(row);
        }
    }
}

void TJsbFileHandler::LoadDefaultValues()
{
    WalkDictionary([this](TSFRowItem* row) {
        if (FData->IsTableRow(row)) {
            const pugi::xml_node defaultRows = FData->FindDataRow(row);
            // A table without default rows is left alone, so no empty copy is saved over it.
            if (!defaultRows || !defaultRows.first_child())
                return;
            TDmlTableData copy(this);
            copy.InitByTable(FData.get(), FValueFile.get(), row);
            copy.LoadDefaultRows(defaultRows);
            copy.SaveToFile(0);
            return;
        }
        // An expression takes precedence over a plain default value. UpdatePropRowExpr evaluates
        // it, stores the result and binds the item to the codes it reads.
        const QString expr = FData->FindAttriValue(row, "表达式", false);
        if (!expr.isEmpty()) {
            UpdatePropRowExpr(row, expr);
            return;
        }
        // An item with an empty default gets no value row at all.
        QString defValue;
        if (FData->FindDefValue(row, defValue) && !defValue.isEmpty())
            if (TSFRowItem* valueRow = GetValueRow(row))
                WriteValue(valueRow, defValue);
    });
}

bool TJsbFileHandler::LoadFromTBQD(const QString& AFileName, QStringList* AModifiedCodes, QString& AErrMsg)
{
    pugi::xml_document xml;
    LoadXmlFile(xml, AFileName);
    const pugi::xml_node root = xml.document_element();
    // This check and the ones below run before the transaction is opened, so a refused file
    // changes no value and leaves no undo step.
    if (!root) {
        AErrMsg = QStringLiteral("文件格式错误");
        return false;
    }
    const QString kind = XmlText(root.attribute("文件类型").value());
    static const QStringList kKinds {
        QStringLiteral("TBQD"), QStringLiteral("ZBQD"), QStringLiteral("ZGXJQD")};
    if (!kKinds.contains(kind, Qt::CaseInsensitive)) {
        AErrMsg = QStringLiteral("所选文件并非是工程量清单数据文件");
        return false;
    }
    const pugi::xml_node body = root.child("正文");
    if (!body) {
        AErrMsg = QStringLiteral("所选文件中不存在【正文】节点");
        return false;
    }
    if (!body.child("工程量清单")) {
        AErrMsg = QStringLiteral("所选文件中不存在【工程量清单】节点");
        return false;
    }
    // One undo step for the whole import: a failure midway is reported, and one undo takes
    // back what was written before it.
    FValueFile->sd.CmdMgr()->StartTransaction(QStringLiteral("导入工程量清单数据文件"), nullptr, nullptr);
    const pugi::xml_node bill = body.child("工程量清单");
    try {
        WalkDictionary([&](TSFRowItem* row) {
            // Items and tables without this attribute take no part in the import and keep what
            // they have.
            const QString path = FData->FindAttriValue(row, "TBQD", false);
            if (path.isEmpty())
                return;
            if (FData->IsTableRow(row)) {
                // The records are replaced by what the path finds, also by none.
                TDmlTableData copy(this);
                copy.InitByTable(FData.get(), FValueFile.get(), row);
                // A table's path is searched from the bill node, an item's path below from the
                // body node one level up.
                copy.LoadFromTBQD(bill, path);
                copy.SaveToFile(0);
                return;
            }
            // Unlike a table, an item whose node is not found keeps its stored value.
            if (const TXmlPathNode node = FindNodeByPath(body, path))
                SaveValues({{FData->GetRowCode(row), node.Text()}}, AModifiedCodes);
        });
    } catch (const std::exception& e) {
        // Values written before the failure stay, and their codes stay in `AModifiedCodes`, so the
        // caller can still refresh what depends on them.
        AErrMsg = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// ---- the binding table

void TJsbFileHandler::BindCode(const QString& ACode, TSFRowItem* ARow)
{
    // Members makes the duplicate test quick, Rows keeps the order and the counted references.
    // Those references also keep an address in Members from being reused by another row, so both
    // must change together.
    TBoundRows& bound = FCodeExprRowsBindDict[ACode];
    if (bound.Members.insert(ARow).second)
        bound.Rows.emplace_back(ARow);
}

int TJsbFileHandler::BoundRowCount(const QString& ACode) const
{
    auto it = FCodeExprRowsBindDict.constFind(ACode);
    return it == FCodeExprRowsBindDict.constEnd() ? 0 : int(it->Rows.size());
}

void TJsbFileHandler::BuildCodeRowsBinds()
{
    // An item is bound under two kinds of names: those noted with its stored expression and those
    // the dictionary relates to it. A name found in both is bound once. Existing bindings are
    // kept, and a new document must have its default records before this runs, or their cells
    // would not be bound.
    WalkDictionary([this](TSFRowItem* row) {
        if (FData->IsTableRow(row)) {
            RebuildTableRowExprBinds(row);
            return;
        }
        QStringList names;
        if (TSFRowItem* valueRow = FindValueRow(row))
            FValueFile->GetExprVarNames(valueRow, names);
        FData->FindRelatedCodes(row, names);
        for (const QString& name : std::as_const(names))
            BindCode(name, row);
    });
}

void TJsbFileHandler::RebuildTableRowExprBinds(TSFRowItem* ATableRow)
{
    // What is bound here is the cell in the value file, not the dictionary's table row; Propagate
    // tells the two apart by their dataset. Bindings are only added: those of deleted cells are
    // dropped when Propagate next meets them.
    TSFRowItem* table = FindTableValueRow(ATableRow);
    if (!table)
        return;
    TDmlValue& vf = *FValueFile;
    for (int r = 0; r < table->Count(); ++r) {
        TSFRowItem* dataRow = table->GetChildren(r);
        for (int c = 0; c < dataRow->Count(); ++c) {
            TSFRowItem* cell = dataRow->GetChildren(c);
            const TSClass* cls = cell->ClassDef();
            if (cls != vf.sd_StrProp && cls != vf.sd_BlobProp && cls != vf.sd_IntProp
                && cls != vf.sd_FloatProp)
                continue;
            TSFRowItem* expr = vf.FindExprRow(cell);
            if (!expr || expr->GetPropAsString(vf.sd_DataExpr_Value).trimmed().isEmpty())
                continue;
            for (int v = 0; v < expr->Count(); ++v) {
                const QString name = expr->GetChildren(v)->GetPropAsString(vf.sd_ExprVar_Name).trimmed();
                // A noted name that the dictionary does not know gets no binding here.
                if (!name.isEmpty() && FData->FindPropRow(name))
                    BindCode(name, cell);
            }
        }
    }
}

void TJsbFileHandler::UpdatePropRowExpr(TSFRowItem* APropRow, const QString& AExpr)
{
    const QString code = FData->GetRowCode(APropRow);
    // Clearing the expression keeps the last value. Old bindings stay too; they do no more than
    // trigger RecomputeItem, which reads the expression as it is then.
    if (AExpr.isEmpty()) {
        FExprErrMsgs.remove(code);
        if (TSFRowItem* valueRow = FindValueRow(APropRow))
            FValueFile->SetExprAndVarNames(valueRow, {}, {});
        return;
    }
    QStringList names;
    QString value;
    QString errMsg;
    const bool ok = ParseStr(AExpr, &names, value, errMsg);
    if (ok)
        FExprErrMsgs.remove(code);
    else
        FExprErrMsgs.insert(code, errMsg);
    // The row is created, and the value written, also after a failed evaluation: the text with its
    // "?" parts is stored and the error is kept under the item's code.
    TSFRowItem* valueRow = GetValueRow(APropRow);
    if (!valueRow)
        return;
    WriteValue(valueRow, value);
    // A text that uses no names and evaluates to itself is a plain value: "abc" giving "abc" is
    // stored without an expression, so later changes do not evaluate it again.
    if (names.isEmpty() && value == AExpr) {
        FValueFile->SetExprAndVarNames(valueRow, {}, {});
        return;
    }
    FValueFile->SetExprAndVarNames(valueRow, AExpr, names);
    for (const QString& name : std::as_const(names))
        BindCode(name, APropRow);
}

// ---- related cells

QStringList TJsbFileHandler::UpdateRelatedCells(const QString& AActionCode)
{
    return UpdateRelatedCells(QStringList {AActionCode});
}

QStringList TJsbFileHandler::UpdateRelatedCells(const QStringList& AActionCodes)
{
    // Shared by all starting codes, so an item reached from the first is not visited again from
    // the second. The result holds the starting codes too, in the order of the visits: "A" and "a"
    // give just "A".
    QStringList visited;
    QSet<QString> visitedKeys; // upper-cased: codes are visited once whatever their case
    for (const QString& code : AActionCodes)
        Propagate(code, visited, visitedKeys);
    return visited;
}

bool TJsbFileHandler::IsAttached(const TSFRowItem* ARow) const
{
    // A deleted row leaves the tree; its own children keep their parent, so the whole chain
    // up to a dataset's root is checked.
    const TSBaseRowItem* row = ARow;
    while (row) {
        if (row->RuntimeStates().Has(rrtDeleted) || !row->Owner())
            return false;
        if (row->IsRoot())
            return true;
        row = row->ParentObj();
    }
    // Reached for a null row, or when the chain of parents ends before a root.
    return false;
}

int TJsbFileHandler::Propagate(const QString& ACode, QStringList& AVisited, QSet<QString>& AVisitedKeys)
{
    if (ACode.isEmpty())
        return 0;
    const QString key = ACode.toUpper();
    if (AVisitedKeys.contains(key))
        return 0;
    // Marked before anything is recomputed, which is what ends a circle. Say items A and B read
    // each other and the start is A: B changes, then A changes, and the second visit to A returns
    // 0. The count is 2, one for each changed row.
    AVisitedKeys.insert(key);
    AVisited.append(ACode);
    auto it = FCodeExprRowsBindDict.find(ACode);
    if (it == FCodeExprRowsBindDict.end())
        return 0;
    TBoundRows& bound = *it;
    // Backwards, so that erasing an entry does not shift those still to be checked: with 3 rows
    // the indexes are 2, 1, 0, and with none the body is not entered.
    for (auto r = bound.Rows.size(); r-- > 0;) {
        if (!IsAttached(bound.Rows[r].Get())) {
            // Members goes first: erasing from Rows may release the last reference, and the
            // pointer is read from there.
            bound.Members.erase(bound.Rows[r].Get());
            bound.Rows.erase(bound.Rows.begin() + qsizetype(r));
        }
    }
    // Recomputing may bind further rows to this very code: walk a copy.
    const std::vector<TIntf<TSFRowItem>> rows = bound.Rows;
    int count = 0;
    // BindCode and the recursion may add or move entries of the hash, so the outer `bound`
    // reference must not be used from here on. The copied references also keep each row alive
    // while it is recomputed.
    for (const TIntf<TSFRowItem>& bound : rows) {
        TSFRowItem* row = bound.Get();
        if (row->SFOwner() == &FValueFile->sd) {
            // An unchanged value ends this branch: nothing that reads it needs recomputing.
            if (!RecomputeCell(row))
                continue;
            count += Propagate(FValueFile->GetRowCode(row), AVisited, AVisitedKeys) + 1;
            // A changed cell also changes its table, so whatever reads the table's code follows.
            // The table itself is not counted.
            if (auto* table = static_cast<TSFRowItem*>(row->GetAncestorOf(FValueFile->sd_DataTable, false)))
                count += Propagate(FValueFile->GetCode(table), AVisited, AVisitedKeys);
        } else if (RecomputeItem(row, ACode)) {
            count += Propagate(FData->GetRowCode(row), AVisited, AVisitedKeys) + 1;
        }
    }
    return count;
}

bool TJsbFileHandler::RecomputeCell(TSFRowItem* ACellRow)
{
    TDmlValue& vf = *FValueFile;
    const QString expr = vf.GetRowExpr(ACellRow);
    if (expr.trimmed().isEmpty())
        return false;
    // A private cacher lays the other cells of this record over the file's values, so a column
    // name in the expression means the value in the same record. With 2 and 5 in two columns,
    // their product gives 10 here whatever other records hold. The cacher is not submitted, so
    // these values are not written back.
    ICodeValuesCacherPtr cacher = CreateValuesCacher();
    if (TSFRowItem* dataRow = ACellRow->SFParent()) {
        for (int i = 0; i < dataRow->Count(); ++i) {
            TSFRowItem* other = dataRow->GetChildren(i);
            // The cell's own old value is left out of the overlay.
            if (other != ACellRow)
                cacher->SetVarValue(vf.GetCode(other), vf.GetValue(other));
        }
    }
    QStringList noted;
    vf.GetExprVarNames(ACellRow, noted);
    QStringList used;
    QString value = expr;
    QString errMsg;
    StrExprParser()->ParseAsStr(expr, &used, value, errMsg, cacher.get(), kExprDelimiters);
    const bool changed = vf.SetCellFieldValue(ACellRow, value);
    // The names are stored anew only when the evaluation used others than those noted; otherwise a
    // recompute writes no more than the value. New names must be bound here, or later changes to
    // them would not reach this cell.
    if (CommaText(used) != CommaText(noted)) {
        for (const QString& name : std::as_const(used))
            BindCode(name, ACellRow);
        vf.SetExprAndVarNames(ACellRow, expr, used);
    }
    return changed;
}

bool TJsbFileHandler::RecomputeItem(TSFRowItem* APropRow, const QString& ATriggerCode)
{
    bool changed = false;
    TSFRowItem* valueRow = FindValueRow(APropRow);
    const QString expr = valueRow ? FValueFile->GetRowExpr(valueRow) : QString();
    if (!expr.trimmed().isEmpty()) {
        QString value;
        QString errMsg;
        // The names used are not collected, so this path leaves the item's bindings as they are.
        const bool ok = ParseStr(expr, nullptr, value, errMsg);
        changed = WriteValue(valueRow, value);
        const QString code = FData->GetRowCode(APropRow);
        // A successful expression settles the value. The dictionary's own rule below is reached
        // only by items without an expression or with one that failed.
        if (ok) {
            FExprErrMsgs.remove(code);
            return changed;
        }
        FExprErrMsgs.insert(code, errMsg);
    }
    // Read after the write above: when the expression failed, the rule starts from the text with
    // "?" parts, not from the earlier value.
    const QString stored = valueRow ? FValueFile->GetValue(valueRow) : QString();
    QString derived = stored;
    // A missing value row is created only once the rule gives something different from the stored
    // text. WriteValue stands left of the `||` on purpose: on the right it would be skipped
    // whenever `changed` was already true.
    if (FData->UpdateValue(APropRow, derived, ATriggerCode) && derived != stored)
        if (TSFRowItem* row = GetValueRow(APropRow))
            changed = WriteValue(row, derived) || changed;
    return changed;
}
