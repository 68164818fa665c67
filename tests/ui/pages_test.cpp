// The page container: unique titles, delayed pages, hiding the active page, which tabs fit and
// from which side, reverse mode, collapsing the host, single-page mode and the hints.
#include "dialog_test_helpers.h"
#include "uFraPages.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace ui;

namespace {

// Keeps the order of the tabs, so comparing the result also checks their order from left to right.
std::vector<int> PagesOf(const std::vector<TPageTab>& tabs)
{
    std::vector<int> pages;
    for (const TPageTab& tab : tabs)
        pages.push_back(tab.Page);
    return pages;
}

// The position is in the title panel's own coordinates, the same ones that ShownTabs and the
// button rectangles use.
void ClickTitle(TFraPages& frame, QPoint pos)
{
    QTest::mouseClick(frame.TitlePanel(), Qt::LeftButton, {}, pos);
}

// Aims at the middle of the tab, 8 pixels above the bottom of the title. If the page has no tab
// the test is marked failed but goes on, with the point (0, 0).
QPoint TabCentre(TFraPages& frame, int page)
{
    for (const TPageTab& tab : frame.ShownTabs()) {
        if (tab.Page == page)
            return {(tab.Left + tab.Right) / 2, frame.TitleHeight() - 8};
    }
    ADD_FAILURE() << "tab not shown: " << page;
    return {};
}

} // namespace

// Tabs are 4 pixels apart. From the left they start at 4, 4 + 200 + 4 = 208 and 412; the third
// would end at 612 and is cut at 596. From the right the last starts at 596 - 200 = 396, the one
// before at 192, and the third would start at -12 and is cut at 4.
TEST(PageTabs, FittingTabsAroundTheActiveOneAndTheSideTheyAreLaidFrom)
{
    struct Case {
        const char* name;
        int active;
        bool reverse;
        bool dontReverse;
        std::vector<int> pages;
        std::vector<int> lefts;
    };
    // Five tabs of 200 pixels between 4 and 596: at most three are taken, the last overflowing.
    const Case cases[] = {
        {"fourth active: second shown, from the left", 3, false, false, {2, 3, 4}, {4, 208, 412}},
        {"last active: from the right", 4, false, false, {2, 3, 4}, {4, 192, 396}},
        {"first active: from the left", 0, false, false, {0, 1, 2}, {4, 208, 412}},
        {"middle active, reverse mode: right neighbour first", 2, true, false, {1, 2, 3}, {4, 208, 412}},
        {"fourth active, reverse mode: right neighbour first, then the rest to the right", 3, true, false,
            {2, 3, 4}, {4, 208, 412}},
        {"last active, never reversed", 4, false, true, {2, 3, 4}, {4, 208, 412}},
        {"no active page: from the first", -1, false, false, {0, 1, 2}, {4, 208, 412}},
        {"no active page, reverse: from the last", -1, true, false, {2, 3, 4}, {4, 192, 396}},
    };
    for (const Case& c : cases) {
        TPageTabInput in;
        in.Widths = {200, 200, 200, 200, 200};
        in.Visible = {true, true, true, true, true};
        in.Active = c.active;
        in.Reverse = c.reverse;
        in.DontReverseDraw = c.dontReverse;
        in.LeftMargin = 4;
        in.RightLimit = 596;
        const std::vector<TPageTab> tabs = LayoutPageTabs(in);
        EXPECT_EQ(PagesOf(tabs), c.pages) << c.name;
        std::vector<int> lefts;
        for (const TPageTab& tab : tabs) {
            lefts.push_back(tab.Left);
            // These two bounds catch an overflowing tab that keeps its full width, which the list
            // of left edges alone would not show.
            EXPECT_LE(tab.Right, 596) << c.name;
            EXPECT_GE(tab.Left, 4) << c.name;
        }
        EXPECT_EQ(lefts, c.lefts) << c.name;
    }
    // Hidden pages get no tab; tabs that fit are laid from the left.
    TPageTabInput in;
    in.Widths = {60, 60, 60};
    in.Visible = {true, false, true};
    in.Active = 2;
    in.RightLimit = 596;
    EXPECT_EQ(PagesOf(LayoutPageTabs(in)), (std::vector<int> {0, 2}));
    // 4 + 60 + 4: the margin, the first tab and the gap. The hidden page between them takes up no
    // room.
    EXPECT_EQ(LayoutPageTabs(in)[1].Left, 68);
    EXPECT_EQ(PageTabWidth(10), 50);
    // Wide input is cut to 200, the tab width used in the cases above.
    EXPECT_EQ(PageTabWidth(500), 200);
}

