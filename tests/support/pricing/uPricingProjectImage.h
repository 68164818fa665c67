// A pricing project as tests compare it before and after an operation: every row with every
// field as text, and the full recalculation that settles every figure.
#pragma once

#include "uFileDatahandle.h"

#include <QString>

// Every row from `top` in tree order, with every stored, looked-up and calculated field (numbers
// to the last bit, blobs by their digest) and every aggregate that has rows, one line per row.
// Fields go by name, so a reopened class (which lists its stored fields first) reads the same.
QString DumpRows(TSFRowItem* top);

// A full recalculation: every row below the project group queued (resource summaries through
// their referrers) and the units by the file-level operation, the task runner run to
// quiescence. False when tasks were left over.
bool RecalcAllFigures(TFileDataHandler& fd);
