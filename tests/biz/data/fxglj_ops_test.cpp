// The operations on analysed resources over small projects: insert, replace, update and delete
// through resource records, binding to a resource, kind changes, fee templates and their rates
// (beside a bill's), tender-material cancelling and copying, the
// undetermined-material replacement and its re-entrancy guard, and the owner supply kept across a
// rebinding.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFxGljDataImp.h"
#include "uGljHzDataImp.h"
#include "uJglBackuper.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace {

// The project's summary object with every call the operations make recorded in front of it.
struct TRecordingGljHzImp final : IGljHzDataImp {
    // Stays null until the fixture's constructor sets it. Bh reads field names through it, so a
    // call that records a summary row's code must not come earlier.
    TFileDataHandler* Fd = nullptr;
    // The real summary object that does the work. The factory in MakeRegistry builds it for the
    // handler it is given, and every method below forwards to it, so it must be set before the
    // first call.
    std::shared_ptr<TGljHzDataImp> Inner;
    // One text per recorded call, in call order: "ensure", "update" with the code and field=value
    // pairs, "all" with the code, or "part" with the code and quantity. Tests compare these texts
    // literally and clear the list just before the step they check.
    QStringList Calls;
    bool EnsureGljHzRow(TSFRowItem* row) override
    {
        Calls << u"ensure"_s;
        return Inner->EnsureGljHzRow(row);
    }
    TSFRowItem* UpdateFieldValue(
        TSFRowItem* gljHz, const QStringList& fields, const QList<QVariant>& values, bool flag) override
    {
        QStringList parts;
        // Stops at the shorter list, so lists of unequal length are never read past their end
        // here. The inner object still gets both lists unchanged.
        for (int i = 0; i < fields.size() && i < values.size(); ++i)
            parts << fields[i] + u'=' + values[i].toString();
        Calls << u"update %1 %2"_s.arg(Bh(gljHz), parts.join(u','));
        return Inner->UpdateFieldValue(gljHz, fields, values, flag);
    }
    void SetAsAllJg(TSFRowItem* gljHz) override
    {
        Calls << u"all %1"_s.arg(Bh(gljHz));
        Inner->SetAsAllJg(gljHz);
    }
    void HandleAsPartJgl(TSFRowItem* gljHz, double quantity) override
    {
        // The number is written in QString's short default form, so a quantity of 5.0 is recorded
        // as "part C002 5". Expected texts have to use the same form.
        Calls << u"part %1 %2"_s.arg(Bh(gljHz)).arg(quantity);
        Inner->HandleAsPartJgl(gljHz, quantity);
    }
    TSFRowItem* AddHzRow(TSFRowItem* gljRow, TSFRowItem* ownerRow, TSFRowItem* srcRow) override
    {
        // Forwarded without a record: a summary row added this way leaves no trace in Calls.
        return Inner->AddHzRow(gljRow, ownerRow, srcRow);
    }
    QString Bh(TSFRowItem* row) const { return row->GetPropAsString(Fd->Fields().GljHz.Bh); }
};

// The norm-library reader: reads a code into a row by writing its Bh; `OnRead` runs inside.
struct TRecordingReader final : ISysDataReader {
    TFileDataHandler* Fd = nullptr;
    std::function<void(TSFRowItem*)> OnRead;
    QStringList Asked;
    QList<TSFRowItem*> Compositions;
    int ReadChildrenData(TSFRowItem* source, TSFRowItem* dest) override
    {
        // Each call adds two entries, the source and then the destination, so the list size is
        // twice the number of calls. No rows are created, which lets a test see what the caller
        // itself did to the destination's children.
        Compositions << source << dest;
        return 0;
    }
    bool Read(const QString& key, TSFRowItem*& dest) override
    {
        Asked << key;
        // The hook runs before the edit below is opened. A hook that throws therefore leaves no
        // edit started by this reader, and a hook that calls back into the operations meets the
        // row before its code is written.
        if (OnRead)
            OnRead(dest);
        TSFDataSet& ds = Fd->sdFile();
        ds.Edit(dest);
        dest->SetPropAsString(Fd->Fields().FxGlj.Bh, key);
        ds.Post();
        return true;
    }
};

// The order of the members matters, because they are initialised from top to bottom: the recorder
// and reader come before the registry whose factories hand them out, the registry before the
// handler that gets its address, and the handler before the builder and the rows. Destruction runs
// the other way, so the registry outlives the handler. Each test starts with one unit project,
// division, bill and norm, each the parent of the next.
struct FxGljOpsTest : PricingProjectTest {
    std::shared_ptr<TRecordingGljHzImp> hz = std::make_shared<TRecordingGljHzImp>();
    std::shared_ptr<TRecordingReader> reader = std::make_shared<TRecordingReader>();
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd
        = NewProject(u"fx.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.Kind = 1});
    TSFRowItem* fb = b.Fb(dw, u"101"_s);
    TSFRowItem* qd = b.Qd(fb, u"010101001001"_s, {.Sl = 2});
    TSFRowItem* de = b.De(qd, u"1-1"_s, {.Kind = 1});
    IFxGljDataImp& imp = *fd->FxGljImp();

    FxGljOpsTest()
    {
        hz->Fd = fd.get();
        reader->Fd = fd.get();
    }

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        // The two registrations come after the standard set so that the recorder and the reader
        // take the places of the usual objects. Both lambdas capture the fixture, so the registry
        // must not be used after it is gone.
        r.Register<TFileDataSlot::GljHz>([this](TFileDataHandler& f) {
            hz->Inner = std::make_shared<TGljHzDataImp>(f);
            return hz;
        });
        // Whatever handler asks, the answer is the one shared reader, so Asked and Compositions
        // gather the calls of all projects opened with this registry.
        r.Register<TFileDataSlot::De16DataReader>([this](TFileDataHandler&) { return reader; });
        return r;
    }

    TSFRowItem* Res(const QString& bh, TPricingRowValues values = {}) { return AddResource(b, bh, values); }
    TSFRowItem* Line(TSFRowItem* parent, const QString& bh, int kind = 2)
    {
        return AddFxGljLine(b, parent, bh, kind);
    }
    QString Bh(TSFRowItem* row) const { return row->GetPropAsString(fs.FxGlj.Bh); }
    int Kind(TSFRowItem* row) const { return row->GetPropAsInteger(fs.FxGlj.Kind); }
    TSFRowItem* Glj(const QString& bh) const
    {
        // The lookup by code can return a row of a different class. The class check turns such a
        // hit into null, so a test that expects a resource cannot pass on a norm or bill with the
        // same code.
        TSFRowItem* row = fd->sdFile().FindObject(bh, true);
        return row && row->SFClassDef() == fd->Class(ClassId::Glj) ? row : nullptr;
    }
    TGljMarks MarksOf(TSFRowItem* glj) const
    {
        // The marks are stored as a 64-bit integer, and the low 32 bits are turned back into the
        // set. Tests write them the opposite way, with ToBits cast to int64_t.
        return TGljMarks::FromBits(uint32_t(glj->GetPropAsInt64(fs.Glj.GljMark)));
    }
    // Wraps a change of the key into the callback form that the operations take. The callback
    // always returns true, which means "go on"; a test for a declined change has to write its own
    // lambda. The change is captured by value, so the callback may outlive the argument.
    static TSetKeyInfoFun Setter(std::function<void(IGljKeyInfo&)> change)
    {
        return [change](TSFRowItem*, IGljKeyInfoPtr& key, void*) {
            change(*key);
            return true;
        };
    }
};

} // namespace

