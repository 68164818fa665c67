// The row questions of the project query vocabulary: the project of a row and its specialties,
// divisions and bills above a row, the over-height booking row, fee-calculation rows, what the
// division view shows, and the total and unit-price fields.
#include "file_data_helper_test_helpers.h"

namespace file_data_helper_rows_test {

// Checks what the row queries answer on one small project tree: group, single, unit, two nested
// divisions, a bill, a norm and an analysed resource. MakeTree builds that tree and refills the
// row pointers, so a test calls it before reading them. A second call replaces the project, and
// rows kept from the earlier tree must not be used after it. Tests add further rows through the
// builder and compare the answers by row pointer, kind value or field pointer. Table-driven tests
// whose cases differ in project settings rebuild the tree for each case.
struct TreeLookups : FileDataHelperTest {
    TSFRowItem *dx = nullptr, *dw = nullptr, *fb = nullptr, *inner = nullptr, *qd = nullptr, *de = nullptr,
               *fx = nullptr;

    // group Kind 1 / single Kind 2 / unit Kind 3 with JfMs, division 100 > 10001 > bill > norm >
    // analysed resource.
    void MakeTree(const TPricingGroupValues& values = {}, int jfMs = 1)
    {
        Make(values);
        // The last digit tells the level and the tens digit tells the field: 1, 2 and 3 for group,
        // single and unit, 1x for QdKind and 2x for ZtbKind. An answer of 13 can therefore come
        // only from the unit's QdKind, and a lookup that stops at the wrong level or reads the
        // wrong field shows at once.
        b->Group({{F().QtGc.Kind, 1}, {F().QtGc.QdKind, 11}, {F().QtGc.ZtbKind, 21}});
        dx = b->DxGc(QStringLiteral("单项"), {.Kind = 2, .QdKind = 12, .ZtbKind = 22});
        dw = b->DwGc(dx, QStringLiteral("单位"), {.Kind = 3, .QdKind = 13, .ZtbKind = 23, .JfMs = jfMs});
        fb = b->Fb(dw, QStringLiteral("100"));
        inner = b->Fb(fb, QStringLiteral("10001"));
        qd = b->Qd(inner, QStringLiteral("010101001001"));
        // The norm's own Kind 5 differs from the Kind 1, 2 and 3 of the project rows above it, so
        // a norm lookup that falls through to the unit is noticed.
        de = b->De(qd, QStringLiteral("01-1-1"), {.Kind = 5, .JjGf = 3});
        fx = b->FxGlj(de, QStringLiteral("R001"));
    }
};

TEST_F(TreeLookups, TheNearestUnitSingleOrGroupAndTheirSpecialties)
{
    MakeTree({.JjGf = jgk13Qd});
    // This bill lies below the single but in no unit, so its nearest project row is the single and
    // its kinds must be 2 and not 3.
    TSFRowItem* dxMeasure = b->Qd(b->DjCs(dx), QStringLiteral("011701001001")); // in the single's Cs list
    EXPECT_EQ(FindGcRow(*fd, fx, false), dw);
    // The last argument decides whether the row itself may be the answer. The unit gives itself
    // with true and the single above it with false; the group has nothing above it, so false gives
    // null.
    EXPECT_EQ(FindGcRow(*fd, dw, true), dw);
    EXPECT_EQ(FindGcRow(*fd, dw, false), dx);
    EXPECT_EQ(FindGcRow(*fd, dx, false), fd->QtGc());
    EXPECT_EQ(FindGcRow(*fd, fd->QtGc(), false), nullptr);
    EXPECT_EQ(FindGcRow(*fd, dxMeasure, false), dx);

    EXPECT_EQ(GetGcKindOfRow(*fd, fx), TDeGljKind(3));
    EXPECT_EQ(GetQdKindOfRow(*fd, fx), TDeGljKind(13));
    EXPECT_EQ(GetZtbKindOfRow(*fd, fx), 23);
    EXPECT_EQ(GetGcKindOfRow(*fd, dxMeasure), TDeGljKind(2));
    EXPECT_EQ(GetQdKindOfRow(*fd, fd->QtGc()), TDeGljKind(11));
    EXPECT_EQ(GetZyKindOfRow(*fd, qd), TDeGljKind(13)); // bill mode: QdKind
    EXPECT_EQ(GetDeKindOfRow(*fd, fx), TDeGljKind(5));
    // A bill has no norm at or above it, so the norm kind falls back to the unit's Kind, 3, while
    // the resource below the norm gets the norm's 5.
    EXPECT_EQ(GetDeKindOfRow(*fd, qd), TDeGljKind(3));

    // The pointers are refilled here, so qd below is the bill of the new project. The kinds in the
    // tree are the same as before; only the project settings turn the answer from 13 into 3.
    MakeTree({.JjGf = jgk16De, .WorkKind = fwkYs});
    EXPECT_EQ(GetZyKindOfRow(*fd, qd), TDeGljKind(3)); // norm mode: Kind
}

TEST_F(TreeLookups, KindsAtAndBelowTheProjectInOrderFirstMet)
{
    Make();
    b->Group({{F().QtGc.Kind, 1}});
    TSFRowItem* dx1 = b->DxGc(QStringLiteral("一"), {.Kind = 2});
    TSFRowItem* dw1 = b->DwGc(dx1, QStringLiteral("甲"), {.Kind = 3});
    b->DwGc(dx1, QStringLiteral("乙"), {.Kind = 2});
    TSFRowItem* dx2 = b->DxGc(QStringLiteral("二"), {.Kind = 4});
    b->DwGc(dx2, QStringLiteral("丙"), {.Kind = 3});
    b->DwGc(dx2, QStringLiteral("丁"), {.Kind = 1});
    using K = std::vector<TDeGljKind>;
    // The kinds are met as 1, 2, 3, 2, 4, 3, 1 when each single is followed by its own units, and
    // repeats are dropped. Visiting both singles before their units would give 1, 2, 4, 3 instead,
    // so the expected order also fixes the walk.
    EXPECT_EQ(
        GetGcKindsOfRow(*fd, fd->QtGc()), (K {TDeGljKind(1), TDeGljKind(2), TDeGljKind(3), TDeGljKind(4)}));
    // Starting at the second single ignores the group and the first single: 4, then its units 3
    // and 1.
    EXPECT_EQ(GetGcKindsOfRow(*fd, dx2), (K {TDeGljKind(4), TDeGljKind(3), TDeGljKind(1)}));
    // A division is no project row, so the list holds just the kind of the unit it lies in.
    EXPECT_EQ(GetGcKindsOfRow(*fd, b->Fb(dw1, QStringLiteral("1"))), (K {TDeGljKind(3)}));
}

TEST_F(TreeLookups, NormStandardChargingModeAndDivisions)
{
    // The file's standard is 1 and the norm's is 3, so each answer below shows which of the two
    // was read.
    MakeTree({.JjGf = jgk13Qd, .DeGf = 1});
    TSFRowItem* blankDe = b->Blank(qd, ClassId::De);
    EXPECT_EQ(GetDeGfOfRow(*fd, fx), 3);
    EXPECT_EQ(GetDeGfOfRow(*fd, blankDe), 1); // a blank norm: the file's
    EXPECT_EQ(GetDeGfOfRow(*fd, qd), 1);

    EXPECT_EQ(GetJfMsOfRow(*fd, fx), 1);
    // The unit holds JfMs 1. The 2 for the single and the group is the default for rows that have
    // no unit at or above them, not a stored value.
    EXPECT_EQ(GetJfMsOfRow(*fd, dx), 2); // outside any unit
    EXPECT_EQ(GetJfMsOfRow(*fd, fd->QtGc()), 2);

    EXPECT_EQ(GetTopFbRow(*fd, fx), fb);
    // The search goes on past the nearest division to the outermost one, so the inner division
    // does not answer with itself.
    EXPECT_EQ(GetTopFbRow(*fd, inner), fb);
    EXPECT_EQ(GetTopFbRow(*fd, dw), nullptr);
    EXPECT_TRUE(IsD100Fb(*fd, de));
    // Only the outer division's code changes here. The inner one keeps 10001, yet the answer
    // flips, so the test depends on the top division and not on the nearest.
    b->Set(fb, {{F().Fb.FbBh, QStringLiteral("200")}});
    EXPECT_FALSE(IsD100Fb(*fd, de));

    EXPECT_EQ(FindQdOrFbRow(*fd, fx), qd);
    EXPECT_EQ(FindQdOrFbRow(*fd, qd), qd);
    EXPECT_EQ(FindQdOrFbRow(*fd, inner), inner);
    EXPECT_EQ(FindQdOrFbRow(*fd, b->FbFx(dw)), nullptr);
    EXPECT_EQ(FindQdOrGcRow(*fd, qd), inner); // not the row itself
    EXPECT_EQ(FindQdOrGcRow(*fd, fb), dw); // FbFx is none of them
    EXPECT_EQ(FindQdOrGcRow(*fd, de), qd);
    EXPECT_EQ(FindQdOrGcRow(*fd, dx), fd->QtGc());
}

TEST_F(TreeLookups, OverHeightChargesAreBookedAtTheUnitOrTheBill)
{
    struct Case {
        const char* name;
        TFileWorkKind workKind;
        int jqWz; // -1: no over-height setting
        bool atBill;
    };
    // Outside norm mode, JqWz 0 and 1 book at the bill, while 3 or a missing setting books at the
    // unit. In norm mode the unit is used even with JqWz 1.
    for (const Case& c : {
             Case {"no setting", fwkZb, -1, false},
             Case {"JqWz 3", fwkZb, 3, false},
             Case {"JqWz 1", fwkZb, 1, true},
             Case {"JqWz 0", fwkTb, 0, true},
             Case {"norm mode", fwkYs, 1, false},
         }) {
        SCOPED_TRACE(c.name);
        MakeTree({.JjGf = jgk13Qd, .WorkKind = c.workKind});
        // A missing setting is not the same as the value 0: the first books at the unit, the
        // second at the bill. That is why the condition lets 0 through and adds no setting row for
        // -1.
        if (c.jqWz >= 0)
            b->CgSz(dw, c.jqWz);
        EXPECT_EQ(GetCgJqRow(*fd, fx), c.atBill ? qd : dw);
        EXPECT_EQ(GetCgJqRow(*fd, de), c.atBill ? qd : dw);
        EXPECT_EQ(GetCgJqRow(*fd, dw), nullptr); // not the unit itself
        EXPECT_EQ(GetCgJqRow(*fd, dx), nullptr);
        // at a bill: the bill above, not the bill itself; none above a measure norm
        TSFRowItem* measureDe = b->De(b->DjCs(dw), QStringLiteral("01-1-2"));
        EXPECT_EQ(GetCgJqRow(*fd, qd), c.atBill ? nullptr : dw);
        EXPECT_EQ(GetCgJqRow(*fd, measureDe), c.atBill ? nullptr : dw);
    }
}

TEST_F(TreeLookups, FeeCalculationRows)
{
    enum Mode { Qd, QdZhDjOnDe, De };
    struct Case {
        Mode mode;
        int jfMs;
        bool deBelowQd, deBelowFb, fxBelowQd, fxBelowDe, fb, qd, other;
    };
    // The bill and the unit are fee rows in each case, and a resource below a norm in none. In
    // bill mode the division counts too, and ZhDjOnDe adds the norms and resources directly below
    // a bill. In norm mode the charging mode decides about divisions: they count for 1 and 2 but
    // not for 0 and 3, and a norm directly below a division counts for 2 alone.
    for (const Case& c : {
             Case {Qd, 0, false, false, false, false, true, true, true},
             Case {QdZhDjOnDe, 0, true, false, true, false, true, true, true},
             Case {De, 0, false, false, false, false, false, true, true},
             Case {De, 1, false, false, false, false, true, true, true},
             Case {De, 2, false, true, false, false, true, true, true},
             Case {De, 3, false, false, false, false, false, true, true},
         }) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " JfMs " << c.jfMs);
        MakeTree({.JjGf = c.mode == De ? jgk16De : jgk13Qd,
                     .WorkKind = c.mode == De ? fwkYs : fwkZb,
                     .ZhDjOnDe = c.mode == QdZhDjOnDe},
            c.jfMs);
        // The shared tree has a norm only below the bill and a resource only below the norm. These
        // two rows supply the other positions: a norm directly in a division and a resource
        // directly in a bill.
        TSFRowItem* deInFb = b->De(inner, QStringLiteral("01-1-9"));
        TSFRowItem* fxInQd = b->FxGlj(qd, QStringLiteral("R009"));
        EXPECT_EQ(IsFyCalcRow(*fd, de), c.deBelowQd);
        EXPECT_EQ(IsFyCalcRow(*fd, deInFb), c.deBelowFb);
        EXPECT_EQ(IsFyCalcRow(*fd, fxInQd), c.fxBelowQd);
        EXPECT_EQ(IsFyCalcRow(*fd, fx), c.fxBelowDe);
        EXPECT_EQ(IsFyCalcRow(*fd, inner), c.fb);
        EXPECT_EQ(IsFyCalcRow(*fd, qd), c.qd);
        EXPECT_EQ(IsFyCalcRow(*fd, dw), c.other);
    }
    // outside any unit, a division of a norm file has no charging mode
    MakeTree({.JjGf = jgk16De, .WorkKind = fwkYs}, 2);
    // The unit has JfMs 2, which makes its divisions and their norms fee rows, but this division
    // hangs below the group. GetJfMsOfRow answers 2 outside a unit as well, so that default must
    // not be taken here for a real charging mode.
    TSFRowItem* groupFb = b->Fb(b->DjCs(fd->QtGc()), QStringLiteral("1"));
    EXPECT_FALSE(IsFyCalcRow(*fd, groupFb));
    EXPECT_FALSE(IsFyCalcRow(*fd, b->De(groupFb, QStringLiteral("01-1-3"))));
}

