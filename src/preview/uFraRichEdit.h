// The rich-text editing form: a toolbar (open, save, undo, font, size, styles, alignment,
// bullets), a ruler with three indent markers, and the edit control; the toolbar follows the
// selection. Content goes in and out as RTF. F1 anywhere in the form opens the report engine's
// help (TFrmReportHelp).
#pragma once

#include <QTextBlockFormat>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QComboBox;
class QFontComboBox;
class QIODevice;
class QToolButton;

// The edit control: its text area keeps 6 pixels from the left and right edges.
class TRichEditControl : public QTextEdit {
public:
    explicit TRichEditControl(QWidget* AParent = nullptr);
    std::function<void()> OnClick;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
};

// A paragraph's indents in points as the ruler reads them: the first line from the left edge,
// the other lines from the first line, the right edge from the right.
struct TParaIndents {
    int FirstIndent = 0;
    int LeftIndent = 0;
    int RightIndent = 0;
    bool operator==(const TParaIndents&) const = default;
};
TParaIndents ParaIndentsOf(const QTextBlockFormat& AFormat);
void SetParaIndents(QTextBlockFormat& AFormat, const TParaIndents& AIndents);

// The ruler's arithmetic (pixels and points; rounding to the nearest, ties to even).
namespace RichRuler {
constexpr int MarkerWidth = 8; // a marker is dragged by its middle
int FirstMarkerLeft(const TParaIndents& AIndents);
int LeftMarkerLeft(const TParaIndents& AIndents);
int RightMarkerLeft(const TParaIndents& AIndents, int ARulerWidth);
// The indents once a marker is released at its left position (the drag offset included).
int FirstIndentAt(int AMarkerLeft, int ADragOfs);
int LeftIndentAt(int ALeftMarkerLeft, int ADragOfs, int AFirstIndent);
int RightIndentAt(int ARightMarkerLeft, int ADragOfs, int ARulerWidth);
} // namespace RichRuler

class TFraRichEdit : public QWidget {
public:
    explicit TFraRichEdit(QWidget* AParent = nullptr);

    // Adds text at the end of the control's text.
    void Append(const QString& AStr);
    // The plain text.
    QString Text() const;
    QTextEdit* Edit() const { return FEdit; }
    // The content as RTF.
    bool SaveToStream(QIODevice& AStream) const;
    // Replaces the content by the RTF (or plain text) of the stream; false with nothing read.
    // Damaged RTF leaves the text read up to the damage and says why in LoadError().
    bool LoadFromStream(QIODevice& AStream);
    const QString& LoadError() const { return FLoadError; }

    std::function<void()> OnRichChanged; // the control's text changed
    std::function<void()> OnRichClick; // the control was clicked

    // Designed parts, named as the form names them.
    QToolButton* OpenB = nullptr;
    QToolButton* SaveB = nullptr;
    QToolButton* UndoB = nullptr;
    QToolButton* TTB = nullptr;
    QFontComboBox* FontNameCB = nullptr;
    QComboBox* FontSizeCB = nullptr;
    QToolButton* BoldB = nullptr;
    QToolButton* ItalicB = nullptr;
    QToolButton* UnderlineB = nullptr;
    QToolButton* LeftAlignB = nullptr;
    QToolButton* CenterAlignB = nullptr;
    QToolButton* RightAlignB = nullptr;
    QToolButton* BlockAlignB = nullptr;
    QToolButton* BulletsB = nullptr;
    QWidget* Ruler = nullptr;
    QWidget* FirstInd = nullptr;
    QWidget* LeftInd = nullptr;
    QWidget* RightInd = nullptr;

    // Puts the toolbar and the markers in step with the selection.
    void SelectionChanged();
    // Applies a marker released at its present position (what a drag's release does).
    void MarkerReleased(QWidget* AMarker);
    // The file commands: open a ".rtf" file, save under a name whose extension becomes ".rtf".
    bool OpenFile(const QString& AFileName);
    bool SaveFile(const QString& AFileName);
    // The toolbar's open and save: the file dialog, then a message for a damaged or unreadable
    // file, or a failed save.
    void OpenClicked();
    void SaveClicked();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    bool FDragging = false;
    int FDragOfs = 0;
    bool FUpdating = false;
    TRichEditControl* FEdit = nullptr;
    QString FLoadError;

    void StyleClicked();
    void AlignClicked(int ATag);
    void SizeChosen();
    void FontNameChosen();
    void FontClicked();
    void BulletsClicked();
    void PlaceMarkers();
};
