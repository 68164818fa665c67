// The preview control offscreen: page-width zoom, the outline panel moving to page and top,
// wheel steps, the current page and its signal, the object under a point, rendering only what
// is visible, refresh keeping the position; a screenshot with the outline panel.
#include "uReportPreview.h"
#include "uWidgetTest.h"

#include <QContextMenuEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Coordinates are page units, not pixels. With left 60 and width 500, each object spans x 60 to
// 560, so a test can pick paper with no object to the right of that.
TPreparedObject Memo(const QString& text, int tag, double top)
{
    TPreparedObject memo;
    memo.Kind = pkMemo;
    memo.Text = text;
    memo.Tag = tag;
    memo.FontName = u"宋体"_s;
    memo.FontSize = 14;
    memo.FrameColor = u"#a0a0a0"_s;
    memo.Rect = QRectF(60, top, 500, 36);
    return memo;
}

// Eight A4 pages; chapters start on pages 1, 4 and 7, with sections lower on the page.
TPreparedReport Sample()
{
    // Tags drive the outline: the page's own text at tag 1 becomes a chapter, objects with tag 2
    // become its sections, and tag 0 stays out of it.
    TPreparedReport prepared;
    const QStringList chapters {u"第一章 招标公告"_s, u"第二章 投标人须知"_s, u"第三章 评标办法"_s};
    // i / 3 gives 0,0,0,1,1,1,2,2, so the third chapter has only two pages.
    for (int i = 0; i < 8; ++i) {
        TPreparedPage page;
        page.TemplateName = u"P"_s + QString::number(i + 1);
        page.Tag = 1;
        // The quotes belong to the page's outline text only; the tree is expected to show the
        // chapter without them. Three pages in a row with equal text make one chapter item.
        page.OutlineText = u"'"_s + chapters[i / 3] + u"'"_s;
        page.Objects.push_back(Memo(chapters[i / 3], 0, 60));
        page.Objects.push_back(Memo(u"第 %1 页正文 一二三 金额 1234"_s.arg(i + 1), 0, 200));
        page.Objects.push_back(Memo(u"%1.%2 章节"_s.arg(i / 3 + 1).arg(i % 3 + 1), 2, 600));
        prepared.Pages.push_back(page);
    }
    return prepared;
}

// The control is given pointers to Pages and Outline, so it is declared last: members are
// destroyed in reverse order, and the data outlives it. Tests edit Pages directly and then tell
// the control.
struct TFixture {
    TPreparedReport Pages = Sample();
    TReport Report;
    TReportOutline Outline;
    TReportPreviewControl Control;

    TFixture()
    {
        QHash<QString, int> paths;
        std::vector<TOutlineItem> items;
        // BuildOutline also fills paths and items, which these tests don't use; only Outline is
        // kept.
        BuildOutline(Report, Pages, Outline, paths, items);
        Control.resize(900, 640);
        Control.SetPages(&Pages);
        Control.SetOutline(&Outline);
        Control.show();
        // At zoom 1 a page unit is one pixel, which keeps positions easy to work out.
        Control.SetZoom(1);
    }
};

} // namespace

