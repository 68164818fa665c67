// Resource marks, supplied and tender materials, summary rows and bills, and resource prices.
#include "file_data_helper_test_helpers.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Resources.h"
#include "uFloatRound.h"
#include "ubizDataFileClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using file_schema::ClassId;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSlQdGf = 1; // a water-works tender version

// Folds the listed marks into one set; an empty list gives the empty set, which the tests use for
// an unmarked resource.
TGljMarks Marks(std::initializer_list<TGljMark> marks)
{
    TGljMarks set;
    for (TGljMark mark : marks)
        set.Include(mark);
    return set;
}

// The fixture stands in for the project's resource summary: Make wires the keys and calculated
// fields, and the helpers below add summary rows and resources. The three containers are keyed by
// row address, so a test fills them after the Make that produced the rows.
struct ResourceTest : FileDataHelperTest {
    // Summary rows are keyed below the bill, division or project whose list holds them; an
    // analysed resource refers to the summary row of the nearest such row, and a summary row to
    // the one of the level above, as the project's resource summary wires them.
    TFileDataHandler& Make(const TPricingGroupValues& values = {})
    {
        TFileDataHandler& f = FileDataHelperTest::Make(values);
        // The lambdas hold the handler itself rather than going through fd, because a test may
        // move fd elsewhere and go on using that project.
        TFileDataHandler* handler = &f;
        const file_schema::TFields& fs = f.Fields();
        f.Class(ClassId::GljHz)->OnBuildKey
            = [handler](TSFRowItem* row, const QString& key) { return BuildQdKey(*handler, row, key); };
        // The same key builder serves the summary row and the lookup from an analysed resource; if
        // the two differed, the reference would find nothing.
        fs.FxGlj.GljHz->OnBuildLookupKey = [handler](TSFRowItem* row, TSFRowField*, const QString& key) {
            return BuildQdKey(*handler, row, key);
        };
        // The key is taken from the parent level. With BuildQdKey a summary row would look up its
        // own key instead of the one above it.
        fs.GljHz.UpLevelGljHz->OnBuildLookupKey = [handler](TSFRowItem* row, TSFRowField*, const QString& key) {
            return BuildQdKeyOfParent(*handler, row, key);
        };
        // Source codes and visibility are worked out by the summary; here they are given.
        fs.GljHz.LyBh->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
            const auto it = lyBh.find(row);
            return TSVariant(it == lyBh.end() ? QString() : it->second);
        };
        // A row without an entry counts as visible, so a test has to list just the rows it hides.
        fs.GljHz.Visible->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
            const auto it = visible.find(row);
            return TSVariant(it == visible.end() || it->second);
        };
        // The opposite default from Visible: a row is not fully answered until a test inserts it.
        fs.GljHz.TbXyAllZbSl->OnCalcField
            = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(answered.count(row) > 0); };
        return f;
    }

    std::set<TSFRowItem*> answered; // TbXyAllZbSl
    std::map<TSFRowItem*, QString> lyBh;
    std::map<TSFRowItem*, bool> visible;

    // The summary category of `kind` in the owner's summary list (made when missing).
    TSFRowItem* Lb(TSFRowItem* owner, int kind)
    {
        // The field is looked up by name because the owner may be a bill, a unit or a single
        // project, and each class has its own GljHz field.
        TSFRowField* field = owner->GetFieldByName(QStringLiteral("GljHz"));
        if (TSFRowItem* lb = FindGljLbOfKind(*fd, owner->QueryAggObj(field), kind))
            return lb;
        return b->AddTo(owner, field, ClassId::GljLb, {{F().GljLb.Kind, kind}});
    }
    // A summary row of the resource `bh` in the owner's category of `kind`.
    TSFRowItem* Hz(TSFRowItem* owner, int kind, const QString& bh, TPricingRowValues values = {})
    {
        // A new row is added on every call, while the category is shared: a second resource of the
        // same kind lands beside the first.
        TSFRowItem* row = b->Add(Lb(owner, kind), ClassId::GljHz, {{F().GljHz.Bh, bh}});
        return values.size() ? b->Set(row, values) : row;
    }
    // A resource of the file with its marks and mark text.
    TSFRowItem* Res(const QString& bh, int kind, TGljMarks marks = {}, const QString& bj = {})
    {
        // Looks for the resource first, so a repeated call updates the existing row instead of
        // adding a second one with the same code.
        TSFRowItem* glj = b->FindGlj(bh);
        if (!glj)
            glj = b->Glj(bh, bh, kind);
        // Kind, marks and mark text are overwritten together. Calling this again with the defaults
        // therefore clears marks set earlier.
        return b->Set(glj, {{F().Glj.Kind, kind}, {F().Glj.GljMark, int64_t(marks.ToBits())}, {F().Glj.Bj, bj}});
    }
};

// ---- marks

TEST_F(ResourceTest, WaterWorksTenderFilesAlsoCountTenderMachines)
{
    struct Case {
        int qdGf;
        TGljMarks marks;
        int mask;
        bool marked;
    };
    const Case cases[] = {
        {0, Marks({TGljMark::gmZbCl}), 1, true},
        {0, Marks({TGljMark::gmZbJx}), 1, false},
        {0, Marks({TGljMark::gmZyCl, TGljMark::gmTcCl}), 1, false},
        {kSlQdGf, Marks({TGljMark::gmZbJx}), 9, true},
        {kSlQdGf, Marks({TGljMark::gmZbCl}), 9, true},
        {kSlQdGf, Marks({TGljMark::gmCalMm}), 9, false},
        {15, Marks({TGljMark::gmZbJx}), 9, true},
    };
    for (const Case& c : cases) {
        Make({.QdGf = c.qdGf});
        SCOPED_TRACE(testing::Message() << "QdGf " << c.qdGf << " marks " << c.marks.ToBits());
        TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"给排水"_s, {.Kind = 1});
        TSFRowItem* qd = b->Qd(dw, u"010101001001"_s);
        // The marks are set on the resource alone; the summary row and the analysed resource below
        // must reach them through it.
        Res(u"C1"_s, 2, c.marks);
        TSFRowItem* hz = Hz(qd, 2, u"C1"_s);
        TSFRowItem* fx = b->FxGlj(b->De(qd, u"1-1"_s), u"C1"_s);
        EXPECT_EQ(GetGljMarkMask(*fd), c.mask);
        EXPECT_EQ(GetGljMarksOf(*fd, hz).ToBits(), c.marks.ToBits()); // read through the resource
        EXPECT_EQ(IsGljMarked(*fd, b->FindGlj(u"C1"_s)), c.marked);
        EXPECT_EQ(IsGljHzMarked(*fd, hz), c.marked);
        EXPECT_EQ(IsFxGljMarked(*fd, fx), c.marked);
        EXPECT_FALSE(IsFxGljMarked(*fd, hz)); // a summary row is no analysed resource
        // The tests for one mark ignore the mask. With QdGf 0 and gmZbJx, IsGljHzMarked is false
        // while IsGljHzZbJx is true.
        EXPECT_EQ(IsGljHzZbCl(*fd, hz), c.marks.Contains(TGljMark::gmZbCl));
        EXPECT_EQ(IsGljHzZbJx(*fd, hz), c.marks.Contains(TGljMark::gmZbJx));
        EXPECT_EQ(IsFxGljZbCl(*fd, fx), c.marks.Contains(TGljMark::gmZbCl));
    }
    Make();
    EXPECT_FALSE(IsGljMarked(*fd, nullptr));
    EXPECT_FALSE(IsGljHzZbCl(*fd, nullptr));
    // A row of another class is answered with false, just like null.
    EXPECT_FALSE(IsGljMarked(*fd, b->QtGc()));
}

