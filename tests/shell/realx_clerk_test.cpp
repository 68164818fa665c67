// A randomized clerk at the tender document's window on a real X server. Seeded plans of clicks
// among eight items of the data pane, the find box and the preview; pinyin words, digits and Latin
// letters typed with random pauses (none in most cases); compositions left open at a click; Enter,
// Tab, Escape, Backspace, Ctrl+Z, Ctrl+S (the first through the save dialog, answered with the
// keyboard; the clerk goes on once it has gone), a second click on the same item, the open dialog
// opened and closed with Escape. A
// model keeps what every item must hold by the editing rules a clerk relies on, as the program
// shows them when typed slowly: a click on an item selects its text; Escape reverts; Tab and Enter
// write it and move to the next row; Ctrl+Z after them takes the edit back; Ctrl+S writes the
// editor's text, saves, and the editor stays open, as it does behind any dialog. Fast typing must
// give the same. Every few steps the model is compared with the program's own data export, and
// at the end with the file saved last. A failing plan prints its seed and is shrunk.
// TENVORA_CLERK_PLANS, TENVORA_CLERK_STEPS and TENVORA_CLERK_SEED set the budget and the first
// seed; without them it does not run (CI sets a small budget, and long runs set a large one).
// The sequences that found the faults are fixed plans beside it.
#include "realx_test_helpers.h"

#include "uFraDocPreview.h"
#include "uFrmJsbMain_Files.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QXmlStreamReader>
#include <deque>
#include <optional>
#include <string_view>

using namespace acceptance;
using namespace realx;

namespace {

// The items the clerk types into: free texts of the tender's first chapters, shown together.
const char16_t* const kClerkItems[] = {u"CZ01000087", u"CZ01000089", u"CZ01000090", u"CZ01000091",
    u"CZ01000093", u"CZ02000001", u"CZ02000011", u"CZ02000013"};
constexpr int kClerkItemCount = int(std::size(kClerkItems));
// An item whose text shows a hidden row below it: the row Tab moves to depends on when the rows
// were built again, so after it the clerk clicks before typing.
const char16_t* const kClerkShowsRow = u"CZ02000011";

// What a clerk types: pinyin words (each committed with space), digits, Latin letters (typed only
// where the input method passes them on as they are), and pinyin left composing at a click.
enum class TClerkTokenKind { Pinyin, Digits, Latin, Open };
struct TClerkToken {
    TClerkTokenKind Kind;
    const char* Keys;
};
const TClerkToken kClerkTokens[] = {
    {TClerkTokenKind::Pinyin, "gongcheng "},
    {TClerkTokenKind::Pinyin, "jiage "},
    {TClerkTokenKind::Pinyin, "gongqi "},
    {TClerkTokenKind::Pinyin, "zhiliang "},
    {TClerkTokenKind::Pinyin, "hetong "},
    {TClerkTokenKind::Pinyin, "toubiao "},
    {TClerkTokenKind::Digits, "4008"},
    {TClerkTokenKind::Digits, "2222"},
    {TClerkTokenKind::Digits, "15"},
    {TClerkTokenKind::Digits, "6024"},
    {TClerkTokenKind::Digits, "1111"},
    {TClerkTokenKind::Latin, "ABC"},
    {TClerkTokenKind::Latin, "QX"},
    {TClerkTokenKind::Open, "sannian"},
    {TClerkTokenKind::Open, "gongcheng"},
};
constexpr int kClerkTokenCount = int(std::size(kClerkTokens));

enum class TClerkAction {
    Click, // an item: Arg its index
    Find, // the find box
    Preview, // the preview, beside its page
    Type, // a token: Arg its index
    Enter,
    Tab,
    Escape,
    Backspace,
    Undo, // Ctrl+Z
    Save, // Ctrl+S; the first through the save dialog
    Dialog, // Ctrl+O, then Escape in the open dialog
};

struct TClerkStep {
    TClerkAction Action;
    int Arg = -1;
    int PauseMs = 0; // before the step
};

const char* ClerkActionName(TClerkAction action)
{
    switch (action) {
    case TClerkAction::Click:
        return "click";
    case TClerkAction::Find:
        return "click the find box";
    case TClerkAction::Preview:
        return "click the preview";
    case TClerkAction::Type:
        return "type";
    case TClerkAction::Enter:
        return "Enter";
    case TClerkAction::Tab:
        return "Tab";
    case TClerkAction::Escape:
        return "Escape";
    case TClerkAction::Backspace:
        return "Backspace";
    case TClerkAction::Undo:
        return "Ctrl+Z";
    case TClerkAction::Save:
        return "Ctrl+S";
    case TClerkAction::Dialog:
        return "Ctrl+O, Escape";
    }
    return "?";
}

// The pause of a double click: a second press on the same place within this time after the first
// is one (the toolkit's default interval is 400 ms); after kClerkSlowClickMs it never is.
constexpr int kClerkQuickClickMs = 150;
constexpr int kClerkSlowClickMs = 700;

// What the program must show, step by step, by the rules of a slow clerk. Item texts are kept by
// code for every item of the document, so that a text that went to another item shows too.
class TClerkModel {
public:
    // What each token makes through the input method of the run, and which tokens it passes on.
    struct TTexts {
        QString Made[kClerkTokenCount];
        bool Usable[kClerkTokenCount] = {};
    };
    // `next`: the item index Tab and Enter move to from each item, -1 where not one of the items.
    TClerkModel(const std::map<QString, QString>& values, const TTexts& texts, const std::vector<int>& next)
        : Values(values)
        , FTexts(texts)
        , FNext(next)
    {
    }

    std::map<QString, QString> Values;
    std::map<QString, QString> Saved; // at the last save
    QString FindText;
    bool Named = false; // the document has a file (its first save asked for it)

    // Whether the step can be taken now by the rules the plans keep to (a composition is left open
    // only for a click; keys go to a known item; Ctrl+Z only with the editor closed).
    bool CanTake(const TClerkStep& step) const
    {
        const bool inGrid = FFocus == TFocus::Grid && FCurrent >= 0;
        // A composition left open ends with a click elsewhere: on another item, or out of the text
        // it was typed into.
        if (FComposing >= 0) {
            if (step.Action == TClerkAction::Click)
                return step.Arg >= 0 && step.Arg < kClerkItemCount
                    && (FFocus != TFocus::Grid || step.Arg != FCurrent);
            return step.Action == TClerkAction::Preview
                || (step.Action == TClerkAction::Find && FFocus != TFocus::Find);
        }
        switch (step.Action) {
        case TClerkAction::Click:
            if (step.Arg < 0 || step.Arg >= kClerkItemCount)
                return false;
            if (FFocus == TFocus::Grid && step.Arg == FCurrent && FOpen) {
                // A second click into the open editor: a double click, or one well after the press.
                const int since = FSincePress + step.PauseMs;
                if (FLastWasPress && since <= kClerkQuickClickMs)
                    return true;
                return since >= kClerkSlowClickMs && FitsOneLine(FEditor);
            }
            return true;
        case TClerkAction::Find:
        case TClerkAction::Preview:
            return true;
        case TClerkAction::Type:
            if (step.Arg < 0 || step.Arg >= kClerkTokenCount || !FTexts.Usable[step.Arg])
                return false;
            return inGrid || FFocus == TFocus::Find;
        case TClerkAction::Enter:
        case TClerkAction::Tab:
        case TClerkAction::Escape:
        case TClerkAction::Backspace:
            return inGrid;
        case TClerkAction::Undo:
            // (After Enter or Tab, wherever they moved to.)
            return FFocus == TFocus::Grid && !FOpen && !FUndo.empty();
        case TClerkAction::Save:
        case TClerkAction::Dialog:
            return true;
        }
        return false;
    }

