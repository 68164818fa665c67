// The data module's handlers: the data root, direct quantity input of norms and analysed
// resources with its undo step, the handler-calculated fields and the check boxes.
#include "uFileData.h"

#include <gtest/gtest.h>

using file_schema::ClassId;

namespace {

// Checks the handlers that the data module attaches to its fields, on rows placed directly under
// the root without a surrounding project. SetUp opens the data set and creates the root, which
// must happen before a row is added. Row writes and posts plain values, while Click changes a
// check box through the field's own handler, so that its side effects on other fields can be read
// back. Some tests replace the calculation of a quantity field, to have a known input.
struct FileData : ::testing::Test {
    TdmlFileData data;
    // ds and fs refer into data, so data has to stay declared before them: members are initialised
    // in the order of declaration.
    TSFDataSet& ds = data.sdFile();
    const file_schema::TFields& fs = data.Fields();
    TSFRowItem* root = nullptr;

    void SetUp() override
    {
        ds.Options.Include(sfoMemory);
        ds.Open();
        root = ds.CreateRoot(data.Class(ClassId::Root));
    }

    // A posted row of `id` under `parent` with the given values.
    TSFRowItem* Row(
        TSFRowItem* parent, ClassId id, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values = {})
    {
        TSFRowItem* row = parent->Add(data.Class(id));
        // Without values the row is neither edited nor posted and stays as Add left it.
        if (values.size() == 0)
            return row;
        EXPECT_TRUE(ds.Edit(row));
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        EXPECT_EQ(ds.Post(), 0);
        return row;
    }

    static void Click(TSFRowField* field, TSFRowItem* row, bool value)
    {
        // No Edit or Post surrounds this call, so the handler itself has to bring the change into
        // the row.
        field->CheckBoxItems().SetValues(row, 0, value);
    }
};

} // namespace

TEST_F(FileData, TheDataRootIsTheLastDataRootChildElseTheThird)
{
    Row(root, ClassId::Utility);
    Row(root, ClassId::Utility);
    EXPECT_EQ(data.DataRoot(), nullptr); // two children: none, no crash
    // With no child of class DataRoot, the third child is taken whatever its class is.
    TSFRowItem* third = Row(root, ClassId::Universal);
    EXPECT_EQ(data.DataRoot(), third);
    TSFRowItem* dataRoot = Row(root, ClassId::DataRoot);
    // A later child of another class must not take the place of the DataRoot row, nor may the
    // third child win any longer.
    Row(root, ClassId::Utility);
    EXPECT_EQ(data.DataRoot(), dataRoot);
    ds.Close();
    EXPECT_EQ(data.DataRoot(), nullptr);
}

TEST_F(FileData, NormDirectInputIsOneUndoStepOnAndTheQuantityTextOff)
{
    // The norm calculator is not here: the project quantity comes from a stand-in.
    fs.De.Gcl->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(12.5); };
    // The stored quantity 3 differs from the calculated 12.5, so the values below show which one
    // the handler took.
    TSFRowItem* de = Row(root, ClassId::De, {{fs.De.Sl, 3.0}, {fs.De.SlExpr, QStringLiteral("6/2")}});
    ds.EnableLog = true;
    ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QStringLiteral("direct input"), nullptr, nullptr));
    Click(fs.De.IsSrSl, de, true);
    EXPECT_TRUE(de->GetPropAsBoolean(fs.De.IsSrSl));
    EXPECT_EQ(de->GetPropAsFloat(fs.De.SrSl), 12.5);
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("12.5"));
    // The click changed three fields: the flag, SrSl and SlExpr. A single Undo must restore all of
    // them, and a single Redo must bring them back.
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    EXPECT_FALSE(de->GetPropAsBoolean(fs.De.IsSrSl));
    EXPECT_EQ(de->GetPropAsFloat(fs.De.SrSl), 0);
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("6/2"));
    ASSERT_TRUE(ds.CmdMgr()->Redo());
    EXPECT_TRUE(de->GetPropAsBoolean(fs.De.IsSrSl));
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("12.5"));

    Click(fs.De.IsSrSl, de, true); // no change, no action
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("12.5"));
    Click(fs.De.IsSrSl, de, false);
    EXPECT_FALSE(de->GetPropAsBoolean(fs.De.IsSrSl));
    // Switching off writes the stored quantity 3 as text. The earlier expression 6/2 is not
    // recovered; only Undo can do that.
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("3"));
    EXPECT_EQ(de->GetPropAsFloat(fs.De.SrSl), 12.5); // the last input stays
}

TEST_F(FileData, AnalysedResourceDirectInputUsesTheQuantityAndTheContent)
{
    fs.FxGlj.Sl->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(0.25); };
    // The two sources differ on purpose: switching on takes the calculated Sl, 0.25, and switching
    // off goes back to the content Hl, 1.75.
    TSFRowItem* fx = Row(root, ClassId::FxGlj, {{fs.FxGlj.Hl, 1.75}});
    Click(fs.FxGlj.IsSrSl, fx, true);
    EXPECT_TRUE(fx->GetPropAsBoolean(fs.FxGlj.IsSrSl));
    EXPECT_EQ(fx->GetPropAsFloat(fs.FxGlj.SrSl), 0.25);
    EXPECT_EQ(fx->GetPropAsString(fs.FxGlj.HlExpr), QStringLiteral("0.25"));
    Click(fs.FxGlj.IsSrSl, fx, false);
    EXPECT_FALSE(fx->GetPropAsBoolean(fs.FxGlj.IsSrSl));
    EXPECT_EQ(fx->GetPropAsString(fs.FxGlj.HlExpr), QStringLiteral("1.75"));
}

