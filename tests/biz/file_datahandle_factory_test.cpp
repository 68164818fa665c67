// The pricing project's wiring and after-open upgrade: calculators at their levels, business
// objects made in their fixed order from the registry (null objects elsewhere), the measure-item
// object chosen by standard, and the steps the upgrade runs by file version.
#include "file_datahandle_test_helpers.h"

#include "uBizCalcorSource.h"

#include <set>
#include <utility>

namespace {

// Builds small pricing projects, in memory or through a save and reopen, and checks which
// calculators and business objects they end up with and what the upgrade did to their rows.
// Creators in a registry decide what a slot holds, and the recorders they write to are held by
// reference, so these must outlive the project. The first tests inspect a finished project. The
// later ones stamp a version on the root row, run the upgrade and read the tree back by child
// index, which ties them to the order in which the sample project adds its rows.
struct FileDataFactory : PricingProjectTest { };

// The fold over the comma operator registers the creators from left to right. The sequence counts
// from 0 and the slots from 1, so I = 0 registers slot 1 and I = 17 slot 18. The slot is a
// template argument, which is why an index sequence is used and not a loop.
template <int... I>
void RegisterLoggingCreators(TFileDataImpRegistry& registry, std::vector<int>& log, std::integer_sequence<int, I...>)
{
    (registry.Register<TFileDataSlot(I + 1)>([&log](TFileDataHandler&) {
        // Runs when the project makes the object, not at registration, so the log gives the order
        // of making.
        log.push_back(I + 1);
        // The slot still receives its null object, so the project is complete while its order is
        // recorded.
        return NullFileDataImp<TFileDataSlot(I + 1)>();
    }),
        ...);
}

class TRecordingCalcorSource final : public IBizCalcorSource {
public:
    // A list keeps repeated names, so its size is the number of requests and not of distinct
    // calculators.
    QStringList Names;
    std::shared_ptr<ISFCalcor> Calcor(const QString& name) override
    {
        Names << name;
        // Must not be null: the level test skips classes that have no calculator.
        return std::make_shared<TNoOpCalcor>();
    }
};

// A project handler of another product that puts its own bill object in place.
class TOwnQdImp final : public IQdDataImp {
public:
    void UpdateGclMxFields() override { ++Updates; }
    int Updates = 0;
};
class TOwnFileDataHandler final : public TFileDataHandler {
public:
    using TFileDataHandler::TFileDataHandler;
    // Initialised after the base constructor has run, so the override can hand it out only once
    // construction is over. The test and the project share the one object, which lets the test
    // read the counter.
    std::shared_ptr<TOwnQdImp> Own = std::make_shared<TOwnQdImp>();

protected:
    std::shared_ptr<IQdDataImp> CreateQdImp() override { return Own; }
};

} // namespace

