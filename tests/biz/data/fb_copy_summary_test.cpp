// The resource summaries of copied bills and divisions: the copy's summary holds the rows its
// copied lines refer to, at every level above them; a project with the newer tender-material
// handling also carries the source's tender materials (onto the unit project for a division,
// onto the bill for a bill), and one without it keeps only what something refers to.
#include "fb_test_fixture.h"
#include "uGljHzDataImp.h"
#include "uPricingProjectBuilder_Resources.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace fb_copy_summary {

// A project that works with the newer tender-material handling.
class TNewZbClHandler final : public TFileDataHandler {
public:
    using TFileDataHandler::TFileDataHandler;
    bool SupportNewZbCl() override { return true; }
};

// The project's summary object, recording what a division's summary holds when it is cleaned up.
class TRecordingGljHzImp final : public TGljHzDataImp {
public:
    using TGljHzDataImp::TGljHzDataImp;
    QList<QStringList> CleanedUp; // the codes of each division summary cleaned up, at the time
    void RemoveNoReferedItems(TSFRowItem* hzRootRow) override
    {
        if (hzRootRow && hzRootRow->SFParent() && hzRootRow->SFParent()->SFClassDef() == FFileData.Class(ClassId::Fb))
            CleanedUp << Codes(FFileData, hzRootRow);
        TGljHzDataImp::RemoveNoReferedItems(hzRootRow);
    }
    // The codes of the summary rows below a summary root, depth first, with a "*" for a row
    // nothing refers to.
    static QStringList Codes(TFileDataHandler& fd, TSFRowItem* root)
    {
        QStringList codes;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; row && i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() != fd.Class(ClassId::GljHz)) {
                    walk(child);
                    continue;
                }
                const bool referred = !fd.sdFile().GetReferList(child->GetKey()).empty();
                codes << child->GetPropAsString(fd.Fields().GljHz.Bh) + (referred ? QString() : u"*"_s);
            }
        };
        walk(root);
        return codes;
    }
};

struct CopiedSummaryTest : FbTest {
    CopiedSummaryTest()
    {
        registry.Register<TFileDataSlot::GljHz>(
            [](TFileDataHandler& fd) { return std::make_shared<TRecordingGljHzImp>(fd); });
    }
    std::unique_ptr<TFileDataHandler> Make(const QString& name, bool newZbCl)
    {
        std::unique_ptr<TFileDataHandler> fd = newZbCl
            ? std::unique_ptr<TFileDataHandler>(TFileDataHandler::InnCreate<TNewZbClHandler>(PathOf(name), host, false, &registry))
            : TFileDataHandler::InnCreate(PathOf(name), host, false, &registry);
        SetPricingGroup(*fd, {.JjGf = jgk13Qd});
        return fd;
    }
    static TRecordingGljHzImp& Summary(TFileDataHandler& fd) { return static_cast<TRecordingGljHzImp&>(*fd.GljHzImp()); }
    static QStringList Codes(TFileDataHandler& fd, TSFRowItem* owner)
    {
        return TRecordingGljHzImp::Codes(fd, owner->QueryAggObjByName(u"GljHz"_s));
    }
    static TSFRowItem* Unit(TPricingProjectBuilder& b)
    {
        return b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.QdKind = 1, .JfMs = 2});
    }

    // The source: a division "土方" with a bill whose norm uses the sand C002 and the cement
    // C004, and the tender material C001 (steel at 4,200) that the tender put on the bill and
    // no line answers yet. The summaries of the bill, the division and the unit are built.
    struct TSource {
        TSFRowItem* Dw;
        TSFRowItem* Fb;
        TSFRowItem* Qd;
    };
    TSource Source(TFileDataHandler& fd)
    {
        TPricingProjectBuilder b {fd};
        const auto& f = fd.Fields();
        TSFRowItem* dw = Unit(b);
        TSFRowItem* fb = b.Fb(dw, u"0101"_s, u"土方"_s);
        TSFRowItem* qd = b.Qd(fb, u"010101001001"_s, {.Mc = u"挖土方"_s, .Sl = 1});
        TSFRowItem* de = b.De(qd, u"1-1"_s, {.Kind = 1, .Sl = 1});
        AddResource(b, u"C001"_s,
            {{f.Glj.Kind, 2}, {f.Glj.Mc, u"钢筋"_s}, {f.Glj.Dw, u"t"_s}, {f.Glj.SrDj, 4200.0}, {f.Glj.GljMark, 1}});
        AddResource(b, u"C002"_s, {{f.Glj.Kind, 2}, {f.Glj.Mc, u"砂"_s}, {f.Glj.Dw, u"t"_s}});
        AddResource(b, u"C004"_s, {{f.Glj.Kind, 2}, {f.Glj.Mc, u"水泥"_s}, {f.Glj.Dw, u"t"_s}});
        IGljHzDataImp& hz = *fd.GljHzImp();
        for (const QString& bh : {u"C002"_s, u"C004"_s})
            EXPECT_TRUE(hz.AddToUpLevelHz(AddFxGljLine(b, de, bh, 2)));
        TSFRowItem* tender = hz.AddHzRow(fd.sdFile().FindObject(u"C001"_s, true), qd, nullptr);
        EXPECT_NE(tender, nullptr);
        EXPECT_TRUE(hz.AddToUpLevelHz(tender));
        EXPECT_EQ(Codes(fd, qd), (QStringList {u"C001*"_s, u"C002"_s, u"C004"_s}));
        EXPECT_EQ(Codes(fd, fb), (QStringList {u"C001"_s, u"C002"_s, u"C004"_s}));
        return {dw, fb, qd};
    }
};

