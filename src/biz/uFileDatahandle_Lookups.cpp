// The pricing project's library and row lookups: which system library applies to a row, the
// rows of those libraries, the project's own rows and the measure-fee bases. Every lookup takes
// null rows and missing libraries and answers null, 0, false or an empty text.
#include "uFileDatahandle.h"

#include "uDiagnostics.h"
#include "uFileDataHelper.h"
#include "uRowFieldByName.h"
#include "uSysDataHandle.h"

using file_schema::ClassId;

namespace {

// A library's norm key: the norm number with the name of its norm kind in front.
QString LibraryNormKey(int deKind, const QString& deBh)
{
    // Kind 0 uses the bare number: "1-1" stays "1-1". For another kind, DeGljKindName of that kind
    // is put in front of "1-1", which keeps equal numbers of different kinds apart.
    return deKind == 0 ? deBh : DeGljKindName(TDeGljKind(deKind)) + deBh;
}

bool LibraryHas(const std::shared_ptr<TSysDataHandler>& library, const QString& key)
{
    return library && library->FindRow(key);
}

TSFRowItem* LibraryRow(const std::shared_ptr<TSysDataHandler>& library, const QString& key)
{
    return library ? library->FindRow(key) : nullptr;
}

} // namespace

// ---- libraries

std::shared_ptr<TSysDataHandler> TFileDataHandler::GetSysDB(TJjGfKind jjGf)
{
    // A missing service and a missing library both end in the warning below, and the caller still
    // receives null. The other library getters here give null without a warning.
    std::shared_ptr<TSysDataHandler> library = FSysService ? FSysService->GetLibraryOf(jjGf) : nullptr;
    if (!library)
        platform::reportWarning(JjGfKindName(jjGf) + QStringLiteral("计价规范数据库没有？"));
    return library;
}

// A bill row gets the jgk13Qd library whatever standard the project has, and a norm row gets the
// library of the standard stored on it. Other rows, and null, fall back to the project's JjGf().
std::shared_ptr<TSysDataHandler> TFileDataHandler::GetSysDBOfRow(TSFRowItem* row)
{
    if (row && row->SFClassDef() == Class(ClassId::Qd))
        return GetSysDB(jgk13Qd);
    if (row && row->SFClassDef() == Class(ClassId::De))
        return GetSysDB(TJjGfKind(row->GetPropAsInteger(Fields().De.JjGf)));
    return GetSysDB(JjGf());
}

std::shared_ptr<TSysDataHandler> TFileDataHandler::SysQdData()
{
    if (!FSysService)
        return nullptr;
    // Only jgk18GlQd selects the 18 library; every other project standard reads bills from the 13
    // one.
    return JjGf() == jgk18GlQd ? FSysService->GetQd18GlData() : FSysService->GetQd13Data();
}

std::shared_ptr<TSysDataHandler> TFileDataHandler::SysDeData()
{
    // Keyed by the norm standard DeGf() and the kind on the project row, whereas FindSysDeData
    // uses JjGf() and a kind given by the caller.
    return FSysService ? FSysService->GetDeData(DeGf(), QtGcInt(Fields().QtGc.Kind)) : nullptr;
}

std::shared_ptr<TSysDataHandler> TFileDataHandler::SysData()
{
    return IsQdMode() ? SysQdData() : SysDeData();
}

std::shared_ptr<TSysDataHandler> TFileDataHandler::CustomYsDeData()
{
    return FSysService ? FSysService->GetCustomYsDeLib() : nullptr;
}

std::shared_ptr<TSysDataHandler> TFileDataHandler::CustomGsDeData()
{
    return FSysService ? FSysService->GetCustomGsDeLib() : nullptr;
}

std::shared_ptr<TUserDataHandler> TFileDataHandler::UserData()
{
    return FSysService ? FSysService->GetUserLib() : nullptr;
}

