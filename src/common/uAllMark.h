// Kinds of the pricing layer: pricing standards, norm-library kinds, specialties, work kinds,
// marks and the small kinds the business rules test, with their name tables, the specialty map,
// the mark characters and the small routines over codes, versions and mark texts.
// Ordinals are stored in files: never reorder a list, append only. Lists that carry a name give
// each value and its name on one line, so the two cannot drift apart.
#pragma once

#include "uEnumSet.h"

#include <QChar>
#include <QString>
#include <QStringView>
#include <cstdint>

// ---- kinds with a name table: one line per value, (value, name)

// clang-format off

// Kinds of norms and resources by specialty (labour, material, machine ... road bridges), as the
// pricing data model stores them in one byte. dgkUnknown (0) is the "none" value.
#define TV_DE_GLJ_KINDS(X) \
    X(dgkUnknown, "未定义") \
    X(dgkRg, "人工") \
    X(dgkCl, "材料") \
    X(dgkJx, "机械") \
    X(dgkZc, "主材") \
    X(dgkSb, "设备") \
    X(dgkMm, "苗木") \
    X(dgkLs, "临时") \
    X(dgkTj, "土建") \
    X(dgkAz, "安装") \
    X(dgkSz, "市政") \
    X(dgkCc, "拆除") \
    X(dgkFx, "房修") \
    X(dgkJs, "给水") \
    X(dgkGy, "公用") \
    X(dgkGd, "轨道") \
    X(dgkLy, "路养") \
    X(dgkRf, "人防") \
    X(dgkSh, "市护") \
    X(dgkSy, "市养") \
    X(dgkSl, "水利") \
    X(dgkSlyh, "水养") \
    X(dgkYl, "园林") \
    X(dgkZn, "智能") \
    X(dgkFg, "仿古") \
    X(dgkKs, "矿山") \
    X(dgkGzw, "构筑物") \
    X(dgkBp, "爆破") \
    X(dgkRq, "燃气") \
    X(dgkJps, "给排水") \
    X(dgkLj, "绿建") \
    X(dgkRy, "燃养") \
    X(dgkLhSrYh, "市容") \
    X(dgkYlLhYh, "绿养") \
    X(dgkTx, "通信") \
    X(dgkGl, "公路") \
    X(dgkGlQlJg, "公路桥梁")

// Pricing standards (norm and bill standards) of a project.
#define TV_JJ_GF_KINDS(X) \
    X(jgkUnknown, "未定义") \
    X(jgk2kDe, "2000预算定额") \
    X(jgk13Qd, "2013工程量清单") \
    X(jgk16De, "2016预算定额") \
    X(jgkUserDe, "用户定额") \
    X(jgkCustomYsDe, "企业预算定额") \
    X(jgkCustomGsDe, "企业概算定额") \
    X(jgk18GlQd, "2018全国公路清单") \
    X(jgk18GlDe, "2018全国公路定额") \
    X(jgkGsZbDe, "2021估算指标") \
    X(jgk22GlDe, "2022公路桥梁结构定额")

// What a project file is made for.
#define TV_FILE_WORK_KINDS(X) \
    X(fwkNone, "") \
    X(fwkZb, "招标") \
    X(fwkTb, "投标") \
    X(fwkYs, "预算") \
    X(fwkGs, "概算")

// Review states of a file (its BsState).
#define TV_SB_SH_STATES(X) \
    X(sssNone, "") \
    X(sssYs, "编辑") \
    X(sssSb, "进度申报") \
    X(sssSh, "进度审核") \
    X(sssJgSb, "结算送审") \
    X(sssJgSh, "结算审核") \
    X(sssJgES, "结算二审") \
    X(sssJgEST, "二审退回") \
    X(sssJgTS, "结算三审") \
    X(sssJgTST, "三审退回")

// Procurement modes.
#define TV_FB_CG_FS(X) \
    X(fcfNone, "") \
    X(fcfGkZb, "公开招标") \
    X(fcfYqZb, "邀请招标") \
    X(fcfFZb, "非招标")

// Procuring parties.
#define TV_FB_CGR(X) \
    X(fcNone, "") \
    X(fcJf, "甲方") \
    X(fcYf, "乙方") \
    X(fcJy, "甲乙双方") \
    X(fcQt, "其他")