    void Take(const TClerkStep& step)
    {
        FSincePress += step.PauseMs;
        const bool wasPress = std::exchange(FLastWasPress, false);
        switch (step.Action) {
        case TClerkAction::Click: {
            EndComposition();
            if (FFocus == TFocus::Grid && step.Arg == FCurrent && FOpen) {
                // Into the open editor: a double click changes nothing, a later one puts the caret
                // where it was made, after the text.
                if (!(wasPress && FSincePress <= kClerkQuickClickMs))
                    FAll = false;
            } else if (step.Arg == FCurrent) {
                // On the current item: its editor opens.
                FMode = true;
                OpenEditor();
            } else {
                // On another item: the edit is written, the item becomes the current one, and its
                // editor opens with the first key or a click on it, whether an editor was open or
                // not (a press ends the grid's editing).
                Commit();
                FCurrent = step.Arg;
                OpenEditor();
                FOpen = false;
            }
            FFocus = TFocus::Grid;
            FSincePress = 0;
            FLastWasPress = true;
            break;
        }
        case TClerkAction::Find:
            EndComposition();
            Commit();
            FMode = false;
            FFocus = TFocus::Find;
            break;
        case TClerkAction::Preview:
            EndComposition();
            Commit();
            FMode = false;
            FFocus = TFocus::Preview;
            break;
        case TClerkAction::Type: {
            const TClerkToken& token = kClerkTokens[step.Arg];
            FSincePress += int(qstrlen(token.Keys)) * 12;
            if (FFocus == TFocus::Find) {
                if (token.Kind == TClerkTokenKind::Open)
                    FComposing = step.Arg;
                else
                    FindText += FTexts.Made[step.Arg];
                break;
            }
            if (!FOpen) {
                FMode = true;
                OpenEditor();
            }
            if (token.Kind == TClerkTokenKind::Open) {
                // Shown, not yet typed: it ends with the click that must come next.
                FComposing = step.Arg;
                break;
            }
            Insert(FTexts.Made[step.Arg]);
            break;
        }
        case TClerkAction::Enter:
        case TClerkAction::Tab:
            Commit();
            FMode = false;
            FCurrent = FCurrent >= 0 ? FNext[size_t(FCurrent)] : -1;
            break;
        case TClerkAction::Escape:
            FOpen = FMode = false;
            FModified = false;
            break;
        case TClerkAction::Backspace:
            if (!FOpen) {
                FMode = true;
                OpenEditor();
            }
            if (FAll)
                FEditor.clear();
            else
                FEditor.chop(1);
            FAll = false;
            FModified = true;
            break;
        case TClerkAction::Undo: {
            const auto [code, before] = FUndo.back();
            FUndo.pop_back();
            Values[code] = before;
            // The undone item may become the current one: the clerk clicks before typing on.
            FCurrent = -1;
            FMode = false;
            break;
        }
        case TClerkAction::Save:
            if (FFocus == TFocus::Grid)
                Commit(true);
            Named = true;
            Saved = Values;
            break;
        case TClerkAction::Dialog:
            // The open dialog writes nothing: the editor waits behind it.
            break;
        }
    }

    // Whether the step ends with a composition still open (a checkpoint waits past it).
    bool Composing() const { return FComposing >= 0; }
    // The editor's text where it is open with the clerk's typing not yet written, else empty.
    std::optional<std::pair<QString, QString>> Unwritten() const
    {
        if (!FOpen || !FModified || FCurrent < 0)
            return std::nullopt;
        return std::pair {QString::fromUtf16(kClerkItems[FCurrent]), FEditor};
    }
    // The item the keys go to, -1 where no item of the clerk's has them.
    int Current() const { return FFocus == TFocus::Grid ? FCurrent : -1; }
    bool InFind() const { return FFocus == TFocus::Find; }
    bool InPreview() const { return FFocus == TFocus::Preview; }
    bool EditorOpen() const { return FOpen; }
    QString EditorText() const { return FEditor; }
    // Whether a text fits on one line of an item's editor, so that a click at its end puts the
    // caret after the text (set by the fixture from the grid's font and width).
    std::function<bool(const QString&)> FitsOneLine = [](const QString&) { return true; };

private:
    enum class TFocus { Grid, Find, Preview };
    QString Code(int item) const { return QString::fromUtf16(kClerkItems[item]); }
    void OpenEditor()
    {
        FOpen = true;
        FAll = true;
        FModified = false;
        FEditor = Values[Code(FCurrent)];
    }
    void Insert(const QString& text)
    {
        if (FAll)
            FEditor = text;
        else
            FEditor += text;
        FAll = false;
        FModified = true;
    }
    // What a composition left open commits as the click comes: into its item, or the find box.
    void EndComposition()
    {
        if (FComposing < 0)
            return;
        const QString made = FTexts.Made[std::exchange(FComposing, -1)];
        if (FFocus == TFocus::Find)
            FindText += made;
        else
            Insert(made);
    }
    // Writes the editor's text to its item as one edit; `stay`: the editor stays open.
    void Commit(bool stay = false)
    {
        if (FOpen && FModified && FCurrent >= 0) {
            // (Writing the text an item holds already changes nothing, and is no step to undo.)
            const QString code = Code(FCurrent);
            if (Values[code] != FEditor)
                FUndo.emplace_back(code, Values[code]);
            Values[code] = FEditor;
            FModified = false;
        }
        if (!stay)
            FOpen = false;
    }

