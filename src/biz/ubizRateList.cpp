// Rate lists of fee templates and the fee-table template lookups of the system library.
#include "ubizRateList.h"

#include "uCommaText.h"
#include "uFloatRound.h"
#include "uNumberText.h"
#include "uSSDataSet.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace {

// The text of a field of a row; empty for no row or a row without the field.
QString FieldText(TSBaseRowItem* row, const QString& fieldName)
{
    TSRowField* field = row ? row->ClassDef()->GetFieldByName(fieldName) : nullptr;
    return field ? row->GetPropAsString(field) : QString();
}

// The field chosen by a selector of three values (a charging mode or a unit-price kind): the name
// at the selector's ordinal, the one at `otherwise` for any other value. An empty name chooses none.
QString FieldBySelector(
    TSBaseRowItem* row, int selector, const std::array<QString, 3>& fieldNames, int otherwise)
{
    // A selector outside 0 to 2 is replaced before indexing, so `otherwise` must itself be 0 to 2.
    // Selector 7 with otherwise 2 takes the third name.
    const QString& name = fieldNames[size_t(selector >= 0 && selector <= 2 ? selector : otherwise)];
    return name.isEmpty() ? QString() : FieldText(row, name);
}

// The exact text is compared, not the key: "F2" is rounded and "f2" is not, though both have key
// 2. An empty code is rounded as well.
bool IsRoundedRate(QStringView code)
{
    static constexpr QStringView rounded[] = {u"F2", u"F3", u"F4", u"F5", u"F8", u"F9", u"F10", u""};
    return std::find(std::begin(rounded), std::end(rounded), code) != std::end(rounded);
}

} // namespace

// Drops the first character, whatever it is, and reads the rest as a number: "F12" gives 12. An
// empty code, one without a number and one beyond the range of int all give 0 and so share one
// entry. Reading 64 bits first lets the range be tested before narrowing.
int TRateList::KeyOf(QStringView code)
{
    qint64 key = 0;
    if (!platform::TryTextToInt64(code.mid(1), key) || key < std::numeric_limits<int>::min()
        || key > std::numeric_limits<int>::max())
        return 0;
    return int(key);
}

double TRateList::GetValueDef(const QString& code, double def) const
{
    return FItems.ValueOf(KeyOf(code), def);
}

void TRateList::Add(const QString& code, double value)
{
    AddRate(code, value);
}

void TRateList::AddRate(QStringView code, double value)
{
    if (IsRoundedRate(code))
        value = FloatRound(2, value);
    const int key = KeyOf(code);
    const int index = FItems.IndexOf(key);
    // An existing key is overwritten, so a key is entered once and the last value added wins.
    if (index >= 0)
        FItems.SetValues(index, value);
    else
        FItems.Add(key, value);
}

// Changes a listed rate only; an unknown code is ignored. The value is stored as given, without
// the rounding of AddRate.
void TRateList::SetValue(const QString& code, double value)
{
    const int index = IndexOf(code);
    if (index >= 0)
        FItems.SetValues(index, value);
}

void TRateList::Load(const QString& commaText)
{
    // The first value of a code wins, also over later text and against rates already in the list.
    // "F2=5,F3=x,F2=7,abc" gives F2 the value 5 and F3 the value 0, and skips the second F2 and
    // the element without "=".
    for (const QString& element : CommaItems(commaText, true)) {
        const qsizetype equals = element.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringView code = QStringView(element).left(equals);
        if (FItems.IndexOf(KeyOf(code)) >= 0)
            continue;
        double value = 0;
        if (!platform::TryTextToFloat(QStringView(element).mid(equals + 1), value))
            value = 0;
        AddRate(code, value);
    }
}

void TRateList::Load(const std::vector<std::pair<QString, double>>& rates)
{
    // Here a later pair replaces an earlier one, because Add overwrites where the text loader
    // skips.
    for (const auto& [code, value] : rates)
        Add(code, value);
}

void TRateList::Load(TSBaseRowItem* templateRow)
{
    // The list is not cleared first, so rates already present win over those of the template.
    if (templateRow)
        Load(FieldText(templateRow, QStringLiteral("FlList")));
}

void TRateList::SetValues(const QString& commaText)
{
    // Without clearing, Load would keep the old value of each code that is already listed.
    Clear();
    Load(commaText);
}

