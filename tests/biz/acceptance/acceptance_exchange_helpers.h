// The exchange side of the acceptance walk: a small tender project whose bill list goes out to
// the bidders, the bid project made from that list and priced by the calculation, lookups of
// its levels, bills and totals, and a whole-project recalculation.
#pragma once

#include "biz/file_datahandle_test_helpers.h"
#include "uFileData.h"
#include "uMachineIds.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace acceptance_exchange {

// The building code of the tender: 20 characters where the exchange file holds 10, and the
// one that fits.
inline const QString kOverlongGcBjh = QStringLiteral("23010001230000000045");
inline const QString kGcBjh = QStringLiteral("2301000123");

// One bill of the tender: code, name, unit, quantity, and one feature.
struct TTenderBill {
    const char* Bh;
    const char* Mc;
    const char* Dw;
    double Sl;
    const char* TzMc;
    const char* TzNr;
};

// The tender's bills, in two divisions of one unit project ("土石方工程": the first two,
// "混凝土工程": the rest).
const std::vector<TTenderBill>& TenderBills();

// The pricing layer installed (once for the process, as the walk's host does it), and a fixed
// machine for the files' creation records while the object lives.
struct TExchangeInstall {
    TExchangeInstall();
    ~TExchangeInstall();
    TExchangeInstall(const TExchangeInstall&) = delete;
    TExchangeInstall& operator=(const TExchangeInstall&) = delete;
    platform::FakeMachineIds Ids;
    std::optional<platform::ScopedMachineIds> Scoped;
};

// The tender project: the exchange overview (building code `gcBjh`), a single project "教学楼"
// with the unit project "建筑工程" and its two divisions of the civil specialty holding the
// tender's bills.
void BuildTenderProject(TFileDataHandler& fd, const QString& gcBjh);
// The bidder's overview items a bid list reads ("#Tbr" ... "#ZbZl"), in a category of their own.
void AddBidOverview(TFileDataHandler& fd);
// Sets the overview item `key` to `value`.
void SetOverview(TFileDataHandler& fd, const QString& key, const QString& value);

// Prices a bid project the way an estimator does: a bill fee template on every unit project
// (direct cost E1, management and profit R1*F1 with F1 = 0.08, total R1+R2) used by every coded
// bill, and under every coded bill one norm of labour and material. `labour` is the price of
// the labour; the bills' quantities give the norms theirs.
void PriceBidProject(TFileDataHandler& fd, double labour);
// The bill fee template of PriceBidProject on every unit project and every coded bill, without
// norms (a project whose bills came in without their composition).
void UseBillTemplates(TFileDataHandler& fd);
// Queues every analysed resource, norm and bill of the project and runs the tasks.
void RecalcProject(TFileDataHandler& fd);

// The first child of `row` of class `id`; nil when none.
TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id);
// The unit projects of the project in tree order.
std::vector<TSFRowItem*> UnitProjects(TFileDataHandler& fd);
// The division list of the first unit project.
TSFRowItem* FirstFbFx(TFileDataHandler& fd);
// The coded bills of the project in tree order.
std::vector<TSFRowItem*> CodedBills(TFileDataHandler& fd);
// The bid total of the project.
double BidTotal(TFileDataHandler& fd);

// The message an action raises (empty when it raises nothing).
template <class F> QString RaisedBy(F&& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

} // namespace acceptance_exchange
