; The stack cookie check that code compiled with /GS calls on the way out of
; a function with a buffer on its stack, for 64-bit DLLs in the Visual C++
; ABI, which link no C runtime. The cookie the function saved, XORed with its
; frame, comes in RCX. The function's return value is in RAX already, so the
; check touches nothing but the flags.

EXTERN __security_cookie:QWORD

.CODE

__security_check_cookie PROC PUBLIC
    cmp rcx, __security_cookie
    jne quendleStackCookieFailed
    ret
__security_check_cookie ENDP

; A cookie that does not match: the stack of this thread is overwritten, so
; nothing on it may run again, not even an exception handler. A fail-fast
; (int 29h, its code in ECX) ends the process at once with
; STATUS_STACK_BUFFER_OVERRUN (0xC0000409).
quendleStackCookieFailed PROC PUBLIC
    mov ecx, 2                          ; FAST_FAIL_STACK_COOKIE_CHECK_FAILURE
    int 29h
quendleStackCookieFailed ENDP

END
