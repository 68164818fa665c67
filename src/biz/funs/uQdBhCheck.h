// The bill-code index of a project (repeated codes, stems used more than 999 times weighted by
// the copy counts of single projects, temporary codes) with the repair that moves overused
// stems to free ones, and the index of repeated row GUIDs of bid files.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QHash>
#include <QString>
#include <vector>

class TFileDataHandler;

class TQdBhCheck final : public TFileDataImpBase {
public:
    using TFileDataImpBase::TFileDataImpBase;

    // Collects the bills with a code and counts codes, stems and temporary codes.
    void InitData();
    // The code is on more than one bill; `count` is the number of bills with it.
    bool IsDuplicate(const QString& bh, int& count) const;
    // The code's stem is used 1000 times or more; `count` is that weighted number.
    bool IsOverused(const QString& bh, int& count) const;
    static bool IsTempBh(const QString& bh);
    static QString StemOf(const QString& bh);
    int TempQdCount() const { return FTempQdCount; }
    // The bills whose stem is used more than 999 times, in collection order.
    std::vector<TSFRowItem*> RepairList() const;
    // Moves the bills of the repair list to free stems; the number of bills changed.
    int Repair();
    const std::vector<TSFRowItem*>& QdRows() const { return FQdRows; }

private:
    void CollectFrom(TSFRowItem* row, bool inGc);
    int WeightOf(TSFRowItem* row, bool zeroAsOne) const;

    QHash<QString, int> FQdOrigBhCountDict;
    QHash<QString, int> FQdBhCountDict;
    std::vector<TSFRowItem*> FQdRows;
    int FTempQdCount = 0;
};

class TGuidCheck final : public TFileDataImpBase {
public:
    using TFileDataImpBase::TFileDataImpBase;

    void InitData();
    // Appends "GUID重复【%s】" when the row's GUID is carried by another row too.
    bool Check(TSFRowItem* row, TCheckResults& results, const QString& path) const;
    const QHash<QString, std::vector<TSFRowItem*>>& GuidRows() const { return FGuidRowsDict; }

private:
    void CollectCs(TSFRowItem* cs, std::vector<TSFRowItem*>& rows) const;
    void CollectQtXm(TSFRowItem* qtXm, std::vector<TSFRowItem*>& rows) const;
    void CollectGc(TSFRowItem* row, std::vector<TSFRowItem*>& rows) const;

    QHash<QString, std::vector<TSFRowItem*>> FGuidRowsDict;
};

// The code patterns of bills and measures: empty when the code passes.
namespace qd_bh_check {
QString CheckAsQdBh(TFileDataHandler& fd, const QString& bh);
QString CheckAsZjCsXmBh(TFileDataHandler& fd, const QString& bh);
} // namespace qd_bh_check
