// The norm-name rule: the extension resource, the graded material and the adjusted mix ratio
// in the shown name, the saved name coming back, renames by post, reading and nested builds.
#include "file_datahandle_test_helpers.h"

#include "uPricingProjectBuilder.h"
#include "ubizClasses.h"
#include "ubizDeMc.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"

#include <QtCore/qsharedpointer.h>

namespace {

// The rule is driven directly here through TbizDeMc; the rename test is the one that registers it
// and hooks the posts. As registry is passed to the project by address, it has to be declared
// before fd.
struct BizDeMc : PricingProjectTest {
    // The norm object computes the library name (De.OrigMc) the rule reads.
    TFileDataImpRegistry registry = [] {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }();
    std::unique_ptr<TFileDataHandler> fd = NewProject(QStringLiteral("p.kys"), {}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1});
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("101")), QStringLiteral("010101001001"));

    // Needed by the direct calls too, since no rule may run on a project without extension data.
    BizDeMc() { EnsureBizExtData(fd.get()); }
    ~BizDeMc() override
    {
        ClearBizRegistry();
    }

    // Each call adds a new norm with the same code and library name below the one bill, so cases
    // in a loop do not share marks or saved names.
    TSFRowItem* Norm(int kind = 1)
    {
        return b.De(qd, QStringLiteral("5-1"), {.Kind = kind, .Mc = QStringLiteral("现浇混凝土")});
    }
    // An analysed resource whose file resource has the name, model and mark text.
    TSFRowItem* Resource(TSFRowItem* de, const QString& bh, const QString& mc, const QString& gg,
        const QString& bj = {}, double tzHl = 0)
    {
        // Two records are involved: the analysed resource below the norm and the file resource
        // found by its code. The code should be unique within a test, otherwise the second call
        // would overwrite the model and mark of the first.
        TSFRowItem* fx = b.FxGlj(de, bh, {.Kind = 2, .Mc = mc});
        b.Set(b.FindGlj(bh), {{fs.Glj.Gg, gg}, {fs.Glj.Bj, bj}});
        if (tzHl != 0)
            b.Set(fx, {{fs.FxGlj.TzHl, tzHl}});
        return fx;
    }
    TSFRowItem* McTz(TSFRowItem* de) { return de->QueryAggObj(fs.De.DeMcTz); }
    QString Mc(TSFRowItem* de) { return de->GetPropAsString(fs.De.Mc); }
    // A norm without the aggregate row reads as having an empty saved name.
    QString YsMc(TSFRowItem* de) { return McTz(de) ? McTz(de)->GetPropAsString(fs.DeMcTz.YsMc) : QString(); }
    bool Adjusted(TSFRowItem* de) { return ReadDeMarks(de).Contains(dmMcTz); }
    // Each pair is the original and the adjusted share, added in the order in which the name later
    // lists them.
    void Ratios(TSFRowItem* de, std::initializer_list<std::pair<double, double>> ratios)
    {
        for (auto [ys, tz] : ratios)
            b.AddTo(de, fs.De.HhlPhb, ClassId::HhlPhb, {{fs.HhlPhb.YsPhb, ys}, {fs.HhlPhb.TzPhb, tz}});
    }
};

} // namespace