TEST(ReportPreview, PageWidthOutlineAndScreenshot)
{
    TFixture f;
    TReportPreviewControl& control = f.Control;
    EXPECT_EQ(control.OutlinePanel()->width(), TReportPreviewControl::OutlineWidth);
    ASSERT_EQ(control.OutlinePanel()->topLevelItemCount(), 3);
    EXPECT_EQ(control.OutlinePanel()->topLevelItem(1)->text(0), u"第二章 投标人须知"_s);
    EXPECT_EQ(control.OutlinePanel()->topLevelItem(1)->childCount(), 3);

    control.SetZoomMode(TReportPreviewControl::zmPageWidth);
    // The page fills the viewport less one gap on either side. PageRect is in whole pixels, hence
    // the tolerance of 1 below, while the zoom itself must be exact.
    const int room = control.Workspace()->viewport()->width() - 2 * TReportPreviewControl::PageGap;
    EXPECT_NEAR(control.PageRect(0).width(), room, 1);
    EXPECT_NEAR(control.Zoom(), room / f.Pages.Pages[0].WidthUnits(), 1e-9);

    // A click on "2.2 章节" (page 5, top 600) moves there and reports the page.
    QSignalSpy pageChanged(&control, &TReportPreviewControl::PageChanged);
    // Child 1 of chapter 2 comes from i = 4: 4 / 3 + 1 = 2 and 4 % 3 + 1 = 2, on page 5.
    QTreeWidgetItem* section = control.OutlinePanel()->topLevelItem(1)->child(1);
    ASSERT_EQ(section->text(0), u"2.2 章节"_s);
    const QRect itemRect = control.OutlinePanel()->visualItemRect(section);
    QTest::mouseClick(control.OutlinePanel()->viewport(), Qt::LeftButton, {}, itemRect.center());
    EXPECT_EQ(control.PageNo(), 5);
    // Positions count from the gap above the paper, so the section ends up one PageGap below the
    // top edge of the viewport.
    const int slotTop = control.PageRect(4).top() - TReportPreviewControl::PageGap;
    EXPECT_EQ(control.WorkspaceTop(), slotTop + int(std::lround(600 * control.Zoom())));
    // Moving may report pages more than once; only the last report has to be page 5.
    ASSERT_GE(pageChanged.count(), 1);
    EXPECT_EQ(pageChanged.last().at(0).toInt(), 5);
    EXPECT_EQ(GetPreviewPageName(control), u"P5"_s);
    EXPECT_TRUE(LocatePreviewPage(control, u"P2"_s));
    EXPECT_EQ(control.PageNo(), 2);

    control.SetPosition(1, 0);
    testsupport::SaveScreenshot(control, u"preview/page_width"_s);
    // Only the pages on screen were drawn.
    EXPECT_LE(control.RenderedPageCount(), 2);
    // Without a lower bound the check above would also pass if nothing had been drawn.
    EXPECT_GE(control.RenderedPageCount(), 1);
}

TEST(ReportPreview, WheelCurrentPageAndRefresh)
{
    TFixture f;
    TReportPreviewControl& control = f.Control;
    QWidget* viewport = control.Workspace()->viewport();
    const int step = control.Workspace()->verticalScrollBar()->singleStep();
    // An angle delta of 120 is one notch, negative scrolling down. sendEvent delivers at once, so
    // the position can be checked straight after.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    wheel(-120);
    EXPECT_EQ(control.WorkspaceTop(), step);
    wheel(-360);
    EXPECT_EQ(control.WorkspaceTop(), 4 * step);
    wheel(-60); // half a notch waits for the other half
    EXPECT_EQ(control.WorkspaceTop(), 4 * step);
    wheel(-60);
    EXPECT_EQ(control.WorkspaceTop(), 5 * step);
    // Ten notches up from five steps down must stop at 0, not go negative.
    wheel(120 * 10);
    EXPECT_EQ(control.WorkspaceTop(), 0);

    // The current page is the one at the top, the gap above it included.
    struct TCase {
        int Top;
        int Page;
    };
    // Page 2's share begins at its gap: one pixel higher still counts as page 1. The last case,
    // the full workspace height, must still give page 8.
    const int secondTop = control.PageRect(1).top() - TReportPreviewControl::PageGap;
    for (const TCase& c : {TCase {0, 1}, TCase {secondTop - 1, 1}, TCase {secondTop, 2},
             TCase {control.WorkspaceHeight(), 8}}) {
        control.SetWorkspaceTop(c.Top);
        EXPECT_EQ(control.PageNo(), c.Page) << c.Top;
    }
    // Page numbers out of range go to the nearest end: 0 and -3 to page 1, 99 to page 8.
    for (int outside : {0, -3, 99}) {
        control.SetPageNo(outside);
        EXPECT_EQ(control.PageNo(), outside > 8 ? 8 : 1);
    }

    // Refresh keeps the position; pages that grew move what follows.
    control.SetWorkspaceTop(1234);
    f.Pages.Pages[0].HeightMM = 400;
    control.Refresh();
    EXPECT_EQ(control.WorkspaceTop(), 1234);
    EXPECT_GT(control.PageRect(1).top(), secondTop);
}

