; The stack cookie check that code compiled with /GS calls on the way out of
; a function with a buffer on its stack, for 32-bit DLLs in the Visual C++
; ABI, which link no C runtime. __fastcall: the cookie the function saved,
; XORed with its frame, comes in ECX. The function's return value is in EAX
; (and EDX) already, so the check touches nothing but the flags.
.686P
.MODEL FLAT

EXTERN ___security_cookie:DWORD

.CODE

@__security_check_cookie@4 PROC PUBLIC
    cmp ecx, ___security_cookie
    jne _quendleStackCookieFailed
    ret
@__security_check_cookie@4 ENDP

; A cookie that does not match: the stack of this thread is overwritten, so
; nothing on it may run again, not even an exception handler. A fail-fast
; (int 29h, its code in ECX) ends the process at once with
; STATUS_STACK_BUFFER_OVERRUN (0xC0000409).
_quendleStackCookieFailed PROC PUBLIC
    mov ecx, 2                          ; FAST_FAIL_STACK_COOKIE_CHECK_FAILURE
    int 29h
_quendleStackCookieFailed ENDP

END