std::shared_ptr<TSysDataHandler> TFileDataHandler::FindSysDeData(int deKind)
{
    return FSysService ? FSysService->GetDeData(JjGf(), deKind) : nullptr;
}

// The kind is ignored: bills come from one library per project standard.
std::shared_ptr<TSysDataHandler> TFileDataHandler::FindSysQdData(int)
{
    return SysQdData();
}

// Climbs from the row itself to the nearest DwGc, DxGc or QtGc row and reads its Kind. A null row,
// or one with no such ancestor, gets the kind of the project row.
int TFileDataHandler::ProjectKindOf(TSFRowItem* row)
{
    for (TSFRowItem* node = row; node; node = node->SFParent()) {
        TSFClass* cls = node->SFClassDef();
        // Read by name because the three classes each have a Kind field of their own.
        if (cls == Class(ClassId::DwGc) || cls == Class(ClassId::DxGc) || cls == Class(ClassId::QtGc))
            return row_field::Int(node, QStringLiteral("Kind"));
    }
    return QtGcInt(Fields().QtGc.Kind);
}

std::shared_ptr<TSysDataHandler> TFileDataHandler::GetDeDB(TSFRowItem* row)
{
    return FSysService ? FSysService->GetDeData(GetDeGfOf(row), ProjectKindOf(row)) : nullptr;
}

// Finds the norm standard in two stages. First comes the standard stored on an FxGlj row, then
// that of the enclosing norm, then the project's. After that, an FxGlj row with an original code
// is checked against the libraries, and the answer may switch to the one that really holds the
// code.
TJjGfKind TFileDataHandler::GetDeGfOf(TSFRowItem* row)
{
    const file_schema::TFields& fs = Fields();
    const bool isFxGlj = row && row->SFClassDef() == Class(ClassId::FxGlj);
    TJjGfKind answer = isFxGlj ? TJjGfKind(row->GetPropAsInteger(fs.FxGlj.JjGf)) : jgkUnknown;
    if (answer == jgkUnknown) {
        TSFRowItem* de = ProjectAncestor(row, ClassId::De);
        answer = de ? TJjGfKind(de->GetPropAsInteger(fs.De.JjGf)) : jgkUnknown;
        if (answer == jgkUnknown)
            answer = DeGf();
    }
    // Rows other than FxGlj have no code to check, and without the service there is nothing to
    // check against, so the stored answer stands.
    if (!isFxGlj || !FSysService)
        return answer;
    const QString origBh = row->GetPropAsString(fs.FxGlj.OrigBh);
    if (origBh.isEmpty())
        return answer;
    // The library expected to hold the code. Every standard except jgk16De and jgkGsZbDe is
    // checked against the 2K library.
    std::shared_ptr<TSysDataHandler> holder = answer == jgk16De ? FSysService->GetDe16Data()
        : answer == jgkGsZbDe                                     ? FSysService->GetGsZbDeData()
                                                                  : FSysService->GetDe2KData();
    if (LibraryHas(holder, origBh))
        return answer;
    // For example, a resource with no standard of its own under a jgk16De norm starts as jgk16De;
    // if its code is found only in the 2K library, the answer becomes jgk2kDe.
    if (answer == jgk16De && LibraryHas(FSysService->GetDe2KData(), origBh))
        return jgk2kDe;
    // The reverse switch. It leaves jgkGsZbDe out, so a code missing from that library keeps its
    // standard.
    if (answer != jgk16De && answer != jgkGsZbDe && LibraryHas(FSysService->GetDe16Data(), origBh))
        return jgk16De;
    return answer;
}

