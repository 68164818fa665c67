// The resource record the builder finds and builds resource rows by: the value type of
// IGljKeyInfo with its by-name setter.
#pragma once

#include "uIntf_FileDataImps.h"

class TGljKeyInfo final : public IGljKeyInfo {
public:
    TGljKeyInfo() = default;
    TGljKeyInfo(const TGljKeyInfo&) = default;
    TGljKeyInfo& operator=(const TGljKeyInfo&) = default;

    // The names, tried in this order: "OrigBh", "Mc", "Gg", "Dw", "Bj", "GsLbGuid", "Mark",
    // "Kind", "Fdl", "SrDj", "TxZlXs", "ZzClKind", "SbKind", "Jj", "Zsl", "FbCgFs", "FbCgr",
    // "SrZbj", "SrJsj", "Ss_SrJsj" (SsSrJsj), "FxXs", "ZbBh", "ZbClKind", "SsZsl" (JsSsZsl),
    // "JsZsl" (JsSdZsl). Texts take the value as text, kinds and marks as an integer, the others
    // as a number; a value that does not convert gives 0.
    bool UpdatePropery(const QString& name, const QVariant& value) override;
    std::shared_ptr<IGljKeyInfo> Clone() const override;

    static IGljKeyInfoPtr New() { return std::make_shared<TGljKeyInfo>(); }
};