TEST_F(BizDeMc, ExtensionResourceIsMatchedByItsCodesExceptInLandscapeNorms)
{
    struct Case {
        const char* field;
        int kind;
        const char* name;
    };
    const Case cases[] = {
        {"WqdClBh", 1, "现浇混凝土 商品混凝土 C30"},
        {"XyqBh", 1, "现浇混凝土 商品混凝土 C30"},
        {"OrigBh", 1, "现浇混凝土 商品混凝土 C30"},
        {"WqdClBh", int(dgkYl), "现浇混凝土"},
    };
    // Numbers the codes, because file resources are looked up by code across the whole project and
    // the cases would otherwise meet.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " kind " + std::to_string(c.kind));
        TSFRowItem* de = Norm(c.kind);
        // A second resource without a matching code; it must not appear in the name.
        Resource(de, QStringLiteral("C%1").arg(++n), QStringLiteral("水泥"), QStringLiteral("P.O42.5"));
        TSFRowItem* fx = Resource(de, QStringLiteral("K%1").arg(n), QStringLiteral("商品混凝土"), QStringLiteral("C30"));
        // OrigBh is looked up from the file's resource.
        const QString field = QString::fromUtf8(c.field);
        if (field == QStringLiteral("OrigBh"))
            b.Set(b.FindGlj(QStringLiteral("K%1").arg(n)), {{fs.Glj.OrigBh, QStringLiteral("WQD1")}});
        else
            b.Set(fx, {{fx->GetFieldByName(field), QStringLiteral("WQD1")}});
        // This code on the norm's aggregate is what gets compared with the codes of its resources.
        // The match adds the resource's name and model, so 现浇混凝土 becomes "现浇混凝土 商品混凝土 C30".
        b.Set(de->GetAggObj(fs.De.DeMcTz), {{fs.DeMcTz.FxKzMcBh, QStringLiteral("WQD1")}});

        const bool built = c.kind != int(dgkYl);
        EXPECT_EQ(TbizDeMc::UpdateMc(de), built);
        EXPECT_EQ(Mc(de), QString::fromUtf8(c.name));
        EXPECT_EQ(Adjusted(de), built);
        EXPECT_EQ(YsMc(de), built ? QStringLiteral("现浇混凝土") : QString());
        // The library name stays the same whether or not the shown name was built, so it can serve
        // as the base again.
        EXPECT_EQ(de->GetPropAsString(fs.De.OrigMc), QStringLiteral("现浇混凝土"));
    }
}

TEST_F(BizDeMc, GradedMaterialWithTheLargestContentIsShownOnlyWhenSwitchedOn)
{
    TSFRowItem* de = Norm();
    Resource(de, QStringLiteral("G1"), QStringLiteral("碎石"), QStringLiteral("5-20"), QStringLiteral("*"), 1.5);
    // G2 and G3 tie at 3.0 and the earlier one is shown. P1 has the largest content, 9.0, but
    // lacks the mark and is passed over.
    Resource(de, QStringLiteral("G2"), QStringLiteral("碎石"), QStringLiteral("5-40"), QStringLiteral("*"), 3.0);
    Resource(de, QStringLiteral("G3"), QStringLiteral("砂"), QStringLiteral("中砂"), QStringLiteral("*"), 3.0);
    Resource(de, QStringLiteral("P1"), QStringLiteral("水"), QString(), QString(), 9.0); // not graded

    // Switched off: the name stays the library name, yet counts as adjusted.
    EXPECT_TRUE(TbizDeMc::UpdateMc(de));
    EXPECT_EQ(Mc(de), QStringLiteral("现浇混凝土"));
    EXPECT_TRUE(Adjusted(de));
    EXPECT_EQ(YsMc(de), QStringLiteral("现浇混凝土"));

    // The switch is a field of the project root, so it applies to the file and not to a single
    // norm.
    b.Group({{fs.QtGc.JpClShowAtDeMc, true}});
    EXPECT_TRUE(TbizDeMc::UpdateMc(de));
    EXPECT_EQ(Mc(de), QStringLiteral("现浇混凝土 碎石 5-40"));
    EXPECT_EQ(de->GetPropAsString(fs.De.OrigMc), QStringLiteral("现浇混凝土"));
    EXPECT_TRUE(fd->BizStates().IsEmpty());
}