// Chooses the library by where the row's norm is actually found, not by the standard written on
// the row. Without a norm in the libraries it falls back to SysDeData.
std::shared_ptr<TSysDataHandler> TFileDataHandler::GetDeFxDB(TSFRowItem* row)
{
    if (!FSysService)
        return nullptr;
    std::shared_ptr<TSysDataHandler> de16 = FSysService->GetDe16Data();
    std::shared_ptr<TSysDataHandler> de2k = FSysService->GetDe2KData();
    if (TSFRowItem* sysDe = FindSysDeRow(row)) {
        if (de16 && de16->Owns(sysDe))
            return de16;
        // A norm of the 2K library with a non-zero NewDeFx is sent to the 16 library, which gives
        // null if that library is not present.
        if (de2k && de2k->Owns(sysDe))
            return row_field::Int(sysDe, QStringLiteral("NewDeFx")) != 0 ? de16 : de2k;
        // Reached when the norm belongs to neither the 16 nor the 2K library; the project's own
        // norm standard then decides.
        switch (DeGf()) {
        case jgk16De:
            return de16;
        case jgk18GlDe:
            return FSysService->GetDe18GlData();
        case jgk22GlDe:
            return FSysService->GetDe22GlData();
        case jgkGsZbDe:
            return FSysService->GetGsZbDeData();
        default:
            return de2k;
        }
    }
    return SysDeData();
}

// Follows GetDeGfOf, so a resource whose code was found in another library also gets that
// library's reader. The readers exist only after CreateDataImps has run.
std::shared_ptr<ISysDataReader> TFileDataHandler::GetDeDBReader(TSFRowItem* row)
{
    switch (GetDeGfOf(row)) {
    case jgk16De:
        return FDe16DataReader;
    case jgk18GlDe:
        return FDe18GlDataReader;
    case jgk22GlDe:
        return FDe22GlDataReader;
    case jgkGsZbDe:
        // Within this standard only project kind 1 has a reader of its own; the other kinds are
        // read with the 16 reader.
        return ProjectKindOf(row) == 1 ? FGsZbDeDataReader : FDe16DataReader;
    default:
        return FDe2KDataReader;
    }
}

// Decides by which library owns the source row, so a row taken from a library other than the
// project's is still read with the matching reader. A null row, or one that neither library owns,
// gets the general FQdDataReader.
std::shared_ptr<ISysDataReader> TFileDataHandler::GetQdDataReader(TSFRowItem* srcDataRow)
{
    if (FSysService && srcDataRow) {
        std::shared_ptr<TSysDataHandler> qd13 = FSysService->GetQd13Data();
        if (qd13 && qd13->Owns(srcDataRow))
            return FQd13DataReader;
        std::shared_ptr<TSysDataHandler> qd18 = FSysService->GetQd18GlData();
        if (qd18 && qd18->Owns(srcDataRow))
            return FQd18DataReader;
    }
    return FQdDataReader;
}

// ---- rows of the libraries

TSFRowItem* TFileDataHandler::FindSysRow(const QString& key)
{
    // An empty key is treated as a caller's mistake and reported, while a key that is merely not
    // found gives null quietly.
    if (key.isEmpty()) {
        platform::reportWarning(QStringLiteral("没有传入Key"));
        return nullptr;
    }
    return LibraryRow(IsQdMode() ? SysQdData() : SysDeData(), key);
}

TSFRowItem* TFileDataHandler::FindSysDeRow(int deKind, const QString& deBh)
{
    return LibraryRow(FindSysDeData(deKind), LibraryNormKey(deKind, deBh));
}

// Starts from the norm that encloses the row, or the row itself if it is one, and takes standard,
// kind and number from it. The project's standard plays no part, unlike in the overload with a
// kind and a number.
TSFRowItem* TFileDataHandler::FindSysDeRow(TSFRowItem* row)
{
    TSFRowItem* de = ProjectAncestor(row, ClassId::De);
    if (!de || !FSysService)
        return nullptr;
    const file_schema::TFields& fs = Fields();
    const int kind = de->GetPropAsInteger(fs.De.Kind);
    // The kind is used twice, to pick the library and to build the key, so both must come from the
    // same norm row.
    return LibraryRow(FSysService->GetDeData(TJjGfKind(de->GetPropAsInteger(fs.De.JjGf)), kind),
        LibraryNormKey(kind, de->GetPropAsString(fs.De.Bh)));
}

