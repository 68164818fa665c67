// Cells' display texts read into a string the caller keeps: loops over many cells (grid
// searches) make no string per cell where the row's storage allows.
#pragma once

#include "uSSDataSet_Field.h"

#include <QString>

#include <cstdint>

class TSBaseRowItem;
class TSFDataSet;
class TSFRowItem;

// What GetPropDrawText does to a field's text: the display format, hidden zeros, the field's
// draw-text event.
void ApplyDrawTextRules(TSBaseRowItem* row, TSRowField* field, QString& text);
// Whether ApplyDrawTextRules can change the field's `text`: loops skip the call otherwise.
inline bool HasDrawTextRules(const TSRowField* field, const QString& text)
{
    const TSFieldKind kind = field->FieldKind();
    return field->OnGetDrawText || (kind == sfkFloat && !field->DisplayFormat().isEmpty())
        || (field->NotDrawZeroValue() && (kind == sfkOrd || kind == sfkFloat) && text.size() == 1
            && text.front() == u'0');
}

// Reads the display texts of one row's cells at one time (the row's dataset and class are
// looked at once); each text, event and error is GetPropDrawText's.
// Stored fields of a record-file row are read straight from its record into `text`; every
// other field is asked as GetPropDrawText asks it.
class TCellTextReader {
public:
    explicit TCellTextReader(TSBaseRowItem* row);
    void Read(TSRowField* field, QString& text) { Read(field, text, 0); }
    // Read for a search of `digits` digits in a row (0 for any search): answers false, leaving
    // `text` alone, where the text is a stored number (no display format, no draw-text event)
    // whose digits run shorter, so the search cannot find it there.
    bool Read(TSRowField* field, QString& text, int digits);

private:
    TSBaseRowItem* FRow;
    TSFRowItem* FStored; // the row when it is a record-file row in a dataset, of an active class
    TSFDataSet* FDataSet = nullptr; // its dataset
};
