// The calculator source of pricing projects and its no-op default.
#include "uBizCalcorSource.h"

namespace {

class TNoOpCalcorSource final : public IBizCalcorSource {
public:
    std::shared_ptr<ISFCalcor> Calcor(const QString&) override { return NoOpCalcor(); }
};

// Keeping the slot inside a function means it is constructed on first use, even when that happens
// during static initialisation.
std::shared_ptr<IBizCalcorSource>& InstalledCalcorSource()
{
    static std::shared_ptr<IBizCalcorSource> source;
    return source;
}

} // namespace

const std::shared_ptr<ISFCalcor>& NoOpCalcor()
{
    static const std::shared_ptr<ISFCalcor> calcor = std::make_shared<TNoOpCalcor>();
    return calcor;
}

IBizCalcorSource& BizCalcorSource()
{
    static TNoOpCalcorSource noOp;
    // The reference returned shares no ownership, so it must not outlive the installed source.
    IBizCalcorSource* installed = InstalledCalcorSource().get();
    return installed ? *installed : noOp;
}

std::shared_ptr<IBizCalcorSource> SetBizCalcorSource(std::shared_ptr<IBizCalcorSource> source)
{
    // Moved out before the slot is overwritten, so the caller receives the old source and can
    // reinstall it later.
    std::shared_ptr<IBizCalcorSource> previous = std::move(InstalledCalcorSource());
    InstalledCalcorSource() = std::move(source);
    return previous;
}
