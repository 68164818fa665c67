// The page container: pages, delayed pages, visibility, the tabs that fit, painting and the
// mouse on the title bar, and collapsing the host to the bar.
#include "uFraPages.h"

#include "uHourglass.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <stdexcept>

namespace ui {

namespace {

// Keeps a set of titled pages in one area, shows the active one and draws its own tab bar with the
// hit testing for it. Titles and page widgets are parallel lists joined by index, while hidden
// pages and delayed creators are looked up by title. Mouse events on the bar go to the frame,
// which finds the tab or button under the point, switches pages through SetActivePageIndex and
// then raises the event. Painting and hit testing both take their tabs from ShownTabs, so they
// agree on positions. Collapsing shrinks an ancestor marked as collapsible to little more than the
// bar.
constexpr int kTitleHeight = 28;
constexpr int kButtonSize = 16;
constexpr int kTabHeight = 23;
constexpr int kTabGap = 4;

// Throws instead of aborting, so a caller can catch a misuse; being noreturn, it lets the code
// after a failed index check rely on the index being found.
[[noreturn]] void PagesAssert(const char* what)
{
    throw std::logic_error(std::string("Assertion failed: ") + what + " (src/ui/uFraPages)");
}

// Stretches every child over the panel, as client-aligned pages are.
class TPagesArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        for (QObject* child : children()) {
            // Dialogs and other top-level windows parented to the area keep their own geometry;
            // the rest, the empty label included, fill it.
            if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
                w->setGeometry(rect());
        }
    }
};

} // namespace

// Text of 30 pixels gives 38 and is raised to 50, 100 gives 108, and 250 is cut to 200.
int PageTabWidth(int textWidthWithBlanks)
{
    return std::clamp(textWidthWithBlanks + 8, 50, 200);
}

// Picks the tabs that fit around the active one, then places them from one end, so that the tab at
// the other end takes the clipping. With margin 4, limit 200 and three tabs of 80, the room is 192
// and the running total goes 84, 168, 252, so all three are taken. From the left they lie at 4-84,
// 88-168 and 172-200; from the right at 120-200, 36-116 and 4-32.
std::vector<TPageTab> LayoutPageTabs(const TPageTabInput& in)
{
    const int n = static_cast<int>(in.Widths.size());
    const auto visible = [&](int i) { return i >= 0 && i < n && in.Visible[i]; };
    const int room = in.RightLimit - in.LeftMargin - kTabGap;
    std::vector<int> taken;
    int total = 0;
    bool stopped = false;
    // The tab that first exceeds the room is still taken, and ends the picking; it fills the
    // remaining space as a partly visible tab.
    const auto take = [&](int i) {
        if (stopped || !visible(i))
            return;
        taken.push_back(i);
        total += in.Widths[i] + kTabGap;
        stopped = total > room;
    };
    const bool hasActive = visible(in.Active);
    if (!hasActive) {
        for (int k = 0; k < n; ++k)
            take(in.Reverse ? n - 1 - k : k);
    } else {
        // The active tab goes first, so it is present however narrow the bar is. Its nearest
        // visible neighbours come next, which leaves something to click on both sides where the
        // room allows.
        take(in.Active);
        int left = in.Active - 1;
        while (left >= 0 && !visible(left))
            --left;
        int right = in.Active + 1;
        while (right < n && !visible(right))
            ++right;
        // Both lambdas capture left and right by reference, so they start from the values as
        // stepped past the neighbours already taken. Without that step a neighbour would be taken
        // twice.
        const auto takeLeft = [&] {
            for (int i = left; i >= 0; --i)
                take(i);
        };
        const auto takeRight = [&] {
            for (int i = right; i < n; ++i)
                take(i);
        };
        if (in.Reverse) {
            take(right);
            take(left);
            ++right;
            --left;
            takeRight();
            takeLeft();
        } else {
            take(left);
            take(right);
            --left;
            ++right;
            takeLeft();
            takeRight();
        }
    }
    // The tabs were picked outward from the active one; sorting brings them back to page order for
    // drawing.
    std::sort(taken.begin(), taken.end());
    const int count = static_cast<int>(taken.size());
    const int activeAt = static_cast<int>(std::find(taken.begin(), taken.end(), in.Active) - taken.begin());
    bool fromRight = false;
    // The end nearer the active tab becomes the anchor, since the clipping falls at the other end.
    // With four tabs taken, an active tab at position 0 or 1 anchors left and one at 2 or 3
    // anchors right. A tab further from both ends follows Reverse, and DontReverseDraw forces the
    // left anchor throughout.
    if (total > room && hasActive) {
        if (in.DontReverseDraw || activeAt == 0)
            fromRight = false;
        else if (activeAt == count - 1)
            fromRight = true;
        else if (count <= 2 || activeAt == 1)
            fromRight = false;
        else if (activeAt == count - 2)
            fromRight = true;
        else
            fromRight = in.Reverse;
    } else if (total > room) {
        fromRight = in.Reverse && !in.DontReverseDraw;
    }
    std::vector<TPageTab> tabs(taken.size());
    if (fromRight) {
        int right = in.RightLimit;
        for (int k = count - 1; k >= 0; --k) {
            const int w = in.Widths[taken[k]];
            tabs[k] = {taken[k], std::max(right - w, in.LeftMargin), right};
            right -= w + kTabGap;
        }
    } else {
        int left = in.LeftMargin;
        for (int k = 0; k < count; ++k) {
            const int w = in.Widths[taken[k]];
            tabs[k] = {taken[k], left, std::min(left + w, in.RightLimit)};
            left += w + kTabGap;
        }
    }
    return tabs;
}

