// The analysed-resource read of the library readers: a resource of a library (or of a project)
// becomes an analysed resource pointing at a project resource that the resource builder finds,
// reuses or makes.
#include "uSysDataReader.h"

#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uGljGsLbData.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "uUserDataHandle.h"

#include <algorithm>

using FxGljFileClass = file_schema::ClassId;

namespace {

const QString kFxGljWrongDest = QStringLiteral("数据节点传入数据不正确，需要传入正确的工料机分析和需要生成工料机的数据。");
const QString kFxGljNoResource
    = QStringLiteral("分析工料机读入必须调用 FD.GljBuilder.FindAndBuild 获取有效的工料机字典中的节点。");

// The mark character of road-works resources in a resource's Bj text.
constexpr char16_t kRoadMarkChar = u'g';

// Name and model compared as the variants are matched: blanks removed, case ignored.
QString NameKey(const QString& mc, const QString& gg)
{
    // Name and model are joined before folding, so the place where they were split does not count:
    // "Bar" with " D10" and "bar d" with "10" both give "bard10". The second remove takes out
    // U+3000, the full-width space, which the first one leaves in.
    QString text = mc + gg;
    text.remove(u' ');
    text.remove(QChar(0x3000));
    return text.toCaseFolded();
}

// Copies the named fields between two rows of the same project class.
void CopyFields(TSFRowItem* source, TSFRowItem* dest, std::initializer_list<TSFRowField*> fields)
{
    // No edit is opened here; the caller puts dest into Edit before the call and posts it
    // afterwards.
    for (TSFRowField* field : fields)
        dest->SetPropValue(field, source->GetPropValue(field));
}

// Where the analysed resource comes from.
enum class TFxGljSource { Unknown, LibGlj, UserGlj, OtherProject, OwnWithoutGlj, OwnFxGlj, OwnGlj };

} // namespace

// Picks in stages among the resource and its direct children of the resource class. A single name
// match wins at once; with no match all of them compete again. The ties are then narrowed by use,
// by SrDj and finally by rank. The result is never null, because gljRow itself is always available
// as a candidate.
TSFRowItem* TSysDataReader::FindMatchestGlj(TSFRowItem* gljRow, const IGljKeyInfo& key)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& fs = fd.Fields();
    TSFClass* gljClass = fd.Class(FxGljFileClass::Glj);
    const bool glQd = fd.IsGlQdFile();
    const QString keyName = NameKey(key.Mc(), key.Gg());
    const auto nameMatches = [&](TSFRowItem* row) {
        return NameKey(row->GetPropAsString(fs.Glj.Mc), row->GetPropAsString(fs.Glj.Gg)) == keyName;
    };
    QList<TSFRowItem*> variants;
    for (int i = 0; i < gljRow->Count(); ++i)
        if (TSFRowItem* child = gljRow->GetChildren(i); child->SFClassDef() == gljClass)
            variants.append(child);

    QList<TSFRowItem*> candidates;
    if (nameMatches(gljRow))
        candidates.append(gljRow);
    for (TSFRowItem* variant : variants) {
        // In a file where IsGlQdFile holds, a variant bearing the mark character cannot win by its
        // name.
        if (glQd && variant->GetPropAsString(fs.Glj.Bj).contains(kRoadMarkChar))
            continue;
        if (nameMatches(variant))
            candidates.append(variant);
    }
    if (candidates.size() == 1)
        return candidates.first();
    // With no name match the resource and all its variants go on, the marked ones included, so the
    // later stages always have something to choose from.
    if (candidates.isEmpty())
        candidates = QList<TSFRowItem*> {gljRow} + variants;

    // A filter that can only narrow the list: when no candidate passes, or only one is left, the
    // list stays as it is. Three candidates of which one passes become one; three of which none
    // passes stay three.
    const auto keepIfAny = [&candidates](const std::function<bool(TSFRowItem*)>& keep) {
        if (candidates.size() < 2 || std::none_of(candidates.begin(), candidates.end(), keep))
            return;
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [&](TSFRowItem* r) { return !keep(r); }),
            candidates.end());
    };
    TSFDataSet& ds = fd.sdFile();
    // The order of the two filters matters: a row in use with a zero SrDj beats an unused row that
    // has one, because the unused row is gone before SrDj is looked at.
    keepIfAny([&ds](TSFRowItem* r) { return ds.HaveRefer(r); });
    keepIfAny([&fs](TSFRowItem* r) { return r->GetPropAsFloat(fs.Glj.SrDj) != 0; });
    if (candidates.size() > 1) {
        // Rows agreeing with the key's kind, name and model first, then by price.
        const int kind = int(key.Kind());
        // Each rank holds three mismatch flags and then Dj, compared from left to right; false
        // sorts before true, so agreement comes first and the lowest Dj decides last. The sort is
        // stable, so fully equal rows keep their order, with the resource itself ahead of its
        // variants.
        std::stable_sort(candidates.begin(), candidates.end(), [&](TSFRowItem* a, TSFRowItem* b) {
            const auto rank = [&](TSFRowItem* r) {
                return std::make_tuple(r->GetPropAsInteger(fs.Glj.Kind) != kind, r->GetPropAsString(fs.Glj.Mc) != key.Mc(),
                    r->GetPropAsString(fs.Glj.Gg) != key.Gg(), r->GetPropAsFloat(fs.Glj.Dj));
            };
            return rank(a) < rank(b);
        });
    }
    return candidates.first();
}

