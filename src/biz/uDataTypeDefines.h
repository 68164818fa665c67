// Kinds of the rows and fields of a pricing project file, and the class kinds of the system
// library, with the names stored in files and the lookups from a name back to its kind.
#pragma once

#include <QString>
#include <QStringView>
#include <bitset>
#include <cstdint>
#include <initializer_list>

// The kind of a row of the project file. Ordinals are stored in files: the values and their
// class DefNames come from one list, uFileObjTypes.inc.
enum class TFileObjType : uint8_t {
#define TV_FILE_OBJ_TYPE(value, name) value,
#include "uFileObjTypes.inc"
#undef TV_FILE_OBJ_TYPE
};
using enum TFileObjType;

// The kind of a field, by field name. Ordinals are stored in files: the values and their field
// names come from one list, uFileFieldNames.inc.
enum class TFileFieldName : uint16_t {
#define TV_FILE_FIELD_NAME(value, name) value,
#include "uFileFieldNames.inc"
#undef TV_FILE_FIELD_NAME
};
using enum TFileFieldName;

inline constexpr int FileObjTypeCount = int(fot_Count) + 1; // 108, fot_Count included
inline constexpr int FileFieldNameCount = int(ffn_Count) + 1; // 510, ffn_Count included
inline constexpr int SysDataObjTypeCount = 41; // "Unknown" to "_Count"

// The class DefName of a row kind: the value's name without "fot", "Js_<class>" for the
// extension kinds. A value outside the list gives an empty text.
QString FileObjTypeName(TFileObjType type);
// The first kind whose DefName equals `name` exactly; fotUnknown when none does. Classes that
// have no kind of their own (their rows are fotUnknown) answer fotUnknown as well. Looked up in
// an index built on first use.
TFileObjType FileObjTypeOfName(const QString& name);

// The field name of a field kind: the value's name without "ffn", "Hz_..." for six of them.
// A value outside the list gives an empty text.
QString FileFieldNameText(TFileFieldName field);
// The first kind whose field name equals `name` exactly; ffnUnknown when none does. Looked up
// in an index built on first use.
TFileFieldName FileFieldNameOf(const QString& name);

// The class DefName of a system-library class kind, 0 ("Unknown") to 40 ("_Count"); an index
// outside that range gives an empty text.
QString SysDataObjTypeName(int index);
// The index of the first system-library class whose DefName equals `name`; 0 when none does.
int SysDataObjTypeOfName(QStringView name);

// A set of row kinds (bit n = the kind with ordinal n).
class TFileObjTypes {
public:
    TFileObjTypes() = default;
    TFileObjTypes(std::initializer_list<TFileObjType> types)
    {
        for (TFileObjType type : types)
            Include(type);
    }
    bool Contains(TFileObjType type) const { return FBits.test(size_t(type)); }
    void Include(TFileObjType type) { FBits.set(size_t(type)); }
    void Exclude(TFileObjType type) { FBits.reset(size_t(type)); }
    bool IsEmpty() const { return FBits.none(); }
    int Count() const { return int(FBits.count()); }
    bool operator==(const TFileObjTypes&) const = default;

private:
    std::bitset<FileObjTypeCount> FBits;
};