TEST_F(ResourceTest, ProvisionalMaterialsAndMarkTexts)
{
    for (int qdGf : {0, kSlQdGf}) {
        Make({.QdGf = qdGf});
        TSFRowItem* qd = b->Qd(b->DwGc(b->DxGc(u"单项"_s), u"土建"_s, {.Kind = 1}), u"010101001001"_s);
        Res(u"C1"_s, 2, Marks({TGljMark::gmZbCl}));
        // C1 gets a ZbClKind and C2 keeps none. The kind takes C1 out of the provisional materials
        // in water-works files but not in files with QdGf 0; C2 is provisional in both.
        b->Set(b->FindGlj(u"C1"_s), {{F().Glj.ZbClKind, 1}});
        Res(u"C2"_s, 2, Marks({TGljMark::gmZbCl}));
        TSFRowItem* typed = Hz(qd, 2, u"C1"_s);
        TSFRowItem* plain = Hz(qd, 2, u"C2"_s);
        EXPECT_EQ(IsZgClHzRow(*fd, typed), qdGf == 0) << qdGf;
        EXPECT_TRUE(IsZgClHzRow(*fd, plain));
        TSFRowItem* de = b->De(qd, u"1-1"_s);
        EXPECT_EQ(IsZgFxClRow(*fd, b->FxGlj(de, u"C1"_s)), qdGf == 0) << qdGf;
        EXPECT_TRUE(IsZgFxClRow(*fd, b->FxGlj(de, u"C2"_s)));
    }

    struct Case {
        QString bj;
        bool zcSb;
        bool zcSbFx;
    };
    // The two tests react to different marks: H and { satisfy the first, G and P the second. The
    // text aG satisfies both, so the answers are independent and not alternatives.
    const Case cases[] = {{u"H"_s, true, false}, {u"{"_s, true, false}, {u"G"_s, false, true},
        {u"P"_s, false, true}, {u"aG"_s, true, true}, {u"L"_s, false, false}, {QString(), false, false}};
    Make();
    TSFRowItem* de = b->De(b->Qd(b->DwGc(b->DxGc(u"单项"_s), u"土建"_s), u"010101001001"_s), u"1-1"_s);
    int n = 0;
    for (const Case& c : cases) {
        // Every case gets its own code; reusing one would make Res overwrite the mark text of the
        // case before.
        const QString bh = QStringLiteral("Z%1").arg(++n);
        TSFRowItem* glj = Res(bh, 4, {}, c.bj);
        TSFRowItem* fx = b->FxGlj(de, bh);
        EXPECT_EQ(IsZcSbGlj(*fd, glj), c.zcSb) << c.bj.toStdString();
        // IsZcSbGlj takes an analysed resource as well and answers from the resource behind it.
        // The reverse does not hold: IsZcSbFxGlj rejects the resource row itself.
        EXPECT_EQ(IsZcSbGlj(*fd, fx), c.zcSb) << c.bj.toStdString();
        EXPECT_EQ(IsZcSbFxGlj(*fd, fx), c.zcSbFx) << c.bj.toStdString();
        EXPECT_FALSE(IsZcSbFxGlj(*fd, glj)) << c.bj.toStdString();
    }
}

// The JjGf of the norm above the analysed resource selects the code that counts, not the DeGf of
// the project. Both norms lie in one project, yet each accepts one code and refuses the other.
TEST_F(ResourceTest, OtherMaterialCodeFollowsTheNormStandard)
{
    Make({.JjGf = jgk13Qd, .DeGf = int(jgk16De)});
    TSFRowItem* qd = b->Qd(b->DwGc(b->DxGc(u"单项"_s), u"土建"_s), u"010101001001"_s);
    // The code under test is in OrigBh; the Bh values Q16 and Q00 are just handles for finding the
    // rows.
    b->Set(b->Glj(u"Q16"_s), {{F().Glj.OrigBh, u"32421910"_s}});
    b->Set(b->Glj(u"Q00"_s), {{F().Glj.OrigBh, u"M00000000"_s}});
    TSFRowItem* de16 = b->De(qd, u"1-1"_s, {.JjGf = int(jgk16De)});
    TSFRowItem* de00 = b->De(qd, u"1-2"_s, {.JjGf = int(jgk2kDe)});
    EXPECT_TRUE(IsQtClfGlj(*fd, b->FxGlj(de16, u"Q16"_s)));
    EXPECT_FALSE(IsQtClfGlj(*fd, b->FxGlj(de16, u"Q00"_s)));
    EXPECT_TRUE(IsQtClfGlj(*fd, b->FxGlj(de00, u"Q00"_s)));
    EXPECT_FALSE(IsQtClfGlj(*fd, b->FxGlj(de00, u"Q16"_s)));
    // A bare resource has no norm above it to supply a standard, so the answer is false even for a
    // code that matched below de16.
    EXPECT_FALSE(IsQtClfGlj(*fd, b->FindGlj(u"Q16"_s)));
}

