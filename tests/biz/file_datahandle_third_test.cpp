// The project's design-number lookup: the handler's own object opens the installed window for
// an overview row, and the window's choice lands in that project.
#include "file_datahandle_test_helpers.h"
#include "uOther_SjBhQuery.h"

namespace {

struct FileDataThird : PricingProjectTest {
    ~FileDataThird() override { SetSjBhSelectPresenter({}); }
};

TEST_F(FileDataThird, ResetSjBhOpensTheWindowForTheRowAndTheChoiceIsWrittenIntoTheProject)
{
    auto fileData = NewProject();
    TFileDataHandler& fd = *fileData;
    const auto& fs = fd.Fields();
    TSFRowItem* group = AddRow(fd, fd.Root(), ClassId::GcGkLb);
    TSFRowItem* name = AddRow(fd, group, ClassId::GcGkXm,
        {{fs.GcGkXm.Mc, QStringLiteral("工程名称")}, {fs.GcGkXm.SValue, QStringLiteral("旧名称")}});
    TSFRowItem* design = AddRow(fd, group, ClassId::GcGkXm,
        {{fs.GcGkXm.Mc, QStringLiteral("设计编号")}, {fs.GcGkXm.SValue, QStringLiteral("SJ-old")}});
    fd.sdFile().EnableLog = true;

    // Without an installed window nothing happens; a null row opens nothing.
    fd.Third()->ResetSjBh(design);
    EXPECT_EQ(design->GetPropAsString(fs.GcGkXm.SValue), QStringLiteral("SJ-old"));

    TSFRowItem* shownFor = nullptr;
    SetSjBhSelectPresenter([&](TdmlFileData& project, TSFRowItem* row) {
        EXPECT_EQ(&project, static_cast<TdmlFileData*>(&fd));
        shownFor = row;
        WriteSjBhBack(project, row, {7, QStringLiteral("XM7"), QStringLiteral("福州东站改造工程"), QStringLiteral("SJ-7")});
    });
    fd.Third()->ResetSjBh(nullptr);
    EXPECT_EQ(shownFor, nullptr);
    fd.Third()->ResetSjBh(design);
    EXPECT_EQ(shownFor, design);
    EXPECT_EQ(name->GetPropAsString(fs.GcGkXm.SValue), QStringLiteral("福州东站改造工程"));
    EXPECT_EQ(design->GetPropAsString(fs.GcGkXm.SValue), QStringLiteral("SJ-7"));
    ASSERT_TRUE(fd.sdFile().CmdMgr()->Undo()); // one step
    EXPECT_EQ(name->GetPropAsString(fs.GcGkXm.SValue), QStringLiteral("旧名称"));
    EXPECT_EQ(design->GetPropAsString(fs.GcGkXm.SValue), QStringLiteral("SJ-old"));

    // The window's first query failing reaches the caller, and the project is untouched.
    SetSjBhSelectPresenter([](TdmlFileData&, TSFRowItem*) { throw ESjBhNetError(); });
    EXPECT_THROW(fd.Third()->ResetSjBh(design), ESjBhNetError);
    EXPECT_EQ(design->GetPropAsString(fs.GcGkXm.SValue), QStringLiteral("SJ-old"));
}

} // namespace