TEST_F(BizDeMc, AdjustedMixRatioIsNamedAndTheSavedNameComesBackWhenNothingIsLeft)
{
    TSFRowItem* de = Norm();
    // Just the middle share differs, 2 against 2.5, but the name then lists all adjusted shares:
    // 1:2.5:3.
    Ratios(de, {{1, 1}, {2, 2.5}, {3, 3}});
    EXPECT_TRUE(TbizDeMc::Adjust(de));
    EXPECT_EQ(Mc(de), QStringLiteral("现浇混凝土 【调整配合比为 1:2.5:3】"));
    EXPECT_TRUE(Adjusted(de));

    // The ratio set back: nothing to show, the saved name returns and the mark goes.
    TSFRowItem* phb = de->QueryAggObj(fs.De.HhlPhb)->GetChildren(1);
    b.Set(phb, {{fs.HhlPhb.TzPhb, 2.0}});
    EXPECT_FALSE(TbizDeMc::Adjust(de));
    EXPECT_EQ(Mc(de), QStringLiteral("现浇混凝土"));
    EXPECT_FALSE(Adjusted(de));

    // Removing a graded resource from the outermost norm rebuilds its name on its own.
    TSFRowItem* fx = Resource(de, QStringLiteral("G1"), QStringLiteral("碎石"), QStringLiteral("5-20"),
        QStringLiteral("*"), 2.0);
    b.Group({{fs.QtGc.JpClShowAtDeMc, true}});
    // Starting from the resource works as well: the name that changes is that of the norm above
    // it.
    EXPECT_TRUE(TbizDeMc::Adjust(fx));
    EXPECT_EQ(Mc(de), QStringLiteral("现浇混凝土 碎石 5-20"));
    // Keeps a reference to the row across its deletion, because the dispatcher below still has to
    // read it.
    TIntf<TSBaseRowItem> hold(fx);
    de->DeleteItem(fx->Index());
    // False means that no registered rule ran; the name of the norm is rebuilt all the same.
    EXPECT_FALSE(BizAfterRemoveChild(de, fx));
    EXPECT_EQ(Mc(de), QStringLiteral("现浇混凝土"));
    EXPECT_FALSE(Adjusted(de));
}

TEST_F(BizDeMc, RenameByPostBecomesTheSavedNameUnlessTheCodeChangedToo)
{
    RegisterBiz({.ID = BizID_DeMc, .ObjClass = TbizDeMc::ClassDesc(), .EditNotify = QStringLiteral("De=Mc,Bh")});
    // The constructor built the extension data while the registry was still empty. It is dropped
    // so that the listener tables are built anew with the registration above.
    fd->BizExtData.reset();
    EnsureBizExtData(fd.get());
    HookBizFieldsChanged(*fd);

    TSFRowItem* de = Norm();
    Ratios(de, {{1, 1}, {2, 2.5}});
    EXPECT_TRUE(TbizDeMc::Adjust(de));
    ASSERT_EQ(Mc(de), QStringLiteral("现浇混凝土 【调整配合比为 1:2.5】"));

    // The posted text becomes the saved name, and the rule then writes the shown name with the
    // ratio appended again.
    b.Set(de, {{fs.De.Mc, QStringLiteral("泵送混凝土")}});
    EXPECT_EQ(YsMc(de), QStringLiteral("泵送混凝土"));
    EXPECT_EQ(Mc(de), QStringLiteral("泵送混凝土 【调整配合比为 1:2.5】"));

    // When code and name arrive in one post, the posted name stays as it is: no ratio is appended
    // and the saved name keeps its earlier text.
    b.Set(de, {{fs.De.Bh, QStringLiteral("5-2")}, {fs.De.Mc, QStringLiteral("换算后名称")}});
    EXPECT_EQ(YsMc(de), QStringLiteral("泵送混凝土"));
    EXPECT_EQ(Mc(de), QStringLiteral("换算后名称"));
    EXPECT_FALSE(fd->BizActivated(BizID_DeMc));

    // Without changed-field data every field counts as changed: nothing happens.
    TbizDeMc biz(fd.get());
    EXPECT_FALSE(biz.DoApply(de, nullptr));
    EXPECT_EQ(Mc(de), QStringLiteral("换算后名称"));
}