TPageTitlePanel::TPageTitlePanel(TFraPages* frame)
    : QWidget(frame)
    , FFrame(frame)
{
    setObjectName(QStringLiteral("PnlTitle"));
    // Without tracking, Qt sends move events only while a button is down, and the hover highlight
    // and hints would not follow the pointer.
    setMouseTracking(true);
    setFixedHeight(kTitleHeight);
}

void TPageTitlePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    FFrame->PaintTitle(p);
}

void TPageTitlePanel::enterEvent(QEnterEvent*)
{
    FFrame->ResetHover();
}

void TPageTitlePanel::leaveEvent(QEvent*)
{
    FFrame->ResetHover();
}

void TPageTitlePanel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        FFrame->TitleMouseDown(e->position().toPoint(), e->globalPosition().toPoint());
}

void TPageTitlePanel::mouseMoveEvent(QMouseEvent* e)
{
    FFrame->TitleMouseMove(e->position().toPoint(), false);
    // TitleMouseMove has just refreshed the location, so the window is moved only while the
    // pointer is over neither a tab nor a button.
    if (FFrame->FDragging && FFrame->FMouseLocation == TFraPages::mlNone) {
        if (QWidget* form = FFrame->window(); form && form != FFrame) {
            const QPoint delta = e->position().toPoint() - FFrame->FMousePoint;
            if (form->isMaximized()) {
                // A maximized window is restored only after 5 pixels of travel to the right or
                // down, so a slight tremor during a click leaves it maximized.
                if (std::max(delta.x(), delta.y()) < 5)
                    return;
                form->showNormal();
            }
            // The window moves under the pointer, so the grabbed point returns to FMousePoint and
            // the next delta again starts near zero.
            form->move(form->pos() + delta);
        }
    }
}

void TPageTitlePanel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        FFrame->TitleMouseUp(e->position().toPoint());
}

void TPageTitlePanel::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        FFrame->TitleDoubleClick(e->position().toPoint());
}

TFraPages::TFraPages(QWidget* parent)
    : QWidget(parent)
    , pnlMain(new TPagesArea(this))
    , FPnlTitle(new TPageTitlePanel(this))
    , FEmptyLabel(new QLabel(QStringLiteral("(空)"), pnlMain))
{
    setObjectName(QStringLiteral("FraPages"));
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    FEmptyLabel->setAlignment(Qt::AlignCenter);
    resize(448, 244);
}

TFraPages::~TFraPages()
{
    // The pages belong to their owners; only the references go.
    for (QWidget* page : FPages) {
        // Placed pages are children of pnlMain and are deleted with it, after the members of this
        // class are gone. Cutting the connection keeps Forget from running on those destroyed
        // members.
        if (page)
            disconnect(page, nullptr, this, nullptr);
    }
}

void TFraPages::CheckUnique(const QString& APageText) const
{
    if (FPageTexts.contains(APageText))
        PagesAssert("duplicate page title");
}

void TFraPages::PlacePage(QWidget* APage)
{
    if (APage->parentWidget() != pnlMain)
        APage->setParent(pnlMain);
    APage->setGeometry(pnlMain->rect());
    // A page can be placed repeatedly, and the unique connection keeps Forget to one call per
    // destruction.
    connect(APage, &QObject::destroyed, this, &TFraPages::Forget, Qt::UniqueConnection);
}

// Runs while the object is being destroyed, so it serves only as an address to compare and is not
// used as a widget. The slot becomes null rather than being removed, which keeps the indexes of
// the other pages and their titles aligned.
void TFraPages::Forget(QObject* object)
{
    for (QWidget*& page : FPages) {
        if (page == object)
            page = nullptr;
    }
    FPageActiveControlDict.remove(static_cast<QWidget*>(object));
    // The remembered focus widgets may have died with the page or by themselves; their entries are
    // dropped here as well.
    for (auto it = FPageActiveControlDict.begin(); it != FPageActiveControlDict.end();) {
        if (it.value().isNull())
            it = FPageActiveControlDict.erase(it);
        else
            ++it;
    }
}

