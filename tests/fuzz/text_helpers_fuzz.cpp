// Hostile text through the delimited-list, number-in-text and similarity helpers: none may
// crash, hang or break its stated invariants.
#include "uException.h"
#include "uListHelpers.h"
#include "uSCommDef_Text.h"
#include "uTextSimilarity.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The first byte steers the helpers and the rest is their text, so an input needs two bytes. Apart
// from the caught Exception of the unit splitter, a failed check aborts, which the fuzzer sees as
// a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // A first byte divisible by four selects the null character as delimiter, any other value
    // stands for itself: 59 gives ';', 44 gives the null character.
    const QChar delimiter = QChar(char16_t(data[0] % 4 == 0 ? 0 : data[0]));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype half = text.size() / 2;
    const QString a = text.left(half);
    const QString b = text.mid(half);

    QStringList items;
    TStrArrayUtils::Fill(items, text, delimiter);
    for (const QString& item : items) {
        if (item.isEmpty())
            std::abort();
    }
    TStrArrayUtils::AddItem(text, a, delimiter);
    TStrArrayUtils::ReJoin(text, delimiter, u'|');

    const double ab = platform::Sim(a, b, data[0] & 1);
    // The score must not depend on argument order and must stay within 0 to 100. That 100 means
    // equal texts, and only those, is demanded only when the flag bit is clear.
    if (ab != platform::Sim(b, a, data[0] & 1) || ab < 0 || ab > 100
        || ((ab == 100) != (a == b) && !(data[0] & 1)))
        std::abort();
    CompareBySimilarity(a, b, text, data[0] & 2);

    ExtractPercentValues(text, data[0] & 1);
    double lo = 0, hi = 0;
    GetPercentRange(text, lo, hi);
    GetNextSerialText(text, {}, data[0] % 12, 1);
    QString unit = text;
    int amount = 0;
    try {
        SplitUnitAmount(unit, amount, true);
    } catch (const Exception&) {
    }
    qsizetype pos = data[0];
    NextSortFieldName(text, pos);
    GetDelimitedItem(text, delimiter, data[0]);

    // Nine bytes are the steering byte plus the eight of a qint64; memcpy is used because data + 1
    // need not be aligned.
    if (size >= 9) {
        qint64 raw;
        std::memcpy(&raw, data + 1, sizeof raw);
        if (CurrencyToChineseCapital(TCurrencyValue {raw}).isEmpty())
            std::abort();
    }
    return 0;
}