    TTexts FTexts;
    std::vector<int> FNext;
    TFocus FFocus = TFocus::Preview;
    int FCurrent = -1;
    bool FOpen = false; // the editor shows on the current item
    bool FMode = false; // the grid is editing: a click on another item opens its editor
    bool FAll = true; // the editor's whole text is selected
    bool FModified = false;
    QString FEditor;
    int FComposing = -1;
    std::vector<std::pair<QString, QString>> FUndo;
    int FSincePress = 1000000; // estimated milliseconds since the last press on the grid
    bool FLastWasPress = false;
};

// The generator's weights, as a clerk's afternoon: mostly clicks and typing.
struct TClerkWeight {
    TClerkAction Action;
    int Weight;
};
const TClerkWeight kClerkWeights[] = {
    {TClerkAction::Click, 22},
    {TClerkAction::Find, 2},
    {TClerkAction::Preview, 2},
    {TClerkAction::Type, 40},
    {TClerkAction::Enter, 7},
    {TClerkAction::Tab, 5},
    {TClerkAction::Escape, 3},
    {TClerkAction::Backspace, 4},
    {TClerkAction::Undo, 5},
    {TClerkAction::Save, 4},
    {TClerkAction::Dialog, 2},
};

// A hand takes a moment to move the pointer to another place: a click elsewhere comes this long
// after the click before it at least, whatever the other hand types between. (Clicks on two
// items in one millisecond make the toolkit take the second for a double click, which no clerk's
// hand can do.)
constexpr int kClerkHandMoveMs = 120;
bool ClerkClicks(const TClerkStep& step)
{
    return step.Action == TClerkAction::Click || step.Action == TClerkAction::Find
        || step.Action == TClerkAction::Preview;
}
void ClerkHandMoves(std::vector<TClerkStep>& plan)
{
    const TClerkStep* last = nullptr;
    int since = 0; // the pauses since the last click
    for (TClerkStep& step : plan) {
        since += step.PauseMs;
        if (!ClerkClicks(step))
            continue;
        if (last && (step.Action != last->Action || step.Arg != last->Arg) && since < kClerkHandMoveMs)
            step.PauseMs += kClerkHandMoveMs - since;
        last = &step;
        since = 0;
    }
}

// A seeded plan of `steps` steps the model can take one after the other. The first save comes
// early, so that every plan types right after the save dialog; a second click on the item just
// clicked comes often right after a Tab or Enter.
std::vector<TClerkStep> ClerkPlan(quint32 seed, int steps, TClerkModel model)
{
    QRandomGenerator random(seed);
    std::vector<TClerkStep> plan;
    const int firstSave = 3 + int(random.bounded(12));
    int total = 0;
    for (const TClerkWeight& weight : kClerkWeights)
        total += weight.Weight;
    int lastClicked = -1;
    for (int tries = 0; int(plan.size()) < steps && tries < steps * 200; ++tries) {
        TClerkStep step {TClerkAction::Click};
        if (!model.Named && int(plan.size()) >= firstSave && !model.Composing()) {
            step.Action = TClerkAction::Save;
        } else if (lastClicked >= 0 && !plan.empty()
            && (plan.back().Action == TClerkAction::Tab || plan.back().Action == TClerkAction::Enter)
            && random.bounded(3) == 0) {
            step.Action = TClerkAction::Click;
            step.Arg = lastClicked;
        } else {
            int pick = int(random.bounded(total));
            for (const TClerkWeight& weight : kClerkWeights) {
                if (pick < weight.Weight) {
                    step.Action = weight.Action;
                    break;
                }
                pick -= weight.Weight;
            }
            if (step.Action == TClerkAction::Click)
                step.Arg = model.Current() >= 0 && random.bounded(4) == 0
                    ? model.Current()
                    : int(random.bounded(kClerkItemCount));
            else if (step.Action == TClerkAction::Type)
                step.Arg = int(random.bounded(kClerkTokenCount));
        }
        // Pauses of 0 in most cases; else up to 0.4 s, and now and then a second or so.
        const quint32 pause = random.bounded(10);
        step.PauseMs = pause < 6 ? 0
            : pause < 9          ? int(random.bounded(20, 400))
                                 : int(random.bounded(600, 1500));
        if (step.Action == TClerkAction::Click && step.Arg == model.Current() && model.EditorOpen()
            && !model.CanTake(step))
            step.PauseMs = random.bounded(2) == 0 ? 0 : kClerkSlowClickMs;
        if (ClerkClicks(step)) {
            std::vector<TClerkStep> played = plan;
            played.push_back(step);
            ClerkHandMoves(played);
            step.PauseMs = played.back().PauseMs;
        }
        if (!model.CanTake(step))
            continue;
        if (step.Action == TClerkAction::Click)
            lastClicked = step.Arg;
        model.Take(step);
        plan.push_back(step);
    }
    // A composition left open at the end ends with a click, as the clerk leaves the item.
    if (model.Composing())
        plan.push_back({TClerkAction::Preview});
    return plan;
}

// The values of the program's own data export (every item, by code).
std::map<QString, QString> ClerkExported(const QString& fileName)
{
    std::map<QString, QString> values;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QStringLiteral("数据项子目")) {
            const QString code = xml.attributes().value(QStringLiteral("数据项代码")).toString();
            values[code] = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    return values;
}

} // namespace

class RealXTypingClerk : public RealXTyping {
protected:
    void SetUp() override
    {
        RealXTyping::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ProbeTokens();
    }

    // What the input method makes of each token, and which it passes on as typed.
    void ProbeTokens()
    {
        for (int i = 0; i < kClerkTokenCount; ++i) {
            const TClerkToken& token = kClerkTokens[i];
            const QString keys = QString::fromLatin1(token.Keys);
            if (!testsupport::TypingThroughInputMethod()) {
                FTexts.Made[i] = keys;
                FTexts.Usable[i] = true;
                continue;
            }
            switch (token.Kind) {
            case TClerkTokenKind::Pinyin:
                FTexts.Made[i] = Composed(keys.trimmed());
                FTexts.Usable[i] = !FTexts.Made[i].isEmpty();
                break;
            case TClerkTokenKind::Digits:
                FTexts.Made[i] = Probed(keys, false);
                FTexts.Usable[i] = FTexts.Made[i] == keys;
                break;
            case TClerkTokenKind::Latin:
                // A pinyin engine composes letters: Latin letters go in only where it passes them.
                FTexts.Made[i] = keys;
                FTexts.Usable[i] = false;
                break;
            case TClerkTokenKind::Open:
                FTexts.Made[i] = ComposedUntilAClick(keys);
                FTexts.Usable[i] = !FTexts.Made[i].isEmpty();
                break;
            }
        }
        Window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Settle();
    }

