// The way back at random, on the small project of the acceptance walk and on the small road-works
// project: a clerk's operations (a library norm or bill inserted, a norm, a resource line or a
// bill deleted, a line rebound to another resource - one new to the project among them -, a blank
// line appended and a resource picked into it with its content, a quantity, a content, a price, a
// bill's or a unit's rate retyped, a lump-sum measure's or a road works' fee bill's base retyped -
// its own unit's figures, the single project's, the group's -, a row renamed, one or several
// steps undone or redone), each one transaction, in any unit, with the
// calculations they queue run after some steps and left queued into the next operation after
// the others, as idle-time batches that yield to input leave them. Whenever the calculations
// ran, the project equals a copy saved and reopened and that copy after a full recalculation,
// and, where undo or redo brought the log back to a place it stood before with its calculations
// run, it equals what it was then, every field and every blank mark. The sequences that went
// wrong once are fixed cases beside the random walk.
//
// Budget: TENVORA_TAKE_BACK_SEEDS walks (2 unless set) of TENVORA_TAKE_BACK_STEPS steps (20
// unless set) from seed TENVORA_TAKE_BACK_SEED (1 unless set) on each project. A walk that fails is shrunk to
// the shortest sequence of its steps that still fails, which the failure prints.
#include "acceptance_road_helpers.h"

#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <random>

using file_schema::ClassId;

namespace acceptance_take_back_random {

using namespace acceptance;

int BudgetFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// What a step does; its choices (which row, which value) come from its own seed.
enum class TOp : uint8_t {
    InsertNorm,
    InsertBill,
    DeleteNorm,
    DeleteLine,
    DeleteBill,
    Rebind,
    BlankLine,
    NormQuantity,
    LineContent,
    BillQuantity,
    Price,
    BillRate,
    TaxRate,
    MeasureBase,
    Rename,
    Undo,
    Redo,
};
constexpr int kOpCount = int(TOp::Redo) + 1;

struct TStep {
    TOp Op = TOp::Rename;
    uint32_t Seed = 0;
    bool Settle = false; // the queued calculations run after the step
    bool Near = false; // the row is chosen near the one the step before chose, where there is one
    int Times = 0; // the steps an undo or redo takes back or again; 0: one to three, by the seed
};

// The bases a lump-sum measure may have: the unit's own figures, the single project's and the
// group's, the road-works bases, a sum of several, a number, and a total that holds the measure
// itself (it counts nothing).
const char* const kMeasureBases[]
    = {"#GC.E1", "#GC.E10", "#GC.E28", "#GC.E92", "#DXGC.E1", "#DXGC.E10", "#DXGC.E28", "#QTGC.E1",
        "#QTGC.E10", "#QTGC.E28", "#QTGC.E110", "#QTGC.E1-#GC.E1", "#DXGC.E1+#QTGC.E10", "1000", "#QTGC.E99"};

// The bases a road works' fee bill may have by its kind: the direct costs of its unit, its single
// project and the group, the chapters but chapter 100 (E112 to E114), a sum, a number; the
// work-safety fee also what holds the other fees (E111), the insurances also what holds the
// work-safety fee (E110). None holds the fee bill that reads it.
const std::vector<const char*> kOtherFeeBases = {"#GC.E1", "#DXGC.E1", "#QTGC.E1", "#GC.E113", "#DXGC.E114",
    "#QTGC.E112", "#QTGC.E113", "#QTGC.E114", "#DXGC.E1+#GC.E114", "2000"};
const std::vector<const char*> kWorkSafetyBases
    = {"#GC.E1", "#QTGC.E1", "#GC.E111", "#QTGC.E111", "#QTGC.E113"};
const std::vector<const char*> kInsuranceBases
    = {"#GC.E110", "#DXGC.E110", "#QTGC.E110", "#QTGC.E111", "#QTGC.E1"};

// One project under a walk: a copy of the built small project, opened as the program opens a
// file, with its undo log on.
class TWalk {
public:
    // `road`: the road-works project was built at `builtPath`, not the small project.
    TWalk(std::shared_ptr<TAcceptanceHost> host, const QString& builtPath, const QString& folder,
        bool road = false)
        : FHost(std::move(host))
        , FFolder(folder)
    {
        const QString path = FFolder + QStringLiteral("/walk.kys");
        QFile::remove(path);
        if (!QFile::copy(builtPath, path))
            throw std::runtime_error("the project could not be copied");
        if (road)
            FRoad = OpenRoadProject(FHost, path).File;
        else
            FProject = OpenSmallProject(FHost, path);
        Ds().EnableLog = true;
    }

    TFileDataHandler& Fd() const { return FRoad ? *FRoad : *FProject.File; }
    // The rows of the project as it was opened (rows an undo brings back are new objects).
    const TSmallProject& Opened() const { return FProject; }
    TSFDataSet& Ds() const { return Fd().sdFile(); }
    const file_schema::TFields& F() const { return Fd().Fields(); }