// Statutory-fee kinds, named by the code of their fee items.
#define TV_GF_KINDS(X) \
    X(gfNone, "") \
    X(gfkSb, "gf100") \
    X(gfkGl, "gf110") \
    X(gfkSc, "gf120") \
    X(gfkZf, "gf200") \
    X(gfkGcpwf, "gf300") \
    X(gfkHdglf, "gf400")

// Tender specialties. ztbGw carries the text of ztbSzAz, so a name lookup never answers ztbGw;
// stored texts may rely on that.
#define TV_ZTB_ZYS(X) \
    X(ztbNone, "") \
    X(ztbTj, "房屋建筑与装饰工程") \
    X(ztbAz, "通用安装工程") \
    X(ztbSzTj, "市政工程-土建") \
    X(ztbSzAz, "市政工程-安装") \
    X(ztbGdTj, "城市轨道交通工程-土建") \
    X(ztbGdAz, "城市轨道交通工程-安装") \
    X(ztbYlZz, "园林绿化工程-种植") \
    X(ztbYlYh, "园林绿化工程-养护") \
    X(ztbFg, "仿古建筑工程") \
    X(ztbFx, "房屋修缮工程") \
    X(ztbMf, "民防工程") \
    X(ztbGw, "市政工程-安装") \
    X(ztbSw, "水务工程") \
    X(ztbSlTj, "水利工程-土方工程") \
    X(ztbSlBz, "水利工程-泵（闸）站工程") \
    X(ztbSlSz, "水利工程-水（套）闸工程-围涂工程") \
    X(ztbSlHa, "水利工程-护岸-塘堤-桥涵-道路-农田水利（除泵站水闸）工程") \
    X(ztbSlAz, "水利工程-安装工程")

// Sub-roots of a system library, with the key prefix of their rows (empty for most).
#define TV_SYS_DATA_SUB_ROOT_KINDS(X) \
    X(sdsUnNamed, "") \
    X(sdskDataKindRoot, "") \
    X(sdskGljRoot, "#GLJ") \
    X(sdskDeRoot, "") \
    X(sdskQdRoot, "") \
    X(sdskZyMlRoot, "#ML") \
    X(sdskGnRoot, "") \
    X(sdskHsXsRoot, "") \
    X(sdskCzXsRoot, "#FY") \
    X(sdskCgSzRoot, "#CG") \
    X(sdskFxLxRoot, "#FXLX") \
    X(sdskFxLxBlRoot, "") \
    X(sdskFxLxJyRoot, "") \
    X(sdskFxLxZmGlRoot, "") \
    X(sdskFxLxFyxRoot, "#FxlxFyx") \
    X(sdskTxLxRoot, "#TXLX") \
    X(sdskTxLxBlRoot, "") \
    X(sdskTxLxJyRoot, "") \
    X(sdskTxLxZmGlRoot, "") \
    X(sdskTxLxFyxRoot, "#TxlxFyx") \
    X(sdskJpHsRoot, "#JPHS") \
    X(sdskJpHsGljRoot, "") \
    X(sdskJpHsKindRoot, "") \
    X(sdskWqdClRoot, "#WqdCl") \
    X(sdskWqdClMrRoot, "#WqdClMr") \
    X(sdskWqdClThRoot, "#WqdClTh") \
    X(sdskMmRoot, "#Mm") \
    X(sdskMmMl, "#MmMl") \
    X(sdskZjHsRoot, "#ZjHs") \
    X(sdskZzClRoot, "#Zzcl") \
    X(sdskZzClFl, "") \
    X(sdskZzClDeGlj, "#ZzClGlj") \
    X(sdskCjGlj2k, "#Glj2k") \
    X(sdskFymbRoot, "#FybMb") \
    X(sdskFyMbb, "#Fyb") \
    X(sdskFlb, "#Flb") \
    X(sdskFybMbFl, "#FybFl") \
    X(sdskFyBlm, "#FyBlm") \
    X(sdskQdTzz, "#QdTzz") \
    X(sdskGljGc, "#GljGc") \
    X(sdskDeZhDj, "#DeZhDj") \
    X(sdskDeZjf, "#DeZjf") \
    X(sdskDeHhlPhb, "#DeHhl") \
    X(sdskCount, "")