    // A new tender document with every item of the clerk's in view; answers the model's start.
    std::optional<TClerkModel> NewDocument()
    {
        if (ActiveChild())
            ActiveChild()->close();
        Settle();
        if (!Window->CreateNewChild(vfkZb, QString(), QStringLiteral("新建招标"))) {
            ADD_FAILURE() << "a new tender document";
            return std::nullopt;
        }
        Settle();
        Window->SearchCombo()->clearEditText();
        std::vector<const char16_t*> codes(std::begin(kClerkItems), std::end(kClerkItems));
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            Pane().InnerLocateRow(Row(*it));
        Settle();
        WaitMs(50);
        std::vector<int> next(kClerkItemCount, -1);
        for (int i = 0; i < kClerkItemCount; ++i) {
            const int row = Pane().GridRowOf(Row(kClerkItems[i]));
            if (Grid().CellRect(Grid().ColCount() - 1, row).isEmpty()) {
                ADD_FAILURE() << RealXText(kClerkItems[i]).toStdString() << " is not in view";
                return std::nullopt;
            }
            for (int j = 0; j < kClerkItemCount; ++j)
                if (kClerkItems[i] != kClerkShowsRow && Pane().GridRowOf(Row(kClerkItems[j])) == row + 1)
                    next[size_t(i)] = j;
        }
        NotePoints();
        const std::map<QString, QString> exported = Export();
        if (exported.empty()) {
            ADD_FAILURE() << "the data export wrote no item";
            return std::nullopt;
        }
        TClerkModel model(exported, FTexts, next);
        const int width
            = Grid().CellRect(Grid().ColCount() - 1, Pane().GridRowOf(Row(kClerkItems[0]))).width();
        const QFontMetrics metrics(Grid().font());
        model.FitsOneLine = [width, metrics](const QString& text) {
            return metrics.horizontalAdvance(text) < width * 2 / 3;
        };
        return model;
    }

    // The program's own data export of the active document, read back.
    std::map<QString, QString> Export()
    {
        const QString file = HomeFile(QStringLiteral("export/clerk.xml"));
        QFile::remove(file);
        if (!Pane().DoExportXmlDataFile(file, true))
            return {};
        return ClerkExported(file);
    }

    // Where the clerk clicks, from what the program painted last: the player reads it while the
    // program runs.
    void NotePoints()
    {
        const QMutexLocker lock(&FPointLock);
        for (int i = 0; i < kClerkItemCount; ++i) {
            const QRect cell = Grid().CellRect(Grid().ColCount() - 1, Pane().GridRowOf(Row(kClerkItems[i])));
            // Three quarters into the cell, past a text that fits two thirds of it (see
            // FitsOneLine): a click into an open editor puts the caret after its text.
            FItemPoints[size_t(i)] = cell.isEmpty()
                ? QPoint()
                : Grid().viewport()->mapToGlobal(QPoint(cell.left() + cell.width() * 3 / 4, cell.top() + 8));
        }
        QLineEdit* find = Window->SearchCombo()->lineEdit();
        FFindPoint = find->mapToGlobal(QPoint(find->width() - 6, find->height() / 2));
        QWidget* preview = ActiveChild()->Preview();
        FPreviewPoint = preview->mapToGlobal(QPoint(preview->width() - 30, preview->height() - 30));
    }
    QPoint ItemPoint(int item)
    {
        const QMutexLocker lock(&FPointLock);
        grid::TSSCustomGrid::TraceInput(QStringLiteral("clerk clicks item %1 at %2,%3")
                                            .arg(item)
                                            .arg(FItemPoints[size_t(item)].x())
                                            .arg(FItemPoints[size_t(item)].y()));
        return FItemPoints[size_t(item)];
    }

    // Adds the step's keys and clicks to the user's play.
    void AddStep(const TClerkStep& step, const TClerkModel& model, const QString& saveName)
    {
        // A click after a dialog comes once the dialog is off the screen: until the window manager
        // takes its frame away, a click there is on the dialog. (Keys go at once.)
        if (std::exchange(FDialogWent, false) && ClerkClicks(step))
            User.Settled();
        switch (step.Action) {
        case TClerkAction::Click:
            User.ClickAt([this, item = step.Arg] { return ItemPoint(item); }, step.PauseMs);
            break;
        case TClerkAction::Find:
            // The caret goes after the text however long it is.
            User.ClickAt([this] { return FFindPoint; }, step.PauseMs).Key(Qt::Key_End, {}, 30);
            break;
        case TClerkAction::Preview:
            User.ClickAt([this] { return FPreviewPoint; }, step.PauseMs);
            break;
        case TClerkAction::Type:
            User.Type(QString::fromLatin1(kClerkTokens[step.Arg].Keys), step.PauseMs);
            break;
        case TClerkAction::Enter:
            User.Key(Qt::Key_Return, {}, step.PauseMs);
            break;
        case TClerkAction::Tab:
            User.Key(Qt::Key_Tab, {}, step.PauseMs);
            break;
        case TClerkAction::Escape:
            User.Key(Qt::Key_Escape, {}, step.PauseMs);
            break;
        case TClerkAction::Backspace:
            User.Key(Qt::Key_Backspace, {}, step.PauseMs);
            break;
        case TClerkAction::Undo:
            User.Key(Qt::Key_Z, Qt::ControlModifier, step.PauseMs);
            break;
        case TClerkAction::Save:
            User.Key(Qt::Key_S, Qt::ControlModifier, step.PauseMs);
            if (!model.Named) {
                // The clerk sees the dialog, types the file's name over the one it proposes, and
                // presses Return.
                FileDialogComes();
                User.Until([] { return FileDialogShown(); });
                User.Key(Qt::Key_A, Qt::ControlModifier, 200)
                    .Type(saveName, 100)
                    .Key(Qt::Key_Return, {}, 150);
                User.Until([] { return !QApplication::activeModalWidget(); }, 3000);
                FDialogWent = true;
            }
            break;
        case TClerkAction::Dialog:
            User.Key(Qt::Key_O, Qt::ControlModifier, step.PauseMs);
            FileDialogComes();
            User.Until([] { return FileDialogShown(); });
            User.Key(Qt::Key_Escape, {}, 300);
            User.Until([] { return !QApplication::activeModalWidget(); }, 3000);
            FDialogWent = true;
            break;
        }
    }

