// The calculator registry: the 30 calculators in their order, bound to the table classes of
// every open project at their levels, and gone after shutdown.
#include "calc_engine_test_helpers.h"

namespace {

using CalcRegistryTest = PricingProjectTest;

TEST_F(CalcRegistryTest, StartUpBindsOneSharedCalculatorPerTableAndShutdownReleasesThem)
{
    ASSERT_FALSE(CalcEngineInstalled());
    std::vector<std::weak_ptr<TCalcBase>> alive;
    {
        TCalcEngineInstall engine;
        InstallCalcEngine(); // a second call changes nothing
        const QStringList expected {"TCalcBase", "TGljHzCalc", "TFbCalc", "TQdCalc", "TFxGljCalc",
            "TFxDeCalc", "TFbFxCalc", "TDwGcCalc", "TGljLbCalc", "TDxGcCalc", "TQtGcCalc", "TSqShBcCalc",
            "TCsCalc", "TZjCsFlCalc", "TZjCsCalc", "TZjCsXmCalc", "TDjCsCalc", "TQtXmCalc", "TQtXmFlCalc",
            "TZgjXxFlCalc", "TZcbFwfCalcor", "TJrgCalcor", "TZlJeCalc", "TZyGcZgjCalc", "TFybCalc",
            "TFyMbbCalc", "TFyXmCalc", "TSlSbCalc", "TSlSbFbCalc", "TFyhCalc"};
        QStringList names;
        for (const auto& calcor : Calculators()) {
            names << calcor->ClassName();
            alive.push_back(calcor);
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(BareCalcor(), Calculators().front());

        auto first = NewProject(QStringLiteral("a.kys"));
        auto second = NewProject(QStringLiteral("b.kys"));
        for (const TFileDataHandler::TCalcorBinding& binding : TFileDataHandler::CalcorBindings()) {
            const QString name = QString::fromLatin1(binding.CalcorName);
            TSFClass* a = first->Class(binding.Class);
            TSFClass* b = second->Class(binding.Class);
            ASSERT_NE(CalcorOf(name), nullptr) << binding.CalcorName;
            EXPECT_EQ(a->Calcor, CalcorOf(name)) << binding.CalcorName;
            EXPECT_EQ(b->Calcor, a->Calcor) << binding.CalcorName;
            EXPECT_EQ(a->CalcLevel(), binding.Level) << binding.CalcorName;
        }
        // Every calculator but the bare one is bound to exactly one table.
        EXPECT_EQ(TFileDataHandler::CalcorBindings().size() + 1, Calculators().size());
    }
    EXPECT_FALSE(CalcEngineInstalled());
    EXPECT_TRUE(Calculators().empty());
    for (const auto& calcor : alive)
        EXPECT_TRUE(calcor.expired());

    // Without the engine projects bind the calculator that calculates nothing, and read only
    // plain numbers as quantities.
    auto project = NewProject(QStringLiteral("c.kys"));
    EXPECT_EQ(project->Class(file_schema::ClassId::Qd)->Calcor, NoOpCalcor());
    double value = -1;
    EXPECT_EQ(project->DeSlExpr()->Calc(nullptr, QStringLiteral("2.5"), value, false), QString());
    EXPECT_EQ(value, 2.5);
    EXPECT_FALSE(project->DeSlExpr()->Calc(nullptr, QStringLiteral("q"), value, false).isEmpty());
}

// A project still open at shutdown keeps its calculators until it closes.
TEST_F(CalcRegistryTest, OpenProjectsKeepTheirCalculatorsPastShutdown)
{
    std::weak_ptr<TCalcBase> qdCalc;
    std::unique_ptr<TFileDataHandler> project;
    {
        TCalcEngineInstall engine;
        project = NewProject();
        qdCalc = CalcorOf(QStringLiteral("TQdCalc"));
    }
    EXPECT_FALSE(qdCalc.expired());
    EXPECT_EQ(project->Class(file_schema::ClassId::Qd)->Calcor, qdCalc.lock());
    project.reset();
    EXPECT_TRUE(qdCalc.expired());
}

} // namespace
