// Kinds of the pricing layer: name tables, lookups, the specialty map, keys, codes, versions
// and mark texts.
#include "uAllMark.h"

#include <gtest/gtest.h>

// These numbers are stored, so an enumerator inserted in the middle would change the meaning of
// existing data. Values near the end of each list are pinned, because any insertion before them
// shifts them.
TEST(AllMark, StoredOrdinalsStayPut)
{
    EXPECT_EQ(int(dgkGlQlJg), 36);
    EXPECT_EQ(int(jgk22GlDe), 10);
    EXPECT_EQ(int(sdskZjHsRoot), 28);
    // The count is one more than the last ordinal, so valid values run from 0 to 42.
    EXPECT_EQ(int(sdskCount), 43);
    EXPECT_EQ(int(ztbGw), 12);
    EXPECT_EQ(int(ztbSlAz), 18);
    EXPECT_EQ(int(dmZhDeZyDe), 13);
    EXPECT_EQ(int(gcfyxmjsfsGcZjCsfy), 12);
    EXPECT_EQ(int(sssJgTST), 9);
    EXPECT_EQ(int(bmtImportGcBg), 5);
    EXPECT_EQ(int(gfkHdglf), 6);
    EXPECT_EQ(int(ajkPart), 2);
}

TEST(AllMark, SpecialtyNameTableInFull)
{
    const QStringList expected = {"", "房屋建筑与装饰工程", "通用安装工程", "市政工程-土建", "市政工程-安装",
        "城市轨道交通工程-土建", "城市轨道交通工程-安装", "园林绿化工程-种植", "园林绿化工程-养护",
        "仿古建筑工程", "房屋修缮工程", "民防工程", "市政工程-安装", "水务工程", "水利工程-土方工程",
        "水利工程-泵（闸）站工程", "水利工程-水（套）闸工程-围涂工程",
        "水利工程-护岸-塘堤-桥涵-道路-农田水利（除泵站水闸）工程", "水利工程-安装工程"};
    QStringList names;
    // The position in the list is the ordinal: 0 to 18 gives 19 names, with the empty text for
    // ztbNone first. Adding a specialty means extending both the list and this bound.
    for (int i = 0; i <= int(ztbSlAz); ++i)
        names << ZtbZyName(TZtbZy(i));
    EXPECT_EQ(names, expected);
    // 19 is one past the last specialty. A value outside the table gives an empty name and must
    // not read beyond it.
    EXPECT_EQ(ZtbZyName(TZtbZy(19)), "");
    // ztbGw shares its text with ztbSzAz: the lookup answers the first.
    EXPECT_EQ(ZtbZyOfName(ZtbZyName(ztbGw)), ztbSzAz);
    EXPECT_EQ(ZtbZyOfName(u"水务工程"), ztbSw);
}

TEST(AllMark, NamesOfValues)
{
    // The zero value has a text of its own here, unlike fwkNone below, whose name is empty.
    EXPECT_EQ(DeGljKindName(dgkUnknown), "未定义");
    EXPECT_EQ(DeGljKindName(dgkGzw), "构筑物");
    EXPECT_EQ(DeGljKindName(dgkGlQlJg), "公路桥梁");
    // dgkGlQlJg is 36, so 37 is the first value without a name.
    EXPECT_EQ(DeGljKindName(TDeGljKind(37)), "");
    EXPECT_EQ(JjGfKindName(jgk13Qd), "2013工程量清单");
    EXPECT_EQ(JjGfKindName(jgk22GlDe), "2022公路桥梁结构定额");
    EXPECT_EQ(FileWorkKindName(fwkNone), "");
    EXPECT_EQ(FileWorkKindName(fwkGs), "概算");
    EXPECT_EQ(SbShStateName(sssJgEST), "二审退回");
    EXPECT_EQ(FbCgFsName(fcfFZb), "非招标");
    EXPECT_EQ(FbCgrName(fcJy), "甲乙双方");
    EXPECT_EQ(GfKindCode(gfkGcpwf), "gf300");
    EXPECT_EQ(SubRootKeyPrefix(sdskDeHhlPhb), "#DeHhl");
    EXPECT_EQ(SubRootKeyPrefix(sdskDeRoot), "");
}