// Copies two levels, the kind rows and the items below each. Nothing already under `to` is
// cleared, so the caller must check that its analysis is empty, or the rows would double. A null
// `from` copies nothing.
void TSysDataReader::CopyJxFx(TSFRowItem* from, TSFRowItem* to)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* source = from ? from->QueryAggObj(fs.Glj.JxFx) : nullptr;
    TSFRowItem* dest = to->GetAggObj(fs.Glj.JxFx);
    if (!source || !dest)
        return;
    TSFDataSet& ds = FFileData.sdFile();
    for (int i = 0; i < source->Count(); ++i) {
        TSFRowItem* kind = source->GetChildren(i);
        TSFRowItem* kindCopy = dest->Add(kind->SFClassDef());
        ds.Edit(kindCopy);
        CopyFields(kind, kindCopy, {fs.JxFxKind.Selected, fs.JxFxKind.Mc, fs.JxFxKind.Hj});
        // The kind row is posted before its items are opened, so only one copied row is in edit at
        // a time.
        ds.Post();
        for (int j = 0; j < kind->Count(); ++j) {
            TSFRowItem* item = kind->GetChildren(j);
            TSFRowItem* itemCopy = kindCopy->Add(item->SFClassDef());
            ds.Edit(itemCopy);
            CopyFields(item, itemCopy, {fs.JxFx.Selected, fs.JxFx.Mc, fs.JxFx.Dw, fs.JxFx.Dj, fs.JxFx.Hl, fs.JxFx.Hj,
                                           fs.JxFx.Xh, fs.JxFx.EName});
            ds.Post();
        }
    }
}