    // ---- rows as they stand now (an undo brings back rows as new objects)
    std::vector<TSFRowItem*> Rows(ClassId id) const
    {
        std::vector<TSFRowItem*> rows;
        const std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == Fd().Class(id))
                    rows.push_back(child);
                walk(child);
            }
        };
        walk(Fd().QtGc());
        return rows;
    }
    // Norms right under a bill (not the parts of a composite norm).
    std::vector<TSFRowItem*> Norms() const
    {
        std::vector<TSFRowItem*> norms = Rows(ClassId::De);
        std::erase_if(
            norms, [&](TSFRowItem* de) { return de->SFParent()->SFClassDef() != Fd().Class(ClassId::Qd); });
        return norms;
    }
    std::vector<TSFRowItem*> Units() const { return Rows(ClassId::DwGc); }
    // The bills of the road works' chapter 100 that are fee bills, or the other bills.
    std::vector<TSFRowItem*> Bills(bool feeBills) const
    {
        std::vector<TSFRowItem*> bills = Rows(ClassId::Qd);
        std::erase_if(bills, [&](TSFRowItem* qd) { return (Fd().IsFyQd(qd) != fqkNone) != feeBills; });
        return bills;
    }
    // 0, 1 or 2: the unit a row belongs to, by the units' order in the tree.
    size_t UnitIndexOf(TSFRowItem* row) const
    {
        while (row && row->SFClassDef() != Fd().Class(ClassId::DwGc))
            row = row->SFParent();
        const std::vector<TSFRowItem*> units = Units();
        return std::min<size_t>(size_t(std::find(units.begin(), units.end(), row) - units.begin()), 2);
    }
    TSFRowItem* Resource(const QString& bh) const
    {
        for (int i = 0; i < Fd().GljRoot()->Count(); ++i)
            if (Fd().GljRoot()->GetChildren(i)->GetPropAsString(F().Glj.Bh) == bh)
                return Fd().GljRoot()->GetChildren(i);
        return nullptr;
    }
    // "r/0/1/0 Qd 010101001001": where a row stands and what it is, for the printed sequence.
    QString NameOf(TSFRowItem* row) const
    {
        QString path;
        for (TSFRowItem* r = row; r && r != Fd().QtGc()->SFParent(); r = r->SFParent())
            path.prepend(u'/' + QString::number(r->Index()));
        TSFRowField* bh = row->GetFieldByName(QStringLiteral("Bh"));
        return u'r' + path + u' ' + row->ClassDef()->DefName()
            + (bh ? u' ' + row->GetPropAsString(bh) : QString());
    }

    // ---- the clerk's operations, each one transaction; the answer says what was done
    void Begin(const QString& caption) const
    {
        if (!Ds().CmdMgr()->StartTransaction(caption, nullptr, nullptr))
            throw std::runtime_error("no transaction could begin");
    }
    QString InsertLibraryNorm(TSFRowItem* qd, const QString& bh, const QString& slExpr) const
    {
        Begin(QStringLiteral("插入定额"));
        const int kinds[] = {int(dgkTj), int(dgkAz), int(dgkSz)};
        TSFRowItem* de = InsertNorm(Fd(), qd, FRoad ? int(dgkGl) : kinds[UnitIndexOf(qd)], bh, slExpr);
        return QStringLiteral("insert norm %1 x %2 under %3").arg(bh, slExpr, NameOf(de->SFParent()));
    }
    QString InsertLibraryBill(TSFRowItem* fb, const QString& bh, double sl) const
    {
        Begin(QStringLiteral("插入清单"));
        InsertBill(Fd(), fb, bh, sl, {});
        return QStringLiteral("insert bill %1 x %2 under %3").arg(bh).arg(sl).arg(NameOf(fb));
    }
    // A line the business object refuses to delete or rebind stays as it is: the answer says so.
    QString DeleteRow(TSFRowItem* row) const
    {
        const QString name = NameOf(row);
        if (row->SFClassDef() == Fd().Class(ClassId::FxGlj))
            return (Fd().FxGljImp()->Delete(row) ? QStringLiteral("delete ")
                                                 : QStringLiteral("refused: delete "))
                + name;
        Begin(QStringLiteral("删除"));
        row->SFParent()->DeleteItem(row->Index());
        return QStringLiteral("delete ") + name;
    }
    // A blank line at the end of a norm, as the grid appends one for a resource to be picked.
    QString AddBlankLine(TSFRowItem* de) const
    {
        Begin(QStringLiteral("插入"));
        de->Add(Fd().Class(ClassId::FxGlj));
        return QStringLiteral("blank line under ") + NameOf(de);
    }
    QString Rebind(TSFRowItem* line, const QString& bh) const
    {
        const QString name = NameOf(line);
        const bool done = Fd().FxGljImp()->Replace(line, bh, nullptr, {});
        return QStringLiteral("%1rebind %2 to %3")
            .arg(done ? QString() : QStringLiteral("refused: "), name, bh);
    }
    // A resource picked into a line and its content typed, one step, as the grid commits the row
    // its pick list and content column filled: the pick begins the step, the content joins it.
    QString PickWithContent(TSFRowItem* line, const QString& bh, double hl) const
    {
        const QString name = NameOf(line);
        if (!Fd().FxGljImp()->Replace(line, bh, nullptr, {}))
            return QStringLiteral("refused: pick %1 into %2").arg(bh, name);
        Edit(Fd(), line, {{F().FxGlj.Hl, hl}});
        return QStringLiteral("pick %1 x %2 into %3").arg(bh).arg(hl).arg(name);
    }
    QString RetypeNormQuantity(TSFRowItem* de, const QString& slExpr) const
    {
        Begin(QStringLiteral("定额工程量"));
        Edit(Fd(), de, {{F().De.SlExpr, slExpr}});
        Fd().DeImp()->UpdateSlByExpr(de, false);
        return QStringLiteral("quantity of %1 typed %2").arg(NameOf(de), slExpr);
    }
    QString RetypeField(
        TSFRowItem* row, TSFRowField* field, const TSVariant& value, const char* caption) const
    {
        Begin(QString::fromUtf8(caption));
        Edit(Fd(), row, {{field, value}});
        return QStringLiteral("%1 of %2 typed %3").arg(field->FieldName(), NameOf(row), value.ToString());
    }
    QString AdjustRate(TSFRowItem* scope, const QString& fl, double percent) const
    {
        Begin(QStringLiteral("费率"));
        TSFRowItem* template_ = FeeTemplateOf(Fd(), scope);
        if (!template_)
            throw std::runtime_error("a row without a fee template");
        // False: the rate was that already.
        const bool changed = Fd().FyMbbImp()->AdjustFlz(template_, scope, fl, percent);
        return QStringLiteral("%1 of %2 set to %3 %%4")
            .arg(fl, NameOf(scope))
            .arg(percent)
            .arg(changed ? QString() : QStringLiteral(" (as it was)"));
    }
    QString RetypeMeasureBase(TSFRowItem* item, const char* base, double fl) const
    {
        Begin(QStringLiteral("计算基础"));
        Edit(Fd(), item, {{F().ZjCsXm.JsJc, QString::fromLatin1(base)}, {F().ZjCsXm.Fl, fl}});
        return QStringLiteral("base of %1 typed %2 at %3 %")
            .arg(NameOf(item), QString::fromLatin1(base))
            .arg(fl);
    }
    QString RetypeFeeBase(TSFRowItem* qd, const char* base, double fl) const
    {
        Begin(QStringLiteral("费用基数"));
        Edit(Fd(), qd, {{F().Qd.FyJs, QString::fromLatin1(base)}, {F().Qd.FyFl, fl}});
        return QStringLiteral("base of %1 typed %2 at %3 %")
            .arg(NameOf(qd), QString::fromLatin1(base))
            .arg(fl);
    }
    QString Rename(TSFRowItem* row, const QString& mc) const
    {
        return RetypeField(row, row->GetFieldByName(QStringLiteral("Mc")), mc, "改名");
    }
    QString UndoOrRedo(bool undo, int times)
    {
        int done = 0;
        for (; done < times; ++done) {
            // A redo logs its reverse as a new transaction: on a full log the oldest is forgotten.
            const bool full = Ds().CmdMgr()->Stack(true).Count() == TCommandStack::Limit;
            if (!(undo ? Ds().CmdMgr()->Undo() : Ds().CmdMgr()->Redo()))
                break;
            if (!undo && full)
                ++FForgotten;
        }
        return QStringLiteral("%1 %2 of %3").arg(undo ? u"undo" : u"redo").arg(done).arg(times);
    }
    // The calculations the steps queued, as an idle pass runs them.
    void Settle() const
    {
        if (!Ds().Tasks().ProcessTasks() || Ds().Tasks().HaveUnFinishedTask())
            throw std::runtime_error("the queued calculations did not finish");
    }

    // A random step: its choices from its own seed among the rows there are now, half of them
    // near the row the step before chose, as a clerk works in one place (an edit of a norm, then
    // of its bill); an empty answer when there was nothing to do it on. Each draw is a statement
    // of its own, never one of two arguments of a call, so that a seed walks the same way whichever
    // compiler built the test.
    QString Apply(const TStep& step)
    {
        std::mt19937 rng(step.Seed);
        auto pick = [&rng](const auto& list) -> decltype(list[0]) {
            return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(rng)];
        };
        auto chance = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng) == 0; };
        auto pickRow = [&](const std::vector<TSFRowItem*>& rows) {
            std::vector<TSFRowItem*> near;
            if (step.Near || chance(2))
                std::copy_if(rows.begin(), rows.end(), std::back_inserter(near),
                    [this](TSFRowItem* row) { return Near(row); });
            TSFRowItem* row = pick(near.empty() ? rows : near);
            Focus(row);
            return row;
        };
        const std::vector<TSFRowItem*> bills = Rows(ClassId::Qd);
        const std::vector<TSFRowItem*> norms = Norms();
        const std::vector<TSFRowItem*> lines = Rows(ClassId::FxGlj);
        const std::vector<QString> codes = FRoad
            ? std::vector<QString> {lib::road::kRg, lib::road::kSn, lib::road::kJxWj, lib::road::kJxTp}
            : std::vector<QString> {
                lib::kRg, lib::kZhuan, lib::kSj, lib::kGg, lib::kJxWj, lib::kJxJb, lib::kShui};
        // The road works' fee bills sum no norms and take no bill rate.
        const std::vector<TSFRowItem*> pricedBills = Bills(false);
        const char* quantities[] = {"0.5", "12.5", "44", "100", "148.5", "260", "500.05"};
        switch (step.Op) {
        case TOp::InsertNorm: {
            if (pricedBills.empty())
                return {};
            TSFRowItem* qd = pickRow(pricedBills);
            const std::vector<QString> byUnit[]
                = {{lib::kDePzcd, lib::kDeWtf, lib::kDeZjc, lib::kDeZh, lib::kDeHt}, {lib::kDePg},
                    {lib::kDeSzWtf}};
            const std::vector<QString> roadNorms = {lib::road::kDeWtf, lib::road::kDeJc};
            const QString bh = pick(FRoad ? roadNorms : byUnit[UnitIndexOf(qd)]);
            const QString slExpr = QString::fromLatin1(pick(quantities));
            return InsertLibraryNorm(qd, bh, slExpr);
        }
        case TOp::InsertBill: {
            const std::vector<TSFRowItem*> divisions = Rows(ClassId::Fb);
            if (divisions.empty())
                return {};
            TSFRowItem* fb = pickRow(divisions);
            // A road works' chapter 100 takes a fee bill, of a lump sum; the other chapters the
            // bills of works.
            const bool fees = FRoad && fb->GetPropAsString(F().Fb.FbBh) == QStringLiteral("100");
            const std::vector<QString> libBills = !FRoad
                ? std::vector<QString> {lib::kQdPzcd, lib::kQdWtf, lib::kQdZjc, lib::kQdPg, lib::kQdSzWtf}
                : fees ? std::vector<QString> {lib::road::kQdYqx, lib::road::kQdAqScf, lib::road::kQdLsDl,
                      lib::road::kQdZd}
                       : std::vector<QString> {lib::road::kQdWtf, lib::road::kQdJc};
            const QString bh = pick(libBills);
            const double sl = fees ? 1 : 10.0 * (1 + int(rng() % 30));
            return InsertLibraryBill(fb, bh, sl);
        }
        case TOp::DeleteNorm:
            return norms.empty() ? QString() : DeleteRow(pickRow(norms));
        case TOp::DeleteLine:
            return lines.empty() ? QString() : DeleteRow(pickRow(lines));
        case TOp::DeleteBill:
            // Bills come back only through undo: deleting one is rarer than inserting one.
            return bills.size() < 2 || !chance(2) ? QString() : DeleteRow(pickRow(bills));
        case TOp::Rebind: {
            if (lines.empty())
                return {};
            TSFRowItem* line = pickRow(lines);
            const QString bh = pick(codes);
            // A blank line gets its resource from the pick list, with its content.
            if (line->RowState().Has(rsBlank)) {
                const double contents[] = {0.01, 0.2, 1.03};
                return PickWithContent(line, bh, pick(contents));
            }
            return Rebind(line, bh);
        }
        case TOp::BlankLine:
            return norms.empty() ? QString() : AddBlankLine(pickRow(norms));
        case TOp::NormQuantity: {
            if (norms.empty())
                return {};
            TSFRowItem* de = pickRow(norms);
            // Now and then the quantity it has, typed again.
            const QString typed
                = chance(4) ? de->GetPropAsString(F().De.SlExpr) : QString::fromLatin1(pick(quantities));
            return RetypeNormQuantity(de, typed);
        }
        case TOp::LineContent: {
            const double contents[] = {0.01, 0.05, 0.2, 0.53, 1.03, 1.2};
            if (lines.empty())
                return {};
            TSFRowItem* line = pickRow(lines);
            return RetypeField(line, F().FxGlj.Hl, pick(contents), "含量");
        }
        case TOp::BillQuantity: {
            const double billQuantities[] = {10, 30, 50, 150, 200, 500};
            if (bills.empty())
                return {};
            TSFRowItem* qd = pickRow(bills);
            return RetypeField(qd, F().Qd.Sl, pick(billQuantities), "清单工程量");
        }
        case TOp::Price: {
            TSFRowItem* glj = Resource(pick(codes));
            Focus(glj);
            const double price = double(std::uniform_int_distribution<int>(100, 100000)(rng)) / 100;
            return glj ? RetypeField(glj, F().Glj.SrDj, price, "市场价") : QString();
        }
        case TOp::BillRate: {
            if (pricedBills.empty())
                return {};
            TSFRowItem* qd = pickRow(pricedBills);
            return AdjustRate(qd, QStringLiteral("F1"), double(5 + rng() % 10));
        }
        case TOp::TaxRate: {
            const double rates[] = {3, 6, 9, 13};
            TSFRowItem* dw = pickRow(Units());
            // The road works' unit template has the tax as its first rate.
            return AdjustRate(dw, FRoad ? QStringLiteral("F1") : QStringLiteral("F2"), pick(rates));
        }
        case TOp::MeasureBase: {
            if (FRoad) {
                // A road works' fee bill takes a base and a rate instead.
                const std::vector<TSFRowItem*> fees = Bills(true);
                if (fees.empty())
                    return {};
                TSFRowItem* qd = pickRow(fees);
                const TGlFyQdKind kind = Fd().IsFyQd(qd);
                const char* base = pick(kind == fqkQtFy ? kOtherFeeBases
                        : kind == fqkAqScf              ? kWorkSafetyBases
                                                        : kInsuranceBases);
                const double rates[] = {0.2, 0.5, 1.5, 2};
                return RetypeFeeBase(qd, base, pick(rates));
            }
            TSFRowItem* dw = pickRow(Units());
            TSFRowItem* category = Fd().QdCsXmImp()->FindOfLb(dw, zclAqWm);
            if (!category || category->Count() == 0)
                return {};
            const double rates[] = {1, 2, 3.2};
            const char* base = pick(kMeasureBases);
            return RetypeMeasureBase(category->GetChildren(0), base, pick(rates));
        }
        case TOp::Rename: {
            std::vector<TSFRowItem*> named = Units();
            const std::vector<TSFRowItem*> divisions = Rows(ClassId::Fb);
            named.insert(named.end(), divisions.begin(), divisions.end());
            named.insert(named.end(), bills.begin(), bills.end());
            named.insert(named.end(), norms.begin(), norms.end());
            for (const QString& bh : codes)
                if (TSFRowItem* glj = Resource(bh))
                    named.push_back(glj);
            TSFRowItem* row = pickRow(named);
            return Rename(row, QStringLiteral("名称%1").arg(rng() % 1000));
        }
        case TOp::Undo:
        case TOp::Redo:
            return UndoOrRedo(step.Op == TOp::Undo, step.Times > 0 ? step.Times : 1 + int(rng() % 3));
        }
        return {};
    }

    // Compares the project, whose calculations ran, with a copy saved and reopened, and with
    // that copy after a full recalculation. The answer names what differs; none when all agree.
    std::optional<QString> Check() const
    {
        return DiffersFromItsFullRecalculation(Fd(), FHost, FFolder + QStringLiteral("/copy.kys"));
    }

    // Where the undo log stands: a step that pushed a transaction moved its newest entry.
    struct TLogMark {
        int32_t Depth = 0;
        int32_t Newest = -1;
        int32_t Stream = -1;
        bool operator==(const TLogMark&) const = default;
    };
    TLogMark LogMark() const
    {
        const TCommandStack& undo = Ds().CmdMgr()->Stack(true);
        return {undo.Count(), undo.IdxPos(), undo.StreamIdx()};
    }
    // After a step: a transaction pushed on a full log, by the step or by a redo, forgot the
    // oldest and moves every state one place down; a new transaction of the step ends the states
    // that redo could have reached.
    void Logged(const TLogMark& before, bool undoOrRedo)
    {
        if (undoOrRedo) {
            FSettled.erase(
                FSettled.begin(), FSettled.begin() + std::min(FSettled.size(), size_t(FForgotten)));
            FForgotten = 0;
            return;
        }
        if (LogMark() == before)
            return;
        if (before.Depth == TCommandStack::Limit)
            FSettled.erase(FSettled.begin());
        FSettled.resize(size_t(LogMark().Depth));
    }
    // After the calculations ran: the whole project, every field and every blank mark, equals
    // what it was when the log last stood here with its calculations run, if it did. The first
    // visit of a place records it.
    std::optional<QString> CheckTakenBack()
    {
        const size_t depth = size_t(LogMark().Depth);
        const QString now = FiguresOf(Fd(), true);
        if (FSettled.size() <= depth)
            FSettled.resize(depth + 1);
        if (!FSettled[depth]) {
            FSettled[depth] = now;
            return std::nullopt;
        }
        if (::testing::AssertionResult same = SameFigures(*FSettled[depth], now); !same)
            return QStringLiteral("taken back to where it was, the project differs: ")
                + QString::fromUtf8(same.message());
        return std::nullopt;
    }