// A copied bill's summary holds the rows its copied lines refer to (summary rows are never
// cloned with it), and the division above counts the copy's lines as well.
TEST_F(CopiedSummaryTest, ACopiedBillKeepsTheSummaryRowsItsLinesReferTo)
{
    struct Case {
        const char* name;
        bool otherProject;
        bool newZbCl;
        QStringList copy; // the copy's summary
    };
    const Case cases[] = {
        {"within the project", false, false, {u"C002"_s, u"C004"_s}},
        {"into another project", true, false, {u"C002"_s, u"C004"_s}},
        {"into another project, new tender materials", true, true, {u"C001*"_s, u"C002"_s, u"C004"_s}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Make(u"src%1.kys"_s.arg(n), false);
        auto other = c.otherProject ? Make(u"dst%1.kys"_s.arg(n), c.newZbCl) : nullptr;
        ++n;
        TFileDataHandler& dst = other ? *other : *src;
        const TSource s = Source(*src);
        TPricingProjectBuilder db {dst};
        TSFRowItem* fb = other ? db.Fb(Unit(db), u"0101"_s, u"土方"_s) : s.Fb;

        TSFRowItem* copy = dst.QdImp()->InsertAt(fb, s.Qd, true, -1, false, false);

        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->Count(), 1);
        EXPECT_EQ(copy->GetChildren(0)->Count(), 2); // the norm's two lines
        EXPECT_EQ(Codes(dst, copy), c.copy);
        // Each copied line finds its row in the copy's summary.
        for (int i = 0; i < copy->GetChildren(0)->Count(); ++i) {
            TSFRowItem* line = copy->GetChildren(0)->GetChildren(i);
            const QString key = line->GetLookupKey(dst.Fields().FxGlj.GljHz);
            TSFRowItem* row = dst.sdFile().FindObject(key, true);
            ASSERT_NE(row, nullptr) << key.toStdString();
            EXPECT_EQ(row->SFParent()->SFParent(), copy->QueryAggObj(dst.Fields().Qd.GljHz));
        }
        if (other) {
            EXPECT_EQ(Codes(dst, fb), (QStringList {u"C002"_s, u"C004"_s}));
        } else {
            // The division's rows are referred to by both bills' rows.
            TSFRowItem* sand = src->GljHzImp()->FindHzRow(fb->QueryAggObj(src->Fields().Fb.GljHz), u"C002"_s);
            ASSERT_NE(sand, nullptr);
            EXPECT_EQ(src->sdFile().GetReferList(sand->GetKey()).size(), 2u);
            EXPECT_EQ(Codes(*src, s.Qd), (QStringList {u"C001*"_s, u"C002"_s, u"C004"_s})); // the source keeps its own
        }
    }
}