TEST_F(FileDataFactory, TwentyNineClassesGetCalculatorsAtTwentyNineLevels)
{
    auto source = std::make_shared<TRecordingCalcorSource>();
    // The source has to be in place before the project is made. The earlier one is put back
    // straight away, ahead of the assertions, so a failing check can't leave the recorder
    // installed and the plain project below doesn't ask it.
    std::shared_ptr<IBizCalcorSource> previous = SetBizCalcorSource(source);
    auto fileData = NewProject();
    SetBizCalcorSource(previous);

    // Asserted, not just expected, because first() and last() need a list that isn't empty.
    ASSERT_EQ(source->Names.size(), 29);
    EXPECT_EQ(source->Names.first(), QStringLiteral("TGljHzCalc"));
    EXPECT_EQ(source->Names.last(), QStringLiteral("TFyhCalc"));
    std::set<int> levels;
    std::map<QString, int> levelOf;
    TSFDataSet& ds = fileData->sdFile();
    for (int i = 0; i < ds.Classes().Count(); ++i) {
        TSFClass* cls = ds.SFClasses(i);
        if (!cls->Calcor)
            continue;
        levels.insert(cls->CalcLevel());
        levelOf[cls->DefName()] = cls->CalcLevel();
    }
    // The map is keyed by class name, so two classes of one name would collapse into a single
    // entry and lower the count.
    EXPECT_EQ(levelOf.size(), 29u);
    // A set drops duplicates. With 29 distinct whole numbers, the lowest 0 and the highest 28,
    // each level from 0 to 28 is used exactly once, without gaps.
    EXPECT_EQ(levels.size(), 29u);
    EXPECT_EQ(*levels.begin(), 0);
    EXPECT_EQ(*levels.rbegin(), 28);
    EXPECT_EQ(levelOf["FyXm"], 0);
    EXPECT_EQ(levelOf["Qd"], 5);
    EXPECT_EQ(levelOf["DwGc"], 23);
    EXPECT_EQ(levelOf["GljLb"], 28);

    // Without an installed source every class shares the one no-op calculator.
    auto plain = NewProject(QStringLiteral("plain.kys"));
    EXPECT_EQ(plain->Class(ClassId::Qd)->Calcor, NoOpCalcor());
    EXPECT_EQ(plain->Class(ClassId::GljHz)->Calcor, NoOpCalcor());
    // Null here differs from the no-op calculator: this class gets no calculator at all, with or
    // without a source.
    EXPECT_EQ(plain->Class(ClassId::DeHis)->Calcor, nullptr);
}

TEST_F(FileDataFactory, BusinessObjectsAreMadeInTheirOrderFromTheRegistry)
{
    TFileDataImpRegistry registry;
    std::vector<int> log;
    RegisterLoggingCreators(registry, log, std::make_integer_sequence<int, FileDataSlotCount>());
    auto fyb = std::make_shared<TNullFileDataImpOf<IFybDataImp>::Type>();
    // A second registration for a slot replaces the first. The log has a single 18 in it, so the
    // logging creator of that slot no longer runs, and this one has to write the number itself to
    // keep the sequence whole.
    registry.Register<TFileDataSlot::Fyb>([&](TFileDataHandler&) {
        log.push_back(18);
        return fyb;
    });
    // The creators run while the project is being made, so the log is complete when this call
    // returns.
    auto fileData = NewProject(QStringLiteral("p.kys"), {}, &registry);
    std::vector<int> expected(FileDataSlotCount);
    for (int i = 0; i < FileDataSlotCount; ++i)
        expected[size_t(i)] = i + 1;
    EXPECT_EQ(log, expected);
    EXPECT_EQ(fileData->FybImp(), fyb); // the object made 18th
    EXPECT_EQ(log[17], 18);

    // The exporter is made on demand, by its registered maker only.
    EXPECT_EQ(fileData->CreateExporter(fileData->QtGc(), *fileData), nullptr);
    struct TExporter final : IDwGcExporter {
        void Execute() override { }
    };
    TSFRowItem* exported = nullptr;
    // Set after the project was made and still found by the next call, so the project reads the
    // registry at that moment. The registry therefore has to live as long as the project does.
    registry.DwGcExporterCreator = [&](TFileDataHandler&, TFileDataHandler&, TSFRowItem* dwGc) {
        exported = dwGc;
        return std::make_shared<TExporter>();
    };
    EXPECT_NE(fileData->CreateExporter(fileData->QtGc(), *fileData), nullptr);
    EXPECT_EQ(exported, fileData->QtGc());
    EXPECT_EQ(log.size(), size_t(FileDataSlotCount)); // nothing else is made again
}

