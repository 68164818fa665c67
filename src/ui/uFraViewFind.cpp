// The find bar: the seven match types, the numeric and text similarity, regular expressions
// (the program's PCRE2 wrapper, with its match limits), and the search history file.
#include "uFraViewFind.h"

#include "uNumberText.h"
#include "uTextFile.h"
#include "uTextSimilarity.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Decides whether one cell text satisfies the search set up in the controls, and keeps the
// drop-down of earlier values in step with a text file. IsMatched reads the controls afresh for
// every cell and picks the test by the mode's index. The contains and pattern modes go through
// helpers that keep their last prepared matcher, so a sweep over many cells prepares it once. The
// similarity mode goes to FindSimilarity, which needs both texts to read as numbers before it
// compares by distance.
bool ReadsAsNumber(const QString& text, double& value)
{
    const QString trimmed = text.trimmed();
    value = 0;
    return trimmed.isEmpty() || platform::TryTextToFloat(trimmed, value);
}

} // namespace

// Cell "90" against value "100" gives 100 - 10 * 100 / 100 = 90, while cell "250" gives -50,
// clamped to 0. A zero on either side takes the plain difference instead: as a divisor it would
// fail, and as the cell it would score 0 against any value. So a blank cell against "5" scores 95.
double FindSimilarity(const QString& ACellText, const QString& AValue, bool AIgnoreCase)
{
    double c = 0;
    double v = 0;
    if (!ReadsAsNumber(ACellText, c) || !ReadsAsNumber(AValue, v))
        return platform::Sim(ACellText, AValue, AIgnoreCase);
    double similarity;
    if (v == 0)
        similarity = 100 - std::fabs(c);
    else if (c == 0)
        similarity = 100 - std::fabs(v);
    else
        similarity = 100 - std::fabs(v - c) * 100 / std::fabs(v);
    return std::clamp(similarity, 0.0, 100.0);
}

TFraViewFind::TFraViewFind(QWidget* parent)
    : QWidget(parent)
    , Label2(new QLabel(QStringLiteral("查找内容:"), this))
    , cmbValue(new QComboBox(this))
    , Label1(new QLabel(QStringLiteral("查找模式:"), this))
    , cmbFindType(new QComboBox(this))
    , edSimilarity(new QSpinBox(this))
    , ckbOnlyCurrCol(new QCheckBox(QStringLiteral("只查当前列"), this))
    , ckbToUp(new QCheckBox(QStringLiteral("向上查找"), this))
    , ckbCase(new QCheckBox(QStringLiteral("区分大小写"), this))
{
    setObjectName(QStringLiteral("FraViewFind"));
    resize(352, 142);
    Label2->move(27, 17);
    cmbValue->setEditable(true);
    cmbValue->setInsertPolicy(QComboBox::NoInsert);
    cmbValue->setGeometry(84, 14, 224, 22);
    Label1->move(27, 59);
    // The order of the items must follow TFindType, because the current index is compared with its
    // values directly.
    cmbFindType->addItems({QStringLiteral("包含"), QStringLiteral("不包含"), QStringLiteral("匹配单元格头部"),
        QStringLiteral("匹配单元格尾部"), QStringLiteral("匹配整个单元格"), QStringLiteral("匹配相似度"),
        QStringLiteral("匹配正则表达式")});
    cmbFindType->setGeometry(84, 55, 144, 22);
    edSimilarity->setGeometry(230, 54, 48, 22);
    edSimilarity->setRange(1, 100);
    edSimilarity->setSingleStep(10);
    edSimilarity->setValue(80);
    // Hidden by hand, since the change handler is connected only below and does not run for the
    // initial index.
    edSimilarity->hide();
    ckbOnlyCurrCol->move(28, 95);
    ckbToUp->move(137, 95);
    ckbCase->move(230, 95);
    connect(cmbFindType, &QComboBox::currentIndexChanged, this, [this] { cmbFindTypeChange(); });
}

TFraViewFind::~TFraViewFind() = default;

void TFraViewFind::cmbFindTypeChange()
{
    edSimilarity->setVisible(cmbFindType->currentIndex() == ftSimilar);
    ckbCase->setEnabled(cmbFindType->currentIndex() != ftRegExpr);
}

