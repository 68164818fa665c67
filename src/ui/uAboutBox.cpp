// The about box and the version check it offers. The check never freezes the window: every wait
// keeps the event loop running and ends at a time-out that counts as a failed check.
#include "uAboutBox.h"
#include "uAppVersion.h"

#include "uAnsiCodec.h"
#include "uDesktop.h"
#include "uDialogUtils.h"
#include "uHourglass.h"
#include "uSpecialFolders.h"
#include "uStartProgram.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace ui {

namespace {

// An about text larger than this is no about text: it is not read.
constexpr qint64 MaxAboutFileBytes = 4 * 1024 * 1024;
// Groups nested deeper than this are read as if flat, so a hostile file cannot grow the stack.
constexpr int MaxRtfDepth = 256;

// Static, so the reference handed out stays valid after the call returns.
const QString& UpdaterNotYetMessage()
{
    static const QString text = QStringLiteral("请先检查版本，保持自动下载更新状态");
    return text;
}

// Destinations whose text is no part of what a reader sees.
bool IsSkippedDestination(const QByteArray& word)
{
    // Field instructions ("fldinst") are listed but field results are not, so "{\field{\*\fldinst
    // X}{\fldrslt text}}" yields "text". The match is exact and case-sensitive, and ControlWord
    // asks only about the first word of a group.
    static const char* const names[]
        = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer", "headerl", "headerr",
            "headerf", "footerl", "footerr", "footerf", "listtable", "listoverridetable", "rsidtbl",
            "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore", "object",
            "fldinst", "filetbl", "revtbl", "footnote", "bkmkstart", "bkmkend"};
    for (const char* name : names)
        if (word == name)
            return true;
    return false;
}

// Strips a rich-text file to its text. Bytes (plain or "\'hh") gather until something else is
// written, then decode in the Chinese code page; "\uN" is one UTF-16 unit followed by "\ucN"
// fallback characters that are skipped.
class TRtfStripper {
public:
    // Keeps a reference to the bytes, not a copy: the caller's array must outlive the stripper.
    explicit TRtfStripper(const QByteArray& rtf)
        : FIn(rtf)
    {
        // The bottom state stands for text outside any group. CloseGroup leaves it in place, so
        // Top() has an element even when the input has more "}" than "{".
        FStack.push_back({});
    }

    // One pass over the input: each helper is entered with FPos just behind the character that
    // chose it and moves FPos past whatever it uses. Raw line ends in the file are layout, not
    // text, and are dropped; breaks come from control words or an escaped line end.
    QString Run()
    {
        while (FPos < FIn.size()) {
            const char c = FIn[FPos++];
            if (c == '{')
                OpenGroup();
            else if (c == '}')
                CloseGroup();
            else if (c == '\\')
                ControlSymbolOrWord();
            else if (c != '\r' && c != '\n')
                Byte(c);
        }
        // Bytes at the very end have no later text to push them out.
        Flush();
        return FOut;
    }

private:
    // Settings that belong to a group: copied on "{" and dropped on "}", so a change inside a
    // group ends with it.
    struct TState {
        bool Skip = false;
        int Uc = 1; // fallback characters after "\uN"
    };

    TState& Top() { return FStack.back(); }

    void OpenGroup()
    {
        // The bottom state counts too, so 255 nested groups get a state of their own. Deeper ones
        // are only counted, which lets their closing braces be paired off before real states are
        // popped.
        if (FDepthOverflow > 0 || FStack.size() >= static_cast<size_t>(MaxRtfDepth)) {
            ++FDepthOverflow;
            return;
        }
        // The copy carries Skip down, so groups nested inside a skipped destination stay silent
        // too.
        FStack.push_back(Top());
        FGroupStart = true;
    }

    void CloseGroup()
    {
        if (FDepthOverflow > 0) {
            --FDepthOverflow;
            return;
        }
        if (FStack.size() > 1)
            FStack.pop_back();
        FGroupStart = false;
    }