TEST_F(TreeLookups, NormsAndAnalysedResourcesInTheDivisionView)
{
    MakeTree();
    TSFRowItem* plainDe = b->De(qd, QStringLiteral("01-1-2"));
    TSFRowItem* zhDe = b->De(qd, QStringLiteral("01-1-3"), {.Marks = {dmZhDe}});
    TSFRowItem* mmDe = b->De(qd, QStringLiteral("01-1-4"), {.Marks = {dmCalMmDe}});
    // A norm shows below a bill, and a norm below another norm shows only when the parent carries
    // dmZhDe. The free function and the TFileDataUtils member are both called, since they must
    // follow the same rule.
    EXPECT_TRUE(VisibleAsDeInFb(*fd, plainDe));
    EXPECT_FALSE(VisibleAsDeInFb(*fd, b->De(plainDe, QStringLiteral("sub"))));
    EXPECT_TRUE(TFileDataUtils::VisibleAsDeInFb(*fd, b->De(zhDe, QStringLiteral("sub"))));
    EXPECT_FALSE(VisibleAsDeInFb(*fd, nullptr));

    struct Case {
        const char* name;
        TSFRowItem* parent;
        TPricingFxGljSpec spec;
        bool visible;
    };
    int code = 0;
    // Below a division, a bill or a dmZhDe norm, a resource shows with the default spec. Below a
    // plain norm its kind decides: 4 and 5 show, 1 and 6 do not. With the gmZbCl mark XyqKind
    // stands in for Kind, so Kind 2 with XyqKind 4 shows, and without the mark it stays hidden.
    // Kind 6, direct or through XyqKind, needs a parent with dmCalMmDe.
    for (const Case& c : {
             Case {"below a division", inner, {}, true},
             Case {"below a bill", qd, {}, true},
             Case {"below a composite norm", zhDe, {}, true},
             Case {"labour below a norm", plainDe, {.Kind = 1}, false},
             Case {"main material", plainDe, {.Kind = 4}, true},
             Case {"equipment", plainDe, {.Kind = 5}, true},
             Case {"tender material as main material", plainDe,
                 {.Kind = 2, .GljMarks = {gmZbCl}, .XyqKind = 4}, true},
             Case {"tender material as equipment", plainDe, {.Kind = 2, .GljMarks = {gmZbCl}, .XyqKind = 5},
                 true},
             Case {"XyqKind without the tender mark", plainDe, {.Kind = 2, .XyqKind = 4}, false},
             Case {"kind 6 below a plain norm", plainDe, {.Kind = 6}, false},
             Case {"kind 6 below a dmCalMmDe norm", mmDe, {.Kind = 6}, true},
             Case {"tender material 6 below a dmCalMmDe norm", mmDe,
                 {.Kind = 2, .GljMarks = {gmZbCl}, .XyqKind = 6}, true},
             Case {"XyqKind 6 without the mark", mmDe, {.Kind = 2, .XyqKind = 6}, false},
             Case {"kind 2 below a dmCalMmDe norm", mmDe, {.Kind = 2}, false},
         }) {
        SCOPED_TRACE(c.name);
        TSFRowItem* row = b->FxGlj(c.parent, QStringLiteral("R%1").arg(++code), c.spec);
        EXPECT_EQ(VisibleAsFxGljInFb(*fd, row), c.visible);
        EXPECT_EQ(TFileDataUtils::VisibleAsFxGljInFb(*fd, row), c.visible);
    }
}