// Goes through the codes of this list only; those found in `other` alone are not added. With 2=5
// and 3=1 here and 2=6 there, the answer is 1, or 2 with nullAsZero, which also sets 3 to 0.
int TRateList::UpdateFrom(const TRateList& other, bool nullAsZero)
{
    int changed = 0;
    for (int i = 0; i < FItems.Count(); ++i) {
        const int otherIndex = other.FItems.IndexOf(FItems.Keys(i));
        if (otherIndex < 0 && !nullAsZero)
            continue;
        const double value = otherIndex >= 0 ? other.FItems.Values(otherIndex) : 0.0;
        if (value != FItems.Values(i)) {
            FItems.SetValues(i, value);
            ++changed;
        }
    }
    return changed;
}

// Writes the form that Load reads, in list order. The prefix is always FPrefix, since the first
// character of a code is not kept in its key.
QString TRateList::ValueList() const
{
    // An element holds the prefix, digits, "-", "=", "." and "E" only: the strict comma writer
    // would write each as it is, so the elements are joined in place.
    QString text;
    text.reserve(FItems.Count() * 12);
    QString number;
    for (int i = 0; i < FItems.Count(); ++i) {
        if (i > 0)
            text += u',';
        text += FPrefix;
        // The longest int, "-2147483648", takes 11 characters, so the conversion fits and its
        // error code needs no test.
        char key[12];
        const auto written = std::to_chars(std::begin(key), std::end(key), FItems.Keys(i));
        text += QLatin1StringView(key, written.ptr - key);
        text += u'=';
        platform::ReadFloatText(number, FItems.Values(i));
        text += number;
    }
    return text;
}

QString TSysDataUtils::GetFbOrZhdjFyb(TSBaseRowItem* row, TJfMsKind mode)
{
    // The names stand in the order of the selector's ordinals, here and in the lookups below, so
    // renumbering the enum would change the field that is read. Ordinal 0 has no field and gives
    // an empty text.
    return FieldBySelector(
        row, int(mode), {QString(), QStringLiteral("FbFyb"), QStringLiteral("ZhdjFyb")}, 2);
}

QString TSysDataUtils::GetZtGcFyb(TSBaseRowItem* row)
{
    return FieldText(row, QStringLiteral("ZtGcFyb"));
}

QString TSysDataUtils::GetDwGcFyb(TSBaseRowItem* row, TJfMsKind mode)
{
    // Unlike in GetFbOrZhdjFyb, ordinal 0 has a field of its own; a value outside the three reads
    // ZhdjZFyb.
    return FieldBySelector(row, int(mode),
        {QStringLiteral("DwGcFyb"), QStringLiteral("FbjfZFyb"), QStringLiteral("ZhdjZFyb")}, 2);
}

QString TSysDataUtils::GetDxGcFyb(TSBaseRowItem* row)
{
    return FieldText(row, QStringLiteral("DxGcFyb"));
}

QString TSysDataUtils::GetQfyDxGcFyb(TSBaseRowItem* row, TZhDjKind kind)
{
    // For the unit-price kinds the fallback is position 0, so an unexpected kind reads the same
    // field as GetDxGcFyb.
    return FieldBySelector(row, int(kind),
        {QStringLiteral("DxGcFyb"), QStringLiteral("QfyDxGcFyb"), QStringLiteral("QfyNoSjDxGcFyb")}, 0);
}

QString TSysDataUtils::GetQfyDjZFyb(TSBaseRowItem* row, TZhDjKind kind)
{
    return FieldBySelector(row, int(kind),
        {QStringLiteral("ZhdjZFyb"), QStringLiteral("QfyDjZFyb"), QStringLiteral("QfyNoSjDjZFyb")}, 0);
}

QString TSysDataUtils::GetQfyDjFyb(TSBaseRowItem* row, TZhDjKind kind)
{
    // Kind 0 and unexpected kinds read ZhdjFyb, the field GetFbOrZhdjFyb takes for mode 2.
    return FieldBySelector(row, int(kind),
        {QStringLiteral("ZhdjFyb"), QStringLiteral("QfyDjFyb"), QStringLiteral("QfyNoSjDjFyb")}, 0);
}

QString TSysDataUtils::GetQfyZtGcFyb(TSBaseRowItem* row, TZhDjKind kind)
{
    // Kind 0 and unexpected kinds give the same text as GetZtGcFyb.
    return FieldBySelector(row, int(kind),
        {QStringLiteral("ZtGcFyb"), QStringLiteral("QfyZtGcFyb"), QStringLiteral("QfyNoSjZtGcFyb")}, 0);
}