TSFRowItem* TFileDataHandler::FindSysDeRowOfBh(const QString& deBh)
{
    return FSysService ? FSysService->FindSysDeRowOf(DeGf(), deBh) : nullptr;
}

TSFRowItem* TFileDataHandler::FindSysGljRow(int deKind, const QString& gljBh)
{
    return LibraryRow(FindSysDeData(deKind), gljBh);
}

// Only FxGlj, GljHz and Glj rows carry an original code that is used here. Other classes leave the
// code empty and give null.
TSFRowItem* TFileDataHandler::FindSysGljRow(TSFRowItem* row)
{
    if (!row)
        return nullptr;
    const file_schema::TFields& fs = Fields();
    TSFClass* cls = row->SFClassDef();
    QString code;
    if (cls == Class(ClassId::FxGlj))
        code = row->GetPropAsString(fs.FxGlj.OrigBh);
    else if (cls == Class(ClassId::GljHz))
        code = row->GetPropAsString(fs.GljHz.OrigBh);
    else if (cls == Class(ClassId::Glj))
        code = row->GetPropAsString(fs.Glj.OrigBh);
    return code.isEmpty() ? nullptr : FindSysGljRowOfBh(code);
}

// Searches up to two libraries: the one that fits the resource's standard, then one fallback from
// the 16 and 2K pair.
TSFRowItem* TFileDataHandler::FindSysGljRowOfBh(const QString& gljBh)
{
    if (gljBh.isEmpty() || !FSysService)
        return nullptr;
    // The project's own row with this code is looked up just to learn its standard; it is not the
    // result. A row of another class under the same code is ignored.
    TSFRowItem* own = sdFile().FindObject(gljBh, true);
    const TJjGfKind jjGf = own && own->SFClassDef() == Class(ClassId::Glj)
        ? TJjGfKind(own->GetPropAsInteger(Fields().Glj.JjGf))
        : jgkUnknown;
    // The library of the resource's own standard, else the project's norm library.
    std::shared_ptr<TSysDataHandler> library = jjGf == jgkUnknown ? nullptr : FSysService->GetLibraryOf(jjGf);
    if (!library)
        library = SysDeData();
    if (TSFRowItem* found = LibraryRow(library, gljBh))
        return found;
    std::shared_ptr<TSysDataHandler> de16 = FSysService->GetDe16Data();
    const bool was16 = library && de16 && library == de16;
    // After a miss in the 16 library the 2K one is tried. After a miss in another library, or when
    // there was none, the 16 one is tried.
    return LibraryRow(was16 ? FSysService->GetDe2KData() : de16, gljBh);
}

// The project's own row wins over a library row. Its full code is tried first, because a row with
// a suffix can exist in the project under that exact code.
TSFRowItem* TFileDataHandler::FindGljRow(const QString& gljBh)
{
    if (gljBh.isEmpty() || !sdFile().Active())
        return nullptr;
    if (TSFRowItem* own = sdFile().FindObject(gljBh, true))
        return own;
    // Library codes are searched without the part from the first dot on: "0101.2" is looked up as
    // "0101". A code that begins with a dot becomes empty and gives null.
    const int dot = gljBh.indexOf(u'.');
    // The user library's resources join this lookup with the user library module.
    return FindSysGljRowOfBh(dot < 0 ? gljBh : gljBh.left(dot));
}

// Looks at direct children only and returns the first of the type, in child order.
TSFRowItem* TFileDataHandler::FindChild(TSFRowItem* parent, TFileObjType type)
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i)
        if (RowToFileType(parent->GetChildren(i)) == type)
            return parent->GetChildren(i);
    return nullptr;
}

