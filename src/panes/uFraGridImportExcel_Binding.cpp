// The column binding of the import grid: title-row matching by caption similarity, saved schemes in
// the option store, binding by the importer's judgement of the values, by hand, and column hiding.
#include "uFraGridImportExcel_Binding.h"

#include "uAppIntf.h"
#include "uCommaText.h"
#include "uDialogUtils.h"
#include "uExcelRowMatcher.h"
#include "uFraValueFrames.h"
#include "uListHelpers.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"

#include <QSet>

#include <algorithm>

namespace panes {

namespace {

const QString kSchemeListKey = QStringLiteral("方案列表");
// Characters a title text may carry around a field caption when checking back.
const QString kTitleSplits = QStringLiteral("-,\\/ \r");
// The rounds run from strict to loose, so a text that fits one field at 95 is taken before another
// field can claim it at 70.
constexpr int kThresholds[] = {100, 95, 90, 85, 80, 75, 70, 65};

} // namespace

TColBinding::TColBinding(TGridImportRows& ARows, ISysOption* AOption)
    : FRows(ARows)
    , FOption(AOption)
{
    // The default asks through a dialog. Another function may be put here, and it need not call
    // the confirm function, which is why SelectColBindingName checks the chosen name once more.
    AskName = [](const QString& ATitle, const QString& APrompt, const QStringList& APickList, QString& AValue,
                  const std::function<void(const QString&, QString&)>& AConfirm) {
        return ui::TFraConfirmStr::Execute(ATitle, APrompt, AValue, false, &APickList, {}, AConfirm);
    };
}

// Both callbacks capture this, so the binding object must live as long as FRows can still load. A
// load calls the first while the view is locked and the second after the view has been unlocked.
void TColBinding::AttachToLoad()
{
    FRows.AfterLoadLocked = [this](const QString& APrevTitleText) {
        if (!FRows.FRowImporter)
            return;
        // Binding comes before the row matching, so the matching already works with the new
        // sheet's columns and title row.
        BindAfterLoad(APrevTitleText);
        AutoMatchAllRowClass(FRows);
    };
    FRows.AfterLoadUnlocked = [this] {
        if (FRows.FRowImporter)
            ConfirmUpdateVisibleOfOtherCols();
    };
}

void TColBinding::ColumnsChanged()
{
    if (FRows.View.ColumnsChanged)
        FRows.View.ColumnsChanged();
}

void TColBinding::Repaint()
{
    if (FRows.View.Repaint)
        FRows.View.Repaint();
}

// ---- binding

void TColBinding::BindColToField(int ACol, int AFieldIndex, bool ARebindDisplaced)
{
    // The old column must be found before SetColField writes. Afterwards two columns would hold
    // the field, and ColIndexOfField answers with the first it meets, which could be ACol itself.
    const int oldCol = AFieldIndex >= 0 ? FRows.ColIndexOfField(AFieldIndex) : -1;
    FRows.SetColField(ACol, AFieldIndex);
    if (oldCol < 0 || oldCol == ACol)
        return;
    FRows.SetColField(oldCol, -1);
    if (ARebindDisplaced && FRows.FTitleRow)
        if (const int field = FindFieldOfTitleText(oldCol); field >= 0)
            FRows.SetColField(oldCol, field);
}

// Answers a field index, not a place in the list of free captions: freeIndex translates the found
// position back. No title row, no cell in the column or a blank text gives -1.
int TColBinding::FindFieldOfTitleText(int ACol)
{
    QString text;
    if (!FRows.FTitleRow || !FRows.CellTextOf(FRows.FTitleRow, ACol, text))
        return -1;
    text = text.trimmed();
    if (text.isEmpty())
        return -1;
    QStringList free;
    std::vector<int> freeIndex;
    for (int f = 0; f < FRows.FFieldCaptions.size(); ++f)
        if (FRows.ColIndexOfField(f) < 0) {
            free << FRows.FFieldCaptions[f];
            freeIndex.push_back(f);
        }
    double best = 0;
    const qsizetype found = IndexOfMaxSimilarityOf(free, text, best, false);
    return found >= 0 && best >= kRebindSimilarity ? freeIndex[size_t(found)] : -1;
}

// Pairs texts with fields in rounds of falling similarity. Each round lets every remaining field
// look for its best text, then checks whether that text fits another remaining field better. A
// taken text and a mapped field both leave the game, so no column and no field occurs twice in the
// result.
TColFieldPairs TColBinding::MatchFieldsOfRow(TSFRowItem* ARow)
{
    TColFieldPairs pairs;
    // Cells are read where they lie: a loaded row keeps them compact.
    int cellCount = 0;
    // texts and textCols run in parallel: the text at position n stands in column textCols[n].
    // Whatever is removed from one must be removed from the other.
    QStringList texts;
    std::vector<int> textCols;
    FRows.FExcelData->ForEachCell(ARow, [&](int col, const QString& cellText) {
        ++cellCount;
        if (col < 0)
            return;
        QString text = cellText.trimmed();
        // Inner spaces go too, so a title spaced out as "数 量" compares as "数量". Of columns with
        // the same text only the first takes part.
        text.remove(u' ');
        if (text.isEmpty() || texts.contains(text))
            return;
        texts << text;
        textCols.push_back(col);
    });
    // A row with a single cell, such as a heading above the table, cannot serve as title row. The
    // count includes blank cells.
    if (cellCount < 2)
        return {};
    std::vector<int> candidates;
    for (int f = 0; f < FRows.FFieldCaptions.size(); ++f)
        candidates.push_back(f);
    auto removeCandidate = [&](int field) {
        candidates.erase(std::remove(candidates.begin(), candidates.end(), field), candidates.end());
    };
    // A field's most like text, by its caption and then by each matched name, does not depend on
    // the threshold: it is worked out once and kept until a text is taken.
    struct TBestText {
        qsizetype Index = -1;
        double Score = 0;
    };
    std::vector<std::vector<TBestText>> bestTexts(size_t(FRows.FFieldCaptions.size()));
    auto bestTextsOf = [&](int field) -> const std::vector<TBestText>& {
        std::vector<TBestText>& bests = bestTexts[size_t(field)];
        // An empty list means not worked out yet. The caption adds an entry in any case, so a
        // finished list is not empty and is not computed again.
        if (bests.empty()) {
            auto add = [&](const QString& name) {
                TBestText best;
                best.Index = IndexOfMaxSimilarityOf(texts, name, best.Score, false);
                bests.push_back(best);
            };
            add(FRows.FFieldCaptions[field]);
            for (const QString& name : FRows.FColFieldDefs[size_t(field)].MatchedColNames)
                add(name);
        }
        return bests;
    };
    // Takes the first entry that reaches the threshold, the caption before the matched names, even
    // if a later name scores higher.
    auto findText = [&](int field, double threshold) -> qsizetype {
        for (const TBestText& best : bestTextsOf(field))
            if (best.Index >= 0 && best.Score >= threshold)
                return best.Index;
        return -1;
    };
    // The remaining candidate most like the text, scanned from the last; -1 when none beats the
    // threshold.
    auto checkBack = [&](const QString& text, double threshold) {
        double best = threshold;
        int named = -1;
        // A candidate must score strictly above the best so far, so of equal ones the later field
        // wins. The field that found the text is still a candidate here and competes as well.
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
            const double score
                = TStrArrayUtils::GetSimilarity(FRows.FFieldCaptions[*it], text, true, kTitleSplits);
            if (score > best) {
                best = score;
                named = *it;
                continue;
            }
            for (const QString& name : FRows.FColFieldDefs[size_t(*it)].MatchedColNames) {
                const double nameScore = TStrArrayUtils::GetSimilarity(name, text, true, kTitleSplits);
                if (nameScore > best) {
                    best = nameScore;
                    named = *it;
                    break;
                }
            }
        }
        return named;
    };
    for (const int threshold : kThresholds) {
        if (candidates.empty() || texts.isEmpty())
            break;
        // The round walks a copy, because mapping a field removes it from candidates during the
        // loop.
        const std::vector<int> round = candidates;
        for (const int field : round) {
            // The check back may have given this field a text earlier in the same round, and a
            // second text would bind it twice.
            if (std::find(candidates.begin(), candidates.end(), field) == candidates.end())
                continue;
            const qsizetype found = findText(field, threshold);
            if (found < 0)
                continue;
            const QString text = texts.takeAt(found);
            const int col = textCols[size_t(found)];
            textCols.erase(textCols.begin() + found);
            // Taking a text shifts the positions behind it, so every kept index is stale now, also
            // those of other fields.
            for (std::vector<TBestText>& bests : bestTexts)
                bests.clear();
            const int named = checkBack(text, threshold);
            // The field tried first stays a candidate when the text fits another one better.
            const int mapped = named < 0 ? field : named;
            pairs.emplace_back(col, mapped);
            removeCandidate(mapped);
            if (texts.isEmpty())
                break;
        }
    }
    return pairs;
}

