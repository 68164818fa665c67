// The page container: pages stacked in one area under a painted 28-pixel title bar with a tab
// per page, an optional side-control button and an optional collapse button.
#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;

namespace ui {

// Which tabs the title bar shows and where (a plain calculation, so it is tested alone).
struct TPageTabInput {
    std::vector<int> Widths; // per page; a hidden page's entry is ignored
    std::vector<bool> Visible; // per page
    int Active = -1;
    bool Reverse = false; // the last change came from the right-hand end
    bool DontReverseDraw = false;
    int LeftMargin = 4;
    int RightLimit = 0;
};
struct TPageTab {
    int Page;
    int Left; // already cut at the margins
    int Right;
};
// The shown tabs in page order.
std::vector<TPageTab> LayoutPageTabs(const TPageTabInput& in);

// A tab's width for a title of `textWidth` pixels: one blank each side plus 8, within 50..200.
int PageTabWidth(int textWidthWithBlanks);

class TFraPages;

// The title bar; it paints through the frame and passes its mouse to it.
class TPageTitlePanel : public QWidget {
public:
    explicit TPageTitlePanel(TFraPages* frame);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    TFraPages* FFrame;
};

class TFraPages : public QWidget {
    Q_OBJECT
public:
    using TPageCreator = std::function<QWidget*()>;
    enum TMouseLocation { mlNone, mlLeftNavButton, mlPageButton, mlRightNavButton };

    // The property that marks a widget as the host that collapses to the title bar (Qt has no
    // top or bottom alignment to find it by).
    static constexpr const char* kCollapsibleHost = "pagesCollapsibleHost";

    explicit TFraPages(QWidget* parent = nullptr);
    ~TFraPages() override;

    // Adds a page and makes it active (no event). A title already present is a programming
    // error: throws std::logic_error naming uFraPages.
    int AddPage(const QString& APageText, QWidget* APage);
    // Adds a page whose control `APageCreator` makes when it is first needed.
    int AddDelayPage(const QString& APageText, TPageCreator APageCreator);
    int PageIndexOf(const QString& APageText) const;
    int PageIndexOf(const QWidget* APage) const;
    // The page's control, made now when delayed; null for an unknown title or no control.
    QWidget* ConfirmPage(const QString& APageText);
    QWidget* ConfirmAcivePage();
    // Collapsing is allowed exactly when the frame has a collapsible host.
    void AutoCollapsbleSetting();

    int PageCount() const { return static_cast<int>(FPageTexts.size()); }
    QWidget* Pages(int i) const { return FPages.at(i); }
    void SetPages(int i, QWidget* APage);
    void SetIndexPages(int i, QWidget* APage);
    QString IndexTexts(int i) const { return FPageTexts.at(i); }
    bool IndexVisibles(int i) const;
    void SetIndexVisibles(int i, bool AVisible);
    bool PageVisibles(QWidget* APage) const;
    void SetPageVisibles(QWidget* APage, bool AVisible);
    bool PageVisibles2(const QString& APageText) const;
    void SetPageVisibles2(const QString& APageText, bool AVisible);

    int ActivePageIndex() const { return FActivePageIndex; }
    void SetActivePageIndex(int AIndex);
    QString ActivePageText() const;
    void SetActivePageText(const QString& AText);
    QWidget* ActivePage() const;
    void SetActivePage(QWidget* APage);