TEST(AllMark, LookupsByNameAnswerZeroWhenNothingMatches)
{
    EXPECT_EQ(DeGljKindOfName(u"材料"), dgkCl);
    EXPECT_EQ(DeGljKindOfName(u"公路桥梁"), dgkGlQlJg);
    EXPECT_EQ(DeGljKindOfName(u""), dgkUnknown);
    // The trailing space counts: names are compared whole, without trimming.
    EXPECT_EQ(DeGljKindOfName(u"安装 "), dgkUnknown);
    EXPECT_EQ(GfKindOfCode(u"gf200"), gfkZf);
    EXPECT_EQ(GfKindOfCode(u"GF200"), gfNone); // exact
    EXPECT_EQ(FbCgFsOfName(u"邀请招标"), fcfYqZb);
    EXPECT_EQ(FbCgrOfName(u"其他"), fcQt);

    // The embedded null makes this three characters long. A comparison that stopped at the null
    // would wrongly take it for 材料.
    const QString nul = QString("材料") + QChar(0);
    // The misses cover an empty text, a mere prefix of a real name, a very long text and a
    // character that takes two UTF-16 units.
    const QString misses[] = {"", "材", nul, QString(10000, u'材'), QString::fromUcs4(U"\U00020000")};
    for (const QString& name : misses) {
        EXPECT_EQ(ZtbZyOfName(name), ztbNone);
        // The empty text isn't tried on FbCgrOfName; "x" is passed in its place.
        EXPECT_EQ(FbCgrOfName(name.isEmpty() ? QString("x") : name), fcNone);
        EXPECT_EQ(GfKindOfCode(name), gfNone);
        EXPECT_EQ(DeGljKindOfName(name), dgkUnknown);
    }
}