    // The next file dialog the program asks for is the real one, shown as the program shows it;
    // with `chosen`, the clerk has picked that file in it (its folder open, its name filled in).
    void FileDialogComes(const QString& chosen = {})
    {
        Dialogs.FileAnswers.push_back([this, chosen](ui::TFileRequest& request, QStringList& files) {
            if (!chosen.isEmpty()) {
                request.InitialDir = QFileInfo(chosen).absolutePath();
                request.FileName = QFileInfo(chosen).fileName();
            } else if (request.Save)
                request.InitialDir = HomeFile(QStringLiteral("docs/x")).chopped(2);
            ui::setDialogs(nullptr);
            // A dialog the clerk's answer never reached would hold the program, and the clerk, for
            // ever: it is closed after a while, and told.
            QTimer stuck;
            stuck.setSingleShot(true);
            QObject::connect(&stuck, &QTimer::timeout, [this] {
                if (QWidget* dialog = QApplication::activeModalWidget()) {
                    FDialogsStuck.push_back(dialog->windowTitle().toStdString());
                    QMetaObject::invokeMethod(dialog, "reject");
                }
            });
            stuck.start(kMaxDialogMs);
            const bool chosen = ui::dialogs().FileDialog(request, files);
            ui::setDialogs(&Dialogs);
            return chosen;
        });
    }
    // Opens the menu with a click on its title in the menu bar, and clicks the item once the menu
    // shows, where it shows it.
    void ClickMenuItem(QMenu* menu, QAction* item, int pauseMs)
    {
        QMenuBar* bar = Window->menuBar();
        const QPoint title = bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center());
        {
            const QMutexLocker lock(&FPointLock);
            FMenuPoint = title;
        }
        User.Click(title, pauseMs);
        User.Until(
            [this, menu, item] {
                if (QApplication::activePopupWidget() != menu || !menu->isVisible())
                    return false;
                const QMutexLocker lock(&FPointLock);
                FMenuPoint = menu->mapToGlobal(menu->actionGeometry(item).center());
                grid::TSSCustomGrid::TraceInput(QStringLiteral("clerk clicks menu item %1 at %2,%3")
                                                    .arg(item->text())
                                                    .arg(FMenuPoint.x())
                                                    .arg(FMenuPoint.y()));
                return true;
            },
            5000);
        User.ClickAt(
            [this] {
                const QMutexLocker lock(&FPointLock);
                return FMenuPoint;
            },
            150);
    }
    static bool FileDialogShown()
    {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal->inherits("QFileDialog") && modal->isActiveWindow()
            && QApplication::focusWidget() && modal->isAncestorOf(QApplication::focusWidget());
    }

    // Plays the plan on a new document, comparing the program with the model every `checkEvery`
    // steps and at the end. Answers the first mismatch, empty where none.
    std::string RunPlan(const std::vector<TClerkStep>& plan, quint32 seed, int checkEvery = 0)
    {
        if (checkEvery <= 0)
            checkEvery = qEnvironmentVariableIsSet("TENVORA_CLERK_CHECK")
                ? std::max(1, qEnvironmentVariableIntValue("TENVORA_CLERK_CHECK"))
                : 25;
        // A slow clerk (TENVORA_CLERK_SLOW: the least pause, in milliseconds) shows the rules.
        const int slowest = qEnvironmentVariableIntValue("TENVORA_CLERK_SLOW");
        std::optional<TClerkModel> started = NewDocument();
        if (!started)
            return "the document could not be set up";
        TClerkModel model = *started;
        TRealXComposing composing;
        const QString saveName = QStringLiteral("%1%2").arg(seed).arg(++FDocuments);
        // The points follow every picture of the grid.
        struct TRepaints final : QObject {
            RealXTypingClerk* Test;
            bool eventFilter(QObject*, QEvent* e) override
            {
                // (As the grid paints, its rows are where the picture shows them.)
                if (e->type() == QEvent::Paint)
                    Test->NotePoints();
                return false;
            }
        } repaints;
        repaints.Test = this;
        Grid().viewport()->installEventFilter(&repaints);
        StartTry(QStringLiteral("clerk plan %1, %2 steps").arg(seed).arg(plan.size()));
        std::string mismatch;
        for (size_t from = 0; from < plan.size() && mismatch.empty();) {
            // A checkpoint waits for a composition left open to end with its click.
            size_t to = from;
            while (to < plan.size() && (to < from + size_t(checkEvery) || model.Composing())) {
                TClerkStep step = plan[to++];
                step.PauseMs = std::max(step.PauseMs, slowest);
                AddStep(step, model, saveName);
                model.Take(step);
            }
            User.Play();
            WaitAfter(composing);
            Dialogs.FileAnswers.clear();
            mismatch = Compare(model, to);
            from = to;
        }
        Grid().viewport()->removeEventFilter(&repaints);
        if (mismatch.empty() && model.Named)
            mismatch = CompareSaved(model);
        return mismatch;
    }

    // The program against the model after `steps` steps: the data export, the open editor's text,
    // the find box.
    std::string Compare(const TClerkModel& model, size_t steps)
    {
        std::string out;
        const auto add = [&](const std::string& line) { out += (out.empty() ? "" : "; ") + line; };
        if (Bypassed())
            add(std::to_string(Raw->Count) + " letters reached the program raw");
        for (const std::string& dialog : std::exchange(FDialogsStuck, {}))
            add("the dialog \"" + dialog + "\" did not take the clerk's answer");
        const std::map<QString, QString> exported = Export();
        for (const auto& [code, value] : model.Values) {
            const auto found = exported.find(code);
            const QString got = found == exported.end() ? QStringLiteral("<not exported>") : found->second;
            if (got != value)
                add(code.toStdString() + " holds \"" + got.toStdString() + "\" instead of \""
                    + value.toStdString() + "\"");
        }
        if (const auto unwritten = model.Unwritten()) {
            grid::TSSInplaceEdit* editor = Grid().InplaceEditor();
            const bool shown = editor && editor->isVisible() && Grid().EditorMode();
            const bool onItem
                = Grid().InplaceRow() == Pane().GridRowOf(Pane().Data()->FindPropRow(unwritten->first));
            if (!shown || !onItem || editor->toPlainText() != unwritten->second)
                add("the editor of " + unwritten->first.toStdString() + " shows \""
                    + (shown ? editor->toPlainText().toStdString() + "\"" + (onItem ? "" : " on another row")
                             : std::string("nothing\" (closed)"))
                    + " instead of \"" + unwritten->second.toStdString() + "\"");
        }
        const QString find = Window->SearchCombo()->currentText();
        if (find != model.FindText)
            add("the find box holds \"" + find.toStdString() + "\" instead of \""
                + model.FindText.toStdString() + "\"");
        if (out.empty())
            return out;
        return "after step " + std::to_string(steps) + ": " + out;
    }

    // The file saved last holds what the items held at that save.
    std::string CompareSaved(const TClerkModel& model)
    {
        const QString file = ActiveChild()->FileName();
        const QString copy = HomeFile(QStringLiteral("copy.kjsb"));
        QFile::remove(copy);
        if (!QFile::copy(file, copy))
            return "the saved file " + file.toStdString() + " cannot be read";
        TDmlValue saved;
        if (!OpenJsbValueFile(saved, copy))
            return "the saved file does not open";
        std::string out;
        for (const char16_t* code : kClerkItems) {
            const QString key = RealXText(code);
            TSFRowItem* row = saved.FindPropRow(saved.sd_StrProp_Code, key);
            if (!row) // a long text item keeps its value as a blob
                row = saved.FindPropRow(saved.sd_BlobProp_Code, key);
            const QString got = row ? saved.GetValue(row) : QString();
            const auto expected = model.Saved.find(key);
            const QString want = expected == model.Saved.end() ? QString() : expected->second;
            if (got != want)
                out += (out.empty() ? "" : "; ") + key.toStdString() + " saved as \"" + got.toStdString()
                    + "\" instead of \"" + want.toStdString() + "\"";
        }
        saved.sd.Close();
        return out.empty() ? out : "in the saved file: " + out;
    }

    // Fewer steps that still fail: chunks of the plan left out, largest first, while the rest
    // fails and the model can take it; at most `runs` plays. `mismatch`: how the shortest failed.
    std::vector<TClerkStep> Shrink(
        std::vector<TClerkStep> plan, quint32 seed, int runs, std::string& mismatch)
    {
        for (size_t chunk = plan.size() / 2; chunk >= 1 && runs > 0; chunk /= 2) {
            for (size_t at = 0; at + chunk <= plan.size() && runs > 0;) {
                std::vector<TClerkStep> shorter(plan.begin(), plan.begin() + ptrdiff_t(at));
                shorter.insert(shorter.end(), plan.begin() + ptrdiff_t(at + chunk), plan.end());
                ClerkHandMoves(shorter);
                if (!Takeable(shorter)) {
                    at += chunk;
                    continue;
                }
                --runs;
                std::string failed = RunPlan(shorter, seed, int(shorter.size()));
                if (!failed.empty()) {
                    plan = std::move(shorter);
                    mismatch = std::move(failed);
                } else
                    at += chunk;
            }
        }
        return plan;
    }
    bool Takeable(const std::vector<TClerkStep>& plan)
    {
        std::optional<TClerkModel> model = FStartModel;
        for (const TClerkStep& step : plan) {
            if (!model->CanTake(step))
                return false;
            model->Take(step);
        }
        return !model->Composing();
    }

    static std::string Describe(const std::vector<TClerkStep>& plan)
    {
        std::string out;
        int number = 0;
        for (const TClerkStep& step : plan) {
            out += "\n  " + std::to_string(++number) + ". ";
            if (step.PauseMs > 0)
                out += std::to_string(step.PauseMs) + " ms, ";
            out += ClerkActionName(step.Action);
            if (step.Action == TClerkAction::Click)
                out += " " + RealXText(kClerkItems[step.Arg]).toStdString();
            else if (step.Action == TClerkAction::Type)
                out += " \"" + std::string(kClerkTokens[step.Arg].Keys) + "\"";
        }
        return out;
    }

    TClerkModel::TTexts FTexts;
    std::optional<TClerkModel> FStartModel;
    QMutex FPointLock;
    QPoint FItemPoints[kClerkItemCount];
    QPoint FFindPoint, FPreviewPoint, FMenuPoint;
    // Far longer than a loaded machine takes to show a dialog and take keys typed into it.
    static constexpr int kMaxDialogMs = 30000;
    std::vector<std::string> FDialogsStuck;
    int FDocuments = 0;
    bool FDialogWent = false; // the last step added closed a dialog
};

