// The Windows provider's operations: the platform's own calls, unchanged.
#include "../platform.h"

namespace quendle::platform {

#define QUENDLE_FORWARD(operation, result, function, parameters, arguments) \
    result function parameters { return ::function arguments; }
QUENDLE_PLATFORM_OPERATIONS(QUENDLE_FORWARD)
#undef QUENDLE_FORWARD

}  // namespace quendle::platform