TEST_F(TreeLookups, TotalAndUnitPriceFields)
{
    struct Case {
        const char* name;
        TJjGfKind jjGf;
        TFileWorkKind workKind;
        bool zhDjOnDe;
        int jfMs;
        bool allIn;
    };
    // allIn says that divisions, norms and resources use ZhDj instead of Dj. In bill mode the
    // ZhDjOnDe switch decides; in norm mode JfMs does, so the last case stays at Dj although the
    // switch is on.
    for (const Case& c : {
             Case {"bill mode", jgk13Qd, fwkZb, false, 1, false},
             Case {"bill mode with ZhDjOnDe", jgk13Qd, fwkZb, true, 0, true},
             Case {"norm mode JfMs 1", jgk16De, fwkYs, false, 1, true},
             Case {"norm mode JfMs 2", jgk16De, fwkYs, true, 2, false},
         }) {
        SCOPED_TRACE(c.name);
        MakeTree({.JjGf = c.jjGf, .WorkKind = c.workKind, .ZhDjOnDe = c.zhDjOnDe}, c.jfMs);
        const file_schema::TFields& f = F();
        // The bill answers ZhDj in each case, whatever allIn says.
        EXPECT_EQ(GetNomDjField(*fd, qd), f.Qd.ZhDj);
        EXPECT_EQ(GetNomDjField(*fd, inner), c.allIn ? f.Fb.ZhDj : f.Fb.Dj);
        EXPECT_EQ(GetNomDjField(*fd, de), c.allIn ? f.De.ZhDj : f.De.Dj);
        EXPECT_EQ(TFileDataUtils::GetNomDjField(*fd, fx), c.allIn ? f.FxGlj.ZhDj : f.FxGlj.Dj);
        EXPECT_EQ(GetNomDjField(*fd, dw), nullptr);
        EXPECT_EQ(GetHjField(*fd, inner), f.Fb.Zj);
        EXPECT_EQ(GetHjField(*fd, qd), f.Qd.Zj);
        EXPECT_EQ(GetHjField(*fd, de), f.De.Hj);
        EXPECT_EQ(TFileDataUtils::GetHjField(*fd, fx), f.FxGlj.Hj);
        EXPECT_EQ(GetHjField(*fd, dw), nullptr);
    }
    // ZhDjOnDe counts only for an open project, not for the bare module
    TdmlFileData bare;
    TPricingProjectBuilder::OpenBareModule(bare);
    TPricingProjectBuilder builder(bare);
    // The same two settings that gave ZhDj in the second case above are written straight into the
    // group row, and the norm must still answer Dj.
    builder.Group({{bare.Fields().QtGc.JjGf, int(jgk13Qd)}, {bare.Fields().QtGc.ZhDjOnDe, true}});
    TSFRowItem* bareDe
        = builder.De(builder.Qd(builder.Fb(builder.DwGc(builder.DxGc({}), {}), QStringLiteral("1")), {}), {});
    EXPECT_EQ(GetNomDjField(bare, bareDe), bare.Fields().De.Dj);
}

