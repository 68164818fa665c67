// The rich-text expression replacement: search the plain text for the opening delimiter, take
// the nested expression, evaluate it, and replace it in the document through a cursor.
#include "uRichParser.h"

#include "uExprParserIntf.h"
#include "uRtfReader.h"
#include "uScriptExpr.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

TRichParser::TRichParser(IStrExprParser* AParser)
    : FParser(AParser)
{
}

bool IsRichValue(const QString& AValue)
{
    return AValue.startsWith(u"{\\rtf") || AValue.startsWith(u"{urtf") || AValue.startsWith(u"{\\urtf");
}

namespace {

// The value as the RTF reader takes it ("{urtf" and "{\urtf" are read as "{\rtf").
QString AsRtf(const QString& AValue)
{
    if (AValue.startsWith(u"{urtf"))
        return u"{\\rtf"_qs + AValue.mid(5);
    if (AValue.startsWith(u"{\\urtf"))
        return u"{\\rtf"_qs + AValue.mid(6);
    return AValue;
}

} // namespace

void TRichParser::Parse(QTextDocument& AMemo, QStringList* /*AUsdedVarNames*/, QString& AErrMsg,
    IVarValueDict* AVarValueDict, const QString& AExprDelimiters)
{
    const qsizetype comma = AExprDelimiters.indexOf(u',');
    const QString open = comma < 0 ? AExprDelimiters : AExprDelimiters.left(comma);
    const QString close = comma < 0 ? QString() : AExprDelimiters.mid(comma + 1);
    if (open.isEmpty() || close.isEmpty())
        return;
    QTextCursor cursor(&AMemo);
    cursor.beginEditBlock();
    // Document positions count a paragraph break as one character, as the plain text does.
    qsizetype from = 0;
    for (;;) {
        const QString text = AMemo.toPlainText();
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            break;
        QString expr;
        qsizetype end = 0;
        if (!ExtractBracketed(text, start, open, close, expr, end))
            break; // not closed: the rest stays as it is
        QString value;
        QString error;
        if (!FParser || !FParser->ParseAsStr(expr, nullptr, value, error, AVarValueDict, QString())) {
            value = expr;
            if (!error.isEmpty())
                AErrMsg = error;
        }
        cursor.setPosition(int(start + 1));
        const QTextCharFormat format = cursor.charFormat(); // of the opening delimiter
        cursor.setPosition(int(start));
        cursor.setPosition(int(end + 1), QTextCursor::KeepAnchor);
        if (IsRichValue(value)) {
            QTextDocument rich;
            ReadRtf(QStringView(AsRtf(value)), rich);
            // Pictures are resources of their document: they move with the fragment.
            for (QTextBlock block = rich.begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat()) {
                        const QUrl name(f.toImageFormat().name());
                        AMemo.addResource(QTextDocument::ImageResource, name,
                            rich.resource(QTextDocument::ImageResource, name));
                    }
            cursor.insertFragment(QTextDocumentFragment(&rich));
        } else
            cursor.insertText(value, format);
        from = cursor.position();
    }
    cursor.endEditBlock();
}