    bool TitleVisible() const;
    void SetTitleVisible(bool AVisible);
    int TitleHeight() const;
    QWidget* LeftControl() const { return FLeftControl; }
    void SetLeftControl(QWidget* AControl);
    bool LeftVisible() const;
    void SetLeftVisible(bool AVisible);
    bool LeftRound() const { return FLeftRound; }
    void SetLeftRound(bool AValue)
    {
        FLeftRound = AValue;
        RepaintTitle();
    }
    bool RightRound() const { return FRightRound; }
    void SetRightRound(bool AValue)
    {
        FRightRound = AValue;
        RepaintTitle();
    }
    int MinLeftMarign() const { return FMinLeftMarign; }
    void SetMinLeftMarign(int AValue)
    {
        FMinLeftMarign = AValue;
        RepaintTitle();
    }
    bool CanCollapsePages() const { return FCanCollapsePages; }
    void SetCanCollapsePages(bool AValue);
    bool PagesCollapsed() const { return FPagesCollapsed; }
    void SetPagesCollapsed(bool AValue);
    bool SupportSinglePageMode() const { return FSupportSinglePageMode; }
    void SetSupportSinglePageMode(bool AValue)
    {
        FSupportSinglePageMode = AValue;
        RepaintTitle();
    }
    bool SupportDrag() const { return FSupportDrag; }
    void SetSupportDrag(bool AValue) { FSupportDrag = AValue; }
    bool DontReversDraw() const { return FDontReversDraw; }
    void SetDontReversDraw(bool AValue)
    {
        FDontReversDraw = AValue;
        RepaintTitle();
    }
    bool ReverseChanging() const { return FReverseChanging; }
    QString Caption() const;
    void SetCaption(const QString& ACaption);

    std::function<void(TFraPages*)> OnPageChanged;
    std::function<void(TFraPages*)> OnLeftVisibleClick;
    std::function<void(TFraPages*)> OnPagesCollapsed;

    // Title-bar geometry, in the title panel's coordinates.
    TPageTitlePanel* TitlePanel() const { return FPnlTitle; }
    QRect LeftButtonRect() const;
    QRect CollapseButtonRect() const;
    std::vector<TPageTab> ShownTabs() const;
    QString Hint() const { return FHint; }

    QWidget* pnlMain;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    friend class TPageTitlePanel;

    void CheckUnique(const QString& APageText) const;
    void PlacePage(QWidget* APage);
    QWidget* CreateDelayed(int i);
    void LeavePage(int i);
    void EnterPage(int i);
    void ResetHover();
    void RepaintTitle();
    QWidget* CollapsibleHost() const;
    void ChangeCollapsed(bool AValue, bool ANotify);
    void RaisePageChanged();
    int FirstVisiblePage() const;
    bool ValidActive() const;
    int TabLeftMargin() const;
    int TabRightLimit() const;
    void Forget(QObject* object);

    void PaintTitle(QPainter& p);
    void PaintSkin(QPainter& p, const QString& base, const QRect& r, bool leftRound, bool rightRound);
    void TitleMouseMove(const QPoint& pos, bool pressed);
    void TitleMouseDown(const QPoint& pos, const QPoint& global);
    void TitleMouseUp(const QPoint& pos);
    void TitleDoubleClick(const QPoint& pos);
    int TabAt(const QPoint& pos) const;
    bool SinglePageTitle() const;
    void SetHint(const QString& AHint);

    TPageTitlePanel* FPnlTitle;
    QLabel* FEmptyLabel;
    bool FPnlTitleDblClicking = false;
    int FOldHeight = 0;
    int FOldMinHeight = 0;
    int FOldMaxHeight = QWIDGETSIZE_MAX;
    bool FCanCollapsePages = false;
    bool FPagesCollapsed = false;
    bool FPagesCollapsing = false;
    bool FSupportSinglePageMode = false;
    bool FSupportDrag = false;
    bool FDontReversDraw = false;
    bool FReverseChanging = false;
    bool FDragging = false;
    QPoint FMousePoint;
    QStringList FPageTexts;
    std::vector<QWidget*> FPages;
    QHash<QString, TPageCreator> FPageCreatorDict;
    QStringList FHidedPages; // looked up ignoring letter case
    int FActivePageIndex = -1;
    QHash<QWidget*, QPointer<QWidget>> FPageActiveControlDict;
    QPointer<QWidget> FLeftControl;
    int FMinLeftMarign = 0;
    TMouseLocation FMouseLocation = mlNone;
    int FMousePageIndex = -1;
    bool FLeftRound = true;
    bool FRightRound = true;
    QString FHint;
};

} // namespace ui
