// The program's general report functions (text lists, numbers, dates, money amounts) that
// every report and every document expression may call, and the date and line-list helpers
// they share with the report model.
#pragma once

#include "uScriptExpr.h"

#include <QString>
#include <QStringList>

class TRptFuncExt {
public:
    TRptFuncExt() = delete;

    // Registers the 22 general functions on `AScript`, in their fixed order, each by its
    // declaration text, in the category "扩展" with an empty description.
    static void Reg(TScriptContext& AScript);
};

// A date for printing: "YYYY年MM月DD日" for a text that reads as a date ("yyyy-mm-dd" or
// "yyyy/mm/dd"), the blank form "     年   月   日" for an empty text, and any other text unchanged.
QString FormatChineseDate(const QString& AText);

// The lines of a text broken at CR LF, CR or LF; a break at the very end adds no empty line,
// and an empty text has no line.
QStringList SplitLineList(QStringView AText);
// The lines each followed by CR LF; no line gives an empty text.
QString LineListText(const QStringList& ALines);
