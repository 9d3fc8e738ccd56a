// A program built with the library's own stack cookie and check: "overrun"
// writes past a buffer on its stack, and the check must end the process
// with STATUS_STACK_BUFFER_OVERRUN before the function returns into the
// overwritten frame; "fits" writes within it and returns; "returns" has
// protected functions return 32- and 64-bit values through the check, which
// must leave the registers that hold them alone; on x64, "high-half" calls the
// check with a cookie that differs from the right one only in its high 32
// bits, which must end the process as an overrun does.
#include <stdio.h>
#include <string.h>

// cl's way of keeping a function out of line, and GCC's.
#if defined(_MSC_VER)
#define OUT_OF_LINE __declspec(noinline)
#else
#define OUT_OF_LINE __attribute__((noinline))
#endif

namespace {

// Kept out of line, writing through volatile, with the length from the
// command line, so that the compiler can neither see the overrun coming nor
// drop the buffer.
OUT_OF_LINE void fill(volatile char* target, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        target[i] = 'x';
    }
}

OUT_OF_LINE int copyInto(size_t count) {
    char buffer[16];
    fill(buffer, count);
    return buffer[0];
}

// The value is in the return registers (EAX, or EDX:EAX, or RAX) when the
// epilogue calls the check.
OUT_OF_LINE unsigned int word(size_t count) {
    char buffer[16];
    fill(buffer, count);
    return 0x5EC0DE00u | static_cast<unsigned char>(buffer[count - 1]);
}

OUT_OF_LINE unsigned long long doubleWord(size_t count) {
    char buffer[16];
    fill(buffer, count);
    return 0x1234567800000000ull | 0x5EC0DE00u | static_cast<unsigned char>(buffer[count - 1]);
}

}  // namespace

#if defined(_MSC_VER)
// return_through_check_*.asm
extern "C" unsigned long long quendleReturnThroughCheck();
#endif

#if defined(_MSC_VER) && defined(_M_X64)
// stack_protection.cpp and stack_protection_x64.asm
extern "C" unsigned long long __security_cookie;
extern "C" void __security_check_cookie(unsigned long long cookie);

// A check of the low half only would let this cookie through.
void checkHighHalf() {
    const unsigned long long cookie =
        *static_cast<volatile unsigned long long*>(&__security_cookie);
    __security_check_cookie(cookie ^ 0xFFFFFFFF00000000ull);
}
#endif

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "returns") == 0) {
        const unsigned int small = word(8);
        const unsigned long long large = doubleWord(8);
        printf("32-bit 0x%08X, 64-bit 0x%08X%08X\n", small, static_cast<unsigned>(large >> 32),
               static_cast<unsigned>(large));
#if defined(_MSC_VER)
        const unsigned long long kept = quendleReturnThroughCheck();
        printf("cl's epilogue 0x%08X%08X\n", static_cast<unsigned>(kept >> 32),
               static_cast<unsigned>(kept));
#endif
        return 0;
    }
#if defined(_MSC_VER) && defined(_M_X64)
    if (argc > 1 && strcmp(argv[1], "high-half") == 0) {
        checkHighHalf();
        printf("returned\n");
        return 0;
    }
#endif
    const bool overrun = argc > 1 && strcmp(argv[1], "overrun") == 0;
    const int first = copyInto(overrun ? 64 : 8);
    printf(first == 'x' ? "returned\n" : "returned, but the buffer was not written\n");
    return 0;
}
