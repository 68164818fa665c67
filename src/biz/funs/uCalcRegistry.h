// The calculators of the whole run. One explicit start-up call makes one instance of each
// calculator class (the bare calculator base first, which verifies fee-item expressions, then
// the 29 table calculators), installs them as the calculator source that pricing projects bind
// their table classes to, and registers the project's quantity-expression service. Nothing of
// this happens in static initialisation. Main thread only.
#pragma once

#include "uCalcBase.h"

#include <memory>
#include <vector>

// Makes and installs the calculators; nothing when they are installed already. Projects opened
// before the call keep the calculators they were bound to.
void InstallCalcEngine();
// Releases the calculators in the reverse order of creation and restores the previous source
// and the quantity-expression slot. Open projects keep their references until they close.
void ReleaseCalcEngine();
bool CalcEngineInstalled();

// The 30 calculators in creation order; empty when not installed.
const std::vector<std::shared_ptr<TCalcBase>>& Calculators();
// The calculator of a class name ("TCalcBase" is the bare one); null when there is none.
std::shared_ptr<TCalcBase> CalcorOf(const QString& className);
// The bare calculator that verifies fee-item expressions; null when not installed.
std::shared_ptr<TCalcBase> BareCalcor();