TSFRowItem* TFileDataHandler::GetAggRow(TSFRowItem* row, const QString& fieldName)
{
    TSFRowField* field = row ? row->GetFieldByName(fieldName) : nullptr;
    // The type is checked before GetAggObj, so the name of an ordinary field, or an unknown one,
    // gives null.
    return field && field->FieldType() == sftAggField ? row->GetAggObj(field) : nullptr;
}

TFileObjType TFileDataHandler::FieldToType(const QString& fieldName)
{
    return FileObjTypeOfName(fieldName);
}

// The search includes the row itself, so a fotFyb row answers with itself.
TSFRowItem* TFileDataHandler::GetParentFyb(TSFRowItem* row)
{
    for (TSFRowItem* node = row; node; node = node->SFParent())
        if (RowToFileType(node) == fotFyb)
            return node;
    return nullptr;
}

// Takes two steps: from the project-level row to its Cs row, then to the first DjCs child of that.
// Rows of other classes give null.
TSFRowItem* TFileDataHandler::GetDjCsRow(TSFRowItem* gc)
{
    if (!gc)
        return nullptr;
    const file_schema::TFields& fs = Fields();
    TSFRowItem* cs = nullptr;
    if (gc->SFClassDef() == Class(ClassId::QtGc))
        cs = gc->QueryAggObj(fs.QtGc.Cs);
    else if (gc->SFClassDef() == Class(ClassId::DxGc))
        cs = gc->QueryAggObj(fs.DxGc.Cs);
    else if (gc->SFClassDef() == Class(ClassId::DwGc))
        for (int i = 0; i < gc->Count() && !cs; ++i)
            if (gc->GetChildren(i)->SFClassDef() == Class(ClassId::Cs))
                cs = gc->GetChildren(i);
    if (!cs)
        return nullptr;
    for (int i = 0; i < cs->Count(); ++i)
        if (cs->GetChildren(i)->SFClassDef() == Class(ClassId::DjCs))
            return cs->GetChildren(i);
    return nullptr;
}

// Guarantees that both "数量" and "合计" are in the list. If the service gives "长" and "宽", the result
// is "数量", "长", "宽", "合计". A name the service already supplied keeps its place and is not added
// twice; without the service the list is just the two names.
QStringList TFileDataHandler::FindAllGclMxItems()
{
    QStringList items;
    // The file's own detail names (at most five) come with the detail lookups of the rules;
    // until then the list starts with the service's names.
    if (FSysService)
        FSysService->AddGclMxItems(items);
    if (!items.contains(QStringLiteral("数量")))
        items.prepend(QStringLiteral("数量"));
    if (!items.contains(QStringLiteral("合计")))
        items.append(QStringLiteral("合计"));
    return items;
}

bool TFileDataHandler::IsValidRow(TSFRowItem* row, const QString& aggName)
{
    if (!row)
        return true;
    // For a section row in bill mode the aggregate name alone decides, and three names are
    // refused. With an empty name the row goes on to the checks below.
    if (RowToFileType(row) == fotFb && IsQdMode() && !aggName.isEmpty())
        return aggName != QStringLiteral("Sq") && aggName != QStringLiteral("Sh") && aggName != QStringLiteral("Cs");
    // Rows with Lb 4 are valid only in an IsSlQdFile project, and there only under a DwGc of Kind
    // 20 or outside any DwGc.
    if (row->SFClassDef() == Class(ClassId::QtXmFl) && row->GetPropAsInteger(Fields().QtXmFl.Lb) == 4) {
        if (!IsSlQdFile())
            return false;
        TSFRowItem* dwGc = ProjectAncestor(row, ClassId::DwGc);
        return !dwGc || dwGc->GetPropAsInteger(Fields().DwGc.Kind) == 20;
    }
    return true;
}

bool TFileDataHandler::IsSlQdFile()
{
    // The leading :: is required, because inside the class the member hides the free function of
    // the same name.
    return ::IsSlQdFile(*this);
}

