// The registered report designer; see uReportDesigner.h.
#include "uReportDesigner.h"

namespace {

// Holds the one factory that registering, querying and creating share, built on first use so that
// static initialisers elsewhere can already register.
TReportDesignerFactory& DesignerFactory()
{
    static TReportDesignerFactory factory;
    return factory;
}

} // namespace

void RegisterReportDesigner(TReportDesignerFactory AFactory)
{
    DesignerFactory() = std::move(AFactory);
}

bool ReportDesignerRegistered()
{
    return bool(DesignerFactory());
}

std::unique_ptr<IReportDesigner> CreateReportDesigner(const TReportDesignerSettings& ASettings)
{
    // Calling an empty std::function throws, so it is tested first.
    return DesignerFactory() ? DesignerFactory()(ASettings) : nullptr;
}