// ---- supplied materials

TEST_F(ResourceTest, SuppliedByTheEmployerByAllJgThenBySpecialty)
{
    struct Case {
        int allJg;
        int jgKind;
        bool supplied;
    };
    // The row lies in a unit of kind 1; another unit of the file has kind 3.
    const Case cases[] = {
        {1, 0, true}, // all supplied, whatever the specialty
        {1, 9, true},
        {2, 1, false}, // a part supplied: not a supplied row for this test
        {2, 0, false},
        {0, 0, false},
        {0, 1, true}, // the row's own project
        {0, 3, true}, // some unit project of that kind
        {0, 5, false},
        {7, 1, true}, // unknown AllJg values go by specialty
        {7, 5, false},
    };
    Make();
    TSFRowItem* dx = b->DxGc(u"单项"_s);
    TSFRowItem* dw = b->DwGc(dx, u"土建"_s, {.Kind = 1});
    // This unit holds no bills. It exists so that the case AllJg 0 with JgKind 3 finds a unit of
    // that kind away from the row's own unit.
    b->DwGc(dx, u"市政"_s, {.Kind = 3});
    TSFRowItem* qd = b->Qd(dw, u"010101001001"_s);
    int n = 0;
    for (const Case& c : cases) {
        const QString bh = QStringLiteral("J%1").arg(++n);
        Res(bh, 2);
        // The two inputs sit on different rows: JgKind on the resource, AllJg on the summary row.
        b->Set(b->FindGlj(bh), {{F().Glj.JgKind, c.jgKind}});
        TSFRowItem* hz = Hz(qd, 2, bh, {{F().GljHz.AllJg, c.allJg}});
        EXPECT_EQ(IsZbClRow(*fd, hz), c.supplied) << c.allJg << " " << c.jgKind;
    }
    EXPECT_FALSE(IsZbClRow(*fd, nullptr));
    // A bill is not a summary row, so it gets the same answer as null.
    EXPECT_FALSE(IsZbClRow(*fd, qd));
}

// ---- typed prices

// A check that refuses every cell edit of the field it names.
class TRefuseFieldCheck : public TbizDataEditCheck {
public:
    explicit TRefuseFieldCheck(QString field)
        : FField(std::move(field))
    {
    }
    // The check can turn allow to false but does not set it to true, so it cannot undo a refusal
    // made by another check. A null field is left alone.
    void CellEdit(TSBaseRowItem*, TSRowField* field, bool& allow) override
    {
        if (field && field->FieldName() == FField)
            allow = false;
    }

private:
    QString FField;
};

