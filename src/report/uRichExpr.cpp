// Expressions in formatted text: search the plain text for the opening delimiter, take the nested
// expression, evaluate it, and replace it in the document through a cursor, in one pass.
#include "uRichExpr.h"

#include "uRtfReader.h"
#include "uScriptExpr.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

bool IsRichValue(const QString& AValue)
{
    return AValue.startsWith(u"{\\rtf") || AValue.startsWith(u"{urtf") || AValue.startsWith(u"{\\urtf");
}

namespace {

// The value as the RTF reader takes it ("{urtf" and "{\urtf" are read as "{\rtf").
QString AsRtf(const QString& AValue)
{
    if (AValue.startsWith(u"{urtf"))
        return QStringLiteral("{\\rtf") + AValue.mid(5);
    if (AValue.startsWith(u"{\\urtf"))
        return QStringLiteral("{\\rtf") + AValue.mid(6);
    return AValue;
}

// Inserts a rich value over the cursor's selection; its pictures are resources of their own
// document and move into the target with the fragment.
void InsertRichValue(QTextDocument& ATarget, QTextCursor& ACursor, const QString& AValue)
{
    QTextDocument rich;
    ReadRtf(QStringView(AsRtf(AValue)), rich);
    for (QTextBlock block = rich.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat format = it.fragment().charFormat(); format.isImageFormat()) {
                const QUrl name(format.toImageFormat().name());
                ATarget.addResource(
                    QTextDocument::ImageResource, name, rich.resource(QTextDocument::ImageResource, name));
            }
    ACursor.insertFragment(QTextDocumentFragment(&rich));
}

// Closes the cursor's edit block however the replacement ends (an evaluator may throw), so the
// document lays itself out again.
class TEditBlock {
public:
    explicit TEditBlock(QTextCursor& ACursor)
        : FCursor(ACursor)
    {
        FCursor.beginEditBlock();
    }
    ~TEditBlock() { FCursor.endEditBlock(); }
    TEditBlock(const TEditBlock&) = delete;
    TEditBlock& operator=(const TEditBlock&) = delete;

private:
    QTextCursor& FCursor;
};

} // namespace

int ReplaceRichExpressions(
    QTextDocument& ADocument, const QString& AExprDelimiters, const TRichExprEvaluator& AEvaluate)
{
    const qsizetype comma = AExprDelimiters.indexOf(u',');
    const QString open = comma < 0 ? AExprDelimiters : AExprDelimiters.left(comma);
    const QString close = comma < 0 ? QString() : AExprDelimiters.mid(comma + 1);
    if (open.isEmpty() || close.isEmpty())
        return 0;
    // The search runs over the plain text as it was: document positions count a paragraph break
    // as one character, as the plain text does, and each replacement only shifts what follows it
    // by a known amount. Inserted values are never searched, and the text is read once.
    const QString text = ADocument.toPlainText();
    QTextCursor cursor(&ADocument);
    const TEditBlock block(cursor);
    int replaced = 0;
    qsizetype shift = 0; // document position minus plain-text position past the last replacement
    for (qsizetype from = 0;;) {
        const qsizetype start = text.indexOf(open, from);
        QString expr;
        qsizetype end = 0;
        if (start < 0 || !ExtractBracketed(text, start, open, close, expr, end))
            break;
        QString value = AEvaluate(expr).value_or(expr);
        cursor.setPosition(int(start + shift + 1));
        const QTextCharFormat format = cursor.charFormat(); // of the opening delimiter
        cursor.setPosition(int(start + shift));
        cursor.setPosition(int(end + 1 + shift), QTextCursor::KeepAnchor);
        if (IsRichValue(value))
            InsertRichValue(ADocument, cursor, value);
        else {
            value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            value.replace(u'\r', u'\n');
            cursor.insertText(value, format);
        }
        ++replaced;
        from = end + 1;
        shift = cursor.position() - from;
    }
    return replaced;
}