// The result is compared with the title text noted by BeginLoad, so both must join the cells in
// the same way. If they differed, each reload would look like a new title and replace the binding.
QString TColBinding::RowTitleText(TSFRowItem* ARow)
{
    QStringList texts;
    FRows.FExcelData->ForEachCell(ARow, [&](int, const QString& text) { texts << text; });
    return texts.join(u',');
}

bool TColBinding::TryMatchTitleRow(const QString& APrevTitleText)
{
    TSFRowItem* root = FRows.FRootRow;
    if (!root || root->Count() == 0)
        return false;
    const int fieldCount = int(FRows.FFieldCaptions.size());
    TSFRowItem* bestRow = nullptr;
    TColFieldPairs bestPairs;
    for (int i = 0; i < root->Count() && i < kTitleSearchRows; ++i) {
        TSFRowItem* row = root->GetChildren(i);
        TColFieldPairs pairs = MatchFieldsOfRow(row);
        // Only a larger mapping replaces the best one, so of equally good rows the topmost is
        // kept.
        if (!bestRow || pairs.size() > bestPairs.size()) {
            bestRow = row;
            bestPairs = std::move(pairs);
        }
        // Half of the fields is enough to stop searching: with 9 fields, 4 pairs end it. The test
        // for an empty mapping matters with one field, where half rounds down to 0.
        if (!bestPairs.empty() && int(bestPairs.size()) >= fieldCount / 2)
            break;
    }
    const int score = int(bestPairs.size());
    if (!bestRow || score == 0)
        return false;
    // Three pairs are enough however many fields there are; fewer must reach a third of them. With
    // 8 fields 2 pairs pass (8 / 3 is 2), with 10 fields they do not (10 / 3 is 3).
    if (score < 3 && score < fieldCount / 3)
        return false;
    // With an unchanged title the binding stays as it is, so changes made by hand survive a reload
    // of the same kind of sheet.
    if (RowTitleText(bestRow) != APrevTitleText) {
        FRows.FColFieldDict.clear();
        for (const auto& [col, field] : bestPairs)
            BindColToField(col, field, false);
        // SetColField renews the caption of the columns it binds. Columns that lost their field
        // through the clear above get their plain caption back here.
        FRows.UpdateColCaptions();
        ColumnsChanged();
    }
    SetTitleRow(bestRow);
    UpdateVisibleOfOtherCols();
    return true;
}

