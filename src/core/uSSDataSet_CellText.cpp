// Cell texts into a kept string: the record-file row's stored fields straight from the record.
#include "uSSDataSet_CellText.h"

#include "uNumberText.h"
#include "uSFDataSet.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSFDataSet_Table.h"

#include <QtEndian>

void ApplyDrawTextRules(TSBaseRowItem* row, TSRowField* field, QString& text)
{
    const TSFieldKind kind = field->FieldKind();
    double number = 0;
    if (kind == sfkFloat && !field->DisplayFormat().isEmpty() && platform::TryTextToFloat(text, number))
        text = FormatFloat(field->DisplayFormat(), number);
    if (field->NotDrawZeroValue() && (kind == sfkOrd || kind == sfkFloat) && text == QLatin1String("0"))
        text.clear();
    if (field->OnGetDrawText)
        text = field->OnGetDrawText(field, row, text);
}

TCellTextReader::TCellTextReader(TSBaseRowItem* row)
    : FRow(row)
    , FStored(dynamic_cast<TSFRowItem*>(row))
{
    // What every cell of the row shares is looked at once: a record-file row in a dataset, of
    // an active class.
    if (FStored && (!FStored->Owner() || !FStored->ClassDef() || !FStored->ClassDef()->Active()))
        FStored = nullptr;
    FDataSet = FStored ? FStored->SFOwner() : nullptr;
}

bool TCellTextReader::Read(TSRowField* field, QString& text, int digits)
{
    // The record-file row reads a stored field of its own active class from its edit buffer
    // while it is edited, else from its record; anything else (no field, another class, a
    // lookup or calculation, a row without dataset) goes the usual way with its errors.
    auto* f = static_cast<TSFRowField*>(field);
    if (!FStored || !f || f->FieldOption() != rfoData || f->DefClass() != FStored->ClassDef() || !f->Active()
        || (f->FieldType() != sftFloat && f->FieldType() != sftShortString)) {
        text = FRow->GetPropDrawText(field);
        return true;
    }
    const uint8_t* edit = FDataSet->EditBufferOf(FStored);
    const uint8_t* data = edit ? edit + SFBuildInFieldSize + f->Shift() : FStored->StoredFieldData(f);
    if (field->FieldType() == sftFloat) { // only TSFFloatField takes the type: its stored double
        // Hiding a zero only empties the text; a display format or an event may write digits.
        if (field->OnGetDrawText || !field->DisplayFormat().isEmpty())
            digits = 0;
        if (!platform::ReadFloatTextForDigits(text, qFromLittleEndian<double>(data), digits))
            return false;
    } else { // as TSFShortStringField::GetAsString: a count, then UTF-16 LE units
        const int count = std::min<int>(qFromLittleEndian<quint16>(data), f->Length());
        if (text.size() != count)
            text.resize(count);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (int i = 0; i < count; ++i)
            out[i] = qFromLittleEndian<quint16>(data + 2 + 2 * i);
    }
    if (HasDrawTextRules(field, text))
        ApplyDrawTextRules(FRow, field, text);
    return true;
}
