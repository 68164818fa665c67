// The font faces the system names ("微软雅黑", "宋体", "Tahoma"...) and the installed families
// that stand for them: one table, installed at program start (and by the widget test main).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::gui {

struct TFontSubstitution {
    QString Face; // as the system names it
    QStringList Families; // installed families that stand for it, best first
    QStringList Fallbacks; // only for glyphs the families above lack
};

// The table: "微软雅黑", "黑体" → WenQuanYi Micro Hei; "宋体", "仿宋", "楷体" → AR PL UMing CN;
// "Tahoma", "Arial" → DejaVu Sans (Chinese glyphs from WenQuanYi Micro Hei). Noto CJK only
// fills glyphs the others lack.
const QList<TFontSubstitution>& FontSubstitutionTable();

// Makes every face of the table resolve to its first installed family (QFont substitutions).
// A family of the table that is not installed is reported once per process through the
// diagnostics sink, and the next installed one is used. Needs a QGuiApplication. Tests may
// install a table of their own.
void InstallFontSubstitutions(const QList<TFontSubstitution>& table = FontSubstitutionTable());

// The installed family a face resolves to once the table is installed: the first installed
// family of its entry (a fallback when none is), or the face itself when it has no entry.
QString ResolveFontFamily(const QString& face);

} // namespace platform::gui