// ---- insert, replace, update, delete

TEST_F(FxGljOpsTest, InsertBindsANewLineToTheFoundOrBuiltResource)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"水泥"_s}, {fs.Glj.Kind, 2}});
    // The callback gives the name the resource already has, so the key still matches C001 and the
    // line keeps that code instead of getting a new resource.
    TSFRowItem* first
        = imp.Insert(de, u"C001"_s, nullptr, Setter([](IGljKeyInfo& k) { k.SetMc(u"水泥"_s); }), -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bh(first), u"C001"_s);
    EXPECT_EQ(Kind(first), 2);
    EXPECT_EQ(first->SFParent(), de);
    // A code no library knows and the callback names differently: a new resource row.
    TSFRowItem* second = imp.Insert(de, u"X9"_s, nullptr, Setter([](IGljKeyInfo& k) {
        k.SetMc(u"自编材料"_s);
        k.SetKind(dgkCl);
    }),
        0);
    ASSERT_NE(second, nullptr);
    // Index 0 puts the new line in front of the one inserted before it.
    EXPECT_EQ(de->IndexOfItem(second), 0);
    // The resource is looked up by the code the line ended up with, not by the typed X9, because
    // the builder may give a new resource a code of its own.
    ASSERT_NE(Glj(Bh(second)), nullptr);
    EXPECT_EQ(Glj(Bh(second))->GetPropAsString(fs.Glj.Mc), u"自编材料"_s);
}

