/*
 * Fills a resource record from pairs of a name and a loosely typed value. UpdatePropery looks the
 * name up in one shared table of setters; the entry it finds converts the variant to text, a
 * number or an integer and hands the result to the record's own setter. Conversion has no error
 * path: a value that cannot be read becomes 0 or an empty text, and only an unknown name is
 * reported to the caller.
 */
#include "uGljKeyInfo.h"

#include "uNumberText.h"

#include <QHash>
#include <cmath>
#include <functional>

namespace {

// A variant as a number: numbers as they are, texts read as numbers; anything else 0.
double KeyVariantToFloat(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    switch (value.typeId()) {
    case QMetaType::QString: {
        double result = 0;
        // A parse that succeeds with an infinity or NaN counts as failed, so the numeric setters
        // receive finite values only.
        return platform::TryTextToFloat(value.toString().trimmed(), result) && std::isfinite(result) ? result
                                                                                                     : 0;
    }
    case QMetaType::QByteArray:
        // The bytes re-enter as a QString and so get the same trimming and parsing as a text.
        return KeyVariantToFloat(QString::fromUtf8(value.toByteArray()));
    default: {
        bool ok = false;
        const double result = value.toDouble(&ok);
        return ok && std::isfinite(result) ? result : 0;
    }
    }
}

// A variant as an integer: integers as they are, numbers rounded, texts of integers read; 0.
int KeyVariantToInt(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    bool ok = false;
    if (value.typeId() == QMetaType::QString) {
        // Only integer text is read here: "12" gives 12 but "12.0" gives 0, although a Double of
        // 12.0 gives 12 below.
        const int result = value.toString().trimmed().toInt(&ok);
        return ok ? result : 0;
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // The bound keeps the cast inside the range of int; anything at or beyond it, like NaN,
        // gives 0. In the default rounding mode nearbyint takes halves to the even neighbour: 2.5
        // gives 2 and 3.5 gives 4.
        return std::isfinite(d) && std::fabs(d) < 2147483647.0 ? int(std::nearbyint(d)) : 0;
    }
    // Reading through 64 bits lets a value too large for int be noticed and turned into 0 instead
    // of wrapping.
    const qlonglong result = value.toLongLong(&ok);
    return ok && result >= INT_MIN && result <= INT_MAX ? int(result) : 0;
}

QString KeyVariantToText(const QVariant& value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

using TKeySetter = std::function<void(IGljKeyInfo&, const QVariant&)>;

const QHash<QString, TKeySetter>& KeySetters()
{
    static const QHash<QString, TKeySetter> setters = [] {
        QHash<QString, TKeySetter> s;
        // These two adapters turn a pointer to a setter into a table entry. The pointer is
        // captured by value, so the entry stays valid after this builder has returned.
        auto text = [](void (IGljKeyInfo::*set)(const QString&)) {
            return [set](IGljKeyInfo& k, const QVariant& v) { (k.*set)(KeyVariantToText(v)); };
        };
        auto num = [](void (IGljKeyInfo::*set)(double)) {
            return [set](IGljKeyInfo& k, const QVariant& v) { (k.*set)(KeyVariantToFloat(v)); };
        };
        s.insert(QStringLiteral("OrigBh"), text(&IGljKeyInfo::SetOrigBh));
        s.insert(QStringLiteral("Mc"), text(&IGljKeyInfo::SetMc));
        s.insert(QStringLiteral("Gg"), text(&IGljKeyInfo::SetGg));
        s.insert(QStringLiteral("Dw"), text(&IGljKeyInfo::SetDw));
        s.insert(QStringLiteral("Bj"), text(&IGljKeyInfo::SetBj));
        s.insert(QStringLiteral("GsLbGuid"), text(&IGljKeyInfo::SetGsLbGuid));
        s.insert(QStringLiteral("Mark"), [](IGljKeyInfo& k, const QVariant& v) {
            k.SetMark(TGljMarks::FromBits(uint32_t(KeyVariantToInt(v))));
        });
        // Kinds are narrowed to 8 bits and not checked against the enumerators, so callers must
        // pass a valid value from 0 to 255.
        s.insert(QStringLiteral("Kind"),
            [](IGljKeyInfo& k, const QVariant& v) { k.SetKind(TDeGljKind(uint8_t(KeyVariantToInt(v)))); });
        s.insert(QStringLiteral("Fdl"), num(&IGljKeyInfo::SetFdl));
        s.insert(QStringLiteral("SrDj"), num(&IGljKeyInfo::SetSrDj));
        s.insert(QStringLiteral("TxZlXs"), num(&IGljKeyInfo::SetTxZlXs));
        s.insert(QStringLiteral("ZzClKind"),
            [](IGljKeyInfo& k, const QVariant& v) { k.SetZzClKind(TZzClKind(uint8_t(KeyVariantToInt(v)))); });
        s.insert(QStringLiteral("SbKind"),
            [](IGljKeyInfo& k, const QVariant& v) { k.SetSbKind(TSbKind(uint8_t(KeyVariantToInt(v)))); });
        s.insert(QStringLiteral("Jj"), num(&IGljKeyInfo::SetJj));
        s.insert(QStringLiteral("Zsl"), num(&IGljKeyInfo::SetZsl));
        s.insert(QStringLiteral("FbCgFs"),
            [](IGljKeyInfo& k, const QVariant& v) { k.SetFbCgFs(TFbCgFs(uint8_t(KeyVariantToInt(v)))); });
        s.insert(QStringLiteral("FbCgr"),
            [](IGljKeyInfo& k, const QVariant& v) { k.SetFbCgr(TFbCgr(uint8_t(KeyVariantToInt(v)))); });
        s.insert(QStringLiteral("SrZbj"), num(&IGljKeyInfo::SetSrZbj));
        s.insert(QStringLiteral("SrJsj"), num(&IGljKeyInfo::SetSrJsj));
        s.insert(QStringLiteral("Ss_SrJsj"), num(&IGljKeyInfo::SetSsSrJsj));
        s.insert(QStringLiteral("FxXs"), num(&IGljKeyInfo::SetFxXs));
        s.insert(QStringLiteral("ZbBh"), text(&IGljKeyInfo::SetZbBh));
        s.insert(QStringLiteral("ZbClKind"),
            [](IGljKeyInfo& k, const QVariant& v) { k.SetZbClKind(TZbClKind(uint8_t(KeyVariantToInt(v)))); });
        s.insert(QStringLiteral("SsZsl"), num(&IGljKeyInfo::SetJsSsZsl));
        s.insert(QStringLiteral("JsZsl"), num(&IGljKeyInfo::SetJsSdZsl));
        return s;
    }();
    return setters;
}

} // namespace

bool TGljKeyInfo::UpdatePropery(const QString& name, const QVariant& value)
{
    // "Bj" and "GsLbGuid" take the given value like every other text name.
    const auto& setters = KeySetters();
    const auto it = setters.constFind(name);
    if (it == setters.constEnd())
        return false;
    // True means that the name was known, not that the value converted: "abc" given for "Jj"
    // stores 0 and still answers true.
    it.value()(*this, value);
    return true;
}

std::shared_ptr<IGljKeyInfo> TGljKeyInfo::Clone() const
{
    return std::make_shared<TGljKeyInfo>(*this);
}