TEST_F(FileData, HandlerCalculatedFields)
{
    // The field depends on bit 0x20 alone. 0x1F sets all the lower bits without it and gives
    // false; 0x21 and 0x7FFFFFFF have it among others and give true.
    const struct {
        int mark;
        bool jzYgCl;
    } marks[] = {{0, false}, {0x20, true}, {0x1F, false}, {0x21, true}, {0x7FFFFFFF, true}};
    TSFRowItem* glj = Row(root, ClassId::Glj);
    for (const auto& m : marks) {
        ASSERT_TRUE(ds.Edit(glj));
        glj->SetPropAsInteger(fs.Glj.GljMark, m.mark);
        ASSERT_EQ(ds.Post(), 0);
        EXPECT_EQ(glj->GetPropAsBoolean(fs.Glj.IsJzYgCl), m.jzYgCl) << m.mark;
    }
    TSFRowItem* dlbj = Row(root, ClassId::DlBj, {{fs.DlBj.Sl, 2.5}, {fs.DlBj.Dj, 4.2}});
    EXPECT_DOUBLE_EQ(dlbj->GetPropAsFloat(fs.DlBj.Hj), 10.5);
}

TEST_F(FileData, CheckBoxesShowTheirValuesAndHideOnBlankRows)
{
    // hiddenOnBlank splits the boxes into those that disappear on a blank row and those that stay
    // visible there, unticked.
    const struct {
        TSFRowField* field;
        bool hiddenOnBlank;
    } boxes[] = {{fs.Fb.ZgXm, true}, {fs.Qd.DyFx, true}, {fs.Qd.ZgXm, true}, {fs.FxGlj.IsZbCl, true},
        {fs.De.IsSrSl, false}, {fs.FxGlj.IsSrSl, false}, {fs.FxGlj.IsSptWgCl, false},
        {fs.GljHz.IsZbCl, false}, {fs.GljHz.IsSptWgCl, false}, {fs.GljHz.IsJzYgCl, false}};
    for (const auto& b : boxes) {
        const std::string name = (b.field->DefClass()->DefName() + u'.' + b.field->FieldName()).toStdString();
        ASSERT_EQ(b.field->CheckBoxItems().Count(), 1) << name;
        TSFRowItem* blank = root->Add(static_cast<TSFClass*>(b.field->DefClass()));
        ASSERT_TRUE(blank->RowState().Has(rsBlank));
        EXPECT_EQ(b.field->CheckBoxItems().GetValues(blank, 0), false) << name;
        // A field without a visibility handler counts as visible, so the handler is tested before
        // it is called.
        const bool visible = !b.field->OnGetCheckBoxVisible || b.field->OnGetCheckBoxVisible(b.field, blank);
        EXPECT_EQ(visible, !b.hiddenOnBlank) << name;
        ASSERT_TRUE(b.field->OnGetDrawText) << name;
        // The field's raw text must not be drawn beside the box, so even a passed "1" comes back
        // empty.
        EXPECT_EQ(b.field->OnGetDrawText(b.field, blank, QStringLiteral("1")), QString()) << name;
    }
    TSFRowItem* qd = Row(root, ClassId::Qd, {{fs.Qd.ZgXm, true}});
    EXPECT_TRUE(fs.Qd.ZgXm->CheckBoxItems().GetValues(qd, 0));
    // Once the row holds data the box appears, and ticking ZgXm leaves DyFx on the same row
    // unticked.
    EXPECT_TRUE(fs.Qd.ZgXm->OnGetCheckBoxVisible(fs.Qd.ZgXm, qd));
    EXPECT_FALSE(fs.Qd.DyFx->CheckBoxItems().GetValues(qd, 0));

    // The feature and work-content texts carry their Output flag, and keep their text.
    TSFRowItem* tz = Row(root, ClassId::QdXmTz, {{fs.QdXmTz.Mc, QStringLiteral("部位")}});
    EXPECT_TRUE(fs.QdXmTz.Mc->CheckBoxItems().GetValues(tz, 0)); // Output defaults to true
    ASSERT_TRUE(ds.Edit(tz));
    tz->SetPropAsBoolean(fs.QdXmTz.Output, false);
    ASSERT_EQ(ds.Post(), 0);
    EXPECT_FALSE(fs.QdXmTz.Mc->CheckBoxItems().GetValues(tz, 0));
    // The box sits on the text field but reads Output. A draw handler like those of the plain
    // boxes above would blank the text, so there must be none here.
    EXPECT_FALSE(fs.QdXmTz.Mc->OnGetDrawText);
    TSFRowItem* nr = Row(root, ClassId::QdGzNr, {{fs.QdGzNr.NrMs, QStringLiteral("挖土")}});
    EXPECT_TRUE(fs.QdGzNr.NrMs->CheckBoxItems().GetValues(nr, 0));
}