TEST_P(RealXTypingClerk, EveryCharacterTypedEndsInItsItemOrIsTakenBackByTheClerksCommand)
{
    if (!qEnvironmentVariableIsSet("TENVORA_CLERK_PLANS"))
        GTEST_SKIP() << "the randomized clerk runs with TENVORA_CLERK_PLANS set";
    const int plans = std::max(1, qEnvironmentVariableIntValue("TENVORA_CLERK_PLANS"));
    const int steps = qEnvironmentVariableIsSet("TENVORA_CLERK_STEPS")
        ? qEnvironmentVariableIntValue("TENVORA_CLERK_STEPS")
        : 60;
    const quint32 first = qEnvironmentVariableIsSet("TENVORA_CLERK_SEED")
        ? quint32(qEnvironmentVariableIntValue("TENVORA_CLERK_SEED"))
        : quint32(QRandomGenerator::global()->bounded(1, 1000000));
    int stepsRun = 0, failed = 0;
    for (int n = 0; n < plans; ++n) {
        const quint32 seed = first + quint32(n);
        FStartModel = NewDocument();
        ASSERT_TRUE(FStartModel);
        const std::vector<TClerkStep> plan = ClerkPlan(seed, steps, *FStartModel);
        const std::string mismatch = RunPlan(plan, seed);
        stepsRun += int(plan.size());
        if (mismatch.empty())
            continue;
        ++failed;
        const int runs = qEnvironmentVariableIsSet("TENVORA_CLERK_SHRINK_RUNS")
            ? qEnvironmentVariableIntValue("TENVORA_CLERK_SHRINK_RUNS")
            : 12;
        std::string shrunkMismatch;
        const std::vector<TClerkStep> shrunk = Shrink(plan, seed, runs, shrunkMismatch);
        ADD_FAILURE() << "plan of seed " << seed << " (TENVORA_CLERK_SEED=" << seed << "), " << plan.size()
                      << " steps: " << mismatch << "\nshrunk to " << shrunk.size() << " steps"
                      << (shrunk.size() < plan.size() ? " (still failing: " + shrunkMismatch + "):" : ":")
                      << Describe(shrunk);
    }
    std::printf("randomized clerk through %s: %d plans from seed %u, %d steps, %d failed\n",
        testsupport::TypingThroughInputMethod() ? qPrintable(testsupport::InputMethodName())
                                                : "no input method",
        plans, first, stepsRun, failed);
}

