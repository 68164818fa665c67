// Matching fee-template categories to project rows.
#include "uFyMbMatcher.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDatahandle.h"
#include "uListHelpers.h"
#include "uSFDataHelpers.h"
#include "uSVariant.h"

using file_schema::ClassId;

namespace fymb_match {

const QString FieldJfYj = QStringLiteral("JfYj");
const QString FieldGcLx = QStringLiteral("GcLx");

// A null row or an unknown field reads as empty text, so the comparisons below need no checks of
// their own.
QString Text(TSBaseRowItem* row, const QString& name)
{
    auto* r = static_cast<TSFRowItem*>(row);
    TSFRowField* field = r ? r->GetFieldByName(name) : nullptr;
    return field ? r->GetPropAsString(field) : QString();
}

// The candidates as a plain list, for the template rules.
QList<TSFRowItem*> ToList(const TSFRowItems& rows)
{
    QList<TSFRowItem*> list;
    for (int i = 0; i < rows.Count(); ++i)
        list.append(static_cast<TSFRowItem*>(rows[i]));
    return list;
}

// The filter works on a plain list, from which `rows` is then rebuilt. It may leave nothing, so
// callers must check for an empty result before taking a row.
void NarrowByRates(TFileDataHandler& fd, TSFRowItem* gcRow, TSFRowItems& rows)
{
    QList<TSFRowItem*> list = ToList(rows);
    fd.FyMbbImp()->FilterFyMbFlRowsByFyMbFlz(gcRow->QueryAggObjByName(QStringLiteral("FyMb")), list);
    rows.Clear();
    for (TSFRowItem* row : list)
        rows.Add(row);
}

// The first candidate when its project type is more than 50 alike to `target` and more alike
// than the second's.
TSFRowItem* ClearlyFirst(const TSFRowItems& rows, const QString& target)
{
    if (target.isEmpty() || rows.Count() == 0)
        return nullptr;
    const double s1 = TextSimilarity(Text(rows[0], FieldGcLx), target, false);
    const double s2 = rows.Count() > 1 ? TextSimilarity(Text(rows[1], FieldGcLx), target, false) : 0;
    // A tie is not clear: scores 80 and 60 pick the first row, 80 and 80 or a lone 50 pick none.
    // Only the first two rows are scored, so the caller must have sorted them.
    return s1 > 50 && s1 > s2 ? static_cast<TSFRowItem*>(rows[0]) : nullptr;
}

} // namespace fymb_match

using namespace fymb_match;

// Narrows the candidates step by step and returns as soon as one is left; if several survive, the
// order of the last sort decides.
TSFRowItem* FindMatchedSysFyMbFl(TFileDataHandler& fd, TSFRowItem* gcRow, const QString& defWh)
{
    if (!gcRow)
        return nullptr;
    const bool isUnit = gcRow->SFClassDef() == fd.Class(ClassId::DwGc);
    if (!isUnit && gcRow->SFClassDef() != fd.Class(ClassId::DxGc) && gcRow->SFClassDef() != fd.Class(ClassId::QtGc))
        return nullptr;
    const TDeGljKind kind = GetQdKindOfRow(fd, gcRow);
    const std::shared_ptr<ISysDataReader>& reader = fd.IsQdMode() ? fd.QdDataReader() : fd.DeDataReader();
    if (!reader)
        return nullptr;
    QList<TSFRowItem*> found;
    reader->FillMatchedFyMbFlRows({kind}, found, {}, {}, {});
    TSFRowItems rows;
    for (TSFRowItem* row : found)
        if (row)
            rows.Add(row);
    if (rows.Count() <= 1)
        return static_cast<TSFRowItem*>(rows.First());
    if (isUnit) {
        // The charging basis: the given one, else the first candidate's.
        const QString basis = defWh.isEmpty() ? Text(rows[0], FieldJfYj) : defWh;
        // Filters only when some row has this basis, so a given basis that matches no row cannot
        // empty the list.
        if (rows.Find([&](TSBaseRowItem* row) { return Text(row, FieldJfYj) == basis; }) >= 0) {
            const int before = rows.Count();
            for (int i = rows.Count() - 1; i >= 0; --i)
                if (Text(rows[i], FieldJfYj) != basis)
                    rows.Delete(i);
            if (rows.Count() < before && rows.Count() == 1)
                return static_cast<TSFRowItem*>(rows.First());
        }
    }
    const QString name = gcRow->GetPropAsString(gcRow->GetFieldByName(QStringLiteral("Mc")));
    QString type = Text(gcRow, FieldGcLx);
    if (type.isEmpty())
        type = name;
    // Fields and values are paired by position. GcLx is listed twice so that it is compared with
    // the type first and with the name second.
    if (defWh.isEmpty())
        rows.SortBy(QStringList {FieldGcLx, FieldGcLx}, TVariantArray {TSVariant(type), TSVariant(name)});
    else
        rows.SortBy(QStringList {FieldJfYj, FieldGcLx, FieldGcLx},
            TVariantArray {TSVariant(defWh), TSVariant(type), TSVariant(name)});
    // False only when IsSlQdZtb is false and the row's QdKind equals dgkSl. In that case rates
    // narrow the list before the leading row is taken, and rows with another GcLx are kept.
    const bool typeSwitch = IsSlQdZtb(fd) || Text(gcRow, QStringLiteral("QdKind")).toInt() != int(dgkSl);
    bool narrowed = false;
    if (!typeSwitch) {
        NarrowByRates(fd, gcRow, rows);
        if (rows.Count() == 1)
            return static_cast<TSFRowItem*>(rows.First());
        narrowed = true;
    }
    if (rows.Count() == 0)
        return nullptr;
    TSBaseRowItem* first = rows[0];
    // Runs backwards so that deletions do not shift indexes still to be visited, and stops at 1 so
    // that the reference row stays. The basis is compared with the leading row's, not with defWh
    // itself.
    for (int i = rows.Count() - 1; i >= 1; --i) {
        if (!defWh.isEmpty() && Text(rows[i], FieldJfYj) != Text(first, FieldJfYj))
            rows.Delete(i);
        else if (typeSwitch && Text(rows[i], FieldGcLx) != Text(first, FieldGcLx))
            rows.Delete(i);
    }
    if (rows.Count() == 1)
        return static_cast<TSFRowItem*>(rows.First());
    // Rates are applied once per call: here, or before the leading row was chosen.
    if (!narrowed) {
        NarrowByRates(fd, gcRow, rows);
        if (rows.Count() == 1)
            return static_cast<TSFRowItem*>(rows.First());
        if (rows.Count() == 0)
            return nullptr;
    }
    // The type is tried before the name. When the type was empty it already holds the name, so the
    // second try is skipped.
    if (!isUnit || typeSwitch) {
        if (TSFRowItem* clear = ClearlyFirst(rows, type))
            return clear;
        if (!name.isEmpty() && name != type)
            if (TSFRowItem* clear = ClearlyFirst(rows, name))
                return clear;
    }
    // Puts the earthwork type forward as the sort key, replacing the earlier order just before the
    // first row is taken.
    if (kind == dgkSl && HasSlTfQd(fd, gcRow))
        rows.SortBy(QStringList {FieldGcLx}, TVariantArray {TSVariant(QStringLiteral("土方"))});
    return static_cast<TSFRowItem*>(rows.First());
}