// Appends the page and makes it active at once, without raising OnPageChanged. A null page is
// accepted and leaves an empty slot, which is how AddDelayPage reserves its place.
int TFraPages::AddPage(const QString& APageText, QWidget* APage)
{
    CheckUnique(APageText);
    FPageTexts << APageText;
    if (FActivePageIndex >= 0)
        LeavePage(FActivePageIndex);
    FActivePageIndex = PageCount() - 1;
    FPages.push_back(APage);
    if (APage) {
        PlacePage(APage);
        APage->show();
    }
    RepaintTitle();
    return FActivePageIndex;
}

int TFraPages::AddDelayPage(const QString& APageText, TPageCreator APageCreator)
{
    const int index = AddPage(APageText, nullptr);
    // Stored after AddPage, so a duplicate title throws before the creator of the existing page
    // could be replaced.
    FPageCreatorDict.insert(APageText, std::move(APageCreator));
    return index;
}

int TFraPages::PageIndexOf(const QString& APageText) const
{
    return FPageTexts.indexOf(APageText);
}

int TFraPages::PageIndexOf(const QWidget* APage) const
{
    if (!APage)
        return -1;
    const auto found = std::find(FPages.begin(), FPages.end(), APage);
    return found == FPages.end() ? -1 : static_cast<int>(found - FPages.begin());
}

// Returns the page in slot i, building it on first request; i must be a valid index. A creator
// that returns null leaves the slot empty, so it is asked again next time.
QWidget* TFraPages::CreateDelayed(int i)
{
    if (FPages[i])
        return FPages[i];
    const auto creator = FPageCreatorDict.constFind(FPageTexts[i]);
    if (creator == FPageCreatorDict.constEnd() || !*creator)
        return nullptr;
    QWidget* page = (*creator)();
    if (page) {
        // Handed over hidden, because ConfirmPage may build a page that is not the active one;
        // showing it is left to the caller.
        page->hide();
        PlacePage(page);
        FPages[i] = page;
    }
    return page;
}

QWidget* TFraPages::ConfirmPage(const QString& APageText)
{
    const int i = PageIndexOf(APageText);
    return i < 0 ? nullptr : CreateDelayed(i);
}

QWidget* TFraPages::ConfirmAcivePage()
{
    return FActivePageIndex < 0 ? nullptr : CreateDelayed(FActivePageIndex);
}

void TFraPages::LeavePage(int i)
{
    QWidget* page = i >= 0 && i < PageCount() ? FPages[i] : nullptr;
    if (!page)
        return;
    QWidget* focused = QApplication::focusWidget();
    // The focus must be read before the page is hidden, since hiding moves it elsewhere. Only a
    // widget inside the page is remembered, not the page itself.
    if (focused && page->isAncestorOf(focused))
        FPageActiveControlDict.insert(page, focused);
    page->hide();
}

// Shows the page and gives it the focus: first to the widget remembered by LeavePage, then to the
// first child able to take it, and last to the page itself.
void TFraPages::EnterPage(int i)
{
    QWidget* page = CreateDelayed(i);
    if (!page)
        return;
    page->show();
    page->raise();
    QWidget* form = window();
    // In a hidden or disabled window the page is still shown, but the focus is left alone.
    if (!form || !form->isVisible() || !form->isEnabled())
        return;
    const QPointer<QWidget> remembered = FPageActiveControlDict.value(page);
    // The remembered widget may have been deleted, disabled, hidden or moved to another parent
    // since the page was left, so each case is ruled out before it gets the focus.
    if (remembered && remembered->isEnabled() && remembered->isVisible() && page->isAncestorOf(remembered)) {
        remembered->setFocus();
        return;
    }
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->focusPolicy() != Qt::NoFocus && child->isEnabled() && child->isVisibleTo(page)) {
            child->setFocus();
            return;
        }
    }
    page->setFocus();
}

bool TFraPages::ValidActive() const
{
    return FActivePageIndex >= 0 && FActivePageIndex < PageCount() && IndexVisibles(FActivePageIndex);
}

int TFraPages::FirstVisiblePage() const
{
    for (int i = 0; i < PageCount(); ++i) {
        if (IndexVisibles(i))
            return i;
    }
    return -1;
}

void TFraPages::RaisePageChanged()
{
    if (OnPageChanged)
        OnPageChanged(this);
}