TEST_F(BizDeMc, ReadingFillsAnEmptySavedNameAndNestedBuildsAreRefused)
{
    TSFRowItem* de = Norm();
    TbizDeMc biz(fd.get());
    // The result is false although the saved name has been filled, as it does not report that
    // step.
    EXPECT_FALSE(biz.DoAfterReadData(de));
    EXPECT_EQ(YsMc(de), QStringLiteral("现浇混凝土"));
    EXPECT_FALSE(Adjusted(de));

    // A single share is shown without a colon, as 1.5.
    Ratios(de, {{1, 1.5}});
    int nested = 0;
    bool nestedResult = true;
    // Runs inside the rule's own writes and calls the same object again, which is the nested build
    // that must be refused.
    fd->OnBizFieldsChanged = [&](TFileDataHandler&, TSFRowItem* row, const TFieldChangedData&) {
        ++nested;
        nestedResult = biz.DoUpdateMc(row);
    };
    EXPECT_TRUE(biz.DoUpdateMc(de));
    // Proves that the handler was reached, so the refusal below comes from a real nested call.
    EXPECT_GT(nested, 0);
    EXPECT_FALSE(nestedResult);
    // The guard must be released afterwards, or this object would refuse later builds.
    EXPECT_FALSE(biz.FUpdating);
    EXPECT_EQ(Mc(de), QStringLiteral("现浇混凝土 【调整配合比为 1.5】"));

    // Only norms and graded resources of an outermost norm are taken; not while a rule runs.
    TSFRowItem* graded = Resource(de, QStringLiteral("G9"), QStringLiteral("碎石"), QString(), QStringLiteral("*"));
    TSFRowItem* plain = Resource(de, QStringLiteral("P9"), QStringLiteral("水"), QString());
    EXPECT_TRUE(TbizDeMc::CanApplyRow(de, fd.get()));
    EXPECT_TRUE(TbizDeMc::CanApplyRow(graded, fd.get()));
    EXPECT_FALSE(TbizDeMc::CanApplyRow(plain, fd.get()));
    EXPECT_FALSE(TbizDeMc::CanApplyRow(qd, fd.get()));
    // Begin and end have to be paired; while the state is set, even a norm accepted just before is
    // refused.
    fd->BeginBizState(bsBizRun);
    EXPECT_FALSE(TbizDeMc::CanApplyRow(de, fd.get()));
    fd->EndBizState(bsBizRun);
    EXPECT_THROW(TbizDeMc::UpdateMc(nullptr), EBizException);
}

TEST_F(BizDeMc, FileMarkedResourceIsGradedThroughItsPreResponseResource)
{
    TSFRowItem* de = Norm();
    // S1 gets the grading mark in the file and S2 does not, so the two differ in that mark when a
    // case points to them.
    b.Glj(QStringLiteral("S1"), QStringLiteral("级配碎石"));
    b.Set(b.FindGlj(QStringLiteral("S1")), {{fs.Glj.Bj, QStringLiteral("*")}});
    b.Glj(QStringLiteral("S2"), QStringLiteral("砂"));
    struct Case {
        const char* bh;
        bool marked;
        const char* xyqBh;
        bool graded;
    };
    // Both conditions are needed: the mark gmZbCl on the resource and a XyqBh that leads to a
    // graded one. Z1 has the mark and points to S1, so it counts; each other case breaks one of
    // the two.
    const Case cases[] = {
        {"Z1", true, "S1", true},
        {"Z2", false, "S1", false}, // no file mark
        {"Z3", true, "S2", false}, // its resource is not graded
        {"Z4", true, "NONE", false}, // neither in the file nor in a library
        {"Z5", true, "", false},
    };
    for (const Case& c : cases) {
        TSFRowItem* fx = b.FxGlj(de, QString::fromUtf8(c.bh),
            {.Kind = 2, .GljMarks = c.marked ? TGljMarks {gmZbCl} : TGljMarks {}, .Mc = QStringLiteral("材料")});
        b.Set(fx, {{fs.FxGlj.XyqBh, QString::fromUtf8(c.xyqBh)}});
        EXPECT_EQ(TbizDeMc::IsJpClFxGlj(fx, fd.get()), c.graded) << c.bh;
    }
    // A row that is not a resource gives false and no error.
    EXPECT_FALSE(TbizDeMc::IsJpClFxGlj(de, fd.get()));
}