TEST_F(TreeLookups, RowsOfAnotherProjectGetTheDefaults)
{
    // These settings give fx and de answers other than the defaults in their own project, such as
    // Kind 3, JfMs 1 and ZhDj, so a default below cannot come about by chance.
    MakeTree({.JjGf = jgk13Qd, .ZhDjOnDe = true});
    // The first project stays open, so fx and de remain valid rows. What is wrong is only the
    // pairing with this handler, and each query must then give null, 0, 2 or false.
    std::unique_ptr<TFileDataHandler> other = NewProject(QStringLiteral("other.kys"));
    EXPECT_EQ(FindGcRow(*other, fx, true), nullptr);
    EXPECT_EQ(GetGcKindOfRow(*other, fx), TDeGljKind(0));
    EXPECT_EQ(GetJfMsOfRow(*other, fx), 2);
    EXPECT_EQ(GetTopFbRow(*other, fx), nullptr);
    EXPECT_EQ(FindQdOrFbRow(*other, fx), nullptr);
    EXPECT_EQ(FindQdOrGcRow(*other, fx), nullptr);
    EXPECT_EQ(GetCgJqRow(*other, fx), nullptr);
    EXPECT_EQ(GetHjField(*other, fx), nullptr);
    EXPECT_EQ(GetNomDjField(*other, de), nullptr);
    EXPECT_FALSE(VisibleAsFxGljInFb(*other, fx));
}

} // namespace file_data_helper_rows_test
