// The data-items pane over tests/data/document/data_pane.xml for the pane tests: the document,
// its pane with every chapter expanded, the steps and change events it caused, and how a cell
// is drawn.
#pragma once

#include "history_test_helpers.h"
#include "jsb_handler_test_helpers.h"
#include "uFraData.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uSGridHelper.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace panestest {

using panes::TFraData;

// An idle service that only records what is queued; the test runs the jobs.
class TRecordingIdle final : public IAppIdleService {
public:
    struct TEntry {
        IAppIdleResponser* Responser;
        int Delay;
    };
    // One entry for each call, with repeats; it is not shortened when a job runs or is removed, so
    // tests can count requests.
    std::vector<TEntry> Appended;
    // Jobs still waiting, each responser at most once. The pointers are not owned.
    QList<IAppIdleResponser*> Queue;

    void AppendAppIdleResponser(IAppIdleResponser* AResponser, int ADelay) override
    {
        Appended.push_back({AResponser, ADelay});
        // Queuing a responser again moves it to the end instead of running it twice.
        Queue.removeAll(AResponser);
        Queue << AResponser;
    }
    void RemoveResponser(IAppIdleResponser* AResponser) override { Queue.removeAll(AResponser); }
    void ClearResponsers() override { Queue.clear(); }
    bool HasTask() const override { return !Queue.isEmpty(); }
    void RunAll()
    {
        // The job is taken out before it runs, so it may queue or remove itself meanwhile. The
        // delay is ignored. A job that queues itself each time would keep this loop going for
        // ever.
        while (!Queue.isEmpty())
            Queue.takeFirst()->DoAppIdleResponse();
    }
};

// The document of the fixture with its pane, every chapter expanded.
struct TPaneDoc : doctest::HandlerDoc {
    // History and IdleService are declared before Pane, so they are destroyed after it and stay
    // valid for as long as the pane can use them through sys.
    TMemoryHistory History;
    TRecordingIdle IdleService;
    std::unique_ptr<TFraData> Pane;
    // Caption of each transaction started on the value file.
    QStringList Steps;
    std::vector<QStringList> Changed; // the codes of each OnRowValueChanged
    // Read whenever the pane asks about a code, so a test may change it after the pane is built.
    QStringList BoldCodes;

    TPaneDoc() { Init(); }
    // The fixture over a saved value file opened again (see HandlerDoc).
    TPaneDoc(const QString& fileName, const QByteArray& image)
        : HandlerDoc(fileName, image)
    {
        Init();
    }
    // The order counts: the document and its expression come first, then the services in sys, then
    // the pane that receives sys, and its callbacks before LoadData.
    void Init()
    {
        QFile fixture(doctest::FixturePath(QStringLiteral("data_pane.xml")));
        EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
        fs.setContent(doctest::kTemplate, fixture.readAll());
        // LoadFrom returns a message, and empty text means the template was read.
        EXPECT_EQ(d->LoadFrom(doctest::kTemplate), QString());
        // Gives the tests a calculated dependent: JE = 4 makes ZJE = 8.
        h->UpdatePropRowExpr(Row(QStringLiteral("ZJE")), QStringLiteral("[JE*2]"));
        vf->sd.EnableLog = true;
        sys.Histories = &History;
        sys.Idle = &IdleService;
        vf->sd.CmdMgr()->SetOnStartTrans([this](const QString& caption, void*) { Steps << caption; });
        Pane = std::make_unique<TFraData>(nullptr, &sys);
        Pane->resize(600, 900);
        Pane->OnRowValueChanged = [this](TFraData*, const QList<TSFRowItem*>& rows) {
            QStringList codes;
            for (TSFRowItem* row : rows)
                codes << d->GetRowCode(row);
            Changed.push_back(codes);
        };
        Pane->OnCodeNeedBold = [this](TFraData*, TSFRowItem* row, bool& bold) {
            bold = BoldCodes.contains(d->GetRowCode(row));
        };
        Pane->LoadData(h);
        // Rows inside a closed chapter have no grid row, so everything is opened for tests to
        // reach items by position.
        grid::TSGridUtils::ExpandAll(&Grid());
    }
    grid::TSGrid& Grid() const { return *Pane->grdData; }
    void ShowAll(bool on)
    {
        // setChecked() does not emit triggered(), so the filter is rebuilt by an explicit call.
        Pane->actShowHideCodes->setChecked(on);
        Pane->RefreshGridFilter();
        grid::TSGridUtils::ExpandAll(&Grid());
    }
    TSFRowItem* Chapter(const QString& name)
    {
        // Searches only the direct children of the root and returns the first with that name, or
        // null.
        for (int i = 0; i < d->sd.SFRoot()->Count(); ++i)
            if (TSFRowItem* row = d->sd.SFRoot()->GetChildren(i); row->GetPropAsString(d->sd_Zj_Name) == name)
                return row;
        return nullptr;
    }
    bool Shown(TSFRowItem* row) const { return Pane->GridRowOf(row) > 0; }

    struct TLook {
        int Color;
        int Style;
        int Align;
        int Back;
    };
    // The row must be on display: its grid row, less 1, is the index into the view list. The grid
    // fills in font and background just as it would for painting, for an empty or a filled cell
    // alike.
    TLook Look(TSFRowItem* row, int col)
    {
        const int gridRow = Pane->GridRowOf(row);
        EXPECT_GT(gridRow, 0) << d->GetRowCode(row).toStdString();
        IBasicRow* obj = Grid().ViewList()->Items(gridRow - 1);
        TIntf<ISRowField> field = Grid().GetBindField(obj, col);
        TxFontRec font;
        TxDrawBackParam back;
        Grid().GetDrawParam(obj, field.Get(), false, back, font, gridRow, col);
        return {font.Color, font.Style, back.Align, back.Color};
    }
};

} // namespace panestest
