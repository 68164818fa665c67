// Row-class matching of the import grid: every row judged by the importer with the classes of its
// neighbours, its parent and its children as context, and the classes the user sets by hand.
#pragma once

#include "uFraGridImportExcel_Rows.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace panes {

// One matching run over the rows of the import grid.
class TExcelRowMatcher {
public:
    // ASkipMananualRow: rows whose class was set by hand (other than "未识别") keep it.
    TExcelRowMatcher(TGridImportRows& AOwner, int ARowCount, bool ASkipMananualRow);

    void IncRow() { ++FRow; }
    // Progress in percent; passes 100 when rows are visited twice.
    int CalcBfb() const;

    // Judges one row: the title row and rows equal to it are settled here, every other row by the
    // importer. A result from the class pick list is stored, a registered class also sets the
    // row's check; other results are only answered, as context for the neighbours.
    QString MatchRowClass(TSFRowItem* APrevDataRow, TSFRowItem* ADataRow, const QString& AParentClass,
        const QString& APrevClass, const QString& ANextClass, const QStringList& AChildClasses,
        bool AByChildClasses);
    // Judges a row and its children; a row left undecided is judged again with its children's
    // classes. A blank row without children is "空白行" without asking anyone.
    QString MatchRow(TSFRowItem* APrevDataRow, TSFRowItem* ADataRow, const QString& AParentClass,
        const QString& APrevClass, const QString& ANextClass);
    // Classifies the children from AFromIndex forward, then the undecided ones backward with both
    // neighbours known; answers the distinct registered classes found, in order of discovery.
    QStringList MatchChildrenRows(
        TSFRowItem* ADataRow, int AFromIndex, const QString& AParentClass, const QString& APrevClass);

private:
    bool IsRegistered(const QString& AClass) const;
    // Same cell count as the title row and every text equal ignoring case.
    bool EqualsTitleRow(TSFRowItem* ADataRow);
    void ShowProgress();
    TGridImportRows& FOwner;
    bool FSkipMananualRow;
    int FRowCount;
    int FRow = 0;
};

// Classifies all rows (manual classes kept) inside the importer's batch bracket and the progress
// step "识别行数据", then unchecks ignored rows. Answers how many distinct registered classes the
// top-level rows got.
int AutoMatchAllRowClass(TGridImportRows& ARows);
// Re-classifies the rows one by one with their parent's and nearest classed siblings' classes;
// manual classes are not kept.
void MatchRows(TGridImportRows& ARows, const std::vector<TSFRowItem*>& ARowsToMatch);
// Unchecks the checked rows whose registered class asks to ignore them.
void UncheckIgnoredRows(TGridImportRows& ARows);

// A class chosen by hand for a row: a row class or "无效行" set as manual and checked (checking
// reaches the checkable descendants), "未识别" set as automatic and unchecked.
void SetRowClassByHand(TGridImportRows& ARows, TSFRowItem* ADataRow, const QString& AClass);
// A name chosen in the class column's pick list: the check and the manual mark first, then the
// name.
void SetRowClassFromPickList(TGridImportRows& ARows, TSFRowItem* ADataRow, const QString& AClass);

} // namespace panes