// clang-format on

#define TV_ENUM_VALUE(value, name) value,
enum class TDeGljKind : uint8_t { TV_DE_GLJ_KINDS(TV_ENUM_VALUE) };
enum class TJjGfKind : uint8_t { TV_JJ_GF_KINDS(TV_ENUM_VALUE) };
enum class TFileWorkKind : uint8_t { TV_FILE_WORK_KINDS(TV_ENUM_VALUE) };
enum class TSbShState : uint8_t { TV_SB_SH_STATES(TV_ENUM_VALUE) };
enum class TFbCgFs : uint8_t { TV_FB_CG_FS(TV_ENUM_VALUE) };
enum class TFbCgr : uint8_t { TV_FB_CGR(TV_ENUM_VALUE) };
enum class TGfKind : uint8_t { TV_GF_KINDS(TV_ENUM_VALUE) };
enum class TZtbZy : uint8_t { TV_ZTB_ZYS(TV_ENUM_VALUE) };
enum class TSysDataSubRootKind : uint8_t { TV_SYS_DATA_SUB_ROOT_KINDS(TV_ENUM_VALUE) };
#undef TV_ENUM_VALUE

// ---- kinds without a name table

enum class TGljJpFxType : uint8_t { gjtAll, gjtYes, gjtNo };
enum class TQdMergeRule : uint8_t { qmrBh, qmrFb, qmrMc, qmrXmTz, qmrZjDj };
enum class TSbKind : uint8_t { sbkNone, sbkSb, sbkScxSb, sbkJgSb };
enum class TGcFyXmJsFs : uint8_t {
    gcfyxmjsfsNone,
    gcfyxmjsfsGcSgfy,
    gcfyxmjsfsSumChildren,
    gcfyxmjsfsSumJsb,
    gcfyxmjsfsJsJsFlb,
    gcfyxmjsfsJsJsMutiFl,
    gcfyxmjsfsJsDjMutilSl,
    gcfyxmjsfsJsbJfXm,
    gcfyxmjsfsGcJgf,
    gcfyxmjsfsDwGcSgfy,
    gcfyxmjsfsGcRgf,
    gcfyxmjsfsGcZyClfy,
    gcfyxmjsfsGcZjCsfy,
};
enum class TDataEditKind : uint8_t { dekNone, dekString, dekInt, dekAutoCalc, dekDate, dekPhone, dekFloat };
enum class TZhDjKind : uint8_t { zdkStd, zdkQfy, zdkQfyNoSj };
// Owner supply of a resource (AllJg): 0 none, decided by the project's specialty; 1 the whole
// quantity is supplied by the owner; 2 a part of it, the quantity Jgl. Every pricing module reads
// the field with this one meaning.
enum class TAllJgKind : uint8_t { ajkAuto, ajkAll, ajkPart };
enum class TQdTzNrKind : uint8_t { qtkNone, qtkXmTz, qtkGzNr };
enum class TZzClKind : uint8_t { zckNone, zckTx, zckZl };
enum class TJsKind : uint8_t { jskBT, jskVAT };
// Charging mode of a unit project: whole project, by division, by bill item.
enum class TJfMsKind : uint8_t { jfmsZt, jfmsFb, jfmsZm };
enum class TZjCsLb : uint8_t { zclAqWm, zclQt };
enum class TQtXmLb : uint8_t { qxlZlJe, qxlZgjXx, qxlJrg, qxlZcbFwf, qxlDlBj };
enum class TZgjXxLb : uint8_t { zxlClZgj, zxlZyGcZgj };
enum class TZbClKind : uint8_t { zbclkZgDj, zbclkYqTgDj, zbclkYqTgDjFx };
enum class TZtbExportKind : uint8_t { zpkZb, zpkTb, zpkZgXj };
enum class TBimTransKind : uint8_t {
    bmtUnkown,
    bmtExportZj,
    bmtImportZbQd,
    bmtImportGclBg,
    bmtImportJdBl,
    bmtImportGcBg,
};
enum class TGlFyQdKind : uint8_t { fqkNone, fqkYqx, fqkSzx, fqkAqScf, fqkQtFy };

