// The data-file adapter, the project-row walk and the common row services.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uCommDataImp1.h"
#include "uFDDataFileAdapter.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TFileDataImpRegistry CommRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

// The project is built with the address of registry, which therefore comes first. The reference
// file belongs to the project and is valid as long as fd lives.
struct CommDataTest : PricingProjectTest {
    TFileDataImpRegistry registry = CommRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"comm.kys"_s, {.WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder b {*fd};
    IbizDataFile& file = *fd->DataFileIntf();
};

} // namespace

TEST_F(CommDataTest, NavigatorWalksTheProjectRows)
{
    TSFRowItem* dx1 = b.DxGc(u"一号楼"_s);
    // The second single project gets the unit project and the first stays empty, so both answers
    // of HasChildren can be checked.
    TSFRowItem* dx2 = b.DxGc(u"二号楼"_s);
    TSFRowItem* dw = b.DwGc(dx2, u"土建"_s, {.Kind = 1});
    b.Fb(dw, u"101"_s);
    (void)dx1;

    // A new navigator stands on the project root; the first Next moves to the root's first child.
    IbizRowNavPtr nav = file.GetProjectNav();
    EXPECT_FALSE(nav->Eof());
    EXPECT_EQ(nav->GetCurrRow(), fd->QtGc());
    EXPECT_EQ(nav->GetParentRow(), fd->QtGc());
    EXPECT_EQ(nav->GetCurrObjType(), fotQtGc);
    QStringList names;
    TSFRowItem* last = nullptr;
    // The walk stays on one level: it lists both single projects but not the unit project below
    // the second.
    for (TSFRowItem* row = nav->Next(); row; row = nav->Next()) {
        names << nav->GetCurrMc();
        last = row;
    }
    EXPECT_EQ(names, (QStringList {u"一号楼"_s, u"二号楼"_s}));
    EXPECT_EQ(last, dx2);
    EXPECT_TRUE(nav->Eof());
    // Calling Next again at the end is allowed and yields null; the current row and its values are
    // null from then on.
    EXPECT_EQ(nav->Next(), nullptr);
    EXPECT_EQ(nav->GetCurrRow(), nullptr);
    EXPECT_TRUE(nav->GetCurrValue(u"Mc"_s).IsNull());

    // Single projects with children are descended into; unit projects report none.
    IbizRowNavPtr again = file.GetProjectNav();
    again->Next();
    EXPECT_FALSE(again->HasChildren()); // no unit project yet
    again->Next();
    // Asserted because the child navigator is requested next.
    ASSERT_TRUE(again->HasChildren());
    IbizRowNavPtr child = again->GetChildNav();
    ASSERT_EQ(child->Next(), dw);
    EXPECT_EQ(child->GetCurrObjType(), fotDwGc);
    EXPECT_EQ(child->GetCurrValue(u"Mc"_s).ToString(), u"土建"_s);
    EXPECT_TRUE(child->GetCurrValue(u"NoSuchField"_s).IsNull());
    // The unit project does have a division below it, but the walk ends at this level.
    EXPECT_FALSE(child->HasChildren());
}