TEST_F(FileDataFactory, TheMeasureItemObjectFollowsTheStandardOfTheProject)
{
    // The new project takes its standard after it was made, the opened file has it from the
    // start, and an edit of the group's standard changes it while the project is open.
    const std::pair<TJjGfKind, bool> cases[] = {{jgk13Qd, true}, {jgk18GlQd, true}, {jgk16De, false}, {jgk2kDe, false}};
    // Checks both getters, so a project with both objects, or with neither, fails as well as one
    // with the wrong object.
    auto expectMode = [](TFileDataHandler& fileData, bool billMode) {
        EXPECT_EQ(fileData.QdCsXmImp() != nullptr, billMode);
        EXPECT_EQ(fileData.DeCsXmImp() != nullptr, !billMode);
    };
    for (const auto& [jjGf, billMode] : cases) {
        SCOPED_TRACE(int(jjGf));
        // The standard is part of the file name, which gives each case a file of its own.
        auto created = NewProject(QStringLiteral("m%1.kys").arg(int(jjGf)), {.JjGf = jjGf});
        expectMode(*created, billMode);
        auto fileData = Open(SaveAndClose(created));
        expectMode(*fileData, billMode);
        // Picks a standard from the other side. For jgk13Qd the edit goes to jgk16De, so the bill
        // object must go and the norm object must appear.
        const TJjGfKind other = billMode ? jgk16De : jgk13Qd;
        TSFDataSet& ds = fileData->sdFile();
        ASSERT_TRUE(ds.Edit(fileData->QtGc()));
        fileData->QtGc()->SetPropAsInteger(fileData->Fields().QtGc.JjGf, int(other));
        // Post answers 0 on success. The swap is looked for only after it, since the edit counts
        // once it is posted.
        ASSERT_EQ(ds.Post(), 0);
        expectMode(*fileData, !billMode);
    }
}

TEST_F(FileDataFactory, EmptySlotsHoldNullObjectsThatAnswerNeutrally)
{
    auto fileData = NewProject();
    TSFRowItem* a = fileData->QtGc();
    TSFRowItem* b = fileData->GljRoot();
    EXPECT_TRUE(IsNullFileDataImp(fileData->Comparer()));
    EXPECT_FALSE(fileData->Comparer()->SameRow(a, a, 0)); // callers copy: nothing is lost
    EXPECT_FALSE(fileData->Comparer()->SameAllField(a, b));
    EXPECT_EQ(fileData->CommImp1()->RowLineNo(a), 0);
    EXPECT_FALSE(fileData->DwGcImp()->UpdateZtbKind(a, 3));
    EXPECT_EQ(fileData->DwGcImp()->CalcE79(a), 0);
    // The neutral answer is the row passed in and not null, so a caller can go on working with its
    // template.
    EXPECT_EQ(fileData->FyMbbImp()->GetFyMbOfNewFlz(b, QStringLiteral("F1"), 3), b);
    EXPECT_FALSE(fileData->FyXmImp()->UpdateFyXmFlz(b, QStringLiteral("F1"), 3));
    EXPECT_FALSE(fileData->GljHzImp()->EnsureGljHzRow(a));
    // Neither this call nor the merge below returns anything to compare. The point is that an
    // empty slot can be called without a null test at the call site.
    fileData->FileDataImp()->HandleUpgrade();
    fileData->Merger()->MergeAll(b, {});
    // Every slot holds an object; the dispatchers are this layer's own.
    for (const void* imp : {static_cast<const void*>(fileData->GclMxImp().get()), static_cast<const void*>(fileData->ZtbImp().get()),
             static_cast<const void*>(fileData->Qd18DataReader().get()), static_cast<const void*>(fileData->DeSlExpr().get()),
             static_cast<const void*>(fileData->AssFyhImp().get()), static_cast<const void*>(fileData->Checker().get())})
        EXPECT_NE(imp, nullptr);
    EXPECT_FALSE(IsNullFileDataImp(fileData->PostEvents()));
    EXPECT_FALSE(IsNullFileDataImp(fileData->PostCalcEvents()));
    // The count stays 1 only if the getter hands out a reference. A getter returning the pointer
    // by value would add a second owner for the length of this expression and give 2.
    EXPECT_EQ(fileData->QdImp().use_count(), 1); // the project's field owns it
}

