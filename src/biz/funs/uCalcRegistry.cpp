// The calculator registry: the calculators of the whole run, made in one order, installed as the
// pricing projects' calculator source, and released at shutdown.
#include "uCalcRegistry.h"

#include "uBizCalcorSource.h"
#include "uBizExpr.h"
#include "uExprFyXm.h"
#include "uFileDatahandle.h"
#include "uCsCalc.h"
#include "uDjCsCalc.h"
#include "uDwGcCalc.h"
#include "uDxGcCalc.h"
#include "uFbCalc.h"
#include "uFbFxCalc.h"
#include "uFeeServices.h"
#include "uFileDataImpRegistry.h"
#include "uFxDeCalc.h"
#include "uFxGljCalc.h"
#include "uFyMbbCalc.h"
#include "uFyXmCalc.h"
#include "uFybCalc.h"
#include "uFyhCalc.h"
#include "uGljHzCalc.h"
#include "uGljLbCalc.h"
#include "uJrgCalc.h"
#include "uQdCalc.h"
#include "uQtGcCalc.h"
#include "uQtXmCalc.h"
#include "uQtXmFlCalc.h"
#include "uSlSbCalc.h"
#include "uSlSbFbCalc.h"
#include "uSqShBcCalc.h"
#include "uZcbFwfCalc.h"
#include "uZgjXxFlCalc.h"
#include "uZjCsCalc.h"
#include "uZjCsFlCalc.h"
#include "uZjCsXmCalc.h"
#include "uZlJeCalc.h"
#include "uZyGcZgjCalc.h"

namespace {

// What one installation holds. The existence of this object is itself the installed flag, so there
// is no separate state to keep in step.
struct TCalcEngine {
    std::vector<std::shared_ptr<TCalcBase>> Calculators;
    // The source that was in place before the installation, kept so that the release can hand it
    // back.
    std::shared_ptr<IBizCalcorSource> PreviousSource;
};

// A null pointer means not installed. The static is made on the first call, so it does not depend
// on the order of static initialisation.
std::unique_ptr<TCalcEngine>& Engine()
{
    static std::unique_ptr<TCalcEngine> engine;
    return engine;
}

template <class T> std::shared_ptr<TCalcBase> Make()
{
    return std::make_shared<T>();
}

// Answers a project's binding by calculator class name.
class TCalcRegistrySource final : public IBizCalcorSource {
public:
    std::shared_ptr<ISFCalcor> Calcor(const QString& calcorClassName) override
    {
        // The lookup runs at call time and the source holds no calculators itself, so after a
        // release it answers null.
        return CalcorOf(calcorClassName);
    }
};

} // namespace

void InstallCalcEngine()
{
    // A second run would receive this registry's own source as the previous one and lose the
    // source to be restored.
    if (Engine())
        return;
    auto engine = std::make_unique<TCalcEngine>();
    // The order matters: BareCalcor takes the first entry, so TCalcBase must stay in front, and
    // the release runs through the list backwards.
    engine->Calculators = {
        Make<TCalcBase>(),
        Make<TGljHzCalc>(),
        Make<TFbCalc>(),
        Make<TQdCalc>(),
        Make<TFxGljCalc>(),
        Make<TFxDeCalc>(),
        Make<TFbFxCalc>(),
        Make<TDwGcCalc>(),
        Make<TGljLbCalc>(),
        Make<TDxGcCalc>(),
        Make<TQtGcCalc>(),
        Make<TSqShBcCalc>(),
        Make<TCsCalc>(),
        Make<TZjCsFlCalc>(),
        Make<TZjCsCalc>(),
        Make<TZjCsXmCalc>(),
        Make<TDjCsCalc>(),
        Make<TQtXmCalc>(),
        Make<TQtXmFlCalc>(),
        Make<TZgjXxFlCalc>(),
        Make<TZcbFwfCalcor>(),
        Make<TJrgCalcor>(),
        Make<TZlJeCalc>(),
        Make<TZyGcZgjCalc>(),
        Make<TFybCalc>(),
        Make<TFyMbbCalc>(),
        Make<TFyXmCalc>(),
        Make<TSlSbCalc>(),
        Make<TSlSbFbCalc>(),
        Make<TFyhCalc>(),
    };
    // The new source reads Engine(), so it finds calculators only once the next line has stored
    // them.
    engine->PreviousSource = SetBizCalcorSource(std::make_shared<TCalcRegistrySource>());
    Engine() = std::move(engine);
    TFileDataImpRegistry::Instance().Register<TFileDataSlot::DeSlExpr>(
        [](TFileDataHandler& fileData) { return TBizExpr::Create<TBizDeSlExpr>(fileData); });
    InstallFeeServices(TFileDataImpRegistry::Instance());
    // Upgraded fee-item expressions are stored with their derived formula and print form; an
    // expression that no longer verifies keeps at least its rewritten text.
    TFileDataHandler::DefaultStoreFyXmExpr() = [](TSFRowItem* fyXm, const QString& expr) {
        TExprFyXm store(fyXm);
        // With any result but S_OK the text goes into Bds directly. A null row, a row without an
        // owner or a refused edit stores nothing.
        if (store.UpdateExpr(fyXm, expr, false, false, false, nullptr) != TExprFyXm::S_OK)
            if (TSFDataSet* ds = fyXm ? fyXm->SFOwner() : nullptr; ds && ds->Edit(fyXm)) {
                fyXm->SetPropAsString(fyXm->GetFieldByName(QStringLiteral("Bds")), expr);
                // A non-zero result of Post counts as a failure, and the edit is cancelled so that
                // the row does not stay in edit.
                if (ds->Post() != 0)
                    ds->CancelEdit();
            }
    };
}

void ReleaseCalcEngine()
{
    if (!Engine())
        return;
    // The services and the source are taken back first, while the calculators still exist.
    TFileDataImpRegistry::Instance().UnRegister(TFileDataSlot::DeSlExpr);
    ReleaseFeeServices(TFileDataImpRegistry::Instance());
    TFileDataHandler::DefaultStoreFyXmExpr() = nullptr;
    SetBizCalcorSource(std::move(Engine()->PreviousSource));
    // Released in the reverse order of creation.
    std::vector<std::shared_ptr<TCalcBase>>& calculators = Engine()->Calculators;
    // The destruction order of a vector's elements is not fixed by the standard, so they are
    // popped one by one. This drops the registry's reference; a project that still holds one keeps
    // its calculator alive.
    while (!calculators.empty())
        calculators.pop_back();
    Engine().reset();
}

bool CalcEngineInstalled()
{
    return Engine() != nullptr;
}

const std::vector<std::shared_ptr<TCalcBase>>& Calculators()
{
    // Gives callers a list to refer to when nothing is installed. A reference to the installed
    // list ends with ReleaseCalcEngine and must not be kept beyond it.
    static const std::vector<std::shared_ptr<TCalcBase>> none;
    return Engine() ? Engine()->Calculators : none;
}

std::shared_ptr<TCalcBase> CalcorOf(const QString& className)
{
    for (const std::shared_ptr<TCalcBase>& calcor : Calculators())
        if (calcor->ClassName() == className)
            return calcor;
    return nullptr;
}

std::shared_ptr<TCalcBase> BareCalcor()
{
    // front() needs a non-empty list, which holds because the list is filled before the engine is
    // stored.
    return Engine() ? Engine()->Calculators.front() : nullptr;
}
