// The preparation engine of the report layer: one pass of a template's bands over its datasets
// into prepared pages, light mutable records the page renderer draws and callers may edit.
#pragma once

#include "uPageSet.h"
#include "uReport.h"

#include <QByteArray>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

enum TPreparedKind { pkMemo, pkCheckBox, pkPicture, pkRich, pkLine, pkPageSet };

// One object on a prepared page; geometry in units of 1/96 inch from the paper's corner.
struct TPreparedObject {
    TPreparedKind Kind = pkMemo;
    QString TemplateName; // the template object it came from
    QRectF Rect;
    int Tag = 0;
    QString TagStr;
    QString DataSetName;
    QString OutlineText;
    // memo
    QString Text;
    QString FontName;
    double FontSize = 10.5; // points
    bool FontBold = false;
    int HAlign = haLeft;
    int VAlign = vaTop;
    bool WordWrap = true;
    QString FrameColor; // "#rrggbb", empty: no frame
    QString FillColor; // "#rrggbb", empty: no fill
    // rich view: the document as RTF, or as HTML, its expressions replaced by their values
    QString RichHtml;
    // check box
    bool Checked = false;
    // picture (a page-set view: its empty picture)
    QByteArray Picture;
    bool KeepAspectRatio = true;
    bool Center = true;
    // line
    bool Diagonal = false;
    double LineWidth = 1;
    QString Color;
    // page-set view: the page (1-based, 0 for none), turned a quarter when its orientation
    // differs from the report page's
    std::shared_ptr<IPageSet> PageSet;
    int PageNo = 0;
    bool Turn = false;
    QString EmptyHint;
    bool ShowLogoOnEmpty = true;
};

// A band as placed on a prepared page, kept for the outline's band headings.
struct TPreparedBand {
    QString TemplateName;
    double Top = 0; // units from the paper's top
    double Height = 0;
    int Tag = 0;
    QString OutlineText; // raw, not evaluated
};

struct TPreparedPage {
    QString TemplateName; // the template page's name
    double WidthMM = 210, HeightMM = 297; // as printed, orientation applied
    int Orientation = roPortrait;
    double LeftMarginMM = 10, TopMarginMM = 10, RightMarginMM = 10, BottomMarginMM = 10;
    int Tag = 0;
    QString OutlineText; // raw, not evaluated
    QString BackgroundColor;
    QByteArray BackgroundPicture;
    std::vector<TPreparedObject> Objects;
    std::vector<TPreparedBand> Bands; // in the order they were placed

    double WidthUnits() const { return WidthMM * ReportUnitsPerMM; }
    double HeightUnits() const { return HeightMM * ReportUnitsPerMM; }
};

struct TPreparedReport {
    std::vector<TPreparedPage> Pages;
};

// Text inside a memo's rectangle keeps this distance from its edges (units).
constexpr double ReportMemoPadding = 2;

// What a view gives its prepared object before anything is evaluated: kind, geometry, font,
// picture, line and page-set attributes. False for a view class the renderer does not draw.
bool ReportViewObject(const TReportView& AView, TPreparedObject& AObject);

// The font of a memo for measuring and drawing: the face through the substitution table, the
// size in points (a 96-dpi device gives heights in units).
QFont ReportMemoFont(const QString& AFontName, double APointSize, bool ABold);
// The font of rich text where the text names none.
QFont ReportRichDefaultFont();

// The lines a text takes in `AWidth` units with that font (wrapped at words, or anywhere in
// Chinese text, when `AWordWrap`; hard breaks always), measured on a 96-dpi device.
QStringList ReportTextLines(const QString& AText, const QFont& AFont, double AWidth, bool AWordWrap);
// The height of one line in units.
double ReportLineHeight(const QFont& AFont);

// True for a non-zero number, True, "是", "true" or "yes": how a check box reads a value.
bool ReportValueChecked(const TSVariant& AValue);

// Prepares `AReport` over its datasets. Memos and rich views print their expressions' values;
// a failing expression prints nothing in a memo and its own text in a rich view. Evaluation
// errors go to the report's error list with the object's name when the report is silent;
// otherwise the first one raises Exception. The report's Terminated flag is read between bands.
TPreparedReport PrepareReport(TReport& AReport);

// Evaluates a prepared memo or check box again from its template object (the current values of
// variables and datasets); false when the template object is gone or is of another kind.
bool ReevaluatePreparedObject(TReport& AReport, TPreparedObject& AObject);