    // Called behind a backslash. A letter begins a control word; anything else is a symbol of
    // exactly one character.
    void ControlSymbolOrWord()
    {
        // A lone backslash as the last byte is dropped.
        if (FPos >= FIn.size())
            return;
        const char c = FIn[FPos];
        // The cast matters: isalpha is undefined for negative values, which bytes above 127 are
        // where char is signed.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            ControlWord();
            return;
        }
        ++FPos;
        // Whatever the symbol is, the group's opening position is used up; only "\*" makes use of
        // it.
        const bool groupStart = std::exchange(FGroupStart, false);
        switch (c) {
        case '*':
            // "{\*" marks a destination that a reader may ignore when it does not know it, so the
            // whole group goes silent.
            if (groupStart)
                Top().Skip = true;
            break;
        case '\'':
            HexByte();
            break;
        case '\\':
        case '{':
        case '}':
            Byte(c);
            break;
        case '~':
            Text(QStringLiteral(" "));
            break;
        case '_':
            Text(QStringLiteral("-"));
            break;
        // An escaped line end is a paragraph break. For "\" followed by CR LF the CR gives the
        // break here and Run drops the LF, so there is one break, not two.
        case '\r':
        case '\n':
            Text(QStringLiteral("\n"));
            break;
        default: // "\-" and unknown symbols carry no text
            break;
        }
    }

    // Reads letters, an optional signed number and one delimiting space, then acts on the few
    // words that yield text or change the fallback count. Unknown words, such as font switches,
    // vanish without a flush, so a two-byte character split by one still decodes whole.
    void ControlWord()
    {
        const qsizetype start = FPos;
        while (FPos < FIn.size() && std::isalpha(static_cast<unsigned char>(FIn[FPos])) && FPos - start < 32)
            ++FPos;
        const QByteArray word = FIn.mid(start, FPos - start);
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (FPos < FIn.size() && FIn[FPos] == '-') {
            negative = true;
            ++FPos;
        }
        int digits = 0;
        while (FPos < FIn.size() && std::isdigit(static_cast<unsigned char>(FIn[FPos]))) {
            if (digits++ < 10)
                param = param * 10 + (FIn[FPos] - '0');
            hasParam = true;
            ++FPos;
        }
        if (negative)
            param = -param;
        // A single space after the word is its delimiter, not text; a second one would be text.
        if (FPos < FIn.size() && FIn[FPos] == ' ')
            ++FPos;
        const bool groupStart = std::exchange(FGroupStart, false);
        // Only the first word of a group can name its destination; the same word later in the
        // group is ignored.
        if (groupStart && IsSkippedDestination(word)) {
            Top().Skip = true;
            return;
        }
        // Tables flatten to tabs and breaks: "a\cell b\cell\row" becomes a, tab, b, tab, line
        // break.
        if (word == "par" || word == "line" || word == "row")
            Text(QStringLiteral("\n"));
        else if (word == "tab" || word == "cell")
            Text(QStringLiteral("\t"));
        else if (word == "uc" && hasParam)
            Top().Uc = std::clamp<int>(param, 0, 8);
        else if (word == "u" && hasParam)
            Unicode(param);
    }

    void Unicode(long param)
    {
        Text(QString(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param))));
        for (int i = 0; i < Top().Uc && FPos < FIn.size(); ++i) {
            if (FIn[FPos] == '\\' && FPos + 1 < FIn.size() && FIn[FPos + 1] == '\'')
                FPos += 4; // one "\'hh" is one fallback character
            else if (FIn[FPos] == '{' || FIn[FPos] == '}' || FIn[FPos] == '\\')
                break;
            else
                ++FPos;
        }
    }

    void HexByte()
    {
        // Called behind "\'". With fewer than two characters left nothing is taken; two that are
        // not hex digits are consumed without output.
        if (FPos + 2 > FIn.size())
            return;
        bool ok = false;
        const int value = FIn.mid(FPos, 2).toInt(&ok, 16);
        FPos += 2;
        if (ok)
            Byte(static_cast<char>(value));
    }

    // Gathers instead of decoding at once, because a Chinese character spans two bytes: "\'c4\'e3"
    // must reach the codec together.
    void Byte(char c)
    {
        FGroupStart = false;
        if (!Top().Skip)
            FBytes.append(c);
    }

    void Text(const QString& text)
    {
        if (Top().Skip)
            return;
        // Pending bytes come before this text in the file, so they are written out first.
        Flush();
        FOut += text;
    }

    void Flush()
    {
        if (FBytes.isEmpty())
            return;
        FOut += platform::AnsiCodec::decode(FBytes);
        FBytes.clear();
    }

    const QByteArray& FIn;
    qsizetype FPos = 0;
    std::vector<TState> FStack;
    int FDepthOverflow = 0;
    bool FGroupStart = false;
    QByteArray FBytes;
    QString FOut;
};

QFont FormFont(int points)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(points);
    return font;
}

} // namespace

QString VersionCheckMessage(int AStatus)
{
    switch (AStatus) {
    case 0:
        return QStringLiteral("当前版本[%1]已经是最新版本。").arg(platform::AppVersion());
    case 1:
        return QStringLiteral("检查到了新版本，等下载好会提醒您安装。");
    default:
        return QStringLiteral("检查更新失败 :-(");
    }
}

int VersionCheckTimeoutMs(ISysOption* AOptions)
{
    // Clamped before multiplying: zero or negative seconds become 1000 ms, and the upper bound of
    // one day gives 86,400,000, which still fits an int.
    int seconds = VersionCheckTimeoutDefault;
    if (AOptions)
        seconds = AOptions->ReadInteger(QString::fromUtf16(VersionCheckSection),
            QString::fromUtf16(VersionCheckTimeoutKey), VersionCheckTimeoutDefault);
    return std::clamp(seconds, 1, 24 * 3600) * 1000;
}

QString AboutTextFromRtf(const QByteArray& ARtf)
{
    // Trimming removes the blank lines that leading or closing paragraph marks leave behind.
    return TRtfStripper(ARtf).Run().trimmed();
}