// Asking for the index of an unknown title is harmless and gives -1, but changing the visibility
// of an unknown page, by widget or by title, throws, as does adding a title twice.
TEST(Pages, DuplicateTitlesAndUnknownPagesAreProgrammingErrors)
{
    TFraPages frame;
    frame.AddPage(QStringLiteral("模板"), new QLabel);
    QLabel second;
    EXPECT_THROW(frame.AddPage(QStringLiteral("模板"), &second), std::logic_error);
    frame.AddPage(QStringLiteral("Text"), nullptr);
    // Titles are compared with regard to case, so "Text" and "text" are different pages.
    EXPECT_EQ(frame.PageIndexOf(QStringLiteral("text")), -1);
    QLabel stranger;
    EXPECT_THROW(frame.SetPageVisibles(&stranger, true), std::logic_error);
    EXPECT_THROW(frame.SetPageVisibles2(QStringLiteral("无"), true), std::logic_error);
    try {
        frame.AddPage(QStringLiteral("模板"), nullptr);
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("uFraPages"), std::string::npos);
    }
}

// The factory of a delayed page runs at its first activation, not when it is added, and its widget
// is kept from then on; `made` counts the runs.
TEST(Pages, DelayedPageIsMadeOnceAndHidingTheActivePageActivatesTheFirstVisible)
{
    TFraPages frame;
    frame.resize(600, 200);
    int made = 0;
    QWidget* first = new QLabel(QStringLiteral("一"));
    frame.AddPage(QStringLiteral("一"), first);
    frame.AddDelayPage(QStringLiteral("二"), [&] {
        ++made;
        return new QLineEdit;
    });
    frame.AddPage(QStringLiteral("三"), new QLabel(QStringLiteral("三")));
    EXPECT_EQ(made, 0);
    int changes = 0;
    frame.OnPageChanged = [&](TFraPages*) { ++changes; };
    frame.SetActivePageIndex(1);
    EXPECT_EQ(made, 1);
    QWidget* second = frame.Pages(1);
    ASSERT_NE(second, nullptr);
    // Confirming a page that already exists hands back the same widget and does not call the
    // factory again.
    EXPECT_EQ(frame.ConfirmPage(QStringLiteral("二")), second);
    frame.SetActivePageIndex(2);
    frame.SetActivePageText(QStringLiteral("二"));
    EXPECT_EQ(made, 1);
    // Three activations were made since the handler was set, yet only one notification is
    // expected.
    EXPECT_EQ(changes, 1);

    // With page 0 hidden and page 2 active, hiding page 2 as well leaves page 1 as the first
    // visible one, so it becomes active.
    frame.SetIndexVisibles(0, false);
    frame.SetActivePageIndex(2);
    frame.SetPageVisibles2(QStringLiteral("三"), false);
    EXPECT_EQ(frame.ActivePageIndex(), 1);
    EXPECT_FALSE(frame.PageVisibles2(QStringLiteral("三")));
    EXPECT_EQ(frame.ActivePageText(), QStringLiteral("二"));

    // Deleting a page's widget from outside clears the frame's pointer to it, but the entry and
    // its title stay, so the other pages keep their indexes.
    delete second;
    EXPECT_EQ(frame.Pages(1), nullptr);
    EXPECT_EQ(frame.IndexTexts(1), QStringLiteral("二"));
}