// Turns the source into a key, uses the key to settle on one project resource, then points dest at
// it. The fields of dest are written only in the last step, so an exception before that leaves
// them as they were, though a resource may already have been built or edited in the project.
void TSysDataReader::DoReadDataOfFxGlj(TSFRowItem* source, TSFRowItem* dest, const TSysReadRecord* record, int jjGf)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& fs = fd.Fields();
    TSFDataSet& ds = fd.sdFile();
    TSFClass* gljClass = fd.Class(FxGljFileClass::Glj);
    TSFClass* fxGljClass = fd.Class(FxGljFileClass::FxGlj);
    // 1. The destination.
    if (!source || !dest || dest->SFClassDef() != fxGljClass)
        throw EFDImpException(kFxGljWrongDest);
    IGljBuilder& builder = *fd.GljBuilder();
    TSFRowItem* parent = dest->SFParent();
    // A row found under the code but belonging to another class counts as not found, so later code
    // can read resource fields from the result.
    const auto ownGlj = [&](const QString& bh) -> TSFRowItem* {
        TSFRowItem* row = bh.isEmpty() ? nullptr : ds.FindObject(bh, true);
        return row && row->SFClassDef() == gljClass ? row : nullptr;
    };

    // 2. The key and the project's resource, by source.
    TFxGljSource kind = TFxGljSource::Unknown;
    TFileDataHandler* sourceFd = TFileDataHandler::FileDataOfRow(source);
    TUserDataHandler* user = nullptr;
    if (std::shared_ptr<TUserDataHandler> lib = fd.UserData(); lib && source->SFOwner() == &lib->sdUser())
        user = lib.get();
    // The tests run from the narrowest owner outwards: this project, another project, the user
    // library, and a system library for whatever is left. A row of this project whose Bh no longer
    // leads to a resource gets a case of its own, since there is nothing to build the key from.
    if (sourceFd == &fd)
        kind = source->SFClassDef() == gljClass ? TFxGljSource::OwnGlj
            : source->SFClassDef() != fxGljClass ? TFxGljSource::Unknown
            : ownGlj(source->GetPropAsString(fs.FxGlj.Bh)) ? TFxGljSource::OwnFxGlj
                                                           : TFxGljSource::OwnWithoutGlj;
    else if (sourceFd)
        kind = source->SFClassDef() == sourceFd->Class(FxGljFileClass::FxGlj) ? TFxGljSource::OtherProject
                                                                            : TFxGljSource::Unknown;
    else if (user)
        kind = user->IsClass(source, user_schema::ClassId::Glj) ? TFxGljSource::UserGlj : TFxGljSource::Unknown;
    else
        kind = TFxGljSource::LibGlj; // the callers hand in resources of their libraries only
    // Past this point the kind is known, so the Unknown case in the switch below is never entered.
    if (kind == TFxGljSource::Unknown)
        throw EFDImpException(kFxGljWrongDest);

    IGljKeyInfoPtr key;
    TSFRowItem* projectGlj = nullptr;
    int supplyKind = 0;
    switch (kind) {
    case TFxGljSource::LibGlj:
    case TFxGljSource::UserGlj: {
        builder.BuildKeyInfoWith(parent, source, key);
        const QString bh = row_field::Text(source, QStringLiteral("Bh"));
        projectGlj = ownGlj(bh);
        if (key && key->Kind() == dgkZc)
            key->SetMark(key->Mark() | TGljMarks {gmZyCl});
        // Only remembered here. It takes effect in step 7, and there only when the kind is dgkAz
        // or dgkRq and the resource came from the builder.
        std::shared_ptr<IJgGljList> jgList = fd.SysService() ? fd.SysService()->GetJgGljList() : nullptr;
        if (jgList && jgList->IsJgGlj(bh))
            supplyKind = int(GetDeKindOfRow(fd, dest));
        break;
    }
    case TFxGljSource::OtherProject: {
        // The lookup by Bh runs in the other project's data set. In this project the resource is
        // then looked up by the key's OrigBh, not by the other project's Bh.
        TSFRowItem* named = sourceFd->sdFile().FindObject(source->GetPropAsString(sourceFd->Fields().FxGlj.Bh), true);
        builder.BuildKeyInfoWith(parent, named ? named : source, key);
        projectGlj = key ? ownGlj(key->OrigBh()) : nullptr;
        break;
    }
    case TFxGljSource::OwnWithoutGlj:
        // The row's resource is gone, and with it every value the row looks up there: the code
        // and kind the row keeps make the key.
        builder.BuildKeyInfo(key);
        // projectGlj stays null in this case, so the resource comes from FindAndBuild below.
        key->SetOrigBh(source->GetPropAsString(fs.FxGlj.Bh));
        if (const int own = source->GetPropAsInteger(fs.FxGlj.Kind); own != 0)
            key->SetKind(TDeGljKind(own));
        supplyKind = source->GetPropAsInteger(fs.FxGlj.JgKind);
        break;
    case TFxGljSource::OwnFxGlj:
    case TFxGljSource::OwnGlj:
        // This project's own resource: the key of that resource, which is also the project's.
        builder.BuildKeyInfoWith(parent, source, key);
        // Cannot be null: OwnFxGlj was chosen only because this same lookup succeeded. The next
        // line relies on that.
        projectGlj = kind == TFxGljSource::OwnGlj ? source : ownGlj(source->GetPropAsString(fs.FxGlj.Bh));
        supplyKind = projectGlj->GetPropAsInteger(fs.Glj.JgKind);
        break;
    case TFxGljSource::Unknown:
        break;
    }
    if (!key)
        throw EFDImpException(kFxGljNoResource);

    // 3. The read record's kind and price.
    if (record && record->Kind != 0 && int(key->Kind()) != record->Kind)
        key->SetKind(TDeGljKind(record->Kind));
    if (record && record->Dj != 0)
        key->SetSrDj(record->Dj);

    // The attribution category of a library resource read below a bill belongs to its key.
    if (kind == TFxGljSource::LibGlj && parent && parent->SFClassDef() == fd.Class(FxGljFileClass::Qd)) {
        std::shared_ptr<TdmGljGsLbData> store = fd.SysService() ? fd.SysService()->GetGljGsLbData() : nullptr;
        const QString category = store
            ? store->GetGljGsLb(row_field::Text(source, QStringLiteral("Bh")), parent->GetPropAsString(fs.Qd.OrigBh))
            : QString();
        if (!category.isEmpty()) {
            const QString guid = fd.GljImp()->ForceGljGsLbGuid(category);
            if (!guid.isEmpty())
                key->SetGsLbGuid(guid);
        }
    }

    // 4. and 5. The resource: the project's own, its best variant, or one from the builder.
    TSFRowItem* resource = nullptr;
    TSFRowItem* chosen = nullptr;
    bool fromBuilder = false;
    if (projectGlj) {
        // Variants are weighed only when the resource has child rows; otherwise it is the only
        // choice.
        chosen = projectGlj->Count() > 0 ? FindMatchestGlj(projectGlj, *key) : projectGlj;
        // This comparison is exact, unlike NameKey. A variant found as "bar d10" for a key "Bar
        // D10" fails here and leads to a build.
        const bool sameName
            = chosen->GetPropAsString(fs.Glj.Mc) + chosen->GetPropAsString(fs.Glj.Gg) == key->Mc() + key->Gg();
        // A key without a unit accepts any unit. The category below is compared only if the key
        // reports it as changed.
        const bool sameUnit
            = key->Dw().isEmpty() || QString::compare(chosen->GetPropAsString(fs.Glj.Dw), key->Dw(), Qt::CaseInsensitive) == 0;
        const bool sameCategory = !key->Changeds().Contains(gkicGsLb)
            || chosen->GetPropAsString(fs.Glj.GsLbGuid) == key->GsLbGuid();
        if (sameName && sameUnit && sameCategory) {
            resource = chosen;
        } else {
            // The key takes over SrDj from the near match when it has none, and in a VAT project
            // also a non-zero Zsl, so the resource built from it does not lose them. Both must be
            // set before Build.
            if (key->SrDj() == 0)
                key->SetSrDj(chosen->GetPropAsFloat(fs.Glj.SrDj));
            if (fd.JsFs() == int(TJsKind::jskVAT) && chosen->GetPropAsFloat(fs.Glj.Zsl) != 0)
                key->SetZsl(chosen->GetPropAsFloat(fs.Glj.Zsl));
            resource = builder.Build(*key);
            fromBuilder = true;
        }
    } else {
        if (record && record->Kind == int(dgkZc))
            key->SetMark(key->Mark() | TGljMarks {gmZyCl});
        resource = builder.FindAndBuild(*key, true, false);
        fromBuilder = true;
    }
    // 6.
    if (!resource)
        throw EFDImpException(kFxGljNoResource);

    // 7. The owner-supply kind and the machine analysis of a resource from the builder.
    if (fromBuilder) {
        // The project's own resource, reused as it is, skips this whole block: neither its JgKind
        // nor its analysis is touched.
        if (supplyKind == int(dgkAz) || supplyKind == int(dgkRq)) {
            ds.Edit(resource);
            resource->SetPropAsInteger(fs.Glj.JgKind, supplyKind);
            ds.Post();
        }
        // A machine found with its analysis keeps it; the analysis is made only once.
        TSFRowItem* analysis = resource->QueryAggObj(fs.Glj.JxFx);
        if (resource->GetPropAsInteger(fs.Glj.Kind) == int(dgkJx) && (!analysis || analysis->Count() == 0)) {
            // chosen is null when the project had no resource to start from, and equals resource
            // when the builder returned that same row. In both cases there is nothing to copy and
            // the analysis is loaded instead.
            TSFRowItem* chosenAnalysis = chosen && chosen != resource ? chosen->QueryAggObj(fs.Glj.JxFx) : nullptr;
            if (chosenAnalysis && chosenAnalysis->Count() > 0)
                CopyJxFx(chosen, resource);
            else
                fd.GljImp()->LoadJxFxData(resource);
        }
    }

    // 8. A record of another kind.
    if (record && record->Kind != 0 && record->Kind != resource->GetPropAsInteger(fs.Glj.Kind)) {
        // A resource in use must not change its kind, because other rows point at it; a resource
        // of the wanted kind is sought with a cloned key instead. If the builder returns none, the
        // old resource stays, and dest still takes the record's kind in step 10. An unused
        // resource is changed in place.
        if (ds.HaveRefer(resource)) {
            IGljKeyInfoPtr other = key->Clone();
            other->SetKind(TDeGljKind(record->Kind));
            if (TSFRowItem* replaced = builder.FindAndBuild(*other, false, false))
                resource = replaced;
        } else {
            ds.Edit(resource);
            resource->SetPropAsInteger(fs.Glj.Kind, record->Kind);
            ds.Post();
        }
    }

    // 9. The standard of a resource without one.
    if (resource->GetPropAsInteger(fs.Glj.JjGf) == 0 && jjGf != 0) {
        ds.Edit(resource);
        resource->SetPropAsInteger(fs.Glj.JjGf, jjGf);
        ds.Post();
    }

    // 10. The analysed resource, in one edit.
    const double slYz = fd.DeImp()->GetChildSlYz(parent);
    ds.Edit(dest);
    try {
        dest->SetPropAsString(fs.FxGlj.Lb, resource->GetPropAsString(fs.Glj.Lb));
        dest->SetPropAsString(fs.FxGlj.Bh, resource->GetPropAsString(fs.Glj.Bh));
        dest->SetPropAsFloat(fs.FxGlj.SlYz, slYz);
        // Without a record the quantity fields of dest keep what they held. With one, the text
        // form has up to 15 significant digits, so a sum of 0.1 and 0.2 is written as "0.3".
        // OrigDeFxBh copies the Bh set a few lines above and therefore has to come after it.
        if (record) {
            dest->SetPropAsFloat(fs.FxGlj.Hl, record->Hl);
            dest->SetPropAsFloat(fs.FxGlj.SysHl, record->Hl);
            dest->SetPropAsString(fs.FxGlj.HlExpr, QString::number(record->Hl, 'g', 15));
            dest->SetPropAsString(fs.FxGlj.OrigDeFxBh, dest->GetPropAsString(fs.FxGlj.Bh));
        }
        dest->SetPropAsInteger(fs.FxGlj.Kind,
            record && record->Kind != 0 ? record->Kind : resource->GetPropAsInteger(fs.Glj.Kind));
        dest->SetPropAsInteger(fs.FxGlj.JjGf, jjGf);
        ds.Post();
    } catch (...) {
        // Drops the half-written edit, so dest is not left in edit state, and passes the error on.
        ds.CancelEdit();
        throw;
    }
}