// ---- marks: stored as integer bit masks in the Mark and GljMark fields (bit n = ordinal n)

enum class TFbMark : uint8_t { fmControled, fmUnCalCg, fmCgZmParent };
enum class TQdMark : uint8_t { qmControled, qmCgZmParent };
enum class TDeMark : uint8_t {
    dmHsXs,
    dmZmXs,
    dmCgZm,
    dmCalcCg,
    dmCzZhZm,
    dmDeHs,
    dmControled,
    dmZhDe,
    dmZjFxZm,
    dmExistsWqdCl,
    dmMcTz,
    dmCalMmDe,
    dmCustom,
    dmZhDeZyDe,
};
enum class TFxGljMark : uint8_t { fgmControled, fgmJpFx, fgmFxLx, fgmZmXsBcGlj };
enum class TGljMark : uint8_t { gmZbCl, gmCalMm, gmZyCl, gmZbJx, gmTcCl, gmJzYgCl };
enum class TGljHzMark : uint8_t { ghmZc };

// A norm's marks are read as a 16-bit set, the other mark sets as 8-bit sets.
using TDeMarks = TEnumSet<TDeMark, uint16_t>;
using TFbMarks = TEnumSet<TFbMark, uint8_t>;
using TQdMarks = TEnumSet<TQdMark, uint8_t>;
using TFxGljMarks = TEnumSet<TFxGljMark, uint8_t>;
using TGljMarks = TEnumSet<TGljMark, uint8_t>;
using TGljHzMarks = TEnumSet<TGljHzMark, uint8_t>;
// Specialties as bits (bit n = the TZtbZy of ordinal n).
using TZtbZySet = TEnumSet<TZtbZy, uint32_t>;

// The names are used unqualified throughout; the scoped types keep them from converting to
// integers by accident (an index and a kind never mix up in a callback).
using enum TDeGljKind;
using enum TJjGfKind;
using enum TFileWorkKind;
using enum TSbShState;
using enum TFbCgFs;
using enum TFbCgr;
using enum TGfKind;
using enum TZtbZy;
using enum TSysDataSubRootKind;
using enum TGljJpFxType;
using enum TQdMergeRule;
using enum TSbKind;
using enum TGcFyXmJsFs;
using enum TDataEditKind;
using enum TZhDjKind;
using enum TAllJgKind;
using enum TQdTzNrKind;
using enum TZzClKind;
using enum TJsKind;
using enum TJfMsKind;
using enum TZjCsLb;
using enum TQtXmLb;
using enum TZgjXxLb;
using enum TZbClKind;
using enum TZtbExportKind;
using enum TBimTransKind;
using enum TGlFyQdKind;
using enum TFbMark;
using enum TQdMark;
using enum TDeMark;
using enum TFxGljMark;
using enum TGljMark;
using enum TGljHzMark;

// ---- names of values (a value outside its list gives an empty text)

QString DeGljKindName(TDeGljKind kind);
QString JjGfKindName(TJjGfKind kind);
QString FileWorkKindName(TFileWorkKind kind);
QString SbShStateName(TSbShState state);
QString FbCgFsName(TFbCgFs mode);
QString FbCgrName(TFbCgr party);
QString GfKindCode(TGfKind kind);
QString ZtbZyName(TZtbZy specialty);
// The key prefix of a system-library sub-root's rows ("#GLJ"), empty for kinds without one.
QString SubRootKeyPrefix(TSysDataSubRootKind kind);

// ---- values of names: the first value whose name matches; the first value (0) when none does

// Ignores case; an empty text gives dgkUnknown.
TDeGljKind DeGljKindOfName(QStringView name);
// "市政工程-安装" always gives ztbSzAz (never ztbGw, which shares the text).
TZtbZy ZtbZyOfName(QStringView name);
TFbCgFs FbCgFsOfName(QStringView name);
TFbCgr FbCgrOfName(QStringView name);
TGfKind GfKindOfCode(QStringView code);

// ---- specialties

