// Norm and bill codes of the query vocabulary: the displayed norm code in every branch, the bill
// code base and the road-works forms, and the bill-code tests with hostile codes.
#include "file_data_helper_codes_test_helpers.h"

namespace {

// Checks the text that norm, bill and resource rows show as their codes by building small projects
// in memory and comparing the returned strings. A test first calls MakeProject, which supplies the
// fd handler and the tree rows, then writes field values onto those rows or adds children, and
// then queries them. Field ids come from the handler's own table, so nothing can be written before
// the project exists. Most tests run a table of cases, and where a pricing standard matters they
// build a fresh project for each case.
struct FileDataHelperCodes : CodesProjectTest {
    // Writes the norm's code, kind, marks and coefficients.
    void SetDe(TSFRowItem* de, const QString& bh, int kind, uint32_t marks, double rgXs = 1,
        const QString& zhDe = {})
    {
        // Needs a project made beforehand, because the field table is reached through fd.
        const file_schema::TFields& fs = fd->Fields();
        // All five fields are written on each call, so the defaults also reset a row: leaving out
        // rgXs stores 1 and leaving out zhDe stores an empty list.
        SetValues(*fd, de,
            {{fs.De.Bh, bh}, {fs.De.Kind, kind}, {fs.De.Mark, int64_t(marks)}, {fs.De.RgXs, rgXs},
                {fs.De.ZhDeTzList, zhDe}});
    }
};

// Turns the enumerator, which is a bit position, into the mask stored in the Mark field. An
// enumerator of value 3 gives 8, and positions must stay below 32 for the shift to be defined.
constexpr uint32_t Mark(TDeMark mark)
{
    return 1u << unsigned(mark);
}

TEST_F(FileDataHelperCodes, DeBhPutsTheKindNameInFrontOfTheCode)
{
    MakeProject();
    // The row form takes kind and code from the norm itself; the calls with a number take them as
    // arguments.
    EXPECT_EQ(GetAsDeBh(*fd, tree.De), QStringLiteral("土建1-1-1"));
    EXPECT_EQ(GetAsDeBh(*fd, 0, QStringLiteral("1-1-1")), QStringLiteral("1-1-1"));
    EXPECT_EQ(GetAsDeBh(*fd, 1, QStringLiteral("R1")), QStringLiteral("人工R1"));
    EXPECT_EQ(GetAsDeBh(*fd, 36, QStringLiteral("Q")), QStringLiteral("公路桥梁Q"));
    // A kind without a name, like 0 above and 200 here, leaves the code bare instead of failing.
    EXPECT_EQ(GetAsDeBh(*fd, 200, QStringLiteral("Q")), QStringLiteral("Q"));
    // A row that is not a norm gives an empty string, as does a null row.
    EXPECT_EQ(GetAsDeBh(*fd, tree.Qd), QString());
    EXPECT_EQ(GetAsDeBh(*fd, nullptr), QString());
}

TEST_F(FileDataHelperCodes, ShownNormCodeOfEveryKindMarkAndStandard)
{
    struct Case {
        const char* name;
        TJjGfKind jjGf;
        QString bh;
        int kind;
        uint32_t marks;
        double rgXs;
        QString zhDe;
        bool noKind;
        QString shown;
    };
    // The shown code is built as prefix, code, 换, 系. Under jgk2kDe the prefix is one character
    // chosen by kind; under jgk16De there is none. 换 comes from dmDeHs, or from dmZhDe when the
    // adjustment list is filled. 系 comes from either coefficient mark or a labour coefficient
    // other than 1, above or below. So kind 9, code A, dmDeHs and 0.9 give 安A换系, while an empty
    // code suppresses prefix and suffixes alike.
    const Case cases[] = {
        {"2000 prefix", jgk2kDe, QStringLiteral("1-1-1"), 8, 0, 1, {}, false, QStringLiteral("土1-1-1")},
        {"2000 prefix asked away", jgk2kDe, QStringLiteral("1-1-1"), 8, 0, 1, {}, true,
            QStringLiteral("1-1-1")},
        {"labour kinds share a character", jgk2kDe, QStringLiteral("R"), 17, 0, 1, {}, false,
            QStringLiteral("人R")},
        {"municipal kinds share a character", jgk2kDe, QStringLiteral("S"), 19, 0, 1, {}, false,
            QStringLiteral("市S")},
        {"kind 0 has no character", jgk2kDe, QStringLiteral("X"), 0, 0, 1, {}, false, QStringLiteral("X")},
        {"2016 norms have no prefix", jgk16De, QStringLiteral("01-1"), 8, 0, 1, {}, false,
            QStringLiteral("01-1")},
        {"replaced", jgk16De, QStringLiteral("A"), 8, Mark(dmDeHs), 1, {}, false, QStringLiteral("A换")},
        {"composite without adjustments", jgk16De, QStringLiteral("A"), 8, Mark(dmZhDe), 1, {}, false,
            QStringLiteral("A")},
        {"composite with adjustments", jgk16De, QStringLiteral("A"), 8, Mark(dmZhDe), 1,
            QStringLiteral("1=2"), false, QStringLiteral("A换")},
        {"coefficient mark", jgk16De, QStringLiteral("A"), 8, Mark(dmHsXs), 1, {}, false,
            QStringLiteral("A系")},
        {"item coefficient mark", jgk16De, QStringLiteral("A"), 8, Mark(dmZmXs), 1, {}, false,
            QStringLiteral("A系")},
        {"labour coefficient", jgk16De, QStringLiteral("A"), 8, 0, 1.2, {}, false, QStringLiteral("A系")},
        {"both suffixes", jgk2kDe, QStringLiteral("A"), 9, Mark(dmDeHs), 0.9, {}, false,
            QStringLiteral("安A换系")},
        {"no code shows nothing", jgk2kDe, QString(), 8, Mark(dmDeHs), 0.9, {}, false, QString()},
        {"user temporary norm", jgk2kDe, QStringLiteral("T1"), 7, Mark(dmCustom), 1, {}, false,
            QStringLiteral("补T1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPricingGroupValues values;
        values.JjGf = c.jjGf;
        values.WorkKind = fwkYs;
        // The case name becomes part of the file name, so new names must be unique and free of
        // characters a path cannot hold.
        MakeProject(values, QStringLiteral("%1.kys").arg(c.name));
        SetDe(tree.De, c.bh, c.kind, c.marks, c.rgXs, c.zhDe);
        // Norms carry the standard of the library they were taken from.
        SetValues(*fd, tree.De, {{fd->Fields().De.JjGf, int(c.jjGf)}});
        EXPECT_EQ(GetAsDeShowBh(*fd, tree.De, c.noKind), c.shown);
    }
}

// These norms have kind 7 but no dmCustom mark, so the choice between 临 and 补 falls to their
// children. No children, or a single resource named 临时设施, gives 临. Another resource, a nested
// norm, or two resources gives 补, even when both are named as temporary.
TEST_F(FileDataHelperCodes, TemporaryNormShowsWhatItHolds)
{
    // The lambda captures this pointer by reference, so it must be set before the first call and
    // set again after each MakeProject to match the current handler.
    const file_schema::TFields* fs = nullptr;
    // Counts on across calls, so that no two added resources share a code.
    int resources = 0;
    auto temporaryDe = [&](const QStringList& children) {
        TSFRowItem* de
            = AddRow(*fd, tree.Qd, ClassId::De, {{fs->De.Bh, QStringLiteral("T1")}, {fs->De.Kind, 7}});
        for (const QString& child : children) {
            // The word "norm" is a marker that adds a nested norm; other text is passed on to
            // AddFxGlj for a resource row.
            if (child == u"norm")
                AddRow(*fd, de, ClassId::De, {{fs->De.Bh, QStringLiteral("N")}});
            else
                AddFxGlj(*fd, de, QStringLiteral("G%1").arg(++resources), child);
        }
        return de;
    };
    MakeProject();
    fs = &fd->Fields();
    EXPECT_EQ(GetAsDeShowBh(*fd, temporaryDe({})), QStringLiteral("临T1"));
    EXPECT_EQ(GetAsDeShowBh(*fd, temporaryDe({QStringLiteral("临时设施")})), QStringLiteral("临T1"));
    EXPECT_EQ(GetAsDeShowBh(*fd, temporaryDe({QStringLiteral("钢筋")})), QStringLiteral("补T1"));
    EXPECT_EQ(GetAsDeShowBh(*fd, temporaryDe({QStringLiteral("norm")})), QStringLiteral("补T1"));
    EXPECT_EQ(GetAsDeShowBh(*fd, temporaryDe({QStringLiteral("临时设施"), QStringLiteral("临时道路")})),
        QStringLiteral("补T1"));

    // Calculation mode 1: a coefficient norm keeps its code, every other temporary norm is "临".
    TPricingGroupValues mode1;
    // These two settings together are what the test uses to reach calculation mode 1; the ASSERT
    // below confirms it before any expectation relies on it.
    mode1.PrecControl = true;
    mode1.TruncGljDjDigit = 3;
    MakeProject(mode1, QStringLiteral("mode1.kys"));
    fs = &fd->Fields();
    ASSERT_TRUE(fd->IsCalcMode1());
    TSFRowItem* coefficient = temporaryDe({QStringLiteral("钢筋"), QStringLiteral("水泥")});
    // Replaces the code T1 and adds the custom mark, while kind 7 and both resources stay. The
    // result is the bare code, with neither 临 nor 补 in front.
    SetValues(
        *fd, coefficient, {{fs->De.Bh, QStringLiteral("人工系数")}, {fs->De.Mark, int64_t(Mark(dmCustom))}});
    EXPECT_EQ(GetAsDeShowBh(*fd, coefficient), QStringLiteral("人工系数"));
    // Two ordinary resources would give 补 outside this mode, so 临 here shows that the children no
    // longer decide.
    EXPECT_EQ(GetAsDeShowBh(*fd, temporaryDe({QStringLiteral("钢筋"), QStringLiteral("水泥")})),
        QStringLiteral("临T1"));
}

TEST_F(FileDataHelperCodes, BillCodeBaseDropsTheSequenceAndWalksRoadDivisions)
{
    struct Case {
        const char* name;
        TJjGfKind jjGf;
        QString origBh;
        QString bh;
        QString base;
        QString whole;
    };
    // The base prefers OrigBh; otherwise it cuts the last three characters of a longer code, so
    // 010101001002 becomes 010101001 and SL1234 becomes SL1, while 123 stays whole. Under
    // jgk18GlQd a code starting with a dash instead collects division codes upwards: -1 gains -2,
    // then 103, giving 103-2-1. The whole code prefers Bh and falls back to OrigBh when Bh is
    // empty. It prepends -2 to a dashed code under both standards but leaves out 103.
    const Case cases[] = {
        {"library code wins", jgk13Qd, QStringLiteral("010101001"), QStringLiteral("010101001002"),
            QStringLiteral("010101001"), QStringLiteral("010101001002")},
        {"twelve digits lose three", jgk13Qd, {}, QStringLiteral("010101001002"), QStringLiteral("010101001"),
            QStringLiteral("010101001002")},
        {"water-works codes keep three", jgk13Qd, {}, QStringLiteral("SL1234"), QStringLiteral("SL1"),
            QStringLiteral("SL1234")},
        {"short codes stay", jgk13Qd, {}, QStringLiteral("123"), QStringLiteral("123"),
            QStringLiteral("123")},
        {"dash outside road works", jgk13Qd, {}, QStringLiteral("-1"), QStringLiteral("-1"),
            QStringLiteral("-2-1")},
        {"road walk", jgk18GlQd, {}, QStringLiteral("-1"), QStringLiteral("103-2-1"), QStringLiteral("-2-1")},
        {"no code", jgk18GlQd, QStringLiteral("203-1"), {}, QStringLiteral("203-1"), QStringLiteral("203-1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPricingGroupValues values;
        values.JjGf = c.jjGf;
        MakeProject(values, QStringLiteral("%1.kys").arg(c.name));
        const file_schema::TFields& fs = fd->Fields();
        // Divisions 103 > -2 > bill.
        SetValues(*fd, tree.Fb, {{fs.Fb.FbBh, QStringLiteral("103")}});
        TSFRowItem* inner = AddRow(*fd, tree.Fb, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("-2")}});
        // The bill hangs under the inner division, so both divisions lie on its way up and a walk
        // that stops early or runs too far changes the result.
        TSFRowItem* qd = AddRow(*fd, inner, ClassId::Qd, {{fs.Qd.OrigBh, c.origBh}, {fs.Qd.Bh, c.bh}});
        EXPECT_EQ(GetQdBhBase(*fd, qd), c.base);
        EXPECT_EQ(GetGlQdWholeBh(*fd, qd), c.whole);
    }
    // Uses the project left by the last pass of the loop. A norm row and a null row both yield
    // empty strings.
    EXPECT_EQ(GetQdBhBase(*fd, tree.De), QString());
    EXPECT_EQ(GetGlQdWholeBh(*fd, nullptr), QString());
}

TEST_F(FileDataHelperCodes, RoadWalkStopsAtTheFirstRowThatIsNoDivision)
{
    TPricingGroupValues values;
    values.JjGf = jgk18GlQd;
    MakeProject(values);
    const file_schema::TFields& fs = fd->Fields();
    // This division code starts with a dash as well, so unlike 103 in the previous test it gives
    // the walk no undashed code to end on.
    SetValues(*fd, tree.Fb, {{fs.Fb.FbBh, QStringLiteral("-9")}});
    TSFRowItem* qd = AddRow(*fd, tree.Fb, ClassId::Qd, {{fs.Qd.Bh, QStringLiteral("-1")}});
    // Only the codes of the division and the bill appear, so nothing from rows above the division
    // is joined on.
    EXPECT_EQ(GetQdBhBase(*fd, qd), QStringLiteral("-9-1"));
}

TEST_F(FileDataHelperCodes, BillCodeTestsByFileKind)
{
    struct Case {
        QString bh;
        bool valid;
        bool validInWaterWorks;
        bool supplementary;
        bool supplementaryInWaterWorks;
    };
    // Validity and the supplementary test are independent: "A B" and AAAB are supplementary yet
    // invalid. A final B makes a code supplementary in both projects, while SLA1 and SLB123 count
    // only in the water-works one, where they are also valid. Length matters too: nine digits pass
    // and ten fail, and SLA123-style codes end at three digits, so SLA1234 fails everywhere.
    // Pattern characters are plain text, as .*B passes and (.*) does not. A trailing newline, an
    // embedded null character and an empty code are all refused.
    const Case cases[] = {
        {QStringLiteral("010101001"), true, true, false, false},
        {QStringLiteral("1"), true, true, false, false},
        {QStringLiteral("0101010010"), false, false, false, false},
        {QStringLiteral("沪123"), true, true, false, false},
        {QStringLiteral("沪"), false, false, false, false},
        {QStringLiteral("AAB"), true, true, true, true},
        {QStringLiteral("A B"), false, false, true, true},
        {QStringLiteral("AAAB"), false, false, true, true},
        {QStringLiteral("SLA1"), false, true, false, true},
        {QStringLiteral("SLB123"), false, true, false, true},
        {QStringLiteral("SLA1234"), false, false, false, false},
        {QStringLiteral(".*B"), true, true, true, true},
        {QStringLiteral("(.*)"), false, false, false, false},
        {QStringLiteral("12\n"), false, false, false, false},
        {QStringLiteral("1") + QChar(u'\0') + QStringLiteral("2"), false, false, false, false},
        {QString(10000, u'1'), false, false, false, false},
        {QString(10000, u'A') + u'B', false, false, true, true},
        {QString(), false, false, false, false},
    };
    MakeProject({}, QStringLiteral("plain.kys"));
    TPricingGroupValues waterWorks;
    // This setting is the only difference between the two projects, so differing answers for one
    // code come from it.
    waterWorks.QdGf = 1;
    // Held next to fd so that both handlers stay alive and each code is put to both in the same
    // pass.
    std::unique_ptr<TFileDataHandler> slFile = NewProject(QStringLiteral("sl.kys"), waterWorks);
    for (const Case& c : cases) {
        // Cuts the trace text, since some codes are ten thousand characters long.
        SCOPED_TRACE(c.bh.left(20).toStdString());
        EXPECT_EQ(IsValidQdBh(*fd, c.bh), c.valid);
        EXPECT_EQ(IsValidQdBh(*slFile, c.bh), c.validInWaterWorks);
        EXPECT_EQ(IsBcQdBh(*fd, c.bh), c.supplementary);
        EXPECT_EQ(IsBcQdBh(*slFile, c.bh), c.supplementaryInWaterWorks);
    }
}

TEST_F(FileDataHelperCodes, AnalysedResourceShowsItsOpenMaterialCode)
{
    MakeProject();
    const file_schema::TFields& fs = fd->Fields();
    SetValues(*fd, tree.FxGlj, {{fs.FxGlj.Bh, QStringLiteral("0401.1")}});
    // The resource row under GljRoot carries the same Bh as the analysed row. That match leads
    // from 0401.1 to the OrigBh 0401, which is what gets shown.
    AddRow(*fd, fd->GljRoot(), ClassId::Glj,
        {{fs.Glj.Bh, QStringLiteral("0401.1")}, {fs.Glj.OrigBh, QStringLiteral("0401")}});
    EXPECT_EQ(GetFxGljShowBh(*fd, tree.FxGlj), QStringLiteral("0401"));
    // The matching resource row is still in place, so W01 in the result proves that WqdClBh takes
    // precedence over the OrigBh found through it.
    SetValues(*fd, tree.FxGlj, {{fs.FxGlj.WqdClBh, QStringLiteral("W01")}});
    EXPECT_EQ(GetFxGljShowBh(*fd, tree.FxGlj), QStringLiteral("W01"));
    EXPECT_EQ(GetFxGljShowBh(*fd, tree.De), QString());
}

TEST_F(FileDataHelperCodes, RowsOfAnotherProjectAndNullRowsGiveDefaults)
{
    MakeProject();
    // Both projects stay open together, so the foreign rows below are live rows with real codes,
    // and the empty results come from ownership and not from missing data.
    std::unique_ptr<TFileDataHandler> other = NewProject(QStringLiteral("other.kys"));
    TCodesTree otherTree = BuildTree(*other);
    EXPECT_EQ(GetAsDeShowBh(*fd, otherTree.De), QString());
    EXPECT_EQ(GetAsDeBh(*fd, otherTree.De), QString());
    EXPECT_EQ(GetQdBhBase(*fd, otherTree.Qd), QString());
    EXPECT_EQ(GetAsDeShowBh(*fd, nullptr), QString());
    EXPECT_EQ(GetFxGljShowBh(*fd, otherTree.FxGlj), QString());
    // The other project answers for its own rows.
    EXPECT_EQ(GetAsDeShowBh(*other, otherTree.De), QStringLiteral("1-1-1"));
}

} // namespace