void TColBinding::SetTitleRow(TSFRowItem* ARow)
{
    FRows.FTitleRow = ARow;
    if (ARow)
        TSFRowItemHelper::SetStrValue(ARow, FRows.FExcelData->sdExcel_Data_Class, kTitleRowClass, false);
}

// False also when the chosen scheme changes nothing, and BindAfterLoad then goes on to judge the
// values.
bool TColBinding::TryLoadColBinding()
{
    QString name;
    if (!SelectColBindingName(name) || !LoadColBinding(name))
        return false;
    FRows.UpdateColCaptions();
    UpdateVisibleOfOtherCols();
    return true;
}

namespace {

// Distinct non-empty trimmed texts of a column in the first rows of a level and of their children.
void GatherColumnTexts(TGridImportRows& rows, TSFRowItem* parent, int col, QStringList& texts)
{
    // The limit counts per parent: up to 51 rows under the Root and up to 51 children of each of
    // them, and so on down the levels.
    for (int i = 0; i < parent->Count() && i < TColBinding::kTitleSearchRows; ++i) {
        TSFRowItem* row = parent->GetChildren(i);
        if (QString text; rows.CellTextOf(row, col, text)) {
            text = text.trimmed();
            if (!text.isEmpty() && !texts.contains(text))
                texts << text;
        }
        GatherColumnTexts(rows, row, col, texts);
    }
}

} // namespace