TEST_F(FileDataFactory, ASubclassPutsItsOwnObjectInAnOverridableSlot)
{
    auto created = NewProject();
    const QString path = SaveAndClose(created);
    // The subclass is named at the open, and its override supplies the object in place of the null
    // one a plain handler would hold.
    auto fileData = TFileDataHandler::Create<TOwnFileDataHandler>(Params(path));
    EXPECT_EQ(fileData->QdImp(), fileData->Own);
    EXPECT_EQ(fileData->Own->Updates, 1); // retitled after the open
}

// ---- the after-open upgrade

namespace {

struct TUpgradeLog {
    QStringList Calls;
};

// Logs the upgrade and the recalculation only. The two reload methods are silent, so a call to
// them would not show in the expected lists.
class TLoggingFileDataImp final : public IFileDataImp {
public:
    explicit TLoggingFileDataImp(TUpgradeLog& log)
        : FLog(log)
    {
    }
    void HandleUpgrade() override { FLog.Calls << QStringLiteral("HandleUpgrade"); }
    void RecalcAllDwGc() override { FLog.Calls << QStringLiteral("RecalcAllDwGc"); }
    void ReloadQtGcFyMb() override { }
    void ReloadAllGcFyMb() override { }

private:
    // A reference to the fixture's log, so entries from this object and from the fee template
    // object fall into one list in call order.
    TUpgradeLog& FLog;
};

class TLoggingFyMbbImp final : public IFyMbbDataImp {
public:
    explicit TLoggingFyMbbImp(TUpgradeLog& log)
        : FLog(log)
    {
    }
    void FillFlb(TSFRowItem*) override { FLog.Calls << QStringLiteral("FillFlb"); }
    // Hands back the template it was given, as the null object does.
    TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString&, double) override { return fyMbb; }
    void UpdateFyMbFlz(TSFRowItem*, const QString&, double) override { }
    void CopyFyMbData(TSFRowItem*, TSFRowItem*) override { }
    void LoadFromMbFl(TSFRowItem*, TSFRowItem*, int, int) override { }

private:
    TUpgradeLog& FLog;
};

// The upgrade run on a project built in memory, so the steps that touch total-price measure
// items (ZjCsXm) are shown without a save.
class TUpgradeProbe final : public TFileDataHandler {
public:
    using TFileDataHandler::TFileDataHandler;
    using TFileDataHandler::UpgradeData;
};

// The log and the registry belong to the fixture because the creators capture it. Projects are
// locals of the test bodies and go first, so no business object outlives the log it writes to.
struct FileDataUpgrade : PricingProjectTest {
    TUpgradeLog log;
    TFileDataImpRegistry registry;

    FileDataUpgrade()
    {
        // Only two slots get loggers. The others keep their null objects, so the remaining effects
        // of the upgrade have to be read from the rows.
        registry.Register<TFileDataSlot::FileData>(
            [this](TFileDataHandler&) { return std::make_shared<TLoggingFileDataImp>(log); });
        registry.Register<TFileDataSlot::FyMbb>(
            [this](TFileDataHandler&) { return std::make_shared<TLoggingFyMbbImp>(log); });
    }