bool TFraViewFind::RegexMatches(const QString& AValue, bool ACase, const QString& AText)
{
    // Caseless is the opposite of ACase, so the two being equal means the kept pattern was
    // compiled for the other case setting.
    if (!FRegex || FRegex->Pattern() != AValue || FRegex->Caseless() == ACase)
        FRegex = std::make_unique<TRegExpr>(AValue, !ACase);
    return FRegex->Contains(AText);
}

bool TFraViewFind::Contains(const QString& AValue, bool ACase, const QString& AText)
{
    if (!FFinder || FFinderValue != AValue || FFinderCase != ACase) {
        FFinder = std::make_unique<grid::TCellTextFinder>(
            AValue, ACase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        FFinderValue = AValue;
        FFinderCase = ACase;
    }
    return FFinder->Contains(AText);
}

bool TFraViewFind::IsMatched(const QString& ACellText)
{
    const QString value = cmbValue->currentText();
    const bool caseOn = ckbCase->isChecked();
    const Qt::CaseSensitivity cs = caseOn ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (cmbFindType->currentIndex()) {
    case ftContains:
        // An empty value looks for empty cells here, and for non-empty ones in the opposite mode
        // below.
        return value.isEmpty() ? ACellText.isEmpty() : Contains(value, caseOn, ACellText);
    case ftNotContains:
        return value.isEmpty() ? !ACellText.isEmpty() : !Contains(value, caseOn, ACellText);
    case ftHead:
        return ACellText.startsWith(value, cs);
    case ftTail:
        return ACellText.endsWith(value, cs);
    case ftWhole:
        if (caseOn)
            return ACellText == value;
        // Equal lengths also keep the indexing of both strings in range below.
        if (ACellText.size() != value.size())
            return false;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t a = ACellText[i].unicode();
            const char16_t b = value[i].unicode();
            // Folds only A to Z, so "Ab" equals "aB" but accented letters must match exactly.
            const auto lower = [](char16_t ch) { return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch; };
            if (lower(a) != lower(b))
                return false;
        }
        return true;
    case ftSimilar:
        // The threshold is inclusive: at 80, a similarity of 80 matches and 79.5 does not.
        return FindSimilarity(ACellText, value, !caseOn) >= edSimilarity->value();
    case ftRegExpr:
        // Case is not offered for patterns: they say it themselves ("(?i)").
        return !value.isEmpty() && RegexMatches(value, true, ACellText);
    default:
        return false;
    }
}

void TFraViewFind::TryLoadSearchValuesFromFile(const QString& AFileName)
{
    if (!QFileInfo::exists(AFileName))
        return;
    QStringList values;
    try {
        values = SplitTextLines(ReadTextFile(AFileName, nullptr, kMaxSearchFileBytes));
    } catch (const std::exception&) {
        values.clear();
    }
    // Cut from the end, where the oldest values are, because saving puts the newest first.
    while (values.size() > kMaxSearchValues)
        values.removeLast();
    // Clearing the box also clears its edit line, so what the user has typed is put back
    // afterwards.
    const QString text = cmbValue->currentText();
    cmbValue->clear();
    cmbValue->addItems(values);
    cmbValue->setCurrentText(text);
}

void TFraViewFind::SaveSearchValuesToFile(const QString& AFileName)
{
    const QString text = cmbValue->currentText();
    if (text.isEmpty())
        return;
    const int at = cmbValue->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at == 0)
        return;
    // Removing the old entry first keeps the list free of a duplicate: a, b, c with b searched
    // becomes b, a, c.
    if (at > 0)
        cmbValue->removeItem(at);
    cmbValue->insertItem(0, text);
    while (cmbValue->count() > kMaxSearchValues)
        cmbValue->removeItem(cmbValue->count() - 1);
    cmbValue->setCurrentText(text);
    QStringList values;
    for (int i = 0; i < cmbValue->count(); ++i)
        values << cmbValue->itemText(i);
    WriteTextLines(AFileName, values);
}

} // namespace ui
