// The creators of this folder's business objects: one explicit start-up call hands them to a
// project factory's registry (nothing happens in static initialisation).
#pragma once

class TFileDataImpRegistry;

// Registers the exchange entry point (the Ztb slot); a second call replaces it with the same.
void InstallExchangeImps(TFileDataImpRegistry& registry);
void InstallExchangeImps();
// Removes it again (the slot falls back to its null object).
void ReleaseExchangeImps(TFileDataImpRegistry& registry);
void ReleaseExchangeImps();