private:
    // The row chosen last and the rows above it up to the group's children, by Id64 (rows an
    // undo brings back keep theirs).
    void Focus(TSFRowItem* row)
    {
        FFocus.clear();
        for (; row && row != Fd().QtGc(); row = row->SFParent())
            FFocus.push_back(row->Id64());
    }
    // The row chosen last, a row above it or one below it.
    bool Near(TSFRowItem* row) const
    {
        if (FFocus.empty())
            return false;
        if (std::find(FFocus.begin(), FFocus.end(), row->Id64()) != FFocus.end())
            return true;
        for (TSFRowItem* r = row->SFParent(); r; r = r->SFParent())
            if (r->Id64() == FFocus.front())
                return true;
        return false;
    }

    std::shared_ptr<TAcceptanceHost> FHost;
    QString FFolder;
    TSmallProject FProject;
    std::unique_ptr<TFileDataHandler> FRoad; // the road-works project, when the walk is on it
    std::vector<int64_t> FFocus;
    // The project as it stood, calculations run, at each depth of the undo log.
    std::vector<std::optional<QString>> FSettled;
    // Redos since the last step that pushed on a full log.
    int FForgotten = 0;
};

// The steps of a walk of `count` steps from `seed`, the operations weighed as a clerk's day has
// them (renames, undos and the edits that move figures most often); the calculations run after
// half of the steps. A third of the steps begin the sequence that takes back a step over
// figures still queued: an edit whose calculations have not run, a row near it edited (a rename,
// which moves no figure), the calculations run or not, that last step undone.
std::vector<TStep> StepsOf(uint32_t seed, int count)
{
    // InsertNorm, InsertBill, DeleteNorm, DeleteLine, DeleteBill, Rebind, BlankLine, NormQuantity,
    // LineContent, BillQuantity, Price, BillRate, TaxRate, MeasureBase, Rename, Undo, Redo.
    static const int weights[kOpCount] = {2, 1, 1, 1, 1, 2, 1, 2, 1, 1, 2, 1, 1, 2, 3, 3, 2};
    // The edits of the sequence: those that move figures.
    static const int edits[kOpCount] = {2, 1, 1, 1, 1, 2, 0, 2, 1, 1, 2, 1, 1, 2, 0, 0, 0};
    std::mt19937 rng(seed);
    std::discrete_distribution<int> op(std::begin(weights), std::end(weights));
    std::discrete_distribution<int> edit(std::begin(edits), std::end(edits));
    std::vector<TStep> steps;
    auto add = [&](TOp o, bool settle) {
        steps.push_back({o, uint32_t(rng()), settle});
        return &steps.back();
    };
    while (int(steps.size()) < count) {
        if (rng() % 3 != 0 || int(steps.size()) + 3 > count) {
            const TOp o = TOp(op(rng));
            add(o, rng() % 2 == 0);
            continue;
        }
        const TOp o = TOp(edit(rng));
        add(o, false);
        add(TOp::Rename, rng() % 2 == 0)->Near = true;
        add(TOp::Undo, rng() % 2 == 0)->Times = 1;
    }
    return steps;
}