// Switches pages without raising OnPageChanged; callers that want the event raise it themselves.
// An index outside the pages is accepted and leaves no page active.
void TFraPages::SetActivePageIndex(int AIndex)
{
    if (AIndex == FActivePageIndex)
        return;
    // Activating a page also unhides it, unlike SetActivePageText, which ignores a hidden one.
    if (AIndex >= 0 && AIndex < PageCount())
        FHidedPages.removeAll(FPageTexts[AIndex]);
    LeavePage(FActivePageIndex);
    FActivePageIndex = AIndex;
    if (AIndex >= 0 && AIndex < PageCount()) {
        // The active index is already set, so SetIndexVisibles takes its branch for the active
        // page and creates it there, without calling back into this method.
        if (!FPages[AIndex])
            SetIndexVisibles(AIndex, true);
        if (QWidget* page = CreateDelayed(AIndex); page && !page->isVisible()) {
            page->show();
            page->raise();
        }
    }
    ResetHover();
    // Choosing a page expands a collapsed host and reports it; when nothing is collapsed the call
    // returns at once.
    ChangeCollapsed(false, true);
    RepaintTitle();
}

QString TFraPages::ActivePageText() const
{
    return FActivePageIndex >= 0 && FActivePageIndex < PageCount() ? FPageTexts[FActivePageIndex] : QString();
}

void TFraPages::SetActivePageText(const QString& AText)
{
    const int i = PageIndexOf(AText);
    if (i < 0 || !IndexVisibles(i) || i == FActivePageIndex)
        return;
    SetActivePageIndex(i);
    RaisePageChanged();
}

QWidget* TFraPages::ActivePage() const
{
    return FActivePageIndex >= 0 && FActivePageIndex < PageCount() ? FPages[FActivePageIndex] : nullptr;
}

// Null or an unknown widget gives index -1 and so leaves no page active.
void TFraPages::SetActivePage(QWidget* APage)
{
    SetActivePageIndex(PageIndexOf(APage));
}

bool TFraPages::IndexVisibles(int i) const
{
    return !FHidedPages.contains(FPageTexts.at(i), Qt::CaseInsensitive);
}

// Hides or shows a page by its title, and keeps a visible page active where there is one. Showing
// a page while another visible one is active only brings back its tab.
void TFraPages::SetIndexVisibles(int i, bool AVisible)
{
    if (AVisible) {
        FHidedPages.removeIf(
            [&](const QString& t) { return t.compare(FPageTexts[i], Qt::CaseInsensitive) == 0; });
        // With no usable active page, the page just shown takes that role and the change is
        // reported.
        if (i == FActivePageIndex) {
            if (QWidget* page = CreateDelayed(i)) {
                page->show();
                page->raise();
            }
        } else if (FActivePageIndex < 0 || FActivePageIndex >= PageCount()
            || !IndexVisibles(FActivePageIndex)) {
            SetActivePageIndex(i);
            RaisePageChanged();
        }
    } else if (IndexVisibles(i)) {
        if (FPages[i])
            FPages[i]->hide();
        // The title must be listed as hidden before FirstVisiblePage runs, or the search could
        // return the page being hidden.
        FHidedPages << FPageTexts[i];
        if (i == FActivePageIndex) {
            const int first = FirstVisiblePage();
            if (first != FActivePageIndex) {
                // Set directly rather than through SetActivePageIndex, so hiding a page does not
                // expand a collapsed host. With pages 0, 1 and 2 and page 1 active, hiding 1
                // activates 0; hiding the last visible page gives -1, and the event is raised in
                // both cases.
                FActivePageIndex = first;
                if (first >= 0) {
                    if (QWidget* page = CreateDelayed(first)) {
                        page->show();
                        page->raise();
                    }
                }
                RaisePageChanged();
            }
        }
    }
    ResetHover();
    RepaintTitle();
}

// A delayed page that has not been created has no widget to look up, so it has to be addressed by
// title through PageVisibles2. An unknown page throws here.
bool TFraPages::PageVisibles(QWidget* APage) const
{
    const int i = PageIndexOf(APage);
    if (i < 0)
        PagesAssert("unknown page");
    return IndexVisibles(i);
}

void TFraPages::SetPageVisibles(QWidget* APage, bool AVisible)
{
    const int i = PageIndexOf(APage);
    if (i < 0)
        PagesAssert("unknown page");
    SetIndexVisibles(i, AVisible);
    if (AVisible && !ValidActive()) {
        SetActivePageIndex(i);
        RaisePageChanged();
    }
}

bool TFraPages::PageVisibles2(const QString& APageText) const
{
    const int i = PageIndexOf(APageText);
    if (i < 0)
        PagesAssert("unknown page");
    return IndexVisibles(i);
}

