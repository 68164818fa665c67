// The program's overview templates against the overview check that opening a project of an
// older version runs: a project made from them already holds every item the check adds or
// updates, with the same edit controls and lengths.
#include "file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uSFDataSet.h"
#include "uSysServiceHost.h"

#include <QTemporaryDir>

namespace overview_template_test {

const QString kProgramConfig = QStringLiteral(TENVORA_SOURCE_DIR "/data/Config");

// Every overview category ("Lb Mc") and item ("Id|Mc|BjKzXx|IsMust|Min|Max") of the project, in
// order; only the categories of `onlyLb` when it is not 0.
QStringList OverviewDump(TFileDataHandler& fd, int onlyLb = 0)
{
    const file_schema::TFields& f = fd.Fields();
    QStringList lines;
    TSFRowItem* gcGk = fd.QtGc()->QueryAggObj(f.QtGc.GcGk);
    for (int i = 0; gcGk && i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        const int no = lb->GetPropAsInteger(f.GcGkLb.Lb);
        if (onlyLb != 0 && no != onlyLb)
            continue;
        lines << QStringLiteral("%1 %2").arg(no).arg(lb->GetPropAsString(f.GcGkLb.Mc));
        for (int j = 0; j < lb->Count(); ++j) {
            TSFRowItem* xm = lb->GetChildren(j);
            lines << QStringLiteral("  %1|%2|%3|%4|%5|%6")
                         .arg(xm->GetPropAsString(f.GcGkXm.Id), xm->GetPropAsString(f.GcGkXm.Mc))
                         .arg(xm->GetPropAsInteger(f.GcGkXm.BjKzXx))
                         .arg(xm->GetPropAsBoolean(f.GcGkXm.IsMust))
                         .arg(xm->GetPropAsInteger(f.GcGkXm.Min))
                         .arg(xm->GetPropAsInteger(f.GcGkXm.Max));
        }
    }
    return lines;
}

struct ProgramOverviewTemplates : ::testing::Test {
    QTemporaryDir dir;
    TFileDataImpRegistry registry;
    std::shared_ptr<TSysServiceHost> service = std::make_shared<TSysServiceHost>(kProgramConfig);
    void SetUp() override { InstallBizDataImps(registry); }

    // A new bill-mode tender project of the standard with the program's default overview.
    std::unique_ptr<TFileDataHandler> NewProject(TJjGfKind jjGf, const QString& name)
    {
        auto fd = TFileDataHandler::InnCreate(dir.filePath(name), service, false, &registry);
        SetPricingGroup(*fd, {.JjGf = jjGf, .WorkKind = fwkZb});
        fd->FileDataImp()->CoverDefaultGcGk();
        return fd;
    }
    // The open's upgrade of a project last edited by a version whose overview it checks.
    static void UpgradeAsOld(TFileDataHandler& fd)
    {
        TSFRowItem* root = fd.Root();
        ASSERT_TRUE(fd.sdFile().Edit(root));
        root->SetPropAsString(root->GetFieldByName(QStringLiteral("LastEditVersion")), QStringLiteral("18.1.35.12"));
        fd.sdFile().Post();
        fd.FileDataImp()->HandleUpgrade();
    }
};

TEST_F(ProgramOverviewTemplates, AProjectMadeFromThemNeedsNothingFromTheOverviewCheck)
{
    for (TJjGfKind jjGf : {jgk13Qd, jgk18GlQd}) {
        SCOPED_TRACE(int(jjGf));
        auto fd = NewProject(jjGf, QStringLiteral("p%1.kys").arg(int(jjGf)));
        const QStringList made = OverviewDump(*fd);
        ASSERT_GT(made.size(), 20);
        UpgradeAsOld(*fd);
        EXPECT_EQ(OverviewDump(*fd).join(u'\n').toStdString(), made.join(u'\n').toStdString());
    }
}

// The tender category of a template holds the items the check makes for a project without one.
TEST_F(ProgramOverviewTemplates, TheTenderCategoryIsTheOneTheCheckMakes)
{
    for (TJjGfKind jjGf : {jgk13Qd, jgk18GlQd}) {
        SCOPED_TRACE(int(jjGf));
        auto fd = NewProject(jjGf, QStringLiteral("t%1.kys").arg(int(jjGf)));
        const QStringList shipped = OverviewDump(*fd, 2);
        ASSERT_GT(shipped.size(), 1);
        TSFRowItem* gcGk = fd->QtGc()->QueryAggObj(fd->Fields().QtGc.GcGk);
        for (int i = gcGk->Count() - 1; i >= 0; --i)
            if (gcGk->GetChildren(i)->GetPropAsInteger(fd->Fields().GcGkLb.Lb) == 2)
                gcGk->DeleteItem(i);
        ASSERT_TRUE(OverviewDump(*fd, 2).isEmpty());
        UpgradeAsOld(*fd);
        EXPECT_EQ(OverviewDump(*fd, 2).join(u'\n').toStdString(), shipped.join(u'\n').toStdString());
    }
}

} // namespace overview_template_test
