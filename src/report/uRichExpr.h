// Expressions embedded in formatted text, replaced by their values where they stand with the
// formatting around them kept: the one algorithm the report engine prepares rich views with and
// the rich-text editor's preview shows them with.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QTextDocument;

// Evaluates one expression, given without its delimiters: its value as text, or nullopt when it
// fails (the evaluator records why).
using TRichExprEvaluator = std::function<std::optional<QString>(const QString& AExpr)>;

// True when a value is rich text: it starts with "{\rtf" or "{urtf" (also "{\urtf").
bool IsRichValue(const QString& AValue);

// Replaces every expression of `ADocument` between the delimiters of `AExprDelimiters` ("open,close",
// split at the first comma; "[,]" gives [ and ]) by its value, evaluated alone by `AEvaluate`.
// Delimiters nest, and delimiters inside '...' or "..." belong to the expression. A failing
// expression is replaced by its own text without the delimiters. A plain value takes the format
// of the opening delimiter, its line breaks (CR LF, CR or LF) starting new paragraphs; a rich value
// goes in with its own formatting and pictures. The search goes on after each inserted value, so
// a value is never evaluated again. An expression left open stays as it is, with everything
// after it. Nothing is replaced when either delimiter is empty. Answers how many expressions were
// replaced; 0 leaves the document untouched.
int ReplaceRichExpressions(
    QTextDocument& ADocument, const QString& AExprDelimiters, const TRichExprEvaluator& AEvaluate);