void TFraPages::SetPageVisibles2(const QString& APageText, bool AVisible)
{
    const int i = PageIndexOf(APageText);
    if (i < 0)
        PagesAssert("unknown page");
    SetIndexVisibles(i, AVisible);
    if (AVisible && !ValidActive()) {
        SetActivePageIndex(i);
        RaisePageChanged();
    }
}

void TFraPages::SetPages(int i, QWidget* APage)
{
    if (FPages.at(i) == APage)
        return;
    FPages[i] = APage;
    if (APage) {
        PlacePage(APage);
        APage->show();
    }
}

void TFraPages::SetIndexPages(int i, QWidget* APage)
{
    // An index outside the list throws std::out_of_range. A null page just empties the slot.
    FPages.at(i) = APage;
    if (!APage)
        return;
    PlacePage(APage);
    if (i == FActivePageIndex) {
        APage->show();
        APage->raise();
    } else {
        APage->hide();
    }
}

bool TFraPages::TitleVisible() const
{
    // isHidden reflects the explicit setting, so the answer is right even before the window itself
    // is shown; isVisible would be false then.
    return !FPnlTitle->isHidden();
}

void TFraPages::SetTitleVisible(bool AVisible)
{
    FPnlTitle->setVisible(AVisible);
    update();
    // The frame's size has not changed, so Qt would send no resize event; the handler ignores its
    // argument and lays the areas out again.
    resizeEvent(nullptr);
}

int TFraPages::TitleHeight() const
{
    return FPnlTitle->height();
}

void TFraPages::SetLeftControl(QWidget* AControl)
{
    if (FLeftControl == AControl)
        return;
    FLeftControl = AControl;
    RepaintTitle();
}

bool TFraPages::LeftVisible() const
{
    return FLeftControl && !FLeftControl->isHidden();
}

void TFraPages::SetLeftVisible(bool AVisible)
{
    if (FLeftControl)
        FLeftControl->setVisible(AVisible);
    RepaintTitle();
}

void TFraPages::SetCanCollapsePages(bool AValue)
{
    if (FCanCollapsePages == AValue)
        return;
    FCanCollapsePages = AValue;
    ResetHover();
    RepaintTitle();
}

QString TFraPages::Caption() const
{
    return FEmptyLabel->text();
}

void TFraPages::SetCaption(const QString& ACaption)
{
    FEmptyLabel->setText(ACaption);
}

// Searches from this frame upward, so the frame itself counts and the nearest marked widget wins.
QWidget* TFraPages::CollapsibleHost() const
{
    for (QWidget* w = const_cast<TFraPages*>(this); w; w = w->parentWidget()) {
        if (w->property(kCollapsibleHost).toBool())
            return w;
    }
    return nullptr;
}

void TFraPages::AutoCollapsbleSetting()
{
    SetCanCollapsePages(CollapsibleHost() != nullptr);
}

void TFraPages::SetPagesCollapsed(bool AValue)
{
    ChangeCollapsed(AValue, false);
}

// Collapses or expands the host; without one the state stays as it was. ANotify is false where the
// caller raises OnPagesCollapsed itself, which avoids a second event.
void TFraPages::ChangeCollapsed(bool AValue, bool ANotify)
{
    if (FPagesCollapsed == AValue)
        return;
    QWidget* host = CollapsibleHost();
    if (!host)
        return;
    if (AValue) {
        // Fixing the height overwrites both limits, so they are saved together with the height.
        // With the 28-pixel bar the host shrinks to 30.
        FOldHeight = host->height();
        FOldMinHeight = host->minimumHeight();
        FOldMaxHeight = host->maximumHeight();
        host->setFixedHeight(TitleHeight() + 2);
        // Keeps the button on the bar that expands the host again.
        FCanCollapsePages = true;
    } else {
        // The limits come back before the resize; with the fixed height still in force, the old
        // height would be clamped to it.
        host->setMinimumHeight(FOldMinHeight);
        host->setMaximumHeight(FOldMaxHeight);
        host->resize(host->width(), FOldHeight);
    }
    FPagesCollapsed = AValue;
    RepaintTitle();
    if (ANotify && OnPagesCollapsed)
        OnPagesCollapsed(this);
}

void TFraPages::ResetHover()
{
    FMouseLocation = mlNone;
    FMousePageIndex = -1;
    RepaintTitle();
}

void TFraPages::RepaintTitle()
{
    // The caption shows only where no page covers the area.
    const QWidget* page = ActivePage();
    FEmptyLabel->setVisible(!page || page->isHidden());
    FPnlTitle->update();
}

