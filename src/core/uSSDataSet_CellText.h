// Cells' display texts read into a string the caller keeps: loops over many cells (grid
// searches) make no string per cell where the row's storage allows.
#pragma once

#include <QString>

#include <cstdint>

class TSBaseRowItem;
class TSFDataSet;
class TSFRowItem;
class TSRowField;

// What GetPropDrawText does to a field's text: the display format, hidden zeros, the field's
// draw-text event.
void ApplyDrawTextRules(TSBaseRowItem* row, TSRowField* field, QString& text);

// Reads the display texts of one row's cells; each text, event and error is GetPropDrawText's.
// Stored fields of a record-file row are read straight from its record into `text`; every
// other field is asked as GetPropDrawText asks it.
class TCellTextReader {
public:
    explicit TCellTextReader(TSBaseRowItem* row);
    void Read(TSRowField* field, QString& text);

private:
    TSBaseRowItem* FRow;
    TSFRowItem* FStored; // the row when it is a record-file row
};