    // A file at `version` with one unit project holding: a fee template A, B(b1, b2), C, D;
    // total-price measures with four items; the divisions "100" > "101" > bills, and "102".
    std::unique_ptr<TUpgradeProbe> MakeProject(int version, TJjGfKind jjGf, bool withMeasures = true)
    {
        auto fileData = TFileDataHandler::InnCreate<TUpgradeProbe>(
            PathOf(QStringLiteral("v%1-%2.kys").arg(version).arg(int(jjGf))), host, false, &registry);
        SetPricingGroup(*fileData, {.JjGf = jjGf});
        TFileDataHandler& fd = *fileData;
        const auto& fs = fd.Fields();
        TSFRowItem* dxGc = AddRow(fd, fd.QtGc(), ClassId::DxGc, {{fs.DxGc.Mc, QStringLiteral("单项")}});
        TSFRowItem* dwGc = AddRow(fd, dxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("单位")}});
        TSFRowItem* fyMb = dwGc->GetAggObj(fs.DwGc.FyMb);
        TSFRowItem* fyMbb = AddRow(fd, fyMb, ClassId::FyMbb, {{fs.FyMbb.Mc, QStringLiteral("模板")}});
        auto item = [&](TSFRowItem* parent, const char* mc, const char* bds) {
            return AddRow(fd, parent, ClassId::FyXm,
                {{fs.FyXm.Mc, QString::fromLatin1(mc)}, {fs.FyXm.Bds, QString::fromLatin1(bds)}});
        };
        // In pre-order the items stand at A 1, B 2, b1 3, b2 4, C 5 and D 6. The top-level items
        // alone would be numbered 1 to 4, so an old R3 means C, which is R5 once the whole tree is
        // counted.
        item(fyMbb, "A", "R2");
        TSFRowItem* b = item(fyMbb, "B", "R1");
        item(b, "b1", "E1");
        item(b, "b2", "R1");
        item(fyMbb, "C", "R1+R2+R3");
        // Mixes one reference that has to change, R3, with four that must survive: RZ, E1, R9
        // beyond the list, and X.R1 behind a qualifier.
        item(fyMbb, "D", "R3*RZ+E1+R9+X.R1");

        // Has to be added before the divisions: the helpers below expect the measures at child 0
        // of the unit project and the divisions at child 1.
        TSFRowItem* cs = AddRow(fd, dwGc, ClassId::Cs, {{fs.Cs.Csf, 0.0}});
        TSFRowItem* zjCs = AddRow(fd, cs, ClassId::ZjCs, {{fs.ZjCs.Mc, QStringLiteral("总价措施")}});
        TSFRowItem* fl = AddRow(fd, zjCs, ClassId::ZjCsFl, {{fs.ZjCsFl.Mc, QStringLiteral("分类")}});
        if (withMeasures) {
            AddRow(fd, fl, ClassId::ZjCsXm, {{fs.ZjCsXm.JsJc, QStringLiteral("#GC.E10")}});
            AddRow(fd, fl, ClassId::ZjCsXm, {{fs.ZjCsXm.JsJc, QStringLiteral("#GC.E28")}});
            // Carries the same text as the first item but has a child, which shows that the
            // rewrite of #GC.E10 passes over a parent item.
            TSFRowItem* parentItem = AddRow(fd, fl, ClassId::ZjCsXm, {{fs.ZjCsXm.JsJc, QStringLiteral("#GC.E10")}});
            AddRow(fd, parentItem, ClassId::ZjCsXm, {{fs.ZjCsXm.JsJc, QStringLiteral("#GC.E28")}});
        }

        TSFRowItem* fbFx = AddRow(fd, dwGc, ClassId::FbFx, {{fs.FbFx.Mc, QStringLiteral("分部分项")}});
        TSFRowItem* fb100 = AddRow(fd, fbFx, ClassId::Fb,
            {{fs.Fb.FbBh, QStringLiteral("100")}, {fs.Fb.Zj, 700.0}, {fs.Fb.Rgf, 1.0}, {fs.Fb.Clf, 2.0}});
        TSFRowItem* fb101 = AddRow(fd, fb100, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("101")}, {fs.Fb.Zj, 300.0}});
        AddRow(fd, fb101, ClassId::Qd,
            {{fs.Qd.Bh, QStringLiteral("-1-b")}, {fs.Qd.ZhDj, 50.0}, {fs.Qd.Rgf, 3.0}, {fs.Qd.Sbf, 4.0}});
        // Added straight to the division without values, so the row stays blank and shows that the
        // road-works rewrite leaves such rows alone.
        fb101->Add(fd.Class(ClassId::Qd)); // a blank bill
        AddRow(fd, fbFx, ClassId::Fb, {{fs.Fb.FbBh, QStringLiteral("102")}, {fs.Fb.Zj, 10.0}});
        SetValues(fd, fd.Root(), {{fs.Root.VersionSubId, version}});
        // Drops whatever the building of the project logged, so a test sees the calls of its own
        // upgrade only.
        log.Calls.clear();
        return fileData;
    }
    // The project saved without measure items; answers its path.
    QString MakeFile(int version, TJjGfKind jjGf)
    {
        std::unique_ptr<TFileDataHandler> fileData = MakeProject(version, jjGf, false);
        return SaveAndClose(fileData);
    }

    // Follows the first child twice, from the project group to the single project and on to the
    // unit project.
    static TSFRowItem* UnitProject(TFileDataHandler& fd) { return fd.QtGc()->GetChildren(0)->GetChildren(0); }
    // The fee template hangs on the unit project as an aggregate object, so it takes no child
    // index and doesn't shift the measures or divisions.
    static TSFRowItem* Template(TFileDataHandler& fd)
    {
        return UnitProject(fd)->GetAggObj(fd.Fields().DwGc.FyMb)->GetChildren(0);
    }
    // Lists the top-level items only. b1 and b2 are left out, so index 2 is C.
    static QStringList Expressions(TFileDataHandler& fd)
    {
        QStringList texts;
        TSFRowItem* fyMbb = Template(fd);
        for (int i = 0; i < fyMbb->Count(); ++i)
            texts << fyMbb->GetChildren(i)->GetPropAsString(fd.Fields().FyXm.Bds);
        return texts;
    }
    static QStringList JsJcs(TFileDataHandler& fd)
    {
        QStringList texts;
        // From the unit project down through the measures and total-price measures to their class
        // row.
        TSFRowItem* fl = UnitProject(fd)->GetChildren(0)->GetChildren(0)->GetChildren(0);
        for (int i = 0; i < fl->Count(); ++i) {
            texts << fl->GetChildren(i)->GetPropAsString(fd.Fields().ZjCsXm.JsJc);
            // Puts an item's children right after it, so the sample gives four texts: two leaves,
            // the parent and its child.
            for (int j = 0; j < fl->GetChildren(i)->Count(); ++j)
                texts << fl->GetChildren(i)->GetChildren(j)->GetPropAsString(fd.Fields().ZjCsXm.JsJc);
        }
        return texts;
    }
    static TSFRowItem* Fb100(TFileDataHandler& fd) { return UnitProject(fd)->GetChildren(1)->GetChildren(0); }
    static int VersionSubId(TFileDataHandler& fd) { return fd.Root()->GetPropAsInteger(fd.Fields().Root.VersionSubId); }
};

} // namespace