// Walks the columns from the left and gives each the first remaining field, in field order, that
// the importer accepts for its values. A binding the importer confirms is kept and its field
// leaves the candidates, so later columns cannot take it.
void TColBinding::AutoBindByValues()
{
    if (!FRows.FRootRow || FRows.FRootRow->Count() == 0 || !FRows.FRowImporter)
        return;
    std::vector<int> candidates;
    for (int f = 0; f < FRows.FFieldCaptions.size(); ++f)
        candidates.push_back(f);
    for (int col = 0; col <= FRows.FMaxColIndex && !candidates.empty(); ++col) {
        QStringList values;
        GatherColumnTexts(FRows, FRows.FRootRow, col, values);
        if (values.isEmpty())
            continue;
        const int field = FRows.FieldIndexOfCol(col);
        if (field >= 0) {
            bool matched = true;
            if (FRows.FRowImporter->IsMatchedField(FRows.FFieldCaptions[field], values, matched)) {
                if (matched) {
                    candidates.erase(
                        std::remove(candidates.begin(), candidates.end(), field), candidates.end());
                    continue;
                }
                // The importer rejected the present field, so the column is emptied and competes
                // for the remaining candidates like an unbound one.
                FRows.FColFieldDict.erase(col);
            }
        }
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            bool matched = false;
            if (FRows.FRowImporter->IsMatchedField(FRows.FFieldCaptions[*it], values, matched) && matched) {
                BindColToField(col, *it, true);
                // Erasing invalidates the iterator, so the loop has to be left at once.
                candidates.erase(it);
                break;
            }
        }
    }
}

void TColBinding::BindAfterLoad(const QString& APrevTitleText)
{
    if (!FRows.FRowImporter)
        return;
    // The order matters to the user: the scheme dialog opens only when no title row was found.
    if (TryMatchTitleRow(APrevTitleText) || TryLoadColBinding())
        return;
    AutoBindByValues();
    // AutoBindByValues can drop a binding without touching the caption, so all captions are
    // rebuilt.
    FRows.UpdateColCaptions();
}

// ---- schemes

QString TColBinding::SchemeSection() const
{
    // The data kind is part of the section name, so importers of different kinds keep separate
    // schemes.
    return FRows.FDataKind + QStringLiteral("列绑定方案");
}

QStringList TColBinding::SchemeNames()
{
    if (!FOption)
        return {};
    return DelimitedItems(FOption->ReadString(SchemeSection(), kSchemeListKey, QString()), u';', true);
}

// Writes without testing FOption. The callers get here only with a store: one tests it, the other
// leaves earlier because SchemeNames is empty without one.
void TColBinding::WriteSchemeNames(const QStringList& ANames)
{
    FOption->WriteString(SchemeSection(), kSchemeListKey, DelimitedText(ANames, u';'));
}

QString TColBinding::SchemeText(const QString& AName)
{
    return FOption ? FOption->ReadString(SchemeSection(), AName, QString()) : QString();
}