TEST(Pages, OverflowingTabsReverseModeAndShortenedTitles)
{
    QWidget window;
    window.resize(600, 200);
    TFraPages frame(&window);
    frame.resize(600, 200);
    const QString longTitle = QStringLiteral("一个很长很长很长很长很长很长很长很长的标题");
    // The number at the end keeps the titles unique, which AddPage demands.
    for (int i = 0; i < 5; ++i)
        frame.AddPage(longTitle + QString::number(i), new QLabel(QString::number(i)));
    window.show();
    frame.SetActivePageIndex(3);
    // The same outcome as the layout case with the fourth tab active: three tabs that fill the
    // title from 4 to 596.
    EXPECT_EQ(PagesOf(frame.ShownTabs()), (std::vector<int> {2, 3, 4}));
    EXPECT_EQ(frame.ShownTabs().front().Left, 4);
    EXPECT_EQ(frame.ShownTabs().back().Right, 596);
    uitest::Shot(window, QStringLiteral("pages_tabs"), QStringLiteral("frames"));

    ClickTitle(frame, TabCentre(frame, 4));
    // The click went to the right of the active tab, which turns reverse mode on. Further down, a
    // click to the left of the active tab turns it off again.
    EXPECT_TRUE(frame.ReverseChanging());
    EXPECT_EQ(frame.ActivePageIndex(), 4);
    EXPECT_EQ(frame.ShownTabs().back().Right, 596);
    frame.SetActivePageIndex(0);
    EXPECT_TRUE(frame.ReverseChanging()); // only a click changes the mode
    // Makes page 1 active so that page 0 is among the shown tabs and lies to its left; TabCentre
    // needs a shown tab.
    frame.SetActivePageIndex(1);
    ClickTitle(frame, TabCentre(frame, 0));
    EXPECT_FALSE(frame.ReverseChanging());
    EXPECT_EQ(frame.ActivePageIndex(), 0);

    // A long title shows its full text as the hint.
    QTest::mouseMove(frame.TitlePanel(), TabCentre(frame, 1));
    EXPECT_EQ(frame.Hint(), longTitle + u'1');
}

// The host widget, not the frame, is what shrinks and grows. Its height of 237 is compared after
// expanding, so any rounding or fixed default height would show up.
TEST(Pages, CollapseRestoresTheExactHeightAndSinglePageModeShowsNoTab)
{
    QWidget window;
    window.resize(500, 400);
    QWidget host(&window);
    // The property marks this widget as the one to collapse and is set before
    // AutoCollapsbleSetting is called.
    host.setProperty(TFraPages::kCollapsibleHost, true);
    host.setGeometry(0, 0, 500, 237);
    TFraPages frame(&host);
    frame.resize(500, 237);
    auto* side = new QLabel(QStringLiteral("侧栏"), &window);
    // The side control's window title supplies the last part of the button's hint: 隐藏目录 while it
    // is visible, 显示目录 once hidden.
    side->setWindowTitle(QStringLiteral("目录"));
    frame.SetLeftControl(side);
    frame.AddPage(QStringLiteral("模板文本"), new QLabel(QStringLiteral("内容")));
    frame.AutoCollapsbleSetting();
    EXPECT_TRUE(frame.CanCollapsePages());
    int collapses = 0;
    frame.OnPagesCollapsed = [&](TFraPages*) { ++collapses; };
    window.show();

    QTest::mouseMove(frame.TitlePanel(), frame.LeftButtonRect().center());
    EXPECT_EQ(frame.Hint(), QStringLiteral("隐藏目录"));
    ClickTitle(frame, frame.LeftButtonRect().center());
    EXPECT_TRUE(side->isHidden());
    // One pixel away from the last point, so that the pointer really moves and the hint is worked
    // out again after the click.
    QTest::mouseMove(frame.TitlePanel(), frame.LeftButtonRect().center() + QPoint(1, 0));
    EXPECT_EQ(frame.Hint(), QStringLiteral("显示目录"));

    QTest::mouseMove(frame.TitlePanel(), frame.CollapseButtonRect().center());
    EXPECT_EQ(frame.Hint(), QStringLiteral("向下收起"));
    ClickTitle(frame, frame.CollapseButtonRect().center());
    EXPECT_TRUE(frame.PagesCollapsed());
    // Only the title and 2 more pixels of the host remain.
    EXPECT_EQ(host.height(), frame.TitleHeight() + 2);
    EXPECT_EQ(collapses, 1);
    QTest::mouseMove(frame.TitlePanel(), frame.CollapseButtonRect().center() + QPoint(0, 1));
    EXPECT_EQ(frame.Hint(), QStringLiteral("向上展开"));
    uitest::Shot(window, QStringLiteral("pages_collapsed"), QStringLiteral("frames"));
    frame.SetPagesCollapsed(false);
    EXPECT_EQ(host.height(), 237);

    frame.SetSupportSinglePageMode(true);
    // In this mode the list still has one entry, but the title neither reacts to the click nor
    // gives a hint at that spot.
    EXPECT_TRUE(frame.ShownTabs().size() == 1);
    ClickTitle(frame, QPoint(frame.width() / 2, frame.TitleHeight() - 8));
    EXPECT_EQ(frame.ActivePageIndex(), 0);
    QTest::mouseMove(frame.TitlePanel(), QPoint(frame.width() / 2, frame.TitleHeight() - 8));
    EXPECT_TRUE(frame.Hint().isEmpty());
}