TEST_F(FileDataUpgrade, ACurrentFileRunsOnlyTheVersionUpgradesAndTheRateCheck)
{
    auto fd = MakeProject(700, jgk13Qd);
    fd->UpgradeData();
    // The template has neither a rate table nor a rate: the rate check finds nothing to fill.
    EXPECT_EQ(log.Calls, (QStringList {"HandleUpgrade"}));
    EXPECT_EQ(Expressions(*fd), (QStringList {"R2", "R1", "R1+R2+R3", "R3*RZ+E1+R9+X.R1"}));
    EXPECT_EQ(JsJcs(*fd), (QStringList {"#GC.E10", "#GC.E28", "#GC.E10", "#GC.E28"}));
    EXPECT_EQ(Fb100(*fd)->GetPropAsFloat(fd->Fields().Fb.FyJs), 0);
    EXPECT_EQ(VersionSubId(*fd), 700);

    // Opened from a file, the same step runs and nothing is changed.
    const QString path = MakeFile(700, jgk13Qd);
    auto opened = Open(path, &registry);
    EXPECT_EQ(log.Calls, (QStringList {"HandleUpgrade"}));
    // Even though HandleUpgrade was called, a file that is already at 700 isn't marked as edited
    // by being opened.
    EXPECT_FALSE(opened->sdFile().Edited());

    // A rate in the template's list, with no table to hold it: the table is filled.
    SetValues(*fd, Template(*fd), {{fd->Fields().FyMbb.FlList, QStringLiteral("F1=10")}});
    // Removes the entry left by the opened file, so that the list shows the second run alone.
    log.Calls.clear();
    fd->UpgradeData();
    EXPECT_EQ(log.Calls, (QStringList {"HandleUpgrade", "FillFlb"}));
}

