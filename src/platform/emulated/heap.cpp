// The emulated provider's heap: the C runtime's, which the sanitizers watch.
#include <cstdlib>

#include "../platform.h"

namespace quendle::platform {

void* allocate(SIZE_T size) { return std::malloc(size); }

void release(void* block) { std::free(block); }

}  // namespace quendle::platform