TEST(AllMark, SpecialtyMap)
{
    // The specialty picks a list of entries and the code picks within it. For ztbFx, "09" gives
    // dgkBp, but "9" matches no entry and falls back to dgkFx, so codes are compared as text. A
    // specialty without a list gives dgkUnknown.
    struct Case {
        TZtbZy specialty;
        const char16_t* code;
        TDeGljKind kind;
    } cases[] = {
        {ztbTj, u"06", dgkKs},
        {ztbTj, u"07", dgkGzw},
        {ztbTj, u"01", dgkTj},
        {ztbTj, u"99", dgkTj}, // unlisted code: the first entry
        {ztbTj, u"", dgkTj},
        {ztbNone, u"01", dgkUnknown},
        {ztbAz, u"99", dgkAz}, // one entry: its kind, whatever the code
        {ztbFx, u"09", dgkBp},
        {ztbFx, u"9", dgkFx},
        {ztbMf, u"F", dgkRf},
        {ztbGw, u"", dgkSz},
        {ztbSlHa, u"50", dgkSl},
        {TZtbZy(19), u"01", dgkUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapZtbZy(c.specialty, c.code), c.kind)
            << int(c.specialty) << " " << QStringView(c.code).toString().toStdString();
}

TEST(AllMark, SpecialtyWordsInTheirOrder)
{
    struct Case {
        const char16_t* text;
        // The expected set as a mask, with bit n standing for ordinal n: 2 is 1 << 1 for ztbTj,
        // and 8192 is 1 << 13 for ztbSw. At most one bit is set in these cases, and 0 means that
        // no word was found.
        uint32_t bits;
    } cases[] = {
        {u"房屋建筑与装饰工程", 2},
        {u"通用安装工程", 4},
        {u"市政道路", 8},
        {u"房修", 1024},
        {u"园林绿化", 128},
        {u"仿古建筑", 512},
        {u"城市轨道交通", 32},
        {u"民防工程", 2048},
        {u"水务工程", 8192},
        {u"市政工程-安装 建筑与装饰", 2}, // the first word in the list's order wins, not in the text's
        {u"轨道与园林", 128},
        {u"公路", 0},
        {u"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZtbZyOfText(c.text).ToBits(), c.bits) << QStringView(c.text).toString().toStdString();
}

TEST(AllMark, BaseKinds)
{
    // Each case holds the kind, its base kind and its fyb kind. The two mappings mostly agree
    // here, but dgkBp goes to dgkCc in one and dgkFx in the other, so one can't replace the other.
    const std::tuple<TDeGljKind, TDeGljKind, TDeGljKind> cases[]
        = {{dgkFg, dgkYl, dgkYl}, {dgkKs, dgkTj, dgkTj}, {dgkGzw, dgkTj, dgkTj}, {dgkBp, dgkCc, dgkFx},
            {dgkSl, dgkSl, dgkSl}, {dgkUnknown, dgkUnknown, dgkUnknown}};
    for (auto [kind, base, fyb] : cases) {
        EXPECT_EQ(GetBaseDeGljKind(kind), base) << int(kind);
        EXPECT_EQ(GetFybDeGljKind(kind), fyb) << int(kind);
    }
}

TEST(AllMark, KindKeys)
{
    EXPECT_EQ(KindKeyOf(2), "2#GLJ");
    EXPECT_EQ(KindKeyOf(28), "28#ZjHs");
    EXPECT_EQ(KindKeyOf(sdskFybMbFl), "36#FybFl");
    // Without a suffix for the kind, the key is the bare number.
    EXPECT_EQ(KindKeyOf(3), "3");
    // 130 & 127 is 2, so the higher bits change neither the number nor the suffix.
    EXPECT_EQ(KindKeyOf(128 + 2), "2#GLJ"); // low 7 bits
    EXPECT_EQ(KindKeyOf(100), "100");
    // -1 has all bits set, and its low seven make 127.
    EXPECT_EQ(KindKeyOf(-1), "127");
}

TEST(AllMark, TenderVersionsAndLibraries)
{
    // All versions from -1 to 20 are tried and the hits collected, so the lists below also prove
    // that no other version in that range is accepted.
    QList<int> sl, gl, special;
    for (int v = -1; v <= 20; ++v) {
        if (IsSlQdZtbVer(v))
            sl << v;
        if (IsGlZtbVer(v))
            gl << v;
        if (IsSpecialZtbVer(v))
            special << v;
    }
    EXPECT_EQ(sl, QList<int>({1, 2, 3, 15}));
    EXPECT_EQ(gl, QList<int>({8, 10, 12}));
    // The groups overlap: 15 is in this list and in the first one.
    EXPECT_EQ(special, QList<int>({13, 14, 15, 16, 17}));
    EXPECT_TRUE(IsGsDeLib(u"上海2010概算定额"));
    EXPECT_FALSE(IsGsDeLib(u"上海2016预算定额"));
    // A 2016 budget library passes here although IsGsDeLib refuses it. Being an estimate library
    // isn't enough either, as the 2010 one fails.
    EXPECT_TRUE(IsDe16Or20GsLib(u"上海2016预算定额"));
    EXPECT_TRUE(IsDe16Or20GsLib(u"上海2020概算定额"));
    EXPECT_FALSE(IsDe16Or20GsLib(u"上海2010概算定额"));
}

TEST(AllMark, BillCodes)
{
    // Two forms are accepted: a capital B at the end, or SLA or SLB at the start. Lower-case b and
    // the prefix SLC don't count.
    EXPECT_TRUE(IsBcQdBh(u"010101001B"));
    EXPECT_TRUE(IsBcQdBh(u"SLA001"));
    EXPECT_TRUE(IsBcQdBh(u"SLB"));
    EXPECT_FALSE(IsBcQdBh(u"010101001b"));
    EXPECT_FALSE(IsBcQdBh(u"SLC001"));
    EXPECT_FALSE(IsBcQdBh(u""));
    EXPECT_TRUE(IsSameQdBh(u"abc001", u"ABC001"));
    // The texts differ, but both are codes that IsBcQdBh accepts, and two such codes count as the
    // same. On the next line only one of them is, so the texts decide.
    EXPECT_TRUE(IsSameQdBh(u"01B", u"SLA7"));
    EXPECT_FALSE(IsSameQdBh(u"01B", u"02"));
    EXPECT_TRUE(IsSameQdBh(u"", u""));
}

TEST(AllMark, CutCodeSuffix)
{
    const std::pair<const char*, const char*> cases[]
        = {{"01001.2", "01001"}, {"01001.2.3", "01001"}, {".5", ".5"}, {"A@", "A"}, {"@A", "@A"},
            {"01001@7", "01001"}, {"A@1.2", "A@1"}, {".5@3", ".5"}, {"01001", "01001"}, {"", ""}};
    for (auto [code, cut] : cases)
        EXPECT_EQ(CutCodeSuffix(code), cut) << code;
}

TEST(AllMark, GroupKeysAndMaterialNames)
{
    // With no name the number is ignored, so 0 and -2 both end up in the same group.
    EXPECT_EQ(BuildGroupKey("", 0), "_Other");
    EXPECT_EQ(BuildGroupKey("A", 3), "A.3");
    EXPECT_EQ(BuildGroupKey("", -2), "_Other");
    // The two parts are joined with no separator.
    EXPECT_EQ(JoinKeyValue("k", "v"), "kv");
    EXPECT_EQ(ZgjClMcOfNo("1"), "黄砂");
    EXPECT_EQ(ZgjClMcOfNo("9"), "土工布");
    // Only "1" to "9" stand for a material. Anything else comes back unchanged, including 0 and 10
    // just outside the range.
    for (const char* text : {"0", "10", "-1", "a", "", "1.5"})
        EXPECT_EQ(ZgjClMcOfNo(text), text);
}

TEST(AllMark, PadNo)
{
    // The expected texts fit eight zeros put before the number, with the last `count` characters
    // kept. 42 gives "0000000042" and then "000042", while 1234567 loses its leading 1. A minus
    // sign is an ordinary character, hence "00-5", and INT_MIN keeps just its last six digits.
    struct Case {
        int no, count;
        const char* text;
    } cases[] = {
        {42, 6, "000042"},
        {1234567, 6, "234567"},
        {0, 3, "000"},
        {-5, 4, "00-5"},
        {-5, 10, "00000000-5"},
        {-5, 20, "00000000-5"}, // beyond the text: the whole text
        {42, 0, ""},
        {42, -1, ""},
        {INT_MIN, 6, "483648"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PadNo(c.no, c.count), c.text) << c.no << "," << c.count;
    EXPECT_EQ(PadNo6(7), "000007");
}

// Parts are compared from the left and the first difference decides, numerically when both are
// numbers, so 10 beats 2. In "1.10a" against "1.9a" the parts are text, and "1" sorts before "9".
// Extra parts at the end of `a` don't make it newer.
TEST(AllMark, IsNewerVersion)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"18.1.42.10", "18.1.42.2", true}, {"18.1.42.2", "18.1.42.10", false},
        {"18.1.42.2", "18.1.42.2", false}, {"18.1.42.2.1", "18.1.42.2", false}, // b has no fifth part
        {"18.1.42.2", "18.1.42.2.1", false}, {"19", "18.9.9", true}, {"", "1", false},
        {"..3", "1.1.2", true}, // empty parts of a are passed over
        {"1..3", "1.9.2", true}, {"1.b", "1.a", true}, // text parts by code unit
        {"1.10a", "1.9a", false}, {"1.5", "1.x", false}, // "5" < "x"
        {"1.5", "1.", true}, {"99999999999999999999", "9", true}, // beyond 64 bits: compared as text
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(QString(c.a), QString(c.b)), c.newer) << c.a << " vs " << c.b;

    QStringList parts(1000, "7");
    // The text is joined before the last part is changed to 8, so the two versions differ only in
    // part 1000 and the comparison has to go all the way.
    const QString longVersion = parts.join('.');
    parts.last() = "8";
    EXPECT_TRUE(IsNewerVersion(parts.join('.'), longVersion));
    EXPECT_FALSE(IsNewerVersion(longVersion, longVersion));
}

TEST(AllMark, MarkCharacters)
{
    EXPECT_TRUE(IsZcSbMark(u"x{"));
    EXPECT_TRUE(IsZcSbMark(u"H"));
    EXPECT_TRUE(IsZcSbMark(u"a"));
    // L is what separates the two checks: IsZcSbOrLMark accepts it and IsZcSbMark doesn't.
    EXPECT_FALSE(IsZcSbMark(u"L"));
    EXPECT_TRUE(IsZcSbOrLMark(u"L"));
    EXPECT_TRUE(IsStMark(u"t"));
    EXPECT_FALSE(IsStMark(u"S"));
    EXPECT_TRUE(IsPlainGljMark(u"L"));
    // An empty mark counts as plain, so a row without any mark passes.
    EXPECT_TRUE(IsPlainGljMark(u""));
    EXPECT_FALSE(IsPlainGljMark(u"s"));

    // Characters beyond the basic plane match whole, never through a shared surrogate half.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    const QString grin = QString::fromUcs4(U"\U0001F601");
    // Makes sure the trap is really there. Both characters begin with the same high surrogate, so
    // a comparison by single QChar would report a match in the checks below.
    EXPECT_EQ(smile.front(), grin.front());
    EXPECT_TRUE(HasMarkChar(U'\U0001F600', QString("x") + smile));
    EXPECT_FALSE(HasMarkChar(U'\U0001F600', grin));
    EXPECT_FALSE(HasAnyMarkChar(smile, grin + "ab"));
    EXPECT_TRUE(HasAnyMarkChar(grin + smile, "b" + smile));
    EXPECT_TRUE(HasMarkChar(smile.front().unicode(), smile.left(1))); // a lone half stands for itself
    EXPECT_FALSE(HasAnyMarkChar(u"", u"abc"));
    EXPECT_FALSE(IsZcSbMark(smile + grin));
}

TEST(AllMark, MarksOfStrOnlyAfterALowerCaseFirstLetter)
{
    // Asks the set about each letter in turn, so the result is in alphabetical order whatever the
    // order in the text: "rcjgt" gives "cgjrt".
    const auto letters = [](QStringView text) {
        QString found;
        const TMarkChars marks = MarksOfStr(text);
        for (QChar c : QStringView(u"abcdefghijklmnopqrstuvwxyz")) {
            if (marks.Contains(c))
                found += c;
        }
        return found;
    };
    EXPECT_EQ(letters(u"rcjgt"), "cgjrt");
    // The first letter only has to be lower case to let the rest count. x is no mark itself, yet
    // the g after it is found.
    EXPECT_EQ(letters(u"xg"), "g");
    EXPECT_EQ(letters(u"ab"), "");
    EXPECT_EQ(letters(u"Rg"), "");
    EXPECT_EQ(letters(u"1g"), "");
    EXPECT_EQ(letters(u"_g"), "");
    EXPECT_EQ(letters(u""), "");
    // The first unit is half of a surrogate pair and not a lower-case letter, so the g after it is
    // ignored.
    EXPECT_EQ(letters(QString::fromUcs4(U"\U0001F600g")), "");
    EXPECT_EQ(letters(u"aG"), "");
    // The helper asks only about lower-case letters, so it could not show that g had also set G.
    // This needs a check of its own.
    EXPECT_FALSE(MarksOfStr(u"ag").Contains(u'G'));
}

TEST(AllMark, MarkSetsAreBitMasks)
{
    const TDeMarks marks = DeMarkSetOf(0x12345 | (1 << 13));
    // Bit 16 of 0x12345 is dropped, which leaves 0x2345. Bit 13 survives and is dmZhDeZyDe, whose
    // ordinal is pinned at 13 above.
    EXPECT_EQ(marks.ToBits(), 0x2345); // a norm's set keeps 16 bits
    EXPECT_TRUE(marks.Contains(dmHsXs));
    EXPECT_TRUE(marks.Contains(dmZhDeZyDe));
    EXPECT_FALSE(marks.Contains(dmZmXs));
    EXPECT_TRUE(DeMarkSetOf(-1).Contains(dmZhDeZyDe));

    // 0x1FF has nine bits set, and the ninth must disappear instead of spilling into a
    // neighbouring value.
    TGljMarks glj = TGljMarks::FromBits(0x1FF); // 8-bit sets drop the rest
    EXPECT_EQ(glj.ToBits(), 0xFF);
    glj.Exclude(gmZyCl);
    EXPECT_FALSE(glj.Contains(gmZyCl));
    // 0x21 is bits 0 and 5: a set built from a list holds one bit for each member.
    EXPECT_EQ((TGljMarks {gmZbCl, gmJzYgCl}).ToBits(), 0x21);
    EXPECT_EQ(TGljMarks {gmZbCl} | TGljMarks {gmCalMm}, (TGljMarks {gmZbCl, gmCalMm}));
    // The two sets share no member, so their intersection has to be empty.
    EXPECT_TRUE((TFbMarks {fmControled} & TFbMarks {fmUnCalCg}).IsEmpty());
}