TEST_F(FileDataUpgrade, AVersion100FileRunsEveryStepAndEndsAt700)
{
    auto fd = MakeProject(100, jgk13Qd);
    fd->UpgradeData();
    const auto& fs = fd->Fields();
    // HandleUpgrade comes before the recalculation. FillFlb is missing because the sample template
    // has no rate to fill from.
    EXPECT_EQ(log.Calls, (QStringList {"HandleUpgrade", "RecalcAllDwGc"}));
    // For leaf items E10 becomes E1 and E28 becomes E28+E31. The third text is the parent item,
    // which keeps E10 while its child is rewritten.
    EXPECT_EQ(JsJcs(*fd), (QStringList {"#GC.E1", "#GC.E28+#GC.E31", "#GC.E10", "#GC.E28+#GC.E31"}));
    // Up to the first item with children nothing changes; after it R<n> counts the whole tree.
    EXPECT_EQ(Expressions(*fd), (QStringList {"R2", "R1", "R1+R2+R5", "R5*RZ+E1+R9+X.R1"}));
    // Taken from the division's total of 700, as the field was 0 before the upgrade.
    EXPECT_EQ(Fb100(*fd)->GetPropAsFloat(fs.Fb.FyJs), 700);
    EXPECT_EQ(Fb100(*fd)->GetChildren(0)->GetPropAsFloat(fs.Fb.FyJs), 0); // nested: road works only
    EXPECT_EQ(Fb100(*fd)->GetPropAsFloat(fs.Fb.Rgf), 1); // the "100" rewrite is road works only
    EXPECT_EQ(VersionSubId(*fd), 700);
    EXPECT_TRUE(fd->sdFile().HaveUnFinishedTask()); // the group's recalculation is queued

    // Opened from a file: every step, and the saved result opens at 700 with the version
    // upgrades alone.
    const QString path = MakeFile(100, jgk13Qd);
    auto opened = Open(path, &registry);
    EXPECT_EQ(log.Calls, (QStringList {"HandleUpgrade", "RecalcAllDwGc"}));
    EXPECT_EQ(Expressions(*opened), (QStringList {"R2", "R1", "R1+R2+R5", "R5*RZ+E1+R9+X.R1"}));
    ASSERT_TRUE(opened->SaveFile());
    // The handler is released before the same path is opened again.
    opened.reset();
    log.Calls.clear();
    auto again = Open(path, &registry);
    EXPECT_EQ(log.Calls, (QStringList {"HandleUpgrade"}));
    EXPECT_EQ(VersionSubId(*again), 700);
}