TEST_F(CommDataTest, FileFacts)
{
    EXPECT_EQ(file.GetFileData(), fd.get());
    EXPECT_EQ(file.GetDataSet(), &fd->sdFile());
    EXPECT_EQ(file.GetTitle(), u"测试工程"_s);
    EXPECT_EQ(file.GetDefaultFileExt(), u".kys"_s);
    EXPECT_EQ(file.GetWorkKind(), fwkYs);

    // State title: the stored one, else the work kind's name.
    EXPECT_EQ(file.GetStateTitle(), u"预算"_s);
    file.SetStateTitle(u"结算"_s);
    EXPECT_EQ(file.GetStateTitle(), u"结算"_s);
    // An empty text removes the stored title, so the name of the work kind is used again.
    file.SetStateTitle(QString());
    SetPricingGroup(*fd, {.WorkKind = fwkZb, .QdGf = 14});
    EXPECT_EQ(file.GetStateTitle(), u"工程总承包"_s);
    SetPricingGroup(*fd, {.WorkKind = fwkTb});
    EXPECT_EQ(file.GetStateTitle(), u"投标"_s);

    // Module bits.
    file.IncludeModulesID(1);
    EXPECT_TRUE(file.HasModules(1));
    EXPECT_FALSE(file.HasModules(3));
    file.AddModulesID(2);
    EXPECT_TRUE(file.HasModules(3));
    EXPECT_EQ(file.GetModulesID(), 3);

    // Named expression items: a key is added once.
    EXPECT_TRUE(file.AddExprItem(u"K"_s, [](TSFRowItem*) { return 2.5; }));
    // The second function under the same key is refused and the first stays, which is why the call
    // below gives 2.5 and not 9.0.
    EXPECT_FALSE(file.AddExprItem(u"K"_s, [](TSFRowItem*) { return 9.0; }));
    TGetRowValFun fun;
    ASSERT_TRUE(file.TryGetExprItem(u"K"_s, fun));
    // Null is fine here because the stored function ignores its row.
    EXPECT_EQ(fun(nullptr), 2.5);
    EXPECT_FALSE(file.TryGetExprItem(u"L"_s, fun));

    // The boolean field is returned as a number, 0 or 1.
    EXPECT_EQ(file.GetOnlyDwGc(), 0);
    SetValues(*fd, fd->QtGc(), {{fd->Fields().QtGc.OnlyDwGc, TSVariant(true)}});
    EXPECT_EQ(file.GetOnlyDwGc(), 1);
}

TEST_F(CommDataTest, SavesUnderTheDatabaseName)
{
    b.DxGc(u"一号楼"_s);
    EXPECT_TRUE(file.GetEdited());
    const QString other = PathOf(u"other.kys"_s);
    // Sets the path that the next save writes to. The file exists there after Save, which also
    // clears the edited flag.
    file.SetDatabaseName(other);
    EXPECT_EQ(fd->sdFile().DatabaseName, other);
    EXPECT_TRUE(file.Save(true));
    EXPECT_FALSE(file.GetEdited());
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(CommDataTest, RowNumbersRunOnAcrossDivisions)
{
    ICommDataImp1& comm = *fd->CommImp1();
    // Confirms that the registry passed to the project supplied the implementation under test.
    ASSERT_NE(dynamic_cast<TCommDataImp1*>(&comm), nullptr);
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.Kind = 1});
    TSFRowItem* fb1 = b.Fb(dw, u"101"_s);
    TSFRowItem* fb2 = b.Fb(dw, u"102"_s);
    // Four bills go into the first division and three into the second, so the last one gets 4 + 3
    // = 7 and the count does not restart at the second division.
    for (int i = 0; i < 4; ++i)
        b.Qd(fb1, u"01010100100%1"_s.arg(i + 1));
    TSFRowItem* third = nullptr;
    for (int i = 0; i < 3; ++i)
        third = b.Qd(fb2, u"01010200100%1"_s.arg(i + 1));
    EXPECT_EQ(comm.GetRowNo(third), 7);
    EXPECT_EQ(comm.RowLineNo(third), 7);
    // Below the division-items root: the order among siblings; elsewhere 0.
    TSFRowItem* fbFx = b.FbFx(dw);
    TSFRowItem* direct = b.Qd(fbFx, u"010103001001"_s);
    EXPECT_EQ(comm.GetRowNo(direct), direct->OrderNo());
    EXPECT_GT(direct->OrderNo(), 0);
    // A division gets its place among its siblings, here the second, while a unit project or a
    // null row gives 0.
    EXPECT_EQ(comm.GetRowNo(fb2), 2);
    EXPECT_EQ(comm.GetRowNo(dw), 0);
    EXPECT_EQ(comm.GetRowNo(nullptr), 0);
    // The key has to match that of the shared helper, so that both ways of building it find the
    // same row.
    EXPECT_EQ(comm.BuildRowKey(fd->QtGc(), u"#QTGC"_s), BuildGcKey(*fd, fd->QtGc(), u"#QTGC"_s));
}