// Each case sets up one reason to allow or refuse a typed price. A material with gmZbCl is
// editable outside a bid and refused inside one, except in a water-works bid with ZbClKind 1.
TEST_F(ResourceTest, TypedSummaryPricesAndTheirRefusals)
{
    struct Case {
        const char* what;
        TFileWorkKind workKind;
        int qdGf;
        TGljMarks marks;
        QString bj;
        int zbClKind;
        bool allowed;
    };
    const Case cases[] = {
        {"plain row, tender file", fwkZb, 0, {}, {}, 0, true},
        {"tender machine outside a bid", fwkZb, 0, Marks({TGljMark::gmZbJx}), {}, 0, false},
        {"main-material mark", fwkZb, 0, {}, u"H"_s, 0, false},
        {"s mark", fwkZb, 0, {}, u"s"_s, 0, false},
        {"A mark", fwkZb, 0, {}, u"A"_s, 0, false},
        {"tender material outside a bid", fwkZb, 0, Marks({TGljMark::gmZbCl}), {}, 0, true},
        {"tender material in a bid", fwkTb, 0, Marks({TGljMark::gmZbCl}), {}, 1, false},
        {"unmarked row in a bid", fwkTb, 0, {}, {}, 0, true},
        {"water-works bid, kind 1", fwkTb, kSlQdGf, Marks({TGljMark::gmZbCl}), {}, 1, true},
        {"water-works bid, kind 2", fwkTb, kSlQdGf, Marks({TGljMark::gmZbCl}), {}, 2, false},
        {"water-works bid, tender machine", fwkTb, kSlQdGf, Marks({TGljMark::gmZbJx}), {}, 0, false},
        // Outside water-works files a tender machine is not marked, so it goes by gmZbJx.
        {"bid, tender machine", fwkTb, 0, Marks({TGljMark::gmZbJx}), {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a new project, so checks registered for one case do not reach the
        // next.
        Make({.WorkKind = c.workKind, .QdGf = c.qdGf});
        TSFRowItem* qd = b->Qd(b->DwGc(b->DxGc(u"单项"_s), u"土建"_s), u"010101001001"_s);
        Res(u"C1"_s, 2, c.marks, c.bj);
        b->Set(b->FindGlj(u"C1"_s), {{F().Glj.ZbClKind, c.zbClKind}});
        TSFRowItem* hz = Hz(qd, 2, u"C1"_s);
        EXPECT_EQ(CanEditGljHzDj(*fd, hz), c.allowed);
        // A refused case would stay refused whatever checks are added, so the checks are tried on
        // allowed cases only.
        if (c.allowed) {
            // A registered check asked about the typed price may still refuse.
            fd->DataEditCheckContainer()->ContainerAdd(std::make_shared<TRefuseFieldCheck>(u"Bh"_s));
            // The check on Bh has no say here, since the question put to the container concerns
            // SrDj.
            EXPECT_TRUE(CanEditGljHzDj(*fd, hz));
            fd->DataEditCheckContainer()->ContainerAdd(std::make_shared<TRefuseFieldCheck>(u"SrDj"_s));
            EXPECT_FALSE(CanEditGljHzDj(*fd, hz));
        }
    }
    EXPECT_FALSE(CanEditGljHzDj(*fd, nullptr));
}

// ---- summary lists and bills

TEST_F(ResourceTest, SummaryVisibilityAndTenderMaterialTotals)
{
    Make();
    TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* qd = b->Qd(dw, u"010101001001"_s);
    // Going by the expected sum, gmZyCl is the mark that brings a row into SumZbClHj: C1 and C3
    // have it, C2 has gmZbCl alone. J1 has it too but lies in the machine category.
    Res(u"C1"_s, 2, Marks({TGljMark::gmZyCl}));
    Res(u"C2"_s, 2, Marks({TGljMark::gmZbCl}));
    Res(u"C3"_s, 2, Marks({TGljMark::gmZyCl, TGljMark::gmZbCl}));
    Res(u"J1"_s, 3, Marks({TGljMark::gmZyCl}));
    const auto& h = F().GljHz;
    Hz(qd, 2, u"C1"_s, {{h.Hj, 10.5}});
    Hz(qd, 2, u"C2"_s, {{h.Hj, 100.0}});
    Hz(qd, 2, u"C3"_s, {{h.Hj, 2.25}});
    Hz(qd, 3, u"J1"_s, {{h.Hj, 1000.0}});
    TSFRowItem* list = qd->QueryAggObj(F().Qd.GljHz);
    // 10.5 from C1 plus 2.25 from C3. Counting C2 would add 100 and counting J1 would add 1000, so
    // a wrong row shows at once in the total.
    EXPECT_DOUBLE_EQ(SumZbClHj(*fd, list), 12.75);
    EXPECT_EQ(SumZbClHj(*fd, dw->QueryAggObj(F().DwGc.GljHz)), 0); // no list
    // Creates the summary list with a machine category alone, which separates a missing material
    // category from the missing list tested above.
    Lb(dw, 3);
    EXPECT_EQ(SumZbClHj(*fd, dw->QueryAggObj(F().DwGc.GljHz)), 0); // no material category
    EXPECT_TRUE(IsQdWithZbCl(*fd, qd));
    EXPECT_FALSE(IsQdWithZbCl(*fd, b->Qd(dw, u"010101001002"_s)));

    // Visibility by amounts or by references.
    TSFRowItem* none = Hz(qd, 1, u"R1"_s);
    EXPECT_FALSE(IsGljHzVisible(*fd, none, false));
    EXPECT_FALSE(IsGljHzVisible(*fd, none, true));
    // One amount is set at a time, so each must be enough by itself. The value is negative because
    // any amount other than zero counts, not just a positive one.
    for (TSFRowField* amount : {h.Sl, h.Hj, h.Jgl}) {
        TSFRowItem* row = Hz(qd, 1, u"R"_s + amount->FieldName(), {{amount, -0.5}});
        EXPECT_TRUE(IsGljHzVisible(*fd, row, false)) << amount->FieldName().toStdString();
        // The Visible field has the last word: a row with an amount is still hidden when it is
        // false.
        visible[row] = false;
        EXPECT_FALSE(IsGljHzVisible(*fd, row, false)) << amount->FieldName().toStdString();
    }
    TSFRowItem* referred = Hz(qd, 1, u"R9"_s);
    // The analysed resource finds the summary row of R9 through the key of its bill, which makes
    // it a reference without giving the row any amount.
    b->Add(b->De(qd, u"1-1"_s), ClassId::FxGlj, {{F().FxGlj.Bh, u"R9"_s}});
    EXPECT_TRUE(IsGljHzVisible(*fd, referred, true));
    // In amount mode the reference does not help, because the row has no quantity or total.
    EXPECT_FALSE(IsGljHzVisible(*fd, referred, false));
    visible[referred] = false;
    EXPECT_FALSE(IsGljHzVisible(*fd, referred, true));
    EXPECT_FALSE(IsGljHzVisible(*fd, nullptr, false));
}

// A bill needs a Guid to count at all: the third bill has a tender material but no Guid and fails
// both tests. The ZgXm flag moves a bill out of IsGlQdWithZbCl but keeps it in IsGlQdZgXm.
TEST_F(ResourceTest, RoadWorksBillsWithTenderMaterials)
{
    Make({.JjGf = jgk18GlQd});
    TSFRowItem* dw = b->DwGc(b->DxGc(u"单项"_s), u"路基"_s);
    Res(u"C1"_s, 2, Marks({TGljMark::gmZbCl}));
    TSFRowItem* withZbCl = b->Set(b->Qd(dw, u"203-1"_s), {{F().Qd.Guid, u"{1}"_s}});
    Hz(withZbCl, 2, u"C1"_s);
    TSFRowItem* de = b->De(withZbCl, u"1-1"_s);
    TSFRowItem* zgXm = b->Set(b->Qd(dw, u"203-2"_s), {{F().Qd.Guid, u"{2}"_s}, {F().Qd.ZgXm, true}});
    TSFRowItem* noGuid = b->Qd(dw, u"203-3"_s);
    Hz(noGuid, 2, u"C1"_s);
    EXPECT_TRUE(IsGlQdWithZbCl(*fd, withZbCl));
    EXPECT_TRUE(IsGlQdWithZbCl(*fd, de)); // the nearest bill
    EXPECT_FALSE(IsGlQdWithZbCl(*fd, zgXm));
    EXPECT_TRUE(IsGlQdZgXm(*fd, zgXm));
    // The bill above this norm has no ZgXm flag; its tender material is enough for IsGlQdZgXm.
    EXPECT_TRUE(IsGlQdZgXm(*fd, de));
    EXPECT_FALSE(IsGlQdWithZbCl(*fd, noGuid));
    EXPECT_FALSE(IsGlQdZgXm(*fd, noGuid));
    // A unit has no bill at or above it, so there is nothing to judge.
    EXPECT_FALSE(IsGlQdZgXm(*fd, dw));

    Make({.JjGf = jgk13Qd});
    // The bill has a Guid and a tender material as before, so the different JjGf is what turns the
    // answer to false.
    TSFRowItem* qd = b->Set(b->Qd(b->DwGc(b->DxGc(u"单项"_s), u"土建"_s), u"1"_s), {{F().Qd.Guid, u"{1}"_s}});
    Res(u"C1"_s, 2, Marks({TGljMark::gmZbCl}));
    Hz(qd, 2, u"C1"_s);
    EXPECT_FALSE(IsGlQdWithZbCl(*fd, qd)); // not a road-works bill file
}

TEST_F(ResourceTest, SameTenderMaterialsAcrossTwoProjects)
{
    // Keeps the project together with its bill, because the bill pointer is valid only while the
    // handler that owns the row lives.
    struct Side {
        std::unique_ptr<TFileDataHandler> fd;
        TSFRowItem* qd = nullptr;
    };
    // Builds a bill in a new project with tender materials (Mc, Gg) in the material and
    // machine categories, one untendered material in between.
    auto build = [this](int qdGf, bool zgXm, const QStringList& mats, const QStringList& machines) {
        Make({.QdGf = qdGf});
        TSFRowItem* qd = b->Set(
            b->Qd(b->DwGc(b->DxGc(u"单项"_s), u"土建"_s), u"010101001001"_s), {{F().Qd.ZgXm, zgXm}});
        int n = 0;
        auto add = [&](int kind, const QString& mcGg, TGljMarks marks) {
            const QString bh = QStringLiteral("B%1").arg(++n);
            // The text holds name and specification, so 钢筋|10 gives Mc 钢筋 and Gg 10. A missing
            // second part would become an empty string.
            const QStringList parts = mcGg.split(u'|');
            TSFRowItem* glj = Res(bh, kind, marks);
            b->Set(glj, {{F().Glj.Mc, parts.value(0)}, {F().Glj.Gg, parts.value(1)}, {F().Glj.Dw, u"t"_s}});
            Hz(qd, kind, bh);
        };
        for (const QString& m : mats) {
            add(2, m, Marks({TGljMark::gmZbCl}));
            // The unmarked row follows each tender material, so a comparison by position must skip
            // such rows to come out right.
            add(2, u"其他|x"_s, {});
        }
        for (const QString& m : machines)
            add(3, m, Marks({TGljMark::gmZbCl}));
        // Moving the handler out leaves fd empty until the next Make. The rows keep their
        // addresses, so qd stays valid inside the returned Side.
        Side side{std::move(fd), qd};
        // The builder worked on the project that has just been handed over, so it is dropped with
        // it.
        b.reset();
        return side;
    };
    Side a = build(0, false, {u"钢筋|10"_s, u"水泥|P42.5"_s}, {u"泵|1"_s});
    Side same = build(0, false, {u"钢筋|10"_s, u"水泥|P42.5"_s}, {u"泵|2"_s});
    Side order = build(0, false, {u"水泥|P42.5"_s, u"钢筋|10"_s}, {});
    Side fewer = build(0, false, {u"钢筋|10"_s}, {});
    Side gg = build(0, false, {u"钢筋|10"_s, u"水泥|P32.5"_s}, {});
    Side provisional = build(0, true, {u"钢筋|10"_s, u"水泥|P42.5"_s}, {});
    EXPECT_TRUE(IsSameZbClOfQd(*a.fd, a.qd, *same.fd, same.qd)); // machines compared only in water works
    // The same two materials in reverse order are not the same list: the comparison goes by
    // position.
    EXPECT_FALSE(IsSameZbClOfQd(*a.fd, a.qd, *order.fd, order.qd));
    EXPECT_FALSE(IsSameZbClOfQd(*a.fd, a.qd, *fewer.fd, fewer.qd));
    EXPECT_FALSE(IsSameZbClOfQd(*a.fd, a.qd, *gg.fd, gg.qd));
    // The materials agree with those of a; the ZgXm flag on one bill is what makes the two differ.
    EXPECT_FALSE(IsSameZbClOfQd(*a.fd, a.qd, *provisional.fd, provisional.qd));
    // The short form compares two bills of one project, and a bill always equals itself.
    EXPECT_TRUE(IsSameZbClOfQd(*a.fd, a.qd, a.qd));
    EXPECT_FALSE(IsSameZbClOfQd(*a.fd, a.qd, *a.fd, nullptr));

    Side slA = build(kSlQdGf, false, {u"钢筋|10"_s}, {u"泵|1"_s});
    Side slB = build(kSlQdGf, false, {u"钢筋|10"_s}, {u"泵|2"_s});
    Side slC = build(kSlQdGf, false, {u"钢筋|10"_s}, {u"泵|1"_s});
    // The same pump difference, 1 against 2, that was ignored above with QdGf 0 decides the result
    // here.
    EXPECT_FALSE(IsSameZbClOfQd(*slA.fd, slA.qd, *slB.fd, slB.qd));
    EXPECT_TRUE(IsSameZbClOfQd(*slA.fd, slA.qd, *slC.fd, slC.qd));
}

// ---- references between summary rows, analysed resources and resources

struct ReferTree {
    // Pointers to the rows of the tree that BuildReferTree makes; the project owns the rows.
    // References run upwards from fx1 and fx2 through qdHz1 and qdHz2 to dwHz and then dxHz.
    TSFRowItem* dx = nullptr;
    TSFRowItem* dw = nullptr;
    TSFRowItem* qd1 = nullptr;
    TSFRowItem* qd2 = nullptr;
    TSFRowItem* fx1 = nullptr;
    TSFRowItem* fx2 = nullptr;
    TSFRowItem* dxHz = nullptr;
    TSFRowItem* dwHz = nullptr;
    TSFRowItem* qdHz1 = nullptr;
    TSFRowItem* qdHz2 = nullptr;
};

// Adds a ready-made chain of references to the resource fixture. A test calls BuildReferTree
// before it uses t, and a later Make would leave those pointers without their rows.
struct ResourceReferTest : ResourceTest {
    ReferTree t;

    // A single project over a unit with two bills using the material C1; each level's summary
    // row of C1 is referred to by the level below.
    void BuildReferTree(const TPricingGroupValues& values = {})
    {
        Make(values);
        Res(u"C1"_s, 2, Marks({TGljMark::gmZbCl}));
        t.dx = b->DxGc(u"单项"_s);
        t.dw = b->DwGc(t.dx, u"土建"_s, {.Kind = 1});
        // The summary rows are made from the top level down, so the row referred to is there
        // before the rows that refer to it.
        t.dxHz = Hz(t.dx, 2, u"C1"_s);
        t.dwHz = Hz(t.dw, 2, u"C1"_s);
        t.qd1 = b->Qd(t.dw, u"010101001001"_s);
        t.qd2 = b->Qd(t.dw, u"010101001002"_s);
        t.qdHz1 = Hz(t.qd1, 2, u"C1"_s);
        t.qdHz2 = Hz(t.qd2, 2, u"C1"_s);
        // Source codes are normally worked out by the summary. They are filled in by hand because
        // IsTbZbClRow rejects a bill's summary row without them.
        lyBh[t.qdHz1] = u"010101001001"_s;
        lyBh[t.qdHz2] = u"010101001002"_s;
        t.fx1 = b->FxGlj(b->De(t.qd1, u"1-1"_s), u"C1"_s);
        t.fx2 = b->FxGlj(b->De(t.qd2, u"1-1"_s), u"C1"_s);
    }
    // Returns direct references only: for dxHz that is the unit's summary row, not the rows of the
    // bills further down.
    std::vector<TSFRowItem*> Referrers(TSFRowItem* row) { return fd->sdFile().GetReferList(row->GetKey()); }
};

// Checks the key wiring on its own, so that a break in it shows here and not just as odd results
// in the tests that follow references.
TEST_F(ResourceReferTest, TheTreeIsWiredAsTheSummaryWiresIt)
{
    BuildReferTree();
    EXPECT_EQ(Referrers(t.qdHz1), std::vector<TSFRowItem*>{t.fx1});
    EXPECT_EQ(Referrers(t.dwHz).size(), 2u);
    EXPECT_EQ(Referrers(t.dxHz), std::vector<TSFRowItem*>{t.dwHz});
}

TEST_F(ResourceReferTest, BillsThatUseASummaryRow)
{
    BuildReferTree();
    TSFRowItems qdRows;
    TSFRowItems qdHzRows;
    // The search starts two levels above the bills and follows the references down, dxHz to dwHz
    // to both bill rows. It returns the bills in one list and their summary rows in the other.
    GetGljHzLyQdRows(*fd, t.dxHz, &qdHzRows, qdRows);
    ASSERT_EQ(qdRows.Count(), 2);
    EXPECT_TRUE(qdRows.Contains(t.qd1));
    EXPECT_TRUE(qdRows.Contains(t.qd2));
    EXPECT_TRUE(qdHzRows.Contains(t.qdHz1));
    EXPECT_TRUE(qdHzRows.Contains(t.qdHz2));

    TSFRowItems fromUnit;
    // The list of summary rows is optional; null means the caller wants the bills alone.
    GetGljHzLyQdRows(*fd, t.dwHz, nullptr, fromUnit);
    EXPECT_EQ(fromUnit.Count(), 2);
    TSFRowItems fromBill;
    GetGljHzLyQdRows(*fd, t.qdHz1, nullptr, fromBill); // only analysed resources refer to it
    EXPECT_EQ(fromBill.Count(), 0);
    GetGljHzLyQdRows(*fd, nullptr, nullptr, fromBill);
    EXPECT_EQ(fromBill.Count(), 0);
}

TEST_F(ResourceReferTest, BidSideTenderMaterials)
{
    BuildReferTree({.WorkKind = fwkTb});
    EXPECT_TRUE(IsTbZbClRow(*fd, t.qdHz1, false));
    EXPECT_TRUE(IsTbZbClRow(*fd, t.dwHz, false)); // both bills count
    // The rows of the unit and the single project have no source codes of their own here; they
    // pass because the bill rows below them do.
    EXPECT_TRUE(IsTbZbClRow(*fd, t.dxHz, false));
    // Strict: priced and fully answered.
    EXPECT_FALSE(IsTbZbClRow(*fd, t.qdHz1, true));
    // The second bill's row is left out on purpose, so that the strict test of the unit's row can
    // still fail further down.
    answered.insert(t.qdHz1);
    EXPECT_TRUE(IsTbZbClRow(*fd, t.qdHz1, true));
    // With ZbClKind 1 the strict test also wants a price on the resource. It fails until Dj is set
    // to 5.
    b->Set(b->FindGlj(u"C1"_s), {{F().Glj.ZbClKind, 1}});
    EXPECT_FALSE(IsTbZbClRow(*fd, t.qdHz1, true)); // kind 1 without a price
    b->Set(b->FindGlj(u"C1"_s), {{F().Glj.Dj, 5.0}});
    EXPECT_TRUE(IsTbZbClRow(*fd, t.qdHz1, true));
    EXPECT_FALSE(IsTbZbClRow(*fd, t.dwHz, true)); // the second bill is not fully answered
    // A bill row without source codes does not count, nor do the rows above it.
    lyBh.erase(t.qdHz2);
    // The row still has its mark and its analysed resource, so the missing source code alone
    // rejects it, and with it the unit's row.
    EXPECT_FALSE(IsTbZbClRow(*fd, t.qdHz2, false));
    EXPECT_FALSE(IsTbZbClRow(*fd, t.dwHz, false));
    // Nothing refers to it.
    Res(u"C9"_s, 2, Marks({TGljMark::gmZbCl}));
    TSFRowItem* unreferred = Hz(t.qd1, 2, u"C9"_s);
    // With mark and source code in place, the lack of any analysed resource is the one condition
    // left to fail.
    lyBh[unreferred] = u"x"_s;
    EXPECT_FALSE(IsTbZbClRow(*fd, unreferred, false));
    EXPECT_FALSE(IsTbZbClRow(*fd, Hz(t.dw, 2, u"C9"_s), false));
    EXPECT_FALSE(IsTbZbClRow(*fd, nullptr, false));
}

TEST_F(ResourceReferTest, BidSideTenderMachinesNeedASelectedAnalysis)
{
    Make({.WorkKind = fwkTb});
    Res(u"J1"_s, 3, Marks({TGljMark::gmZbJx}));
    TSFRowItem* qd = b->Qd(b->DwGc(b->DxGc(u"单项"_s), u"土建"_s), u"010101001001"_s);
    TSFRowItem* hz = Hz(qd, 3, u"J1"_s);
    // The usual strict condition is met from the start, so the failures below come from the
    // machine analysis alone.
    answered.insert(hz);
    lyBh[hz] = u"1"_s;
    TSFRowItem* fx = b->FxGlj(b->De(qd, u"1-1"_s), u"J1"_s);
    EXPECT_FALSE(HasJxFx(*fd, fx));
    // With false as the last argument the call just looks and returns null when there is no
    // analysis; true creates one.
    EXPECT_EQ(GetJxFxOfRow(*fd, hz, false), nullptr);
    EXPECT_FALSE(IsTbZbClRow(*fd, hz, true));
    TSFRowItem* jxFx = GetJxFxOfRow(*fd, fx, true);
    ASSERT_NE(jxFx, nullptr);
    EXPECT_EQ(GetJxFxOfRow(*fd, hz, false), jxFx); // the same resource behind both rows
    EXPECT_EQ(GetJxFxOfRow(*fd, b->FindGlj(u"J1"_s), false), jxFx);
    // An analysis that exists is not enough. The row passes once one of its kinds is marked as
    // Selected.
    EXPECT_FALSE(IsTbZbClRow(*fd, hz, true));
    b->Set(jxFx, {{F().JxFxKind.Selected, true}});
    EXPECT_TRUE(HasJxFx(*fd, hz));
    EXPECT_TRUE(IsTbZbClRow(*fd, hz, true));
    // A bill has no resource behind it, so even a call that may create an analysis returns null.
    EXPECT_EQ(GetJxFxOfRow(*fd, qd, true), nullptr);
    EXPECT_EQ(GetJxFxOfRow(*fd, nullptr, true), nullptr);
}

TEST_F(ResourceReferTest, OtherAnalysedResourcesOfTheSameResource)
{
    BuildReferTree();
    EXPECT_TRUE(HasOtherFxGljRef(*fd, t.fx1)); // fx2, through the summary rows
    Res(u"C5"_s, 2);
    // C5 has no summary rows, so a second use of it can be found only through the resource itself.
    // This covers the path that the first check does not.
    TSFRowItem* alone = b->FxGlj(b->De(t.qd1, u"1-2"_s), u"C5"_s);
    EXPECT_FALSE(HasOtherFxGljRef(*fd, alone));
    TSFRowItem* twin = b->FxGlj(b->De(t.qd1, u"1-3"_s), u"C5"_s);
    EXPECT_TRUE(HasOtherFxGljRef(*fd, alone)); // directly
    EXPECT_TRUE(HasOtherFxGljRef(*fd, twin));
    // A summary row is not an analysed resource, so the answer is false although C1 is used twice.
    EXPECT_FALSE(HasOtherFxGljRef(*fd, t.qdHz1));
    EXPECT_FALSE(HasOtherFxGljRef(*fd, nullptr));
}

// A resource is removed when it lies below another one, has no children and is not referred to.
// The list holds one code that meets this and several that each break a condition.
TEST_F(ResourceReferTest, UnusedResourcesBelowAResourceAreRemoved)
{
    BuildReferTree();
    TSFRowItem* parent = Res(u"P1"_s, 3);
    const auto& g = F().Glj;
    TSFRowItem* unused = b->Add(parent, ClassId::Glj, {{g.Bh, u"P1-1"_s}});
    TSFRowItem* used = b->Add(parent, ClassId::Glj, {{g.Bh, u"P1-2"_s}});
    TSFRowItem* withChild = b->Add(parent, ClassId::Glj, {{g.Bh, u"P1-3"_s}});
    // The child keeps P1-3 in place even though no analysed resource uses it.
    b->Add(withChild, ClassId::Glj, {{g.Bh, u"P1-3-1"_s}});
    b->Add(b->De(t.qd1, u"1-9"_s), ClassId::FxGlj, {{F().FxGlj.Bh, u"P1-2"_s}});
    ASSERT_EQ(unused->SFParent(), parent);
    const int before = parent->Count();
    // Just P1-1 goes. P1-2 is used, P1-3 has a child, P1 and C1 are top-level, and the unknown and
    // empty codes are passed over, so the count is 1.
    EXPECT_EQ(RemoveUnusedGlj(*fd, {u"P1-1"_s, u"P1-2"_s, u"P1-3"_s, u"P1"_s, u"C1"_s, u"none"_s, QString()}), 1);
    EXPECT_EQ(parent->Count(), before - 1);
    EXPECT_EQ(b->FindGlj(u"P1"_s), parent); // top-level resources stay
    EXPECT_EQ(used->SFParent(), parent);
    // The row must also be gone from the lookup by key, not just from its parent.
    EXPECT_EQ(fd->sdFile().FindObject(u"P1-1"_s, true), nullptr);
}

// ---- prices

struct PriceCase {
    const char* what;
    int calcDigit; // 2 mode 0, 3 mode 1, 0 precision control off
    bool trunc;
    bool marked;
    bool qtHy;
    int kind;
    int zbDigit; // the group's ZbGljDjDigit option; 0 none
    double expected;
};

TEST_F(ResourceTest, ResourcePriceFromItsBasePrice)
{
    // Base 100, amortisation 1, float 10 %, conversion 5 %: 100 / 1.05 = 95.238095...,
    // 100 * 1.1 / 1.05 = 104.7619047...
    const double unrounded = 110.0 / 1.05;
    // Mode 1 cuts the base to 95.238 first, and 95.238 * 1.1 = 104.7618 rounds to 104.762. The
    // marked case with option 4 expects 104.7619, which that shortened base could not give.
    // Without the option, marked rows fall back to 2 decimals.
    const PriceCase cases[] = {
        {"mode 0", 2, true, false, false, 2, 0, 104.76},
        {"mode 1: base rounded to 3 first", 3, true, false, false, 2, 0, 104.762},
        {"mode 1 marked, option 4", 3, true, true, false, 2, 4, 104.7619},
        {"mode 1 marked, no option", 3, true, true, false, 2, 0, 104.76},
        {"mode 0 marked ignores the option", 2, true, true, false, 2, 4, 104.76},
        {"mode 1 other industry, main material", 3, true, false, true, 4, 0, 104.76},
        {"mode 1 other industry, material", 3, true, false, true, 2, 0, 104.762},
        {"mode 0 untruncated", 2, false, true, false, 2, 4, unrounded},
        {"mode 1 untruncated", 3, false, false, true, 4, 0, unrounded},
        {"no precision control untruncated", 0, false, false, false, 2, 0, unrounded},
    };
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A calcDigit of 0 turns precision control off; the digit setting still needs some value
        // and gets 4.
        Make({.PrecControl = c.calcDigit != 0, .TruncGljDjDigit = c.calcDigit ? c.calcDigit : 4, .IsQtHy = c.qtHy});
        b->Group({{F().QtGc.TruncGljDj, c.trunc}});
        // Without an entry in the option list the default applies, which is a case of its own, so
        // 0 adds nothing.
        if (c.zbDigit)
            b->AddTo(b->QtGc(), F().QtGc.GBQOption, ClassId::NumDict,
                {{F().NumDict.Key, u"ZbGljDjDigit"_s}, {F().NumDict.Value, double(c.zbDigit)}});
        TSFRowItem* glj = Res(u"C1"_s, c.kind, c.marked ? Marks({TGljMark::gmZbCl}) : TGljMarks());
        // The price is base * TxZlXs * (1 + Fdl / 100) / (1 + Zsl / 100), here 100 * 1 * 1.1 /
        // 1.05.
        b->Set(glj, {{F().Glj.TxZlXs, 1.0}, {F().Glj.Fdl, 10.0}, {F().Glj.Zsl, 5.0}});
        const double price = CalcGljJg(*fd, glj, 100);
        // A truncated price must equal its decimal value, while an unrounded one may differ in the
        // last bits with the order of the operations.
        if (c.trunc)
            EXPECT_DOUBLE_EQ(price, c.expected);
        else
            EXPECT_NEAR(price, c.expected, 1e-12);
    }
}

TEST_F(ResourceTest, ResourcePriceEdges)
{
    for (int digit : {2, 3}) {
        Make({.PrecControl = true, .TruncGljDjDigit = digit});
        b->Group({{F().QtGc.TruncGljDj, true}});
        TSFRowItem* glj = Res(u"C1"_s, 2);
        const auto& g = F().Glj;
        // A conversion of -100 makes the divisor 1 + Zsl / 100 zero. The price must then be 0 for
        // every base, not infinity or NaN.
        b->Set(glj, {{g.TxZlXs, 1.0}, {g.Fdl, 0.0}, {g.Zsl, -100.0}});
        for (double base : {0.0, 1.0, -5.0, 1e300})
            EXPECT_EQ(CalcGljJg(*fd, glj, base), 0) << digit << " " << base;
        // A float of -100 brings the factor 1 + Fdl / 100 to 0, so the price is 0 without any
        // special division.
        b->Set(glj, {{g.TxZlXs, 0.6}, {g.Fdl, -100.0}, {g.Zsl, 0.0}});
        EXPECT_EQ(CalcGljJg(*fd, glj, 80), 0);
        b->Set(glj, {{g.TxZlXs, 1e300}, {g.Fdl, 0.0}});
        EXPECT_EQ(CalcGljJg(*fd, glj, 1e300), 0) << "an overflow stores no infinity";
        b->Set(glj, {{g.TxZlXs, 0.5}, {g.Zsl, 0.0}});
        // The exact result is -6.1725. At 3 decimals it becomes -6.173, so a half is rounded away
        // from zero for negative prices too.
        EXPECT_DOUBLE_EQ(CalcGljJg(*fd, glj, -12.345), digit == 2 ? -6.17 : -6.173);
        EXPECT_EQ(CalcGljJg(*fd, nullptr, 10), 0);
    }
    Make();
    EXPECT_EQ(GetZbGljDjDigit(*fd), 2);
    // An entry under another key must not be taken for the digit option, so the default of 2
    // stays.
    b->AddTo(b->QtGc(), F().QtGc.GBQOption, ClassId::NumDict, {{F().NumDict.Key, u"Other"_s}, {F().NumDict.Value, 5.0}});
    EXPECT_EQ(GetZbGljDjDigit(*fd), 2);
    b->AddTo(b->QtGc(), F().QtGc.GBQOption, ClassId::NumDict,
        {{F().NumDict.Key, u"ZbGljDjDigit"_s}, {F().NumDict.Value, 3.0}});
    EXPECT_EQ(GetZbGljDjDigit(*fd), 3);
}

// One search for a base price: text is the price as typed, d the price to be reproduced, and a, b
// and c the amortisation, conversion rate and float rate. The estimate is d * (1 + b / 100) / (a *
// (1 + c / 100)).
struct FitCase {
    const char* what;
    int calcDigit;
    QString text;
    double a, b, c, d;
    double expected;
};

TEST_F(ResourceTest, BasePriceThatReproducesAPrice)
{
    // In the amortisation case the estimate 6.6 becomes 7 without decimals, and 7 * 0.5 = 3.5
    // misses 3.3; at one decimal 6.6 * 0.5 gives 3.3 back. When no tried rounding fits, the
    // estimate itself is returned.
    const FitCase cases[] = {
        // 12.35 / 1.05 = 11.7619...: 11.76 * 1.05 = 12.348 rounds to 12.35 in mode 0.
        {"mode 0, two decimals", 2, u"11.76"_s, 1, 0, 5, 12.35, 11.76},
        // Mode 1 compares at 3 decimals: 11.762 * 1.05 = 12.3501.
        {"mode 1, three decimals", 3, u"11.76"_s, 1, 0, 5, 12.35, 11.762},
        // Conversion rate: 10 * 1.05 = 10.5 and back exactly.
        {"conversion rate", 2, u"10"_s, 1, 5, 0, 10, 10.5},
        // Amortisation 0.5: 3.3 / 0.5 = 6.6, reproduced at 1 decimal.
        {"amortisation", 2, u"6"_s, 0.5, 0, 0, 3.3, 6.6},
        {"zero price", 2, u"3.14"_s, 1, 5, 5, 0, 0},
        // 2.25 at 0 and 1 decimals gives 2 and 2.3: no match, the estimate.
        {"no match, the estimate", 2, u"2"_s, 1, 0, 0, 2.25, 2.25},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Make({.PrecControl = true, .TruncGljDjDigit = c.calcDigit});
        EXPECT_DOUBLE_EQ(FindFitDj(*fd, c.text, c.a, c.b, c.c, c.d), c.expected);
    }
    // Without precision control only the exact test applies: the first rounding that gives
    // the price back within the tolerance.
    Make();
    // Here 11.76 is not good enough: 11.76 * 1.05 = 12.348, and without rounding that is not
    // 12.35. The search has to go on to more decimals.
    const double fit = FindFitDj(*fd, u"11.76"_s, 1, 0, 5, 12.35);
    EXPECT_TRUE(SameValue(fit * 1.05, 12.35)) << fit;
    EXPECT_NE(fit, 11.76);
    // Float rate -100 doubles the estimate and never divides by zero.
    const double doubled = FindFitDj(*fd, u"1"_s, 1, 0, -100, 4);
    // Only finiteness is required at this point; the test does not fix the value itself.
    EXPECT_TRUE(std::isfinite(doubled));
    EXPECT_EQ(FindFitDj(*fd, u"1"_s, 1, -100, 0, 4), 0); // conversion -100: estimate 0
}

} // namespace