// Columns are written 0-based and unbound ones are left out. Example: "名称" in column 0 and "数量" in
// column 2 give "名称=0;数量=2", which LoadColBinding reads back.
QString TColBinding::GetColBindingText() const
{
    QStringList items;
    for (const auto& [col, field] : FRows.FColFieldDict)
        if (col >= 0 && field >= 0 && field < FRows.FFieldCaptions.size())
            items << QStringLiteral("%1=%2").arg(FRows.FFieldCaptions[field]).arg(col);
    return DelimitedText(items, u';');
}

void TColBinding::SaveColBinding()
{
    if (!FOption)
        return;
    QStringList names = SchemeNames();
    QString name = names.isEmpty() ? QStringLiteral("列绑定方案1") : names.first();
    if (!AskName(QStringLiteral("保存当前列绑定"), QStringLiteral("保存为方案"), names, name, {}))
        return;
    // The list is kept with the last used name in front, which makes it the next proposal.
    // value(0) is empty for an empty list, so a first scheme is added too.
    if (names.value(0) != name) {
        names.removeAll(name);
        names.prepend(name);
        WriteSchemeNames(names);
    }
    FOption->WriteString(SchemeSection(), name, GetColBindingText());
}

bool TColBinding::SelectColBindingName(QString& AName)
{
    QStringList names = SchemeNames();
    if (names.isEmpty())
        return false;
    AName = names.first();
    const auto confirm = [&names](const QString& value, QString& message) {
        if (!names.contains(value))
            message = QStringLiteral("请选择已有的方案");
    };
    if (!AskName(QStringLiteral("加载列绑定方案"), QStringLiteral("方案名称"), names, AName, confirm))
        return false;
    if (!names.contains(AName))
        return false;
    if (names.first() != AName) {
        names.removeAll(AName);
        names.prepend(AName);
        WriteSchemeNames(names);
    }
    return true;
}

// Lays the scheme over the current binding: columns the scheme does not mention keep their field.
// Captions are not renewed here, so the callers do that when the answer is true.
bool TColBinding::LoadColBinding(const QString& AName)
{
    bool changed = false;
    for (const QString& item : DelimitedItems(SchemeText(AName), u';', true)) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString caption = item.left(eq);
        const int field = FRows.FFieldCaptions.indexOf(caption);
        bool isInt = false;
        const int col = item.mid(eq + 1).toInt(&isInt);
        if (caption.isEmpty() || field < 0 || !isInt || col < 0 || FRows.FieldIndexOfCol(col) == field)
            continue;
        // The field leaves its old column first, else two columns would hold it.
        if (const int current = FRows.ColIndexOfField(field); current >= 0)
            FRows.FColFieldDict.erase(current);
        FRows.FColFieldDict[col] = field;
        changed = true;
    }
    return changed;
}

void TColBinding::ExecuteLoadColBinding()
{
    if (SchemeNames().isEmpty()) {
        ui::Dialog::Show(QStringLiteral("您尚未保存过列绑定方案"));
        return;
    }
    QString name;
    if (!SelectColBindingName(name) || !LoadColBinding(name))
        return;
    FRows.UpdateColCaptions();
    UpdateVisibleOfOtherCols();
    if (FRows.FDataRowCount > 0 && RematchAllRows
        && ui::Dialog::Question(QStringLiteral("列绑定已发生变化, 是否重新识别行类型？")))
        RematchAllRows();
    ConfirmUpdateVisibleOfOtherCols();
    Repaint();
}

// ---- hiding

void TColBinding::SetHideOtherCols(bool AValue)
{
    if (FHideOtherCols == AValue)
        return;
    FHideOtherCols = AValue;
    if (HideOtherColsChanged)
        HideOtherColsChanged(AValue);
}

