// The font substitution table and its installation; see uFonts.h.
#include "uFonts.h"

#include "uDiagnostics.h"

#include <QFont>
#include <QFontDatabase>
#include <QSet>

namespace platform::gui {

namespace {

const QString kMicroHei = QStringLiteral("WenQuanYi Micro Hei");
const QString kUMing = QStringLiteral("AR PL UMing CN");
const QString kDejaVu = QStringLiteral("DejaVu Sans");
const QString kNotoSans = QStringLiteral("Noto Sans CJK SC");
const QString kNotoSerif = QStringLiteral("Noto Serif CJK SC");

// The installed families are read once: asking for each family on its own runs fontconfig's
// substitution every time, which took a good part of the program's start and of every report
// font resolved. A family with several foundries is listed as "Family [Foundry]".
bool isInstalled(const QString& family)
{
    static const QSet<QString> installed = [] {
        QSet<QString> names;
        for (const QString& listed : QFontDatabase::families()) {
            const qsizetype foundry = listed.indexOf(QStringLiteral(" ["));
            names.insert(listed.left(foundry).toCaseFolded());
        }
        return names;
    }();
    return installed.contains(family.toCaseFolded());
}

// The installed families of an entry, in order: its own first, then its fallbacks.
QStringList installedFamilies(const TFontSubstitution& entry)
{
    QStringList out;
    for (const QString& family : entry.Families + entry.Fallbacks) {
        if (isInstalled(family))
            out.append(family);
    }
    return out;
}

const TFontSubstitution* findEntry(const QString& face)
{
    for (const TFontSubstitution& entry : FontSubstitutionTable()) {
        if (entry.Face.compare(face, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

} // namespace

const QList<TFontSubstitution>& FontSubstitutionTable()
{
    static const QList<TFontSubstitution> table = {
        {QStringLiteral("微软雅黑"), {kMicroHei}, {kNotoSans}},
        {QStringLiteral("黑体"), {kMicroHei}, {kNotoSans}},
        {QStringLiteral("宋体"), {kUMing}, {kNotoSerif}},
        {QStringLiteral("仿宋"), {kUMing}, {kNotoSerif}},
        {QStringLiteral("楷体"), {kUMing}, {kNotoSerif}},
        {QStringLiteral("Tahoma"), {kDejaVu}, {kMicroHei, kNotoSans}},
        {QStringLiteral("Arial"), {kDejaVu}, {kMicroHei, kNotoSans}},
    };
    return table;
}

void InstallFontSubstitutions(const QList<TFontSubstitution>& table)
{
    static QSet<QString> reported;
    for (const TFontSubstitution& entry : table) {
        const QStringList installed = installedFamilies(entry);
        for (const QString& family : entry.Families) {
            if (isInstalled(family) || reported.contains(family))
                continue;
            reported.insert(family);
            reportWarning(QStringLiteral("字体“%1”未安装，“%2”改用“%3”。")
                              .arg(family, entry.Face, installed.value(0, QStringLiteral("系统字体"))));
        }
        QFont::removeSubstitutions(entry.Face);
        QFont::insertSubstitutions(entry.Face, installed);
    }
}

QString ResolveFontFamily(const QString& face)
{
    const TFontSubstitution* entry = findEntry(face);
    if (!entry)
        return face;
    return installedFamilies(*entry).value(0, face);
}

} // namespace platform::gui
