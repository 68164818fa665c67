// Calculated fields the project's own classes do not have, summed only in a project whose classes
// declare them (the fixture's project declares them before the dataset opens): the other-item
// category's equipment quantity "Sbl", and the contract bookkeeping of the resource summaries.
#include "pricing_calc_test_helpers.h"
#include "uCalcRowValues.h"
#include "uGljHzCalc.h"
#include "uPricingProjectBuilder_Measures.h"

namespace declared_fields_calc_test {

// A project whose classes carry the float fields named ("Class.Field").
class TProjectWithFields : public TFileDataHandler {
public:
    static inline QStringList Fields;
    static inline int Module = 0; // the module id the project opens with
    static inline bool ActivateModule = true; // whether its own fields of the schema are made active
    explicit TProjectWithFields(const TFileDataHandlerParams& params)
        : TFileDataHandler(params)
    {
        // The module's own fields of the schema are made active with it, before the dataset opens.
        if (Module != 0) {
            if (ActivateModule)
                sdFile().LoadModuleDefines(uint16_t(Module));
            DataFileIntf()->IncludeModulesID(Module);
        }
        for (const QString& name : Fields)
            TSFRowField::CreateNew(static_cast<TSFClass*>(sdFile().GetSClassByName(name.section(u'.', 0, 0))),
                sftFloat, rfoData, name.section(u'.', 1), name.section(u'.', 1));
    }
};

struct DeclaredFieldsTest : PricingProjectTest {
    TRowCalcInstall install;
    int made = 0;

    std::unique_ptr<TFileDataHandler> ProjectDeclaring(const QStringList& fields, int module = 0)
    {
        TProjectWithFields::Fields = fields;
        TProjectWithFields::Module = module;
        TFileDataHandlerParams params;
        params.FileName = PathOf(QStringLiteral("declared%1.kys").arg(++made));
        params.SysService = host;
        std::unique_ptr<TFileDataHandler> project = TFileDataHandler::InnCreate<TProjectWithFields>(params);
        TProjectWithFields::Fields.clear();
        TProjectWithFields::Module = 0;
        SetPricingGroup(*project, {});
        return project;
    }
    // The "Sbl" field on each class named.
    static QStringList Sbl(std::initializer_list<const char*> classes)
    {
        QStringList fields;
        for (const char* cls : classes)
            fields << QString::fromLatin1(cls) + QStringLiteral(".Sbl");
        return fields;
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

TEST_F(DeclaredFieldsTest, TheCategorySumsItsChildrensEquipmentQuantityWhereItHasTheField)
{
    auto fd = ProjectDeclaring(Sbl({"QtXmFl", "Jrg", "ZlJe", "ZcbFwf"}));
    TSFRowItem* fl = CategoryWithChildren(*fd, {1.5, 2.25, 0.125});
    ASSERT_NE(fl->GetFieldByName(QStringLiteral("Sbl")), nullptr);
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(fl, QStringLiteral("Sbl")), 3.875);
    // The rest of the category is as in a project without the field: day work 20, the provisional
    // sum 100 and the contractor fee 1000 at 2 % = 20.
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(fl, QStringLiteral("Fy")), 140);

    // A child class without the field counts 0.
    auto partial = ProjectDeclaring(Sbl({"QtXmFl", "Jrg"}));
    TSFRowItem* partialFl = CategoryWithChildren(*partial, {1.5, 2.25, 0.125});
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(partialFl, QStringLiteral("Sbl")), 1.5);
}

TEST_F(DeclaredFieldsTest, ACategoryWithoutTheFieldWritesNothingAndStillTotals)
{
    // The children carry the quantity; the category has nowhere to put it.
    auto fd = ProjectDeclaring(Sbl({"Jrg", "ZlJe", "ZcbFwf"}));
    TSFRowItem* fl = CategoryWithChildren(*fd, {1.5, 2.25, 0.125});
    EXPECT_EQ(fl->GetFieldByName(QStringLiteral("Sbl")), nullptr);
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(fl, QStringLiteral("Fy")), 140);
    EXPECT_EQ(DiagnosticsAtOrBelow(*fd, fl), 0) << "the unit above may miss its templates, the category has nothing to report";
    // The project's own classes: none of them has the field.
    auto plain = NewProject(QStringLiteral("plain.kys"));
    for (ClassId id : {ClassId::QtXmFl, ClassId::Jrg, ClassId::ZlJe, ClassId::ZcbFwf})
        EXPECT_EQ(plain->Class(id)->GetFieldByName(QStringLiteral("Sbl")), nullptr);
}