void TFraPages::resizeEvent(QResizeEvent*)
{
    const int top = TitleVisible() ? kTitleHeight : 0;
    FPnlTitle->setGeometry(0, 0, width(), kTitleHeight);
    // A host lower than the bar would give a negative height, so it stops at 0.
    pnlMain->setGeometry(0, top, width(), std::max(height() - top, 0));
    FEmptyLabel->setGeometry(pnlMain->rect());
}

QRect TFraPages::LeftButtonRect() const
{
    const int h = FPnlTitle->height();
    // Centres the button and its 2-pixel borders, 20 pixels in all, in the minimum margin: a
    // margin of 20 puts it at 2, and one of 40 at 12.
    const int left = 2 + std::max(FMinLeftMarign - 20, 0) / 2;
    return QRect(left, h - 2 - kButtonSize, kButtonSize, kButtonSize);
}

QRect TFraPages::CollapseButtonRect() const
{
    const int w = FPnlTitle->width();
    const int h = FPnlTitle->height();
    return QRect(w - 2 - kButtonSize, h - 2 - kButtonSize, kButtonSize, kButtonSize);
}

int TFraPages::TabLeftMargin() const
{
    // With a left control and no minimum margin the tabs start at 2 + 16 + 4 = 22; a minimum of 40
    // pushes them to 40.
    const int margin = FLeftControl ? LeftButtonRect().left() + kButtonSize + 4 : 4;
    return std::max(margin, FMinLeftMarign);
}

int TFraPages::TabRightLimit() const
{
    // On a bar 448 wide the collapse button starts at 430, so the tabs end at 426; without the
    // button they end at 444.
    return FCanCollapsePages ? CollapseButtonRect().left() - 4 : width() - 4;
}

std::vector<TPageTab> TFraPages::ShownTabs() const
{
    TPageTabInput in;
    const QFontMetrics metrics(FPnlTitle->font());
    for (int i = 0; i < PageCount(); ++i) {
        in.Widths.push_back(PageTabWidth(metrics.horizontalAdvance(u' ' + FPageTexts[i] + u' ')));
        in.Visible.push_back(IndexVisibles(i));
    }
    in.Active = FActivePageIndex;
    in.Reverse = FReverseChanging;
    in.DontReverseDraw = FDontReversDraw;
    in.LeftMargin = TabLeftMargin();
    in.RightLimit = TabRightLimit();
    return LayoutPageTabs(in);
}

bool TFraPages::SinglePageTitle() const
{
    return FSupportSinglePageMode && PageCount() == 1;
}

// Returns the page index under the point, or -1. In the 28-pixel bar the tabs start at y = 6, so
// the strip above them and the 4-pixel gaps between them count as empty bar. A single-page title
// has no tabs, so the space around the buttons can serve for dragging.
int TFraPages::TabAt(const QPoint& pos) const
{
    if (SinglePageTitle())
        return -1;
    const int top = FPnlTitle->height() + 1 - kTabHeight;
    for (const TPageTab& tab : ShownTabs()) {
        if (pos.x() >= tab.Left && pos.x() < tab.Right && pos.y() >= top)
            return tab.Page;
    }
    return -1;
}

void TFraPages::PaintSkin(QPainter& p, const QString& base, const QRect& r, bool leftRound, bool rightRound)
{
    // The skin pictures are drawn here: a shaded body with rounded caps where asked for.
    QColor top;
    QColor bottom;
    if (base == u"PagesTitle_Bg") {
        top = QColor(0x4a, 0x6f, 0x9c);
        bottom = QColor(0x2f, 0x4c, 0x73);
    } else if (base == u"PagesTitle_Btn_Focus") {
        top = QColor(0xfb, 0xfd, 0xff);
        bottom = QColor(0xdc, 0xe8, 0xf6);
    } else {
        top = QColor(0x6f, 0x95, 0xc4);
        bottom = QColor(0x55, 0x7c, 0xae);
    }
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    const bool capped = r.width() > 20 && (leftRound || rightRound);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    if (!capped) {
        p.drawRect(r);
    } else {
        constexpr qreal radius = 5;
        QPainterPath path;
        // The rounded shape extends 5 pixels below the rectangle and is then cut to it, which
        // leaves only the top corners round.
        path.addRoundedRect(QRectF(r).adjusted(0, 0, 0, radius), radius, radius);
        QPainterPath body;
        body.addRect(QRectF(r));
        path = path.intersected(body);
        // A side that should stay square gets its corner filled back in with a strip as wide as
        // the radius.
        if (!leftRound)
            path = path.united([&] {
                QPainterPath s;
                s.addRect(QRectF(r.left(), r.top(), radius, r.height()));
                return s;
            }());
        if (!rightRound)
            path = path.united([&] {
                QPainterPath s;
                // QRect::right() is the last pixel inside, hence the extra 1 to reach the edge.
                s.addRect(QRectF(r.right() + 1 - radius, r.top(), radius, r.height()));
                return s;
            }());
        p.drawPath(path);
    }
    p.restore();
}

