#include "frame/ClassCreators.h"
#include "frame/DataObjectImpl.h"

namespace {

// Moves binary data, and the saved state of other objects, around without files.
class FNXDataObject final : public frame::DataObjectImpl<CLSID_FNXDataObject>
{};

} // namespace

frame::NewObject NewFNXDataObject()
{
    return frame::New<FNXDataObject>();
}