namespace {

// Index of an item or token of the clerk's by its code or keys.
int ClerkItem(const char16_t* code)
{
    for (int i = 0; i < kClerkItemCount; ++i)
        if (std::u16string_view(kClerkItems[i]) == code)
            return i;
    return -1;
}
int ClerkToken(const char* keys)
{
    for (int i = 0; i < kClerkTokenCount; ++i)
        if (std::strcmp(kClerkTokens[i].Keys, keys) == 0)
            return i;
    return -1;
}

TClerkStep ClerkClick(const char16_t* code, int pauseMs = 0)
{
    return {TClerkAction::Click, ClerkItem(code), pauseMs};
}
TClerkStep ClerkType(const char* keys, int pauseMs = 0)
{
    return {TClerkAction::Type, ClerkToken(keys), pauseMs};
}

// The sequences the randomized clerk found the faults with, as a clerk types them.
struct TClerkCase {
    const char* Name;
    std::vector<TClerkStep> Steps;
};
const char16_t* const kClerkProjectName = u"CZ01000087"; // 工程名称
const char16_t* const kClerkTenderer = u"CZ01000090"; // 招标人
const char16_t* const kClerkJoint = u"CZ02000011"; // 联合体要求

std::vector<TClerkCase> ClerkCases()
{
    const TClerkStep save {TClerkAction::Save};
    const TClerkStep enter {TClerkAction::Enter};
    const TClerkStep tab {TClerkAction::Tab};
    const TClerkStep leave {TClerkAction::Preview, -1, 300};
    return {
        // Text typed right after the save dialog reaches its item: 0.3 s after the dialog went,
        // a click on 工程名称; 0.3 s later pinyin (or digits) and Enter; 3 s later 招标人.
        {"pinyin right after the save dialog",
            {save, ClerkClick(kClerkProjectName, 300), ClerkType("jiage ", 300), enter,
                ClerkClick(kClerkTenderer, 3000), ClerkType("toubiao "), enter}},
        {"digits right after the save dialog",
            {save, ClerkClick(kClerkProjectName, 300), ClerkType("4008", 300), enter,
                ClerkClick(kClerkTenderer, 3000), ClerkType("2222"), enter}},
        // Text typed before the first save stays: 联合体要求 holds "1111", its text replaced by
        // pinyin, then the save dialog; 1.5 s later digits and Enter append to it. (The rows are
        // built again half a second after the Enter, while the dialog is open.)
        {"text typed before the first save stays",
            {ClerkClick(kClerkJoint), ClerkType("1111"), enter, ClerkClick(kClerkJoint, 60),
                ClerkType("gongcheng "), save, ClerkType("2222", 1500), enter}},
        // A second click on the item just left by Tab or Enter goes to that item.
        {"a second click soon after Tab",
            {ClerkClick(kClerkTenderer), {TClerkAction::Tab, -1, 100}, ClerkClick(kClerkTenderer, 50),
                ClerkType("toubiao "), enter, leave}},
        {"a second click soon after Enter",
            {ClerkClick(kClerkTenderer), {TClerkAction::Enter, -1, 100}, ClerkClick(kClerkTenderer, 50),
                ClerkType("2222"), tab, leave}},
        // Ctrl+Z right after the Enter that ended an edit takes the whole edit back.
        {"Ctrl+Z right after Enter",
            {ClerkClick(kClerkJoint), ClerkType("4008"), enter, ClerkClick(kClerkJoint, 700),
                ClerkType("gongqi "), enter, {TClerkAction::Undo, -1, 20}, leave}},
        // Ctrl+Z typed while the input method still works on the word before it and its Enter:
        // the editor, still open, took it first and undid the digits, and the word and the Enter
        // came after it ("4008工期").
        // The same with the first click into the item's open editor: the double click the second
        // makes is on the grid, the first was the editor's.
        {"a second click soon after Tab, the first into the open editor",
            {ClerkClick(u"CZ01000090"), enter, {TClerkAction::Backspace, -1, 1000}, ClerkType("15"),
                ClerkClick(u"CZ01000091"), tab, ClerkClick(u"CZ01000091", 175), ClerkType("2222"), leave}},
        // Digits and then words typed at once: the input method hands the digits back through
        // the window system and commits the words through its own channel, which may come first.
        {"digits, then pinyin words at once",
            {ClerkClick(kClerkTenderer), ClerkType("4008"), ClerkType("zhiliang "), ClerkType("gongcheng "),
                enter, leave}},
        {"digits, then pinyin words at once, after a composition left open at the click",
            {ClerkClick(kClerkJoint), ClerkType("sannian", 180), ClerkClick(kClerkTenderer),
                ClerkType("4008"), ClerkType("zhiliang "), ClerkType("gongcheng "), enter, leave}},
        // Words typed at once after the open dialog's Escape: the first letter came while the
        // dialog had gone and the window manager had not yet handed the keyboard back.
        {"pinyin at once after the open dialog's Escape",
            {ClerkClick(kClerkTenderer), ClerkType("2222"), {TClerkAction::Dialog}, ClerkType("toubiao "),
                ClerkType("jiage "), enter, leave}},
        // The last letter of a word, a click on another item and the first letter of the next
        // word, the same key, in one moment: the letter typed before the click stays where it was
        // typed.
        {"the same letter just before a click and just after it",
            {ClerkClick(kClerkTenderer), ClerkType("gongcheng", 200), ClerkClick(kClerkProjectName),
                ClerkType("gongqi "), enter, leave}},
        {"Ctrl+Z right after Enter, digits and pinyin typed",
            {ClerkClick(kClerkJoint), ClerkType("4008"), enter, ClerkClick(kClerkJoint, 700),
                ClerkType("6024"), ClerkType("gongqi "), enter, {TClerkAction::Undo, -1, 20}, leave}},
    };
}

} // namespace

