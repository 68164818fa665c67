// The choice of a fee-template category of the system library for a project row (project
// group, single project or unit project): the categories of the row's bill kind, ordered by
// the similarity of their project type (and charging basis) to the row's, narrowed by the rates
// of the row's templates and by the strictly-above-50 similarity rule.
#pragma once

#include <QString>

class TFileDataHandler;
class TSFRowItem;

// The category for the row; null when the library has none for its bill kind or the row is no
// project row. `defWh` is the preferred charging basis (may be empty).
TSFRowItem* FindMatchedSysFyMbFl(TFileDataHandler& fd, TSFRowItem* gcRow, const QString& defWh);
