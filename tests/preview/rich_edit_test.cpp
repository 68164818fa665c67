// The rich-text editors: expressions replaced in formatted text (rich values, failures, values
// holding delimiters, line breaks), the editing form's toolbar following the selection and
// acting on it, the ruler's arithmetic and markers, RTF in and out.
#include "uDialogSeam.h"
#include "uExprParserIntf.h"
#include "uFraRichEdit.h"
#include "uRichParser.h"
#include "uRtfReader.h"
#include "uWidgetTest.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontComboBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>

#include <gtest/gtest.h>
#include <map>

namespace {

// Expressions are names of a table; "bad..." fails with the unknown-variable message.
class TTableParser : public IStrExprParser {
public:
    std::map<QString, QString> Values;
    QStringList Asked;
    bool ParseAsStr(const QString& AExpr, QStringList* AUsed, QString& AValue, QString& AErrMsg,
        IVarValueDict*, const QString& ADelimiters) override
    {
        // A null list and empty delimiters mean that the rich parser finds the expressions itself
        // and hands over their bare text, without brackets.
        EXPECT_EQ(AUsed, nullptr);
        EXPECT_TRUE(ADelimiters.isEmpty()) << "each expression is evaluated alone";
        Asked << AExpr;
        const auto it = Values.find(AExpr);
        if (it == Values.end()) {
            // The message format matters to the caller only in being non-empty; the value is left
            // untouched on failure.
            AErrMsg = u"变量未找到: "_qs + AExpr;
            return false;
        }
        AValue = it->second;
        return true;
    }
};

// Format of the first character of the first occurrence: the cursor goes one past its start
// because it reports the character before it. The text has to be in the document, or the answer
// belongs to other text.
QTextCharFormat FormatAt(QTextDocument& doc, const QString& text)
{
    const QTextCursor found = doc.find(text);
    QTextCursor at(&doc);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

TEST(RichParserTest, ReplacesExpressionsKeepingTheFormat)
{
    TTableParser parser;
    // Keys are what stands between the delimiters. "open" yields text that looks like an
    // expression, and "f([a])" holds a bracket pair of its own, so each tests one rule of the
    // scan.
    parser.Values = {{u"名称"_qs, u"某某大桥"_qs}, {u"金额"_qs, u"1,200.00"_qs}, {u"a"_qs, u"AA"_qs},
        {u"b"_qs, u"B"_qs}, {u"open"_qs, u"[a]"_qs}, {u"f([a])"_qs, u"nested"_qs},
        {u"rich"_qs, uR"({\rtf1 {\b 加粗}文字})"_qs}, {u"urich"_qs, uR"({urtf1 {\i 斜体}})"_qs}};
    struct TCase {
        const char* what;
        QString text;
        QString result;
        bool error;
    };
    // The error flag is set for a failed evaluation only. An opening mark without its end is left
    // as text and reports nothing.
    const std::vector<TCase> cases {
        {"two on a line after a line break", u"工程：[名称]\n金额 [金额] 与 [a][b]。"_qs,
            u"工程：某某大桥\n金额 1,200.00 与 AAB。"_qs, false},
        {"a failing expression stays as its text", u"x [bad name] y"_qs, u"x bad name y"_qs, true},
        {"a value holding the delimiter is not evaluated again", u"[open]!"_qs, u"[a]!"_qs, false},
        {"nested brackets belong to one expression", u"[f([a])]"_qs, u"nested"_qs, false},
        {"an unclosed expression stays", u"ok [a] then [never"_qs, u"ok AA then [never"_qs, false},
        {"rich values go in as formatted text, no empty line after", u"前[rich]后\n下一行"_qs,
            u"前加粗文字后\n下一行"_qs, false},
        {"\"{urtf\" values are rich text too", u"[urich]"_qs, u"斜体"_qs, false},
    };
    for (const TCase& c : cases) {
        // A new document for each case, since parsing changes the document in place.
        QTextDocument doc;
        doc.setPlainText(c.text);
        QString error;
        TRichParser(&parser).Parse(doc, nullptr, error, nullptr, u"[,]"_qs);
        EXPECT_EQ(doc.toPlainText(), c.result) << c.what;
        EXPECT_EQ(!error.isEmpty(), c.error) << c.what << " " << error.toStdString();
    }

    // The format around an expression is kept, and the value takes the expression's format;
    // a rich value keeps its own.
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    cursor.insertText(u"标题"_qs, bold);
    cursor.insertText(u"[名称]"_qs, red);
    // Written with an explicit empty format, or the comma and the last expression would carry on
    // in red.
    cursor.insertText(u"，[rich]"_qs, QTextCharFormat());
    QString error;
    TRichParser(&parser).Parse(doc, nullptr, error, nullptr, u"[,]"_qs);
    EXPECT_EQ(doc.toPlainText(), u"标题某某大桥，加粗文字"_qs);
    EXPECT_EQ(FormatAt(doc, u"标题"_qs).fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(doc, u"某某大桥"_qs).foreground().color(), QColor(Qt::red));
    EXPECT_EQ(FormatAt(doc, u"加粗"_qs).fontWeight(), QFont::Bold);
    // The bold group in the rich value closes before 文字, so bold must end there and not spread
    // over the whole inserted value.
    EXPECT_NE(FormatAt(doc, u"文字"_qs).fontWeight(), QFont::Bold);
    // The inserted RTF must not bring a paragraph of its own; the line stays one block.
    EXPECT_EQ(doc.blockCount(), 1);

    // Other delimiters.
    QTextDocument braces;
    braces.setPlainText(u"<<a>> [b]"_qs);
    // The delimiters are split at the comma and may be longer than one character. With these set,
    // "[b]" is plain text although the table knows b.
    TRichParser(&parser).Parse(braces, nullptr, error, nullptr, u"<<,>>"_qs);
    EXPECT_EQ(braces.toPlainText(), u"AA [b]"_qs);
}

TEST(RichRulerTest, MarkersAndIndents)
{
    // Marker positions from the indents (points to pixels, 4/3) and back on release.
    const TParaIndents cases[] = {{0, 0, 0}, {18, 0, 0}, {36, -18, 9}, {9, 27, 72}, {100, 5, 0}};
    const int width = 613;
    // Each case goes from indents to marker positions and back, and has to return the same whole
    // points.
    for (const TParaIndents& in : cases) {
        const int first = RichRuler::FirstMarkerLeft(in);
        const int left = RichRuler::LeftMarkerLeft(in);
        const int right = RichRuler::RightMarkerLeft(in, width);
        // The distance from the marker's left edge to its middle, added back when a position is
        // turned into an indent.
        const int ofs = RichRuler::MarkerWidth / 2;
        // The first indent is worked out before the left one because the left indent is relative
        // to it: the left marker alone gives only their sum.
        const int backFirst = RichRuler::FirstIndentAt(first, ofs);
        EXPECT_EQ(backFirst, in.FirstIndent);
        EXPECT_EQ(RichRuler::LeftIndentAt(left, ofs, backFirst), in.LeftIndent);
        EXPECT_EQ(RichRuler::RightIndentAt(right, ofs, width), in.RightIndent);
    }
    // 18 points are 24 pixels, and a marker for indent 0 stands at 2, so 24 + 2 = 26.
    EXPECT_EQ(RichRuler::FirstMarkerLeft({18, 0, 0}), 26);
    // The left marker stands at the sum of both indents: 18 + 9 = 27 points, 36 pixels, plus 2.
    EXPECT_EQ(RichRuler::LeftMarkerLeft({18, 9, 0}), 38);
    EXPECT_EQ(RichRuler::RightMarkerLeft({0, 0, 0}, 613), 613 - 8 - 6);
    // Halves round to even.
    EXPECT_EQ(RichRuler::FirstIndentAt(4, 4), 2); // 1.5
    // Tells rounding to even from rounding up, which would give 5; the line before gives 2 under
    // both.
    EXPECT_EQ(RichRuler::FirstIndentAt(8, 4), 4); // 4.5
    EXPECT_EQ(RichRuler::RightIndentAt(613 - 14, 4, 613), 0); // (14 + 4 - 2) * 3/4 - 12

    // Indents of a paragraph in points.
    QTextBlockFormat format;
    // The two models differ: here the first line is measured from the edge and the others from the
    // first line, while Qt keeps the margin of the other lines and measures the first line from
    // that. So 36 and -18 become a margin of 18 points and a text indent of 18 points.
    SetParaIndents(format, {36, -18, 9});
    EXPECT_DOUBLE_EQ(format.leftMargin(), 24); // 18 points from the left for the other lines
    EXPECT_DOUBLE_EQ(format.textIndent(), 24); // the first line 18 points further
    EXPECT_DOUBLE_EQ(format.rightMargin(), 12);
    EXPECT_EQ(ParaIndentsOf(format), (TParaIndents {36, -18, 9}));
}

// A form with two paragraphs, whose positions the tests use directly: 0 to 4 plain text with its
// blank, 5 to 8 bold italic, the paragraph break at 9, then the centred paragraph from 10 to 13.
struct RichEditForm : ::testing::Test {
    TFraRichEdit form;
    // Bound to the editor inside form, so form has to be declared first.
    QTextEdit& edit = *form.Edit();

    void SetUp() override
    {
        // A fixed size before showing gives the ruler a settled width, from which the right marker
        // is placed.
        form.resize(625, 300);
        form.show();
        QTextCursor cursor(edit.document());
        QTextCharFormat plain;
        plain.setFontPointSize(12);
        plain.setFontFamilies({u"宋体"_qs});
        cursor.insertText(u"普通文字 "_qs, plain);
        QTextCharFormat bold = plain;
        bold.setFontWeight(QFont::Bold);
        bold.setFontItalic(true);
        bold.setFontPointSize(16);
        cursor.insertText(u"加粗倾斜"_qs, bold);
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        SetParaIndents(centred, {18, 9, 36});
        // The plain format is passed along with the block format; otherwise the second paragraph
        // would start in the 16 point bold italic before it.
        cursor.insertBlock(centred, plain);
        cursor.insertText(u"第二段"_qs);
    }
    // Equal ends place a bare caret. The cursor is a local copy, so setTextCursor is what makes
    // the selection the editor's own and lets the toolbar act on it.
    void Select(int from, int to)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }
};

TEST_F(RichEditForm, ToolbarFollowsTheSelection)
{
    Select(7, 7); // in "加粗倾斜"
    EXPECT_TRUE(form.BoldB->isChecked());
    EXPECT_TRUE(form.ItalicB->isChecked());
    EXPECT_FALSE(form.UnderlineB->isChecked());
    EXPECT_EQ(form.FontSizeCB->currentText(), u"16"_qs);
    EXPECT_TRUE(form.LeftAlignB->isChecked());
    EXPECT_FALSE(form.CenterAlignB->isChecked());
    // The first paragraph has no indent, and the marker for 0 stands at pixel 2.
    EXPECT_EQ(form.FirstInd->x(), 2);

    Select(11, 11); // the second paragraph
    EXPECT_FALSE(form.BoldB->isChecked());
    EXPECT_EQ(form.FontSizeCB->currentText(), u"12"_qs);
    EXPECT_TRUE(form.CenterAlignB->isChecked());
    EXPECT_FALSE(form.LeftAlignB->isChecked());
    // Indents of 18, 9 and 36 points put the first marker at 26 and the left one at 38; the right
    // one depends on the ruler's width and is computed from the live widget.
    EXPECT_EQ(form.FirstInd->x(), RichRuler::FirstMarkerLeft({18, 9, 36}));
    EXPECT_EQ(form.LeftInd->x(), RichRuler::LeftMarkerLeft({18, 9, 36}));
    EXPECT_EQ(
        form.RightInd->x(), RichRuler::RightMarkerLeft({18, 9, 36}, form.Ruler->contentsRect().width()));
    // Following the selection changed nothing in the text.
    QTextCursor probe(edit.document());
    // Setting the buttons and boxes to match the selection must not run their commands, which
    // would have made this plain text bold.
    probe.setPosition(2);
    EXPECT_NE(probe.charFormat().fontWeight(), QFont::Bold);
    testsupport::SaveScreenshot(form, u"rich_edit/form"_qs);
}

TEST_F(RichEditForm, ToolbarActsOnTheSelection)
{
    Select(0, 2);
    form.UnderlineB->click(); // with bold and italic off: underline only
    QTextCursor probe(edit.document());
    probe.setPosition(1);
    EXPECT_TRUE(probe.charFormat().fontUnderline());
    EXPECT_NE(probe.charFormat().fontWeight(), QFont::Bold);
    // The selection is still the same two characters, so bold is added to the underline and does
    // not replace it.
    form.BoldB->click();
    probe.setPosition(1);
    EXPECT_EQ(probe.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(probe.charFormat().fontUnderline());

    form.FontSizeCB->setCurrentText(u"22"_qs);
    // Qt emits activated only when a user picks an entry, so the test emits it after setting the
    // text. The index is 0 whatever the size, and the size 22 has to come from the text.
    emit form.FontSizeCB->activated(0);
    probe.setPosition(1);
    EXPECT_DOUBLE_EQ(probe.charFormat().fontPointSize(), 22);
    // Position 4 reads the character before it, the fourth, which lies beyond the selection from 0
    // to 2.
    probe.setPosition(4);
    EXPECT_DOUBLE_EQ(probe.charFormat().fontPointSize(), 12) << "outside the selection";

    form.RightAlignB->click();
    // The mask drops vertical alignment flags, so only the horizontal part is compared.
    EXPECT_EQ(edit.document()->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(form.RightAlignB->isChecked());
    form.BlockAlignB->click();
    EXPECT_EQ(
        edit.document()->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);

    // Position 11 lies inside the second paragraph: a paragraph touched by the selection is taken
    // whole.
    Select(0, 11); // both paragraphs
    form.BulletsB->click();
    EXPECT_NE(edit.document()->begin().textList(), nullptr);
    // Both paragraphs have to share one list object; two lists of one item each would fail here.
    EXPECT_EQ(edit.document()->begin().textList(), edit.document()->lastBlock().textList());
    EXPECT_TRUE(form.BulletsB->isChecked());
    form.BulletsB->click();
    EXPECT_EQ(edit.document()->begin().textList(), nullptr);
    EXPECT_EQ(edit.document()->lastBlock().textList(), nullptr);

    // Removing the bullets has to be a single undo step, since one click brings the list back.
    form.UndoB->click();
    EXPECT_NE(edit.document()->begin().textList(), nullptr) << "undo takes the last step back";
}

TEST_F(RichEditForm, MarkersSetTheIndentsOnRelease)
{
    Select(0, 0);
    // Only the first marker moves, to 36 + 2 = 38 pixels for 27 points. The left marker still
    // stands at 0 points, so the relative left indent becomes 0 - 27 = -27.
    form.FirstInd->move(RichRuler::FirstMarkerLeft({27, 0, 0}), form.FirstInd->y());
    // Called directly with the marker already in place, instead of playing a mouse drag.
    form.MarkerReleased(form.FirstInd);
    EXPECT_EQ(ParaIndentsOf(edit.document()->begin().blockFormat()), (TParaIndents {27, -27, 0}))
        << "the left marker stays where it was: the other lines keep their place";
    // 27 + 9 = 36 points from the edge put the left marker at 48 + 2 = 50 pixels; taking off the
    // first indent gives 9 again.
    form.LeftInd->move(RichRuler::LeftMarkerLeft({27, 9, 0}), form.LeftInd->y());
    form.MarkerReleased(form.LeftInd);
    const int width = form.Ruler->contentsRect().width();
    form.RightInd->move(RichRuler::RightMarkerLeft({0, 0, 45}, width), form.RightInd->y());
    form.MarkerReleased(form.RightInd);
    EXPECT_EQ(ParaIndentsOf(edit.document()->begin().blockFormat()), (TParaIndents {27, 9, 45}));
    // The caret is in the first paragraph, so the second keeps the indents the setup gave it.
    EXPECT_EQ(ParaIndentsOf(edit.document()->lastBlock().blockFormat()), (TParaIndents {18, 9, 36}));
}

TEST_F(RichEditForm, RtfInAndOutAndEvents)
{
    int changed = 0;
    form.OnRichChanged = [&] { ++changed; };
    form.Append(u"尾"_qs);
    // Append continues the last paragraph and does not begin a new one.
    EXPECT_TRUE(form.Text().endsWith(u"第二段尾"_qs));
    // How many notices one change sends is left open; at least one is required.
    EXPECT_GT(changed, 0);

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    ASSERT_TRUE(form.SaveToStream(stream));
    EXPECT_TRUE(IsRtf(stream.data()));
    TFraRichEdit other;
    // Writing left the stream at its end, so it has to be rewound before it can be read.
    stream.seek(0);
    ASSERT_TRUE(other.LoadFromStream(stream));
    EXPECT_EQ(other.Text(), form.Text());
    EXPECT_EQ(FormatAt(*other.Edit()->document(), u"加粗"_qs).fontWeight(), QFont::Bold);

    // Save As always writes RTF under the ".rtf" extension.
    QTemporaryDir dir;
    ASSERT_TRUE(form.SaveFile(dir.filePath(u"正文.txt"_qs)));
    // The extension given is replaced: nothing may be left under the .txt name.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"正文.txt"_qs)));
    TFraRichEdit opened;
    ASSERT_TRUE(opened.OpenFile(dir.filePath(u"正文.rtf"_qs)));
    EXPECT_EQ(opened.Text(), form.Text());
    EXPECT_FALSE(opened.OpenFile(dir.filePath(u"none.rtf"_qs)));

    QBuffer plain;
    // Bytes without the RTF signature are taken as plain text, and they replace what the editor
    // held from the load before.
    plain.setData(QByteArray("只是文字"));
    plain.open(QIODevice::ReadOnly);
    ASSERT_TRUE(other.LoadFromStream(plain));
    EXPECT_EQ(other.Text(), u"只是文字"_qs);

    int clicks = 0;
    form.OnRichClick = [&] { ++clicks; };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    // Sent to the viewport, which is the widget that receives the mouse in a QTextEdit. sendEvent
    // handles the event before it returns, so events on the stack are fine.
    QCoreApplication::sendEvent(edit.viewport(), &press);
    QCoreApplication::sendEvent(edit.viewport(), &release);
    // The press and its release count as one click together, not two.
    EXPECT_EQ(clicks, 1);
}

// The toolbar's file commands: a damaged file keeps the text read before the damage and says
// so; a file that cannot be read or written leaves the editor as it was and says so.
TEST_F(RichEditForm, FileCommandsReportDamagedAndFailedFiles)
{
    QTemporaryDir dir;
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    ASSERT_TRUE(form.SaveToStream(whole));
    const QString cutName = dir.filePath(u"截断.rtf"_qs);
    {
        // The inner scope closes the file, so its bytes are on disk before the form opens it.
        QFile cut(cutName);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        const QByteArray data = whole.data();
        const qsizetype firstBreak = data.indexOf("\\par\n");
        // Without a match the index would be -1, and left(-1) returns all the data, so the file
        // would not be cut.
        ASSERT_GT(firstBreak, 0);
        cut.write(data.left(firstBreak)); // cut inside its groups, after the first paragraph
    }
    const auto answer = [](const QString& name) {
        // Holds the name by value because the answer is called later, long after the string passed
        // in is gone. Returning true stands for a confirmed file dialog.
        return [name](ui::TFileRequest&, QStringList& files) {
            files = {name};
            return true;
        };
    };
    ui::TScriptedDialogs script;
    // One answer for each click below, used in this order: the cut file, a file that does not
    // exist, and a target whose folder does not exist, so that saving must fail.
    script.FileAnswers = {answer(cutName), answer(dir.filePath(u"无此文件.rtf"_qs)),
        answer(dir.filePath(u"无此目录/正文.rtf"_qs))};

    form.OpenB->click();
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_TRUE(script.Messages[0].Text.contains(u"缺少"_qs)) << script.Messages[0].Text.toStdString();
    EXPECT_EQ(form.Text(), u"普通文字 加粗倾斜"_qs) << "the text before the damage stays";
    // The text of the damaged file is now the editor's content, and the failed open that follows
    // must leave exactly this.
    const QString kept = form.Text();

    form.OpenB->click();
    ASSERT_EQ(script.Messages.size(), 2u);
    EXPECT_TRUE(script.Messages[1].Text.startsWith(u"无法打开文件"_qs));
    EXPECT_EQ(form.Text(), kept);

    form.SaveB->click();
    ASSERT_EQ(script.Messages.size(), 3u);
    EXPECT_TRUE(script.Messages[2].Text.startsWith(u"无法保存文件"_qs));
    // Each command asked for a file once, and the last request was for saving, so the failure came
    // after the dialog and not in place of it.
    ASSERT_EQ(script.FileRequests.size(), 3u);
    EXPECT_TRUE(script.FileRequests[2].Save);
}

} // namespace