const char* OpName(TOp op)
{
    static const char* const names[] = {"insert norm", "insert bill", "delete norm", "delete line",
        "delete bill", "rebind", "blank line", "norm quantity", "line content", "bill quantity", "price",
        "bill rate", "tax rate", "measure or fee base", "rename", "undo", "redo"};
    return names[int(op)];
}

struct AcceptanceTakeBackRandom : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<TAcceptanceHost> host
        = std::make_shared<TAcceptanceHost>(dir.filePath(QStringLiteral("host")));

    // The small project and the road-works project are built once for the suite and saved; each
    // walk opens a copy of one of them.
    static inline std::unique_ptr<QTemporaryDir> built, builtRoad;
    static QString BuiltPath() { return built->filePath(TSmallProjectKind::FileName()); }
    static QString RoadPath() { return builtRoad->filePath(TRoadProjectKind::FileName()); }
    static void SetUpTestSuite()
    {
        built = SavedSmallProject();
        builtRoad = SavedRoadProject();
    }
    static void TearDownTestSuite()
    {
        built.reset();
        builtRoad.reset();
    }

    // Runs the steps on a fresh copy, checking after every step whose calculations ran and at
    // the end; what went wrong first, with the steps done up to it, or none. `log` gets what
    // each step did, `checks` counts the checks. `road`: on the road-works project.
    std::optional<QString> Run(
        const std::vector<TStep>& steps, bool road, QStringList* log = nullptr, int* checks = nullptr) const
    {
        TWalk walk(host, road ? RoadPath() : BuiltPath(), dir.path(), road);
        for (size_t i = 0; i < steps.size(); ++i) {
            const TStep& step = steps[i];
            QString done;
            try {
                const TWalk::TLogMark before = walk.LogMark();
                done = walk.Apply(step);
                walk.Logged(before, step.Op == TOp::Undo || step.Op == TOp::Redo);
                if (step.Settle || i + 1 == steps.size())
                    walk.Settle();
            } catch (const std::exception& e) {
                return QStringLiteral("step %1 (%2) raised: %3")
                    .arg(i)
                    .arg(QLatin1String(OpName(step.Op)), QString::fromUtf8(e.what()));
            }
            if (log)
                *log << QStringLiteral("%1. %2%3")
                            .arg(i)
                            .arg(done.isEmpty() ? QString::fromLatin1(OpName(step.Op))
                                        + QStringLiteral(" (nothing to do)")
                                                : done,
                                step.Settle ? QStringLiteral("; calculations run") : QString());
            if (!step.Settle && i + 1 < steps.size())
                continue;
            if (checks)
                ++*checks;
            if (std::optional<QString> failure = walk.Check())
                return QStringLiteral("after step %1: %2").arg(i).arg(*failure);
            if (std::optional<QString> failure = walk.CheckTakenBack())
                return QStringLiteral("after step %1: %2").arg(i).arg(*failure);
        }
        return std::nullopt;
    }

    // The walks of the budget, each shrunk to its shortest failing sequence when it fails.
    void Walks(bool road) const
    {
        const int seeds = BudgetFromEnvironment("TENVORA_TAKE_BACK_SEEDS", 2);
        const int count = BudgetFromEnvironment("TENVORA_TAKE_BACK_STEPS", 20);
        const auto first = uint32_t(BudgetFromEnvironment("TENVORA_TAKE_BACK_SEED", 1));
        int failed = 0;
        int checks = 0;
        for (uint32_t seed = first; seed < first + uint32_t(seeds); ++seed) {
            const std::vector<TStep> steps = StepsOf(seed, count);
            if (!Run(steps, road, nullptr, &checks))
                continue;
            ++failed;
            const std::vector<TStep> smallest = Shrink(steps, road);
            QStringList log;
            const std::optional<QString> failure = Run(smallest, road, &log);
            ADD_FAILURE() << "seed " << seed << ", shrunk from " << steps.size() << " to " << smallest.size()
                          << " steps:\n"
                          << log.join(u'\n').toStdString() << '\n'
                          << failure.value_or(QStringLiteral("(the shrunk walk passed)")).toStdString();
        }
        std::printf("take-back walks%s: %d seeds from %u, %d steps each, %d checks, %d failed\n",
            road ? " on the road works" : "", seeds, first, count, checks, failed);
    }

    // The shortest sequence of `steps` found that still fails: one step left out at a time
    // while the walk still fails.
    std::vector<TStep> Shrink(std::vector<TStep> steps, bool road) const
    {
        for (bool smaller = true; smaller;) {
            smaller = false;
            for (size_t i = 0; i < steps.size() && steps.size() > 1; ++i) {
                std::vector<TStep> fewer = steps;
                fewer.erase(fewer.begin() + std::ptrdiff_t(i));
                if (Run(fewer, road)) {
                    steps = std::move(fewer);
                    smaller = true;
                    --i;
                }
            }
        }
        return steps;
    }
};

