// The Windows provider's operations: the platform's own calls, unchanged,
// or looked up when called where a system may lack one (looked_up.h).
#include "looked_up.h"
#include "platform/platform.h"

namespace quendle::platform {

#define QUENDLE_FORWARD(operation, result, function, parameters, arguments) \
    result function parameters { return ::function arguments; }
QUENDLE_PLATFORM_OPERATIONS(QUENDLE_FORWARD)
#undef QUENDLE_FORWARD

}  // namespace quendle::platform
