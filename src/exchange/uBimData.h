// The BIM-platform exchange data module: the dataset sdBim declared from uBimSchema.inc, its
// two parent-dependent element names and its generated handles. It is the shared exchange
// engine with the BIM switches: class names first, blank values ignored, the two-part
// attribute key first and field captions checked against the registered names.
#pragma once

#include "uAllMark.h"
#include "uExchangeData.h"

namespace exchange {

enum class TBimClass : int {
#define EX_CLASS(name, ...) name,
#define EX_FIELD(...)
#include "uBimSchema.inc"
#undef EX_CLASS
#undef EX_FIELD
    Count
};

enum class TBimField : int {
#define EX_CLASS(...)
#define EX_FIELD(cls, name, ...) cls##_##name,
#include "uBimSchema.inc"
#undef EX_CLASS
#undef EX_FIELD
    Count
};

// The kinds of BIM file ("文件类型").
using ::TBimTransKind;
using enum ::TBimTransKind;
// The "文件类型" text of a kind (empty for bmtUnkown); the kind of a text (bmtUnkown when none).
QString BimTransKindText(TBimTransKind kind);
TBimTransKind BimTransKindOf(const QString& text);
// The version the BIM import accepts.
inline const QString kBimVersion = QStringLiteral("1.0(2018)");

class TdmlBim : public TExchangeData {
public:
    TdmlBim();
    TSFClass* Class(TBimClass cls) const { return FHandles.Classes[size_t(cls)]; }
    TSFRowField* Field(TBimField field) const { return FHandles.Fields[size_t(field)]; }
    static std::span<const TInstName> InstNames();
    // The engine's switches for BIM files.
    static TExchangeFileRules Rules();
};

// The BIM file's reader and writer: the shared engine with the BIM switches.
class TXmlToBimDbReader : public TXmlToSSDbReader {
public:
    TXmlToBimDbReader(QIODevice* AXmlFileStream, TSFDataSet& DestDb)
        : TXmlToSSDbReader(AXmlFileStream, DestDb, TdmlBim::Rules().Map)
    {
    }
};

class TBimDbToXMLWriter : public TSSDbToXMLWriter {
public:
    using TSSDbToXMLWriter::TSSDbToXMLWriter;
};

// A module with its name map and cipher keys; the caller owns it.
std::unique_ptr<TdmlBim> NewBimDb();

} // namespace exchange
