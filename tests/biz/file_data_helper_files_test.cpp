// The file-level questions of the project query vocabulary: a file without a project group,
// standard and work kind, calculation modes, water-works and road-works files, tender files,
// template groups and the specialties of the unit projects.
#include "file_data_helper_test_helpers.h"

namespace file_data_helper_files_test {

using FileKinds = FileDataHelperTest;

// Two files without a project group get the same questions: one never opened, one opened bare with
// a single stray row under its data root. No question may fail; each must give a neutral answer.
// Neutral is not the same as zero: the norm standard falls back to 1, the row's JfMs to 2 and the
// calculation mode to -1, so callers can meet these values without a group behind them.
TEST(FileKindsWithoutGroup, EveryQuestionGetsItsDefault)
{
    TdmlFileData closed; // not even open
    TdmlFileData bare;
    TPricingProjectBuilder::OpenBareModule(bare, false);
    TSFRowItem* stray = bare.DataRoot()->Add(bare.Class(ClassId::Universal));
    for (TdmlFileData* fd : {&closed, &bare}) {
        SCOPED_TRACE(fd == &closed ? "closed" : "bare");
        EXPECT_EQ(FindQtGc(*fd), nullptr);
        EXPECT_EQ(FindGljRoot(*fd), nullptr);
        EXPECT_EQ(GetJjGf(*fd), jgkUnknown);
        EXPECT_EQ(GetWorkKind(*fd), fwkNone);
        EXPECT_EQ(GetFileDeGf(*fd), 1);
        EXPECT_EQ(FindCalcMode(*fd), -1);
        EXPECT_FALSE(IsQdMode(*fd) || IsDeMode(*fd) || IsZtbMode(*fd) || IsSlQdFile(*fd) || HasZbFiles(*fd)
            || IsTbOrDeFile(*fd) || IsQdModeOrMbFl(*fd) || IsJpFx(*fd));
        EXPECT_EQ(GetMbFl(*fd), QString());
        EXPECT_EQ(GetGcLxTag(*fd), QString());
        EXPECT_TRUE(GetDeGljKinds(*fd).empty());
        EXPECT_EQ(CountDwGc(*fd, {}), 0);
        EXPECT_EQ(GetBzSmRow(*fd), nullptr);
        EXPECT_EQ(GetBzSm(*fd), QString());
        EXPECT_EQ(LoadReportBatchSelects(*fd), QString());
        // The cast gives both list entries one type; a bare nullptr beside a row pointer would not
        // compile in this loop. The stray row belongs to the bare file but is also put to the
        // closed one, so a row from elsewhere has to be tolerated too.
        for (TSFRowItem* row : {static_cast<TSFRowItem*>(nullptr), stray}) {
            EXPECT_EQ(FindGcRow(*fd, row, true), nullptr);
            EXPECT_EQ(GetGcKindOfRow(*fd, row), TDeGljKind(0));
            EXPECT_EQ(GetZyKindOfRow(*fd, row), TDeGljKind(0));
            EXPECT_TRUE(GetGcKindsOfRow(*fd, row).empty());
            EXPECT_EQ(GetDeGfOfRow(*fd, row), 1);
            EXPECT_EQ(GetJfMsOfRow(*fd, row), 2);
            EXPECT_EQ(GetTopFbRow(*fd, row), nullptr);
            EXPECT_FALSE(IsD100Fb(*fd, row));
            EXPECT_EQ(FindQdOrFbRow(*fd, row), nullptr);
            EXPECT_EQ(GetCgJqRow(*fd, row), nullptr);
            EXPECT_EQ(GetHjField(*fd, row), nullptr);
            EXPECT_EQ(GetNomDjField(*fd, row), nullptr);
            EXPECT_FALSE(VisibleAsFxGljInFb(*fd, row));
            EXPECT_FALSE(GetBsState(*fd, row, -1));
        }
    }
    // These three stand outside the loop because each is asked of one file only. Saving to a file
    // that is not open must report false instead of pretending success.
    EXPECT_EQ(FindQdOrGcRow(bare, stray), nullptr);
    EXPECT_FALSE(IsFyCalcRow(bare, nullptr));
    EXPECT_FALSE(SaveReportBatchSelects(closed, QStringLiteral("x")));
}

// Full precision wins over everything and gives mode 2. Without it, precision control has to be
// on, and then the digits choose: 2 gives mode 0, 3 gives mode 1. Any other combination here is
// -1, meaning no known mode.
TEST_F(FileKinds, CalculationModeFromFullPrecisionPrecisionControlAndDigits)
{
    struct Case {
        bool noAnyTrunc, precControl;
        int digits, mode;
    };
    // The pairs show which setting wins. Full precision with control on and 3 digits is still 2,
    // not 1, while 2 digits with control off is -1, not 0. The digits 4 and 0 probe both sides of
    // the accepted values.
    for (const Case& c : {Case {true, false, 2, 2}, Case {true, true, 3, 2}, Case {false, false, 2, -1},
             Case {false, false, 3, -1}, Case {false, true, 2, 0}, Case {false, true, 3, 1},
             Case {false, true, 4, -1}, Case {false, true, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << c.noAnyTrunc << c.precControl << " digits " << c.digits);
        Make({.PrecControl = c.precControl, .NoAnyTrunc = c.noAnyTrunc, .TruncGljDjDigit = c.digits});
        // The free function, the TFileDataUtils function and the file's own method must agree, so
        // a change to one of them has to reach the other two.
        EXPECT_EQ(FindCalcMode(*fd), c.mode);
        EXPECT_EQ(TFileDataUtils::FindCalcMode(*fd), c.mode);
        EXPECT_EQ(fd->FindCalcMode(), c.mode);
        // Modes 2 and -1 answer false to both of these questions, so a false from IsStdCalcMode
        // does not imply mode 1.
        EXPECT_EQ(IsStdCalcMode(*fd), c.mode == 0);
        EXPECT_EQ(IsCalcMode1(*fd), c.mode == 1);
    }
}

// The two modes are independent answers, not opposites. Bill mode comes from the standard; norm
// mode comes from work kind fwkYs or fwkGs. A jgk13Qd file with fwkYs is therefore both, and a
// jgk2kDe file with fwkNone is neither, so code must not derive one mode by negating the other.
TEST_F(FileKinds, BillModeIsByStandardAndNormModeByWorkKind)
{
    // The last two flags mark the road-works standards and depend on the standard alone. The tag
    // follows the work kind and is empty for fwkNone.
    struct Case {
        TJjGfKind jjGf;
        TFileWorkKind workKind;
        bool qdMode, deMode, ztbMode, glQd, glDe;
        const char16_t* gcLxTag;
    };
    for (const Case& c : {
             Case {jgk13Qd, fwkYs, true, true, false, false, false, u"预算"}, // a bill-standard budget: both
             Case {jgk13Qd, fwkZb, true, false, true, false, false, u"招标"},
             Case {jgk18GlQd, fwkTb, true, false, true, true, false, u"投标"},
             Case {jgk16De, fwkGs, false, true, false, false, false, u"概算"},
             Case {jgk18GlDe, fwkYs, false, true, false, false, true, u"预算"},
             Case {jgk2kDe, fwkNone, false, false, false, false, false, u""},
         }) {
        SCOPED_TRACE(testing::Message() << int(c.jjGf) << "/" << int(c.workKind));
        Make({.JjGf = c.jjGf, .WorkKind = c.workKind});
        EXPECT_EQ(IsQdMode(*fd), c.qdMode);
        EXPECT_EQ(IsDeMode(*fd), c.deMode);
        EXPECT_EQ(IsZtbMode(*fd), c.ztbMode);
        EXPECT_EQ(IsZbFile(*fd), c.workKind == fwkZb);
        EXPECT_EQ(IsTbFile(*fd), c.workKind == fwkTb);
        EXPECT_EQ(IsGlQdFile(*fd), c.glQd);
        EXPECT_EQ(IsGlDeFile(*fd), c.glDe);
        EXPECT_EQ(GetGcLxTag(*fd), QString::fromUtf16(c.gcLxTag));
        EXPECT_EQ(GetJjGf(*fd), c.jjGf);
        EXPECT_EQ(GetWorkKind(*fd), c.workKind);
    }
}

// Once the group's OnlyDwGc flag is set, the tag no longer looks at the work kind. Even fwkNone,
// which otherwise gives an empty tag, gets one. A jgk13Qd file with fwkYs is in both bill and norm
// mode, and the bill tag wins; a jgk16De file gets the norm tag even with fwkZb, where norm mode
// is off.
TEST_F(FileKinds, AOneUnitFileIsTaggedByModeWhateverItsWorkKind)
{
    for (TFileWorkKind workKind : {fwkNone, fwkZb, fwkTb, fwkYs, fwkGs}) {
        Make({.JjGf = jgk13Qd, .WorkKind = workKind});
        b->Group({{F().QtGc.OnlyDwGc, true}});
        EXPECT_TRUE(GetOnlyDwGc(*fd));
        EXPECT_EQ(GetGcLxTag(*fd), QStringLiteral("清单")) << int(workKind);
        Make({.JjGf = jgk16De, .WorkKind = workKind});
        b->Group({{F().QtGc.OnlyDwGc, true}});
        EXPECT_EQ(GetGcLxTag(*fd), QStringLiteral("定额")) << int(workKind);
    }
}

// The conditions are tried from the widest to the narrowest. The standard must be jgk13Qd; then
// tender version 1 or 15 is enough by itself. Otherwise the group's QdKind must be 20, and the
// units decide: one of kind 20 or an empty first single project says yes, while only other units,
// or no single project at all, says no.
TEST_F(FileKinds, WaterWorksBillFileByEachBranch)
{
    // None leaves the group without single projects, whereas EmptyDxGc adds one that has no units.
    // The two must stay distinct because they give opposite answers when the group's QdKind is 20.
    enum Units { None, EmptyDxGc, Unit20, Unit3 };
    struct Case {
        const char* name;
        TJjGfKind jjGf;
        int qdGf, groupQdKind;
        Units units;
        bool slQdFile;
    };
    for (const Case& c : {
             Case {"not a 2013 bill file", jgk2kDe, 1, 20, Unit20, false},
             Case {"water-works tender version 1", jgk13Qd, 1, 0, None, true},
             Case {"water-works tender version 15", jgk13Qd, 15, 0, None, true},
             Case {"group not water-works", jgk13Qd, 0, 3, Unit20, false},
             Case {"a water-works unit", jgk13Qd, 0, 20, Unit20, true},
             Case {"first single project empty", jgk13Qd, 0, 20, EmptyDxGc, true},
             Case {"other units only", jgk13Qd, 0, 20, Unit3, false},
             Case {"no single project", jgk13Qd, 0, 20, None, false},
         }) {
        SCOPED_TRACE(c.name);
        Make({.JjGf = c.jjGf, .QdGf = c.qdGf});
        b->Group({{F().QtGc.QdKind, c.groupQdKind}});
        if (c.units != None) {
            TSFRowItem* dx = b->DxGc(QStringLiteral("单项"));
            if (c.units != EmptyDxGc)
                b->DwGc(dx, QStringLiteral("单位"), {.QdKind = c.units == Unit20 ? 20 : 3});
        }
        EXPECT_EQ(IsSlQdFile(*fd), c.slQdFile);
        EXPECT_EQ(fd->IsSlQdFile(), c.slQdFile);
        // This question looks at the tender version alone: the first case has version 1 but is no
        // 2013 bill file, and the answer must still match IsSlQdZtbVer(1), although IsSlQdFile is
        // false there.
        EXPECT_EQ(IsSlQdZtb(*fd), IsSlQdZtbVer(c.qdGf));
    }
}

// Each version question also checks the standard. Versions 8 and 12 count for jgk18GlQd, but 9
// does not. For jgk13Qd, 13 and 17 are special and 18 is not, and 13 under jgk16De is nothing.
// IsQdGf13 is the narrower question: 17 passes IsSpecialQdGf but not this one.
TEST_F(FileKinds, SpecialTenderVersions)
{
    struct Case {
        TJjGfKind jjGf;
        TFileWorkKind workKind;
        int qdGf;
        bool qtHy;
        bool glQdZtbVer, specialQdGf, qdGf13, slOrQtHyTb;
    };
    // The last three rows separate the two ways into IsSlOrQtHyTb. Version 2 is enough with work
    // kind fwkZb; the other-industry flag needs fwkTb, so the same flag with fwkZb stays false.
    for (const Case& c : {
             Case {jgk18GlQd, fwkZb, 8, false, true, false, false, false},
             Case {jgk18GlQd, fwkZb, 12, false, true, false, false, false},
             Case {jgk18GlQd, fwkZb, 9, false, false, false, false, false},
             Case {jgk13Qd, fwkZb, 10, false, false, false, false, false}, // not a road-works file
             Case {jgk13Qd, fwkZb, 13, false, false, true, true, false},
             Case {jgk13Qd, fwkZb, 17, false, false, true, false, false},
             Case {jgk13Qd, fwkZb, 18, false, false, false, false, false},
             Case {jgk16De, fwkYs, 13, false, false, false, false, false}, // norm standard
             Case {jgk13Qd, fwkZb, 2, false, false, false, false, true}, // water-works version
             Case {jgk13Qd, fwkTb, 0, true, false, false, false, true}, // other-industry bid
             Case {jgk13Qd, fwkZb, 0, true, false, false, false, false},
         }) {
        SCOPED_TRACE(testing::Message() << int(c.jjGf) << " QdGf " << c.qdGf << " work " << int(c.workKind));
        Make({.JjGf = c.jjGf, .WorkKind = c.workKind, .QdGf = c.qdGf, .IsQtHy = c.qtHy});
        EXPECT_EQ(IsGlQdZtbVer(*fd), c.glQdZtbVer);
        EXPECT_EQ(IsSpecialQdGf(*fd), c.specialQdGf);
        EXPECT_EQ(IsQdGf13(*fd), c.qdGf13);
        EXPECT_EQ(IsSlOrQtHyTb(*fd), c.slOrQtHyTb);
        EXPECT_EQ(IsQtHy(*fd), c.qtHy);
    }
}

// In norm mode the work kind says nothing about bidding, so the presence of tender files decides:
// without them a jgk16De file with fwkYs answers yes to IsZbOrTbFile, with them to IsTbOrDeFile.
// Outside norm mode the work kind decides and tender files are ignored, as the last row shows. The
// two questions give opposite answers in all five rows.
TEST_F(FileKinds, TenderFilesDecideTheBidKindsOfNormFiles)
{
    struct Case {
        TJjGfKind jjGf;
        TFileWorkKind workKind;
        bool zbFiles;
        bool withZbFiles, withoutZbFiles, zbOrTb, tbOrDe;
    };
    for (const Case& c : {
             Case {jgk16De, fwkYs, false, false, true, true, false},
             Case {jgk16De, fwkYs, true, true, false, false, true},
             Case {jgk16De, fwkZb, false, false, false, true, false},
             Case {jgk13Qd, fwkTb, false, false, false, false, true}, // bill mode: by work kind
             Case {jgk13Qd, fwkZb, true, false, false, true, false},
         }) {
        SCOPED_TRACE(testing::Message() << int(c.jjGf) << "/" << int(c.workKind) << " files " << c.zbFiles);
        Make({.JjGf = c.jjGf, .WorkKind = c.workKind});
        if (c.zbFiles)
            b->ZbFile(QStringLiteral("招标文件.xml"));
        EXPECT_EQ(HasZbFiles(*fd), c.zbFiles);
        EXPECT_EQ(IsDeModeWithZbFiles(*fd), c.withZbFiles);
        EXPECT_EQ(IsDeModeWithoutZbFiles(*fd), c.withoutZbFiles);
        EXPECT_EQ(IsZbOrTbFile(*fd), c.zbOrTb);
        EXPECT_EQ(IsTbOrDeFile(*fd), c.tbOrDe);
    }
}

// A template group stored in the file wins; an empty one is derived from the standard and may stay
// empty, as for jgk22GlDe with fwkZb. The norm standard is the group's DeGf unless the file is in
// norm mode, where JjGf decides instead: jgk18GlQd with fwkYs gives 7 although the group says 5.
TEST_F(FileKinds, TemplateGroupAndNormStandardOfTheFile)
{
    struct Case {
        TJjGfKind jjGf;
        TFileWorkKind workKind;
        const char16_t* mbFl;
        const char16_t* expectedMbFl;
        bool qdModeOrMbFl;
        int fileDeGf;
    };
    // Outside bill mode a non-empty template name is not enough for IsQdModeOrMbFl: the 2000 norm
    // name and the custom name give false, the 2016 and 2020 names true.
    for (const Case& c : {
             Case {jgk2kDe, fwkYs, u"", u"上海2000预算定额", false, 1},
             Case {jgk13Qd, fwkZb, u"", u"上海2013清单", true, 5}, // DeGf of the group
             Case {jgk16De, fwkGs, u"", u"上海2016预算定额", true, 3},
             Case {jgk18GlQd, fwkYs, u"", u"2018全国公路清单", true, 7}, // norm mode: JjGf
             Case {jgk22GlDe, fwkZb, u"", u"", false, 5},
             Case {jgk22GlDe, fwkYs, u"上海2020概算定额", u"上海2020概算定额", true, 10},
             Case {jgk16De, fwkZb, u"自定义", u"自定义", false, 5},
         }) {
        SCOPED_TRACE(testing::Message() << int(c.jjGf) << "/" << int(c.workKind));
        // The group's 5 differs from every value the standards yield here (1, 3, 7 and 10), so a 5
        // in the result proves that it came from the group.
        Make({.JjGf = c.jjGf, .WorkKind = c.workKind, .DeGf = 5});
        b->Group({{F().QtGc.MbFl, QString::fromUtf16(c.mbFl)}});
        EXPECT_EQ(GetMbFl(*fd), QString::fromUtf16(c.expectedMbFl));
        EXPECT_EQ(fd->PrjTemplateGroupName(), QString::fromUtf16(c.expectedMbFl));
        EXPECT_EQ(IsQdModeOrMbFl(*fd), c.qdModeOrMbFl);
        EXPECT_EQ(GetFileDeGf(*fd), c.fileDeGf);
    }
}

TEST_F(FileKinds, SpecialtiesOfTheUnitProjects)
{
    Make();
    TSFRowItem* dx1 = b->DxGc(QStringLiteral("一"));
    b->DwGc(dx1, QStringLiteral("甲"), {.Kind = 1, .QdKind = 3});
    b->DwGc(dx1, QStringLiteral("乙"), {.Kind = 2, .QdKind = 20});
    TSFRowItem* dx2 = b->DxGc(QStringLiteral("二"), {.Kind = 9, .QdKind = 9});
    b->DwGc(dx2, QStringLiteral("丙"), {.Kind = 1, .QdKind = 3});
    b->DwGc(dx2, QStringLiteral("丁"), {.Kind = 4, .QdKind = 1});

    // The list is built from the units' QdKind, with duplicates dropped and first appearance kept
    // as the order: 3, 20, 3, 1 becomes 3, 20, 1. Sorting it would break this expectation.
    EXPECT_EQ(GetDeGljKinds(*fd), (std::vector {TDeGljKind(3), TDeGljKind(20), TDeGljKind(1)}));
    EXPECT_TRUE(HasQdDwGc(*fd, TDeGljKind(20)));
    EXPECT_FALSE(HasQdDwGc(*fd, TDeGljKind(9))); // a single project's kind is not a unit's
    EXPECT_TRUE(TFileDataUtils::HasQdDwGc(*fd, TDeGljKind(1)));
    // HasDeDwGc reads Kind where HasQdDwGc reads QdKind. Kind 4 exists on the last unit, while 3
    // occurs only as a QdKind and so is not found here.
    EXPECT_TRUE(HasDeDwGc(*fd, TDeGljKind(4)));
    EXPECT_FALSE(HasDeDwGc(*fd, TDeGljKind(3)));
    EXPECT_EQ(CountDwGc(*fd, {}), 4);
    QStringList seen;
    // An empty filter counts every unit, as above. A given filter receives the group, the single
    // project and the unit, and its result only decides whether the unit is counted: 甲 and 丙 have
    // Kind 1, which makes 2.
    EXPECT_EQ(CountDwGc(*fd,
                  [&](TSFRowItem* qtGc, TSFRowItem* dxGc, TSFRowItem* dwGc) {
                      EXPECT_EQ(qtGc, fd->QtGc());
                      EXPECT_EQ(dwGc->SFParent(), dxGc);
                      seen << dwGc->GetPropAsString(F().DwGc.Mc);
                      return dwGc->GetPropAsInteger(F().DwGc.Kind) == 1;
                  }),
        2);
    // A refused unit does not end the walk, so all four are seen, in tree order across both single
    // projects.
    EXPECT_EQ(seen,
        (QStringList {
            QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")}));
}

} // namespace file_data_helper_files_test