// A line typed by code, or bound to another code, joins the resource summary: its bill gets a
// row of the code that leads to the unit's row, made when the unit has none yet or joined when
// another bill already brought one; a second line of the code joins the bill's row.
TEST_F(FxGljOpsTest, ATypedOrReboundLineJoinsTheSummaryOfItsBillAndUnit)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"水泥"_s}, {fs.Glj.Kind, 2}});
    Res(u"C002"_s, {{fs.Glj.Mc, u"石"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* otherNorm = b.De(b.Qd(fb, u"010101001002"_s, {.Sl = 1}), u"1-1"_s, {.Kind = 1});
    Line(otherNorm, u"C002"_s);
    // Goes to the inner object directly, so the lookup itself is not recorded. It finds a row by
    // code in the summary of whichever owner is given, the bill or the unit.
    auto summaryRow = [&](TSFRowItem* owner, TSFRowField* agg, const QString& bh) {
        return hz->Inner->FindHzRow(owner->QueryAggObj(agg), bh);
    };
    // Whether the line is among the rows that refer, at any depth, to the summary row.
    std::function<bool(TSFRowItem*, TSFRowItem*)> reaches = [&](TSFRowItem* row, TSFRowItem* line) {
        // A line refers to its bill's summary row, and that row refers to the unit's, so the link
        // from line to unit is indirect and the search has to recurse. It ends only because these
        // references form no cycle.
        for (TSFRowItem* referrer : fd->sdFile().GetReferList(row->GetKey()))
            if (referrer == line || reaches(referrer, line))
                return true;
        return false;
    };
    // The line under the other bill has already brought C002 into the unit's summary. The pointer
    // is kept so that the rebinding below can be shown to join this same row and not a second one.
    TSFRowItem* unitC002 = summaryRow(dw, fs.DwGc.GljHz, u"C002"_s);
    ASSERT_NE(unitC002, nullptr);

    TSFRowItem* typed = imp.Insert(de, u"C001"_s, nullptr, nullptr, -1);
    TSFRowItem* second = imp.Insert(de, u"C001"_s, nullptr, nullptr, -1);
    TSFRowItem* billC001 = summaryRow(qd, fs.Qd.GljHz, u"C001"_s);
    ASSERT_NE(billC001, nullptr);
    const std::vector<TSFRowItem*> lines = fd->sdFile().GetReferList(billC001->GetKey());
    // The comparison is exact: both lines refer to the one bill row, in the order of insertion,
    // and nothing else does.
    EXPECT_EQ(lines, (std::vector<TSFRowItem*> {typed, second}));
    TSFRowItem* unitC001 = summaryRow(dw, fs.DwGc.GljHz, u"C001"_s);
    ASSERT_NE(unitC001, nullptr);
    EXPECT_TRUE(reaches(unitC001, typed));

    // Only the code is written; posting the edit has to move the line from one summary to the
    // other. Afterwards it reaches the unit's C002 row and no longer C001, while the second line
    // still holds on to C001.
    b.Set(typed, {{fs.FxGlj.Bh, u"C002"_s}});
    ASSERT_NE(summaryRow(qd, fs.Qd.GljHz, u"C002"_s), nullptr);
    EXPECT_EQ(summaryRow(dw, fs.DwGc.GljHz, u"C002"_s), unitC002);
    EXPECT_TRUE(reaches(unitC002, typed));
    EXPECT_FALSE(reaches(unitC001, typed));
    EXPECT_TRUE(reaches(unitC001, second));
}

TEST_F(FxGljOpsTest, ReplaceAndUpdateRefuseRowsOfAnotherProjectOrClass)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"水泥"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    auto other = NewProject(u"other.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder ob(*other);
    TSFRowItem* otherDe
        = ob.De(ob.Qd(ob.Fb(ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s), u"101"_s), u"0101"_s), u"1-1"_s);
    AddResource(ob, u"C001"_s, {{other->Fields().Glj.Mc, u"水泥"_s}});
    TSFRowItem* otherLine = AddFxGljLine(ob, otherDe, u"C001"_s, 2);

    const auto any = Setter([](IGljKeyInfo&) {});
    // Each row breaks one condition only: the first has the right class but belongs to another
    // file, the second belongs to this file but is a norm.
    const std::vector<std::pair<const char*, TSFRowItem*>> wrongRows
        = {{"other project", otherLine}, {"norm", de}};
    for (const auto& [what, row] : wrongRows) {
        SCOPED_TRACE(what);
        // A plain try block is used here because the message is checked as well as the exception
        // type. ADD_FAILURE catches the case where nothing is thrown.
        try {
            imp.Replace(row, u"C001"_s, nullptr, any);
            ADD_FAILURE() << "Replace accepted the row";
        } catch (const EBizException& e) {
            EXPECT_EQ(e.Message(), u"更新分析工料机必须传入当前文件的分析工料机行"_s);
        }
        EXPECT_THROW(imp.Update(row, nullptr, nullptr, any), EBizException);
    }
    // Both lines still carry their codes, so the refusal came before anything was written in
    // either project.
    EXPECT_EQ(Bh(line), u"C001"_s);
    EXPECT_EQ(otherLine->GetPropAsString(other->Fields().FxGlj.Bh), u"C001"_s);
    // Missing row or callback: false, nothing changed.
    EXPECT_FALSE(imp.Replace(nullptr, u"C001"_s, nullptr, any));
    EXPECT_FALSE(imp.Update(nullptr, nullptr, nullptr, any));
    EXPECT_FALSE(imp.Update(line, nullptr, nullptr, nullptr));
    // A callback that declines ends the update.
    EXPECT_FALSE(
        imp.Update(line, nullptr, nullptr, [](TSFRowItem*, IGljKeyInfoPtr&, void*) { return false; }));
    EXPECT_EQ(Bh(line), u"C001"_s);
}

TEST_F(FxGljOpsTest, UpdateOfABaseRowOverwritesInPlaceOnlyForBlankOrCaseChanges)
{
    struct Case {
        const char* what;
        QString newName;
        bool inPlace;
    };
    const std::vector<Case> cases = {
        {"blanks", u"Portland  Cement "_s, true},
        {"case", u"PORTLAND CEMENT"_s, true},
        {"real change", u"Portland Slag"_s, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own code, C101 to C103, and so a resource that a single line refers
        // to. A shared one would bring in the rule for shared resources, which has a test of its
        // own.
        const QString code = u"C10%1"_s.arg(++n);
        TSFRowItem* glj
            = Res(code, {{fs.Glj.Mc, u"Portland Cement"_s}, {fs.Glj.Dw, u"t"_s}, {fs.Glj.Kind, 2}});
        TSFRowItem* line = Line(de, code);
        const QString newName = c.newName;
        ASSERT_TRUE(
            imp.Update(line, nullptr, nullptr, Setter([newName](IGljKeyInfo& k) { k.SetMc(newName); })));
        if (c.inPlace) {
            EXPECT_EQ(Bh(line), code);
            // The comparison ignores blanks and case, but the name is stored exactly as given: the
            // double blank and the trailing blank end up in the resource.
            EXPECT_EQ(glj->GetPropAsString(fs.Glj.Mc), c.newName);
        } else {
            EXPECT_NE(Bh(line), code);
            // A real change builds a second resource whose code starts with the old one. The base
            // row keeps its name, so other users of C101-style base codes would not see their
            // material change.
            EXPECT_TRUE(Bh(line).startsWith(code)) << Bh(line).toStdString();
            EXPECT_EQ(glj->GetPropAsString(fs.Glj.Mc), u"Portland Cement"_s);
            EXPECT_EQ(Glj(Bh(line))->GetPropAsString(fs.Glj.Mc), c.newName);
        }
    }
}

TEST_F(FxGljOpsTest, UpdateOfASharedResourceBuildsAnotherRow)
{
    TSFRowItem* glj = Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    TSFRowItem* de2 = b.De(qd, u"1-2"_s, {.Kind = 1});
    Line(de2, u"C001"_s);
    ASSERT_TRUE(imp.Update(line, nullptr, nullptr, Setter([](IGljKeyInfo& k) { k.SetMc(u"SAND"_s); })));
    EXPECT_NE(Bh(line), u"C001"_s);
    EXPECT_EQ(glj->GetPropAsString(fs.Glj.Mc), u"砂"_s);
    // References from the comparison region do not count: the row is overwritten in place.
    TSFRowItem* line2 = Line(de, u"C001"_s);
    // Passing the bill as comparison region covers both norms under it, so the remaining line on
    // C001 in the second norm is not counted. As the new name differs from the old only by leading
    // blanks, the row can be overwritten and the code stays.
    ASSERT_TRUE(imp.Update(line2, qd, nullptr, Setter([](IGljKeyInfo& k) { k.SetMc(u"  砂"_s); })));
    EXPECT_EQ(Bh(line2), u"C001"_s);
}

TEST_F(FxGljOpsTest, DeleteRemovesTheResourceOnlyWithItsLastLine)
{
    TSFRowItem* base = Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    // The variant hangs on the base resource, while the base is a top-level row. That difference
    // decides below which of them disappears when its last line is deleted.
    AddResourceVariant(b, base, u"C001.1"_s, {{fs.Glj.Mc, u"中砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* a = Line(de, u"C001.1"_s);
    TSFRowItem* de2 = b.De(qd, u"1-2"_s, {.Kind = 1});
    TSFRowItem* c = Line(de2, u"C001.1"_s);
    TSFRowItem* onBase = Line(de2, u"C001"_s);
    EXPECT_TRUE(imp.Delete(a));
    EXPECT_NE(Glj(u"C001.1"_s), nullptr) << "still referred to by the other norm";
    EXPECT_TRUE(imp.Delete(c));
    EXPECT_EQ(Glj(u"C001.1"_s), nullptr);
    // A top-level resource row stays with the file's resource list.
    EXPECT_TRUE(imp.Delete(onBase));
    EXPECT_NE(Glj(u"C001"_s), nullptr);
    EXPECT_FALSE(imp.Delete(de2)) << "not an analysed resource";
    EXPECT_FALSE(imp.Delete(nullptr));
}

// ---- the undetermined material

TEST_F(FxGljOpsTest, ReplaceAsWqdClKeepsKindAndOriginAndRefusesNestedCalls)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"未定材料"_s}, {fs.Glj.Kind, 4}});
    Res(u"C002"_s, {{fs.Glj.Mc, u"选定材料"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s, 4);
    int nestedAnswers = 0;
    reader->OnRead = [&](TSFRowItem* row) {
        // A nested replacement while the reader writes: refused, nothing read.
        nestedAnswers += imp.ReplaceAsWqdCl(row, u"C003"_s) ? 100 : 1;
    };
    ASSERT_TRUE(imp.ReplaceAsWqdCl(line, u"C002"_s));
    EXPECT_EQ(nestedAnswers, 1);
    // Only the outer code was asked for, so the nested call for C003 was turned away before it got
    // to the reader.
    EXPECT_EQ(reader->Asked, QStringList {u"C002"_s});
    EXPECT_EQ(Bh(line), u"C002"_s);
    // The code from before the replacement is kept on the line, so the undetermined material it
    // stood for can still be told after the rebinding.
    EXPECT_EQ(line->GetPropAsString(fs.FxGlj.WqdClBh), u"C001"_s);
    // C002 was created with kind 2, yet the line keeps the 4 it had: the kind follows the line,
    // not the chosen material.
    EXPECT_EQ(Kind(line), 4);
    // The chosen material was not used before: it becomes a main material.
    EXPECT_EQ(Glj(u"C002"_s)->GetPropAsInteger(fs.Glj.Kind), 4);
    // The business state was left.
    EXPECT_EQ(fd->BizStateCount(TBizState::bsDataFill), 0);
    // The same material again: nothing happens.
    reader->OnRead = nullptr;
    EXPECT_FALSE(imp.ReplaceAsWqdCl(line, line->GetPropAsString(fs.FxGlj.OrigBh)));
}

TEST_F(FxGljOpsTest, ReplaceAsWqdClLeavesItsStateWhenTheReaderFails)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"未定材料"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    // Throws from inside the read, when the replacement has already entered its business state.
    // Both the state count and the re-entrancy guard have to be undone on the way out through the
    // exception.
    reader->OnRead = [](TSFRowItem*) { throw EBizException(u"读取失败"_s); };
    EXPECT_THROW(imp.ReplaceAsWqdCl(line, u"C002"_s), EBizException);
    EXPECT_EQ(fd->BizStateCount(TBizState::bsDataFill), 0);
    // The guard is down again: the next replacement reads.
    reader->OnRead = nullptr;
    EXPECT_TRUE(imp.ReplaceAsWqdCl(line, u"C002"_s));
}

// ---- kinds

TEST_F(FxGljOpsTest, SetGljKindOnASharedMaterialKeepsTheResourceAndMarksItMain)
{
    TSFRowItem* glj = Res(u"C001"_s, {{fs.Glj.Mc, u"钢筋"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* a = Line(de, u"C001"_s);
    TSFRowItem* de2 = b.De(qd, u"1-2"_s, {.Kind = 1});
    TSFRowItem* c = Line(de2, u"C001"_s);
    // The resource's kind follows only when no line still uses it as a plain material. After this
    // first change the line is 4 and the resource stays 2, because the second norm's line is still
    // 2; the change of that line then lifts the resource to 4 and adds the gmZyCl mark.
    imp.SetGljKind(a, dgkZc, TSbKind::sbkNone);
    EXPECT_EQ(Kind(a), 4);
    EXPECT_EQ(Bh(a), u"C001"_s);
    EXPECT_EQ(glj->GetPropAsInteger(fs.Glj.Kind), 2) << "the other line is still a material";
    imp.SetGljKind(c, dgkZc, TSbKind::sbkNone);
    EXPECT_EQ(Bh(c), u"C001"_s);
    EXPECT_EQ(glj->GetPropAsInteger(fs.Glj.Kind), 4);
    EXPECT_TRUE(MarksOf(glj).Contains(gmZyCl));
    // Changing the kind of a line also marks the norm above it as altered, although the resource
    // code stayed the same.
    EXPECT_TRUE(ReadDeMarks(de).Contains(dmDeHs));
}

TEST_F(FxGljOpsTest, SetGljKindOnAnUnsharedLineGivesANewSupplementaryCode)
{
    Res(u"X100"_s, {{fs.Glj.Mc, u"自编机械"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"X100"_s);
    imp.SetGljKind(line, dgkJx, TSbKind::sbkNone);
    // The prefix depends on the new kind: _BJ here for dgkJx and _BS below for dgkSb. Only the
    // prefix is checked, since the rest of the code is chosen by the builder.
    EXPECT_TRUE(Bh(line).startsWith(u"_BJ"_s)) << Bh(line).toStdString();
    EXPECT_EQ(Kind(line), 3);
    ASSERT_NE(Glj(Bh(line)), nullptr);
    EXPECT_EQ(Glj(Bh(line))->GetPropAsInteger(fs.Glj.Kind), 3);

    // Equipment with a production-line type stores the type, not the kind.
    Res(u"X200"_s, {{fs.Glj.Mc, u"自编设备"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* sb = Line(de, u"X200"_s);
    imp.SetGljKind(sb, dgkSb, TSbKind::sbkScxSb);
    EXPECT_TRUE(Bh(sb).startsWith(u"_BS"_s)) << Bh(sb).toStdString();
    // The type is held in a field of its own, and reading Kind on the same row still gives dgkSb.
    // Code that reads either field has to cope with both being set.
    EXPECT_EQ(Glj(Bh(sb))->GetPropAsInteger(fs.Glj.SbKind), int(TSbKind::sbkScxSb));
    EXPECT_EQ(Glj(Bh(sb))->GetPropAsInteger(fs.Glj.Kind), int(dgkSb));
}

// ---- binding

TEST_F(FxGljOpsTest, BindGljTakesTheResourcesCodeAndKindOrKeepsAKindOfItsOwn)
{
    struct Case {
        const char* name;
        int resourceKind;
        bool onANorm; // the row given is a norm, replaced by an analysed resource at its place
        int rowKind;
        int kind;
    };
    // The resource's own kind wins if it has one: 1 beats the row's 3. With 0 on the resource the
    // row's 3 stays, and with 0 on both sides the kind falls back to dgkCl.
    const Case cases[] = {
        {"resource with a kind", 1, false, 3, 1},
        {"resource without a kind, row with one", 0, false, 3, 3},
        {"resource without a kind, row without one", 0, false, 0, int(dgkCl)},
        {"a norm in place", 1, true, 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bh = u"B%1"_s.arg(++n);
        TSFRowItem* glj = Res(bh, {{fs.Glj.Mc, u"材料"_s}, {fs.Glj.Kind, c.resourceKind}});
        TSFRowItem* row = c.onANorm ? b.De(de, u"1-%1"_s.arg(n + 10), {.Kind = 1}) : b.Blank(de, ClassId::FxGlj);
        // A row kind of 0 stands for "not written", so the field keeps its initial state on the
        // blank row.
        if (!c.onANorm && c.rowKind != 0)
            b.Set(row, {{fs.FxGlj.Kind, c.rowKind}});
        const int index = row->Index();
        const int count = de->Count();
        // BindGlj takes the pointer by reference and may put another row into it. For a norm the
        // old row is replaced, so only this pointer may be used after the call, not the original
        // one.
        TSFRowItem* bound = row;
        imp.BindGlj(bound, glj);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->SFClassDef(), fd->Class(ClassId::FxGlj));
        // Index and child count are the same as before, which shows that a replaced norm gives its
        // place to the new line and leaves no extra row behind.
        EXPECT_EQ(bound->Index(), index);
        EXPECT_EQ(de->Count(), count);
        EXPECT_EQ(Bh(bound), bh);
        EXPECT_EQ(Kind(bound), c.kind);
    }
    TSFRowItem* none = nullptr;
    // A null row is accepted and stays null; no line is created for it.
    imp.BindGlj(none, Glj(u"B1"_s));
    EXPECT_EQ(none, nullptr);
}

// ---- tender materials

TEST_F(FxGljOpsTest, UpdateMarkedFxGljBindsAPlainResourceFoundByValuesOrBuildsOne)
{
    TGljMarks zb;
    zb.Include(gmZbCl);
    Res(u"Z001"_s,
        {{fs.Glj.Mc, u"钢材"_s}, {fs.Glj.Kind, 2}, {fs.Glj.Dw, u"t"_s},
            {fs.Glj.GljMark, int64_t(zb.ToBits())}, {fs.Glj.SrDj, 10.0}});
    // Agrees with Z001 in name, kind, unit and price and lacks only the tender mark, so the line
    // can move here without a new resource. For Z002 below there is no such twin, and a row with a
    // _BC code is built.
    Res(u"C050"_s, {{fs.Glj.Mc, u"钢材"_s}, {fs.Glj.Kind, 2}, {fs.Glj.Dw, u"t"_s}, {fs.Glj.SrDj, 10.0}});
    TSFRowItem* line = Line(de, u"Z001"_s);
    imp.UpdateMarkedFxGlj(line);
    EXPECT_EQ(Bh(line), u"C050"_s);

    Res(u"Z002"_s,
        {{fs.Glj.Mc, u"铜材"_s}, {fs.Glj.Kind, 2}, {fs.Glj.Dw, u"t"_s},
            {fs.Glj.GljMark, int64_t(zb.ToBits())}, {fs.Glj.SrDj, 30.0}});
    TSFRowItem* other = Line(de, u"Z002"_s);
    imp.UpdateMarkedFxGlj(other);
    EXPECT_TRUE(Bh(other).startsWith(u"_BC"_s)) << Bh(other).toStdString();
    // The built resource takes over the values but not the tender mark; otherwise the line would
    // still count as tender material.
    EXPECT_FALSE(MarksOf(Glj(Bh(other))).Contains(gmZbCl));
    EXPECT_EQ(Glj(Bh(other))->GetPropAsString(fs.Glj.Mc), u"铜材"_s);
}

TEST_F(FxGljOpsTest, CopyingATenderMaterialIntoABillThatHasItBindsToItsSummaryCode)
{
    TGljMarks zb;
    zb.Include(gmZbCl);
    Res(u"Z001"_s,
        {{fs.Glj.Mc, u"钢材"_s}, {fs.Glj.Kind, 2}, {fs.Glj.Dw, u"t"_s},
            {fs.Glj.GljMark, int64_t(zb.ToBits())}});
    // The target norm lies under the same bill, whose summary already lists Z001 with the tender
    // mark. That match lets the copy keep the code Z001, and the resource count stays as it was.
    AddGljHzRow(b, qd, u"Z001"_s,
        {{fs.GljHz.Mc, u"钢材"_s}, {fs.GljHz.Dw, u"t"_s}, {fs.GljHz.GljMark, int64_t(zb.ToBits())}});
    TSFRowItem* source = Line(de, u"Z001"_s);
    TSFRowItem* de2 = b.De(qd, u"1-2"_s, {.Kind = 1});
    TSFRowItem* target = b.Blank(de2, ClassId::FxGlj);
    const int before = CountResources(b);
    imp.CloneFrom(source, target, false, false);
    EXPECT_EQ(Bh(target), u"Z001"_s);
    EXPECT_EQ(CountResources(b), before);
}

TEST_F(FxGljOpsTest, CloneChildrenFromAnotherProjectCopiesStoredFieldsAndSkipsBlankSources)
{
    auto other = NewProject(u"src.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder ob(*other);
    const auto& ofs = other->Fields();
    TSFRowItem* srcDe
        = ob.De(ob.Qd(ob.Fb(ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s), u"101"_s), u"0101"_s), u"1-1"_s);
    AddResource(ob, u"C001"_s, {{ofs.Glj.Mc, u"砂"_s}, {ofs.Glj.Kind, 2}, {ofs.Glj.SrDj, 50.0}});
    AddResource(ob, u"C002"_s, {{ofs.Glj.Mc, u"石"_s}, {ofs.Glj.Kind, 2}});
    TSFRowItem* s1 = AddFxGljLine(ob, srcDe, u"C001"_s, 2);
    ob.Set(s1, {{ofs.FxGlj.Hl, 1.25}, {ofs.FxGlj.XyqBh, u"X1"_s}});
    ob.Blank(srcDe, ClassId::FxGlj);
    TSFRowItem* t1 = b.Blank(de, ClassId::FxGlj);
    TSFRowItem* t2 = b.Blank(de, ClassId::FxGlj);
    // Sources and targets are paired by position: the first source line goes to t1 and the blank
    // second one to t2. The caller has to provide the target rows beforehand.
    imp.CloneChildrenFrom(srcDe, de, false, false);
    EXPECT_EQ(Bh(t1), u"C001"_s);
    EXPECT_DOUBLE_EQ(t1->GetPropAsFloat(fs.FxGlj.Hl), 1.25);
    EXPECT_EQ(t1->GetPropAsString(fs.FxGlj.XyqBh), u"X1"_s);
    ASSERT_NE(Glj(u"C001"_s), nullptr);
    // The resource itself did not exist in this project; copying the line has brought it over
    // together with its name.
    EXPECT_EQ(Glj(u"C001"_s)->GetPropAsString(fs.Glj.Mc), u"砂"_s);
    EXPECT_TRUE(t2->RowState().Has(rsBlank)) << "a blank source is skipped";
}

// ---- owner supply

TEST_F(FxGljOpsTest, RestoreJglLeavesAnUnchangedSummaryRowAlone)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    // There is a supply of 4 to back up, so HasJgl is true. As the line is never rebound, the
    // restore finds the same summary row and must not write to it.
    TSFRowItem* row
        = AddGljHzRow(b, dw, u"C001"_s, {{fs.GljHz.Sl, 10.0}, {fs.GljHz.Jgl, 4.0}, {fs.GljHz.AllJg, 2}});
    std::shared_ptr<IJglBackuper> backup = imp.CreateJglBackuper(line);
    ASSERT_NE(backup, nullptr);
    EXPECT_TRUE(backup->HasJgl());
    hz->Calls.clear(); // the line's post asked for its summary rows; the restore's calls alone
    backup->RestoreJgl();
    EXPECT_TRUE(hz->Calls.isEmpty()) << hz->Calls.join(u';').toStdString();
    EXPECT_DOUBLE_EQ(row->GetPropAsFloat(fs.GljHz.Jgl2), 4.0);
}

TEST_F(FxGljOpsTest, RestoreJglMovesTheSupplyToTheNewSummaryRow)
{
    struct Case {
        const char* what;
        // The 4 supplied units are added to what the new row already has, and the sum is compared
        // with its quantity. With quantity 3 and none supplied, 4 covers it all and the row is set
        // as wholly supplied. With quantity 20 and 1 supplied, 1 + 4 = 5 is only a part, so 5 is
        // written.
        double newSl, newJgl2;
        QStringList calls;
    };
    // Old row: quantity 10, 4 supplied, not shared; the line is rebound from C001 to C002. The
    // old row left with its only line, so the whole supply moves on.
    const std::vector<Case> cases = {
        {"new row wholly supplied", 3.0, 0.0, {u"all C002"_s}},
        {"new row partly supplied", 20.0, 1.0, {u"part C002 5"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a unit of its own, because summary rows belong to a unit and those of
        // the first case would otherwise change the second.
        TSFRowItem* unit = b.DwGc(b.DxGc(u"单项"_s), u"单位"_s, {.Kind = 1});
        TSFRowItem* norm = b.De(b.Qd(b.Fb(unit, u"101"_s), u"0101"_s), u"1-1"_s, {.Kind = 1});
        // Resources belong to the whole project, not to the unit, so they are created in the first
        // pass only.
        if (!Glj(u"C001"_s)) {
            Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
            Res(u"C002"_s, {{fs.Glj.Mc, u"石"_s}, {fs.Glj.Kind, 2}});
        }
        TSFRowItem* line = Line(norm, u"C001"_s);
        AddGljHzRow(b, unit, u"C001"_s, {{fs.GljHz.Sl, 10.0}, {fs.GljHz.Jgl, 4.0}, {fs.GljHz.AllJg, 2}});
        AddGljHzRow(b, unit, u"C002"_s,
            {{fs.GljHz.Sl, c.newSl}, {fs.GljHz.Jgl, c.newJgl2}, {fs.GljHz.AllJg, c.newJgl2 != 0 ? 2 : 0}});
        // The backup has to be taken before the code is changed: it needs the summary row that the
        // line still belongs to, and after the rebinding the line leads to the new one.
        std::shared_ptr<IJglBackuper> backup = imp.CreateJglBackuper(line);
        b.Set(line, {{fs.FxGlj.Bh, u"C002"_s}});
        hz->Calls.clear(); // the rebinding's post asked for the new summary rows
        backup->RestoreJgl();
        EXPECT_EQ(hz->Calls, c.calls);
    }
}

// ---- fee templates

TEST_F(FxGljOpsTest, UpdateFyMbWithoutATemplateChangesNothing)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    EXPECT_FALSE(imp.UpdateFyMb(line, u"不存在"_s));
    EXPECT_FALSE(imp.UpdateFyMb(de, u"default"_s));
}

TEST_F(FxGljOpsTest, FeeTemplateByProjectTypeAndRateChangesOfResourcesAndBills)
{
    // A unit whose division rows carry their own fees: a resource typed into a division has a
    // fee template of its own, as a bill has.
    TSFRowItem* unit = b.DwGc(b.DxGc(u"单项二"_s), u"安装"_s, {.Kind = 1, .JfMs = 2});
    TSFRowItem* division = b.Fb(unit, u"201"_s);
    TSFRowItem* def = AddFeeTemplate(b, unit, u"T0"_s, u"默认"_s, u"default"_s, {{"F1", 0.03}});
    TSFRowItem* az = AddFeeTemplate(b, unit, u"T1"_s, u"安装"_s, u"安装"_s, {{"F1", 0.04}});
    // The project type is matched through this field, so without it the template could not be
    // found as the one for 安装.
    b.Set(az, {{fs.FyMbb.GcLb, u"安装"_s}});
    Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(division, u"C001"_s);
    TSFRowItem* bill = b.Qd(division, u"030101001001"_s, {.Sl = 1});
    // The resource takes the template of the project type, and the default one for none.
    EXPECT_TRUE(imp.UpdateFyMb(line, u"安装"_s));
    EXPECT_EQ(FindFyMb(*fd, line), az);
    EXPECT_TRUE(imp.UpdateFyMb(line, QString()));
    EXPECT_EQ(FindFyMb(*fd, line), def);

    // A rate change: in place on a template of the row's own, through a template with the new
    // rate when another row shares it; the sharer keeps the old rate.
    TSFRowItem* sharer = Line(division, u"C001"_s);
    // Resources and bills change rates through two separate objects. The table runs the same
    // checks on both, so that the rule for shared templates stays equal on the two paths.
    struct Owner {
        const char* name;
        TSFRowItem* row;
        std::function<void(TSFRowItem*, double)> updateFlz;
    };
    const Owner owners[] = {
        {"analysed resource", line, [&](TSFRowItem* row, double flz) { imp.UpdateFlz(row, u"F1"_s, flz); }},
        {"bill", bill, [&](TSFRowItem* row, double flz) { fd->QdImp()->UpdateFlz(row, u"F1"_s, flz); }},
    };
    int n = 0;
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.name);
        TSFRowItem* own = AddFeeTemplate(b, unit, u"T%1"_s.arg(2 + n++), u"自有"_s, u"自有"_s, {{"F1", 0.05}});
        UseFeeTemplate(b, owner.row, own);
        // Takes the sharer off the template of the previous pass and makes sure that the new one
        // has a single user, which the in-place case needs.
        UseFeeTemplate(b, sharer, nullptr);
        ASSERT_EQ(FindFyMb(*fd, owner.row), own);
        ASSERT_FALSE(IsFyMbShared(*fd, own, owner.row));
        owner.updateFlz(owner.row, 6);
        EXPECT_EQ(FindFyMb(*fd, owner.row), own);
        EXPECT_DOUBLE_EQ(GetFl1OfRow(*fd, owner.row), 6);

        // From here two rows use the template. Writing 7 into it would change the sharer as well,
        // so the owner must end on a different template with 7 while the sharer stays on this one
        // with 6.
        UseFeeTemplate(b, sharer, own);
        ASSERT_TRUE(IsFyMbShared(*fd, own, owner.row));
        owner.updateFlz(owner.row, 7);
        TSFRowItem* now = FindFyMb(*fd, owner.row);
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, own);
        EXPECT_DOUBLE_EQ(GetFl1OfRow(*fd, owner.row), 7);
        EXPECT_EQ(FindFyMb(*fd, sharer), own);
        EXPECT_DOUBLE_EQ(GetFl1OfRow(*fd, sharer), 6);
    }
}

// ---- contents

TEST_F(FxGljOpsTest, UpdateTzHlAppliesTheNormsContentAdjustment)
{
    b.Set(de, {{fs.De.ClXs, 1.2}});
    Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    b.Set(line, {{fs.FxGlj.Hl, 10.0}, {fs.FxGlj.SysHl, 10.0}});
    EXPECT_TRUE(imp.UpdateTzHl(line));
    // The norm's coefficient is applied to the content: 10 × 1.2 = 12. Hl itself is the input and
    // TzHl the result.
    EXPECT_DOUBLE_EQ(line->GetPropAsFloat(fs.FxGlj.TzHl), 12);
    // The call enters a business state while it works and has to leave it again, so the count is
    // back at 0.
    EXPECT_EQ(fd->BizStateCount(TBizState::bsBizRun), 0);
    // A line of a bill item has no norm: nothing changes.
    TSFRowItem* onBill = Line(qd, u"C001"_s);
    b.Set(onBill, {{fs.FxGlj.Hl, 10.0}});
    EXPECT_FALSE(imp.UpdateTzHl(onBill));
    // With no norm there is no coefficient, and the adjusted content just equals the 10 written to
    // Hl.
    EXPECT_DOUBLE_EQ(onBill->GetPropAsFloat(fs.FxGlj.TzHl), 10);
    EXPECT_FALSE(imp.UpdateTzHl(nullptr));
}

TEST_F(FxGljOpsTest, CopyWithContentAdjustmentPrefersTheTargetNormsOwnAdjustment)
{
    auto other = NewProject(u"hl.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder ob(*other);
    const auto& ofs = other->Fields();
    TSFRowItem* srcDe
        = ob.De(ob.Qd(ob.Fb(ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s), u"101"_s), u"0101"_s), u"1-1"_s);
    AddResource(ob, u"C001"_s, {{ofs.Glj.Mc, u"砂"_s}, {ofs.Glj.Kind, 2}});
    TSFRowItem* src = AddFxGljLine(ob, srcDe, u"C001"_s, 2);
    // The source line carries an adjusted content of its own norm.
    ob.Set(src, {{ofs.FxGlj.Hl, 10.0}, {ofs.FxGlj.SysHl, 10.0}});
    // Written in a second step, after Hl. On a line where only Hl is set, TzHl reads the same
    // value, so the 15 has to come last to stand as an adjustment of its own.
    ob.Set(src, {{ofs.FxGlj.TzHl, 15.0}});

    struct Case {
        const char* what;
        double clXs;
        double tzHl, hl;
    };
    const std::vector<Case> cases = {
        // The target norm computes 12 from its own coefficient: that wins over the source's 15.
        {"target norm adjusts", 1.2, 12, 10},
        // Nothing to compute: the source's adjusted content comes along.
        {"target norm plain", 0, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSFRowItem* norm = b.De(qd, u"2-1"_s, {.Kind = 1});
        if (c.clXs != 0)
            b.Set(norm, {{fs.De.ClXs, c.clXs}});
        TSFRowItem* target = b.Blank(norm, ClassId::FxGlj);
        // The last argument asks for the content adjustment to be copied too; the other copying
        // tests pass false. With a coefficient of 1.2 the target computes 10 × 1.2 = 12 and keeps
        // Hl at 10; without one both fields take the source's 15.
        imp.CloneFrom(src, target, false, true);
        EXPECT_EQ(Bh(target), u"C001"_s);
        EXPECT_DOUBLE_EQ(target->GetPropAsFloat(fs.FxGlj.TzHl), c.tzHl);
        EXPECT_DOUBLE_EQ(target->GetPropAsFloat(fs.FxGlj.Hl), c.hl);
    }
}

TEST_F(FxGljOpsTest, RestoreJglSplitsTheSupplyOfASharedOldSummaryRow)
{
    // Bill summaries name the unit project's summary row of their code, as the summary rules
    // link them.
    TSFRowItem* unit = dw;
    // Builds the key as the unit's id, a dot and the code. It must be in place before the bill
    // rows are added, because that is how they find the unit's row. The lambda holds the unit row
    // by value.
    fs.GljHz.UpLevelGljHz->OnBuildLookupKey
        = [unit](TSFRowItem*, TSFRowField*, const QString& key) { return unit->HexId() + u'.' + key; };
    Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    Res(u"C002"_s, {{fs.Glj.Mc, u"石"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* oldHz
        = AddGljHzRow(b, unit, u"C001"_s, {{fs.GljHz.Sl, 10.0}, {fs.GljHz.Jgl, 4.0}, {fs.GljHz.AllJg, 2}});
    AddGljHzRow(b, unit, u"C002"_s, {{fs.GljHz.Sl, 20.0}});
    TSFRowItem* qd2 = b.Qd(fb, u"010101001002"_s, {.Sl = 1});
    // Rows in two bills now name the unit's C001 row. This makes it shared, so when the line
    // leaves, the old row remains and only part of the supply may go with the line.
    AddGljHzRow(b, qd, u"C001"_s);
    AddGljHzRow(b, qd2, u"C001"_s);
    ASSERT_TRUE(TJglBackuper::IsMultiReferred(*fd, oldHz));

    TSFRowItem* line = Line(de, u"C001"_s);
    // A typed quantity of 2.5 on the line.
    b.Set(line, {{fs.FxGlj.IsSrSl, true}, {fs.FxGlj.SrSl, 2.5}});
    // Read before the rebinding and used to work out the split below, where the line's share is
    // 2.5 of the old row's 10.
    const double sl = line->GetPropAsFloat(fs.FxGlj.Sl);
    ASSERT_DOUBLE_EQ(sl, 2.5);
    std::shared_ptr<IJglBackuper> backup = imp.CreateJglBackuper(line);
    b.Set(line, {{fs.FxGlj.Bh, u"C002"_s}});
    hz->Calls.clear(); // the rebinding's post asked for the new summary rows
    backup->RestoreJgl();
    // The part of the line's quantity leaves with it: 4 × (1 − 2.5 / 10) = 3 stays, 1 moves on.
    const double stays = 4 * (1 - sl / 10);
    EXPECT_DOUBLE_EQ(stays, 3);
    // The order matters too: first the old row is reduced to what stays, then the rest goes to the
    // new row. As C002 has quantity 20 and no supply, the 1 that arrives is again only a part.
    ASSERT_EQ(hz->Calls.size(), 2) << hz->Calls.join(u';').toStdString();
    EXPECT_EQ(hz->Calls[0], u"part C001 %1"_s.arg(stays));
    EXPECT_EQ(hz->Calls[1], u"part C002 %1"_s.arg(4 - stays));
}

TEST_F(FxGljOpsTest, CopyBringsTheSourceResourcesMachineAnalysis)
{
    auto other = NewProject(u"jx.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder ob(*other);
    const auto& ofs = other->Fields();
    TSFRowItem* srcDe
        = ob.De(ob.Qd(ob.Fb(ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s), u"101"_s), u"0101"_s), u"1-1"_s);
    TSFRowItem* srcGlj
        = AddResource(ob, u"J001"_s, {{ofs.Glj.Mc, u"挖掘机"_s}, {ofs.Glj.Kind, 3}, {ofs.Glj.SrDj, 800.0}});
    // The last argument lets the analysis row be created if it does not exist. The lookup in the
    // target project passes false, so it can only find a row that the copy has made.
    TSFRowItem* jx = GetJxFxOfRow(*other, srcGlj, true);
    ASSERT_NE(jx, nullptr);
    ob.Set(jx, {{ofs.JxFxKind.Selected, true}});
    ob.Add(jx, ClassId::JxFx, {{ofs.JxFx.Mc, u"折旧费"_s}, {ofs.JxFx.Dj, 120.0}});
    TSFRowItem* src = AddFxGljLine(ob, srcDe, u"J001"_s, 3);

    TSFRowItem* target = b.Blank(de, ClassId::FxGlj);
    imp.CloneFrom(src, target, false, false);
    ASSERT_EQ(Bh(target), u"J001"_s);
    TSFRowItem* copied = GetJxFxOfRow(*fd, Glj(u"J001"_s), false);
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->Count(), 1);
    EXPECT_EQ(copied->GetChildren(0)->GetPropAsString(fs.JxFx.Mc), u"折旧费"_s);
    EXPECT_TRUE(HasJxFx(*fd, Glj(u"J001"_s)));
    // The price typed on the source resource comes across as it was; the copied item of 120 does
    // not replace it.
    EXPECT_DOUBLE_EQ(Glj(u"J001"_s)->GetPropAsFloat(fs.Glj.SrDj), 800.0);
}

// ---- failures and subtrees

TEST_F(FxGljOpsTest, ABuilderFailureLeavesNoHalfBoundRow)
{
    Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    const int children = de->Count();
    const int resources = CountResources(b);
    // A code longer than a resource row can hold: the builder refuses it.
    const QString tooLong = u"C0123456789012345678"_s;
    // The code has 20 characters. The child count checked next shows that no line is left under
    // the norm when building its resource fails.
    EXPECT_THROW(imp.Insert(de, tooLong, nullptr, nullptr, -1), EFDImpException);
    EXPECT_EQ(de->Count(), children);
    // The changed name is a real change, so a new resource has to be built, and it is built from
    // the code that is too long. The failure must leave the line on its old code and the number of
    // resources as it was.
    EXPECT_THROW(imp.Update(line, nullptr, nullptr, Setter([&](IGljKeyInfo& k) {
        k.SetOrigBh(tooLong);
        k.SetMc(u"别的"_s);
    })),
        EFDImpException);
    EXPECT_EQ(Bh(line), u"C001"_s);
    EXPECT_EQ(CountResources(b), resources);
    EXPECT_FALSE(fd->sdFile().SFState().Has(sfsInEditing)) << "no edit is left open";
}

TEST_F(FxGljOpsTest, UpdateMarkedFxGljsWalksTheSubtree)
{
    TGljMarks zb;
    zb.Include(gmZbCl);
    Res(u"Z001"_s,
        {{fs.Glj.Mc, u"钢材"_s}, {fs.Glj.Kind, 2}, {fs.Glj.Dw, u"t"_s},
            {fs.Glj.GljMark, int64_t(zb.ToBits())}});
    Res(u"C050"_s, {{fs.Glj.Mc, u"钢材"_s}, {fs.Glj.Kind, 2}, {fs.Glj.Dw, u"t"_s}});
    Res(u"C060"_s, {{fs.Glj.Mc, u"水"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* a = Line(de, u"Z001"_s);
    TSFRowItem* de2 = b.De(qd, u"1-2"_s, {.Kind = 1});
    TSFRowItem* c = Line(de2, u"Z001"_s);
    TSFRowItem* plain = Line(de2, u"C060"_s);
    // Called on the bill, two levels above the lines, so the walk has to go through both norms.
    // The unmarked line on C060 is passed over.
    imp.UpdateMarkedFxGljs(qd);
    EXPECT_EQ(Bh(a), u"C050"_s);
    EXPECT_EQ(Bh(c), u"C050"_s);
    EXPECT_EQ(Bh(plain), u"C060"_s);
}

TEST_F(FxGljOpsTest, SecondaryAnalysisReadsWithTheReaderOfTheLibraryThatHoldsTheResource)
{
    TPricingLibraryBuilder lb(PathOf(u"de16.lib"_s), jgk16De);
    lb.Glj(TLibGlj(u"J100"_s, u"搅拌机"_s, {}, u"台班"_s, 200, 3));
    // The library has to be set before the line is read, since the choice of reader depends on
    // finding the code there.
    host->SetLibrary(jgk16De, lb.Finish());
    AddResource(b, u"J100"_s, {{fs.Glj.Mc, u"搅拌机"_s}, {fs.Glj.Kind, 3}});
    TSFRowItem* line = Line(de, u"J100"_s, 3);
    // Stands for an earlier composition. As the recording reader adds no children, a count of 0
    // afterwards can only come from the operation clearing the old rows.
    b.Add(line, ClassId::FxGlj, {{fs.FxGlj.Bh, u"J100"_s}});
    imp.ReadGljFxData(line);
    EXPECT_EQ(line->Count(), 0) << "the old composition is cleared";
    // Two entries mean one call. The source has to be the library's own row for the code, not the
    // project's resource of the same code, and the destination is the line.
    ASSERT_EQ(reader->Compositions.size(), 2);
    EXPECT_EQ(reader->Compositions[0], fd->FindSysGljRowOfBh(u"J100"_s));
    EXPECT_EQ(reader->Compositions[1], line);
    // A code no library knows reads nothing.
    Res(u"X1"_s, {{fs.Glj.Mc, u"自编"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* own = Line(de, u"X1"_s);
    imp.ReadGljFxData(own);
    EXPECT_EQ(reader->Compositions.size(), 2);
}

TEST_F(FxGljOpsTest, AKindChangeIsOneStepToUndo)
{
    Res(u"X100"_s, {{fs.Glj.Mc, u"自编机械"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"X100"_s);
    TSFDataSet& ds = fd->sdFile();
    // Logging is switched on only after the rows have been set up, so the undo list starts empty
    // and the kind change is the first thing that can be undone.
    ds.EnableLog = true;
    ASSERT_FALSE(ds.CmdMgr()->CanUndo());
    const int resources = CountResources(b);
    imp.SetGljKind(line, dgkJx, TSbKind::sbkNone);
    ASSERT_TRUE(Bh(line).startsWith(u"_BJ"_s));
    // The new resource, the rebinding and the norm's mark go back in one step.
    ASSERT_TRUE(ds.CmdMgr()->CanUndo());
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    // Nothing is left to undo after one step, which proves that all the edits were grouped. With
    // separate steps the line could return to X100 while the new resource or the norm's mark
    // remained.
    EXPECT_FALSE(ds.CmdMgr()->CanUndo());
    EXPECT_EQ(Bh(line), u"X100"_s);
    EXPECT_EQ(Kind(line), 2);
    EXPECT_EQ(CountResources(b), resources);
    EXPECT_FALSE(ReadDeMarks(de).Contains(dmDeHs));
}

TEST_F(FxGljOpsTest, ReplaceBindsToALibraryCodeAndRefusesAnUnknownOne)
{
    TPricingLibraryBuilder lb(PathOf(u"de16r.lib"_s), jgk16De);
    lb.Glj(TLibGlj(u"C200"_s, u"碎石"_s, u"5-40"_s, u"m3"_s, 80, 2));
    host->SetLibrary(jgk16De, lb.Finish());
    Res(u"C001"_s, {{fs.Glj.Mc, u"砂"_s}, {fs.Glj.Kind, 2}});
    TSFRowItem* line = Line(de, u"C001"_s);
    const int resources = CountResources(b);
    // A code no library knows: false, nothing changed.
    EXPECT_FALSE(imp.Replace(line, u"NONE99"_s, nullptr, nullptr));
    EXPECT_EQ(Bh(line), u"C001"_s);
    EXPECT_EQ(CountResources(b), resources);
    // The library code: a resource row is made from the library and the line bound to it.
    int called = 0;
    // Unlike Update, where a callback that returns false stops the operation, Replace calls it
    // once and carries on. A null callback is accepted as well, as in the call for the unknown
    // code above.
    ASSERT_TRUE(imp.Replace(line, u"C200"_s, nullptr, [&](TSFRowItem*, IGljKeyInfoPtr&, void*) {
        ++called;
        return false; // the answer does not count for a replacement
    }));
    EXPECT_EQ(called, 1);
    EXPECT_EQ(Bh(line), u"C200"_s);
    // The resource was in the library only; the replacement has created the project's own row,
    // including its name, before binding the line to it.
    ASSERT_NE(Glj(u"C200"_s), nullptr);
    EXPECT_EQ(Glj(u"C200"_s)->GetPropAsString(fs.Glj.Mc), u"碎石"_s);
    EXPECT_EQ(Kind(line), 2);
}