TEST_F(FileDataUpgrade, StepsRunByVersionAndStandard)
{
    struct Case {
        int version;
        TJjGfKind jjGf;
        // Whether each rewrite is expected to show. At version 500 the measure texts stay as they
        // are, R3 still becomes R5 and the 700 is still copied.
        bool jsJc, renumber, fyJs;
    };
    const Case cases[] = {
        {300, jgk13Qd, true, true, true},
        {400, jgk16De, false, true, true},
        {500, jgk13Qd, false, true, true},
        {600, jgk13Qd, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto fd = MakeProject(c.version, c.jjGf);
        fd->UpgradeData();
        // Comparing two truth values catches both errors: a step that ran when it should not, and
        // one that was left out.
        EXPECT_EQ(JsJcs(*fd).first() == QStringLiteral("#GC.E1"), c.jsJc);
        EXPECT_EQ(Expressions(*fd)[2] == QStringLiteral("R1+R2+R5"), c.renumber);
        EXPECT_EQ(Fb100(*fd)->GetPropAsFloat(fd->Fields().Fb.FyJs) == 700, c.fyJs);
        EXPECT_EQ(VersionSubId(*fd), 700);
    }
}

TEST_F(FileDataUpgrade, RoadWorksFilesRewriteTheBillsOfTheDivision100)
{
    auto fd = MakeProject(600, jgk18GlQd);
    fd->UpgradeData();
    const auto& fs = fd->Fields();
    TSFRowItem* fb100 = Fb100(*fd);
    TSFRowItem* fb101 = fb100->GetChildren(0);
    TSFRowItem* bill = fb101->GetChildren(0);
    TSFRowItem* blank = fb101->GetChildren(1);
    // The bill's unit price of 50 becomes its fee base at a rate of 100, while its labour value of
    // 3 and its fourth value, 4, go to 0.
    EXPECT_EQ(bill->GetPropAsFloat(fs.Qd.FyJs), 50);
    EXPECT_EQ(bill->GetPropAsFloat(fs.Qd.FyFl), 100);
    EXPECT_EQ(bill->GetPropAsFloat(fs.Qd.Rgf), 0);
    EXPECT_EQ(bill->GetPropAsFloat(fs.Qd.Sbf), 0);
    // Without this check a rate of 100 written to an empty row would turn it into a real one.
    EXPECT_TRUE(blank->RowState().Has(rsBlank));
    EXPECT_EQ(blank->GetPropAsFloat(fs.Qd.FyFl), 0);
    EXPECT_EQ(fb100->GetPropAsFloat(fs.Fb.Rgf), 0);
    EXPECT_EQ(fb100->GetPropAsFloat(fs.Fb.Clf), 0);
    EXPECT_EQ(fb100->GetPropAsFloat(fs.Fb.FyJs), 700);
    EXPECT_EQ(fb101->GetPropAsFloat(fs.Fb.FyJs), 300); // nested divisions in road works
    EXPECT_GT(fd->sdFile().Tasks().DispatchQueue().Count(), 0);
}

TEST_F(FileDataUpgrade, AReadOnlyOpenSkipsTheUpgrade)
{
    TFileDataHandlerParams params = Params(MakeFile(100, jgk13Qd), &registry);
    // The file is at version 100, so each step would be due. Not even HandleUpgrade is called, and
    // the stored version stays.
    params.AsReadOnly = true;
    auto fd = TFileDataHandler::Create(params);
    EXPECT_TRUE(log.Calls.isEmpty());
    EXPECT_EQ(VersionSubId(*fd), 100);
}

TEST(FileDataExpressions, RowReferencesAreRenumbered)
{
    // The old number less 1 is the index and the entry is the new number: R3 reads positions[2]
    // and becomes R5, R4 becomes R6. R9 lies past the four entries and R0 before the first. R3A
    // and X.R3 are not whole references, so they stay too.
    const std::vector<int> positions {1, 2, 5, 6};
    const std::pair<const char*, const char*> cases[] = {
        {"R1+R2+R3", "R1+R2+R5"},
        {"(R3)*R4", "(R5)*R6"},
        {"RZ+R9+R0", "RZ+R9+R0"}, // beyond the list, or no row: unchanged
        {"E3+F3+R3A+X.R3", "E3+F3+R3A+X.R3"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TFileDataHandler::RenumberFyXmExpr(QString::fromLatin1(text), positions), QString::fromLatin1(expected))
            << text;
}
