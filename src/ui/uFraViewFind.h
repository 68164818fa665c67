// The grids' find bar: a search value, seven ways of matching and a history of values. It is the
// cell matcher the grid searches ask about each cell; it does not search itself.
#pragma once

#include "uCellTextFinder.h"
#include "uIntf_CellMatcher.h"
#include "uRegExpr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>
#include <memory>

namespace ui {

// The similarity (0..100) of a cell text and a search value. Two texts that read as numbers
// (blank reads as 0; the fixed number form, not the locale) compare by their relative distance
// to the value, |v| (or |c| when v is 0) being 100 %, clamped to 0..100; any other pair goes
// through the text similarity.
double FindSimilarity(const QString& ACellText, const QString& AValue, bool AIgnoreCase);

// Longest history kept, in values, and the largest history file read, in bytes.
constexpr int kMaxSearchValues = 100;
constexpr qint64 kMaxSearchFileBytes = 256 * 1024;

class TFraViewFind : public QWidget, public ICellMatcher {
    Q_OBJECT
public:
    enum TFindType { ftContains, ftNotContains, ftHead, ftTail, ftWhole, ftSimilar, ftRegExpr };

    explicit TFraViewFind(QWidget* parent = nullptr);
    ~TFraViewFind() override;

    // Reads the controls at every call. A regular expression that does not compile, or that
    // runs past its match limit on a cell, does not match that cell.
    bool IsMatched(const QString& ACellText) override;

    // Fills the value list from the file when it exists (at most the first 100 values). A file
    // that cannot be read or is too large gives an empty list.
    void TryLoadSearchValuesFromFile(const QString& AFileName);
    // Puts the current value on top of the list and writes the list (UTF-8 with a BOM). Nothing
    // is written when the value is empty or already on top. Throws when the file cannot be saved.
    void SaveSearchValuesToFile(const QString& AFileName);
    void cmbFindTypeChange();

    QLabel* Label2;
    QComboBox* cmbValue;
    QLabel* Label1;
    QComboBox* cmbFindType;
    QSpinBox* edSimilarity;
    QCheckBox* ckbOnlyCurrCol;
    QCheckBox* ckbToUp;
    QCheckBox* ckbCase;

private:
    bool RegexMatches(const QString& AValue, bool ACase, const QString& AText);

    std::unique_ptr<TRegExpr> FRegex; // compiled for the value and case it was last asked with
    // The contains search, prepared for the value and case it was last asked with.
    bool Contains(const QString& AValue, bool ACase, const QString& AText);
    std::unique_ptr<grid::TCellTextFinder> FFinder;
    QString FFinderValue;
    bool FFinderCase = false;
};

} // namespace ui
