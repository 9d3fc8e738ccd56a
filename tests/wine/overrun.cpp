// A program built with the library's own stack cookie and check: "overrun"
// writes past a buffer on its stack, and the check must end the process
// with STATUS_STACK_BUFFER_OVERRUN before the function returns into the
// overwritten frame; "fits" writes within it and returns.
#include <stdio.h>
#include <string.h>

namespace {

// Kept out of line, writing through volatile, with the length from the
// command line, so that the compiler can neither see the overrun coming nor
// drop the buffer.
__attribute__((noinline)) void fill(volatile char* target, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        target[i] = 'x';
    }
}

__attribute__((noinline)) int copyInto(size_t count) {
    char buffer[16];
    fill(buffer, count);
    return buffer[0];
}

}  // namespace

int main(int argc, char** argv) {
    const bool overrun = argc > 1 && strcmp(argv[1], "overrun") == 0;
    const int first = copyInto(overrun ? 64 : 8);
    printf(first == 'x' ? "returned\n" : "returned, but the buffer was not written\n");
    return 0;
}