// A division copied into a project with the newer tender-material handling carries the
// source's tender materials onto the unit project: the resource it binds keeps the tender mark,
// the name and the price, also when the division's contents are not copied. Without the newer
// handling the unit's summary holds only what the copied lines use.
TEST_F(CopiedSummaryTest, ACopiedDivisionCarriesItsTenderMaterialsOntoTheUnitProject)
{
    struct Case {
        const char* name;
        bool newZbCl;
        bool ignoreChild;
        QStringList unit, division;
    };
    const Case cases[] = {
        {"new tender materials", true, false, {u"C001*"_s, u"C002"_s, u"C004"_s}, {u"C002"_s, u"C004"_s}},
        {"new tender materials, division alone", true, true, {u"C001*"_s}, {}},
        {"older handling", false, false, {u"C002"_s, u"C004"_s}, {u"C002"_s, u"C004"_s}},
        {"older handling, division alone", false, true, {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Make(u"src%1.kys"_s.arg(n), false);
        auto dst = Make(u"dst%1.kys"_s.arg(n), c.newZbCl);
        ++n;
        const TSource s = Source(*src);
        TPricingProjectBuilder db {*dst};
        TSFRowItem* dw = Unit(db);

        TSFRowItem* copy = dst->FbImp()->InsertAt(db.FbFx(dw), s.Fb, true, -1, c.ignoreChild, false);

        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Count(), c.ignoreChild ? 0 : 1);
        EXPECT_EQ(Codes(*dst, dw), c.unit);
        EXPECT_EQ(Codes(*dst, copy), c.division);
        TSFRowItem* steel = dst->sdFile().FindObject(u"C001"_s, true);
        if (!c.newZbCl) {
            EXPECT_EQ(steel, nullptr);
            continue;
        }
        ASSERT_NE(steel, nullptr);
        const auto& g = dst->Fields().Glj;
        EXPECT_EQ(steel->GetPropAsInteger(g.GljMark) & 1, 1);
        EXPECT_EQ(steel->GetPropAsString(g.Mc), u"钢筋"_s);
        EXPECT_DOUBLE_EQ(steel->GetPropAsFloat(g.SrDj), 4200.0);
    }
}

// Outside the newer handling a copied division drops the summary rows nothing refers to. Its
// summary comes only from its copied contents (no summary row is cloned with it, and a row that
// loses its last referrer goes at once), so what shows is that the clean-up runs, once, after
// the contents are in, and not under the newer handling.
TEST_F(CopiedSummaryTest, TheOlderHandlingCleansUpTheDivisionsSummaryOnceItsContentsAreIn)
{
    for (const bool newZbCl : {false, true}) {
        SCOPED_TRACE(newZbCl);
        auto src = Make(newZbCl ? u"src1.kys"_s : u"src0.kys"_s, false);
        auto dst = Make(newZbCl ? u"dst1.kys"_s : u"dst0.kys"_s, newZbCl);
        const TSource s = Source(*src);
        TPricingProjectBuilder db {*dst};

        TSFRowItem* copy = dst->FbImp()->InsertAt(db.FbFx(Unit(db)), s.Fb, true, -1, false, false);

        ASSERT_NE(copy, nullptr);
        const QList<QStringList> expected = newZbCl ? QList<QStringList> {} : QList<QStringList> {{u"C002"_s, u"C004"_s}};
        EXPECT_EQ(Summary(*dst).CleanedUp, expected);
        EXPECT_EQ(Codes(*dst, copy), (QStringList {u"C002"_s, u"C004"_s}));
    }
}

// Divisions of norms (norm-mode files): the norms copied straight into the division link their
// lines to the division's summary and the unit's.
TEST_F(CopiedSummaryTest, NormsCopiedIntoADivisionLinkTheirLines)
{
    const TPricingGroupValues normMode {.JjGf = jgk16De, .WorkKind = fwkYs, .DeGf = int(jgk16De)};
    auto src = NewProject(u"src.kys"_s, normMode, &registry);
    auto dst = NewProject(u"dst.kys"_s, normMode, &registry);
    TPricingProjectBuilder sb {*src};
    TPricingProjectBuilder db {*dst};
    const auto& sf = src->Fields();
    TSFRowItem* from = sb.Fb(sb.DwGc(sb.DxGc(u"单项"_s), u"土建"_s), u"1"_s);
    TSFRowItem* de = sb.De(from, u"1-1"_s, {.Kind = 1, .Sl = 1});
    AddResource(sb, u"C002"_s, {{sf.Glj.Kind, 2}, {sf.Glj.Mc, u"砂"_s}});
    ASSERT_TRUE(src->GljHzImp()->AddToUpLevelHz(AddFxGljLine(sb, de, u"C002"_s, 2)));
    ASSERT_EQ(Codes(*src, from), QStringList {u"C002"_s});
    TSFRowItem* dw = db.DwGc(db.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* to = db.Fb(dw, u"1"_s);

    dst->FbImp()->CopyChildren(to, from, false);

    ASSERT_EQ(to->Count(), 1);
    EXPECT_EQ(Codes(*dst, to), QStringList {u"C002"_s});
    EXPECT_EQ(Codes(*dst, dw), QStringList {u"C002"_s});
}

} // namespace fb_copy_summary