TEST_P(RealXTypingClerk, TheSequencesThatFoundTheFaultsKeepEveryCharacterWhereItWasTyped)
{
    for (int attempt = 0; attempt < RealXTries(); ++attempt)
        for (const TClerkCase& c : ClerkCases()) {
            // (TENVORA_CLERK_CASE: only the cases whose name holds that text, to repeat one.)
            if (!QString::fromLatin1(c.Name).contains(qEnvironmentVariable("TENVORA_CLERK_CASE")))
                continue;
            SCOPED_TRACE(c.Name);
            FStartModel = NewDocument();
            ASSERT_TRUE(FStartModel);
            ASSERT_TRUE(Takeable(c.Steps)) << c.Name << ": the rules do not take these steps";
            // Played whole, at the pauses the case gives, and compared at its end.
            const std::string mismatch = RunPlan(c.Steps, quint32(attempt), int(c.Steps.size()));
            EXPECT_TRUE(mismatch.empty()) << c.Name << ", try " << attempt << ": " << mismatch;
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealXTypingClerk, ::testing::Values(kRealXKinds[0]),
    [](const ::testing::TestParamInfo<TRealXKind>& info) { return std::string(info.param.Name); });

// A clerk's session ends as most do: a new document typed into, saved through the save dialog,
// saved twice more with Ctrl+S (the last with the item's editor still open), closed from the file
// menu, opened again with Ctrl+O through the open dialog, and its data exported from the tender
// menu. The document opened holds what was saved, and so does the export.
// TENVORA_REALX_REOPEN_TRIES=n runs it n times with random short pauses between the steps (the
// seed printed; TENVORA_REALX_REOPEN_SEED replays one), as a crash in the close, the open or the
// export after saves showed once and is searched for so. Through an input method the first
// letter typed right after the save dialog may still reach its item raw, which the export then
// holds; like the randomized clerk, it runs when asked.
TEST_P(RealXTypingClerk, ASavedDocumentClosedOpenedAndExportedHoldsWhatWasSaved)
{
    if (!qEnvironmentVariableIsSet("TENVORA_REALX_REOPEN_TRIES"))
        GTEST_SKIP()
            << "the session of saves, close, open and export runs with TENVORA_REALX_REOPEN_TRIES set";
    const int tries = std::max(1, qEnvironmentVariableIntValue("TENVORA_REALX_REOPEN_TRIES"));
    const quint32 seed = qEnvironmentVariableIsSet("TENVORA_REALX_REOPEN_SEED")
        ? quint32(qEnvironmentVariableIntValue("TENVORA_REALX_REOPEN_SEED"))
        : quint32(QRandomGenerator::global()->bounded(1, 1000000));
    QRandomGenerator random(seed);
    // Mostly a moment, now and then none.
    const auto pause = [&random] { return random.bounded(4) == 0 ? 0 : int(random.bounded(20, 600)); };
    QMenu* fileMenu = nullptr;
    for (QAction* title : Window->menuBar()->actions())
        if (title->menu() && title->menu()->actions().contains(Act("actClose")))
            fileMenu = title->menu();
    ASSERT_NE(fileMenu, nullptr);
    QMenu* zbMenu = Menu("mnuZb");
    ASSERT_NE(zbMenu, nullptr);
    // The items typed into (above the one that shows a row, so that they stay where they are) and
    // what is typed into each: pinyin words through an input method, then digits.
    const int items[] = {ClerkItem(u"CZ01000087"), ClerkItem(u"CZ01000089"), ClerkItem(u"CZ01000091")};
    const int tokens[] = {ClerkToken("gongcheng "), ClerkToken("hetong "), ClerkToken("toubiao ")};
    const int digits = ClerkToken("6024");
    const QString folder = HomeFile(QStringLiteral("docs/x")).chopped(2);
    QDir().mkpath(folder);
    int done = 0, mismatched = 0;
    // (A try whose export differs is counted and the next goes on: the search is for a crash.)
    for (int attempt = 0; attempt < tries && !HasFatalFailure(); ++attempt) {
        SCOPED_TRACE(testing::Message()
            << "try " << attempt << " of seed " << seed << " (TENVORA_REALX_REOPEN_SEED=" << seed << ")");
        FStartModel = NewDocument();
        ASSERT_TRUE(FStartModel);
        StartTry(
            QStringLiteral("close, open and export after saves: seed %1, try %2").arg(seed).arg(attempt));
        const QString name = QStringLiteral("%1%2").arg(seed).arg(attempt);
        std::map<QString, QString> typed;
        TRealXComposing composing;
        // Typed, Enter, the first save through its dialog.
        const auto type = [&](int n) {
            const QString keys = QString::fromLatin1(kClerkTokens[tokens[n]].Keys)
                + QString::fromLatin1(kClerkTokens[digits].Keys);
            typed[RealXText(kClerkItems[items[n]])] = FTexts.Made[tokens[n]] + FTexts.Made[digits];
            User.ClickAt([this, item = items[n]] { return ItemPoint(item); }, pause()).Type(keys, pause());
        };
        type(0);
        User.Key(Qt::Key_Return, {}, pause()).Key(Qt::Key_S, Qt::ControlModifier, pause());
        FileDialogComes();
        User.Until([] { return FileDialogShown(); });
        User.Key(Qt::Key_A, Qt::ControlModifier, 200).Type(name, 100).Key(Qt::Key_Return, {}, 150);
        User.Until([] { return !QApplication::activeModalWidget(); }, 3000);
        // Another item, Enter, Ctrl+S; a third, Ctrl+S with its editor open.
        type(1);
        User.Key(Qt::Key_Return, {}, pause()).Key(Qt::Key_S, Qt::ControlModifier, pause());
        type(2);
        User.Key(Qt::Key_S, Qt::ControlModifier, pause());
        User.Play();
        WaitAfter(composing);
        ASSERT_TRUE(ActiveChild()) << MessagesShown().toStdString();
        const QString file = ActiveChild()->FileName();
        ASSERT_EQ(QFileInfo(file).absolutePath(), folder) << "saved through the dialog";
        EXPECT_FALSE(ActiveChild()->Edited()) << "the last Ctrl+S saved everything typed";
        // Closed from the file menu. (A document the fixture closed earlier may leave its empty
        // window: the count is taken as it stands.)
        const int others = DocumentCount() - 1;
        ClickMenuItem(fileMenu, Act("actClose"), pause());
        User.Until([this, others] { return DocumentCount() == others; }, 5000);
        // Opened again: Ctrl+O, the file chosen in the open dialog, Return.
        User.Key(Qt::Key_O, Qt::ControlModifier, pause());
        FileDialogComes(file);
        User.Until([] { return FileDialogShown(); });
        User.Key(Qt::Key_Return, {}, 150);
        User.Until([this] { return !QApplication::activeModalWidget() && ActiveChild(); }, 10000);
        User.Play();
        WaitAfter(composing);
        ASSERT_EQ(DocumentCount(), others + 1)
            << "closed and opened again; messages: " << MessagesShown().toStdString();
        ASSERT_EQ(ActiveChild()->FileName(), file);
        Settle();
        // The data export from the tender menu: a new document's problems are let through, the
        // file goes where the dialog is answered, all codes, and the folder is not opened.
        const QString exported = HomeFile(QStringLiteral("export/reopen%1.xml").arg(name));
        QDir().mkpath(QFileInfo(exported).absolutePath());
        Dialogs.MessageAnswers = {ui::mrYes};
        Dialogs.ModalActions.push_back([](QDialog& dialog) {
            if (auto* all = dialog.findChild<QRadioButton*>(QStringLiteral("rbForReuse")))
                all->setChecked(true);
            PressOk(dialog);
        });
        FileDialogComes(exported);
        NotePoints();
        ClickMenuItem(zbMenu, Act("actExportAsZbXml"), pause());
        User.Until([] { return FileDialogShown(); });
        User.Key(Qt::Key_Return, {}, 150);
        User.Until(
            [&exported] { return !QApplication::activeModalWidget() && QFile::exists(exported); }, 10000);
        User.Play();
        WaitAfter(composing);
        Dialogs.MessageAnswers.clear();
        Dialogs.ModalActions.clear();
        Dialogs.FileAnswers.clear();
        const std::map<QString, QString> values = ClerkExported(exported);
        ASSERT_FALSE(values.empty()) << "the data export wrote " << exported.toStdString()
                                     << "; messages: " << MessagesShown().toStdString();
        bool same = true;
        for (const auto& [code, text] : typed) {
            const auto found = values.find(code);
            const std::string got = found == values.end() ? "<not exported>" : found->second.toStdString();
            EXPECT_EQ(got, text.toStdString())
                << code.toStdString() << " in the export of the document opened again";
            same = same && got == text.toStdString();
        }
        mismatched += same ? 0 : 1;
        ++done;
    }
    std::printf(
        "close, open and export after saves through %s: %d of %d tries from seed %u, %d with an export "
        "that differs\n",
        testsupport::TypingThroughInputMethod() ? qPrintable(testsupport::InputMethodName())
                                                : "no input method",
        done, tries, seed, mismatched);
}