void TFraPages::PaintTitle(QPainter& p)
{
    const QRect bar = FPnlTitle->rect();
    PaintSkin(p, QStringLiteral("PagesTitle_Bg"), bar, FLeftRound, FRightRound);
    const auto paintButton = [&](const QRect& r, const QString& text, bool hot) {
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text);
        if (hot) {
            QPen pen(Qt::white, 1, Qt::DotLine);
            p.setPen(pen);
            // A one-pixel outline is drawn one pixel past the rectangle's size, so it is reduced
            // to stay inside the button.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    };
    if (FLeftControl)
        paintButton(LeftButtonRect(), LeftVisible() ? QStringLiteral("<") : QStringLiteral(">"),
            FMouseLocation == mlLeftNavButton);
    const QFontMetrics metrics(p.font());
    if (SinglePageTitle()) {
        const int right = FCanCollapsePages ? CollapseButtonRect().left() : bar.width();
        const QRect area(TabLeftMargin(), 0, std::max(right - TabLeftMargin(), 0), bar.height());
        p.setPen(Qt::white);
        p.drawText(area, Qt::AlignCenter, metrics.elidedText(FPageTexts[0], Qt::ElideRight, area.width()));
    } else {
        const std::vector<TPageTab> tabs = ShownTabs();
        const int top = bar.height() + 1 - kTabHeight;
        for (size_t k = 0; k < tabs.size(); ++k) {
            const TPageTab& tab = tabs[k];
            const QRect r(tab.Left, top, tab.Right - tab.Left, kTabHeight);
            const bool active = tab.Page == FActivePageIndex;
            if (active)
                PaintSkin(p, QStringLiteral("PagesTitle_Btn_Focus"), r, true, true);
            else if (tab.Page == FMousePageIndex && FMouseLocation == mlPageButton)
                PaintSkin(p, QStringLiteral("PagesTitle_Btn_Hot"), r, true, true);
            QString text = FPageTexts[tab.Page];
            const bool last = k + 1 == tabs.size();
            // The first tab loses its leading characters and the others their ending, so "Report"
            // becomes "..port" at the front and "Repo.." elsewhere. A lone tab is cut at its end.
            const bool cutFront = k == 0 && !last;
            if (metrics.horizontalAdvance(text) + 2 > r.width()) {
                while (!text.isEmpty()) {
                    text = cutFront ? text.mid(1) : text.left(text.size() - 1);
                    const QString shown
                        = cutFront ? QStringLiteral("..") + text : text + QStringLiteral("..");
                    // Once no character is left the dots are drawn even if they do not fit, which
                    // also ends the loop.
                    if (metrics.horizontalAdvance(shown) + 2 <= r.width() || text.isEmpty()) {
                        text = shown;
                        break;
                    }
                }
            }
            p.setPen(active ? Qt::black : Qt::white);
            p.drawText(r, Qt::AlignCenter, text);
        }
    }
    if (FCanCollapsePages)
        paintButton(CollapseButtonRect(), FPagesCollapsed ? QStringLiteral("↑") : QStringLiteral("↓"),
            FMouseLocation == mlRightNavButton);
}

void TFraPages::SetHint(const QString& AHint)
{
    FHint = AHint;
    FPnlTitle->setToolTip(AHint);
    if (AHint.isEmpty())
        QToolTip::hideText();
}

void TFraPages::TitleMouseMove(const QPoint& pos, bool pressed)
{
    const TMouseLocation oldLocation = FMouseLocation;
    const int oldPage = FMousePageIndex;
    if (FLeftControl && LeftButtonRect().contains(pos)) {
        FMouseLocation = mlLeftNavButton;
        FMousePageIndex = -1;
        SetHint(
            (LeftVisible() ? QStringLiteral("隐藏") : QStringLiteral("显示")) + FLeftControl->windowTitle());
    } else if (const int tab = TabAt(pos); tab >= 0) {
        FMouseLocation = mlPageButton;
        FMousePageIndex = tab;
        const QFontMetrics metrics(FPnlTitle->font());
        const int width = PageTabWidth(metrics.horizontalAdvance(u' ' + FPageTexts[tab] + u' '));
        // The title becomes a hint only when the 200-pixel limit cuts it: at 195 pixels it exceeds
        // 192 and is shown, while a title of 100 fits its tab.
        SetHint(metrics.horizontalAdvance(FPageTexts[tab]) > width - 8 ? FPageTexts[tab] : QString());
    } else if (FCanCollapsePages && CollapseButtonRect().contains(pos)) {
        FMouseLocation = mlRightNavButton;
        FMousePageIndex = -1;
        SetHint(FPagesCollapsed ? QStringLiteral("向上展开") : QStringLiteral("向下收起"));
    } else {
        SetHint(QString());
        FMouseLocation = mlNone;
        FMousePageIndex = -1;
    }
    // A press can change an arrow or the active tab without moving the hover, so it forces a
    // repaint.
    if (pressed || oldLocation != FMouseLocation || oldPage != FMousePageIndex)
        RepaintTitle();
}

void TFraPages::TitleMouseDown(const QPoint& pos, const QPoint&)
{
    FDragging = false;
    SetHint(QString());
    if (FPnlTitleDblClicking) {
        FPnlTitleDblClicking = false;
        return;
    }
    const int tab = TabAt(pos);
    if (FLeftControl && LeftButtonRect().contains(pos)) {
        FLeftControl->setVisible(FLeftControl->isHidden());
        if (OnLeftVisibleClick)
            OnLeftVisibleClick(this);
        RepaintTitle();
    } else if (tab >= 0) {
        if (tab != FActivePageIndex) {
            const std::vector<TPageTab> tabs = ShownTabs();
            int firstVisible = -1;
            int lastVisible = -1;
            for (int i = 0; i < PageCount(); ++i) {
                if (IndexVisibles(i)) {
                    if (firstVisible < 0)
                        firstVisible = i;
                    lastVisible = i;
                }
            }
            // The clicked end decides the side from which tabs are filled next: the first visible
            // tab sets the normal order and the last the reverse. A tab in between keeps the
            // current order, so the bar does not jump.
            if (tab == firstVisible)
                FReverseChanging = false;
            else if (tab == lastVisible && !FDontReversDraw)
                FReverseChanging = true;
            const platform::gui::THourglass hourglass;
            // The event comes after the index is set, so a handler sees the new page, and before
            // EnterPage, so the focus is placed last.
            SetActivePageIndex(tab);
            RaisePageChanged();
            EnterPage(tab);
            if (FPagesCollapsed && !FPagesCollapsing)
                ChangeCollapsed(false, true);
        }
    } else if (FCanCollapsePages && CollapseButtonRect().contains(pos)) {
        // The event is raised separately below, so it is sent even when no collapsible host was
        // found.
        ChangeCollapsed(!FPagesCollapsed, false);
        if (OnPagesCollapsed)
            OnPagesCollapsed(this);
    } else {
        if (FPagesCollapsed && !FPagesCollapsing)
            ChangeCollapsed(false, true);
        if (FSupportDrag) {
            FDragging = true;
            // The grab point in bar coordinates, from which mouseMoveEvent measures the movement.
            FMousePoint = pos;
        }
    }
    // The click may have changed the layout under a still pointer, so the hover is worked out
    // again.
    TitleMouseMove(pos, true);
}

void TFraPages::TitleMouseUp(const QPoint& pos)
{
    SetHint(QString());
    if (FDragging) {
        FDragging = false;
        QWidget* form = window();
        // Dropping the window with its bar at the top of the screen maximizes it. For a window
        // without a frame and a bar of 28, that means y + 28 <= 15, so y is -13 or less.
        if (form && form != this && !form->isMaximized()
            && form->y() + (form->frameGeometry().height() - form->height()) + TitleHeight() <= 15)
            form->showMaximized();
    }
    TitleMouseMove(pos, false);
}

void TFraPages::TitleDoubleClick(const QPoint& pos)
{
    FPnlTitleDblClicking = true;
    const int tab = TabAt(pos);
    // Collapsing has priority: where it is available, a double click does not maximize the window
    // even if dragging is supported.
    if (FCanCollapsePages) {
        FPagesCollapsing = true;
        if (FPagesCollapsed && tab >= 0 && tab == FActivePageIndex)
            ChangeCollapsed(false, false);
        else if (!FPagesCollapsed && (tab < 0 || tab == FActivePageIndex)
            && !(FLeftControl && LeftButtonRect().contains(pos)) && !CollapseButtonRect().contains(pos))
            ChangeCollapsed(true, false);
        FPagesCollapsing = false;
        if (OnPagesCollapsed)
            OnPagesCollapsed(this);
    } else if (FSupportDrag && tab < 0) {
        QWidget* form = window();
        if (form && form != this) {
            if (form->isMaximized())
                form->showNormal();
            else
                form->showMaximized();
        }
    }
    // Ends a drag in progress, so later moves do not shift a window that was just maximized or
    // restored.
    FDragging = false;
}

} // namespace ui
