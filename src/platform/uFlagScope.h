// A flag set for the length of a scope: re-entry guards and "busy" marks that must come back to
// their old value on every way out, an exception included.
#pragma once

namespace platform {

class TFlagScope {
public:
    explicit TFlagScope(bool& flag)
        : FFlag(flag)
        , FOld(flag)
    {
        FFlag = true;
    }
    ~TFlagScope() { FFlag = FOld; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

} // namespace platform