TEST_F(AcceptanceTakeBackRandom, EveryFigureEqualsAFullRecalculationWhateverTheCalculationsLeftQueued)
{
    Walks(false);
}

// The same clerk on the road-works project, whose fee bills take their bases from the group, the
// single projects and the units, and whose measure steps retype a fee bill's base and rate.
TEST_F(AcceptanceTakeBackRandom, RoadWorksFeeBillsEqualAFullRecalculationWhateverTheCalculationsLeftQueued)
{
    Walks(true);
}

// The sequences that once brought back figures older than the calculations still queued: an
// edit whose calculations have not run, a second edit of a row those calculations change, the
// calculations, and the second edit undone; or edits each before the previous one's
// calculations ran and two steps undone at once. After the calculations every figure equals a
// full recalculation.
TEST_F(AcceptanceTakeBackRandom, AnUndoNeverBringsBackFiguresOlderThanTheQueuedCalculations)
{
    using TAction = std::function<QString(TWalk&)>;
    const TAction settle = [](TWalk& w) {
        w.Settle();
        return QStringLiteral("calculations run");
    };
    const TAction undo = [](TWalk& w) { return w.UndoOrRedo(true, 1); };
    const TAction undoTwice = [](TWalk& w) { return w.UndoOrRedo(true, 2); };
    const TAction redo = [](TWalk& w) { return w.UndoOrRedo(false, 1); };
    // The levelling norm N0.0 (200 m2) and its bill Q0.0, unit 0.
    auto norm = [](TWalk& w) { return w.Opened().De[0][0]; };
    auto bill = [](TWalk& w) { return w.Opened().Qd[0][0]; };
    const TAction quantity = [&](TWalk& w) { return w.RetypeNormQuantity(norm(w), QStringLiteral("44")); };
    const TAction renameBill = [&](TWalk& w) { return w.Rename(bill(w), QStringLiteral("场地平整")); };
    struct Case {
        const char* name;
        std::vector<TAction> steps;
    };
    const Case cases[] = {
        {"a norm quantity, the bill renamed before its calculations", {quantity, renameBill, settle, undo}},
        {"a norm quantity, the bill renamed, undone before the calculations", {quantity, renameBill, undo}},
        {"the bill's own rate, the bill renamed",
            {[&](TWalk& w) { return w.AdjustRate(bill(w), QStringLiteral("F1"), 8); }, renameBill, settle,
                undo}},
        {"the labour's price, the bill renamed",
            {[](TWalk& w) { return w.RetypeField(w.Resource(lib::kRg), w.F().Glj.SrDj, 187.5, "市场价"); },
                renameBill, settle, undo, settle, redo}},
        {"the norm's labour line deleted, the bill renamed",
            {[&](TWalk& w) { return w.DeleteRow(norm(w)->GetChildren(0)); }, renameBill, settle, undo}},
        {"a norm quantity, the norm renamed",
            {quantity, [&](TWalk& w) { return w.Rename(norm(w), QStringLiteral("平整场地 人工")); }, settle,
                undo}},
        {"a unit's tax rate, the unit renamed",
            {[](TWalk& w) { return w.AdjustRate(w.Opened().DwGc[0], QStringLiteral("F2"), 13); },
                [](TWalk& w) { return w.Rename(w.Opened().DwGc[0], QStringLiteral("土建工程")); }, settle,
                undo}},
        {"the same quantity typed twice", {quantity, quantity, settle, undo, settle, redo}},
        {"a library norm inserted and its quantity retyped",
            {[&](TWalk& w) { return w.InsertLibraryNorm(bill(w), lib::kDeWtf, QStringLiteral("12.5")); },
                [&](TWalk& w) {
                    return w.RetypeNormQuantity(
                        bill(w)->GetChildren(bill(w)->Count() - 1), QStringLiteral("44"));
                },
                settle, undo}},
        {"a line deleted, the quantity typed unchanged, a norm inserted, two steps undone at once",
            {[&](TWalk& w) { return w.DeleteRow(norm(w)->GetChildren(0)); },
                [&](TWalk& w) {
                    return w.RetypeNormQuantity(norm(w), norm(w)->GetPropAsString(w.F().De.SlExpr));
                },
                [&](TWalk& w) { return w.InsertLibraryNorm(bill(w), lib::kDePzcd, QStringLiteral("100")); },
                undoTwice}},
        {"the same, with the calculations run before the undo",
            {[&](TWalk& w) { return w.DeleteRow(norm(w)->GetChildren(0)); },
                [&](TWalk& w) {
                    return w.RetypeNormQuantity(norm(w), norm(w)->GetPropAsString(w.F().De.SlExpr));
                },
                [&](TWalk& w) { return w.InsertLibraryNorm(bill(w), lib::kDePzcd, QStringLiteral("100")); },
                settle, undoTwice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWalk walk(host, BuiltPath(), dir.path());
        QStringList log;
        for (const TAction& step : c.steps)
            ASSERT_NO_THROW(log << step(walk)) << log.join(u'\n').toStdString();
        ASSERT_NO_THROW(walk.Settle());
        const std::optional<QString> failure = walk.Check();
        EXPECT_FALSE(failure) << log.join(u'\n').toStdString() << '\n'
                              << failure.value_or(QString()).toStdString();
    }
}

// Steps taken back once their calculations ran leave every field and every blank mark of the
// project as it was before them with its calculations run: a library norm inserted, a line
// rebound to a library code, a resource picked into a blank line; also when the calculations of
// the step ran only after the next step began, and were taken back with that step first.
TEST_F(AcceptanceTakeBackRandom, StepsTakenBackLeaveEveryFieldAndBlankMarkAsBefore)
{
    using TAction = std::function<QString(TWalk&)>;
    auto bill = [](TWalk& w, size_t unit) { return w.Opened().Qd[unit][0]; };
    // A blank line at the end of the levelling norm, as the grid appends one, in its own step.
    const TAction blankLine = [](TWalk& w) { return w.AddBlankLine(w.Opened().De[0][0]); };
    const TAction pick = [](TWalk& w) {
        TSFRowItem* de = w.Opened().De[0][0];
        return w.Rebind(de->GetChildren(de->Count() - 1), lib::kGg);
    };
    const TAction renameNorm
        = [](TWalk& w) { return w.Rename(w.Opened().De[0][0], QStringLiteral("平整场地 人工")); };
    const TAction settle = [](TWalk& w) {
        w.Settle();
        return QStringLiteral("calculations run");
    };
    const TAction undo = [](TWalk& w) { return w.UndoOrRedo(true, 1); };
    struct Case {
        const char* name;
        std::vector<TAction> before; // the steps whose state the undos go back to
        std::vector<TAction> steps;
    };
    const Case cases[] = {
        {"a library norm", {},
            {[&](TWalk& w) { return w.InsertLibraryNorm(bill(w, 0), lib::kDeZjc, QStringLiteral("12.5")); },
                settle, undo}},
        {"a line rebound to a library code", {},
            {[](TWalk& w) { return w.Rebind(w.Opened().De[0][0]->GetChildren(0), lib::kJxJb); }, settle,
                undo}},
        {"a resource picked into a blank line", {blankLine}, {pick, settle, undo}},
        {"a resource picked into a blank line with its content", {blankLine},
            {[](TWalk& w) {
                 TSFRowItem* de = w.Opened().De[0][0];
                 return w.PickWithContent(de->GetChildren(de->Count() - 1), lib::kGg, 1.03);
             },
                settle, undo}},
        // The pipe is unit 1's alone: its resource leaves the project's list with the rebind,
        // and the water comes into it.
        {"a line rebound from the only use of its resource to a resource new to the project", {},
            {[](TWalk& w) { return w.Rebind(w.Opened().De[1][0]->GetChildren(1), lib::kShui); }, settle,
                undo}},
        {"a library norm with a resource new to the project", {},
            {[&](TWalk& w) { return w.InsertLibraryNorm(bill(w, 0), lib::kDeHt, QStringLiteral("200")); },
                settle, undo}},
        {"a library norm with a resource new to the project, in a unit of work rolled back", {},
            {[&](TWalk& w) {
                TSUndoTransaction unit(w.Ds().CmdMgr(), QStringLiteral("插入定额"));
                const QString done = w.InsertLibraryNorm(bill(w, 0), lib::kDeHt, QStringLiteral("200"));
                w.Settle();
                unit.RollBack();
                return done + QStringLiteral(", rolled back");
            }}},
        {"a library norm inserted in a unit of work rolled back", {}, {[&](TWalk& w) {
             TSUndoTransaction unit(w.Ds().CmdMgr(), QStringLiteral("插入定额"));
             const QString done = w.InsertLibraryNorm(bill(w, 0), lib::kDeZjc, QStringLiteral("12.5"));
             w.Settle();
             unit.RollBack();
             return done + QStringLiteral(", rolled back");
         }}},
        {"a line rebound in a unit of work rolled back before its calculations", {}, {[](TWalk& w) {
             TSUndoTransaction unit(w.Ds().CmdMgr(), QStringLiteral("替换"));
             const QString done = w.Rebind(w.Opened().De[0][0]->GetChildren(0), lib::kJxJb);
             unit.RollBack();
             return done + QStringLiteral(", rolled back");
         }}},
        {"a resource picked into a blank line, its calculations run after the next step", {blankLine},
            {pick, renameNorm, settle, undo, settle, undo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWalk walk(host, BuiltPath(), dir.path());
        QStringList log;
        for (const TAction& step : c.before)
            ASSERT_NO_THROW(log << step(walk));
        ASSERT_NO_THROW(walk.Settle());
        const QString before = FiguresOf(walk.Fd(), true);
        for (const TAction& step : c.steps)
            ASSERT_NO_THROW(log << step(walk)) << log.join(u'\n').toStdString();
        ASSERT_NO_THROW(walk.Settle());
        EXPECT_TRUE(SameFigures(before, FiguresOf(walk.Fd(), true))) << log.join(u'\n').toStdString();
    }
}

} // namespace acceptance_take_back_random
