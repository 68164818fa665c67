// Mark sets of business rows and the controlled-row test.
#pragma once

#include "uAllMark.h"

class TSFRowItem;

// The mark sets read from a row's Mark (or GljMark) field; empty for a row without one.
TFbMarks ReadFbMarks(TSFRowItem* row);
TQdMarks ReadQdMarks(TSFRowItem* row);
TDeMarks ReadDeMarks(TSFRowItem* row);
TFxGljMarks ReadFxGljMarks(TSFRowItem* row);

// A row whose content is controlled (generated and kept by the program): an analysed resource
// marked fgmControled, a norm dmControled, a bill qmControled, a division fmControled; false for
// any other row and for null.
bool IsControledRow(TSFRowItem* row);