// ---- measure-fee bases

namespace {

// Prefers the row's own CsfJs and treats 0 as not entered. With CsfJs 300 and a fallback of 1200
// the result is 300; with CsfJs 0 it is 1200. A class without a CsfJs field goes straight to the
// fallback.
double CsfJsOr(TSFRowItem* row, TSFRowField* fallback)
{
    if (!row)
        return 0;
    TSFRowField* csfJs = row->GetFieldByName(QStringLiteral("CsfJs"));
    const double own = csfJs ? row->GetPropAsFloat(csfJs) : 0;
    return own != 0 ? own : fallback ? row->GetPropAsFloat(fallback) : 0;
}

} // namespace

// The three project levels fall back to their FbFxFy field. The field belongs to the class in the
// method's name, so the row passed in must be of that class.
double TFileDataHandler::GetQtGcCsfJs(TSFRowItem* row)
{
    return CsfJsOr(row, Fields().QtGc.FbFxFy);
}

double TFileDataHandler::GetDxGcCsfJs(TSFRowItem* row)
{
    return CsfJsOr(row, Fields().DxGc.FbFxFy);
}

double TFileDataHandler::GetDwGcCsfJs(TSFRowItem* row)
{
    return CsfJsOr(row, Fields().DwGc.FbFxFy);
}

// From here to GetQdCsfJs the fallback is the Zj field of the row's class instead.
double TFileDataHandler::GetFbFxCsfJs(TSFRowItem* row)
{
    return CsfJsOr(row, Fields().FbFx.Zj);
}

double TFileDataHandler::GetFbCsfJs(TSFRowItem* row)
{
    return CsfJsOr(row, Fields().Fb.Zj);
}

double TFileDataHandler::GetQdCsfJs(TSFRowItem* row)
{
    return CsfJsOr(row, Fields().Qd.Zj);
}

// Serves De and FxGlj rows and gives 0 for others. Without an own base, the row's parent and
// ZhDjOnDe() together choose between the ZhDj and Dj prices.
double TFileDataHandler::GetZmCsfJs(TSFRowItem* row)
{
    if (!row)
        return 0;
    const file_schema::TFields& fs = Fields();
    TSFRowItem* parent = row->SFParent();
    const TSFClass* parentCls = parent ? parent->SFClassDef() : nullptr;
    const bool onDe = ZhDjOnDe();
    if (row->SFClassDef() == Class(ClassId::De)) {
        if (const double own = row->GetPropAsFloat(fs.De.CsfJs); own != 0)
            return own;
        const bool underQd = parentCls == Class(ClassId::Qd);
        const bool underDe = parentCls == Class(ClassId::De);
        // With onDe set, ZhDj is used only directly under a bill; otherwise it is used everywhere
        // except under another norm. So a norm directly under a section gets Dj when onDe is set
        // and ZhDj when it is not, and a norm under a norm gets Dj either way.
        return (onDe && underQd) || (!onDe && !underDe) ? row->GetPropAsFloat(fs.De.ZhDj)
                                                        : row->GetPropAsFloat(fs.De.Dj);
    }
    if (row->SFClassDef() == Class(ClassId::FxGlj)) {
        TSFRowField* csfJs = row->GetFieldByName(QStringLiteral("CsfJs"));
        if (const double own = csfJs ? row->GetPropAsFloat(csfJs) : 0; own != 0)
            return own;
        const bool underFb = parentCls == Class(ClassId::Fb);
        const bool underQd = parentCls == Class(ClassId::Qd);
        // A resource directly under a section uses ZhDj in both settings, and under a bill only
        // when onDe is set. Under a norm it uses Dj.
        return underFb || (onDe && underQd) ? row->GetPropAsFloat(fs.FxGlj.ZhDj) : row->GetPropAsFloat(fs.FxGlj.Dj);
    }
    return 0;
}
