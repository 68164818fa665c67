// The calculator of unit projects (DwGc): copies the totals of the unit's division items,
// adjustments, measures and other items group by group (a task tagged with a child class
// rewrites only that group), then evaluates the unit's fee table for its total, statutory fees
// and tax.
#pragma once

#include "uCalcBase.h"
#include "uFileSchema.h"

#include <array>

// The sums of one unit-project task.
struct TDwGcCalcRec {
    // division items
    double Rgs = 0;
    double Rgf = 0;
    double Clf = 0;
    double Jxf = 0;
    double QtClf = 0;
    double QtJxf = 0;
    double Zcf = 0;
    double Sbf = 0;
    double ScxSbf = 0;
    double Mmf = 0;
    double YtWyf = 0;
    double SsWyf = 0;
    double JxJccf = 0;
    double GbzZlf = 0;
    double TfNjWyf = 0;
    double FbFxFy = 0;
    double Jj = 0;
    double CsfJs = 0;
    std::array<double, 13> ZtbRgf {};
    double D100Z = 0;
    double D200Z = 0;
    double D300Z = 0;
    double D400Z = 0;
    double D500Z = 0;
    double D600Z = 0;
    double D700Z = 0;
    double ClZgj = 0;
    double ZfGjj = 0;
    double GfFy = 0;
    double SjFy = 0;
    double YlBxf = 0;
    double SyBxf = 0;
    double YlBxf_ = 0;
    double GsBxf = 0;
    double Gdf = 0;
    double Fmf = 0;
    double FJASbf = 0;
    double SzDlXuf = 0;
    double QtFyQd = 0;
    double AqScf = 0;
    double Yqx = 0;
    double Szx = 0;
    TExtFyRec ExtFyRec;
    // adjustments
    double SqBc = 0;
    double ShBc = 0;
    // measures
    double CsRgf = 0;
    double CsClf = 0;
    double CsJxf = 0;
    double CsRgs = 0;
    double Csf = 0;
    double ZjCsf = 0;
    double AqWmCsf = 0;
    std::array<double, 13> ZtbCsRgf {};
    // other items
    double QtXmf = 0;
    double Jrg = 0;
    double JrgRg = 0;
    double JrgCl = 0;
    double JrgJx = 0;
    double ZlJe = 0;
    std::array<double, 13> ZtbZgj {};
    // shared: from the division items in road-works bill files, else from the other items
    double ZyGcZgj = 0;
    double ZyGcZgjExt = 0;
};

class TDwGcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TDwGcCalc"); }

    double Element(int n, TSFRowItem* row) override;
    double GetFlValue(TSFRowItem* row, int n) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    // True when the task's tag is 0, the class id of `cls` or the destination's own class id.
    bool TagCovers(file_schema::ClassId cls) const;

    const TDwGcCalcRec& Record() const { return FRecord; }

private:
    // What the unit's elements read of the unit itself: its stored fields and its extension
    // elements (E71 to E73).
    struct TUnitFigures {
        QByteArray Stored;
        std::array<double, 3> Ext {};
        bool operator==(const TUnitFigures&) const = default;
    };
    TUnitFigures FiguresOf(TSFRowItem* dw);

    void AddFbFx(TSFRowItem* row);
    void AddSqShBc(TSFRowItem* row);
    void AddCs(TSFRowItem* row);
    void AddQtXm(TSFRowItem* row);
    void EndSums();
    void EndFeeTable();

    TDwGcCalcRec FRecord;
    bool FGlQd = false; // a road-works bill file
};
