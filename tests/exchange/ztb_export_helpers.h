// Steps of the bill export tests and benchmarks: the project overview an export needs, an
// export context with a fixed clock and numbered identifiers, and lookups in a built dataset.
#pragma once

#include "uPricingProjectBuilder.h"
#include "uZtbExporter.h"

#include <QMap>
#include <vector>

namespace exchange_test {

// The overview items every kind reads ("#GcBjh" ... "#XjZbFhSj") in one category, with plain
// values; `values` replaces some, and a key mapped to "<none>" is left out. Answers the category.
TSFRowItem* AddZtbOverview(TPricingProjectBuilder& b, const QMap<QString, QString>& values = {},
    const QString& notes = QStringLiteral("总说明"));

// Gives every division of the project the building-works specialty (an exchange file needs
// one; the generated project's divisions carry none).
void SetDivisionsBuildingWorks(TPricingProjectBuilder& b, TFileDataHandler& fd);

// 2024-05-06 14:03:09.045, identifiers {00000000-0000-0000-0000-000000000001} onwards, vendor
// "Keltostar".
void FixContext(exchange::TZtbExportContext& context);

// The rows of `cls` in document order.
std::vector<TSFRowItem*> RowsOf(exchange::TdmlZtb& db, exchange::TZtbClass cls);
// A field's text ("" for a field the file leaves out).
QString Text(exchange::TdmlZtb& db, TSFRowItem* row, exchange::TZtbField field);

} // namespace exchange_test
