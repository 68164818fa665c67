// The program's message boxes and file dialogs ("提示" by default), the input and password boxes,
// the pick-one list, frame dialogs by class or registered name, and the static column tables of
// grids. Everything is shown through the dialog seam (uDialogSeam.h).
#pragma once

#include "uDiagnostics.h"
#include "uDialogContainer.h"
#include "uDialogSeam.h"
#include "uGridColDef.h"

namespace grid {
class TSGrid;
}

#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace ui {

enum class TDialogOption { doSizeable = 1, doMulitSelect = 2 };
using TDialogOptions = unsigned; // a set of TDialogOption bits
constexpr TDialogOptions operator|(TDialogOption a, TDialogOption b)
{
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr bool HasOption(TDialogOptions options, TDialogOption o)
{
    return (options & static_cast<unsigned>(o)) != 0;
}

class TDialogUtils {
public:
    // Each returns the pressed button's code (TModalResult).
    static int Show(const QString& AMsg); // "提示", information icon
    static int Show(const QString& AMsg, unsigned AFlags);
    static int Show(const QString& AMsg, const QString& ATitle, unsigned AFlags);
};

class Dialog {
public:
    static int Show(const QString& AMsg) { return TDialogUtils::Show(AMsg); }
    static int Show(const QString& AMsg, unsigned AFlags) { return TDialogUtils::Show(AMsg, AFlags); }
    static int Show(const QString& AMsg, const QString& ATitle, unsigned AFlags)
    {
        return TDialogUtils::Show(AMsg, ATitle, AFlags);
    }
    // Yes/No with the question icon; `ADefBtn` a default-button flag. True for Yes.
    static bool Question(const QString& AMsg, unsigned ADefBtn = MB_DEFBUTTON1);
    // True on OK with the entered value in AValue; on Cancel AValue becomes ADefault.
    static bool InputBox(
        const QString& ACaption, const QString& APrompt, const QString& ADefault, QString& AValue);
    // True only on OK with a value different from the one passed in; APwd takes the entered
    // value on OK and is left alone on Cancel. The edit shows "*" for every character.
    static bool InputPassword(const QString& ACaption, const QString& APrompt, QString& APwd);
    // True when a file was chosen. The filter is written "desc|*.x|desc|*.y;*.z". With
    // doMulitSelect, AFileName gets all chosen files as a comma text.
    static bool OpenFile(const QString& ATitle, const QString& AFilter, QString& AFileName,
        const QString& ADefExt, const QString& AInitialDir, TDialogOptions AOptions = 0);
    static bool OpenFile(
        const QString& ATitle, const QString& AFilter, QString& AFileName, TDialogOptions AOptions = 0)
    {
        return OpenFile(ATitle, AFilter, AFileName, QString(), QString(), AOptions);
    }
    static bool OpenPrjFile(QString& AFileName, const QString& ATitle = {}, const QString& AInitialDir = {},
        TDialogOptions AOptions = 0);
    static bool SaveFile(const QString& ATitle, const QString& AFilter, QString& AFileName,
        const QString& AInitialDir = {}, const QString& ADefExt = {});
    static bool SavePrjFile(QString& AFileName, const QString& ATitle = {}, const QString& AInitialDir = {});
    static void SetPrjFilters(const QString& ANewFilters);
    // Pick one string; the item at the incoming AIndex keeps a light grey mark. True on OK.
    static bool SelectStrItem(const QStringList& AItems, int& AIndex, const QString& ATitle = {});

    // A frame shown in the container; true on OK. DlgResult, when given, takes the modal result.
    static bool Exec(const TFrameClass& AFrame, QObject* AFD, void* AData, const QString& ATitle,
        TDialogOptions AOptions = 0, int* DlgResult = nullptr);
    // A registered frame; false, and nothing shown, for an unknown name.
    static bool Exec(
        const QString& AFrame, QObject* AFD, void* AData, const QString& ATitle, TDialogOptions AOptions = 0);
    static void RegDlgFrame(const QString& AName, const TFrameClass& AFrame, const QString& ADefaultTitle);

    // The project filter in use, and the one used while none is set.
    static QString PrjFilters();
    static const QString kDefaultPrjFilter;
    // Forgets the folders and filter indexes the file dialogs carried over (tests).
    static void ResetFileDialogs();
};

// "desc|*.x|desc|*.y;*.z" as Qt writes filters ("desc (*.x);;desc (*.y *.z)"), a pattern the
// description already shows not repeated.
QString QtFilterOf(const QString& AFilter);
// The first pattern's extension: "*.abc" gives "abc", "*.*" gives "*", no "." the pattern whole.
QString DefaultExtOfFilter(const QString& AFilter);
// The filter index (from 1) of the pattern "*<ADefExt>", or nullopt when none beyond the first
// field has it.
std::optional<int> FilterIndexOfExt(const QString& AFilter, const QString& ADefExt);

// Shows the diagnostics of the code below the windows in message boxes (title "提示" unless the
// diagnostic names one; the icon by its level). Installed while alive.
class TDialogDiagnostics final : public platform::IDiagnosticsSink {
public:
    TDialogDiagnostics();
    ~TDialogDiagnostics() override;
    TDialogDiagnostics(const TDialogDiagnostics&) = delete;
    TDialogDiagnostics& operator=(const TDialogDiagnostics&) = delete;
    void report(const platform::Diagnostic& diagnostic) override;
};

// Turns a parameterless procedure into a handler of a notification that carries a sender.
class TNotifiEventBinder {
public:
    void Bind(std::function<void()> ABindEvent) { FBindEvent = std::move(ABindEvent); }
    void RespEvent(QObject*)
    {
        if (FBindEvent)
            FBindEvent();
    }

private:
    std::function<void()> FBindEvent;
};

// A column as a grid binds it, resolved from a table.
struct TResolvedGridColumn {
    QString Caption;
    QString BindFields;
    int Width = 0;
    bool Visible = true;
    QString GroupCaption;
    bool Grouped = false;
    int GroupColor = 0; // 0: the grid's own
    int Color = 0;
    int FontColor = 0;
    bool operator==(const TResolvedGridColumn&) const = default;
};

// The columns a table gives, with a first column of `firstWidth` when above 0: captions through
// the dictionary when it has the key, and a grouped entry without a group caption under the last
// group caption before it. Nullopt without a table.
std::optional<std::vector<TResolvedGridColumn>> ResolveGridColumns(
    const TGridColDef* table, const QHash<QString, QString>* captions, int firstWidth);

// Rebuilds `grid`'s column definitions from a table in one update: the columns ResolveGridColumns
// gives, with their colours set only where the table gives one above 0. False without a table;
// a binding error of the grid (unknown class or field) reaches the caller.
bool BindGridColumns(grid::TSGrid* grid, const TGridColDef* table, int firstWidth);
bool BindGridColumns(
    grid::TSGrid* grid, const TGridColDef* table, const QHash<QString, QString>& captions, int firstWidth);

} // namespace ui
