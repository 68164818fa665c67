// The data-file face of a project (IbizDataFile): what the host and the exchange code ask of a
// project file as a whole. Its life follows the project's; it is the only writer of the
// project's module id.
#pragma once

#include <memory>

class TFileDataHandler;

class IbizDataFile {
public:
    virtual ~IbizDataFile() = default;
    // The module bits of the file; 1 means settlement mode.
    virtual int GetModulesID() = 0;
    // ORs the bits into the module id.
    virtual void IncludeModulesID(int bits) = 0;
};

class TFDDataFileAdapter final : public IbizDataFile {
public:
    explicit TFDDataFileAdapter(TFileDataHandler& owner)
        : FOwner(owner)
    {
    }
    int GetModulesID() override;
    void IncludeModulesID(int bits) override;

private:
    TFileDataHandler& FOwner;
};