// Width 0 is the mark of a hidden column. Example: an unbound column of width 80 is noted as 80
// and set to 0; when hiding ends or the column gets a field, it returns to 80.
void TColBinding::UpdateVisibleOfOtherCols()
{
    for (int c = 0; c < int(FRows.FColumns.size()); ++c) {
        TImportColumn& column = FRows.FColumns[size_t(c)];
        if (FHideOtherCols && FRows.FieldIndexOfCol(c) < 0) {
            // A column already at 0 is skipped, else a second run would overwrite the noted width
            // with 0.
            if (column.Width != 0) {
                FColWidthDict[c] = column.Width;
                column.Width = 0;
            }
        } else if (column.Width == 0) {
            if (const auto it = FColWidthDict.find(c); it != FColWidthDict.end())
                column.Width = it->second;
        }
    }
    ColumnsChanged();
}

int TColBinding::BoundEntryCount() const
{
    return int(std::count_if(FRows.FColFieldDict.begin(), FRows.FColFieldDict.end(),
        [](const auto& entry) { return entry.second >= 0; }));
}

void TColBinding::ConfirmUpdateVisibleOfOtherCols()
{
    if (FHideOtherCols) {
        UpdateVisibleOfOtherCols();
        return;
    }
    // Columns taken away (-1) hold no field, so they do not count as bound.
    const int entries = BoundEntryCount();
    const int needed = int(std::count_if(FRows.FColFieldDefs.begin(), FRows.FColFieldDefs.end(),
        [](const TColFieldDef& def) { return !def.IsOtherField; }));
    // FMaxColIndex is 0-based, so 5 bound columns with a last index of 4 leave nothing to hide and
    // no question is asked.
    if (entries < 1 || entries - 1 >= FRows.FMaxColIndex || entries < needed)
        return;
    if (!FAutoHideOtherCols
        && !ui::Dialog::Question(
            QStringLiteral("需要的字段和列已经全部自动匹配, 是否自动隐藏其他剩余的列？")))
        return;
    SetHideOtherCols(true);
    UpdateVisibleOfOtherCols();
}

// ---- by hand

std::vector<TColBinding::TFieldMenuItem> TColBinding::BindToFieldMenuItems(int ASheetCol) const
{
    std::vector<TFieldMenuItem> items;
    const int current = FRows.FieldIndexOfCol(ASheetCol);
    for (int f = 0; f < FRows.FFieldCaptions.size(); ++f) {
        const int col = FRows.ColIndexOfField(f);
        const QString& caption = FRows.FFieldCaptions[f];
        items.push_back({col < 0 ? QStringLiteral("%1 (未绑定)").arg(caption)
                                 : QStringLiteral("%1 (%2)").arg(caption, ColName(col + 1)),
            f == current});
    }
    return items;
}

bool TColBinding::BindFieldMenuItemClick(
    int ASheetCol, int AItemIndex, bool AChecked, const QString& AItemCaption)
{
    if (ASheetCol < 0 || AItemIndex < 0 || AItemIndex >= FRows.FFieldCaptions.size())
        return false;
    if (AChecked)
        BindColToField(ASheetCol, -1, true);
    else {
        BindColToField(ASheetCol, AItemIndex, true);
        if (ASheetCol < int(FRows.FColumns.size())) {
            TImportColumn& column = FRows.FColumns[size_t(ASheetCol)];
            // Widens but does not narrow. An item caption of 10 characters asks for 8 * 10 + 16 =
            // 96.
            column.Width = std::max(column.Width, 8 * int(AItemCaption.size()) + 16);
        }
    }
    ColumnsChanged();
    return true;
}

} // namespace panes

// Both loaders call this outside their own try blocks while the view is locked, so a failing
// callback has to unlock the view here before the exception goes on.
void panes::TGridImportRows::RunAfterLoadLocked(const QString& APrevTitleText)
{
    if (!AfterLoadLocked)
        return;
    try {
        AfterLoadLocked(APrevTitleText);
    } catch (...) {
        if (View.UnlockUpdate)
            View.UnlockUpdate();
        throw;
    }
}