TAboutBox::TAboutBox(QWidget* AOwner, IJsbService* ASys)
    : QDialog(AOwner)
    , FSys(ASys)
{
    setWindowTitle(QStringLiteral("关于"));
    setFont(FormFont(9));
    setFixedSize(431, 282);

    auto* Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(8, 8, 414, 230);
    Memo1 = new QTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFont(FormFont(8));
    // Needs the panel's frame style and geometry set above, since both determine the contents
    // rectangle.
    Memo1->setGeometry(Panel1->contentsRect());
    // Stays visible whenever LoadAboutText returns early.
    Memo1->setPlainText(QStringLiteral("no about.rtf"));
    // The text box would receive Enter and Escape itself while it has the focus; the filter sees
    // them first.
    Memo1->installEventFilter(this);

    lblVer = new QLabel(QStringLiteral("版本号："), this);
    lblVer->setObjectName(QStringLiteral("lblVer"));
    QFont bold = font();
    bold.setBold(true);
    bold.setUnderline(true);
    lblVer->setFont(bold);
    lblVer->setCursor(Qt::PointingHandCursor);
    lblVer->move(8, 250);
    // A label has no clicked signal, so eventFilter turns the mouse release into lblVerClick.
    lblVer->installEventFilter(this);

    OKButton = new QPushButton(QStringLiteral("关闭"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(345, 246, 75, 28);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    actCheckVersion = new QAction(QStringLiteral("检查版本更新"), this);
    actCheckVersion->setEnabled(false);
    connect(actCheckVersion, &QAction::triggered, this, &TAboutBox::actCheckVersionExecute);
    actOpenDownloadDir = new QAction(QStringLiteral("打开安装包自动下载目录"), this);
    actOpenDownloadDir->setVisible(false);
    connect(actOpenDownloadDir, &QAction::triggered, this, &TAboutBox::actOpenDownloadDirExecute);
    pm1 = new QMenu(this);
    pm1->addAction(actCheckVersion);
    pm1->addAction(actOpenDownloadDir);

    // Without a service or its permission the menu still opens, with the check greyed out and the
    // folder entry hidden.
    if (FSys && FSys->CanCheckAppVersion()) {
        actCheckVersion->setEnabled(true);
        actOpenDownloadDir->setVisible(true);
    }

    lblVer->setText(lblVer->text() + platform::AppVersion());
    // No layout manages the label, so it must be resized after the version is appended or the text
    // would be cut.
    lblVer->adjustSize();
    LoadAboutText();
}

void TAboutBox::LoadAboutText()
{
    if (!FSys || !FSys->PathService())
        return;
    const QString fileName = FSys->PathService()
                                 ->AppWorkPath()
                                 ->SubPath(QStringLiteral("Jsb"))
                                 ->FileName(QStringLiteral("about.rtf"));
    QFile file(fileName);
    // The size is tested before the file is opened, so an oversized one is not loaded into memory.
    if (!file.exists() || file.size() > MaxAboutFileBytes || !file.open(QIODevice::ReadOnly))
        return;
    Memo1->setPlainText(AboutTextFromRtf(file.readAll()));
}

QString TAboutBox::DownloadFolder() const
{
    if (!FSys || !FSys->PathService())
        return {};
    return platform::SpecialFolders::updaterFolderIn(
        FSys->PathService()->ComputeLocalAppDataPath()->GetFullName(),
        QString::fromUtf16(platform::SpecialFolders::AppWord));
}

void TAboutBox::lblVerClick()
{
    // popup returns at once; the choice arrives later through the actions' triggered signals.
    pm1->popup(lblVer->mapToGlobal(lblVer->rect().bottomLeft()));
}

void TAboutBox::actCheckVersionExecute()
{
    if (!FSys)
        return;
    int status = 2;
    {
        // The inner block destroys the hourglass before the message appears.
        platform::gui::THourglass hourglass;
        status = FSys->GetAppVersionCheckStatus();
    }
    TDialogUtils::Show(VersionCheckMessage(status));
}

void TAboutBox::actOpenDownloadDirExecute()
{
    const QString folder = DownloadFolder();
    // The empty test is needed: QDir takes an empty path as the current directory, which would
    // exist.
    if (!folder.isEmpty() && QDir(folder).exists())
        platform::gui::OpenFolderOrSay(folder);
    else
        TDialogUtils::Show(UpdaterNotYetMessage());
}

void TAboutBox::lblCheckUpdateClick()
{
    if (!FSys || !FSys->PathService())
        return;
    const QString assistant
        = FSys->PathService()->AppWorkPath()->FileName(QString::fromUtf16(UpdateAssistantName));
    // Without an options object the wait is limited to the default 120 seconds.
    const auto code = WaitProgram(
        assistant, QString::fromUtf16(platform::AppCode), VersionCheckTimeoutMs(FSys->SysOption()));
    if (code)
        TDialogUtils::Show(VersionCheckMessage(*code));
}

void TAboutBox::keyPressEvent(QKeyEvent* AEvent)
{
    // Escape would reject in QDialog; here it accepts, giving the same result as the close button.
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter
        || AEvent->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

bool TAboutBox::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Any mouse button opens the menu, as the button is not examined.
    if (AWatched == lblVer && AEvent->type() == QEvent::MouseButtonRelease) {
        lblVerClick();
        return true;
    }
    if (AWatched == Memo1 && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

} // namespace ui