// The norm-library kind of a specialty: dgkUnknown when the specialty has no entries, the kind of
// its only entry when it has one, else the kind of the entry whose specialty code equals `code`,
// else the kind of its first entry.
TDeGljKind MapZtbZy(TZtbZy specialty, QStringView code);
// The bit of the first specialty word ("建筑与装饰", "通用安装", "市政", "房修", "园林", "仿古",
// "轨道", "民防", "水务", tested in this order) that occurs in `text`; an empty set when none does.
TZtbZySet ZtbZyOfText(QStringView text);
// The kind a norm kind is handled as: dgkFg as dgkYl; dgkKs and dgkGzw as dgkTj; dgkBp as dgkCc.
TDeGljKind GetBaseDeGljKind(TDeGljKind kind);
// The same for fee templates, except dgkBp as dgkFx.
TDeGljKind GetFybDeGljKind(TDeGljKind kind);

// ---- keys, codes and versions

// The sub-root's ordinal (its low 7 bits) followed by its key prefix: 2 gives "2#GLJ".
QString KindKeyOf(int kind);
QString KindKeyOf(TSysDataSubRootKind kind);
// Special tender versions: water-works bills (1, 2, 3, 15), road-works bills (8, 10, 12), and
// the special versions 13 to 17.
bool IsSlQdZtbVer(int version);
bool IsGlZtbVer(int version);
bool IsSpecialZtbVer(int version);
// Estimate norm libraries ("上海2010概算定额", "上海2020概算定额"); the 2016 budget and 2020
// estimate libraries ("上海2016预算定额", "上海2020概算定额").
bool IsGsDeLib(QStringView libName);
bool IsDe16Or20GsLib(QStringView libName);
// A supplementary bill code: ends with "B" or begins with "SLA" or "SLB".
bool IsBcQdBh(QStringView code);
// Equal ignoring case, or both supplementary codes.
bool IsSameQdBh(QStringView a, QStringView b);
// The code cut before its first "." when that is not its first character; otherwise cut before
// its first "@" when that is not its first character; otherwise the code unchanged.
QString CutCodeSuffix(const QString& code);
// A number text 1 to 9 gives the name of that provisional-price material ("黄砂" ... "土工布");
// any other text comes back unchanged.
QString ZgjClMcOfNo(const QString& text);
// The text ("_Other" when empty), followed by "." and `no` when `no` is above 0.
QString BuildGroupKey(const QString& text, int no);
QString JoinKeyValue(const QString& key, const QString& value);
// "00000000" followed by the number, cut to its `count` rightmost characters: PadNo(42, 6) is
// "000042", PadNo(1234567, 6) "234567", PadNo(-5, 4) "00-5". A count beyond the text's length
// gives the whole text, a count of 0 or less an empty one.
QString PadNo(int no, int count);
QString PadNo6(int no);
// Whether version `a` ("18.1.42.10") is newer than `b`. The parts between "." are compared in
// order; empty parts of `a` are passed over; when `b` has no part at that position, `a` is not
// newer; two integers compare as numbers, anything else as texts by code unit; the first
// difference decides. Equal versions are not newer.
bool IsNewerVersion(QStringView a, QStringView b);

// ---- mark characters of a resource's Bj text

// A set of lower-case letters "a" to "z".
class TMarkChars {
public:
    bool Contains(QChar letter) const;
    bool IsEmpty() const { return FBits == 0; }
    uint32_t ToBits() const { return FBits; }
    void Include(QChar letter);

private:
    uint32_t FBits = 0;
};

// Whether `mark` occurs in `text`. Characters beyond the basic plane are compared whole, never by
// their halves.
bool HasMarkChar(char32_t mark, QStringView text);
// Whether any character of `marks` occurs in `text`.
bool HasAnyMarkChar(QStringView marks, QStringView text);
// The recognised flags "r", "c", "j", "g", "t" that occur in `text`; an empty set unless the text
// begins with a lower-case letter "a" to "z".
TMarkChars MarksOfStr(QStringView text);
// Main material or equipment: the text holds "{", "}", "a" or "H".
bool IsZcSbMark(QStringView bj);
// IsZcSbMark, or the text holds "L".
bool IsZcSbOrLMark(QStringView bj);
// The text holds "s" or "t".
bool IsStMark(QStringView bj);
// Neither IsStMark nor IsZcSbMark.
bool IsPlainGljMark(QStringView bj);
// The low 16 bits of a stored De.Mark.
TDeMarks DeMarkSetOf(int64_t value);
