// Documents and settings of the project query vocabulary: the compilation notes by work kind
// and review, the report's batch selections kept with the file, the review mark of rows and
// the dataset's utility nodes.
#include "file_data_helper_test_helpers.h"

namespace file_data_helper_docs_test {

using ProjectDocs = FileDataHelperTest;

// Each category's note is its own number behind the same two characters, so the text returned
// shows which category was picked. A tender file (fwkZb) takes category 2 and a bid file (fwkTb)
// category 4, with nothing in their place when it is missing; fwkYs takes 3 here although 2 and 4
// are there too.
TEST_F(ProjectDocs, CompilationNotesFollowTheWorkKind)
{
    struct Case {
        TFileWorkKind workKind;
        std::vector<int> categories; // Lb of each category, in order
        int expectedLb; // 0: none
    };
    for (const Case& c : {
             Case {fwkZb, {1, 2, 4}, 2},
             Case {fwkTb, {1, 2, 4}, 4},
             Case {fwkYs, {3, 2, 4}, 3},
             Case {fwkNone, {4, 1}, 4},
             Case {fwkZb, {1, 4}, 0}, // no fall-back for a tender file
             Case {fwkTb, {1, 2}, 0}, // nor for a bid file
             Case {fwkZb, {}, 0},
         }) {
        SCOPED_TRACE(testing::Message()
            << "work kind " << int(c.workKind) << ", " << c.categories.size() << " categories");
        Make({.WorkKind = c.workKind});
        for (int lb : c.categories)
            b->GcGkLb(lb, QString::number(lb), QStringLiteral("说明%1").arg(lb));
        TSFRowItem* row = GetBzSmRow(*fd);
        EXPECT_EQ(row ? row->GetPropAsInteger(F().GcGkLb.Lb) : 0, c.expectedLb);
        EXPECT_EQ(GetBzSm(*fd), c.expectedLb ? QStringLiteral("说明%1").arg(c.expectedLb) : QString());
        // These two getters ask for a fixed category, 2 and 4, whatever the work kind, so their
        // expectations depend only on which categories were made.
        const bool has2 = std::ranges::count(c.categories, 2) > 0;
        const bool has4 = std::ranges::count(c.categories, 4) > 0;
        EXPECT_EQ(GetZbSm(*fd), has2 ? QStringLiteral("说明2") : QString());
        EXPECT_EQ(TFileDataUtils::GetTbSm(*fd), has4 ? QStringLiteral("说明4") : QString());
    }
}

TEST_F(ProjectDocs, BatchSelectionsAreKeptWithTheFileAndAnEmptyTextMakesNoReportRow)
{
    Make();
    TSFRowItem* dataRoot = fd->DataRoot();
    const int children = dataRoot->Count();
    // Saving an empty text reports false and adds nothing under the data root; the child count
    // would catch a row of another class made by mistake.
    EXPECT_FALSE(SaveReportBatchSelects(*fd, QString()));
    EXPECT_EQ(FindProjectReportRow(*fd, false), nullptr);
    EXPECT_EQ(dataRoot->Count(), children);

    // Separators, quotes, a line break and a non-ASCII letter must all come back unchanged, both
    // from memory and after the file is written and read again.
    const QString selects = QStringLiteral("封面;汇总表;\"分部\"分项\r\n明细表\u00e9");
    EXPECT_TRUE(TFileDataUtils::SaveReportBatchSelects(*fd, selects));
    TSFRowItem* report = FindProjectReportRow(*fd, false);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->SFParent(), dataRoot);
    EXPECT_EQ(LoadReportBatchSelects(*fd), selects);

    // The builder works on the open project, so it is let go before that project is saved and
    // closed. Rows taken earlier, such as report, are not used after this point.
    b.reset();
    const QString path = SaveAndClose(fd);
    fd = Open(path);
    EXPECT_EQ(LoadReportBatchSelects(*fd), selects);
    EXPECT_TRUE(SaveReportBatchSelects(*fd, QString())); // the row is there: the text goes
    EXPECT_EQ(LoadReportBatchSelects(*fd), QString());
    EXPECT_EQ(FindProjectReportRow(*fd, true), FindProjectReportRow(*fd, false));
}

// A bare module whose classes carry the review fields of later file versions.
struct ReviewMarks : ::testing::Test {
    TdmlFileData fd;
    std::unique_ptr<TPricingProjectBuilder> b;
    TSFRowItem *dw = nullptr, *fb = nullptr, *qd = nullptr, *de = nullptr;

    // The review fields are added to the classes before the module is opened, and the builder and
    // rows come after that. The chain made here is unit, division, bill, norm; each test marks its
    // rows as needed.
    void SetUp() override
    {
        TSFRowField::CreateNew(fd.Class(ClassId::QtGc), sftInteger, rfoData, QStringLiteral("BsZt"));
        for (ClassId id : {ClassId::Fb, ClassId::Qd, ClassId::De, ClassId::FxGlj})
            TSFRowField::CreateNew(fd.Class(id), sftInteger, rfoData, QStringLiteral("HtYcBj"));
        TPricingProjectBuilder::OpenBareModule(fd);
        b = std::make_unique<TPricingProjectBuilder>(fd);
        dw = b->DwGc(b->DxGc(QStringLiteral("单项")), QStringLiteral("单位"));
        fb = b->Fb(dw, QStringLiteral("101"));
        qd = b->Qd(fb, QStringLiteral("010101001001"));
        de = b->De(qd, QStringLiteral("01-1-1"));
    }
    void Mark(TSFRowItem* row, int bits)
    {
        // The field exists only because SetUp created it, so it is found by name through the row
        // instead of through the schema's field list.
        b->Set(row, {{row->GetFieldByName(QStringLiteral("HtYcBj")), bits}});
    }
    void Review(int state)
    {
        b->Group({{fd.Class(ClassId::QtGc)->GetFieldByName(QStringLiteral("BsZt")), state}});
    }
};