// The contract bookkeeping of the summaries applies with module id 1 only: a single project's
// summary row sums the quantities outside the contract ("HtwSl") of its units' rows, the group's
// row those of its single projects by their copy counts; the quantity inside the contract
// ("HtnSl", a field the project's classes lack) is written where the class has it.
TEST_F(DeclaredFieldsTest, SummaryRowsKeepTheContractQuantitiesOnlyWithTheContractModule)
{
    for (int module : {0, 1}) {
        SCOPED_TRACE("module " + std::to_string(module));
        auto fd = ProjectDeclaring({QStringLiteral("GljHz.HtnSl")}, module);
        ASSERT_EQ(fd->ModulesID(), module);
        TPricingProjectBuilder b(*fd);
        const file_schema::TFields& f = fd->Fields();
        TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
        b.Set(dx, {{f.DxGc.Fys, QStringLiteral("2")}});
        TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
        b.Glj(QStringLiteral("C1"), QStringLiteral("水泥"), 2, 100);
        auto summary = [&](TSFRowItem* gc) {
            TSFRowItem* lb
                = b.AddTo(gc, gc->GetFieldByName(QStringLiteral("GljHz")), ClassId::GljLb, {{f.GljLb.Kind, 2}});
            return b.Add(lb, ClassId::GljHz, {{f.GljHz.Bh, QStringLiteral("C1")}});
        };
        TSFRowItem* unitRow = b.Set(summary(dw), {{f.GljHz.Sl, 4}, {f.GljHz.HtwSl, 1.5}});
        TSFRowItem* singleRow = summary(dx);
        TSFRowItem* groupRow = summary(fd->QtGc());
        TSFRowField* htn = fd->Class(ClassId::GljHz)->GetFieldByName(QStringLiteral("HtnSl"));
        ASSERT_NE(htn, nullptr);
        b.Set(singleRow, {{htn, 9.0}});
        std::shared_ptr<TCalcBase> calc = CalcorOf(QStringLiteral("TGljHzCalc"));
        ASSERT_TRUE(calc);
        auto run = [&](TSFRowItem* dest, TSFRowItem* below) {
            const bool detail = calc->OnBeginCalc(ctcRefer, 0, dest);
            if (detail)
                calc->OnCalcItem(below);
            calc->OnEndCalc(detail, detail ? 1 : 0);
        };
        run(singleRow, unitRow);
        run(groupRow, singleRow);
        EXPECT_DOUBLE_EQ(singleRow->GetPropAsFloat(f.GljHz.Sl), 4);
        EXPECT_DOUBLE_EQ(groupRow->GetPropAsFloat(f.GljHz.Sl), 8);
        // Outside the contract: the unit's 1.5, twice in the group; nothing without the module.
        EXPECT_DOUBLE_EQ(singleRow->GetPropAsFloat(f.GljHz.HtwSl), module == 1 ? 1.5 : 0);
        EXPECT_DOUBLE_EQ(groupRow->GetPropAsFloat(f.GljHz.HtwSl), module == 1 ? 3 : 0);
        // Inside: the unit's rows are not the single project's own rows, so 0 is written.
        EXPECT_DOUBLE_EQ(singleRow->GetPropAsFloat(htn), 0);
    }
}

// A project that says it is of the contract module while the module's own fields of the schema
// were never made active reads them as missing: the summary rows still post and total.
TEST_F(DeclaredFieldsTest, ContractFieldsNotMadeActiveReadAsMissing)
{
    TProjectWithFields::ActivateModule = false;
    auto fd = ProjectDeclaring({}, 1);
    TProjectWithFields::ActivateModule = true;
    ASSERT_EQ(fd->ModulesID(), 1);
    TSFRowField* isTc = fd->Class(ClassId::GljHz)->GetFieldByName(QStringLiteral("IsTc"));
    ASSERT_NE(isTc, nullptr);
    ASSERT_FALSE(isTc->Active());
    TPricingProjectBuilder b(*fd);
    const file_schema::TFields& f = fd->Fields();
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    b.Glj(QStringLiteral("C1"), QStringLiteral("水泥"), 2, 100);
    auto summary = [&](TSFRowItem* gc) {
        TSFRowItem* lb = b.AddTo(gc, gc->GetFieldByName(QStringLiteral("GljHz")), ClassId::GljLb, {{f.GljLb.Kind, 2}});
        return b.Add(lb, ClassId::GljHz, {{f.GljHz.Bh, QStringLiteral("C1")}});
    };
    TSFRowItem* unitRow = summary(dw);
    TSFRowItem* singleRow = summary(dx);
    EXPECT_NO_THROW(b.Set(unitRow, {{f.GljHz.Sl, 4}, {f.GljHz.HtwSl, 1.5}}));
    std::shared_ptr<TCalcBase> calc = CalcorOf(QStringLiteral("TGljHzCalc"));
    ASSERT_TRUE(calc);
    EXPECT_NO_THROW({
        const bool detail = calc->OnBeginCalc(ctcRefer, 0, singleRow);
        if (detail)
            calc->OnCalcItem(unitRow);
        calc->OnEndCalc(detail, detail ? 1 : 0);
    });
    EXPECT_DOUBLE_EQ(singleRow->GetPropAsFloat(f.GljHz.Sl), 4);
    EXPECT_DOUBLE_EQ(singleRow->GetPropAsFloat(f.GljHz.HtwSl), 1.5);
}

} // namespace declared_fields_calc_test
