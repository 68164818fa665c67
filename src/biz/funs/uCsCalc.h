// The calculator of measures (Cs): the norm-based items, the lump-sum measures and the unit-price
// measures of a project level summed into its measure totals. The header also holds what the
// measure, other-item and equipment calculators share: the row tests of a task and the
// specialty arrays.
#pragma once

#include "uCalcBase.h"
#include "uGcCalcRows.h"

#include <array>

namespace cscalc {

// One Double per tender specialty, 0 to 18; the values 1 to 13 have fields of their own.
using TZtbArray = std::array<double, 19>;

// Adds `value` to the slot of specialty `zy`; a value outside the array is ignored (its share
// is not counted anywhere), never used as an index.
inline void AddZtb(TZtbArray& values, int zy, double value)
{
    if (zy >= 0 && zy < int(values.size()))
        values[size_t(zy)] += value;
}

// values[1..13] += row's thirteen specialty fields prefix+specialty+suffix.
inline void AddZtbFields(TZtbArray& values, TSFRowItem* row, const char* prefix, const char* suffix)
{
    for (int i = 0; i < 13; ++i)
        values[size_t(i + 1)] += calcrow::FloatOf(row, gccalc::ZtbFieldName(prefix, i, suffix));
}

// row's thirteen specialty fields := values[1..13] (the row must be in edit).
inline void WriteZtbFields(TSFRowItem* row, const TZtbArray& values, const char* prefix, const char* suffix)
{
    for (int i = 0; i < 13; ++i)
        gccalc::SetFloat(row, gccalc::ZtbFieldName(prefix, i, suffix), values[size_t(i + 1)]);
}

inline double F(TSFRowItem* row, const char* name)
{
    return calcrow::FloatOf(row, QString::fromLatin1(name));
}

inline void Set(TSFRowItem* row, const char* name, double value)
{
    gccalc::SetFloat(row, QString::fromLatin1(name), value);
}

// The row handed to OnCalcItem when it is a row of the project that is not removed; null else.
TSFRowItem* LiveChild(const TCalcTaskContext& ctx, TSBaseRowItem* curObj);

} // namespace cscalc

// The sums of one measures task.
struct TCsCalcRec {
    double Csf = 0;
    double ZjCsf = 0;
    double AqWmCsf = 0;
    double CsRgf = 0;
    double CsClf = 0;
    double CsJxf = 0;
    double CsRgs = 0;
    cscalc::TZtbArray ZtbCsRgf {};
};

class TCsCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TCsCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TCsCalcRec& Record() const { return FRecord; }

private:
    TCsCalcRec FRecord;
};
