#include "value/value_kinds.h"

namespace hush::value {

ValueKind1::~ValueKind1() { ReleaseStorage(); }
ValueKind2::~ValueKind2() { ReleaseStorage(); }
ValueKind3::~ValueKind3() { ReleaseStorage(); }

}  // namespace hush::value