// Stage 5 tests the bit of value 2, the other stages tried here the bit of value 1. In "stage 5 on
// the bill" the norm holds 1, which lacks that bit, so the walk goes on to the bill, where 3 has
// it.
TEST_F(ReviewMarks, TheMaskOfTheReviewStageIsLookedForUpwards)
{
    struct Case {
        const char* name;
        int deBits, qdBits, fbBits;
        int state;
        bool marked;
    };
    for (const Case& c : {
             Case {"stage 1 on the norm", 1, 0, 0, 1, true},
             Case {"stage 4 wants bit 1", 2, 0, 0, 4, false},
             Case {"stage 5 wants bit 2", 2, 0, 0, 5, true},
             Case {"stage 5 on the bill", 1, 3, 0, 5, true},
             Case {"stage 1 on the division", 0, 0, 1, 1, true},
             Case {"stage 0 still wants bit 1", 1, 0, 0, 0, true},
             Case {"nothing marked", 0, 0, 0, 5, false},
         }) {
        SCOPED_TRACE(c.name);
        // All three rows are written in every pass, zeros included, so no mark of the previous
        // case is left for the upward walk to find.
        Mark(de, c.deBits);
        Mark(qd, c.qdBits);
        Mark(fb, c.fbBits);
        EXPECT_EQ(GetBsState(fd, de, c.state), c.marked);
        // The same question is asked twice: with the stage passed in, then with -1, which takes
        // the stage from the group's BsZt. Both must agree.
        Review(c.state);
        EXPECT_EQ(GetBsState(fd, de, -1), c.marked);
    }
}

TEST_F(ReviewMarks, TheWalkStopsAtTheFirstRowWithoutTheField)
{
    // The norm itself stays unmarked, so its true answer below can only come from the rows above
    // it.
    Mark(fb, 1);
    Mark(qd, 1);
    TSFRowItem* fbFx = b->FbFx(dw);
    EXPECT_TRUE(GetBsState(fd, de, 1));
    EXPECT_FALSE(GetBsState(fd, fbFx, 1)); // the division items carry no mark
    EXPECT_FALSE(GetBsState(fd, dw, 1));
    EXPECT_FALSE(GetBsState(fd, nullptr, 1));
    TSFRowItem* blank = b->Blank(qd, ClassId::De);
    EXPECT_FALSE(GetBsState(fd, blank, 1)); // its parent is marked, but it is blank

    TdmlFileData withoutReview; // no BsZt: state -1 is never marked
    TPricingProjectBuilder::OpenBareModule(withoutReview);
    TPricingProjectBuilder other(withoutReview);
    TSFRowItem* otherQd = other.Qd(other.Fb(other.DwGc(other.DxGc({}), {}), QStringLiteral("1")), {});
    EXPECT_FALSE(GetBsState(withoutReview, otherQd, -1));
    // This norm belongs to the reviewed module, under a marked bill, but the stage is read from
    // the dataset passed in, and that one has no BsZt.
    EXPECT_FALSE(GetBsState(withoutReview, de, -1));
}

TEST_F(ReviewMarks, NotesUnderReviewComeFromCategory5)
{
    // The file is a tender file holding both categories 2 and 5. Without a review state category 2
    // answers; with state 1 GetBzSm turns to category 5, while GetZbSm keeps to 2.
    b->Group({{fd.Fields().QtGc.WorkKind, int(fwkZb)}});
    b->GcGkLb(2, {}, QStringLiteral("招标说明"));
    b->GcGkLb(5, {}, QStringLiteral("审核说明"));
    EXPECT_EQ(GetBzSm(fd), QStringLiteral("招标说明"));
    Review(1);
    EXPECT_EQ(GetBzSm(fd), QStringLiteral("审核说明"));
    EXPECT_EQ(GetZbSm(fd), QStringLiteral("招标说明"));
}

TEST(UtilityNodes, TheFirstTwoUtilityRowsServeTheDataSetAndMissingOnesAreMade)
{
    TdmlFileData fd;
    TSFDataSet& ds = fd.sdFile();
    InitUtilityNode(fd); // closed: nothing
    ds.Options.Include(sfoMemory);
    ds.Open();
    TSFRowItem* root = ds.CreateRoot(fd.Class(ClassId::Root));
    // One utility row exists beforehand. InitUtilityNode must take it for getting and add just one
    // more for caching, which gives the two children counted below.
    TSFRowItem* first = ds.AddUtilityRow(fd.Class(ClassId::Utility));
    InitUtilityNode(fd);
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(ds.UtilityNodeForGetting(), first);
    EXPECT_EQ(ds.UtilityNodeForCaching(), root->GetChildren(1));
    EXPECT_EQ(ds.DefaultAggFieldClass(), fd.Class(ClassId::Universal));
    InitUtilityNode(fd); // again: the same two
    EXPECT_EQ(root->Count(), 2);
    EXPECT_EQ(ds.UtilityNodeForGetting(), first);
}

} // namespace file_data_helper_docs_test
