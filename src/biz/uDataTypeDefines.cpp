// Name tables of the row, field and system-library class kinds and their lookups.
#include "uDataTypeDefines.h"

#include "uNameTable.h"

#include <algorithm>
#include <iterator>

namespace {

// The enum and this table expand the same list, so a kind's ordinal is its index here. The empty
// u"" joins with the plain literal and makes it a char16_t text.
constexpr const char16_t* FileObjTypeNames[] = {
#define TV_FILE_OBJ_TYPE(value, name) u"" name,
#include "uFileObjTypes.inc"
#undef TV_FILE_OBJ_TYPE
};
// Holds only while fot_Count is the last value of the list.
static_assert(std::size(FileObjTypeNames) == size_t(FileObjTypeCount));

constexpr const char16_t* FileFieldNames[] = {
#define TV_FILE_FIELD_NAME(value, name) u"" name,
#include "uFileFieldNames.inc"
#undef TV_FILE_FIELD_NAME
};
static_assert(std::size(FileFieldNames) == size_t(FileFieldNameCount));

// Written by hand, with the position as the class index. The assertion below catches a missing or
// extra name but not two that changed places.
constexpr const char16_t* SysDataObjTypeNames[] = {u"Unknown", u"UtilityNode", u"Universal", u"DataRoot",
    u"GljLb", u"Glj", u"GlDe", u"De", u"DeFx", u"XsTz", u"XsTzMx", u"CgSz", u"FxLx", u"FxJy", u"JpHs",
    u"DataKind", u"WqdClMr", u"WqdClTh", u"ZjHs", u"ZzClFl", u"ZzCl", u"FybMb", u"FyXm", u"FybMbFl", u"Flb",
    u"Flh", u"DeMl", u"SubRoot", u"SysRoot", u"SjSx", u"FxLxFyx", u"MmMl", u"JgbGlj", u"Qd", u"QdTzNrx",
    u"QdZy", u"DeXs", u"ZhDeTz", u"ZhDeTzMx", u"Jzh", u"_Count"};
static_assert(std::size(SysDataObjTypeNames) == size_t(SysDataObjTypeCount));

} // namespace

QString FileObjTypeName(TFileObjType type)
{
    return NameAt(FileObjTypeNames, int(type));
}

TFileObjType FileObjTypeOfName(const QString& name)
{
    // Built once, on the first call; the language makes that initialisation thread-safe.
    static const TNameIndex index(FileObjTypeNames);
    // A negative index becomes 0, so a caller cannot tell a miss from the name of kind 0 itself.
    return TFileObjType(std::max(index.IndexOf(name), 0));
}

QString FileFieldNameText(TFileFieldName field)
{
    return NameAt(FileFieldNames, int(field));
}

TFileFieldName FileFieldNameOf(const QString& name)
{
    static const TNameIndex index(FileFieldNames);
    return TFileFieldName(std::max(index.IndexOf(name), 0));
}

QString SysDataObjTypeName(int index)
{
    return NameAt(SysDataObjTypeNames, index);
}

int SysDataObjTypeOfName(QStringView name)
{
    // Unlike the two lookups above, this keeps no index between calls.
    return std::max(IndexOfName(SysDataObjTypeNames, name), 0);
}