TEST(ReportPreview, ObjectUnderThePointAndItsSignals)
{
    TFixture f;
    TReportPreviewControl& control = f.Control;
    // SetPosition counts pages from 1, while PageRect and TPreviewObjectRef count from 0, so this
    // page 2 is index 1 below.
    control.SetPosition(2, 150);
    control.grab();
    const QRect page = control.PageRect(1);
    const QPoint scroll(control.Workspace()->horizontalScrollBar()->value(), control.WorkspaceTop());
    // Turns page units into viewport pixels: scale, add the page's origin in the workspace,
    // subtract the scroll. The body's centre is at unit y 218; scrolled to 150 at zoom 1, it shows
    // at PageGap + 68.
    auto onViewport = [&](const QRectF& units) {
        return (page.topLeft() + (units.center() * control.Zoom()).toPoint()) - scroll;
    };
    const QPoint body = onViewport(f.Pages.Pages[1].Objects[1].Rect);
    EXPECT_EQ(control.ObjectAt(body), (TPreviewObjectRef {1, 1}));
    EXPECT_EQ(control.Object(control.ObjectAt(body))->Text, u"第 2 页正文 一二三 金额 1234"_s);
    // Paper without an object, and the grey workspace.
    EXPECT_EQ(control.ObjectAt(onViewport(QRectF(700, 400, 2, 2))), (TPreviewObjectRef {1, -1}));
    // x = 2 lies left of the paper, so the reference is invalid altogether, unlike bare paper,
    // which still names its page with object -1.
    EXPECT_FALSE(control.ObjectAt(QPoint(2, body.y())).IsValid());
    EXPECT_EQ(control.Object({}), nullptr);

    QSignalSpy clicked(&control, &TReportPreviewControl::ObjectClicked);
    QSignalSpy doubled(&control, &TReportPreviewControl::ObjectDoubleClicked);
    QTest::mouseClick(control.Workspace()->viewport(), Qt::LeftButton, {}, body);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<TPreviewObjectRef>(), (TPreviewObjectRef {1, 1}));
    // A simulated double click includes ordinary presses too, so the single click was counted
    // before it.
    QTest::mouseDClick(control.Workspace()->viewport(), Qt::LeftButton, {}, body);
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled.at(0).at(0).value<TPreviewObjectRef>(), (TPreviewObjectRef {1, 1}));

    QTest::mouseMove(control.Workspace()->viewport(), body);
    EXPECT_EQ(control.HoverObject(), (TPreviewObjectRef {1, 1}));
    QSignalSpy menu(&control, &TReportPreviewControl::ObjectContextMenu);
    // The event carries both positions: the local one finds the object, the global one is passed
    // on for placing a menu.
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, body, control.Workspace()->viewport()->mapToGlobal(body));
    QCoreApplication::sendEvent(control.Workspace()->viewport(), &event);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).value<TPreviewObjectRef>(), (TPreviewObjectRef {1, 1}));
    EXPECT_EQ(menu.at(0).at(1).toPoint(), control.Workspace()->viewport()->mapToGlobal(body));

    // A changed object is drawn again.
    const int before = control.RenderedPageCount();
    f.Pages.Pages[1].Objects[1].Text = u"改过的正文"_s;
    // Assigning to the report's text notifies nobody, so the control must be told; grab then
    // paints at once and the count can be compared.
    control.RepaintPages();
    control.grab();
    EXPECT_GT(control.RenderedPageCount(), before);
    testsupport::SaveScreenshot(control, u"preview/changed_object"_s);
}

// Zero, NaN, huge and negative sizes sit between sound pages. 1e12 mm is far beyond an int pixel
// coordinate, so the total height must stay positive rather than wrap.
TEST(ReportPreview, PagesOfNoOrAbsurdSizeDoNotBreakTheLayout)
{
    TFixture f;
    f.Pages.Pages[1].HeightMM = 0;
    f.Pages.Pages[2].WidthMM = std::nan("");
    f.Pages.Pages[3].HeightMM = 1e12;
    f.Pages.Pages[4].WidthMM = -20;
    f.Control.Refresh();
    EXPECT_TRUE(f.Control.PageRect(1).isEmpty());
    EXPECT_GT(f.Control.WorkspaceHeight(), 0);
    // Brings every page to the top and paints it; getting through without a crash is the check.
    for (int page = 1; page <= 8; ++page) {
        f.Control.SetPageNo(page);
        f.Control.grab();
    }
    // A large zoom stretches the layout further, and page 8, behind all the bad pages, must still
    // be reachable.
    f.Control.SetZoom(10);
    f.Control.SetPosition(8, 100);
    f.Control.grab();
    EXPECT_EQ(f.Control.PageNo(), 8);
}
