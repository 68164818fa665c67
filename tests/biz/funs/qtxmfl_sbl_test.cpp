// The other-item category's equipment quantity "Sbl": the project's own classes have no such
// field, so the category sums it only in a project whose classes declare it. The fixture's project
// declares "Sbl" on the other-item category and on the rows below it before the dataset opens.
#include "pricing_calc_test_helpers.h"
#include "uCalcRowValues.h"
#include "uPricingProjectBuilder_Measures.h"

namespace qtxmfl_sbl_test {

// A project whose classes carry "Sbl" on the classes named.
class TProjectWithSbl : public TFileDataHandler {
public:
    static inline QStringList Classes;
    explicit TProjectWithSbl(const TFileDataHandlerParams& params)
        : TFileDataHandler(params)
    {
        for (const QString& name : Classes)
            TSFRowField::CreateNew(static_cast<TSFClass*>(sdFile().GetSClassByName(name)), sftFloat, rfoData,
                QStringLiteral("Sbl"), QStringLiteral("Sbl"));
    }
};

struct QtXmFlSblTest : PricingProjectTest {
    TRowCalcInstall install;

    std::unique_ptr<TFileDataHandler> ProjectDeclaring(const QStringList& classes)
    {
        TProjectWithSbl::Classes = classes;
        TFileDataHandlerParams params;
        params.FileName = PathOf(QStringLiteral("sbl.kys"));
        params.SysService = host;
        std::unique_ptr<TFileDataHandler> made = TFileDataHandler::InnCreate<TProjectWithSbl>(params);
        TProjectWithSbl::Classes.clear();
        SetPricingGroup(*made, {});
        return made;
    }
    // Day work, a provisional sum and a contractor fee below one category, each with `sbl`
    // where its class has the field; the category's task run to quiescence.
    static TSFRowItem* CategoryWithChildren(TFileDataHandler& fd, const double (&sbl)[3])
    {
        TPricingProjectBuilder b(fd);
        const file_schema::TFields& f = fd.Fields();
        TSFRowItem* unit = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        TSFRowItem* fl = AddQtXmFl(b, AddQtXm(b, unit), 3, QStringLiteral("计日工"));
        TSFRowItem* children[] = {
            AddJrg(b, fl, 1, 2, 10),
            b.Add(fl, ClassId::ZlJe, {{f.ZlJe.Je, 100}}),
            b.Add(fl, ClassId::ZcbFwf, {{f.ZcbFwf.XmJz, 1000}, {f.ZcbFwf.Fl, 2}}),
        };
        for (int i = 0; i < 3; ++i)
            if (TSFRowField* field = children[i]->GetFieldByName(QStringLiteral("Sbl")))
                b.Set(children[i], {{field, sbl[i]}});
        TSFDataSet& ds = fd.sdFile();
        ds.Tasks().SetDisableTask(false);
        for (TSFRowItem* row : children)
            ds.Tasks().PostCalc(row, ctcDefault, ds.Tasks().BuildCalcTag(0, fl, row), false);
        ds.Tasks().PostCalc(fl, ctcDefault, ds.Tasks().BuildCalcTag(0, fl->SFParent(), fl), false);
        EXPECT_TRUE(ds.Tasks().ProcessTasks());
        ds.Tasks().SetDisableTask(true);
        return fl;
    }
};

TEST_F(QtXmFlSblTest, TheCategorySumsItsChildrensEquipmentQuantityWhereItHasTheField)
{
    auto fd = ProjectDeclaring({QStringLiteral("QtXmFl"), QStringLiteral("Jrg"), QStringLiteral("ZlJe"),
        QStringLiteral("ZcbFwf")});
    TSFRowItem* fl = CategoryWithChildren(*fd, {1.5, 2.25, 0.125});
    ASSERT_NE(fl->GetFieldByName(QStringLiteral("Sbl")), nullptr);
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(fl, QStringLiteral("Sbl")), 3.875);
    // The rest of the category is as in a project without the field: day work 20, the provisional
    // sum 100 and the contractor fee 1000 at 2 % = 20.
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(fl, QStringLiteral("Fy")), 140);

    // A child class without the field counts 0.
    auto partial = ProjectDeclaring({QStringLiteral("QtXmFl"), QStringLiteral("Jrg")});
    TSFRowItem* partialFl = CategoryWithChildren(*partial, {1.5, 2.25, 0.125});
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(partialFl, QStringLiteral("Sbl")), 1.5);
}

TEST_F(QtXmFlSblTest, ACategoryWithoutTheFieldWritesNothingAndStillTotals)
{
    // The children carry the quantity; the category has nowhere to put it.
    auto fd = ProjectDeclaring({QStringLiteral("Jrg"), QStringLiteral("ZlJe"), QStringLiteral("ZcbFwf")});
    TSFRowItem* fl = CategoryWithChildren(*fd, {1.5, 2.25, 0.125});
    EXPECT_EQ(fl->GetFieldByName(QStringLiteral("Sbl")), nullptr);
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(fl, QStringLiteral("Fy")), 140);
    EXPECT_EQ(DiagnosticsAtOrBelow(*fd, fl), 0) << "the unit above may miss its templates, the category has nothing to report";
    // The project's own classes: none of them has the field.
    auto plain = NewProject(QStringLiteral("plain.kys"));
    for (ClassId id : {ClassId::QtXmFl, ClassId::Jrg, ClassId::ZlJe, ClassId::ZcbFwf})
        EXPECT_EQ(plain->Class(id)->GetFieldByName(QStringLiteral("Sbl")), nullptr);
}

} // namespace qtxmfl_sbl_test
