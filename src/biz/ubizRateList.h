// The rate set of a fee template (named rates "F1" to "Fn" kept in the comma text of a
// template row's FlList field), and the lookups of the fee-table template that applies to a
// project level under a charging mode or unit-price kind.
#pragma once

#include "uAllMark.h"
#include "uVtClasses.h"

#include <QString>
#include <utility>
#include <vector>

class TSBaseRowItem;

// Rates by number: the key of a rate is the number after the first character of its code, so
// "F3" and "X3" name the same rate; a code without a number names rate 0. Rates keep the order
// in which they were first added.
class TRateList {
public:
    TRateList() = default;

    // The rate's value; 0 (or `def`) when the list has no rate of that key.
    double GetValue(const QString& code) const { return GetValueDef(code, 0); }
    double GetValueDef(const QString& code, double def) const;
    // The value at a position of the list; raises for a position outside it.
    double GetValueOf(int index) const { return FItems.Values(index); }
    // The position of the rate with the code's key; -1 when absent.
    int IndexOf(const QString& code) const { return FItems.IndexOf(KeyOf(code)); }
    int Count() const { return FItems.Count(); }

    // Sets the rate, adding it when absent. The rates "F2" to "F5", "F8" to "F10" and an empty
    // code are first rounded to 2 decimals, halves away from zero.
    void Add(const QString& code, double value);
    // Sets an existing rate as it is, without rounding; nothing when absent.
    void SetValue(const QString& code, double value);

    // Adds the rates of a comma text ("F1=5,F2=0.3") whose keys are not present yet; rates
    // already present keep their value. An element without "=" is passed over; a value that is
    // not a number gives 0. Quoted elements may hold commas.
    void Load(const QString& commaText);
    // Add for each (code, value) in order.
    void Load(const std::vector<std::pair<QString, double>>& rates);
    // Load of a fee-template row's FlList text; nothing for no row or a row without the field.
    void Load(TSBaseRowItem* templateRow);
    // Clear, then Load.
    void SetValues(const QString& commaText);
    // Takes, for each own rate, the value of the same key in `other`; a rate `other` lacks
    // becomes 0 when `nullAsZero` is set and stays as it is otherwise. Answers the number of
    // rates whose value changed.
    int UpdateFrom(const TRateList& other, bool nullAsZero);
    // The comma text of the rates in list order, "F<key>=<value>", values in the general number
    // format with "." whatever the locale; SetValues reads it back to the same rates.
    QString ValueList() const;
    void Clear() { FItems.Clear(); }

private:
    static int KeyOf(QStringView code);
    void AddRate(QStringView code, double value);

    QChar FPrefix = u'F';
    TDoubleValIntList FItems;
};

// Fee-table template codes kept in the fields of a fee-template category row of a system
// library. Every lookup answers an empty text for no row, or a row without the field.
class TSysDataUtils {
public:
    // jfmsZt: empty; jfmsFb: FbFyb; otherwise ZhdjFyb.
    static QString GetFbOrZhdjFyb(TSBaseRowItem* row, TJfMsKind mode);
    static QString GetZtGcFyb(TSBaseRowItem* row);
    // jfmsZt: DwGcFyb; jfmsFb: FbjfZFyb; otherwise ZhdjZFyb.
    static QString GetDwGcFyb(TSBaseRowItem* row, TJfMsKind mode);
    static QString GetDxGcFyb(TSBaseRowItem* row);
    // zdkQfy: QfyDxGcFyb; zdkQfyNoSj: QfyNoSjDxGcFyb; otherwise DxGcFyb.
    static QString GetQfyDxGcFyb(TSBaseRowItem* row, TZhDjKind kind);
    // zdkQfy: QfyDjZFyb; zdkQfyNoSj: QfyNoSjDjZFyb; otherwise ZhdjZFyb.
    static QString GetQfyDjZFyb(TSBaseRowItem* row, TZhDjKind kind);
    // zdkQfy: QfyDjFyb; zdkQfyNoSj: QfyNoSjDjFyb; otherwise ZhdjFyb.
    static QString GetQfyDjFyb(TSBaseRowItem* row, TZhDjKind kind);
    // zdkQfy: QfyZtGcFyb; zdkQfyNoSj: QfyNoSjZtGcFyb; otherwise ZtGcFyb.
    static QString GetQfyZtGcFyb(TSBaseRowItem* row, TZhDjKind kind);
    // The key of a system-library sub-root's rows: its ordinal (low 7 bits) and key prefix.
    static QString BuildSubGroupKey(int kind) { return KindKeyOf(kind); }
    static QString BuildSubGroupKey(TSysDataSubRootKind kind) { return KindKeyOf(kind); }
};
